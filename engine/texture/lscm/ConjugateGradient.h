#pragma once
// Conjugate-gradient solvers for the normal equations of the least-squares system,
// in single precision, with their vector operations as OpenMP loops. Results do not
// depend on the number of threads.
#include <cstdint>

#include "engine/texture/lscm/SparseMatrix.h"

namespace quarra {

struct SolverSettings {
  float tolerance = 1e-6f;      // on the residual norm, relative to |b|
  std::int32_t iterationLimit = 0;  // 0: five times the number of unknowns
};

// Jacobi-preconditioned CG with D the inverse-diagonal scaling (D * r elementwise).
// x holds the start vector and receives the result; true when |A x - b| <= eps |b|.
// `iterations`, when given, receives the number of iterations run.
bool JacobiConjugateGradient(const SolverSettings& settings, const SparseMatrix& A, const DenseVector& D,
                             const DenseVector& b, DenseVector& x, std::int32_t* iterations = nullptr);
// Plain CG, the same contract.
bool ConjugateGradient(const SolverSettings& settings, const SparseMatrix& A, const DenseVector& b,
                       DenseVector& x, std::int32_t* iterations = nullptr);

namespace cg {
void Multiply(const SparseMatrix& A, const DenseVector& x, DenseVector& y);  // y = A x
void Axpy(float a, const DenseVector& x, DenseVector& y);                    // y += a x
void Copy(const DenseVector& x, DenseVector& y);
float Dot(const DenseVector& x, const DenseVector& y);
void MultiplyElementwise(const DenseVector& d, const DenseVector& x, DenseVector& y);  // y = d * x
void Scale(float a, DenseVector& x);
}  // namespace cg

}  // namespace quarra
