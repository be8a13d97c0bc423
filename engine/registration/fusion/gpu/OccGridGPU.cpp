/*
 * Reads the voxel sums accumulated on the device back to the host and turns them into run-length
 * columns, from which a cube walk fills the per-thread cell lists. Sync drives both steps,
 * read-back first, because the walk works on the merged columns. The device buffers must be
 * attached before that. Both reads finish before the first column changes, so a failed read leaves
 * the columns intact.
 */
#include "engine/registration/fusion/gpu/OccGridGPU.h"

#include <omp.h>
#include <unistd.h>

#include <limits>
#include <new>
#include <vector>

#include "engine/core/util/Log.h"

namespace quarra {

OccGridGPU::OccGridGPU(OpenCLAccelerator& accelerator) : accelerator_(accelerator) {}
OccGridGPU::~OccGridGPU() = default;

void OccGridGPU::SetParameters(float rampHalfWidth, float extraFront, float extraBack, float spare,
                               std::int32_t nSmooth) {
  StoreParameters(rampHalfWidth, extraFront, extraBack, spare, nSmooth);
}

void OccGridGPU::ExtractSurface(Mesh&) {}
void OccGridGPU::Integrate(const Point*, std::int32_t) {}

// Assigning a cl::Buffer copies a reference-counted handle, so the grid shares the caller's device
// memory and duplicates no sums. Sizes are checked only at read-back.
void OccGridGPU::AttachDeviceBuffers(const cl::Buffer& valueAndConfs, const cl::Buffer& colors) {
  valueAndConfs_ = valueAndConfs;
  colors_ = colors;
}

void OccGridGPU::Sync() {
  if (!needsSync_) return;
  // A failed read-back returns normally, so the walk then runs over the columns already there.
  BuildScanlineGrid();
  EmptyCellLists();
  // A cube spans two neighbouring voxels per axis, so a dimension of 1 holds none.
  if (dims_[0] < 2 || dims_[1] < 2 || dims_[2] < 2) return;
  // At most one thread per list keeps the thread number a valid index and lets push_back run
  // without a lock.
  const int threads = static_cast<int>(cellLists_.size());
#pragma omp parallel for schedule(static) num_threads(threads)
  for (std::int32_t x = 0; x < dims_[0] - 1; ++x) {
    auto& list = cellLists_[static_cast<std::size_t>(omp_get_thread_num())];
    for (std::int32_t y = 0; y < dims_[1] - 1; ++y)
      WalkColumns(x, y, [&](const mcInfo& cube) { list.push_back(cube); });
  }
}

void OccGridGPU::BuildScanlineGrid() {
  const std::int64_t nx = dims_[0], ny = dims_[1], nz = dims_[2];
  if (nx <= 0 || ny <= 0 || nz <= 0) return;
  // Five 32-bit sums per voxel: a 1500^3 grid would need 67 GB, so the count is
  // checked in 64 bits and the arrays are only made when they can be had.
  const std::uint64_t n = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny) * static_cast<std::uint64_t>(nz);
  // Compared by division, since multiplying n by 20 first could wrap.
  if (n > std::numeric_limits<std::size_t>::max() / (5 * sizeof(std::uint32_t))) {
    QLOG_ERROR("OccGridGPU::BuildScanlineGrid: {} voxels do not fit in host memory", n);
    return;
  }
  // Nothing is allocated that the device buffers could not fill or the machine could
  // not hold.
  const std::uint64_t bytes = 5 * sizeof(std::uint32_t) * n;
  const std::uint64_t physical =
      static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t valueBytes = 0, colorBytes = 0;
  try {
    // An unattached buffer has a null handle; its size stays 0 and the check below rejects it.
    if (valueAndConfs_()) valueBytes = valueAndConfs_.getInfo<CL_MEM_SIZE>();
    if (colors_()) colorBytes = colors_.getInfo<CL_MEM_SIZE>();
  } catch (const cl::Error& e) {
    QLOG_WARN("OccGridGPU::BuildScanlineGrid error : {} / {} : {}", e.err(), e.what(), OpenCLErrorName(e.err()));
    return;
  }
  // For example, 12 x 12 x 12 voxels need 13824 value bytes, so a buffer made for 11 x 11 x 11
  // voxels (10648 bytes) is refused.
  if (valueBytes < 8 * n || colorBytes < 12 * n || bytes > physical / 2) {
    QLOG_ERROR("OccGridGPU::BuildScanlineGrid: the sums of {} voxels ({} bytes) do not fit (device buffers {} and {} "
               "bytes)", n, bytes, valueBytes, colorBytes);
    return;
  }
  std::vector<std::int32_t> valueAndConfs;
  std::vector<std::uint32_t> colors;
  try {
    valueAndConfs.assign(2 * n, 0);
    colors.assign(3 * n, 0u);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("OccGridGPU::BuildScanlineGrid: no memory for the sums of {} voxels", n);
    return;
  }
  try {
    // Work queued here earlier must finish adding before the sums are read.
    cl::CommandQueue queue = accelerator_.GetCommandQueue(TaskType::MeshExtraction);
    // A null queue makes the C call fail like any other; the wrapper does not check.
    const cl_int finished = clFinish(queue());
    if (finished != CL_SUCCESS) throw cl::Error(finished, "clFinish");
    queue.enqueueReadBuffer(valueAndConfs_, CL_TRUE, 0, valueAndConfs.size() * sizeof(std::int32_t),
                            valueAndConfs.data());
    queue.enqueueReadBuffer(colors_, CL_TRUE, 0, colors.size() * sizeof(std::uint32_t), colors.data());
  } catch (const cl::Error& e) {
    QLOG_WARN("OccGridGPU::BuildScanlineGrid error : {} / {} : {}", e.err(), e.what(), OpenCLErrorName(e.err()));
    return;
  }
  // One scratch list per thread, reused from column to column. The loop is split by x, so no two
  // threads add to the same column.
  std::vector<std::vector<ScanCell>> scratch(static_cast<std::size_t>(std::max(1, omp_get_max_threads())));
  const int threads = static_cast<int>(scratch.size());
#pragma omp parallel for schedule(static) num_threads(threads)
  for (std::int64_t x = 0; x < nx; ++x) {
    auto& runs = scratch[static_cast<std::size_t>(omp_get_thread_num())];
    for (std::int64_t y = 0; y < ny; ++y) {
      runs.clear();
      // The body advances z, by a whole run of unobserved voxels or by one observed voxel, so the
      // run lengths total nz.
      for (std::int64_t z = 0; z < nz;) {
        const std::size_t i = static_cast<std::size_t>(z * nx * ny + y * nx + x);
        const std::int32_t c = valueAndConfs[2 * i + 1];
        if (c == 0) {
          std::uint32_t count = 0;
          while (z < nz && valueAndConfs[2 * static_cast<std::size_t>(z * nx * ny + y * nx + x) + 1] == 0) {
            ++count;
            ++z;
          }
          ScanCell empty;
          empty.length = count;
          runs.push_back(empty);
          continue;
        }
        const std::uint32_t uc = static_cast<std::uint32_t>(c);
        // Integer division drops the fraction: a value sum of 302300 over a confidence of 200 is
        // stored as 1511, with 200 kept as the weight.
        runs.emplace_back(1u, valueAndConfs[2 * i] / c, c, colors[3 * i] / uc, colors[3 * i + 1] / uc,
                          colors[3 * i + 2] / uc);
        ++z;
      }
      ColumnRef(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)).Add(runs);
    }
  }
}

}  // namespace quarra
