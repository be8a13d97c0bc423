#pragma once
// Which OpenCL device (or the CPU) serves each kind of GPU work of the library. The
// distribution runs once per process: every GPU device of a supported vendor and
// OpenCL version is benchmarked, slow devices and devices with too little memory are
// dropped, and the fastest devices are handed out by a fixed rank per task type.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/config/Singleton.h"
#include "engine/imaging/gpu/OpenCLBindings.h"

namespace quarra {

enum class TaskType : int { ImageProcessing = 0, MeshExtraction = 1, PeaksDetecting = 2 };

enum class PlatformVendor : int { Unknown = 0, CPU = 1, NVIDIA = 2, AMD = 3, Intel = 4 };

// The answer for one task type. A CPU assignment has vendor CPU and empty handles;
// the empty answer (task not distributed) has vendor Unknown, which callers treat
// like the CPU. deviceIndex: position of the device in its platform's device list.
struct PlatformDevice {
  PlatformDevice() = default;
  PlatformDevice(PlatformVendor vendor, std::uint8_t deviceIndex, cl::Platform platform = {}, cl::Device device = {})
      : vendor(vendor), deviceIndex(deviceIndex), platform(std::move(platform)), device(std::move(device)) {}

  PlatformVendor vendor = PlatformVendor::Unknown;
  std::uint8_t deviceIndex = 0;
  cl::Platform platform;
  cl::Device device;
};

// Upper-case patterns searched in the upper-cased platform vendor text, in this order.
inline const std::map<PlatformVendor, std::string> vendorPatterns = {
    {PlatformVendor::NVIDIA, "NVIDIA"},
    {PlatformVendor::AMD, "ADVANCED MICRO DEVICES"},
    {PlatformVendor::Intel, "INTEL"},
};
inline constexpr std::array<const char*, 5> vendorNames = {"Unknown", "CPU", "NVIDIA", "AMD", "Intel"};
inline constexpr std::array<const char*, 3> taskNames = {"ImageProcessing", "MeshExtraction", "PeaksDetecting"};
// Task type -> rank of the device it takes among the kept devices (0 = fastest).
inline const std::map<TaskType, int> taskRank = {
    {TaskType::ImageProcessing, 0}, {TaskType::MeshExtraction, 1}, {TaskType::PeaksDetecting, 2}};

struct DistributionThresholds {
  static constexpr float kMinimumVersion = 120.0f;       // version x 100
  static constexpr float kSlowMicroseconds = 100.0f;      // above: slow
  static constexpr float kFastMicroseconds = 10.0f;       // below: takes every task
  static constexpr cl_ulong kMinimumMemory = 4096000000;  // bytes of global memory
};

// What the distribution reads of an OpenCL installation, in the order it reads it.
// Platforms and devices are named by their positions. Any call may raise cl::Error;
// Benchmark also raises a std::exception carrying the build logs when the benchmark
// program does not build.
class PlatformFacts {
 public:
  virtual ~PlatformFacts() = default;
  virtual std::size_t PlatformCount() = 0;
  virtual std::string Version(std::size_t platform) = 0;
  virtual std::string Vendor(std::size_t platform) = 0;
  // The device types of the platform's listed devices (GPU devices; CPU devices as
  // well when they are admitted).
  virtual std::vector<cl_device_type> DeviceTypes(std::size_t platform) = 0;
  // Benchmark time in microseconds.
  virtual float Benchmark(std::size_t platform, std::size_t device) = 0;
  virtual cl_ulong GlobalMemory(std::size_t platform, std::size_t device) = 0;
  // The record of a device with its handles.
  virtual PlatformDevice Record(std::size_t platform, std::size_t device, PlatformVendor vendor) = 0;
};

class PlatformSelector : public utilities::Singleton<PlatformSelector> {
 public:
  // Setting that admits CPU-type devices and platforms of any vendor, as Intel
  // devices. Off in production; it lets the OpenCL paths run on a CPU runtime.
  static constexpr const char* kAdmitCpuVariable = "ODONTEX_OPENCL_ADMIT_CPU";

  // A selector of its own (the process uses Instance()).
  PlatformSelector() = default;

  // Distributes the task types once per process over the installed OpenCL runtime,
  // then answers from that distribution. A task without an assignment is logged and
  // gets the empty answer; so does any failure of the distribution itself.
  PlatformDevice GetPlatformDevice(TaskType task);

  // The distribution rules over the facts of one installation. admitCpuDevices: CPU
  // devices and unsupported vendors take part, entered as Intel. Assignments are
  // added, never replaced. A cl::Error outside a benchmark ends the distribution
  // with the assignments made so far.
  void DistributeTasksToDevices(PlatformFacts& facts, bool admitCpuDevices);
  void DistributeAllToCpu();
  void DistributeAllToDevice(const PlatformDevice& device);

  const std::map<TaskType, PlatformDevice>& Assignments() const { return devices_; }

 private:
  void Assign(TaskType task, const PlatformDevice& device);

  std::once_flag distributed_;
  std::map<TaskType, PlatformDevice> devices_;
};

// Runs the saxpy benchmark on one device and returns its kernel time in
// microseconds. OpenCL failures raise cl::Error; a benchmark program that does not
// build raises std::runtime_error with the build logs of its devices.
float TestDevice(const cl::Platform& platform, const cl::Device& device);

// True when the admitting setting is "1" in the environment.
bool CpuDevicesAdmitted();

}  // namespace quarra
