/*
 * Solves A x = b by conjugate gradients on an OpenCL device, with a diagonal preconditioner and
 * the matrix packed into float2 pairs. The host builds the paired matrix and the inverse diagonal,
 * queues their upload, then launches kernels that update X, R, Z and P until the squared residual
 * falls to a threshold relative to b. Device, queue and counters come from the shared state of
 * OclState(). Failures inside the solve become exceptions that end in a false return, which leaves
 * the system to the CPU. The two Enqueue functions report failure as a nonzero result instead, and
 * the solver turns that into the same exception.
 */
#include "engine/texture/opencl/OclCgSolver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "engine/core/util/Log.h"
#include "engine/imaging/gpu/OpenCLAccelerator.h"
#include "engine/refine/RefineRunState.h"
#include "engine/texture/opencl/PairedCsr.h"

namespace quarra {
namespace {

// A launch that did not happen ends the solve like a failed OpenCL call.
struct LaunchFailed : std::runtime_error {
  // The id is checked before it indexes the name table, so an invalid id still gives a readable
  // message.
  explicit LaunchFailed(unsigned id) : std::runtime_error(id < kKernelCount ? kOclKernelNames[id] : "invalid kernel id") {}
};

void Launch(unsigned id, const std::vector<KernelArgument>& arguments, std::size_t global, std::size_t local) {
  if (LaunchKernel(id, arguments, global, local) != 0) throw LaunchFailed(id);
}

// Residuals within this factor of the threshold are read every iteration.
constexpr float kCloseFactor = 1e4f;

// OpenCL wants the global size to be a multiple of the local size: 1000 items in groups of 256
// give 1255 / 256 = 4 groups, so 1024. m must not be 0.
std::size_t RoundUp(std::size_t v, std::size_t m) { return (v + m - 1) / m * m; }

// Mem and Value store an address, not a copy, so the buffer or scalar has to live until the launch
// call has taken its arguments.
KernelArgument Mem(const cl::Buffer& buffer) { return {sizeof(cl_mem), &buffer()}; }
template <typename T>
KernelArgument Value(const T& value) {
  return {sizeof(T), &value};
}

}  // namespace

// Launches four work items for each pair of rows, padded to whole groups: 100 pairs with groups of
// 256 give 400, rounded up to 512. Returns 0 on success.
int EnqueuePairedSpmv(std::int32_t pairs, const cl::Buffer& rowStarts, const cl::Buffer& columns,
                      const cl::Buffer& values, const cl::Buffer& in, const cl::Buffer& out, std::size_t workGroup) {
  const cl_int rows = pairs;
  return LaunchKernel(kSpmvF2Speedup, {Value(rows), Mem(rowStarts), Mem(columns), Mem(values), Mem(in), Mem(out)},
                      RoundUp(4 * static_cast<std::size_t>(pairs), workGroup), workGroup);
}

// Dot product in two launches: partial sums per group, then their reduction into result. A group
// covers 256 items x 8 elements = 2048, so n = 5000 needs 3 groups and a global size of 768.
// partial must have room for one float per group.
int EnqueueDot(const cl::Buffer& x, const cl::Buffer& y, const cl::Buffer& result, const cl::Buffer& partial,
               std::int32_t n) {
  const cl_uint perGroup = 2048, perWorkItem = 8, length = static_cast<cl_uint>(n);
  const cl_int groups = static_cast<cl_int>((static_cast<std::size_t>(n) + 2047) / 2048);
  if (LaunchKernel(kDotPersist, {Mem(x), Mem(y), Mem(partial), Value(perGroup), Value(perWorkItem), Value(length)},
                   static_cast<std::size_t>(groups) * 256, 256) != 0)
    return 1;
  return LaunchKernel(kBlasReduceSum, {Mem(partial), Mem(result), Value(groups), {256 * sizeof(float), nullptr}}, 256,
                      256);
}

// True means x holds a device result, even one that stopped short of the threshold; converged
// tells the two apart. False means x is unchanged and can still serve the CPU as its starting
// guess. b and x must hold n values each, because the uploads read that many.
bool Ocl_CG_Solver::ocl_SolveLinear_solve(const SparseMatrix& A, const DenseVector& b, DenseVector& x,
                                          bool& converged) {
  using Settings = OclSolverSettings;
  converged = false;
  const std::int32_t n = A.RowCount();
  // An empty system is the CPU's: there it converges at once.
  if (n < 1) return false;
  if (n % 2 != 0) {
    // The float2 kernels would drop the last row.
    QLOG_WARN("ocl_SolveLinear_solve error, A rows is not even number");
    return false;
  }
  if (n > Settings::kLargestRows) {
    QLOG_WARN("ocl_SolveLinear_solve: {} rows are more than the {} the device dot product sums, solving on the CPU", n,
              Settings::kLargestRows);
    return false;
  }
  const CsrMatrix csr = BuildCsr(A);
  const std::int32_t h = n / 2;
  PairedCsrMatrix paired;
  if (!BuildPairedCsr(csr, h, paired)) return false;

  std::vector<float> D(n);
  for (std::int32_t i = 0; i < n; ++i) {
    // Diagonal entries are summed, so a position stored twice, as 2 and 3, counts as 5.
    float diagonal = 0.0f;
    for (std::int32_t k = csr.rowStarts[i]; k < csr.rowStarts[i + 1]; ++k)
      if (csr.columns[k] == i) diagonal += csr.values[k];
    D[i] = Settings::kJacobiScale / diagonal;
  }
  const std::vector<float> hostB(b.values);
  // The solve works on this copy; x itself is assigned only after the result has passed the finite
  // check.
  std::vector<float> hostX(x.values);

  OclSolverState& s = OclState();
  const cl::Context& context = s.context;
  cl::CommandQueue& queue = s.queue;
  try {
    auto make = [&](cl_mem_flags flags, std::size_t bytes) {
      ++s.buffersMade;
      // OpenCL refuses a buffer of size 0, so a matrix without entries gets 4 bytes.
      return cl::Buffer(context, flags, bytes == 0 ? 4 : bytes);
    };
    const std::size_t floats = static_cast<std::size_t>(n) * sizeof(float);
    cl::Buffer values = make(CL_MEM_READ_ONLY, paired.values.size() * sizeof(ValuePair));
    cl::Buffer columns = make(CL_MEM_READ_ONLY, paired.columns.size() * sizeof(std::int32_t));
    cl::Buffer rowStarts = make(CL_MEM_READ_ONLY, paired.rowStarts.size() * sizeof(std::int32_t));
    cl::Buffer diag = make(CL_MEM_READ_ONLY, floats);
    cl::Buffer B = make(CL_MEM_READ_WRITE, floats), X = make(CL_MEM_READ_WRITE, floats);
    cl::Buffer R = make(CL_MEM_READ_WRITE, floats), Z = make(CL_MEM_READ_WRITE, floats);
    cl::Buffer P = make(CL_MEM_READ_WRITE, floats), Q = make(CL_MEM_READ_WRITE, floats);
    // Room for 1024 group sums, which at 2048 elements each covers 2097152 rows.
    cl::Buffer partial = make(CL_MEM_READ_WRITE, 1024 * sizeof(float));
    cl::Buffer bb = make(CL_MEM_READ_WRITE, sizeof(float)), rr = make(CL_MEM_READ_WRITE, sizeof(float));
    cl::Buffer rho = make(CL_MEM_READ_WRITE, sizeof(float)), pq = make(CL_MEM_READ_WRITE, sizeof(float));
    cl::Buffer alpha = make(CL_MEM_READ_WRITE, sizeof(float)), beta = make(CL_MEM_READ_WRITE, sizeof(float));
    try {
      // These writes do not block, so the host vectors must stay alive and unchanged until the
      // queue has drained.
      queue.enqueueWriteBuffer(values, CL_FALSE, 0, paired.values.size() * sizeof(ValuePair), paired.values.data());
      queue.enqueueWriteBuffer(columns, CL_FALSE, 0, paired.columns.size() * sizeof(std::int32_t), paired.columns.data());
      queue.enqueueWriteBuffer(rowStarts, CL_FALSE, 0, paired.rowStarts.size() * sizeof(std::int32_t),
                               paired.rowStarts.data());
      queue.enqueueWriteBuffer(diag, CL_FALSE, 0, floats, D.data());
      queue.enqueueWriteBuffer(B, CL_FALSE, 0, floats, hostB.data());
      queue.enqueueWriteBuffer(X, CL_FALSE, 0, floats, hostX.data());

      const std::size_t w = std::min<std::size_t>(Settings::kWorkGroupCap, s.maxWorkGroupSize);
      const std::size_t Gn = RoundUp(n, w), Gh = RoundUp(h, w);
      const cl_int lengthN = n, lengthH = h;
      auto read = [&](const cl::Buffer& buffer) {
        float v = 0.0f;
        queue.enqueueReadBuffer(buffer, CL_TRUE, 0, sizeof(float), &v);
        return v;
      };
      auto dot = [&](const cl::Buffer& u, const cl::Buffer& v, const cl::Buffer& result) {
        if (EnqueueDot(u, v, result, partial, n) != 0) throw LaunchFailed(kDotPersist);
      };
      auto spmv = [&](const cl::Buffer& in, const cl::Buffer& out) {
        if (EnqueuePairedSpmv(h, rowStarts, columns, values, in, out, w) != 0) throw LaunchFailed(kSpmvF2Speedup);
      };

      dot(B, B, bb);
      // Both sides of the test are squared norms, which saves the square roots.
      const float threshold = Settings::kToleranceSquared * read(bb);
      spmv(X, R);
      const float minusOne = -1.0f, one = 1.0f;
      // R becomes A x - b, the negative of the usual residual, which is why the steps along P
      // below carry a minus sign.
      Launch(kBlasAxpy, {Mem(B), Mem(R), Value(minusOne), Value(lengthH)}, Gh, w);
      Launch(kMultDiagVec, {Mem(P), Mem(R), Mem(diag), Value(lengthN)}, Gn, w);
      Launch(kBlasCopy, {Mem(P), Mem(Z), Value(lengthN)}, Gn, w);
      dot(R, Z, rho);
      float rhoHost = read(rho);
      dot(R, R, rr);
      float residual = read(rr);
      auto lastRead = std::chrono::steady_clock::now();

      std::int32_t iterations = 0;
      // A NaN residual fails this comparison too, so a broken solve leaves the loop and is caught
      // by the finite check below.
      while (residual > threshold) {
        // The iteration limit and a stop request keep the X reached so far: the function still
        // returns true, with converged false unless the residual qualifies.
        if (iterations >= Settings::kIterationLimit || IsRefineStopRequested(__FILE__, __LINE__)) break;
        spmv(P, Q);
        // Small systems read their scalars back in each iteration; larger ones avoid those
        // blocking reads by keeping them on the device.
        if (n < Settings::kHostScalarsBelow) {
          dot(P, Q, pq);
          const float pqHost = read(pq);
          if (pqHost == 0.0f) break;
          // With rho = 6 and pq = 3 the step is -2, applied to X along P and to R along Q, so R
          // stays equal to A x - b.
          const float a = -rhoHost / pqHost;
          Launch(kBlasAxpy, {Mem(P), Mem(X), Value(a), Value(lengthH)}, Gh, w);
          Launch(kBlasAxpy, {Mem(Q), Mem(R), Value(a), Value(lengthH)}, Gh, w);
          Launch(kMultDiagVec, {Mem(Z), Mem(R), Mem(diag), Value(lengthN)}, Gn, w);
          // A zero rho made the step zero as well, so X and the residual still match; going on
          // would divide by zero.
          if (rhoHost == 0.0f) break;
          dot(R, Z, rho);
          const float rhoNext = read(rho);
          const float scale = rhoNext / rhoHost;
          // P is scaled before Z is added, giving P = Z + scale * P. If rho falls from 8 to 2, the
          // scale is 0.25.
          Launch(kBlasScale, {Mem(P), Value(lengthN), Value(scale)}, Gn, w);
          Launch(kBlasAxpy, {Mem(Z), Mem(P), Value(one), Value(lengthH)}, Gh, w);
          dot(R, R, rr);
          residual = read(rr);
          rhoHost = rhoNext;
        } else {
          dot(P, Q, pq);
          // Must run before rho is overwritten below: alpha and beta start from the old rho, and
          // beta is completed with the new one.
          Launch(kGetAlphaBeta, {Mem(alpha), Mem(beta), Mem(rho), Mem(pq)}, 1, 1);
          Launch(kBlasAxpyMem, {Mem(P), Mem(X), Mem(alpha), Value(lengthH)}, Gh, w);
          Launch(kBlasAxpyMem, {Mem(Q), Mem(R), Mem(alpha), Value(lengthH)}, Gh, w);
          Launch(kMultDiagVec, {Mem(Z), Mem(R), Mem(diag), Value(lengthN)}, Gn, w);
          if (Settings::kSeparateBetaUpdate) {
            dot(R, Z, rho);
            Launch(kScaleBeta, {Mem(beta), Mem(rho)}, 1, 1);
          } else {
            // Does the work of the dot product and the beta scaling in one launch of a single
            // group, with one local float per work item.
            Launch(kUpdateBetaRh, {Mem(beta), Mem(rho), Mem(R), Mem(Z), Value(lengthN), {w * sizeof(float), nullptr}}, w,
                   w);
          }
          Launch(kUpdateD, {Mem(P), Value(lengthH), Mem(beta), Mem(Z)}, Gh, w);
          dot(R, R, rr);
          const auto now = std::chrono::steady_clock::now();
          // Alpha, beta and rho stay on the device; only the residual comes back, when
          // the read-back interval has passed. It is also read after iterations 1, 2, 4,
          // 8, ... and every iteration once it is near the threshold: iterations far
          // past convergence divide by a vanishing rho and turn the solution into NaN,
          // which a fast device reaches within one interval on an easy system.
          const std::int32_t done = iterations + 1;
          // The bit test is zero for powers of two: 8 & 7 = 0, but 6 & 5 = 4. The residual
          // compared here is the last one read, so between reads the loop goes on with an older
          // value.
          if ((done & (done - 1)) == 0 || residual <= kCloseFactor * threshold ||
              std::chrono::duration<double>(now - lastRead).count() > Settings::kReadBackSeconds) {
            residual = read(rr);
            lastRead = now;
          }
        }
        // Hands the queued commands to the device without waiting for them.
        queue.flush();
        ++iterations;
      }
      queue.enqueueReadBuffer(X, CL_TRUE, 0, floats, hostX.data());
      queue.finish();
      if (!std::isfinite(residual) ||
          !std::all_of(hostX.begin(), hostX.end(), [](float v) { return std::isfinite(v); })) {
        QLOG_WARN("ocl_SolveLinear_solve: the device solve broke down after {} iterations, solving on the CPU",
                  iterations);
        return false;
      }
      x.values = hostX;
      s.lastIterations = iterations;
      converged = residual <= threshold;
      return true;
    } catch (...) {
      // Host vectors must outlive the commands that read them.
      try {
        // Drains the queue before the host vectors are destroyed; an error here is swallowed so
        // that the first one is the one reported.
        queue.finish();
      } catch (const cl::Error&) {
      }
      throw;
    }
  } catch (const cl::Error& error) {
    QLOG_WARN("ocl_SolveLinear_solve: {} failed ({}), solving on the CPU", error.what(), OpenCLErrorName(error.err()));
  } catch (const LaunchFailed& failure) {
    QLOG_WARN("ocl_SolveLinear_solve: kernel {} not launched, solving on the CPU", failure.what());
  }
  return false;
}

}  // namespace quarra
