/*
 * Runs Boost.Compute algorithms on the caller's OpenCL queue and buffers. Each function wraps the
 * raw handles for the length of the call, turns element indices into iterators and waits for the
 * queue before it returns. Empty input returns early, so no device work is started and output
 * buffers stay untouched.
 */
#include "engine/reconstruction/gpu/DeviceAlgorithms.h"

#include <boost/compute/algorithm/exclusive_scan.hpp>
#include <boost/compute/algorithm/inclusive_scan.hpp>
#include <boost/compute/algorithm/reduce.hpp>
#include <boost/compute/algorithm/unique.hpp>
#include <boost/compute/command_queue.hpp>
#include <boost/compute/iterator/buffer_iterator.hpp>

namespace quarra::gpupoisson {
namespace bc = boost::compute;

namespace {
template <typename T>
bc::buffer_iterator<T> At(const bc::buffer& buffer, std::size_t index) {
  // The index counts elements of T, not bytes.
  return bc::make_buffer_iterator<T>(buffer, index);
}
}  // namespace

std::uint32_t SumUint(const cl::CommandQueue& queue, const cl::Buffer& values, std::size_t n) {
  if (n == 0) return 0;
  // true makes the wrapper retain the handle, so its destructor gives back only its own reference
  // and the caller's queue stays alive. The buffers are wrapped the same way.
  bc::command_queue q(queue(), true);
  bc::buffer b(values(), true);
  cl_uint sum = 0;
  bc::reduce(At<cl_uint>(b, 0), At<cl_uint>(b, n), &sum, q);
  q.finish();
  return sum;
}

float SumFloat(const cl::CommandQueue& queue, const cl::Buffer& values, std::size_t n) {
  if (n == 0) return 0.0f;
  bc::command_queue q(queue(), true);
  bc::buffer b(values(), true);
  cl_float sum = 0.0f;
  bc::reduce(At<cl_float>(b, 0), At<cl_float>(b, n), &sum, q);
  q.finish();
  return sum;
}

void InclusiveScanUint(const cl::CommandQueue& queue, const cl::Buffer& in, const cl::Buffer& out, std::size_t n) {
  if (n == 0) return;
  bc::command_queue q(queue(), true);
  bc::buffer from(in(), true), to(out(), true);
  bc::inclusive_scan(At<cl_uint>(from, 0), At<cl_uint>(from, n), At<cl_uint>(to, 0), q);
  q.finish();
}

void ExclusiveScanUint(const cl::CommandQueue& queue, const cl::Buffer& in, const cl::Buffer& out, std::size_t n) {
  if (n == 0) return;
  bc::command_queue q(queue(), true);
  bc::buffer from(in(), true), to(out(), true);
  // The scan starts from 0, so {2, 0, 3} becomes {0, 2, 2}; the total 5 is not in the output.
  bc::exclusive_scan(At<cl_uint>(from, 0), At<cl_uint>(from, n), At<cl_uint>(to, 0), cl_uint(0), q);
  q.finish();
}

std::size_t UniqueUlong(const cl::CommandQueue& queue, const cl::Buffer& values, std::size_t n) {
  if (n == 0) return 0;
  bc::command_queue q(queue(), true);
  bc::buffer b(values(), true);
  // Only adjacent repeats are dropped, which is why the input must be sorted.
  const auto end = bc::unique(At<cl_ulong>(b, 0), At<cl_ulong>(b, n), q);
  q.finish();
  // The range starts at index 0, so the end's index is the new length: {3, 3, 5} gives 2.
  return static_cast<std::size_t>(end.get_index());
}

}  // namespace quarra::gpupoisson
