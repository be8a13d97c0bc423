#pragma once
// Logarithmic tone mapping of the colour camera's dark, uneven images. Two statistics
// of the luminance drive it: the mean luminance of the brightest of 4 by 4 blocks sets
// how far the mapping reaches, the geometric mean of the luminance (the key) sets its
// base. One thread uses an object at a time; the object runs its row loops on the
// task pool and keeps its working memory between images.
#include <array>
#include <functional>
#include <vector>

#include "engine/core/memory/ImageTypes.h"

namespace quarra {

class ColorCorrection {
 public:
  ColorCorrection() = default;
  ~ColorCorrection() = default;
  ColorCorrection(const ColorCorrection&) = delete;
  ColorCorrection& operator=(const ColorCorrection&) = delete;

  // Fills the luminance, reach and key. False (with a log line, statistics untouched)
  // for an image without a whole block, i.e. under 4 by 4 pixels.
  bool Analyze(const TImage<Rgb, 2>& image);
  // Analyze, then brightens the image in place; an image Analyze refuses is left as is.
  void Apply(TImage<Rgb, 2>& image);
  // The same, handing each row to done(r, row) as soon as it is corrected, on the
  // thread that corrected it (rows in no set order, several at once): a caller's own
  // pass over the rows while they are still in the cache. The rows of an image that
  // cannot be corrected are handed over as they are. `done` should capture no more
  // than a pointer, so that it is not copied to the heap.
  using RowDone = std::function<void(int, const Rgb*)>;
  void Apply(TImage<Rgb, 2>& image, const RowDone& done);
  // Corrects a caller's buffer of W by H pixels of 3 or 4 bytes in place (the fourth
  // byte untouched). Returns false, buffer unchanged, for a null buffer, other pixel
  // sizes, W or H <= 0 or a buffer beyond the int range.
  static bool CorrectBuffer(unsigned char* buffer, int width, int height, int bytesPerPixel);

  float Reach() const { return reach; }
  float Key() const { return key; }
  const Imagefloat_pool& Luminance() const { return luminance; }
  const Imagefloat_pool& Gain() const { return gain; }

  // Entry i is log2(i / 1000) to six significant digits, entry 0 equal to entry 1.
  static const std::array<double, 2001>& LogTable();
  // The table entry of x: min(truncate(1000 x), 2000), negative x giving entry 0.
  static double LookupLog(float x);

 private:
  float reach = 0.0f;
  float key = 0.0f;
  Imagefloat_pool luminance;
  Imagefloat_pool gain;
  // Per-row partial sums of Analyze: the 4 block sums and the log sum of each row.
  std::vector<double> blockRows, logRows;
  // The mapped luminance of each log table entry, for this image's key and reach.
  std::array<float, 2001> mapped{};
};

}  // namespace quarra
