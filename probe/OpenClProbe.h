// The OpenCL side of the probe: GPU devices of every platform, the NVIDIA platform's
// driver and CUDA versions, and the highest OpenCL version of the GPU platforms.
#pragma once

namespace rigscout {

// Platforms beyond this many are not examined.
inline constexpr int kMaxPlatforms = 10;

// Fills the platform and GPU-device tables. True when at least one platform's GPU
// devices could be read.
bool init_opencl();

// Drops the platform and device tables.
void release_opencl_tables();

// Looks at the vendor of every GPU device: marks each platform with a device that
// reports its vendor and remembers the last platform with an NVIDIA device.
void find_nvidia_platform();

// Appends the upper-cased version text of every marked platform to the version list.
void collect_platform_versions();

// $0: the GPU device names, three blanks apart, or a message.
void probe_cl_device_names();

// $1, $4 and, when it can be decided, $7.
void probe_cl_version();

}  // namespace rigscout
