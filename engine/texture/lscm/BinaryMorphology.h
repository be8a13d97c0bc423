#pragma once
// Binary dilation and erosion of byte masks by a structuring element, and the
// neighbour tables the mask searches walk with.
//
// A mask is a byte image (0 background, anything else set) of w x h pixels inside a
// margin of spare pixels on every side: row stride = w + 2 x margin and margin rows
// above and below, so a buffer holds (h + 2 x margin) x stride bytes. Every mask
// pointer here is the start of such a buffer; pixel (column c, row r) of the image is
// at buffer[(r + margin) x stride + c + margin]. The margin lets an element centred on
// an image pixel write without bounds checks and lets neighbour tests at the image
// border read without them.
#include <array>
#include <cstdint>

namespace quarra {

struct NeighbourOffset {
  int dx;
  int dy;  // grows downwards
  int Offset(int stride) const { return dy * stride + dx; }
};

struct NeighbourTables {
  std::array<NeighbourOffset, 4> four;
  std::array<NeighbourOffset, 8> eight;
};

// Spare pixels around the masks of the texture stages; elements up to 33 x 33 fit.
inline constexpr int kMaskMargin = 16;

class BinaryMorphology {
 public:
  enum NeighbourOrder : int { Clockwise = 0, Raster = 1 };

  BinaryMorphology();  // clockwise order

  // Clockwise: W, N, E, S and W, NW, N, NE, E, SE, S, SW. Raster: N, W, E, S and NW,
  // N, NE, W, E, SW, S, SE. Other modes leave the tables as they are.
  void SetNeighbourOrder(int mode);
  const NeighbourTables& Neighbours() const { return tables_; }

  // Fills the margin from the image: each row's side margins repeat its first and
  // last pixel, then every margin row above (below) copies the first (last) row.
  static void ReplicateBorder(std::uint8_t* mask, int w, int h, int stride, int margin);

  // destination := source, then every set image pixel with an unset 4-neighbour sets
  // the destination under the element centred on it (centre = (width / 2, height / 2)).
  // The source's margin is replicated first. False, with nothing written, for an even
  // element side or an element whose half size exceeds the margin (stride - w) / 2.
  // `work` is not used; it keeps the call shape of the other mask routines.
  bool Dilate(std::uint8_t* source, const std::uint8_t* element, int w, int h, int stride, int elementWidth,
              int elementHeight, std::uint8_t* destination, std::uint8_t* work) const;
  // The same with the roles swapped: every unset image pixel with a set 4-neighbour
  // clears the destination under the element.
  bool Erode(std::uint8_t* source, const std::uint8_t* element, int w, int h, int stride, int elementWidth,
             int elementHeight, std::uint8_t* destination, std::uint8_t* work) const;

 private:
  bool Apply(std::uint8_t* source, const std::uint8_t* element, int w, int h, int stride, int elementWidth,
             int elementHeight, std::uint8_t* destination, bool dilate) const;

  NeighbourTables tables_{};
};

// The 7 x 7 disc (37 members) of the chart masks.
extern const std::array<std::uint8_t, 49> kDiscElement7;

}  // namespace quarra
