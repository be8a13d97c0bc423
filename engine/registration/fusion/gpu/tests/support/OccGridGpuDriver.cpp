/*
 * Runs the grid's OpenCL kernels from the host, one stage after another: zeroing the sums,
 * integrating points, sorting ids and extracting a mesh. Each stage takes its context and queue
 * from the process accelerator under the mesh extraction task, so InitMeshExtraction has to
 * succeed first. AttachZeroBuffers must then give the grid its two device buffers, because both
 * integration and extraction bind them as kernel arguments. No enqueue passes events, so the
 * stages depend on the queue running its commands in order.
 */
#include "engine/registration/fusion/gpu/tests/support/OccGridGpuDriver.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/registration/fusion/gpu/OccGridPrograms.h"

namespace quarra::testing {

bool InitMeshExtraction() {
  // Set before the selectors below are used; the last argument replaces a value already in the
  // environment.
  setenv(PlatformSelector::kAdmitCpuVariable, "1", 1);
  (void)OccGridPrograms();
  // The one CPU device is too slow to be given the mesh extraction task by the
  // distribution, so the process selector is handed that device for every task.
  static const bool assigned = [] {
    // The lambda initialises a static, so it runs once per process and a failed assignment stays
    // failed for later calls. A separate selector finds the device, which is then handed to the
    // shared one.
    PlatformSelector own;
    const PlatformDevice device = own.GetPlatformDevice(TaskType::ImageProcessing);
    if (!device.device()) return false;
    PlatformSelector::Instance().DistributeAllToDevice(device);
    return true;
  }();
  if (!assigned) return false;
  return OpenCLAccelerator::Instance().Init(TaskType::MeshExtraction);
}

cl::Kernel Kernel(const char* program, const char* kernel) {
  // Makes a new kernel object on each call, so arguments set by one caller do not carry over to
  // another and all must be set before the enqueue.
  return cl::Kernel(OpenCLAccelerator::Instance().GetProgram(TaskType::MeshExtraction, program), kernel);
}

void AttachZeroBuffers(OccGridGPU& grid) {
  const auto& d = grid.GetDims();
  // Casting the first factor makes the whole product std::size_t. A voxel takes two ints in one
  // buffer and three unsigned ints in the other: 51 x 51 x 51 voxels are 132651, giving 265302 and
  // 397953 elements.
  const std::size_t n = static_cast<std::size_t>(d[0]) * d[1] * d[2];
  auto& acc = OpenCLAccelerator::Instance();
  cl::Context context = acc.GetContext(TaskType::MeshExtraction);
  cl::CommandQueue queue = acc.GetCommandQueue(TaskType::MeshExtraction);
  cl::Buffer values(context, CL_MEM_READ_WRITE, 2 * n * sizeof(cl_int));
  cl::Buffer colors(context, CL_MEM_READ_WRITE, 3 * n * sizeof(cl_uint));
  queue.enqueueFillBuffer(values, cl_int{0}, 0, 2 * n * sizeof(cl_int));
  queue.enqueueFillBuffer(colors, cl_uint{0}, 0, 3 * n * sizeof(cl_uint));
  // Waits for both fills, so the grid is given buffers that already hold zeros.
  queue.finish();
  grid.AttachDeviceBuffers(values, colors);
}

void IntegrateOnDevice(OccGridGPU& grid, const std::vector<Point>& points) {
  // The initialisers below follow the field order of DevicePoint. `points` must not be empty,
  // since OpenCL refuses a buffer of size zero.
  std::vector<DevicePoint> records;
  for (const Point& p : points)
    records.push_back({p.x, p.y, p.z, p.nx, p.ny, p.nz, 0, 0, 0, p.red, p.green, p.blue, 0, p.weight, 0});
  auto& acc = OpenCLAccelerator::Instance();
  cl::CommandQueue queue = acc.GetCommandQueue(TaskType::MeshExtraction);
  cl::Buffer input(acc.GetContext(TaskType::MeshExtraction), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                   records.size() * sizeof(DevicePoint), records.data());
  cl::Kernel k = Kernel("PrepareVoxels", "AddPoints");
  const auto band = grid.GetKernelBand();
  const auto& d = grid.GetDims();
  const auto& o = grid.GetOrigin();
  const auto& u = grid.GetVoxelSize();
  // The running counter ties an argument's index to its place here: dimensions are 3 to 5, origin
  // 8 to 10, voxel size 12 to 14, sums 19 and 20. Adding or moving a line shifts the indices after
  // it.
  int a = 0;
  k.setArg(a++, input);
  // setArg passes the size of the C++ type, and OpenCL rejects a size that differs from the
  // kernel's parameter, hence the casts to cl_int.
  k.setArg(a++, static_cast<cl_int>(records.size()));
  k.setArg(a++, band.unitInv);
  for (int i = 0; i < 3; ++i) k.setArg(a++, static_cast<cl_int>(d[i]));
  k.setArg(a++, band.lengthFront);
  k.setArg(a++, band.lengthBack);
  for (int i = 0; i < 3; ++i) k.setArg(a++, o[i]);
  k.setArg(a++, static_cast<cl_int>(band.nSmooth));
  for (int i = 0; i < 3; ++i) k.setArg(a++, u[i]);
  k.setArg(a++, band.rampHalfWidth);
  k.setArg(a++, band.rampHalfWidthInv);
  k.setArg(a++, band.extraFrontInv);
  k.setArg(a++, band.extraBackInv);
  k.setArg(a++, grid.DeviceValueAndConfs());
  k.setArg(a++, grid.DeviceColors());
  // Every work item holds a 500-range window privately: small groups keep the
  // runtime's per-group storage small.
  const std::size_t group = std::min<std::size_t>(
      64, k.getWorkGroupInfo<CL_KERNEL_WORK_GROUP_SIZE>(acc.GetDevice(TaskType::MeshExtraction)));
  // Rounds up to a multiple of the group size: 100 points in groups of 64 give 128 work items. The
  // kernel also receives the real point count, as the range can exceed it.
  const std::size_t global = (records.size() + group - 1) / group * group;
  queue.enqueueNDRangeKernel(k, cl::NullRange, cl::NDRange(global), cl::NDRange(group));
  queue.finish();
  // Set after the finish, when the sums on the device are complete.
  grid.SetNeedsSync(true);
}

void SortOnDevice(std::vector<int>& data, std::size_t group) {
  auto& acc = OpenCLAccelerator::Instance();
  cl::CommandQueue queue = acc.GetCommandQueue(TaskType::MeshExtraction);
  cl::Buffer buffer(acc.GetContext(TaskType::MeshExtraction), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                    data.size() * sizeof(int), data.data());
  // Each work item covers four ints, so a group covers one block and the local scratch holds
  // exactly that block.
  const int n = static_cast<int>(data.size()), block = static_cast<int>(4 * group);
  const cl::NDRange global(data.size() / 4), local(group);
  const cl::LocalSpaceArg scratch = cl::Local(group * 4 * sizeof(int));
  auto run = [&](const char* name, std::vector<int> ints) {
    cl::Kernel k = Kernel("BitonicSort", name);
    k.setArg(0, buffer);
    k.setArg(1, scratch);
    for (std::size_t i = 0; i < ints.size(); ++i) k.setArg(static_cast<cl_uint>(2 + i), ints[i]);
    queue.enqueueNDRangeKernel(k, cl::NullRange, global, local);
  };
  run("BitonicSortInit", {});
  // For n = 1024 and group = 64 the block is 256. Stage 512 runs StageZero and Merge; stage 1024
  // runs StageZero, StageN with step 256, then MergeLast. With n = 256 the loop is skipped and the
  // initial kernel does the whole sort.
  for (int stage = 2 * block; stage <= n; stage <<= 1) {
    run("BitonicSortStageZero", {stage});
    for (int step = stage / 4; step >= block; step >>= 1) run("BitonicSortStageN", {step, stage});
    if (stage == n)
      run("BitonicSortMergeLast", {1});
    else
      run("BitonicSortMerge", {stage, -1});
  }
  queue.enqueueReadBuffer(buffer, CL_TRUE, 0, data.size() * sizeof(int), data.data());
}

DeviceMesh ExtractOnDevice(const OccGridGPU& grid) {
  auto& acc = OpenCLAccelerator::Instance();
  const cl::Context context = acc.GetContext(TaskType::MeshExtraction);
  cl::CommandQueue queue = acc.GetCommandQueue(TaskType::MeshExtraction);
  const auto& d = grid.GetDims();
  // Cells lie between voxels, so there is one fewer of them along each axis.
  const int sizeX = d[0] - 1, sizeY = d[1] - 1, sizeZ = d[2] - 1;
  int dim = 64;  // the traversal starts at level 5 or above: at least 64 cells a side
  while (dim < std::max({sizeX, sizeY, sizeZ})) dim *= 2;
  const cl::ImageFormat floats(CL_RGBA, CL_FLOAT), counts(CL_RGBA, CL_UNSIGNED_INT32);
  cl::Image3D values(context, CL_MEM_READ_WRITE, floats, d[0], d[1], d[2]);
  cl::Image3D colours(context, CL_MEM_READ_WRITE, floats, d[0], d[1], d[2]);
  cl::Kernel textures = Kernel("PrepareVoxels", "PrepareVoxelTextures");
  textures.setArg(0, grid.DeviceValueAndConfs());
  textures.setArg(1, grid.DeviceColors());
  for (int i = 0; i < 3; ++i) textures.setArg(2 + i, static_cast<cl_int>(d[i]));
  textures.setArg(5, values);
  textures.setArg(6, colours);
  queue.enqueueNDRangeKernel(textures, cl::NullRange, cl::NDRange(d[0], d[1], d[2]), cl::NullRange);
  std::vector<cl::Image3D> levels;
  for (int size = dim; size >= 2 && levels.size() < 8; size /= 2) {
    levels.emplace_back(context, CL_MEM_READ_WRITE, counts, size, size, size);
    // Classification covers only the real cells, for example 50 of 64 a side. The rest must read
    // as zero or the levels above would add garbage to their counts.
    queue.enqueueFillImage(levels.back(), cl_uint4{{0, 0, 0, 0}}, {0, 0, 0},
                           {static_cast<std::size_t>(size), static_cast<std::size_t>(size), static_cast<std::size_t>(size)});
  }
  while (levels.size() < 8) levels.push_back(levels.back());  // levels above the top are not read
  cl::Kernel classify = Kernel("MarchingCube", "ClassifyCubes");
  classify.setArg(0, levels[0]);
  classify.setArg(1, values);
  classify.setArg(2, 0.0f);
  classify.setArg(3, static_cast<float>(OccGridBase::kMinWeight));
  queue.enqueueNDRangeKernel(classify, cl::NullRange, cl::NDRange(sizeX, sizeY, sizeZ), cl::NullRange);
  int top = 0;
  // Each level is built from the one below it. With dim = 64 the sizes are 64, 32, 16, 8, 4 and 2,
  // so top ends at 5.
  for (int level = 1, size = dim / 2; size >= 2 && level < 8; ++level, size /= 2) {
    cl::Kernel construct = Kernel("MarchingCube", "ConstructHPLevel");
    construct.setArg(0, levels[level - 1]);
    construct.setArg(1, levels[level]);
    queue.enqueueNDRangeKernel(construct, cl::NullRange, cl::NDRange(size, size, size), cl::NullRange);
    top = level;
  }
  std::vector<cl_uint> topTexels(2 * 2 * 2 * 4);
  queue.enqueueReadImage(levels[top], CL_TRUE, {0, 0, 0}, {2, 2, 2}, 0, 0, topTexels.data());
  int sum = 0;
  // Texels have four channels and the first holds the count; the eight together give the number of
  // triangles.
  for (int k = 0; k < 8; ++k) sum += static_cast<int>(topTexels[4 * k]);
  DeviceMesh mesh;
  // Leaves before buffers and ranges of size zero would be requested.
  if (sum == 0) return mesh;
  // Arguments 0 to 13 are common to both traversals, so their own arguments start at 14.
  auto setTraversal = [&](cl::Kernel& k) {
    k.setArg(0, grid.DeviceValueAndConfs());
    k.setArg(1, grid.DeviceColors());
    for (int level = 0; level < 8; ++level) k.setArg(2 + level, levels[level]);
    k.setArg(10, static_cast<cl_int>(dim));
    k.setArg(11, static_cast<cl_int>(sizeX));
    k.setArg(12, static_cast<cl_int>(sizeY));
    k.setArg(13, static_cast<cl_int>(sizeZ));
  };
  cl::Buffer ids(context, CL_MEM_READ_WRITE, 3 * sum * sizeof(int));
  cl::Kernel traverse = Kernel("MarchingCube", "TraverseHP");
  setTraversal(traverse);
  traverse.setArg(14, static_cast<cl_int>(sum));
  traverse.setArg(15, ids);
  queue.enqueueNDRangeKernel(traverse, cl::NullRange, cl::NDRange(sum), cl::NullRange);
  // The sort works in groups of 64, so it needs a power of two of at least 256 ints. 100 triangles
  // give 300 ids, padded to 512.
  std::size_t padded = 256;
  while (padded < static_cast<std::size_t>(3 * sum)) padded *= 2;
  cl::Buffer aligned(context, CL_MEM_READ_WRITE, padded * sizeof(int));
  cl::Kernel align = Kernel("MarchingCube", "AlignToPow2N");
  align.setArg(0, static_cast<cl_int>(3 * sum));
  align.setArg(1, ids);
  align.setArg(2, aligned);
  queue.enqueueNDRangeKernel(align, cl::NullRange, cl::NDRange(padded), cl::NullRange);
  std::vector<int> sorted(padded);
  queue.enqueueReadBuffer(aligned, CL_TRUE, 0, padded * sizeof(int), sorted.data());
  SortOnDevice(sorted, 64);
  // Repeated ids (edges shared by several triangles) and the padding go on the host.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // The padding value is the largest int, so it sorts last and std::unique leaves one of it. When
  // 3 * sum is already the padded size there is none, hence the test.
  if (!sorted.empty() && sorted.back() == std::numeric_limits<int>::max()) sorted.pop_back();
  const std::size_t vertexCount = sorted.size();
  cl::Buffer unique(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, vertexCount * sizeof(int), sorted.data());
  const std::size_t tableSize = 3 * static_cast<std::size_t>(d[0]) * d[1] * d[2];
  cl::Buffer table(context, CL_MEM_READ_WRITE, tableSize * sizeof(int));
  cl::Kernel update = Kernel("MarchingCube", "UpdateIndex");
  update.setArg(0, unique);
  update.setArg(1, table);
  queue.enqueueNDRangeKernel(update, cl::NullRange, cl::NDRange(vertexCount), cl::NullRange);
  cl::Buffer vertices(context, CL_MEM_WRITE_ONLY, 3 * vertexCount * sizeof(float));
  cl::Buffer triangles(context, CL_MEM_WRITE_ONLY, 3 * sum * sizeof(int));
  cl::Buffer colors(context, CL_MEM_WRITE_ONLY, 3 * vertexCount * sizeof(float));
  cl::Kernel emit = Kernel("MarchingCube", "TraverseHP2");
  setTraversal(emit);
  const auto& u = grid.GetVoxelSize();
  for (int i = 0; i < 3; ++i) emit.setArg(14 + i, u[i]);
  for (int i = 0; i < 3; ++i) emit.setArg(17 + i, grid.GetOrigin()[i]);
  // The same iso value that classification was given.
  emit.setArg(20, 0.0f);
  emit.setArg(21, static_cast<cl_int>(sum));
  emit.setArg(22, table);
  emit.setArg(23, vertices);
  emit.setArg(24, triangles);
  emit.setArg(25, colors);
  queue.enqueueNDRangeKernel(emit, cl::NullRange, cl::NDRange(sum), cl::NullRange);
  // The vectors are sized before the blocking reads, which write straight into their storage.
  mesh.vertices.resize(3 * vertexCount);
  mesh.colors.resize(3 * vertexCount);
  mesh.triangles.resize(3 * static_cast<std::size_t>(sum));
  queue.enqueueReadBuffer(vertices, CL_TRUE, 0, mesh.vertices.size() * sizeof(float), mesh.vertices.data());
  queue.enqueueReadBuffer(colors, CL_TRUE, 0, mesh.colors.size() * sizeof(float), mesh.colors.data());
  queue.enqueueReadBuffer(triangles, CL_TRUE, 0, mesh.triangles.size() * sizeof(int), mesh.triangles.data());
  return mesh;
}

}  // namespace quarra::testing
