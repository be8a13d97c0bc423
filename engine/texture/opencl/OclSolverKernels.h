#pragma once
// The OpenCL C kernels of the device conjugate-gradient solver, addressed by kernel id.
#include <array>

namespace quarra {

enum OclKernelId : unsigned {
  kSpmvF1 = 0,
  kSpmvF2 = 1,
  kSpmvF2Speedup = 2,
  kDotPersist = 3,
  kBlasAxpy = 4,
  kBlasAxpyMem = 5,
  kAxpyDxAdr = 6,
  kBlasScale = 7,
  kBlasScaleMem = 8,
  kGetBeta = 9,
  kScaleBeta = 10,
  kGetAlpha = 11,
  kGetAlphaBeta = 12,
  kUpdateBetaRh = 13,
  kBlasCopy = 14,
  kBlasReduceSum = 15,
  kMultDiagVec = 16,
  kUpdateD = 17,
  kKernelCount = 18,
};

// Kernel names by id; the last entry marks the count.
extern const std::array<const char*, kKernelCount + 1> kOclKernelNames;

// One program holding all kernels; local sizes must be powers of two (tree reductions),
// the paired product and the dot product's first stage need at most 1024 and exactly
// 256 work-items per group.
extern const char* const kOclSolverSource;

}  // namespace quarra
