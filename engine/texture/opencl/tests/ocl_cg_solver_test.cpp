/*
 * Checks the device solver against the CPU solver and against plain host arithmetic. The fixture
 * brings the shared OpenCL state up before each test, and the tests then read its launch and
 * buffer counters to see which path a solve took. Whole solves cover both scalar variants, systems
 * the device refuses, an exact start, a stop request and a launch that fails. Further tests cover
 * the set-up, invalid launches and the arithmetic of the kernels, and a last one covers the
 * pairing of rows without a device. The state is shared by the process, so tests that spoil it
 * release it.
 */
#include "engine/texture/opencl/OclCgSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/refine/RefineRunState.h"
#include "engine/texture/lscm/ConjugateGradient.h"
#include "engine/texture/lscm/MeshParameterizer.h"
#include "engine/texture/lscm/SolveLinear.h"
#include "engine/texture/lscm/tests/PatchMeshes.h"
#include "engine/texture/opencl/PairedCsr.h"

namespace quarra {
namespace {

// Every test here runs on the machine's CPU runtime, admitted before the first
// platform distribution of this process.
const bool kAdmitted = setenv(PlatformSelector::kAdmitCpuVariable, "1", 1) == 0;

// Set-up returns at once while the state is ready, so in most tests it only clears the launch
// counters. After a test that released the state it builds everything again.
class OclSolver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kAdmitted);
    // Collects the set-up's log lines, so that a failed assertion shows the reason.
    testing::LogCapture log;
    const bool ready = SetUpOclSolver();
    std::string lines;
    for (const std::string& line : log.Lines()) lines += line + "\n";
    ASSERT_TRUE(ready) << lines;
    OclState().launches = {};
  }
  static std::size_t W() { return OclState().maxWorkGroupSize; }
};

// A symmetric, diagonally dominant system whose pair rows have equal lengths: 2 x 2
// blocks on the diagonal, each row coupled to the same row of the neighbouring pairs.
SparseMatrix PairedSpdSystem(std::int32_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coupling(-1.0f, -0.2f), offBlock(0.1f, 0.9f);
  SparseMatrix A(n);
  for (std::int32_t p = 0; p < n / 2; ++p) {
    // One value goes to both rows of the block, which keeps the matrix symmetric and the two rows
    // equally long.
    const float c = offBlock(rng);
    A.Row(2 * p).Add(2 * p + 1, c);
    A.Row(2 * p + 1).Add(2 * p, c);
    // The last pair has no following neighbour. Writing both mirrored entries here also gives each
    // later pair its coupling back to the one before.
    if (2 * p + 2 < n)
      for (int k = 0; k < 2; ++k) {
        const float v = coupling(rng);
        A.Row(2 * p + k).Add(2 * p + 2 + k, v);
        A.Row(2 * p + 2 + k).Add(2 * p + k, v);
      }
  }
  for (std::int32_t i = 0; i < n; ++i) {
    // The diagonal is added last, so the sum covers the off-diagonal entries alone and exceeds
    // them by 0.5. Entries 0.5 and -0.75 give 0.5 + 0.5 + 0.75 = 1.75. Strict dominance with a
    // positive diagonal makes the symmetric matrix positive definite, as conjugate gradients need.
    float sum = 0.5f;
    for (const auto& [c, v] : A.Row(i).Pairs()) sum += std::abs(v);
    A.Row(i).Add(i, sum);
  }
  return A;
}

DenseVector RandomVector(std::int32_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  DenseVector v(n);
  for (float& f : v.values) f = value(rng);
  return v;
}

using System = testing::ConformalSystem;
System PatchSystem(int rings) { return testing::MakeConformalSystem(testing::MakeDiskPatch(rings, 0.9)); }

// The reference solve starts from b, as the device solves compared with it do, and its 1.5 over
// the diagonal uses the same factor as kJacobiScale. The matrix is taken by value, so the caller's
// stays as it was.
DenseVector CpuSolve(SparseMatrix A, const DenseVector& b, bool& converged) {
  const std::int32_t n = A.RowCount();
  DenseVector D(n), x = b;
  for (std::int32_t i = 0; i < n; ++i) D[i] = 1.5f / A.Row(i).Get(i);
  converged = JacobiConjugateGradient(SolverSettings{}, A, D, b, x);
  return x;
}

// Length of x - y over the length of y, summed in double. For x = (3, 4.5) and y = (3, 4) that is
// 0.5 / 5 = 0.1. A zero y would divide by zero, so y has to be the nonzero reference.
double Relative(const DenseVector& x, const DenseVector& y) {
  double d = 0, s = 0;
  for (std::int32_t i = 0; i < x.Count(); ++i) {
    d += (x[i] - y[i]) * static_cast<double>(x[i] - y[i]);
    s += y[i] * static_cast<double>(y[i]);
  }
  return std::sqrt(d / s);
}

TEST_F(OclSolver, MatchesTheCpuSolverOnConformalAndRandomSystems) {
  struct Case {
    const char* name;
    System system;
  };
  // The sizes lie on both sides of kHostScalarsBelow, so host scalars and device scalars are both
  // compared with the CPU.
  std::vector<Case> cases;
  cases.push_back({"patch below 5000 rows", PatchSystem(20)});
  cases.push_back({"patch above 5000 rows", PatchSystem(36)});
  cases.push_back({"random paired", {PairedSpdSystem(7000, 5), RandomVector(7000, 6)}});
  for (Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ", " << c.system.A.RowCount() << " rows");
    bool cpuConverged = false, converged = false;
    const DenseVector expected = CpuSolve(c.system.A, c.system.b, cpuConverged);
    DenseVector x = c.system.b;
    ASSERT_TRUE(Ocl_CG_Solver::ocl_SolveLinear_solve(c.system.A, c.system.b, x, converged));
    EXPECT_TRUE(cpuConverged);
    EXPECT_TRUE(converged);
    // Both stop at a relative residual of 1e-6 in single precision; their solutions
    // differ by up to 1.9e-4 here (the conformal systems' condition magnifies it).
    EXPECT_LT(Relative(x, expected), 5e-4);
  }
}

// Below 5000 rows the scalars come to the host; from 5000 they stay on the device.
TEST_F(OclSolver, RowCountChoosesTheScalarVariant) {
  struct Case {
    std::int32_t rows;
    bool deviceScalars;
  };
  // 4998 and 5000 are the even row counts on either side of the limit; an odd count would be
  // refused before the variant is chosen.
  for (const Case& c : {Case{4998, false}, Case{5000, true}}) {
    SCOPED_TRACE(c.rows);
    const SparseMatrix A = PairedSpdSystem(c.rows, 1);
    const DenseVector b = RandomVector(c.rows, 2);
    DenseVector x = b;
    bool converged = false;
    // The counters add up over solves, so each case starts them from zero.
    OclState().launches = {};
    ASSERT_TRUE(Ocl_CG_Solver::ocl_SolveLinear_solve(A, b, x, converged));
    EXPECT_TRUE(converged);
    const auto& launches = OclState().launches;
    // One product forms the starting residual; a second one shows that the loop ran.
    EXPECT_GT(launches[kSpmvF2Speedup], 1u);
    for (unsigned id : {kGetAlphaBeta, kScaleBeta, kUpdateD, kBlasAxpyMem})
      EXPECT_EQ(launches[id] > 0, c.deviceScalars) << kOclKernelNames[id];
    // blas_scale takes its factor as a plain argument, so it belongs to the variant whose scalars
    // are on the host.
    EXPECT_EQ(launches[kBlasScale] > 0, !c.deviceScalars);
  }
}

TEST_F(OclSolver, OddEmptyAndUnpairedSystemsAreLeftToTheCpu) {
  testing::LogCapture log;
  // 4999 rows are a valid 4998-row system plus one row with just a diagonal entry, so the odd
  // count is the one thing wrong with it. 0 rows is the empty case.
  for (std::int32_t rows : {4999, 0}) {
    const SparseMatrix A = rows ? PairedSpdSystem(4998, 1) : SparseMatrix(0);
    SparseMatrix odd(rows);
    for (std::int32_t r = 0; r < std::min<std::int32_t>(rows, 4998); ++r) odd.Row(r) = A.Row(r);
    if (rows) odd.Row(rows - 1).Add(rows - 1, 1.0f);
    DenseVector b = RandomVector(rows, 3), x = b;
    // Starting from true shows that a refused solve clears the flag.
    bool converged = true;
    EXPECT_FALSE(Ocl_CG_Solver::ocl_SolveLinear_solve(odd, b, x, converged));
    EXPECT_FALSE(converged);
    EXPECT_EQ(x.values, b.values);
  }
  // One message for two refused systems: the odd one logs it and the empty one does not.
  EXPECT_EQ(log.Count("ocl_SolveLinear_solve error, A rows is not even number"), 1);

  SparseMatrix unpaired = PairedSpdSystem(40, 4);
  // Row 7 is the second row of pair 3, since 7 = 2 x 3 + 1. The extra entry is 0, so the row gets
  // longer while the system keeps its solution.
  unpaired.Row(7).Add(30, 0.0f);
  DenseVector b = RandomVector(40, 5), x = b;
  bool converged = true;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Ocl_CG_Solver::ocl_SolveLinear_solve(unpaired, b, x, converged));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "i=3 bug, not same row count\n");
  // Through SolveLinear the system is solved on the CPU.
  x = DenseVector(40);
  EXPECT_TRUE(SolveLinear(unpaired, b, x));
  bool cpu = false;
  EXPECT_LT(Relative(x, CpuSolve(unpaired, b, cpu)), 1e-6);
}

TEST_F(OclSolver, ExactStartNeedsNoIterationAndAStopEndsTheLoop) {
  const SparseMatrix A = PairedSpdSystem(6000, 7);
  const DenseVector b = RandomVector(6000, 8);
  bool converged = false;
  DenseVector solution = b;
  ASSERT_TRUE(Ocl_CG_Solver::ocl_SolveLinear_solve(A, b, solution, converged));
  ASSERT_TRUE(converged);
  // Right-hand side of the solution itself: the start meets the tolerance.
  DenseVector exact(6000);
  // The right-hand side is computed from the solution itself, so the starting residual is no more
  // than the rounding difference between host and device products.
  cg::Multiply(A, solution, exact);
  DenseVector x = solution;
  OclState().launches = {};
  EXPECT_TRUE(Ocl_CG_Solver::ocl_SolveLinear_solve(A, exact, x, converged));
  EXPECT_TRUE(converged);
  EXPECT_EQ(OclState().launches[kSpmvF2Speedup], 1u);  // R = A x only
  // Exact equality holds because no iteration has changed x.
  EXPECT_EQ(x.values, solution.values);

  // The request is in place before the solve begins, so the loop ends before its first update. The
  // device still counts as having taken the system: the result is true, converged is false and x
  // keeps its start.
  SetRefineRunState(kRefineRunStopRequested);
  x = b;
  OclState().launches = {};
  EXPECT_TRUE(Ocl_CG_Solver::ocl_SolveLinear_solve(A, b, x, converged));
  // Put back before anything else runs, or later solves would stop as well.
  SetRefineRunState(kRefineRunReady);
  EXPECT_FALSE(converged);
  EXPECT_EQ(OclState().launches[kSpmvF2Speedup], 1u);
  EXPECT_EQ(x.values, b.values);
}

// Diagonal systems beyond the 524,288 rows the device dot product sums: no buffer is
// made and the CPU solves them.
TEST_F(OclSolver, SystemsBeyondTheDotProductRangeStayOnTheCpu) {
  // 524290 is the first even count above 256 x 2048 = 524288, so the row limit and not the parity
  // check refuses it. The second count lies far beyond the limit.
  for (std::int32_t rows : {524290, 2100000}) {
    SCOPED_TRACE(rows);
    SparseMatrix A(rows);
    DenseVector b(rows);
    for (std::int32_t i = 0; i < rows; ++i) {
      // With a diagonal matrix the solution is known for each row: row 9 has diagonal 2 + 2 = 4
      // and right-hand side 1 + 4 = 5, so x is 1.25.
      A.Row(i).Add(i, 2.0f + (i % 7));
      b[i] = 1.0f + (i % 5);
    }
    testing::LogCapture log;
    const std::uint64_t buffers = OclState().buffersMade;
    DenseVector x(rows);
    EXPECT_TRUE(SolveLinear(A, b, x));
    // An unchanged counter shows that the size is checked before any device memory is asked for.
    EXPECT_EQ(OclState().buffersMade, buffers);
    EXPECT_EQ(log.Count("rows are more than the 524288 the device dot product sums, solving on the CPU"), 1);
    // Sampling keeps the check short. The step shares no factor with 7 or 5, so the samples run
    // through all combinations of diagonal and right-hand side.
    for (std::int32_t i = 0; i < rows; i += 9973) EXPECT_NEAR(x[i], b[i] / (2.0f + (i % 7)), 1e-5f) << i;
  }
}

TEST_F(OclSolver, FailedLaunchGivesTheCpuResult) {
  // A kernel of another signature in the place of blas_Axpy: setting its arguments fails.
  cl::Program other(OclState().context, std::string("__kernel void one(__global float* v) { v[0] = 1.0f; }"));
  other.build(std::vector<cl::Device>{OclState().device});
  // The replacement takes one argument where blas_Axpy takes four, so RunKernel catches an error
  // while setting them and returns 1.
  OclState().kernels[kBlasAxpy] = cl::Kernel(other, "one");
  // A patch this small stays below the row limit and takes the host-scalar variant, which is the
  // one that uses blas_Axpy.
  const System s = PatchSystem(12);
  testing::LogCapture log;
  DenseVector x = s.b;
  bool converged = true;
  EXPECT_FALSE(Ocl_CG_Solver::ocl_SolveLinear_solve(s.A, s.b, x, converged));
  EXPECT_EQ(x.values, s.b.values);
  EXPECT_EQ(log.Count("kernel blas_Axpy not launched, solving on the CPU"), 1);
  SparseMatrix A = s.A;
  DenseVector solved(s.b.Count());
  EXPECT_TRUE(SolveLinear(A, s.b, solved));
  bool cpu = false;
  // Compared bit for bit, because after the failed launch the same CPU solver produces both
  // vectors.
  EXPECT_EQ(solved.values, CpuSolve(s.A, s.b, cpu).values);
  // The state still holds the foreign kernel and is marked ready, so the next set-up would keep it
  // if it were not released here.
  ReleaseOclSolverState();
}

TEST_F(OclSolver, ProgramThatDoesNotBuildLeavesTheSolverNotReady) {
  // Needed before any other source can be tried, since a ready state makes SetUpOclSolver return
  // true without looking at its argument.
  ReleaseOclSolverState();
  // Relies on the environment setting being off; with it on, this call could set the solver up.
  EXPECT_FALSE(IsOclSolverReady());
  OclSolverSetup broken;
  broken.source = "__kernel void spmv_f1(__global float* v) { v[0] = undeclared; }";
  testing::LogCapture log;
  EXPECT_FALSE(SetUpOclSolver(broken));
  EXPECT_FALSE(IsOclSolverReady());
  EXPECT_EQ(log.Count("Texture solver: program not built"), 1);
  EXPECT_EQ(OclState().kernelCount, 0u);
  // A source without every kernel of the table is not used either.
  broken.source = "__kernel void spmv_f1(__global float* v) { v[0] = 1.0f; }";
  // This source builds, but creating the second kernel of the table throws, and the one already
  // created is released with the rest.
  EXPECT_FALSE(SetUpOclSolver(broken));
  EXPECT_FALSE(IsOclSolverReady());
  EXPECT_TRUE(SetUpOclSolver());
  EXPECT_GE(W(), 256u);
  // A power of two shares no bit with its predecessor: 512 & 511 is 0, while 768 & 767 is 512.
  EXPECT_EQ(W() & (W() - 1), 0u);
}

TEST_F(OclSolver, InvalidKernelIdLaunchesNothing) {
  ::testing::internal::CaptureStdout();
  // The count itself is the first id past the last kernel.
  EXPECT_EQ(LaunchKernel(kKernelCount, {}, 256, 256), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: Invalid kernelId\n");
  EXPECT_EQ(RunKernel(nullptr, nullptr, 0, 1, nullptr, nullptr), 1);
  std::size_t global = 1;
  // Kernel, dimension and global size are all given, so the missing argument array alone causes
  // the refusal.
  EXPECT_EQ(RunKernel(&OclState().kernels[kGetBeta], nullptr, 2, 1, &global, nullptr), 1);
}

// Every kernel of the table, on lengths that are not multiples of the work-group size,
// against the same arithmetic on the host.
TEST_F(OclSolver, EveryKernelMatchesAHostComputation) {
  cl::Context& context = OclState().context;
  cl::CommandQueue& queue = OclState().queue;
  const std::size_t w = W();
  // For w = 1024 this gives n = 3110 and h = 1555, with global sizes 4096 and 2048. The surplus
  // work-items have to leave the buffers alone. n stays even because w is a power of two of at
  // least 256.
  const std::int32_t n = static_cast<std::int32_t>(3 * w + 38), h = n / 2;
  const std::size_t Gn = (n + w - 1) / w * w, Gh = (h + w - 1) / w * w;
  auto upload = [&](const std::vector<float>& v) {
    // The data is copied when the buffer is created, so the vector passed in may be a temporary.
    return cl::Buffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, v.size() * sizeof(float),
                      const_cast<float*>(v.data()));
  };
  auto download = [&](const cl::Buffer& buffer, std::size_t count) {
    std::vector<float> v(count);
    // The read blocks and the queue is in order, so the values include the effect of the launches
    // before it.
    queue.enqueueReadBuffer(buffer, CL_TRUE, 0, count * sizeof(float), v.data());
    return v;
  };
  // The argument points at the handle inside the buffer object, so that object must live until the
  // launch has set its arguments.
  auto mem = [](const cl::Buffer& b) { return KernelArgument{sizeof(cl_mem), &b()}; };
  auto expectNear = [](const std::vector<float>& got, const std::vector<float>& want, float tolerance,
                       const char* name) {
    // A failed assertion leaves the lambda alone; the test goes on with the next kernel.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tolerance) << name << " at " << i;
  };
  const std::vector<float> a = RandomVector(n, 11).values, c = RandomVector(n, 12).values;
  const cl_int lengthN = n, lengthH = h;

  // 0, 1, 2: the products, plain CSR and paired CSR with one and four work-items per pair.
  const SparseMatrix A = PairedSpdSystem(n, 13);
  const CsrMatrix csr = BuildCsr(A);
  PairedCsrMatrix paired;
  ASSERT_TRUE(BuildPairedCsr(csr, h, paired));
  std::vector<float> Ax(n, 0.0f);
  for (std::int32_t r = 0; r < n; ++r)
    for (std::int32_t k = csr.rowStarts[r]; k < csr.rowStarts[r + 1]; ++k) Ax[r] += csr.values[k] * a[csr.columns[k]];
  auto ints = [&](const std::vector<std::int32_t>& v) {
    return cl::Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, v.size() * 4, const_cast<std::int32_t*>(v.data()));
  };
  cl::Buffer starts = ints(csr.rowStarts), columns = ints(csr.columns), values = upload(csr.values);
  cl::Buffer in = upload(a), out = upload(std::vector<float>(n, 0.0f));
  ASSERT_EQ(LaunchKernel(kSpmvF1, {{sizeof(cl_int), &lengthN}, mem(starts), mem(columns), mem(values), mem(in), mem(out)}, Gn, w), 0);
  expectNear(download(out, n), Ax, 1e-4f, "spmv_f1");
  cl::Buffer pStarts = ints(paired.rowStarts), pColumns = ints(paired.columns);
  cl::Buffer pValues(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, paired.values.size() * sizeof(ValuePair),
                     paired.values.data());
  for (unsigned id : {kSpmvF2, kSpmvF2Speedup}) {
    cl::Buffer pairOut = upload(std::vector<float>(n, 0.0f));
    // The product with four work-items per pair needs 4 x h of them, rounded up: 6220 becomes 7168
    // for w = 1024.
    const std::size_t global = id == kSpmvF2 ? Gh : (4 * static_cast<std::size_t>(h) + w - 1) / w * w;
    ASSERT_EQ(LaunchKernel(id, {{sizeof(cl_int), &lengthH}, mem(pStarts), mem(pColumns), mem(pValues), mem(in), mem(pairOut)}, global, w), 0);
    // One float2 per pair lies in memory as rows 2p and 2p + 1, so the output reads back as n
    // plain floats.
    expectNear(download(pairOut, n), Ax, 1e-4f, kOclKernelNames[id]);
  }

  // 3 and 15 through EnqueueDot; 13 on one work-group.
  double dotAC = 0.0;
  for (std::int32_t i = 0; i < n; ++i) dotAC += static_cast<double>(a[i]) * c[i];
  cl::Buffer C = upload(c), partial = upload(std::vector<float>(1024, 0.0f)), result = upload({0.0f});
  ASSERT_EQ(EnqueueDot(in, C, result, partial, n), 0);
  EXPECT_NEAR(download(result, 1)[0], dotAC, 1e-3);
  // The old rh of 2 has to be read before it is overwritten: beta becomes half the dot product and
  // rh the whole. The 5 in beta must disappear.
  cl::Buffer beta = upload({5.0f}), rh = upload({2.0f});
  // Global and local size are both w, which makes a single group. The null pointer reserves w
  // floats of local memory for the partial sums.
  ASSERT_EQ(LaunchKernel(kUpdateBetaRh, {mem(beta), mem(rh), mem(in), mem(C), {sizeof(cl_int), &lengthN}, {w * sizeof(float), nullptr}}, w, w), 0);
  EXPECT_NEAR(download(beta, 1)[0], dotAC / 2.0, 1e-3);
  EXPECT_NEAR(download(rh, 1)[0], dotAC, 1e-3);

  // 4, 5, 7, 8, 14, 16, 17: element-wise, with the scalars as values or one-float buffers.
  const float alphaValue = 0.75f;
  cl::Buffer alpha = upload({alphaValue});
  auto elementwise = [&](unsigned id, std::vector<KernelArgument> arguments, const cl::Buffer& target,
                         std::size_t global, const std::vector<float>& want) {
    ASSERT_EQ(LaunchKernel(id, arguments, global, w), 0) << kOclKernelNames[id];
    expectNear(download(target, n), want, 1e-5f, kOclKernelNames[id]);
  };
  std::vector<float> axpy(n), scaled(n), product(n), updated(n);
  for (std::int32_t i = 0; i < n; ++i) {
    axpy[i] = c[i] + alphaValue * a[i];
    scaled[i] = a[i] * alphaValue;
    product[i] = a[i] * c[i];
    updated[i] = a[i] * alphaValue + c[i];
  }
  {
    cl::Buffer y = upload(c);
    // The n floats are seen as h pairs, hence the halved length and global size. The target is
    // uploaded afresh for each kernel that works in place.
    elementwise(kBlasAxpy, {mem(in), mem(y), {sizeof(float), &alphaValue}, {sizeof(cl_int), &lengthH}}, y, Gh, axpy);
  }
  {
    cl::Buffer y = upload(c);
    elementwise(kBlasAxpyMem, {mem(in), mem(y), mem(alpha), {sizeof(cl_int), &lengthH}}, y, Gh, axpy);
  }
  {
    cl::Buffer d = upload(a);
    elementwise(kBlasScale, {mem(d), {sizeof(cl_int), &lengthN}, {sizeof(float), &alphaValue}}, d, Gn, scaled);
  }
  {
    cl::Buffer d = upload(a);
    elementwise(kBlasScaleMem, {mem(d), {sizeof(cl_int), &lengthH}, mem(alpha)}, d, Gh, scaled);
  }
  {
    cl::Buffer d = upload(std::vector<float>(n, 0.0f));
    elementwise(kBlasCopy, {mem(in), mem(d), {sizeof(cl_int), &lengthN}}, d, Gn, a);
  }
  {
    cl::Buffer d = upload(std::vector<float>(n, 0.0f));
    elementwise(kMultDiagVec, {mem(d), mem(in), mem(C), {sizeof(cl_int), &lengthN}}, d, Gn, product);
  }
  {
    cl::Buffer d = upload(a);
    elementwise(kUpdateD, {mem(d), {sizeof(cl_int), &lengthH}, mem(alpha), mem(C)}, d, Gh, updated);
  }
  {  // 6: X += alpha d; r += alpha Ad; h = r diag
    // The buffer of c serves both as the product and as the diagonal. h is expected from the
    // updated r, which fixes the order of the statements in the kernel.
    cl::Buffer X = upload(c), r = upload(a), hOut = upload(std::vector<float>(n, 0.0f));
    ASSERT_EQ(LaunchKernel(kAxpyDxAdr, {mem(alpha), mem(in), mem(X), mem(C), mem(r), mem(C), mem(hOut), {sizeof(cl_int), &lengthN}}, Gn, w), 0);
    std::vector<float> wantX(n), wantR(n), wantH(n);
    for (std::int32_t i = 0; i < n; ++i) {
      wantX[i] = c[i] + alphaValue * a[i];
      wantR[i] = a[i] + alphaValue * c[i];
      wantH[i] = wantR[i] * c[i];
    }
    expectNear(download(X, n), wantX, 1e-5f, "ocl_Axpy_dx_Adr X");
    expectNear(download(r, n), wantR, 1e-5f, "ocl_Axpy_dx_Adr r");
    expectNear(download(hOut, n), wantH, 1e-5f, "ocl_Axpy_dx_Adr h");
  }

  // 9, 10, 11, 12: one work-item scalars, with their zero guards.
  struct Scalar {
    unsigned id;
    std::vector<float> first, second, third, fourth;  // argument buffers in order
    std::vector<float> want0, want1;                   // first and second buffer after
  };
  // The expected values are exact in binary, so they are compared with equality. For rh = 2 and
  // dAd = 4, alpha is -2 / 4 = -0.5 and beta 1 / 2 = 0.5. Where the divisor is 0 the scalar keeps
  // the value it was uploaded with.
  for (const Scalar& s : {Scalar{kGetBeta, {9}, {4}, {}, {}, {0.25f}, {4}}, Scalar{kGetBeta, {9}, {0}, {}, {}, {9}, {0}},
                          Scalar{kScaleBeta, {3}, {4}, {}, {}, {12}, {4}},
                          Scalar{kGetAlpha, {9}, {3}, {2}, {}, {-1.5f}, {3}}, Scalar{kGetAlpha, {9}, {3}, {0}, {}, {9}, {3}},
                          Scalar{kGetAlphaBeta, {9}, {9}, {2}, {4}, {-0.5f}, {0.5f}},
                          Scalar{kGetAlphaBeta, {9}, {8}, {0}, {0}, {9}, {8}}}) {
    std::vector<cl::Buffer> buffers;
    // Empty vectors stand for arguments the kernel does not have; skipping them makes the argument
    // count fit each kernel.
    for (const auto* v : {&s.first, &s.second, &s.third, &s.fourth})
      if (!v->empty()) buffers.push_back(upload(*v));
    std::vector<KernelArgument> arguments;
    for (const cl::Buffer& b : buffers) arguments.push_back(mem(b));
    ASSERT_EQ(LaunchKernel(s.id, arguments, 1, 1), 0);
    EXPECT_EQ(download(buffers[0], 1)[0], s.want0[0]) << kOclKernelNames[s.id];
    EXPECT_EQ(download(buffers[1], 1)[0], s.want1[0]) << kOclKernelNames[s.id];
  }
}

TEST(PairedCsr, InterleavesTheColumnsOfBothRows) {
  // Pair 0: columns equal, then below, then above; pair 1 unchanged lengths.
  SparseMatrix A(4);
  // Column 5 lies outside the four rows, which does no harm as the matrix is restructured here and
  // not multiplied.
  for (auto [c, v] : {std::pair{0, 1.0f}, {2, 2.0f}, {5, 3.0f}}) A.Row(0).Add(c, v);
  for (auto [c, v] : {std::pair{0, 4.0f}, {3, 5.0f}, {4, 6.0f}}) A.Row(1).Add(c, v);
  for (auto [c, v] : {std::pair{3, 7.0f}, {1, 8.0f}}) A.Row(2).Add(c, v);  // sorted by BuildCsr
  for (auto [c, v] : {std::pair{1, 9.0f}, {3, 10.0f}}) A.Row(3).Add(c, v);
  const CsrMatrix csr = BuildCsr(A);
  EXPECT_EQ(csr.columns, (std::vector<std::int32_t>{0, 2, 5, 0, 3, 4, 1, 3, 1, 3}));
  // Pair 0 has three positions, two of them with different columns, which makes 3 + 2 = 5. Pair 1
  // has equal columns at both positions and gives 2.
  EXPECT_EQ(CountPairedEntries(csr, 2), 5 + 2);
  PairedCsrMatrix paired;
  ASSERT_TRUE(BuildPairedCsr(csr, 2, paired));
  EXPECT_EQ(paired.rowStarts, (std::vector<std::int32_t>{0, 5, 7}));
  EXPECT_EQ(paired.columns, (std::vector<std::int32_t>{0, 2, 3, 4, 5, 1, 3}));
  // Position 1 of pair 0 holds columns 2 and 3 and gives {2, 0}, {0, 5}. Position 2 holds 5 and 4,
  // so the second row's entry goes first: {0, 6}, {3, 0}.
  const std::vector<std::pair<float, float>> expected = {{1, 4}, {2, 0}, {0, 5}, {0, 6}, {3, 0}, {8, 9}, {7, 10}};
  ASSERT_EQ(paired.values.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(paired.values[k].first, expected[k].first) << k;
    EXPECT_EQ(paired.values[k].second, expected[k].second) << k;
  }

  // Row 3 now has three entries against two in row 2, so pair 1 is the one reported below.
  A.Row(3).Add(0, 1.0f);
  const CsrMatrix uneven = BuildCsr(A);
  EXPECT_EQ(CountPairedEntries(uneven, 2), -1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(BuildPairedCsr(uneven, 2, paired));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "i=1 bug, not same row count\n");
}

}  // namespace
}  // namespace quarra
