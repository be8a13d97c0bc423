/*
 * Runs the pattern filters over whole images, changing the first image in place, except for
 * ToFloat, which fills a second one. A filter checks its images, builds any 3 by 3 window result
 * it needs in scratch memory, then makes an elementwise pass by rows. Float filters use the AVX or
 * scalar row kernels, while the byte filters have their own loops here. The scratch is shared by
 * all callers, so the filters that use it hold its mutex until their last pixel is written. A size
 * mismatch or a failed scratch allocation leaves the images unchanged.
 */
#include "engine/imaging/preparation/PatternFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "engine/core/util/Log.h"
#include "engine/imaging/preparation/ParallelThreshold.h"
#include "engine/imaging/preparation/PatternFilterKernels.h"
#include "platform/Os.h"

namespace quarra {
namespace {

namespace pk = pattern_kernels;
using Bytes = TImage<unsigned char, 2>;
using Floats = TImage<float, 2>;

const pk::FloatKernels& Kernels() { return os::HasAvx() ? pk::AvxKernels() : pk::ScalarKernels(); }

// Also false, but without an error line, when the sizes agree and either image has no data; the
// filters then simply do nothing.
template <typename A, typename B>
bool SameSize(const A& a, const B& b, const char* what) {
  if (a.GetDim(0) == b.GetDim(0) && a.GetDim(1) == b.GetDim(1)) return a.GetData() && b.GetData();
  QLOG_ERROR("{}: images of {} x {} and {} x {}", what, a.GetDim(0), a.GetDim(1), b.GetDim(0), b.GetDim(1));
  return false;
}

// Scratch rows of the morphology, kept between calls and grown to the largest image.
struct Scratch {
  // Held for a whole filter, so filters that use the scratch run one after another. It is not
  // recursive: a filter holding it must not call another that locks it.
  std::mutex mutex;
  // Two buffers, because RemoveSpecks reads the eroded image while it writes the dilated one;
  // SubtractDilated uses only the first.
  std::vector<float> floats[2];
  std::vector<unsigned char> bytes[2];
};
Scratch& TheScratch() {
  static Scratch s;
  return s;
}

template <typename T>
bool Grow(std::vector<T>& v, std::size_t n, const char* what) {
  // A buffer never shrinks, so it can be longer than the image and hold old values past or within
  // it; the window pass overwrites the first w * h. Growing may move the data, so take data() only
  // after this call.
  if (v.size() >= n) return true;
  try {
    v.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("{}: no memory for {} scratch elements", what, n);
    return false;
  }
}

// 3 by 3 max (kMax) or min of `src` into `dst`; the one-pixel border copies `src`.
// Separable: the column extreme of three rows first, then the extreme of three
// neighbours in that row (exact in any order, and both loops vectorise).
template <bool kMax>
void WindowBytes(const unsigned char* src, unsigned char* dst, int w, int h) {
  auto pick = [](unsigned char a, unsigned char b) -> unsigned char {
    if constexpr (kMax) {
      return a < b ? b : a;
    } else {
      return b < a ? b : a;
    }
  };
#pragma omp parallel if (std::size_t(w) * h >= kParallelPixels)
  {
    // One column buffer for each thread, since rows are computed at the same time.
    std::vector<unsigned char> column(std::size_t(w > 0 ? w : 0));
#pragma omp for schedule(dynamic, 16)
    for (int r = 0; r < h; ++r) {
      const unsigned char* mid = src + std::size_t(r) * w;
      unsigned char* out = dst + std::size_t(r) * w;
      // The first and last rows lack a neighbour above or below, and a row narrower than 3 has no
      // inner pixel, so these are copied whole.
      if (r == 0 || r == h - 1 || w < 3) {
        std::memcpy(out, mid, std::size_t(w));
        continue;
      }
      const unsigned char* up = mid - w;
      const unsigned char* down = mid + w;
      unsigned char* col = column.data();
#pragma omp simd
      // Runs over all w columns, because the inner pixels 1 and w - 2 read columns 0 and w - 1.
      // For the rows 1 2 3, 4 9 6 and 7 8 5 the column maxima are 7 9 6, and the window maximum is
      // 9.
      for (int c = 0; c < w; ++c) col[c] = pick(pick(up[c], mid[c]), down[c]);
      out[0] = mid[0];
      out[w - 1] = mid[w - 1];
#pragma omp simd
      for (int c = 1; c < w - 1; ++c) out[c] = pick(pick(col[c - 1], col[c]), col[c + 1]);
    }
  }
}

template <bool kMax>
void WindowFloats(const pk::FloatKernels& k, const float* src, float* dst, int w, int h) {
  const auto row = kMax ? k.dilateRow : k.erodeRow;
#pragma omp parallel for schedule(dynamic, 16) if (std::size_t(w) * h >= kParallelPixels)
  for (int r = 0; r < h; ++r) {
    const float* mid = src + std::size_t(r) * w;
    float* out = dst + std::size_t(r) * w;
    // The kernel reads the rows above and below, so it may run only on inner rows; it copies the
    // left and right border pixels itself.
    if (r == 0 || r == h - 1) {
      for (int c = 0; c < w; ++c) out[c] = mid[c];
    } else {
      row(mid - w, mid, mid + w, out, w);
    }
  }
}

// Row-parallel elementwise pass over n = w * h pixels.
template <typename Fn>
void ByRows(int w, int h, Fn&& fn) {
#pragma omp parallel for schedule(dynamic, 16) if (std::size_t(w) * h >= kParallelPixels)
  // fn receives the index of the row's first pixel and the row length: row 2 of a 640 wide image
  // gives 1280 and 640. It must write only inside that range, as other rows may be running.
  for (int r = 0; r < h; ++r) fn(std::size_t(r) * w, std::size_t(w));
}

// Entry i is sqrt(255 i) rounded to six significant digits by going through text: entry 2 is
// 22.5832. Using the root directly would change the low bits of many entries. The ends map to
// themselves, 0 to 0 and 255 to 255.
std::array<float, 256> MakeSquareRootTable() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", std::sqrt(255.0 * i));
    t[i] = std::strtof(text, nullptr);
  }
  return t;
}

}  // namespace

void SuppressPair(Bytes& a, Bytes& b, float factor) {
  if (!SameSize(a, b, "SuppressPair")) return;
  unsigned char* pa = a.GetData();
  unsigned char* pb = b.GetData();
  // The factor of 1 used by the preparation needs no conversion to float.
  const bool unit = factor == 1.0f;
  ByRows(a.GetDim(0), a.GetDim(1), [&](std::size_t at, std::size_t n) {
    // The four inputs are copies, so writing oa and ob, which refer to the same pixels, cannot
    // disturb them. The products arrive truncated: 100 against 61 with factor 0.5 subtracts 30 and
    // leaves 70 and 0.
    auto rule = [](int va, int vb, int sa, int sb, unsigned char& oa, unsigned char& ob) {
      int na = 0, nb = 0;
      if (vb < va) na = std::max(va - sb, 0);
      if (va < vb) nb = std::max(vb - sa, 0);
      oa = static_cast<unsigned char>(na < 4 ? 0 : std::min(na, 255));
      ob = static_cast<unsigned char>(nb < 4 ? 0 : std::min(nb, 255));
    };
    if (unit) {
      // Byte arithmetic only, so the loop vectorises.
      unsigned char* ra = pa + at;
      unsigned char* rb = pb + at;
#pragma omp simd
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned char va = ra[i], vb = rb[i];
        const unsigned char low = va < vb ? va : vb;
        // Gives what rule gives for a factor of 1: the smaller pixel's difference is 0, and
        // neither subtraction can wrap.
        const unsigned char na = va - low, nb = vb - low;
        ra[i] = na < 4 ? 0 : na;
        rb[i] = nb < 4 ? 0 : nb;
      }
    } else {
      for (std::size_t i = at; i < at + n; ++i)
        rule(pa[i], pb[i], int(float(pa[i]) * factor), int(float(pb[i]) * factor), pa[i], pb[i]);
    }
  });
}

void SuppressPair(Floats& a, Floats& b, float factor) {
  if (!SameSize(a, b, "SuppressPair")) return;
  const auto& k = Kernels();
  float* pa = a.GetData();
  float* pb = b.GetData();
  ByRows(a.GetDim(0), a.GetDim(1), [&](std::size_t at, std::size_t n) { k.suppressPair(pa + at, pb + at, n, factor); });
}

// Dilating b first makes a lose brightness one pixel around b's bright areas too. With factor 1, a
// pixel of 60 beside a 50 in b keeps 10, and one of 52 falls to 2 and is cleared.
void SubtractDilated(Bytes& a, const Bytes& b, float factor) {
  if (!SameSize(a, b, "SubtractDilated")) return;
  const int w = a.GetDim(0), h = a.GetDim(1);
  Scratch& s = TheScratch();
  // Taken before Grow, because another call could otherwise resize the buffer or overwrite it
  // during the passes below.
  std::lock_guard lock(s.mutex);
  if (!Grow(s.bytes[0], a.GetElementCount(), "SubtractDilated")) return;
  unsigned char* d = s.bytes[0].data();
  WindowBytes<true>(b.GetData(), d, w, h);
  unsigned char* pa = a.GetData();
  ByRows(w, h, [&](std::size_t at, std::size_t n) {
    auto keep = [](int t) { return static_cast<unsigned char>(t >= 3 ? std::min(t, 255) : 0); };
    if (factor == 1.0f) {
      unsigned char* ra = pa + at;
      const unsigned char* rd = d + at;
#pragma omp simd
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned char t = ra[i] > rd[i] ? ra[i] - rd[i] : 0;
        ra[i] = t < 3 ? 0 : t;
      }
    } else {
      // The difference is truncated before the threshold: 10 - 5 * 1.5 = 2.5 becomes 2 and is
      // cleared, while 3.25 becomes 3 and stays. The float overload keeps the fraction.
      for (std::size_t i = at; i < at + n; ++i) pa[i] = keep(int(float(pa[i]) - float(d[i]) * factor));
    }
  });
}

void SubtractDilated(Floats& a, const Floats& b, float factor) {
  if (!SameSize(a, b, "SubtractDilated")) return;
  const int w = a.GetDim(0), h = a.GetDim(1);
  const auto& k = Kernels();
  Scratch& s = TheScratch();
  std::lock_guard lock(s.mutex);
  if (!Grow(s.floats[0], a.GetElementCount(), "SubtractDilated")) return;
  float* d = s.floats[0].data();
  WindowFloats<true>(k, b.GetData(), d, w, h);
  float* pa = a.GetData();
  ByRows(w, h, [&](std::size_t at, std::size_t n) { k.subtractClip(pa + at, d + at, n, factor); });
}

// Erosion followed by dilation decides which pixels stay, and those keep their original value. A
// lone inner 200 on black erodes to 0 and is removed; an inner 3 by 3 block keeps its centre
// through the erosion, and the dilation brings back all nine. Border pixels pass both windows
// unchanged, so a lone one of 3 or more stays.
void RemoveSpecks(Bytes& image) {
  const int w = image.GetDim(0), h = image.GetDim(1);
  if (!image.GetData() || w == 0 || h == 0) return;
  Scratch& s = TheScratch();
  std::lock_guard lock(s.mutex);
  const std::size_t n = image.GetElementCount();
  if (!Grow(s.bytes[0], n, "RemoveSpecks") || !Grow(s.bytes[1], n, "RemoveSpecks")) return;
  unsigned char* e = s.bytes[0].data();
  unsigned char* o = s.bytes[1].data();
  WindowBytes<false>(image.GetData(), e, w, h);
  // Must read the finished erosion; dilating first would fill gaps instead of dropping small
  // spots.
  WindowBytes<true>(e, o, w, h);
  unsigned char* p = image.GetData();
  ByRows(w, h, [&](std::size_t at, std::size_t m) {
    unsigned char* rp = p + at;
    const unsigned char* ro = o + at;
#pragma omp simd
    for (std::size_t i = 0; i < m; ++i) rp[i] = ro[i] < 3 ? 0 : rp[i];
  });
}

void RemoveSpecks(Floats& image) {
  const int w = image.GetDim(0), h = image.GetDim(1);
  if (!image.GetData() || w == 0 || h == 0) return;
  const auto& k = Kernels();
  Scratch& s = TheScratch();
  std::lock_guard lock(s.mutex);
  const std::size_t n = image.GetElementCount();
  if (!Grow(s.floats[0], n, "RemoveSpecks") || !Grow(s.floats[1], n, "RemoveSpecks")) return;
  float* e = s.floats[0].data();
  float* o = s.floats[1].data();
  WindowFloats<false>(k, image.GetData(), e, w, h);
  WindowFloats<true>(k, e, o, w, h);
  float* p = image.GetData();
  ByRows(w, h, [&](std::size_t at, std::size_t m) { k.zeroWhereBelow(p + at, o + at, m); });
}

void AddSaturated(Bytes& a, const Bytes& b) {
  if (!SameSize(a, b, "AddSaturated")) return;
  unsigned char* pa = a.GetData();
  const unsigned char* pb = b.GetData();
  ByRows(a.GetDim(0), a.GetDim(1), [&](std::size_t at, std::size_t n) {
    unsigned char* ra = pa + at;
    const unsigned char* rb = pb + at;
#pragma omp simd
    // The test avoids a wrapped byte sum: for 200 and 100, 200 exceeds 155, so the result is 255.
    for (std::size_t i = 0; i < n; ++i) ra[i] = ra[i] > 255 - rb[i] ? 255 : ra[i] + rb[i];
  });
}

void AddSaturated(Floats& a, const Floats& b) {
  if (!SameSize(a, b, "AddSaturated")) return;
  const auto& k = Kernels();
  float* pa = a.GetData();
  const float* pb = b.GetData();
  ByRows(a.GetDim(0), a.GetDim(1), [&](std::size_t at, std::size_t n) { k.addSaturated(pa + at, pb + at, n); });
}

void ToFloat(const Bytes& from, Floats& to) {
  const int w = from.GetDim(0), h = from.GetDim(1);
  if (!to.Allocate({w, h}, from.GetSpacing())) {
    QLOG_ERROR("ToFloat: cannot allocate {} x {}", w, h);
    return;
  }
  // An empty image ends here, after the destination has taken its size and spacing.
  if (!from.GetData() || !to.GetData()) return;
  const unsigned char* in = from.GetData();
  float* out = to.GetData();
  ByRows(w, h, [&](std::size_t at, std::size_t n) {
#pragma omp simd
    for (std::size_t i = at; i < at + n; ++i) out[i] = float(in[i]);
  });
}

const std::array<float, 256>& SquareRootTable() {
  // Built on the first call, once even when threads arrive together; the reference stays valid
  // until the program ends.
  static const std::array<float, 256> table = MakeSquareRootTable();
  return table;
}

void MapSquareRoot(Floats& image) {
  float* p = image.GetData();
  if (!p) return;
  // Fetched before the row pass, so the threads only read a finished table.
  const auto& table = SquareRootTable();
  ByRows(image.GetDim(0), image.GetDim(1), [&](std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i) {
      // The fraction is dropped, not rounded: 12.9 takes entry 12 and -0.5 takes entry 0. Values
      // outside the range give 0, so 256 becomes 0 and not 255.
      const float v = p[i];
      // truncate(v) lies in 0..255 exactly when -1 < v < 256; NaN fails both tests.
      p[i] = (v > -1.0f && v < 256.0f) ? table[int(v)] : 0.0f;
    }
  });
}

}  // namespace quarra
