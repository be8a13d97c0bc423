#pragma once
// Reductions, scans and duplicate removal over device arrays, run by the device-side
// algorithm library on the reconstruction's second queue handle. Each call returns
// when the device has finished.
#include <cstddef>
#include <cstdint>

#include "engine/imaging/gpu/OpenCLBindings.h"

namespace quarra::gpupoisson {

// Sum of the first n unsigned 32-bit values (counts below 2^32).
std::uint32_t SumUint(const cl::CommandQueue& queue, const cl::Buffer& values, std::size_t n);
// Sum of the first n floats, in the reduction's order.
float SumFloat(const cl::CommandQueue& queue, const cl::Buffer& values, std::size_t n);
// out[i] = in[0] + ... + in[i] for the first n values.
void InclusiveScanUint(const cl::CommandQueue& queue, const cl::Buffer& in, const cl::Buffer& out, std::size_t n);
// out[i] = in[0] + ... + in[i - 1], out[0] = 0.
void ExclusiveScanUint(const cl::CommandQueue& queue, const cl::Buffer& in, const cl::Buffer& out, std::size_t n);
// Removes repeats from the first n (sorted) 64-bit values in place; the new length.
std::size_t UniqueUlong(const cl::CommandQueue& queue, const cl::Buffer& values, std::size_t n);

}  // namespace quarra::gpupoisson
