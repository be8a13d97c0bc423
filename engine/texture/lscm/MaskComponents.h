#pragma once
// Hole filling and connected components of padded byte masks (layout in
// BinaryMorphology.h). Positions are row x stride + column, counted from the first
// image pixel. Searches keep their queues in the caller's MaskWork, so a run
// allocates once per mask size, never per pixel.
#include <cstdint>
#include <vector>

#include "engine/texture/lscm/BinaryMorphology.h"

namespace quarra {

struct MaskWork {
  std::vector<std::uint8_t> visited;  // one byte per padded pixel
  std::vector<std::uint8_t> bridge;   // one byte per padded pixel
  std::vector<std::int32_t> queue;    // pixel positions
  std::vector<std::int16_t> labels;   // one label per padded pixel
  std::vector<std::uint8_t> image;    // w x h, unpadded
};

// Components beyond this many are not labelled; the count then reads kLabelCap + 1.
inline constexpr int kLabelCap = 300;

// destination := the set pixels plus every background region that does not reach
// the image border through `neighbourCount` (4 or 8) neighbours. The one-pixel frame
// around the image in `source` is set to 1 on the way, so no search leaves the image.
void FillMaskHoles(const NeighbourTables& tables, std::uint8_t* source, int w, int h, int stride,
                   std::uint8_t* destination, MaskWork& work, int neighbourCount);

// Labels 1, 2, ... in row-major order of the components' first pixels into `labels`
// (one int16 per padded pixel, cleared first) and returns the count. The 301st
// component stops the search: only its first pixel is labelled and 301 is returned.
// Clears the one-pixel frame around the image in `mask`.
int LabelComponents(const NeighbourTables& tables, std::uint8_t* mask, int w, int h, int stride,
                    std::int16_t* labels, MaskWork& work, int neighbourCount);

// destination := the largest 8-connected component of `source` as 1 (the lowest label
// on ties), everything else 0; empty for an empty source.
void KeepLargestComponent(const NeighbourTables& tables, std::uint8_t* source, int w, int h, int stride,
                          std::uint8_t* destination, MaskWork& work);

}  // namespace quarra
