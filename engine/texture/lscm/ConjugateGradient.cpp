#include "engine/texture/lscm/ConjugateGradient.h"

#include <algorithm>
#include <vector>

namespace quarra {
namespace cg {
namespace {
// Loops over fewer elements run on the calling thread. A solve runs a dozen loops per
// iteration for thousands of iterations; below this size a team's start and barrier
// cost more than the loop, and on a busy machine one descheduled member stalls them all
// (a 20,000-unknown solve: 3 s on one thread, minutes with a team under load).
constexpr std::int32_t kParallelMinimum = 1 << 17;
// Work is handed out in chunks, so a thread the system takes away holds up at most one
// chunk, and the dot product sums fixed blocks in a fixed order: one result whatever
// the thread count or schedule.
constexpr std::int32_t kChunk = 2048;
}  // namespace

void Multiply(const SparseMatrix& A, const DenseVector& x, DenseVector& y) {
  const std::int32_t n = A.RowCount();
  const float* in = x.Data();
  float* out = y.Data();
#pragma omp parallel for schedule(dynamic, kChunk / 8) if (n >= kParallelMinimum)
  for (std::int32_t i = 0; i < n; ++i) {
    float sum = 0.0f;
    for (const auto& [column, value] : A.Row(i).Pairs()) sum += value * in[column];
    out[i] = sum;
  }
}

void Axpy(float a, const DenseVector& x, DenseVector& y) {
  const std::int32_t n = x.Count();
  const float* in = x.Data();
  float* out = y.Data();
#pragma omp parallel for schedule(dynamic, kChunk) if (n >= kParallelMinimum)
  for (std::int32_t i = 0; i < n; ++i) out[i] += a * in[i];
}

void Copy(const DenseVector& x, DenseVector& y) {
  const std::int32_t n = x.Count();
  const float* in = x.Data();
  float* out = y.Data();
#pragma omp parallel for schedule(dynamic, kChunk) if (n >= kParallelMinimum)
  for (std::int32_t i = 0; i < n; ++i) out[i] = in[i];
}

float Dot(const DenseVector& x, const DenseVector& y) {
  const std::int32_t n = x.Count();
  const float* a = x.Data();
  const float* b = y.Data();
  const std::int32_t blocks = (n + kChunk - 1) / kChunk;
  std::vector<float> partial(blocks);
#pragma omp parallel for schedule(dynamic, 1) if (n >= kParallelMinimum)
  for (std::int32_t k = 0; k < blocks; ++k) {
    const std::int32_t end = std::min(n, (k + 1) * kChunk);
    float sum = 0.0f;
    for (std::int32_t i = k * kChunk; i < end; ++i) sum += a[i] * b[i];
    partial[k] = sum;
  }
  float sum = 0.0f;
  for (float s : partial) sum += s;
  return sum;
}

void MultiplyElementwise(const DenseVector& d, const DenseVector& x, DenseVector& y) {
  const std::int32_t n = x.Count();
  const float* s = d.Data();
  const float* in = x.Data();
  float* out = y.Data();
#pragma omp parallel for schedule(dynamic, kChunk) if (n >= kParallelMinimum)
  for (std::int32_t i = 0; i < n; ++i) out[i] = s[i] * in[i];
}

void Scale(float a, DenseVector& x) {
  const std::int32_t n = x.Count();
  float* v = x.Data();
#pragma omp parallel for schedule(dynamic, kChunk) if (n >= kParallelMinimum)
  for (std::int32_t i = 0; i < n; ++i) v[i] *= a;
}

}  // namespace cg

namespace {
std::int32_t Limit(const SolverSettings& settings, std::int32_t unknowns) {
  return settings.iterationLimit > 0 ? settings.iterationLimit : 5 * unknowns;
}
}  // namespace

bool JacobiConjugateGradient(const SolverSettings& settings, const SparseMatrix& A, const DenseVector& D,
                             const DenseVector& b, DenseVector& x, std::int32_t* iterations) {
  using namespace cg;
  const std::int32_t n = A.RowCount();
  const std::int32_t limit = Limit(settings, n);
  const float eps2 = settings.tolerance * settings.tolerance;
  DenseVector r(n), z(n), d(n), q(n);
  const float bb = Dot(b, b);
  Multiply(A, x, r);
  Axpy(-1.0f, b, r);
  MultiplyElementwise(D, r, z);
  Copy(z, d);
  float rho = Dot(r, z);
  float rr = Dot(r, r);
  std::int32_t k = 0;
  while (rr > eps2 * bb && k < limit) {
    Multiply(A, d, q);
    const float alpha = rho / Dot(d, q);
    Axpy(-alpha, d, x);
    Axpy(-alpha, q, r);
    MultiplyElementwise(D, r, z);
    const float rhoNext = Dot(r, z);
    Scale(rhoNext / rho, d);
    Axpy(1.0f, z, d);
    rr = Dot(r, r);
    rho = rhoNext;
    ++k;
  }
  if (iterations) *iterations = k;
  return rr <= eps2 * bb;
}

bool ConjugateGradient(const SolverSettings& settings, const SparseMatrix& A, const DenseVector& b,
                       DenseVector& x, std::int32_t* iterations) {
  using namespace cg;
  const std::int32_t n = A.RowCount();
  const std::int32_t limit = Limit(settings, n);
  const float eps2 = settings.tolerance * settings.tolerance;
  DenseVector r(n), d(n), q(n);
  const float bb = Dot(b, b);
  Multiply(A, x, r);
  Scale(-1.0f, r);
  Axpy(1.0f, b, r);
  Copy(r, d);
  float rr = Dot(r, r);
  std::int32_t k = 0;
  while (rr > eps2 * bb && k < limit) {
    Multiply(A, d, q);
    const float h = Dot(r, d);
    const float alpha = h / Dot(d, q);
    Axpy(alpha, d, x);
    Axpy(-alpha, q, r);
    const float beta = (alpha * alpha * Dot(q, q) - h) / h;
    Scale(beta, d);
    Axpy(1.0f, r, d);
    rr = Dot(r, r);
    ++k;
  }
  if (iterations) *iterations = k;
  return rr <= eps2 * bb;
}

}  // namespace quarra
