/*
 * Runs a screened Poisson surface reconstruction on one OpenCL device, from uploaded samples to an
 * extracted mesh. Run checks its input and turns exceptions into a result code, while RunStages
 * sets up the device, uploads the samples and calls the stages in a fixed order. The stages hand
 * their data on in buffer members of Pimpl, so each one relies on those before it, and some
 * buffers are dropped between stages to free device memory. Programs and queue outlive a
 * successful run, but the run's buffers do not, and a result of 0 from the stages also discards
 * the set-up.
 */
#include "engine/reconstruction/gpu/PoissonReconGPU.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include <boost/compute/context.hpp>
#include <boost/compute/utility/program_cache.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include "engine/imaging/gpu/BuildProgram.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/core/util/Log.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/reconstruction/gpu/DeviceAlgorithms.h"
#include "engine/reconstruction/gpu/KernelSources.h"
#include "engine/reconstruction/gpu/PoissonReconGPUPimpl.h"
#include "engine/reconstruction/gpu/SampleCube.h"
#include "engine/reconstruction/gpu/SolverContext.h"
#include "engine/reconstruction/tables/ReconstructionTables.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {

using gpupoisson::DeviceLimits;

namespace {

// The first GPU-type device of any platform; a CPU-type one only when CPU devices are
// admitted (the CPU runtime of test machines). None: an error, so the caller takes
// the CPU reconstruction.
cl::Device ChooseDevice() {
  std::vector<cl::Platform> platforms;
  cl::Platform::get(&platforms);
  // The type loop is the outer one, so a GPU on the last platform still wins over a CPU device on
  // the first.
  for (cl_device_type type : {cl_device_type(CL_DEVICE_TYPE_GPU), cl_device_type(CL_DEVICE_TYPE_CPU)}) {
    if (type == CL_DEVICE_TYPE_CPU && !CpuDevicesAdmitted()) break;
    for (const cl::Platform& platform : platforms) {
      std::vector<cl::Device> devices;
      try {
        // The wrapper throws when a platform has no device of this type, which must not end the
        // search on the remaining platforms.
        platform.getDevices(type, &devices);
      } catch (const cl::Error&) {
        continue;  // CL_DEVICE_NOT_FOUND
      }
      if (!devices.empty()) return devices.front();
    }
  }
  // This is not a cl::Error, so it passes the handler in initializeOpenCL and is logged by Run,
  // which returns 0.
  throw std::runtime_error("no OpenCL GPU device");
}

}  // namespace

// Run and Implementation dereference pimpl_ without a check, so an object has to be made here
// before it is used.
std::shared_ptr<PoissonBasedMeshReconGPU> CreatePoissonGPU() {
  auto recon = std::make_shared<PoissonBasedMeshReconGPU>();
  recon->pimpl_ = std::make_shared<PoissonBasedMeshReconGPU::Pimpl>();
  return recon;
}

std::int32_t PoissonBasedMeshReconGPU::Run(const MeshingPoints& points, float leafSize, Mesh& mesh) {
  return pimpl_->Run(points, leafSize, mesh);
}

// Buffers go first and the context last. ResetOpenCL has to run while the context handle is still
// set, because it uses that handle to find the program cache it clears.
PoissonBasedMeshReconGPU::Pimpl::~Pimpl() {
  ReleaseRunBuffers();
  ResetOpenCL();
  algorithmQueue = cl::CommandQueue();
  algorithmContext = cl::Context();
  lastEvent = cl::Event();
  for (int p = 4; p >= 0; --p) programs[p] = cl::Program();
  queue = cl::CommandQueue();
  device = cl::Device();
  context = cl::Context();
}

// An override replaces all four limits at once, so launch sizes for another device can be tried on
// the one at hand. sortKeys honours the same override for local memory.
DeviceLimits PoissonBasedMeshReconGPU::Pimpl::QueryLimits() const {
  if (limitsOverride) return *limitsOverride;
  DeviceLimits limits;
  limits.computeUnits = device.getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>();
  limits.maxWorkGroupSize = device.getInfo<CL_DEVICE_MAX_WORK_GROUP_SIZE>();
  limits.localMemory = device.getInfo<CL_DEVICE_LOCAL_MEM_SIZE>();
  limits.globalMemory = device.getInfo<CL_DEVICE_GLOBAL_MEM_SIZE>();
  return limits;
}

// Index is both the ProgramId and the slot in programs. An override swaps the text of a single
// source, named by its position in the KernelSources table, and leaves the other sources of the
// program as they are.
void PoissonBasedMeshReconGPU::Pimpl::BuildProgram(int index, const char* options) {
  cl::Program::Sources sources;
  for (int s : gpupoisson::ProgramSources(static_cast<gpupoisson::ProgramId>(index))) {
    const char* text = gpupoisson::KernelSources()[s];
    if (sourceOverride && sourceOverride->first == s) text = sourceOverride->second;
    sources.emplace_back(text);
  }
  // The program is stored before it is built, so that after a failed build initializeOpenCL can
  // still read the build log from this slot.
  programs[index] = cl::Program(context, sources);
  quarra::BuildProgram(programs[index], device, options);
}

// Returns 1 when the device is ready, -1 when its memory is too small, and throws on OpenCL
// errors. The initialized flag is set only at the very end, so a set-up that stops halfway is
// repeated in full by the next call.
std::int32_t PoissonBasedMeshReconGPU::Pimpl::initializeOpenCL() {
  if (initialized) return 1;
  try {
    device = ChooseDevice();
    context = cl::Context(device);
    // Properties 0 give an in-order queue: commands run in the order they are enqueued. sortKeys
    // relies on this when it returns without waiting for its last transposition.
    queue = cl::CommandQueue(context, device, 0);
    const DeviceLimits limits = QueryLimits();
    QLOG_INFO("Device info:");
    QLOG_INFO("device name: {}", device.getInfo<CL_DEVICE_NAME>());
    QLOG_INFO("GPUMerging device version: {}", device.getInfo<CL_DEVICE_VERSION>());
    QLOG_INFO("GPUMerging driver version: {}", device.getInfo<CL_DRIVER_VERSION>());
    QLOG_INFO("GPUMerging global memory: {} GB", static_cast<float>(limits.globalMemory) / 1073741824.0f);
    QLOG_INFO("GPUMerging local memory: {} KB", static_cast<float>(limits.localMemory) / 1024.0f);
    QLOG_INFO("GPUMerging max work group size: {}", static_cast<std::int32_t>(limits.maxWorkGroupSize));
    QLOG_INFO("GPUMerging max work item size: {}", device.getInfo<CL_DEVICE_MAX_WORK_ITEM_SIZES>().at(0));
    QLOG_INFO("GPUMerging device Compute Units: {}", limits.computeUnits);

    workGroupSize = gpupoisson::ChooseWorkGroupSize(limits, workGroupSize);
    // The check comes before any program is built, so a device that is refused costs no compile
    // time.
    if (!gpupoisson::GlobalMemorySuffices(limits)) {
      QLOG_WARN("GPUMerging error: Graphic card memory size < 4 GB.");
      QLOG_WARN("ERROR: Insufficient GPU memory size.");
      return -1;
    }
    char options[256];
    std::snprintf(options, sizeof options, "%s", " -cl-fast-relaxed-math");
    for (int p = 0; p < 4; ++p) BuildProgram(p, options);
    // The radix program is built last and apart from the others because its options carry the
    // digit width and the radix. With radixBits 4 the radix is 16, and the options read _BITS=4
    // and _RADIX=16. The kernels and the host must agree on both values, since the host sizes the
    // histograms from radixSize.
    radixSize = 1 << radixBits;
    radixGroupSize = gpupoisson::ChooseRadixGroupSize(limits, workGroupSize, radixSize);
    std::snprintf(options, sizeof options, "-D TRANSPOSE -D _BITS=%d -D _RADIX=%d -cl-fast-relaxed-math", radixBits,
                  radixSize);
    BuildProgram(4, options);
    gpupoisson::RegisterSolverContext(context, device, queue);
    // The device algorithms get the same context and queue as the kernels, so a scan in sortKeys
    // keeps its place between the histogram and reorder launches.
    algorithmContext = context;
    algorithmQueue = queue;
  } catch (const cl::Error& error) {
    QLOG_ERROR("Error: {}({})", error.what(), error.err());
    if (error.err() == CL_BUILD_PROGRAM_FAILURE) {
      static const char* const kHeads[5] = {"GPUMerging error in building program octree:",
                                            "GPUMerging error in building program poisson:", nullptr, nullptr,
                                            nullptr};
      static const char* const kLines[5] = {"GPU error in octree: {}", "GPU error in poisson: {}",
                                            "GPU error in mc: {}", "GPU in lut: {}", "GPU error in sortRadix: {}"};
      for (int p = 0; p < 5; ++p) {
        // Programs are built in index order, so the slots after the failing one can still be empty
        // and have no log to ask for.
        if (!programs[p]()) continue;
        std::string log;
        try {
          log = programs[p].getBuildInfo<CL_PROGRAM_BUILD_LOG>(device);
        } catch (const cl::Error&) {
          continue;
        }
        // A log of at most one character holds no message, only an empty text or a lone terminator
        // or line break.
        if (log.size() <= 1) continue;
        if (kHeads[p]) QLOG_ERROR("{}", kHeads[p]);
        // The pattern is picked at run time, hence fmt::runtime. The finished line is then logged
        // as an argument, because a build log may contain braces that would otherwise be parsed as
        // placeholders.
        const std::string line = fmt::format(fmt::runtime(kLines[p]), log);
        QLOG_ERROR("{}", line);
      }
    }
    throw;
  }
  initialized = 1;
  return 1;
}

void PoissonBasedMeshReconGPU::Pimpl::Finish() { lastEvent.wait(); }

// Called just before an enqueue so that a failure can be provoked at a chosen point. The count
// starts at 1 for the first enqueue: failAtEnqueue 3 makes the third one throw, and 0 turns this
// off.
void PoissonBasedMeshReconGPU::Pimpl::BeforeEnqueue(const char* call) {
  ++enqueueCount;
  if (failAtEnqueue != 0 && enqueueCount == failAtEnqueue) throw cl::Error(CL_OUT_OF_RESOURCES, call);
}

// Runs a kernel over at least n items and waits for it. The global size is rounded up, so with a
// local size of 256 and n 1000 there are 1024 work items, and a kernel whose buffers hold n
// elements has to skip the surplus ids.
void PoissonBasedMeshReconGPU::Pimpl::Launch(const cl::Kernel& kernel, std::size_t n) {
  const std::size_t local = static_cast<std::size_t>(workGroupSize);
  // Clearing the event first means that a throw from the enqueue leaves no event of an earlier
  // launch behind.
  lastEvent = cl::Event();
  BeforeEnqueue("clEnqueueNDRangeKernel");
  queue.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(gpupoisson::GlobalSize(n, local)),
                             cl::NDRange(local), nullptr, &lastEvent);
  Finish();
}

// Derives the cube and the tree depth from the bounds and creates the buffers that depend only on
// the input. A sample is six floats, hence the division by 6 here and the 24 bytes below. Returns
// false after logging when the keys could not hold the depth or the sample count.
bool PoissonBasedMeshReconGPU::Pimpl::uploadSamples(const MeshingPoints& points, float leaf) {
  const std::size_t count = points.points.size() / 6;
  float bounds[6];
  points.GetBounds(bounds);
  const gpupoisson::SampleCube cube = gpupoisson::ComputeSampleCube(bounds, leaf);
  longestAxis = cube.longestAxis;
  maxDepth = cube.maxDepth;
  // Node keys hold 3 bits per level in 33 bits, sample indices 31 bits: a deeper tree or
  // more samples would corrupt the keys, and the tables below grow as 4^maxDepth.
  if (maxDepth > gpupoisson::kMaxKeyDepth) {
    QLOG_ERROR("PoissonBasedMeshReconGPU error: octree depth above {} for leaf size {}", gpupoisson::kMaxKeyDepth,
               leaf);
    return false;
  }
  if (count > 0x7FFFFFFFu) {
    QLOG_ERROR("PoissonBasedMeshReconGPU error: {} samples exceed the sample index range", count);
    return false;
  }
  nbSamples = static_cast<std::uint32_t>(count);
  leafSize = leaf;
  boundary = cube.boundary;
  depth2Width.assign(maxDepth + 1, 0);
  depth2RealWidth.assign(maxDepth + 1, 0.0f);
  for (int d = 0; d <= maxDepth; ++d) {
    // The width of a node at depth d, counted in finest leaves: with maxDepth 8 it is 256 at the
    // root and 1 at depth 8. The real width is the same number times the leaf size.
    depth2Width[d] = 1 << (maxDepth - d);
    depth2RealWidth[d] = static_cast<float>(depth2Width[d]) * leafSize;
  }
  depth2NodeNum.assign(maxDepth + 1, 0);
  // The casts only satisfy the OpenCL signature. CL_MEM_COPY_HOST_PTR copies the data when the
  // buffer is created, so kernels that write to these buffers leave the caller's points unchanged.
  // The colours must hold three bytes per sample.
  auto* samples = const_cast<float*>(points.points.data());
  auto* colors = const_cast<std::uint8_t*>(points.colors.data());
  buf_samples = cl::Buffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, std::size_t(nbSamples) * 24, samples);
  buf_sampleColor = cl::Buffer(context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, std::size_t(nbSamples) * 3, colors);
  buf_boundary = cl::Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, std::size_t(24), boundary.data());
  buf_depth2RealWidth = cl::Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                   std::size_t(maxDepth + 1) * 4, depth2RealWidth.data());
  return true;
}

void PoissonBasedMeshReconGPU::Pimpl::computeLUTInnerProduct() {
  // S is the sum 1 + 2 + 4 and so on up to 2^maxDepth, the number of nodes along one axis over all
  // depths. With maxDepth 8 it is 511, and each table then holds 511 x 511 floats, or 1044484
  // bytes.
  const std::size_t S = (std::size_t(2) << maxDepth) - 1;
  lookupTables.buf_LUTff = cl::Buffer(context, CL_MEM_READ_WRITE, S * S * 4);
  lookupTables.buf_LUTdfdf = cl::Buffer(context, CL_MEM_READ_WRITE, S * S * 4);
  cl::Kernel kernel(programs[3], "computeLUTInnerProduct");
  kernel.setArg(0, lookupTables.buf_LUTff);
  kernel.setArg(1, lookupTables.buf_LUTdfdf);
  kernel.setArg(2, maxDepth);
  kernel.setArg(3, leafSize);
  Launch(kernel, S * S);
}

void PoissonBasedMeshReconGPU::Pimpl::computeBSPIntegral() {
  lookupTables.buf_LUTBSPIntegral = cl::Buffer(context, CL_MEM_READ_WRITE, std::size_t(maxDepth + 1) * 6 * 4);
  cl::Kernel kernel(programs[3], "computeBSPIntegral");
  kernel.setArg(0, lookupTables.buf_LUTBSPIntegral);
  kernel.setArg(1, maxDepth);
  kernel.setArg(2, leafSize);
  lastEvent = cl::Event();
  BeforeEnqueue("clEnqueueNDRangeKernel");
  // This bypasses Launch because the group size has to be 6, one group per depth, instead of
  // workGroupSize. The global size is a multiple of 6 by construction: maxDepth 8 gives 54 items
  // in 9 groups.
  queue.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(std::size_t(maxDepth + 1) * 6), cl::NDRange(6),
                             nullptr, &lastEvent);
  Finish();
}

namespace {
// Copies a host table into a read-only device buffer, so the vector need not outlive the call. The
// table must not be empty, since OpenCL refuses a buffer of size 0.
template <typename T>
cl::Buffer ConstantBuffer(const cl::Context& context, const std::vector<T>& table) {
  return cl::Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, table.size() * sizeof(T),
                    const_cast<T*>(table.data()));
}
}  // namespace

// The first two calls compute the tables that depend on maxDepth and leafSize on the device, so
// uploadSamples must have run. The others are copied from fixed host tables. Every run fills all
// of them again, because ReleaseRunBuffers drops the whole set.
void PoissonBasedMeshReconGPU::Pimpl::prepareLookupTables() {
  computeLUTInnerProduct();
  computeBSPIntegral();
  namespace tables = poisson::tables;
  LookupTables& t = lookupTables;
  t.buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR = ConstantBuffer(context, tables::buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR());
  t.buf_lutNBR2ndRingIndex = ConstantBuffer(context, tables::buf_lutNBR2ndRingIndex());
  t.buf_LUTNBR1stRingIndex = ConstantBuffer(context, tables::buf_LUTNBR1stRingIndex());
  t.lutParent = ConstantBuffer(context, tables::lutParent());
  t.lutChild = ConstantBuffer(context, tables::lutChild());
  t.buf_LUTDownsampleParentNBRID = ConstantBuffer(context, tables::buf_LUTDownsampleParentNBRID());
  t.buf_LUTDownsampleParentNBRCoef = ConstantBuffer(context, tables::buf_LUTDownsampleParentNBRCoef());
  t.buf_LUTVertexID2NeighborID = ConstantBuffer(context, tables::buf_LUTVertexID2NeighborID());
  t.buf_LUTVertexID2Coord = ConstantBuffer(context, tables::buf_LUTVertexID2Coord());
  t.buf_LUTVertexNeighborID2VertexID = ConstantBuffer(context, tables::buf_LUTVertexNeighborID2VertexID());
  t.buf_LUTEdgeID2VertexID = ConstantBuffer(context, tables::buf_LUTEdgeID2VertexID());
  t.buf_LUTEdgeID2NeighborID = ConstantBuffer(context, tables::buf_LUTEdgeID2NeighborID());
  t.buf_LUTEdgeNeighborID2EdgeID = ConstantBuffer(context, tables::buf_LUTEdgeNeighborID2EdgeID());
  t.buf_LUTBSPValue = ConstantBuffer(context, tables::buf_LUTBSPValue());
  t.buf_LUTMCTriTable = ConstantBuffer(context, tables::buf_LUTMCTriTable());
  t.lutNBR1stRingCoords = ConstantBuffer(context, tables::lutNBR1stRingCoords());
}

// Gives each sample a 64-bit key, sorts the keys, then writes samples and colours out in key
// order. Afterwards entry i of the samples, the colours and the keys belongs together.
void PoissonBasedMeshReconGPU::Pimpl::computeSampleKeys() {
  buf_sampleKeys = cl::Buffer(context, CL_MEM_READ_WRITE, std::size_t(nbSamples) * 8);
  {
    cl::Kernel kernel(programs[0], "computeSampleKeys");
    kernel.setArg(0, buf_samples);
    kernel.setArg(1, buf_sampleKeys);
    kernel.setArg(2, buf_boundary);
    kernel.setArg(3, leafSize);
    kernel.setArg(4, maxDepth);
    kernel.setArg(5, nbSamples);
    Launch(kernel, nbSamples);
  }
  // All 64 bits are sorted, the node part as well as the sample index. The call may put a longer,
  // padded buffer in place of buf_sampleKeys, so the number of keys has to be taken from nbSamples
  // and not from the buffer size.
  sortKeys(buf_sampleKeys, nbSamples, 64);
  // The reordering reads from arbitrary positions and cannot work in place, so it fills new
  // buffers that then replace the old handles.
  cl::Buffer samplesOut(context, CL_MEM_READ_WRITE, std::size_t(nbSamples) * 24);
  cl::Buffer colorsOut(context, CL_MEM_READ_WRITE, std::size_t(nbSamples) * 3);
  cl::Kernel kernel(programs[0], "finalizeSamples");
  kernel.setArg(0, samplesOut);
  kernel.setArg(1, colorsOut);
  kernel.setArg(2, buf_samples);
  kernel.setArg(3, buf_sampleColor);
  kernel.setArg(4, buf_sampleKeys);
  kernel.setArg(5, nbSamples);
  Launch(kernel, nbSamples);
  buf_samples = samplesOut;
  buf_sampleColor = colorsOut;
}

// Sorts n 64-bit keys in ascending order, one digit of radixBits per pass from the lowest digit
// up. Small inputs are sorted on the host. Otherwise the keys are padded, transposed, passed
// through histogram, scan and reorder for each digit, and transposed back.
void PoissonBasedMeshReconGPU::Pimpl::sortKeys(cl::Buffer& keys, std::size_t n, int bits) {
  if (n == 0) return;
  const std::size_t radix = static_cast<std::size_t>(radixSize);
  const std::size_t I = static_cast<std::size_t>(radixGroupSize);
  // Fewer keys than one group's worth of radix-wide rows go through the host, for example fewer
  // than 2048 with radix 16 and groups of 128. Both transfers block, so the keys are in place on
  // return and the caller's buffer handle stays the same.
  if (n < radix * I) {
    std::vector<cl_ulong> host(n);
    BeforeEnqueue("clEnqueueReadBuffer");
    queue.enqueueReadBuffer(keys, CL_TRUE, 0, n * 8, host.data());
    std::sort(host.begin(), host.end());
    BeforeEnqueue("clEnqueueWriteBuffer");
    queue.enqueueWriteBuffer(keys, CL_TRUE, 0, n * 8, host.data());
    return;
  }
  // Rounds up so that a partial last digit gets its own pass: 64 bits take 16 passes with 4-bit
  // digits and 13 with 5-bit digits.
  const int passes = (bits - 1) / radixBits + 1;
  const gpupoisson::RadixLayout layout = gpupoisson::ComputeRadixLayout(n, I, radix);
  const std::size_t N = layout.padded, rows = layout.groups * I, S = layout.keysPerItem;
  cl::Buffer input = keys;
  if (N > n) {
    input = cl::Buffer(context, CL_MEM_READ_WRITE, N * 8);
    lastEvent = cl::Event();
    BeforeEnqueue("clEnqueueCopyBuffer");
    queue.enqueueCopyBuffer(keys, input, 0, 0, n * 8, nullptr, &lastEvent);
    Finish();
    // The filler is the largest 64-bit value, so it sorts behind the real keys and the first n
    // entries of the result are the ones wanted. Padding 1000000 keys to 1003520 appends 3520 of
    // them.
    const cl_ulong filler = ~cl_ulong(0);
    lastEvent = cl::Event();
    BeforeEnqueue("clEnqueueFillBuffer");
    queue.enqueueFillBuffer(input, filler, n * 8, (N - n) * 8, nullptr, &lastEvent);
    Finish();
  }
  // The tile has to fit into the same local memory limit that sized the radix groups, so a limits
  // override must apply here too.
  const cl_ulong localMemory = limitsOverride ? limitsOverride->localMemory : device.getInfo<CL_DEVICE_LOCAL_MEM_SIZE>();
  const std::size_t tile = gpupoisson::TransposeTile(radix, localMemory, rows, S);
  cl::Buffer output(context, CL_MEM_READ_WRITE, N * 8);
  // Transposes a matrix of nbrow x nbcol keys in square tiles. The launch divides the rows by tile
  // and uses tile as the local size over the columns, so tile must divide both. The two calls swap
  // rows and columns, which is why TransposeTile tests both counts and falls back to 1.
  auto transpose = [&](const cl::Buffer& from, const cl::Buffer& to, std::size_t nbcol, std::size_t nbrow,
                       bool wait) {
    cl::Kernel kernel(programs[4], "transpose");
    kernel.setArg(0, from);
    kernel.setArg(1, to);
    kernel.setArg(2, static_cast<cl_uint>(nbcol));
    kernel.setArg(3, static_cast<cl_uint>(nbrow));
    kernel.setArg(4, cl::Local(tile * tile * 8));
    kernel.setArg(5, static_cast<cl_int>(tile));
    lastEvent = cl::Event();
    BeforeEnqueue("clEnqueueNDRangeKernel");
    queue.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(nbrow / tile, nbcol), cl::NDRange(1, tile),
                               nullptr, &lastEvent);
    if (wait) Finish();
  };
  transpose(input, output, S, rows, true);
  // From here on input holds the newest keys and output is scratch. Without padding that scratch
  // is the caller's own buffer, whose old content is no longer needed.
  std::swap(input, output);
  // One counter per group, digit value and work item, summed over the whole launch.
  const std::size_t histogramCount = layout.groups * radix * I;
  cl::Buffer histograms(context, CL_MEM_READ_WRITE, histogramCount * 4);
  cl::Buffer scanned(context, CL_MEM_READ_WRITE, histogramCount * 4);
  cl::Kernel histogram(programs[4], "histogram");
  cl::Kernel reorder(programs[4], "reorder");
  for (int q = 0; q < passes; ++q) {
    histogram.setArg(0, input);
    histogram.setArg(1, histograms);
    histogram.setArg(2, static_cast<cl_int>(q));
    // Local memory for one counter per item and digit value. ChooseRadixGroupSize has halved the
    // group size until exactly this amount fits.
    histogram.setArg(3, cl::Local(I * radix * 4));
    histogram.setArg(4, static_cast<cl_uint>(N));
    lastEvent = cl::Event();
    BeforeEnqueue("clEnqueueNDRangeKernel");
    queue.enqueueNDRangeKernel(histogram, cl::NullRange, cl::NDRange(rows), cl::NDRange(I), nullptr, &lastEvent);
    Finish();
    // The exclusive scan turns counts into start offsets: 3, 0, 2 becomes 0, 3, 3. The swap then
    // makes histograms name the scanned values that reorder reads.
    gpupoisson::ExclusiveScanUint(algorithmQueue, histograms, scanned, histogramCount);
    std::swap(histograms, scanned);
    reorder.setArg(0, input);
    reorder.setArg(1, output);
    reorder.setArg(2, histograms);
    reorder.setArg(3, static_cast<cl_int>(q));
    reorder.setArg(4, cl::Local(I * radix * 4));
    reorder.setArg(5, static_cast<cl_uint>(N));
    lastEvent = cl::Event();
    BeforeEnqueue("clEnqueueNDRangeKernel");
    queue.enqueueNDRangeKernel(reorder, cl::NullRange, cl::NDRange(rows), cl::NDRange(I), nullptr, &lastEvent);
    Finish();
    // After each swap input is the latest result, so the closing transposition reads the right
    // buffer for odd and even numbers of passes alike.
    std::swap(input, output);
  }
  // There is no wait here, because later commands on the in-order queue start after it. OpenCL
  // keeps the kernel and the buffers alive until the command is done, although the local handles
  // go away on return.
  transpose(input, output, rows, S, false);
  keys = output;
}

// Counts the buffer handles that are set. The lists are written by hand, so a new buffer member
// has to be added here, or it stays out of the count.
int PoissonBasedMeshReconGPU::Pimpl::LiveBufferCount() const {
  int live = 0;
  auto count = [&live](const cl::Buffer& b) { live += b() != nullptr; };
  for (const cl::Buffer* b : {&buf_samples, &buf_sampleColor, &buf_sampleKeys, &buf_boundary, &buf_depth2RealWidth,
                              &buf_depth2Offset, &buf_vertices, &buf_edges, &buf_edge2OwnerNode,
                              &buf_weightedSamples, &buf_b, &buf_kai})
    count(*b);
  const auto& s = sampleNeighbours;
  const auto& a = nodeArray;
  const auto& f = finestLevel;
  const auto& t = lookupTables;
  for (const cl::Buffer* b :
       {&s.buf_idNBR, &s.buf_weightNBR, &a.buf_key, &a.buf_keyXYZ, &a.buf_pidx, &a.buf_pnum, &a.buf_didx, &a.buf_dnum,
        &a.buf_depth, &a.buf_realCenter, &a.buf_parent, &a.buf_children, &a.buf_neighbor, &a.buf_node2Vertices,
        &a.buf_node2Edges, &f.buf_neighbor, &f.buf_children, &f.buf_parent, &f.buf_key, &f.buf_pidx, &f.buf_pnum,
        &f.buf_realCenter, &t.buf_LUTff, &t.buf_LUTdfdf, &t.buf_LUTBSPIntegral, &t.lutParent, &t.lutChild,
        &t.buf_LUTDownsampleParentNBRID, &t.buf_LUTDownsampleParentNBRCoef, &t.buf_LUTVertexID2NeighborID,
        &t.buf_LUTVertexID2Coord, &t.buf_LUTVertexNeighborID2VertexID, &t.buf_LUTEdgeID2VertexID,
        &t.buf_LUTEdgeID2NeighborID, &t.buf_LUTEdgeNeighborID2EdgeID, &t.buf_LUTBSPValue, &t.buf_LUTMCTriTable,
        &t.buf_LUTNBR1stRingIndex, &t.buf_lutNBR2ndRingIndex, &t.buf_LUTOneRngNBR2OneRngNBROfTwoRngNBR,
        &t.lutNBR1stRingCoords})
    count(*b);
  return live;
}

// Drops this object's references to the buffers of a run, and calling it twice does no harm. The
// four groups are reset as a whole, but a buffer that is a direct member of Pimpl has to be named
// in the list.
void PoissonBasedMeshReconGPU::Pimpl::ReleaseRunBuffers() {
  for (cl::Buffer* b : {&buf_samples, &buf_sampleColor, &buf_sampleKeys, &buf_boundary, &buf_depth2RealWidth,
                        &buf_depth2Offset, &buf_vertices, &buf_edges, &buf_edge2OwnerNode, &buf_weightedSamples,
                        &buf_b, &buf_kai})
    *b = cl::Buffer();
  sampleNeighbours = {};
  nodeArray = {};
  finestLevel = {};
  lookupTables = {};
}

// Makes the next initializeOpenCL start afresh and empties Boost.Compute's program cache for this
// context. The temporary wrapper retains the context, so its destruction does not release the
// reference held here.
void PoissonBasedMeshReconGPU::Pimpl::ResetOpenCL() {
  initialized = 0;
  if (context()) {
    boost::compute::context shared(context(), true);
    boost::compute::program_cache::get_global_cache(shared)->clear();
  }
}

// Runs the stages up to and including last and returns 1, so that a caller can look at the buffers
// after any of them. A set-up result other than 1 is passed on unchanged, and a rejected upload
// gives 0.
std::int32_t PoissonBasedMeshReconGPU::Pimpl::RunStages(const MeshingPoints& points, float leaf, Stage last,
                                                       Mesh* mesh) {
  // The factor is scaled by the volume of a finest leaf, so halving the leaf size divides the
  // screening weight by 8.
  screenWeight = leaf * leaf * leaf * screenWeightFactor;
  const std::int32_t ready = initializeOpenCL();
  if (ready != 1 || last == Stage::Setup) return ready;
  if (!uploadSamples(points, leaf)) return 0;
  if (last == Stage::Upload) return 1;
  prepareLookupTables();
  if (last == Stage::LookupTables) return 1;
  computeSampleKeys();
  if (last == Stage::SampleKeys) return 1;
  buildOctree();
  if (last == Stage::Octree) return 1;
  computeNodeNeighbors();
  computeNodeKeyXYZ();
  computeNodeRealCenter();
  if (last == Stage::Neighbours) return 1;
  computeWeightedSamples();
  if (last == Stage::WeightedSamples) return 1;
  computeDivergence();
  if (last == Stage::Divergence) return 1;
  // These buffers are freed before the solver allocates its own. solvePoisson and the stages after
  // it must therefore not read the sample neighbours or the didx, dnum and depth arrays.
  sampleNeighbours = {};
  nodeArray.buf_didx = cl::Buffer();
  nodeArray.buf_dnum = cl::Buffer();
  nodeArray.buf_depth = cl::Buffer();
  solvePoisson();
  if (last == Stage::Solve) return 1;
  estimateIsovalue();
  buf_weightedSamples = cl::Buffer();
  buf_b = cl::Buffer();
  nodeArray.buf_keyXYZ = cl::Buffer();
  lookupTables.buf_LUTff = cl::Buffer();
  lookupTables.buf_LUTdfdf = cl::Buffer();
  if (last == Stage::Isovalue) return 1;
  // This has to come before the next five releases, while the neighbour, parent, key, pidx and
  // pnum arrays of nodeArray still exist. The two calls that follow must do without them.
  extractFinestLevels();
  nodeArray.buf_neighbor = cl::Buffer();
  nodeArray.buf_parent = cl::Buffer();
  nodeArray.buf_key = cl::Buffer();
  nodeArray.buf_pidx = cl::Buffer();
  nodeArray.buf_pnum = cl::Buffer();
  buildNodeVertices();
  buildNodeEdges();
  // Without a mesh there is nowhere to put the surface, so the run ends here and still counts as a
  // success.
  if (last == Stage::CornersEdges || !mesh) return 1;
  return extractIsoSurface(*mesh) ? 1 : 0;
}

// No exception from the stages leaves this method: each is logged and becomes 0. The two input
// checks return before anything is allocated, so they need no clean-up.
std::int32_t PoissonBasedMeshReconGPU::Pimpl::Run(const MeshingPoints& points, float leaf, Mesh& mesh) {
  // Neither case gives a cube: an empty set has no bounding box, and a leaf size that is
  // not a positive number would halve the extent forever.
  if (points.Size() <= 0) {
    QLOG_ERROR("PoissonBasedMeshReconGPU error: no samples");
    return 0;
  }
  // The negated comparison also catches NaN, for which every comparison is false, and isfinite
  // catches infinity.
  if (!(leaf > 0.0f) || !std::isfinite(leaf)) {
    QLOG_ERROR("PoissonBasedMeshReconGPU error: leaf size {} is not a positive number", leaf);
    return 0;
  }
  std::int32_t result = 0;
  try {
    result = RunStages(points, leaf, Stage::Surface, &mesh);
  } catch (const cl::Error& error) {
    QLOG_ERROR("PoissonBasedMeshReconGPU error: {}({})", error.what(), error.err());
    result = 0;
  } catch (const boost::exception& error) {
    // Boost errors usually derive from std::exception as well. Catching them here first keeps the
    // diagnostic information that what() alone would not show.
    QLOG_ERROR("PoissonBasedMeshReconGPU error: {}", boost::diagnostic_information(error));
    result = 0;
  } catch (const std::exception& error) {
    QLOG_ERROR("PoissonBasedMeshReconGPU error: {}", error.what());
    result = 0;
  } catch (...) {
    QLOG_ERROR("PoissonBasedMeshReconGPU error: Unknown Error");
    result = 0;
  }
  // The buffers go on success and failure alike. Only a 0 also resets the set-up, because an error
  // may have left it incomplete. A result of -1 stopped before any program was built.
  ReleaseRunBuffers();
  if (result == 0) ResetOpenCL();
  return result;
}

}  // namespace quarra
