#include "engine/registration/fusion/gpu/tests/support/OccGridGpuDriver.h"

#include <algorithm>
#include <cstdlib>

#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/registration/fusion/gpu/OccGridPrograms.h"

namespace quarra::testing {

bool InitMeshExtraction() {
  setenv(PlatformSelector::kAdmitCpuVariable, "1", 1);
  (void)OccGridPrograms();
  // The one CPU device is too slow to be given the mesh extraction task by the
  // distribution, so the process selector is handed that device for every task.
  static const bool assigned = [] {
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
  return cl::Kernel(OpenCLAccelerator::Instance().GetProgram(TaskType::MeshExtraction, program), kernel);
}

void AttachZeroBuffers(OccGridGPU& grid) {
  const auto& d = grid.GetDims();
  const std::size_t n = static_cast<std::size_t>(d[0]) * d[1] * d[2];
  auto& acc = OpenCLAccelerator::Instance();
  cl::Context context = acc.GetContext(TaskType::MeshExtraction);
  cl::CommandQueue queue = acc.GetCommandQueue(TaskType::MeshExtraction);
  cl::Buffer values(context, CL_MEM_READ_WRITE, 2 * n * sizeof(cl_int));
  cl::Buffer colors(context, CL_MEM_READ_WRITE, 3 * n * sizeof(cl_uint));
  queue.enqueueFillBuffer(values, cl_int{0}, 0, 2 * n * sizeof(cl_int));
  queue.enqueueFillBuffer(colors, cl_uint{0}, 0, 3 * n * sizeof(cl_uint));
  queue.finish();
  grid.AttachDeviceBuffers(values, colors);
}

void IntegrateOnDevice(OccGridGPU& grid, const std::vector<Point>& points) {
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
  int a = 0;
  k.setArg(a++, input);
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
  const std::size_t global = (records.size() + group - 1) / group * group;
  queue.enqueueNDRangeKernel(k, cl::NullRange, cl::NDRange(global), cl::NDRange(group));
  queue.finish();
  grid.SetNeedsSync(true);
}

void SortOnDevice(std::vector<int>& data, std::size_t group) {
  auto& acc = OpenCLAccelerator::Instance();
  cl::CommandQueue queue = acc.GetCommandQueue(TaskType::MeshExtraction);
  cl::Buffer buffer(acc.GetContext(TaskType::MeshExtraction), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                    data.size() * sizeof(int), data.data());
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

}  // namespace quarra::testing
