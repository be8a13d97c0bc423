/*
 * Checks how measured OpenCL devices are shared out among the three task types, first from tables
 * and then with the runtime on the machine. TableFacts describes an installation, so
 * DistributeTasksToDevices runs without a driver and its log and assignments can be compared
 * exactly. The later tests use the process-wide selector, so their environment must be set before
 * its first use and each body runs through InOwnProcess. They also check which image processor the
 * manager creates from the answer.
 */
#include "engine/imaging/gpu/PlatformSelector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"
#include "engine/imaging/enhancement/opencl/ImageProcessing_OpenCL.h"
#include "engine/imaging/enhancement/ImageProcessorManager.h"

namespace quarra {
namespace {

// One device of a platform. The defaults describe a GPU that passes, with 40 us and 8,000,000,000
// bytes, so a case writes only what it varies. Rows are filled by position, as in {150.0f, 1000},
// so the field order matters.
struct TableDevice {
  float micros = 40.0f;
  cl_ulong memory = 8000000000;
  cl_device_type type = CL_DEVICE_TYPE_GPU;
  int benchmarkError = 0;     // raised as cl::Error by the benchmark
  bool buildFails = false;    // the benchmark program does not build
};
struct TablePlatform {
  std::string vendor;
  std::string version;
  std::vector<TableDevice> devices;
};

// An installation described by a table.
class TableFacts : public PlatformFacts {
 public:
  // A nonzero listError makes the listing raise, whatever the table holds.
  TableFacts(std::vector<TablePlatform> platforms, int listError) : platforms_(std::move(platforms)), listError_(listError) {}
  std::size_t PlatformCount() override {
    if (listError_) throw cl::Error(listError_, "clGetPlatformIDs");
    return platforms_.size();
  }
  std::string Version(std::size_t p) override { return platforms_[p].version; }
  std::string Vendor(std::size_t p) override { return platforms_[p].vendor; }
  std::vector<cl_device_type> DeviceTypes(std::size_t p) override {
    std::vector<cl_device_type> types;
    // The position in this list is the device index that Benchmark, GlobalMemory and Record take,
    // so devices of other types must keep their place: behind one CPU device, a GPU is device 1.
    for (const TableDevice& d : platforms_[p].devices) types.push_back(d.type);
    return types;
  }
  float Benchmark(std::size_t p, std::size_t d) override {
    const TableDevice& device = platforms_[p].devices[d];
    if (device.benchmarkError) throw cl::Error(device.benchmarkError, "clEnqueueNDRangeKernel");
    if (device.buildFails) throw std::runtime_error("<source>:2:3: error: use of undeclared identifier\n\n");
    return device.micros;
  }
  cl_ulong GlobalMemory(std::size_t p, std::size_t d) override { return platforms_[p].devices[d].memory; }
  // The platform index is dropped and the OpenCL handles stay empty, since the answers are
  // compared by vendor and device index only.
  PlatformDevice Record(std::size_t, std::size_t d, PlatformVendor vendor) override {
    return {vendor, static_cast<std::uint8_t>(d), {}, {}};
  }

 private:
  std::vector<TablePlatform> platforms_;
  int listError_;
};

// Writes an assignment as text, such as NVIDIA:1. "-" means that the task has no entry at all,
// which differs from "CPU", an entry that was made.
std::string Answer(const PlatformSelector& selector, TaskType task) {
  const auto found = selector.Assignments().find(task);
  if (found == selector.Assignments().end()) return "-";
  const PlatformDevice& d = found->second;
  if (d.vendor == PlatformVendor::CPU) return "CPU";
  return std::string(vendorNames[static_cast<int>(d.vendor)]) + ":" + std::to_string(d.deviceIndex);
}

const char* const kNvidia = "NVIDIA Corporation";
const char* const kNvidiaVersion = "OpenCL 3.0 CUDA 12.2.149";
const char* const kAllCpu = "Distribute all tasks to CPU";
const char* const kMeshCpu = "Distribute task MeshExtraction to CPU";
const char* const kPeaksCpu = "Distribute task PeaksDetecting to CPU";
std::string ImageTo(const std::string& device) { return "Distribute task ImageProcessing to platform: " + device; }

// The complete log is compared, so an extra or reordered line fails as well. Ranking goes by time:
// 30, 50 and 20 us give image processing to device 2, meshes to device 0 and peaks to device 1,
// while a lone 5 us device takes all three tasks.
TEST(PlatformSelector, DistributionOverFacts) {
  struct Case {
    const char* name;
    std::vector<TablePlatform> platforms;
    bool admitCpu;
    int listError;
    std::vector<std::string> answers;  // ImageProcessing, MeshExtraction, PeaksDetecting
    std::vector<std::string> lines;    // the whole log, in order
  };
  // 4294967296 is 4 x 1024^3, exactly 4 GiB, and passes; 4,000,000,000 is 294,967,296 bytes short.
  // The smaller device is also the faster one, so picking the 50 us device shows that time does
  // not make up for memory.
  TableDevice gi4{50.0f, 4294967296};
  TableDevice g4e9{40.0f, 4000000000};
  // Beside a 40 us device, one of 150 us gets no task, but alone it is still taken, even with 1000
  // bytes. Dropped devices do not shift the indices: the survivor of three is still device 2. A
  // version text that ends right after 3.0 is passed over without a log line, so the 40 us AMD
  // device wins over a 20 us one. When listing raises, no task gets an entry, whereas an empty
  // list sends all tasks to the CPU.
  const Case cases[] = {
      {"no platform", {}, false, 0, {"CPU", "CPU", "CPU"}, {kAllCpu}},
      {"one GPU at 40 us", {{kNvidia, kNvidiaVersion, {{40.0f}}}}, false, 0, {"NVIDIA:0", "CPU", "CPU"},
       {ImageTo("NVIDIA, deviceId: 0"), kMeshCpu, kPeaksCpu}},
      {"a 5 us GPU takes every task", {{kNvidia, kNvidiaVersion, {{5.0f}}}}, false, 0,
       {"NVIDIA:0", "NVIDIA:0", "NVIDIA:0"}, {"Distribute all tasks to platform: NVIDIA, deviceId: 0"}},
      {"one slow GPU, memory not tested", {{kNvidia, kNvidiaVersion, {{150.0f, 1000}}}}, false, 0,
       {"NVIDIA:0", "CPU", "CPU"}, {ImageTo("NVIDIA, deviceId: 0"), kMeshCpu, kPeaksCpu}},
      {"150 and 40 us", {{kNvidia, kNvidiaVersion, {{150.0f}, {40.0f}}}}, false, 0, {"NVIDIA:1", "CPU", "CPU"},
       {ImageTo("NVIDIA, deviceId: 1"), kMeshCpu, kPeaksCpu}},
      {"ranks by time", {{kNvidia, kNvidiaVersion, {{30.0f}, {50.0f}, {20.0f}}}}, false, 0,
       {"NVIDIA:2", "NVIDIA:0", "NVIDIA:1"},
       {ImageTo("NVIDIA, deviceId: 2"), "Distribute task MeshExtraction to platform: NVIDIA, deviceId: 0",
        "Distribute task PeaksDetecting to platform: NVIDIA, deviceId: 1"}},
      {"4 GiB passes, 4,000,000,000 bytes do not", {{kNvidia, kNvidiaVersion, {gi4, g4e9}}}, false, 0,
       {"NVIDIA:0", "CPU", "CPU"}, {ImageTo("NVIDIA, deviceId: 0"), kMeshCpu, kPeaksCpu}},
      {"only too little memory", {{kNvidia, kNvidiaVersion, {g4e9}}}, false, 0, {"CPU", "CPU", "CPU"}, {kAllCpu}},
      {"equal times: the later device",  {{kNvidia, kNvidiaVersion, {{40.0f}, {40.0f}}}}, false, 0,
       {"NVIDIA:1", "CPU", "CPU"}, {ImageTo("NVIDIA, deviceId: 1"), kMeshCpu, kPeaksCpu}},
      {"versions 1.1, 1.2 and a lone 3.0",
       {{"Advanced Micro Devices, Inc.", "OpenCL 1.1 AMD-APP (1800.8)", {{40.0f}}},
        {"advanced MICRO devices, inc.", "OpenCL 1.2 AMD-APP (3614.0)", {{40.0f}}},
        {"Intel(R) Corporation", "OpenCL 3.0", {{20.0f}}}},
       false, 0, {"AMD:0", "CPU", "CPU"},
       {"Unsupported platform version : 1.1", ImageTo("AMD, deviceId: 0"), kMeshCpu, kPeaksCpu}},
      {"unsupported vendor", {{"The pocl project", "OpenCL 3.0 PoCL 3.1", {{40.0f}}}}, false, 0,
       {"CPU", "CPU", "CPU"}, {"Unsupported platform vendor, currently only support NVIDIA, AMD and Intel", kAllCpu}},
      {"no GPU device", {{"Intel(R) Corporation", "OpenCL 3.0 x", {{40.0f, 8000000000, CL_DEVICE_TYPE_CPU}}}}, false,
       0, {"CPU", "CPU", "CPU"}, {"No devices found in this platform", kAllCpu}},
      {"a version that is no number", {{kNvidia, "OpenCL x.y CUDA", {{40.0f}}}}, false, 0, {"CPU", "CPU", "CPU"},
       {"Unsupported platform version : x.y", kAllCpu}},
      {"benchmark failures drop their device",
       {{kNvidia, kNvidiaVersion, {{40.0f, 8000000000, CL_DEVICE_TYPE_GPU, -5}, {40.0f, 8000000000,
         CL_DEVICE_TYPE_GPU, 0, true}, {60.0f}}}},
       false, 0, {"NVIDIA:2", "CPU", "CPU"},
       {"Error code : -5, error message : clEnqueueNDRangeKernel",
        "Benchmark program failed to build, device dropped : <source>:2:3: error: use of undeclared identifier", "",
        "", ImageTo("NVIDIA, deviceId: 2"), kMeshCpu, kPeaksCpu}},
      {"listing platforms fails", {}, false, -1001, {"-", "-", "-"},
       {"Error code : -1001, error message : clGetPlatformIDs"}},
      {"admitted CPU devices count as Intel",
       {{"The pocl project", "OpenCL 3.0 PoCL 3.1", {{150.0f, 8000000000, CL_DEVICE_TYPE_CPU}}},
        {kNvidia, kNvidiaVersion, {{160.0f, 8000000000, CL_DEVICE_TYPE_CPU}, {20.0f, 8000000000,
          CL_DEVICE_TYPE_GPU}}}},
       true, 0, {"NVIDIA:1", "CPU", "CPU"}, {ImageTo("NVIDIA, deviceId: 1"), kMeshCpu, kPeaksCpu}},
      {"an admitted CPU device alone", {{"The pocl project", "OpenCL 3.0 PoCL 3.1", {{150.0f, 8000000000,
        CL_DEVICE_TYPE_CPU}}}}, true, 0, {"Intel:0", "CPU", "CPU"},
       {ImageTo("Intel, deviceId: 0"), kMeshCpu, kPeaksCpu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFacts facts(c.platforms, c.listError);
    PlatformSelector selector;
    testing::LogCapture log;
    selector.DistributeTasksToDevices(facts, c.admitCpu);
    // A logged text is split at its line ends: the build failure ends in two of them, hence the
    // two empty strings in that case.
    EXPECT_EQ(log.Lines(), c.lines);
    std::vector<std::string> answers;
    for (TaskType task : {TaskType::ImageProcessing, TaskType::MeshExtraction, TaskType::PeaksDetecting})
      answers.push_back(Answer(selector, task));
    EXPECT_EQ(answers, c.answers);
  }
}

// On a fresh selector the 5 us device would take all tasks; here the CPU answer made first must
// stand.
TEST(PlatformSelector, AssignmentsAreNeverReplaced) {
  PlatformSelector selector;
  testing::LogCapture log;
  selector.DistributeAllToCpu();
  TableFacts facts({{kNvidia, kNvidiaVersion, {{5.0f}}}}, 0);
  selector.DistributeTasksToDevices(facts, false);
  EXPECT_EQ(Answer(selector, TaskType::ImageProcessing), "CPU");
}

// The process-wide selector distributes once, so each case runs in a process of its own.
void InOwnProcess(void (*body)()) {
  // The threadsafe style starts the test binary anew for the child, so no selector or OpenCL state
  // of the parent is carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child do not reach the parent by themselves. HasFailure turns them
  // into exit code 1, which misses the expected 0 and fails the test here.
  EXPECT_EXIT(
      {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Three tasks are asked, yet each distribution line must appear once: the first call distributes
// and the later ones read the result. The expected lines need an installed runtime from an
// unsupported vendor.
TEST(PlatformSelector, InstalledRuntimeWithoutTheSetting) {
  InOwnProcess([] {
    unsetenv(PlatformSelector::kAdmitCpuVariable);
    testing::LogCapture log;
    for (TaskType task : {TaskType::ImageProcessing, TaskType::MeshExtraction, TaskType::PeaksDetecting})
      EXPECT_EQ(PlatformSelector::Instance().GetPlatformDevice(task).vendor, PlatformVendor::CPU);
    EXPECT_EQ(log.Count("Unsupported platform vendor, currently only support NVIDIA, AMD and Intel"), 1);
    EXPECT_EQ(log.Count("Distribute all tasks to CPU"), 1);
    // Value 3 lies just past the three task types; it is answered with an Unknown device and a log
    // line, not an exception.
    EXPECT_EQ(PlatformSelector::Instance().GetPlatformDevice(static_cast<TaskType>(3)).vendor,
              PlatformVendor::Unknown);
    EXPECT_EQ(log.Count("Unexpected task type: 3"), 1);

    const float sigmas[] = {2.0f, 4.0f};
    ImageProcessorManager holder;
    EXPECT_TRUE(ImageProcessorManager::Initialize(holder, sigmas, {544, 240}, 2));
    EXPECT_NE(dynamic_cast<ImageProcessing_CPU*>(holder.Get()), nullptr);
  });
}

TEST(PlatformSelector, InstalledRuntimeWithTheSetting) {
  InOwnProcess([] {
    setenv(PlatformSelector::kAdmitCpuVariable, "1", 1);
    testing::LogCapture log;
    const PlatformDevice device = PlatformSelector::Instance().GetPlatformDevice(TaskType::ImageProcessing);
    EXPECT_EQ(device.vendor, PlatformVendor::Intel);
    ASSERT_TRUE(device.device());
    EXPECT_EQ(device.platform.getInfo<CL_PLATFORM_NAME>(), "Portable Computing Language");
    // Which line appears depends on the measured time: a fast device takes all tasks, a slower one
    // alone only image processing. The sum asks for exactly one of the two.
    EXPECT_EQ(log.Count("Distribute task ImageProcessing to platform: Intel, deviceId: 0") +
                  log.Count("Distribute all tasks to platform: Intel, deviceId: 0"),
              1);
    // The benchmark itself: a real kernel time.
    EXPECT_GT(TestDevice(device.platform, device.device), 0.0f);

    // The manager takes the OpenCL back-end for the admitted device.
    const float sigmas[] = {2.0f, 4.0f};
    ImageProcessorManager holder;
    log.Clear();
    EXPECT_TRUE(ImageProcessorManager::Initialize(holder, sigmas, {544, 240}, 2));
    EXPECT_NE(dynamic_cast<ImageProcessing_OpenCL*>(holder.Get()), nullptr);
    EXPECT_EQ(log.Count("ImageProcessor OpenCL"), 1);
    EXPECT_EQ(log.Count("GPU selected platform : [Portable Computing Language]"), 1);
  });
}

TEST(PlatformSelector, NoOpenClDriverInstalled) {
  InOwnProcess([] {
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "odx-no-icd-vendors";
    std::filesystem::create_directories(empty);
    // The OpenCL loader looks for its drivers where OCL_ICD_VENDORS points, so an empty directory
    // hides an installed runtime. It must be set before the first OpenCL call of the process.
    setenv("OCL_ICD_VENDORS", empty.c_str(), 1);
    setenv(PlatformSelector::kAdmitCpuVariable, "1", 1);
    testing::LogCapture log;
    const PlatformDevice device = PlatformSelector::Instance().GetPlatformDevice(TaskType::ImageProcessing);
    // The failed listing left no assignments, so the lookup adds a log line of its own for task 0
    // and returns Unknown. The manager must still end up with the CPU processor.
    EXPECT_EQ(device.vendor, PlatformVendor::Unknown);
    EXPECT_EQ(log.Count("Error code : -1001, error message : clGetPlatformIDs"), 1);
    EXPECT_EQ(log.Count("Unexpected task type: 0"), 1);

    const float sigmas[] = {2.0f, 4.0f};
    ImageProcessorManager holder;
    EXPECT_TRUE(ImageProcessorManager::Initialize(holder, sigmas, {544, 240}, 2));
    EXPECT_NE(dynamic_cast<ImageProcessing_CPU*>(holder.Get()), nullptr);
  });
}

}  // namespace
}  // namespace quarra
