#pragma once
// Host rules of the GPU solve and the iso-value: how a depth is cut into overlapping
// slabs, and which samples the iso-value averages.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarra::gpupoisson {

// Support half-width of the B-spline in node widths, and the inverse step of its table
// (computed in double from the single-precision step, passed on as a float).
inline constexpr float kMaxBSPCoord = 1.5f;
inline float InverseBSplineStep() { return static_cast<float>(1.0 / static_cast<double>(0.0015f)); }

// Nodes a depth may have to be solved as one system.
inline constexpr std::size_t kBlockNodeLimit = 1000000;
// Corner values computed by one launch of the extraction.
inline constexpr std::size_t kVertexSegmentSize = 2000000;

struct BlockRange {
  float left = 0.0f;  // both ends inclusive, in scene units along the slab axis
  float right = 0.0f;
};

// The slabs of a depth with nodeCount nodes. sliceCounts holds the nodes per slice along
// the slab axis (read only above the limit); lower/upper are the cube's ends on that
// axis, width the depth's node width. A slab closes at the centre of the slice where its
// count reaches the limit; the next starts 3 leaves before that and counts again from
// the last four slices. A close at the last slice ends at the upper end.
std::vector<BlockRange> PartitionBlocks(std::size_t nodeCount, const std::vector<std::uint32_t>& sliceCounts,
                                        float lower, float upper, float width, float leafSize,
                                        std::size_t limit = kBlockNodeLimit);

// Every interval-th sample from sample 0, count of them, so that at most 2,000,000
// samples are evaluated (single precision, as the device's figures).
struct IsovalueSampling {
  std::uint32_t interval = 1;
  std::uint32_t count = 0;
};
IsovalueSampling ChooseIsovalueSampling(std::uint32_t nbSamples);

}  // namespace quarra::gpupoisson
