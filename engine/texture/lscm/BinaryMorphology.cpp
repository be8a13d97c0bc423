/*
 * Dilates and erodes byte masks through one shared routine, Apply, which differs between the two
 * only in which kind of pixel it stamps and which value it writes. Apply refreshes the source's
 * margin, copies the whole buffer to the destination, then stamps the element around region edges,
 * reading only the source and writing only the destination. The source is therefore modified in
 * its margin, and the two buffers must not overlap. The neighbour tables set by SetNeighbourOrder
 * supply the edge test here and can be handed to other searches through Neighbours.
 */
#include "engine/texture/lscm/BinaryMorphology.h"

#include <cstring>
#include <vector>

namespace quarra {

const std::array<std::uint8_t, 49> kDiscElement7 = {
    0, 0, 1, 1, 1, 0, 0,  //
    0, 1, 1, 1, 1, 1, 0,  //
    1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1,  //
    1, 1, 1, 1, 1, 1, 1,  //
    0, 1, 1, 1, 1, 1, 0,  //
    0, 0, 1, 1, 1, 0, 0,
};

namespace {
constexpr NeighbourOffset W{-1, 0}, NW{-1, -1}, N{0, -1}, NE{1, -1}, E{1, 0}, SE{1, 1}, S{0, 1}, SW{-1, 1};
}  // namespace

BinaryMorphology::BinaryMorphology() { SetNeighbourOrder(Clockwise); }

void BinaryMorphology::SetNeighbourOrder(int mode) {
  if (mode == Clockwise) {
    tables_.four = {W, N, E, S};
    tables_.eight = {W, NW, N, NE, E, SE, S, SW};
  } else if (mode == Raster) {
    tables_.four = {N, W, E, S};
    tables_.eight = {NW, N, NE, W, E, SW, S, SE};
  }
}

void BinaryMorphology::ReplicateBorder(std::uint8_t* mask, int w, int h, int stride, int margin) {
  if (w <= 0 || h <= 0) return;
  std::uint8_t* first = mask + static_cast<std::size_t>(margin) * stride;
  for (int r = 0; r < h; ++r) {
    std::uint8_t* row = first + static_cast<std::size_t>(r) * stride;
    // A zero margin makes this a zero-length fill. The right-hand fill below runs to the end of
    // the stride, so it also covers a spare byte when stride - w is odd.
    std::memset(row, row[margin], margin);
    std::memset(row + margin + w, row[margin + w - 1], stride - margin - w);
  }
  const std::uint8_t* last = first + static_cast<std::size_t>(h - 1) * stride;
  // Whole rows are copied, side margins included, so this must follow the loop above: that is how
  // the corner blocks receive the value of the nearest corner pixel.
  for (int r = 0; r < margin; ++r) {
    std::memcpy(mask + static_cast<std::size_t>(r) * stride, first, stride);
    std::memcpy(mask + static_cast<std::size_t>(margin + h + r) * stride, last, stride);
  }
}

bool BinaryMorphology::Apply(std::uint8_t* source, const std::uint8_t* element, int w, int h, int stride,
                             int elementWidth, int elementHeight, std::uint8_t* destination, bool dilate) const {
  if (elementWidth % 2 == 0 || elementHeight % 2 == 0 || elementWidth < 1 || elementHeight < 1) return false;
  const int margin = (stride - w) / 2;
  // Stamps centred on border pixels reach half the element beyond the image.
  if (elementWidth / 2 > margin || elementHeight / 2 > margin || w < 0 || h < 0) return false;
  const std::size_t bytes = static_cast<std::size_t>(h + 2 * margin) * stride;
  ReplicateBorder(source, w, h, stride, margin);
  // The copy already gives skipped pixels their result, so the loop below only has to write
  // changes.
  std::memcpy(destination, source, bytes);

  // Element members become buffer offsets from the centre pixel. With stride 42, the first set
  // member of a 7 x 7 disc (row 0, column 2) gives -3 * 42 - 1 = -127.
  std::vector<int> stamp;
  for (int r = 0; r < elementHeight; ++r)
    for (int c = 0; c < elementWidth; ++c)
      if (element[r * elementWidth + c]) stamp.push_back((r - elementHeight / 2) * stride + (c - elementWidth / 2));

  const std::size_t origin = static_cast<std::size_t>(margin) * stride + margin;
  const std::uint8_t* src = source + origin;
  std::uint8_t* dst = destination + origin;
  const std::uint8_t value = dilate ? 1 : 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(r) * stride + c;
      // A pixel of the changing kind whose four neighbours are all of its kind adds
      // nothing: its stamp is covered by the stamps of the region's edge pixels.
      const bool set = src[p] != 0;
      if (set != dilate) continue;
      bool edge = false;
      // On the image border this reads the replicated margin, which equals the border pixel
      // itself, so the image's outer boundary alone never counts as an edge. Only the presence of
      // a differing neighbour matters, so the table order does not change the result.
      for (const NeighbourOffset& o : tables_.four)
        if ((src[p + o.Offset(stride)] != 0) != set) {
          edge = true;
          break;
        }
      if (!edge) continue;
      for (int offset : stamp) dst[p + offset] = value;
    }
  return true;
}

bool BinaryMorphology::Dilate(std::uint8_t* source, const std::uint8_t* element, int w, int h, int stride,
                              int elementWidth, int elementHeight, std::uint8_t* destination,
                              std::uint8_t* /*work*/) const {
  return Apply(source, element, w, h, stride, elementWidth, elementHeight, destination, true);
}

bool BinaryMorphology::Erode(std::uint8_t* source, const std::uint8_t* element, int w, int h, int stride,
                             int elementWidth, int elementHeight, std::uint8_t* destination,
                             std::uint8_t* /*work*/) const {
  return Apply(source, element, w, h, stride, elementWidth, elementHeight, destination, false);
}

}  // namespace quarra
