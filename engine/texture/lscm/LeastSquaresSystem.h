#pragma once
// An overdetermined linear system over variables of which some are locked to fixed
// values. Rows are added one at a time; each ended row adds its least-squares terms
// to the normal equations of the free variables, which SolveSystem then solves.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/texture/lscm/SparseMatrix.h"

namespace quarra {

class LeastSquaresSystem {
 public:
  enum State : std::int32_t { Constructed = 0, Begun = 1, InRow = 2, Solved = 4 };

  explicit LeastSquaresSystem(std::int32_t variableCount);

  // Written before BeginSystem: the value of every variable, and which are locked.
  void SetValue(std::int32_t variable, float value) { values_[variable] = value; }
  void Lock(std::int32_t variable) { locked_[variable] = 1; }
  float Value(std::int32_t variable) const { return values_[variable]; }
  bool IsLocked(std::int32_t variable) const { return locked_[variable] != 0; }
  std::int32_t VariableCount() const { return variableCount_; }

  // Numbers the free variables in variable order and makes the normal matrix (one
  // empty row per free variable) and the zero vectors.
  void BeginSystem();
  void BeginRow();
  // Ignored outside a row and for a variable beyond the count.
  void AddCoefficient(std::int32_t variable, float coefficient);
  void EndRow();
  // Solves the normal equations, writes the free variables' values and frees the
  // matrix and vectors; false when the solve did not converge (or the system was
  // never begun).
  bool SolveSystem();

  std::int32_t GetState() const { return state_; }
  std::int32_t RowCount() const { return rowCount_; }
  std::int32_t FreeIndex(std::int32_t variable) const { return freeIndex_[variable]; }
  // Null outside BeginSystem .. SolveSystem.
  const SparseMatrix* NormalMatrix() const { return matrix_.get(); }
  const DenseVector* RightHandSide() const { return rightHandSide_.get(); }

 private:
  std::unique_ptr<SparseMatrix> matrix_;
  std::unique_ptr<DenseVector> solution_;
  std::unique_ptr<DenseVector> rightHandSide_;
  std::int32_t state_ = Constructed;
  std::vector<float> rowFreeCoefficients_;
  std::vector<std::int32_t> rowFreeColumns_;
  std::vector<float> rowLockedCoefficients_;
  std::vector<float> rowLockedValues_;
  float rowRightHandSide_ = 0.0f;
  std::vector<std::uint8_t> locked_;
  std::vector<std::int32_t> freeIndex_;
  std::vector<float> values_;
  std::int32_t variableCount_ = 0;
  std::int32_t rowCount_ = 0;
};

}  // namespace quarra
