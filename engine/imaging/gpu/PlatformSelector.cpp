#include "engine/imaging/gpu/PlatformSelector.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/imaging/gpu/BuildProgram.h"
#include "engine/core/util/Log.h"
#include "engine/imaging/gpu/ProgramBuildLogs.h"

namespace quarra {
namespace {

constexpr TaskType kTasks[] = {TaskType::ImageProcessing, TaskType::MeshExtraction, TaskType::PeaksDetecting};

const char* TaskName(TaskType task) { return taskNames[static_cast<std::size_t>(task)]; }
const char* VendorName(PlatformVendor vendor) { return vendorNames[static_cast<std::size_t>(vendor)]; }

// The pieces of a version text that a space follows; what comes after the last
// space is not a piece.
std::vector<std::string> VersionPieces(std::string text) {
  std::vector<std::string> pieces;
  for (std::size_t space = text.find(' '); space != std::string::npos; space = text.find(' ')) {
    pieces.push_back(text.substr(0, space));
    text.erase(0, space + 1);
  }
  return pieces;
}

constexpr const char* kSaxpySource = R"CLC(
__kernel void saxpyKernel(float alpha, __global const float* A, __global const float* B, __global float* C) {
  const size_t i = get_global_id(0);
  C[i] = alpha * A[i] + B[i];
}
)CLC";

// The OpenCL runtime of this machine, read as the distribution asks.
class InstalledPlatforms : public PlatformFacts {
 public:
  explicit InstalledPlatforms(bool admitCpuDevices) : admitCpuDevices_(admitCpuDevices) {}

  std::size_t PlatformCount() override {
    cl::Platform::get(&platforms_);
    devices_.assign(platforms_.size(), {});
    return platforms_.size();
  }
  std::string Version(std::size_t p) override { return platforms_[p].getInfo<CL_PLATFORM_VERSION>(); }
  std::string Vendor(std::size_t p) override { return platforms_[p].getInfo<CL_PLATFORM_VENDOR>(); }
  std::vector<cl_device_type> DeviceTypes(std::size_t p) override {
    const cl_device_type wanted = admitCpuDevices_ ? CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU : CL_DEVICE_TYPE_GPU;
    platforms_[p].getDevices(wanted, &devices_[p]);
    std::vector<cl_device_type> types;
    for (const cl::Device& device : devices_[p]) types.push_back(device.getInfo<CL_DEVICE_TYPE>());
    return types;
  }
  float Benchmark(std::size_t p, std::size_t d) override { return TestDevice(platforms_[p], devices_[p][d]); }
  cl_ulong GlobalMemory(std::size_t p, std::size_t d) override {
    return devices_[p][d].getInfo<CL_DEVICE_GLOBAL_MEM_SIZE>();
  }
  PlatformDevice Record(std::size_t p, std::size_t d, PlatformVendor vendor) override {
    return {vendor, static_cast<std::uint8_t>(d), platforms_[p], devices_[p][d]};
  }

 private:
  bool admitCpuDevices_;
  std::vector<cl::Platform> platforms_;
  std::vector<std::vector<cl::Device>> devices_;
};

}  // namespace

bool CpuDevicesAdmitted() {
  const char* value = std::getenv(PlatformSelector::kAdmitCpuVariable);
  return value && std::strcmp(value, "1") == 0;
}

PlatformDevice PlatformSelector::GetPlatformDevice(TaskType task) {
  try {
    std::call_once(distributed_, [this] {
      const bool admit = CpuDevicesAdmitted();
      InstalledPlatforms facts(admit);
      DistributeTasksToDevices(facts, admit);
    });
  } catch (const std::exception& error) {
    // The distribution runs again at the next query.
    QLOG_ERROR("Platform distribution failed : {}", error.what());
    return {};
  } catch (...) {
    QLOG_ERROR("Platform distribution failed : unknown error");
    return {};
  }
  const auto found = devices_.find(task);
  if (found == devices_.end()) {
    QLOG_ERROR("Unexpected task type: {}", static_cast<int>(task));
    return {};
  }
  return found->second;
}

void PlatformSelector::Assign(TaskType task, const PlatformDevice& device) { devices_.emplace(task, device); }

void PlatformSelector::DistributeAllToCpu() {
  QLOG_INFO("Distribute all tasks to CPU");
  for (TaskType task : kTasks) Assign(task, PlatformDevice{PlatformVendor::CPU, 0, {}, {}});
}

void PlatformSelector::DistributeAllToDevice(const PlatformDevice& device) {
  QLOG_INFO("Distribute all tasks to platform: {}, deviceId: {}", VendorName(device.vendor), device.deviceIndex);
  for (TaskType task : kTasks) Assign(task, device);
}

void PlatformSelector::DistributeTasksToDevices(PlatformFacts& facts, bool admitCpuDevices) {
  struct Candidate {
    std::size_t platform, device;
    PlatformVendor vendor;
  };
  using Thresholds = DistributionThresholds;
  try {
    const std::size_t platformCount = facts.PlatformCount();
    if (platformCount == 0) {
      DistributeAllToCpu();
      return;
    }

    std::vector<Candidate> candidates;
    for (std::size_t p = 0; p < platformCount; ++p) {
      const std::string version = facts.Version(p);
      std::string vendorText = facts.Vendor(p);
      std::transform(vendorText.begin(), vendorText.end(), vendorText.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      PlatformVendor vendor = PlatformVendor::Unknown;
      for (const auto& [candidate, pattern] : vendorPatterns)
        if (vendorText.find(pattern) != std::string::npos) {
          vendor = candidate;
          break;
        }
      if (vendor == PlatformVendor::Unknown && !admitCpuDevices) {
        QLOG_WARN("Unsupported platform vendor, currently only support NVIDIA, AMD and Intel");
        continue;
      }

      const std::vector<std::string> pieces = VersionPieces(version);
      if (pieces.size() < 2) continue;
      float number = 0.0f;
      try {
        number = std::stof(pieces[1]);
      } catch (const std::exception&) {
        // A version that is not a number is no version this library can use.
        QLOG_WARN("Unsupported platform version : {}", pieces[1]);
        continue;
      }
      if (number * 100.0f < Thresholds::kMinimumVersion) {
        QLOG_WARN("Unsupported platform version : {}", pieces[1]);
        continue;
      }

      const std::vector<cl_device_type> types = facts.DeviceTypes(p);
      bool found = false;
      for (std::size_t d = 0; d < types.size(); ++d) {
        const bool gpu = (types[d] & CL_DEVICE_TYPE_GPU) != 0;
        const bool cpu = (types[d] & CL_DEVICE_TYPE_CPU) != 0;
        if (!gpu && !(admitCpuDevices && cpu)) continue;
        // A device that only the admitting setting lets in counts as an Intel device.
        candidates.push_back({p, d, gpu && vendor != PlatformVendor::Unknown ? vendor : PlatformVendor::Intel});
        found = true;
      }
      if (!found) QLOG_WARN("No devices found in this platform");
    }
    if (candidates.empty()) {
      DistributeAllToCpu();
      return;
    }

    // Fastest first; of two equal times the later device is kept.
    std::map<float, Candidate> timed;
    for (const Candidate& c : candidates) {
      try {
        timed.insert_or_assign(facts.Benchmark(c.platform, c.device), c);
      } catch (const cl::Error& error) {
        QLOG_WARN("Error code : {}, error message : {}", error.err(), error.what());
      } catch (const std::exception& error) {
        QLOG_WARN("Benchmark program failed to build, device dropped : {}", error.what());
      }
    }

    auto record = [&](const Candidate& c) { return facts.Record(c.platform, c.device, c.vendor); };
    auto distributeByRank = [&](const std::vector<Candidate>& ranked) {
      for (const auto& [task, rank] : taskRank) {
        if (rank < static_cast<int>(ranked.size())) {
          const PlatformDevice device = record(ranked[rank]);
          QLOG_INFO("Distribute task {} to platform: {}, deviceId: {}", TaskName(task), VendorName(device.vendor),
                    device.deviceIndex);
          Assign(task, device);
        } else {
          QLOG_INFO("Distribute task {} to CPU", TaskName(task));
          Assign(task, PlatformDevice{PlatformVendor::CPU, 0, {}, {}});
        }
      }
    };

    // One slow device still serves image processing, whatever its memory.
    if (timed.size() == 1 && timed.begin()->first > Thresholds::kSlowMicroseconds) {
      distributeByRank({timed.begin()->second});
      return;
    }

    for (auto it = timed.begin(); it != timed.end();) {
      if (it->first > Thresholds::kSlowMicroseconds ||
          facts.GlobalMemory(it->second.platform, it->second.device) < Thresholds::kMinimumMemory)
        it = timed.erase(it);
      else
        ++it;
    }
    if (timed.empty()) {
      DistributeAllToCpu();
      return;
    }
    if (timed.begin()->first < Thresholds::kFastMicroseconds) {
      DistributeAllToDevice(record(timed.begin()->second));
      return;
    }
    std::vector<Candidate> ranked;
    for (const auto& entry : timed) ranked.push_back(entry.second);
    distributeByRank(ranked);
  } catch (const cl::Error& error) {
    QLOG_ERROR("Error code : {}, error message : {}", error.err(), error.what());
  }
}

float TestDevice(const cl::Platform& platform, const cl::Device& device) {
  constexpr std::size_t kCount = 524288;
  const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM,
                                              reinterpret_cast<cl_context_properties>(platform()), 0};
  cl::Context context(device, properties);
  cl::Program program(context, std::string(kSaxpySource));
  try {
    BuildProgram(program, device, "-cl-fast-relaxed-math");
  } catch (const cl::Error&) {
    throw std::runtime_error(ProgramBuildLogs(program));
  }
  cl::CommandQueue queue(context, device, CL_QUEUE_PROFILING_ENABLE);
  cl::Kernel kernel(program, "saxpyKernel");

  std::vector<float> a(kCount), b(kCount), c(kCount, 0.0f);
  for (std::size_t i = 0; i < kCount; ++i) {
    a[i] = static_cast<float>(i);
    b[i] = static_cast<float>(kCount - i);
  }
  const std::size_t bytes = kCount * sizeof(float);
  auto upload = [&](const std::vector<float>& values) {
    cl::Buffer buffer(context, CL_MEM_READ_WRITE, bytes);
    void* mapped = queue.enqueueMapBuffer(buffer, CL_TRUE, CL_MAP_WRITE, 0, bytes);
    std::memcpy(mapped, values.data(), bytes);
    cl::Event unmapped;
    queue.enqueueUnmapMemObject(buffer, mapped, nullptr, &unmapped);
    unmapped.wait();
    return buffer;
  };
  cl::Buffer bufferA = upload(a), bufferB = upload(b), bufferC = upload(c);

  kernel.setArg(0, 2.5f);
  kernel.setArg(1, bufferA);
  kernel.setArg(2, bufferB);
  kernel.setArg(3, bufferC);
  cl::Event launched;
  queue.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(kCount), cl::NullRange, nullptr, &launched);
  launched.wait();
  const cl_ulong start = launched.getProfilingInfo<CL_PROFILING_COMMAND_START>();
  const cl_ulong end = launched.getProfilingInfo<CL_PROFILING_COMMAND_END>();
  return static_cast<float>(static_cast<double>(end - start) / 1000.0);
}

}  // namespace quarra
