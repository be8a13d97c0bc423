/*
 * Accumulates least-squares normal equations row by row, so the rows themselves are never stored.
 * Values and locks come first, because BeginSystem numbers the free variables from the locks; then
 * each row runs through BeginRow, AddCoefficient and EndRow, and SolveSystem finishes.
 */
#include "engine/texture/lscm/LeastSquaresSystem.h"

#include "engine/texture/lscm/SolveLinear.h"

namespace quarra {

// A negative count is treated as zero. The later initialisers read locked_.size(), which relies on
// locked_ being declared before them in the class.
LeastSquaresSystem::LeastSquaresSystem(std::int32_t variableCount)
    : locked_(variableCount < 0 ? 0 : variableCount, 0),
      freeIndex_(locked_.size(), -1),
      values_(locked_.size(), 0.0f),
      variableCount_(static_cast<std::int32_t>(locked_.size())) {}

void LeastSquaresSystem::BeginSystem() {
  rowCount_ = 0;
  std::int32_t free = 0;
  // Locks 0, 1, 0 give indices 0, -1, 1.
  for (std::int32_t j = 0; j < variableCount_; ++j) freeIndex_[j] = locked_[j] ? -1 : free++;
  matrix_ = std::make_unique<SparseMatrix>(free);
  solution_ = std::make_unique<DenseVector>(free);
  rightHandSide_ = std::make_unique<DenseVector>(free);
  state_ = Begun;
}

void LeastSquaresSystem::BeginRow() {
  state_ = InRow;
  rowFreeCoefficients_.clear();
  rowFreeColumns_.clear();
  rowLockedCoefficients_.clear();
  rowLockedValues_.clear();
  rowRightHandSide_ = 0.0f;
}

void LeastSquaresSystem::AddCoefficient(std::int32_t variable, float coefficient) {
  if (state_ != InRow || variable < 0 || variable >= variableCount_) return;
  if (locked_[variable]) {
    rowLockedCoefficients_.push_back(coefficient);
    // A locked value is captured here, so changing it later does not affect this row.
    rowLockedValues_.push_back(values_[variable]);
  } else {
    rowFreeCoefficients_.push_back(coefficient);
    rowFreeColumns_.push_back(freeIndex_[variable]);
  }
}

void LeastSquaresSystem::EndRow() {
  if (state_ != InRow) return;
  const std::size_t terms = rowFreeColumns_.size();
  for (std::size_t k = 0; k < terms; ++k) {
    SparseRow& row = matrix_->Row(rowFreeColumns_[k]);
    for (std::size_t l = 0; l < terms; ++l)
      row.Add(rowFreeColumns_[l], rowFreeCoefficients_[k] * rowFreeCoefficients_[l]);
  }
  // Locked terms move to the right-hand side. For 2 * x0 + 3 * x1 with x1 locked at 4, the matrix
  // term is 4, s is 12 and b changes by -24; alone this gives x0 = -6, which makes the row zero.
  float s = -rowRightHandSide_;
  for (std::size_t l = 0; l < rowLockedCoefficients_.size(); ++l) s += rowLockedCoefficients_[l] * rowLockedValues_[l];
  DenseVector& b = *rightHandSide_;
  for (std::size_t k = 0; k < terms; ++k) b[rowFreeColumns_[k]] -= rowFreeCoefficients_[k] * s;
  ++rowCount_;
  state_ = Begun;
}

bool LeastSquaresSystem::SolveSystem() {
  if (state_ != Begun) return false;
  const bool converged = SolveLinear(*matrix_, *rightHandSide_, *solution_);
  // Values are written back even when the solve did not converge.
  for (std::int32_t j = 0; j < variableCount_; ++j)
    if (!locked_[j]) values_[j] = (*solution_)[freeIndex_[j]];
  matrix_.reset();
  solution_.reset();
  rightHandSide_.reset();
  state_ = Solved;
  return converged;
}

}  // namespace quarra
