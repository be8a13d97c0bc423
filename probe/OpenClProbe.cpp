/*
 * Asks the OpenCL drivers for their platforms and GPU devices and answers with device names or
 * with version verdicts. Both probes clear the old findings, fill the tables through init_opencl()
 * and then walk them. The version probe works in stages that hand results on through g_cl: vendors
 * first, then the NVIDIA driver, then the platform versions. As g_cl is shared and has no lock,
 * probes must not overlap.
 */
#include "probe/OpenClProbe.h"

#include "probe/ClVersionVerdicts.h"
#include "probe/InstallerVariables.h"
#include "probe/TextHelpers.h"

#include <CL/cl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace rigscout {
namespace {

// gpus and marked are indexed like platforms, and nvidia is such an index too, or -1 for none. The
// two arrays have a fixed length, while platforms may be longer.
struct OpenClState {
  std::vector<cl_platform_id> platforms;
  std::array<std::vector<cl_device_id>, kMaxPlatforms> gpus;
  std::array<bool, kMaxPlatforms> marked{};
  int nvidia = -1;
  std::vector<std::string> versions;
  std::string device_names;
};

OpenClState g_cl;

// Bound for every loop over the tables: with 12 platforms it gives 10, which keeps the index
// inside the fixed arrays.
int examined_platforms() {
  return static_cast<int>(std::min<std::size_t>(g_cl.platforms.size(), kMaxPlatforms));
}

// Each probe starts from what the machine says now: a second call in the same load
// must not repeat the names of the first or judge by a platform seen before.
void forget_previous_probe() {
  g_cl.marked.fill(false);
  g_cl.nvidia = -1;
  g_cl.versions.clear();
  g_cl.device_names.clear();
}

// Texts are asked for their size first, so no length is assumed; the result ends at
// the first zero.
template <typename Object, typename Param, typename Query>
std::optional<std::string> read_text(Query query, Object object, Param param) {
  std::size_t size = 0;
  if (query(object, param, 0, nullptr, &size) != CL_SUCCESS) {
    return std::nullopt;
  }
  std::string text(size, '\0');
  if (size > 0 && query(object, param, size, text.data(), nullptr) != CL_SUCCESS) {
    return std::nullopt;
  }
  // The size reported by OpenCL counts the closing zero, which would otherwise stay in the string
  // and end up inside joined names.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  return text;
}

std::optional<std::string> platform_text(cl_platform_id platform, cl_platform_info param) {
  return read_text(clGetPlatformInfo, platform, param);
}

std::optional<std::string> device_text(cl_device_id device, cl_device_info param) {
  return read_text(clGetDeviceInfo, device, param);
}

void print_line(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The driver version of the NVIDIA platform's first GPU and the platform's version
// text decide $7; anything unreadable leaves it as it was.
void judge_nvidia_driver() {
  // The empty check matters because front() on an empty list is undefined.
  if (g_cl.nvidia < 0 || g_cl.gpus[g_cl.nvidia].empty()) {
    return;
  }
  const auto driver = device_text(g_cl.gpus[g_cl.nvidia].front(), CL_DRIVER_VERSION);
  const auto version = platform_text(g_cl.platforms[g_cl.nvidia], CL_PLATFORM_VERSION);
  if (!driver || !version) {
    return;
  }
  if (const auto verdict = nvidia_driver_verdict(*driver, *version)) {
    set_installer_var(7, *verdict);
  }
}

}  // namespace

bool init_opencl() {
  // Platforms that fail below are skipped without touching their list, so device ids from an
  // earlier call must be gone before the loop starts.
  release_opencl_tables();
  cl_uint count = 0;
  if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0) {
    return false;
  }
  g_cl.platforms.assign(count, nullptr);
  cl_uint returned = 0;
  if (clGetPlatformIDs(count, g_cl.platforms.data(), &returned) != CL_SUCCESS) {
    g_cl.platforms.clear();
    return false;
  }
  // The second call may report another number than the first. Taking the smaller one drops
  // unfilled null entries and never grows the table.
  g_cl.platforms.resize(std::min(count, returned));

  bool any = false;
  for (int i = 0; i < examined_platforms(); ++i) {
    cl_uint devices = 0;
    if (clGetDeviceIDs(g_cl.platforms[i], CL_DEVICE_TYPE_GPU, 0, nullptr, &devices) != CL_SUCCESS ||
        devices == 0) {
      // A platform without GPUs, such as a CPU-only one, is no failure; its list stays empty and
      // the search goes on.
      continue;
    }
    std::vector<cl_device_id> ids(devices);
    if (clGetDeviceIDs(g_cl.platforms[i], CL_DEVICE_TYPE_GPU, devices, ids.data(), nullptr) != CL_SUCCESS) {
      continue;
    }
    g_cl.gpus[i] = std::move(ids);
    any = true;
  }
  return any;
}

void release_opencl_tables() {
  g_cl.platforms.clear();
  for (auto& ids : g_cl.gpus) {
    ids.clear();
  }
}

void find_nvidia_platform() {
  for (int i = 0; i < examined_platforms(); ++i) {
    for (cl_device_id device : g_cl.gpus[i]) {
      auto vendor = device_text(device, CL_DEVICE_VENDOR);
      if (!vendor) {
        continue;
      }
      print_line(*vendor);
      if (to_upper_ascii(*vendor).find("NVIDIA") != std::string::npos) {
        print_line("found");
        // No break here: a later NVIDIA platform replaces an earlier one.
        g_cl.nvidia = i;
      } else {
        print_line("not found");
      }
      // Set for every vendor, not just NVIDIA. A platform whose devices all hide their vendor
      // stays unmarked, and collect_platform_versions() passes over it.
      g_cl.marked[i] = true;
    }
  }
}

void collect_platform_versions() {
  for (int i = 0; i < examined_platforms(); ++i) {
    if (!g_cl.marked[i]) {
      continue;
    }
    const auto version = platform_text(g_cl.platforms[i], CL_PLATFORM_VERSION);
    if (!version) {
      continue;
    }
    print_line(*version);
    g_cl.versions.push_back(to_upper_ascii(*version));
  }
}

void probe_cl_device_names() {
  forget_previous_probe();
  if (!init_opencl()) {
    release_opencl_tables();
    set_installer_var(0, "init failed");
    return;
  }
  for (int i = 0; i < examined_platforms(); ++i) {
    for (cl_device_id device : g_cl.gpus[i]) {
      const auto name = device_text(device, CL_DEVICE_NAME);
      if (!name) {
        continue;
      }
      if (!g_cl.device_names.empty()) {
        g_cl.device_names += "   ";
      }
      g_cl.device_names += *name;
    }
  }
  // The names are already copied into strings, so the ids are no longer needed.
  release_opencl_tables();
  set_installer_var(0, g_cl.device_names.empty() ? std::string("deviceNamesStr is empty") : g_cl.device_names);
}

void probe_cl_version() {
  forget_previous_probe();
  if (!init_opencl()) {
    release_opencl_tables();
    set_installer_var(1, "init failed");
    set_installer_var(4, "false");
    return;
  }
  // The order counts: this step sets nvidia for judge_nvidia_driver() and marked for
  // collect_platform_versions().
  find_nvidia_platform();
  judge_nvidia_driver();
  collect_platform_versions();
  const ClVersionReport report = opencl_version_verdict(g_cl.versions);
  set_installer_var(4, report.verdict);
  set_installer_var(1, report.version);
}

}  // namespace rigscout
