#include "engine/imaging/preparation/PreparePatternImages.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"
#include "engine/imaging/preparation/PatternByteKernels.h"
#include "engine/imaging/preparation/PatternFilters.h"

namespace quarra {
namespace {

constexpr float kFactor = 1.0f;

bool InputsAgree(PatternImages& im, const char* what) {
  const int w = im.pattern[0].GetDim(0), h = im.pattern[0].GetDim(1);
  bool ok = w > 0 && h > 0;
  for (int i = 0; i < 3; ++i)
    ok = ok && im.pattern[i].GetData() && im.pattern[i].GetDim(0) == w && im.pattern[i].GetDim(1) == h;
  for (auto& q : im.pairs) ok = ok && q.GetData() && q.GetDim(0) == w && q.GetDim(1) == h;
  if (!ok) QLOG_ERROR("{}: the pattern and pair images are not all one size", what);
  return ok;
}

template <typename T>
bool Copy(const TImage<T, 2>& from, TImage<T, 2>& to) {
  if (!to.Allocate(from.GetDims(), from.GetSpacing())) {
    QLOG_ERROR("PreparePatternImages: cannot allocate {} x {}", from.GetDim(0), from.GetDim(1));
    return false;
  }
  std::memcpy(to.GetData(), from.GetData(), from.GetElementCount() * sizeof(T));
  return true;
}

// Steps shared by both element types. P are the six pattern images, Q the four pair
// images, S the scratch image.
template <typename Image>
bool Separate(Image* P, Image* Q, Image& S) {
  SuppressPair(Q[0], Q[1], kFactor);
  SuppressPair(Q[2], Q[3], kFactor);

  // P3..P5: each pattern's excess over the neighbourhood of each of the other two,
  // cleaned of specks, the two excesses added.
  const int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    Image& out = P[3 + i];
    if (!Copy(P[i], out) || !Copy(P[i], S)) return false;
    SubtractDilated(out, P[others[i][0]], kFactor);
    RemoveSpecks(out);
    SubtractDilated(S, P[others[i][1]], kFactor);
    RemoveSpecks(S);
    AddSaturated(out, S);
  }
  // P0..P2: those results less the neighbourhoods of the other two results.
  for (int i = 0; i < 3; ++i) {
    if (!Copy(P[3 + i], P[i])) return false;
    SubtractDilated(P[i], P[3 + others[i][0]], kFactor);
    SubtractDilated(P[i], P[3 + others[i][1]], kFactor);
  }
  return true;
}

bool Convert(PatternImages& im, int patterns) {
  for (int i = 0; i < patterns; ++i) {
    ToFloat(im.pattern[i], im.patternFloat[i]);
    if (!im.patternFloat[i].GetData()) return false;
  }
  for (int k = 0; k < 4; ++k) {
    ToFloat(im.pairs[k], im.pairsFloat[k]);
    if (!im.pairsFloat[k].GetData()) return false;
  }
  return true;
}

namespace pk = pattern_kernels;
using u8 = std::uint8_t;

// Rows [first, ...) of one image stage, `w` bytes each.
struct Rows {
  u8* base;
  int first;
  int w;
  u8* operator()(int r) const { return base + std::ptrdiff_t(r - first) * w; }
};

struct Span {
  int begin, end;
};

// The rows a stage needs so that the rows [r0, r1) of a stage `reach` steps later can
// be had: each 3 by 3 step reaches one row further.
Span Around(int r0, int r1, int reach, int h) { return {std::max(r0 - reach, 0), std::min(r1 + reach, h)}; }

using WindowKernel = void (*)(const u8*, const u8*, const u8*, u8*, int);

// Row r of a 3 by 3 window of `in`; the top and bottom rows keep their own pixels.
void Window(WindowKernel kernel, const Rows& in, const Rows& out, int r, int h) {
  if (r == 0 || r == h - 1) {
    std::memcpy(out(r), in(r), std::size_t(in.w));
  } else {
    kernel(in(r - 1), in(r), in(r + 1), out(r), in.w);
  }
}

// Rows of the stages in one block's area, for blocks of at most `rows` rows: the
// mirrored inputs reach 4 rows beyond the block, the dilated inputs and the excesses
// 3, their erosions 2, the triplet images 1. Each of the 13 stage images and the row
// temporaries is followed by a row that nothing writes, so that a step reading beyond
// the rows it was given reads a row of no image.
constexpr int kInputReach = 4, kExcessReach = 3, kErodedReach = 2, kTripletReach = 1, kRowTemps = 7;
constexpr int kGaps = 1 + 13 + kRowTemps;
std::size_t AreaRows(int rows) {
  return 3 * std::size_t(rows + 2 * kInputReach) + 5 * std::size_t(rows + 2 * kExcessReach) +
         2 * std::size_t(rows + 2 * kErodedReach) + 3 * std::size_t(rows + 2 * kTripletReach) + kRowTemps + kGaps;
}

// One block of rows [r0, r1): triplets, centres and pairs, square-root mapped into
// the float images.
void PrepareBlock(PatternImages& im, bool mirrored, int r0, int r1, u8* area, const pk::ByteKernels& k,
                  const float* table) {
  const int w = im.pattern[0].GetDim(0), h = im.pattern[0].GetDim(1);
  const Span input = Around(r0, r1, kInputReach, h), excess = Around(r0, r1, kExcessReach, h);
  const Span eroded = Around(r0, r1, kErodedReach, h), triplet = Around(r0, r1, kTripletReach, h);
  const int rows = r1 - r0;
  u8* next = area + w;
  auto take = [&](int first, int count) {
    Rows r{next, first, w};
    next += std::size_t(count + 1) * w;
    return r;
  };
  Rows P[3], D[3], S[2], E[2], T[3];
  for (int j = 0; j < 3; ++j) {
    if (mirrored) {
      P[j] = take(input.begin, rows + 2 * kInputReach);
      for (int r = input.begin; r < input.end; ++r) k.reverse(im.pattern[j].GetData() + std::size_t(r) * w, P[j](r), w);
    } else {
      P[j] = {im.pattern[j].GetData(), 0, w};
    }
  }
  for (auto& d : D) d = take(excess.begin, rows + 2 * kExcessReach);
  for (auto& s : S) s = take(excess.begin, rows + 2 * kExcessReach);
  for (auto& e : E) e = take(eroded.begin, rows + 2 * kErodedReach);
  for (auto& t : T) t = take(triplet.begin, rows + 2 * kTripletReach);
  u8* temp[kRowTemps];
  for (auto& t : temp) t = take(0, 1).base;

  for (int j = 0; j < 3; ++j)
    for (int r = excess.begin; r < excess.end; ++r) Window(k.dilateRow, P[j], D[j], r, h);
  // Each pattern's excess over the neighbourhoods of the other two, cleaned of specks
  // (an opening below 3 clears a pixel), the two added.
  const int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    for (int s = 0; s < 2; ++s) {
      for (int r = excess.begin; r < excess.end; ++r) k.subtractClip(P[i](r), D[others[i][s]](r), S[s](r), w);
      for (int r = eroded.begin; r < eroded.end; ++r) Window(k.erodeRow, S[s], E[s], r, h);
    }
    for (int r = triplet.begin; r < triplet.end; ++r) {
      Window(k.dilateRow, E[0], {temp[0], r, w}, r, h);
      Window(k.dilateRow, E[1], {temp[1], r, w}, r, h);
      k.addKept(S[0](r), temp[0], S[1](r), temp[1], T[i](r), w);
    }
  }
  // The centres: each triplet image less the neighbourhoods of the other two.
  for (int r = r0; r < r1; ++r) {
    for (int i = 0; i < 3; ++i) {
      Window(k.dilateRow, T[others[i][0]], {temp[0], r, w}, r, h);
      Window(k.dilateRow, T[others[i][1]], {temp[1], r, w}, r, h);
      k.subtractClip(T[i](r), temp[0], temp[2], w);
      k.subtractClip(temp[2], temp[1], temp[2], w);
      k.lookup(temp[2], table, im.patternFloat[i].GetData() + std::size_t(r) * w, w);
      k.lookup(T[i](r), table, im.patternFloat[3 + i].GetData() + std::size_t(r) * w, w);
    }
    for (int q = 0; q < 4; q += 2) {
      const u8* a = im.pairs[q].GetData() + std::size_t(r) * w;
      const u8* b = im.pairs[q + 1].GetData() + std::size_t(r) * w;
      if (mirrored) {
        k.reverse(a, temp[3], w);
        k.reverse(b, temp[4], w);
        a = temp[3];
        b = temp[4];
      }
      k.suppressPair(a, b, temp[5], temp[6], w);
      k.lookup(temp[5], table, im.pairsFloat[q].GetData() + std::size_t(r) * w, w);
      k.lookup(temp[6], table, im.pairsFloat[q + 1].GetData() + std::size_t(r) * w, w);
    }
  }
}

}  // namespace

bool PrepareForEnhancement(PatternImages& images, bool mirrored) {
  if (!InputsAgree(images, "PrepareForEnhancement")) return false;
  const int w = images.pattern[0].GetDim(0), h = images.pattern[0].GetDim(1);
  bool ok = true;
  for (int i = 0; i < 6; ++i) ok = ok && images.patternFloat[i].Allocate({w, h}, images.pattern[i % 3].GetSpacing());
  for (int q = 0; q < 4; ++q) ok = ok && images.pairsFloat[q].Allocate({w, h}, images.pairs[q].GetSpacing());
  // Blocks: about two per thread, so that a thread the system keeps waiting holds up
  // little; one thread takes larger blocks, which repeat fewer rows around them.
  const int threads = omp_get_max_threads();
  const int rows = threads <= 1 ? std::min(h, 48) : std::max(8, (h + 2 * threads - 1) / (2 * threads));
  const std::size_t area = AreaRows(rows) * std::size_t(w);
  if (ok) {
    try {
      if (images.blockRows.size() < area * std::size_t((h + rows - 1) / rows))
        images.blockRows.resize(area * std::size_t((h + rows - 1) / rows));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    QLOG_ERROR("PrepareForEnhancement: cannot allocate the images of {} x {}", w, h);
    return false;
  }
  const pk::ByteKernels& kernels = pk::BestByteKernels();
  const float* table = SquareRootTable().data();
  u8* areas = images.blockRows.data();
  ForBlocks(h, rows, [&](std::int64_t r0, std::int64_t r1) {
    PrepareBlock(images, mirrored, int(r0), int(r1), areas + std::size_t(r0 / rows) * area, kernels, table);
  });
  return true;
}

bool PreparePatternImagesByte(PatternImages& images) {
  if (!InputsAgree(images, "PreparePatternImagesByte")) return false;
  return Separate(images.pattern, images.pairs, images.scratch) && Convert(images, 6);
}

bool PreparePatternImagesFloat(PatternImages& images) {
  if (!InputsAgree(images, "PreparePatternImagesFloat")) return false;
  // The working images 3..5 are rebuilt from 0..2 by the steps, so only the inputs
  // are converted.
  return Convert(images, 3) && Separate(images.patternFloat, images.pairsFloat, images.scratchFloat);
}

}  // namespace quarra
