/*
 * Fills holes, labels connected regions and keeps the largest region of a byte mask, using
 * breadth-first floods over buffer offsets. Each flood depends on a one-pixel frame written into
 * the input's margin, which stops it at the image border without coordinate checks. The input
 * buffers are therefore modified, and the margin must be at least one pixel wide. MaskWork
 * supplies the queue, visited map and labels, so one instance cannot serve two calls at once.
 */
#include "engine/texture/lscm/MaskComponents.h"

#include <algorithm>
#include <cstring>

namespace quarra {
namespace {

struct Layout {
  // Width 10 and stride 42 give margin 16, and Origin, the first image pixel, is 16 * 42 + 16 =
  // 688.
  Layout(int w, int h, int stride) : w(w), h(h), stride(stride), margin((stride - w) / 2) {}
  std::size_t Bytes() const { return static_cast<std::size_t>(h + 2 * margin) * stride; }
  std::size_t Origin() const { return static_cast<std::size_t>(margin) * stride + margin; }
  int w, h, stride, margin;
};

// Sets (or clears) the columns just left and right of the image and the rows just
// above and below it.
void SetFrame(std::uint8_t* image, const Layout& l, std::uint8_t value) {
  if (l.margin < 1 || l.w <= 0 || l.h <= 0) return;
  // The pointer is the first image pixel, so negative offsets land in the margin. The width w + 2
  // includes the corners, which diagonal steps can reach.
  std::memset(image - l.stride - 1, value, l.w + 2);
  std::memset(image + static_cast<std::ptrdiff_t>(l.h) * l.stride - 1, value, l.w + 2);
  for (int r = 0; r < l.h; ++r) {
    image[static_cast<std::ptrdiff_t>(r) * l.stride - 1] = value;
    image[static_cast<std::ptrdiff_t>(r) * l.stride + l.w] = value;
  }
}

std::vector<int> Offsets(const NeighbourTables& tables, int neighbourCount, int stride) {
  std::vector<int> offsets;
  // Any count other than 8 selects the four-neighbour table.
  if (neighbourCount == 8)
    for (const NeighbourOffset& o : tables.eight) offsets.push_back(o.Offset(stride));
  else
    for (const NeighbourOffset& o : tables.four) offsets.push_back(o.Offset(stride));
  return offsets;
}

}  // namespace

void FillMaskHoles(const NeighbourTables& tables, std::uint8_t* source, int w, int h, int stride,
                   std::uint8_t* destination, MaskWork& work, int neighbourCount) {
  const Layout l(w, h, stride);
  // The destination is cleared before the source is read, so they must be separate buffers.
  std::memset(destination, 0, l.Bytes());
  if (w <= 0 || h <= 0) return;
  std::uint8_t* src = source + l.Origin();
  // The flood runs through unset pixels, so a set frame acts as its wall.
  SetFrame(src, l, 1);
  work.visited.assign(l.Bytes(), 0);
  work.queue.resize(static_cast<std::size_t>(w) * h);
  std::uint8_t* visited = work.visited.data() + l.Origin();
  const std::vector<int> offsets = Offsets(tables, neighbourCount, stride);

  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // Only border pixels seed the flood; unset pixels it never reaches are enclosed and count as
      // holes.
      if (r != 0 && r != h - 1 && c != 0 && c != w - 1) continue;
      const std::int32_t seed = r * stride + c;
      if (src[seed] || visited[seed]) continue;
      std::size_t head = 0, tail = 0;
      work.queue[tail++] = seed;
      visited[seed] = 1;
      while (head < tail) {
        const std::int32_t p = work.queue[head++];
        for (int o : offsets) {
          const std::int32_t q = p + o;
          if (src[q] || visited[q]) continue;
          // Marking on entry to the queue rather than on removal keeps a pixel from being queued
          // twice, which is why w * h entries are enough.
          visited[q] = 1;
          work.queue[tail++] = q;
        }
      }
    }

  std::uint8_t* dst = destination + l.Origin();
  // Both set pixels and enclosed unset ones remain unvisited, so both become 1.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) dst[r * stride + c] = visited[r * stride + c] ? 0 : 1;
}

int LabelComponents(const NeighbourTables& tables, std::uint8_t* mask, int w, int h, int stride,
                    std::int16_t* labels, MaskWork& work, int neighbourCount) {
  const Layout l(w, h, stride);
  std::fill(labels, labels + l.Bytes(), static_cast<std::int16_t>(0));
  if (w <= 0 || h <= 0) return 0;
  std::uint8_t* image = mask + l.Origin();
  // Here the flood runs through set pixels, so the frame has to be unset to contain it.
  SetFrame(image, l, 0);
  std::int16_t* label = labels + l.Origin();
  work.queue.resize(static_cast<std::size_t>(w) * h);
  const std::vector<int> offsets = Offsets(tables, neighbourCount, stride);

  int count = 0;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const std::int32_t start = r * stride + c;
      if (!image[start] || label[start]) continue;
      ++count;
      label[start] = static_cast<std::int16_t>(count);
      // Stopping here returns kLabelCap + 1, with only the start pixel of that last component
      // labelled and later components left at 0.
      if (count > kLabelCap) return count;
      std::size_t head = 0, tail = 0;
      work.queue[tail++] = start;
      while (head < tail) {
        const std::int32_t p = work.queue[head++];
        for (int o : offsets) {
          const std::int32_t q = p + o;
          if (!image[q] || label[q]) continue;
          label[q] = static_cast<std::int16_t>(count);
          work.queue[tail++] = q;
        }
      }
    }
  return count;
}

void KeepLargestComponent(const NeighbourTables& tables, std::uint8_t* source, int w, int h, int stride,
                          std::uint8_t* destination, MaskWork& work) {
  const Layout l(w, h, stride);
  work.labels.resize(l.Bytes());
  const int count = LabelComponents(tables, source, w, h, stride, work.labels.data(), work, 8);
  // Labelling is complete by now and the result is built from the labels alone, so clearing the
  // destination cannot disturb the search.
  std::memset(destination, 0, l.Bytes());
  if (count == 0) return;
  std::vector<std::int64_t> sizes(count + 1, 0);
  const std::int16_t* label = work.labels.data() + l.Origin();
  // Entry 0 collects the background pixels; the search for the best label starts at 1 and so
  // ignores it.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) ++sizes[label[r * stride + c]];
  int best = 1;
  for (int k = 2; k <= count; ++k)
    if (sizes[k] > sizes[best]) best = k;
  std::uint8_t* dst = destination + l.Origin();
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      if (label[r * stride + c] == best) dst[r * stride + c] = 1;
}

}  // namespace quarra
