/*
 * Times ColorCorrection::Apply on one 272 by 240 image of random, rather dark colours.
 */
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/imaging/preparation/ColorCorrection.h"

namespace {

void BM_ColorCorrectionApply(benchmark::State& state) {
  const int w = 272, h = 240;
  std::mt19937 rng(1);
  std::vector<quarra::Rgb> frame(w * h);
  for (auto& p : frame) p = {std::uint8_t(rng() % 120), std::uint8_t(rng() % 90), std::uint8_t(rng() % 60)};
  quarra::ImageRgb_pool image;
  image.Allocate({w, h}, {1, 1});
  quarra::ColorCorrection correction;
  for (auto _ : state) {
    // Every pass starts from the same pixels, whatever Apply did to the image; this copy is part
    // of the measured time.
    std::memcpy(image.GetData(), frame.data(), frame.size() * sizeof(quarra::Rgb));
    correction.Apply(image);
    benchmark::DoNotOptimize(image.GetData());
  }
  // One item is a whole image, not a pixel.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColorCorrectionApply)->Unit(benchmark::kMicrosecond);

}  // namespace
