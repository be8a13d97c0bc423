#pragma once
// A least-squares equation system: the cost is the sum of squared residuals plus an
// optional L2 or L1 regularisation of the unknowns, and the derivatives are numeric
// (central differences with the step eps). A concrete system sizes `residuals` in
// BuildCorrespondences and provides UpdateModel and ComputeResiduals; both cache
// their work for the current x through modelReady / residualsReady.
#include <cstdint>

#include "engine/core/numerics/TEquations.h"
#include "engine/core/numerics/TMatrix.h"

namespace quarra {

template <class T>
class TEquationsQuadsum : public TEquations<T> {
 public:
  using typename TEquations<T>::Vector;

  ~TEquationsQuadsum() override = default;
  // Releases the residuals only (the unknowns are resized by BuildCorrespondences).
  void Clear() override;
  void Invalidate() override;
  // ComputeResiduals, then dataCost + regularizationCost.
  T Evaluate() override;
  // Nothing when mLx is ready; else minus the gradient of regularisation and data.
  void ComputeGradient() override;
  virtual void AddRegularizationGradient();
  virtual void UpdateModel() = 0;
  virtual void ComputeResiduals() = 0;
  // Adds minus the central-difference gradient of dataCost to mLx; x, dx, mLx and the
  // two flags are as before afterwards, and the residuals are those at x.
  virtual void ComputeDataGradient();
  // Adds the derivatives of the residuals by unknowns first..last-1 to rows first..
  // last-1 of J: column j takes residual j·stride (stride 0 counts as 1).
  virtual void ComputeJacobian(Algebra::TBaseMatrix<T>& J, uint32_t first, uint32_t last, uint32_t stride);

  Vector residuals;
  T dataCost = 0;
  T regularizationCost = 0;
  T regularizationWeight = 0;
  bool modelReady = false;
  bool residualsReady = false;
  int32_t regularizationType = 0;  // 0: squared L2 norm of x, 1: L1 norm

 protected:
  T RegularizationNorm() const;
};

extern template class TEquationsQuadsum<double>;

}  // namespace quarra
