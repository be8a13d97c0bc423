// CUDA device selection over a table of devices, the no-device path of the real
// runtime, and the manager's fallback from an NVIDIA answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/gpu/CUDAAccelerator.h"
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"
#include "engine/imaging/enhancement/cuda/ImageProcessing_CUDA.h"
#include "engine/imaging/enhancement/ImageProcessorManager.h"

namespace quarra {
namespace {

// One row of the device table, filled by position, so the field order matters. Driver versions
// read as major x 1000 + minor x 10: 12040 is logged as 12.4, and 11080 is older than 12.
struct TableDevice {
  std::string name;
  int driver = 12040;
  bool canMapHost = true;
  int launchError = 0;   // what the sanity computation reports
  bool wrongSum = false; // the computation "succeeds" with one wrong element
  // Nonzero makes EnableHostMapping fail with this code; the device stays selected, but without
  // zero copy.
  int mapError = 0;
};

// A runtime answering from a list of devices.
class TableRuntime final : public CudaRuntime {
 public:
  std::vector<TableDevice> devices;
  int countError = 0;
  // Starts at no device. The answers for the current device use at(), so asking before SetDevice
  // throws instead of reading some row.
  int current = -1;
  // Grows with each runtime call except ErrorString, which lets the test see that a second Init
  // asks nothing.
  int calls = 0;
  std::string environmentAtFirstCall;

  int GetDeviceCount(int& count) override {
    Called();
    // On an error the count is left untouched, so the caller must look at the code first.
    if (countError) return countError;
    count = static_cast<int>(devices.size());
    return 0;
  }
  int SetDevice(int device) override {
    Called();
    current = device;
    return 0;
  }
  int GetDeviceProperties(int device, CudaDeviceProperties& p) override {
    Called();
    const TableDevice& d = devices.at(device);
    p.name = d.name;
    p.major = 7;
    p.minor = 5;
    // The shifts turn the logged figures into bytes: 8192 MBytes, 4 MBytes and 48 KB. std::size_t
    // is needed here because 8192 << 20 is 2^33, too large for a 32-bit int.
    p.totalGlobalMem = std::size_t{8192} << 20;
    p.l2CacheSize = 4 << 20;
    p.sharedMemPerBlock = 48 << 10;
    p.warpSize = 32;
    p.maxThreadsPerBlock = 1024;
    p.maxThreadsDim[0] = p.maxThreadsDim[1] = 1024;
    p.maxThreadsDim[2] = 64;
    p.maxGridSize[0] = 2147483647;
    p.maxGridSize[1] = p.maxGridSize[2] = 65535;
    p.canMapHostMemory = d.canMapHost;
    p.concurrentKernels = true;
    p.asyncEngineCount = 2;
    return 0;
  }
  int DriverGetVersion(int& version) override {
    Called();
    version = devices.at(current).driver;
    return 0;
  }
  int RuntimeGetVersion(int& version) override {
    Called();
    version = 13000;
    return 0;
  }
  int EnableHostMapping() override {
    Called();
    return devices.at(current).mapError;
  }
  int VectorAdd(const float* a, const float* b, float* c, int n) override {
    Called();
    const TableDevice& d = devices.at(current);
    // A launch error returns before c is written. wrongSum instead reports success and shifts
    // element 7 by 0.5, so only a check of the values finds it; that needs n to be at least 8.
    if (d.launchError) return d.launchError;
    for (int i = 0; i < n; ++i) c[i] = a[i] + b[i];
    if (d.wrongSum) c[7] += 0.5f;
    return 0;
  }
  std::string ErrorString(int error) override { return "table error " + std::to_string(error); }

 private:
  void Called() {
    // Only the first call takes the record, since CUDA reads its environment when it starts up and
    // the variables have to be in place by then. Unset ones show as "-".
    if (calls++ > 0) return;
    const char* connections = std::getenv("CUDA_DEVICE_MAX_CONNECTIONS");
    const char* blocking = std::getenv("CUDA_LAUNCH_BLOCKING");
    environmentAtFirstCall = std::string(connections ? connections : "-") + "/" + (blocking ? blocking : "-");
  }
};

struct SelectionCase {
  const char* name;
  std::vector<TableDevice> devices;
  int countError;
  bool selected;
  int current;  // when selected
  bool zeroCopy;
  std::vector<std::string> lines;  // each must appear
  std::vector<std::string> absent;
};

// Each case runs Init on its own state over a table, then repeats it to see that success and
// failure are both kept. In the second case error 700 rules out device 0, the wrong sum rules out
// device 1, and device 2 is taken.
TEST(CUDAAccelerator, SelectsTheFirstUsableDevice) {
  const std::vector<SelectionCase> cases = {
      {"driver older than 12",
       {{"Old A", 11080}, {"Old B", 11040}},
       0,
       false,
       -1,
       false,
       {"Devices detected for CUDA: 2", "Device [0]: Old A", "Device [0] doesn't support CUDA 12, skip this device",
        "Device [1] doesn't support CUDA 12, skip this device"},
       {"select this device"}},
      {"earlier devices fail the computation",
       {{"Broken", 12040, true, 700}, {"Wrong", 12040, true, 0, true}, {"Good", 12040}},
       0,
       true,
       2,
       true,
       {"CUDA sanity test fail: table error 700", "Device [0] sanity test fail",
        "CUDA sanity test result verification failed at element 7", "Device [1] sanity test fail",
        "Device [2]: Good", "Device [2] supports CUDA 12, select this device", "  CUDA Driver Version: 12.4",
        "  CUDA Runtime Version: 13.0", "  CUDA Capability version number: 7.5",
        "  Total amount of global memory: 8192 MBytes", "  L2 cache size: 4 MBytes",
        "  Shared memory per block: 48 KB", "  Warp size: 32", "  Max thread per block: 1024",
        "  Thread dimension limits: 1024 x 1024 x 64", "  Max grid size: 2147483647 x 65535 x 65535",
        "  Support mapping host memory: 1", "  Concurrent kernels: 1", "  Async engines: 2",
        "CUDA: successfully enable zero copy memory"},
       {"Device [0] supports", "Device [1] supports"}},
      {"no host mapping", {{"Plain", 12040, false}}, 0, true, 0, false,
       {"  Support mapping host memory: 0"}, {"zero copy"}},
      {"host mapping refused", {{"Stubborn", 12040, true, 0, false, 3}}, 0, true, 0, false,
       {"Failed to set host mapping flags, err = table error 3"}, {"zero copy"}},
      {"device count fails", {}, 35, false, -1, false, {"Failed to get cuda devices, err = table error 35"}, {}},
      {"no device", {}, 0, false, -1, false, {"Get no devices for CUDA"}, {"Devices detected"}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The variables outlive an iteration, so they are removed first; otherwise values set for an
    // earlier case would satisfy the 32/0 check below.
    unsetenv("CUDA_DEVICE_MAX_CONNECTIONS");
    unsetenv("CUDA_LAUNCH_BLOCKING");
    TableRuntime runtime;
    runtime.devices = c.devices;
    runtime.countError = c.countError;
    CUDAAccelerator state(runtime);
    testing::LogCapture log;

    EXPECT_EQ(CUDAAccelerator::Init(state), c.selected);
    EXPECT_EQ(runtime.environmentAtFirstCall, "32/0");
    // After a refusal the current device is merely the last one tried, or -1, so it is not
    // compared.
    if (c.selected) {
      EXPECT_EQ(runtime.current, c.current);
    }
    EXPECT_EQ(CUDAAccelerator::ZeroCopyEnabled(state), c.zeroCopy);
    for (const std::string& line : c.lines) EXPECT_EQ(log.Count(line), 1) << line;
    for (const std::string& text : c.absent) EXPECT_EQ(log.Count(text), 0) << text;

    // The outcome is kept: the runtime is not asked again and nothing is logged.
    log.Clear();
    const int calls = runtime.calls;
    EXPECT_EQ(CUDAAccelerator::Init(state), c.selected);
    EXPECT_EQ(runtime.calls, calls);
    EXPECT_TRUE(log.Lines().empty());
  }
}

#if ODONTEX_WITH_CUDA
// Allocates each element of storage and returns pointers into it, so storage must outlive the
// result and must not be resized meanwhile. The number of images is the size of storage.
std::vector<TImage<float, 2>*> TenImages(std::vector<TImage<float, 2>>& storage) {
  std::vector<TImage<float, 2>*> images;
  for (auto& image : storage) {
    image.Allocate({16, 8}, {1.0f, 1.0f});
    images.push_back(&image);
  }
  return images;
}

// This machine has the CUDA runtime and no driver: the real no-device path.
TEST(CUDAAccelerator, RealRuntimeWithoutDeviceRefuses) {
  testing::LogCapture log;
  // A machine with a usable device cannot show the refusal, so the test is skipped there.
  if (CUDAAccelerator::Init(CUDAAccelerator::Instance())) GTEST_SKIP() << "a CUDA device is usable here";
  const std::string prefix = "Failed to get cuda devices, err = ";
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 matches only at the start of the line; the next check asks that some
  // text follows the prefix.
  EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  EXPECT_GT(lines[0].size(), prefix.size()) << "the runtime's text is missing";

  log.Clear();
  const float sigmas[] = {2.0f, 4.0f};
  ImageProcessing_CUDA cuda(sigmas);
  EXPECT_FALSE(cuda.Init({544, 240}, 2));
  EXPECT_EQ(log.Count("CUDA failed to initialize"), 1);

  std::vector<TImage<float, 2>> storage(ImageProcessing_CUDA::kSlots);
  const auto images = TenImages(storage);
  // A marker value: finding it unchanged after both refused runs shows that Run did not write to
  // this pixel.
  storage[0].GetData()[5] = 42.0f;
  const std::vector<EnhanceParam> params(ImageProcessing_CUDA::kSlots, {0.3f, 30, 8});
  for (bool adaptive : {false, true}) {
    log.Clear();
    EXPECT_FALSE(cuda.Run(images, params, adaptive));
    EXPECT_EQ(log.Count("logic error : pimpl is not inited"), 1);
  }
  EXPECT_EQ(storage[0].GetData()[5], 42.0f);
}
#endif

// The NVIDIA device is written by hand, so no selector is involved. With CUDA built in, its failed
// start must be logged once; in both builds the holder must end up with the CPU processor.
TEST(ImageProcessorManager, NvidiaFallsBackToTheCpu) {
#if ODONTEX_WITH_CUDA
  if (CUDAAccelerator::Init(CUDAAccelerator::Instance())) GTEST_SKIP() << "a CUDA device is usable here";
#endif
  testing::LogCapture log;
  ImageProcessorManager holder;
  const float sigmas[] = {2.0f, 4.0f};
  const PlatformDevice nvidia{PlatformVendor::NVIDIA, 0};
  ASSERT_TRUE(ImageProcessorManager::Initialize(holder, nvidia, sigmas, {544, 240}, 2));
  // The cast gives null for another processor type and for an empty holder alike.
  EXPECT_NE(dynamic_cast<ImageProcessing_CPU*>(holder.Get()), nullptr);
  EXPECT_EQ(log.Count("ImageProcessor NVIDIA"), 1);
#if ODONTEX_WITH_CUDA
  EXPECT_EQ(log.Count("CUDA failed to initialize"), 1);
#endif
}

}  // namespace
}  // namespace quarra
