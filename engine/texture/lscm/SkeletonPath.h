#pragma once
// The skeleton of a chart mask and the longest path along it. Masks are padded byte
// masks with stride = w + 2 x margin (BinaryMorphology.h); positions are
// row x stride + column from the first image pixel.
#include <cstdint>
#include <vector>

#include "engine/texture/lscm/BinaryMorphology.h"
#include "engine/texture/lscm/MaskComponents.h"

namespace quarra {

// One stretch of a skeleton tree between forks.
struct SkeletonBranch {
  std::int32_t leaf = 0;  // 1: ends in a dead end, 0: forks
  std::vector<std::int32_t> pixels;  // in walking order
  std::int32_t length = 0;  // pixels from the tree's start pixel to this branch's last pixel
  std::int32_t parent = -1;
  std::int32_t index = 0;
};

// A fork's waiting neighbour: the pixel and the branch it starts.
struct PendingPixel {
  std::int32_t position;
  std::int32_t branch;
};

// Zhang-Suen thinning of the image part of `source` (rows and columns at the image
// edge are never removed), written as 0/1 into `scratch` (cleared first), then the
// longest path of that skeleton into `path`.
void ThinMask(const NeighbourTables& tables, const std::uint8_t* source, int w, int h, int margin,
              std::uint8_t* scratch, std::vector<std::int32_t>& path, MaskWork& work);

// Walks from the first set pixel (row-major) to neighbours not yet visited, 4-neighbours
// before 8-neighbours, and returns where the walk stops; -1 for an empty skeleton.
std::int32_t FindSkeletonEnd(const NeighbourTables& tables, const std::uint8_t* skeleton, std::uint8_t* visited,
                             int w, int h, int margin);

// The branch tree of the skeleton from `start`, walked over 4-neighbours after bridging
// every diagonal step (the bridged skeleton is written to `bridge`). Branch 0 is the root.
void TraceSkeleton(const NeighbourTables& tables, const std::uint8_t* skeleton, std::uint8_t* visited, int w,
                   int h, int margin, std::int32_t start, std::vector<SkeletonBranch>& branches,
                   std::uint8_t* bridge, std::vector<PendingPixel>& stack);

// The pixels of the longest path between two dead ends of the skeleton, end to end;
// empty for an empty skeleton.
void LongestSkeletonPath(const NeighbourTables& tables, const std::uint8_t* skeleton, int w, int h, int margin,
                         std::vector<std::int32_t>& path, MaskWork& work);

}  // namespace quarra
