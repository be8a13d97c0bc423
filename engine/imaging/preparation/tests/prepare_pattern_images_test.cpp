#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/preparation/ImageRows.h"
#include "engine/imaging/preparation/PatternFilters.h"
#include "engine/imaging/preparation/PreparePatternImages.h"
#include "platform/Os.h"

namespace quarra {
namespace {

constexpr int kHalf = 272, kWide = 544, kRows = 240;
constexpr int kPeriod = 12;  // half-width columns: stripes of patterns 0, 1, 2 side by side

// Which pattern lights half-width column c, and how far into its 4-column stripe.
int PatternOf(int c) { return (c % kPeriod) / 4; }
int PlaceOf(int c) { return c % 4; }
// Widened column x comes from half-width column x / 2; the stripe centre is at 3..4.
bool StripeCentre(int x, int pattern) {
  const int c = x / 2;
  return PatternOf(c) == pattern && (x % 8 == 3 || x % 8 == 4);
}

// A frame: three triplet-stripe images (a stripe bleeding a little into its
// neighbours) and two complementary square-wave pairs, all with noise. Noise below 3
// never survives the preparation; stronger noise leaves a few specks.
void MakeFrame(PatternImages& im, unsigned seed, int maxNoise = 7) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(0, maxNoise);
  const int profile[4] = {110, 210, 215, 120};
  for (int p = 0; p < 3; ++p) {
    Image2c half;
    ASSERT_TRUE(half.Allocate({kHalf, kRows}, {1, 1}));
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kHalf; ++c) {
        int v = 12;
        if (PatternOf(c) == p) v = profile[PlaceOf(c)];
        else if (PatternOf(c + 1) == p || PatternOf(c + kPeriod - 1) == p) v = 40;  // bleeding
        half.GetData()[r * kHalf + c] = static_cast<unsigned char>(v + noise(rng));
      }
    WidenImage(half, im.pattern[p]);
  }
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(im.pairs[k].Allocate({kWide, kRows}, {1, 1}));
    const int period = k < 2 ? 16 : 24;
    for (int r = 0; r < kRows; ++r)
      for (int x = 0; x < kWide; ++x) {
        const bool on = ((x / (period / 2)) % 2 == 0) == (k % 2 == 0);
        im.pairs[k].GetData()[r * kWide + x] = static_cast<unsigned char>((on ? 180 : 30) + noise(rng));
      }
  }
}

std::vector<float> Results(const PatternImages& im) {
  std::vector<float> all;
  for (auto& f : im.patternFloat) all.insert(all.end(), f.GetData(), f.GetData() + f.GetElementCount());
  for (auto& f : im.pairsFloat) all.insert(all.end(), f.GetData(), f.GetData() + f.GetElementCount());
  return all;
}

class Preparation : public ::testing::Test {
 protected:
  void TearDown() override { os::OverrideCpuFeaturesForTesting(0); }
};

TEST_F(Preparation, VariantsAgreeAndTheAvxRunIsBitExact) {
  PatternImages scalar, byte;
  MakeFrame(scalar, 1);
  MakeFrame(byte, 1);
  os::OverrideCpuFeaturesForTesting(0);
  ASSERT_TRUE(PreparePatternImagesFloat(scalar));
  ASSERT_TRUE(PreparePatternImagesByte(byte));
  const auto reference = Results(scalar);
  ASSERT_EQ(reference.size(), std::size_t(10) * kWide * kRows);
  // Integral inputs and a factor of 1 leave nothing to truncate: the byte run matches.
  EXPECT_EQ(Results(byte), reference);

  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX on this processor";
  PatternImages avx;
  MakeFrame(avx, 1);
  os::OverrideCpuFeaturesForTesting(1);
  ASSERT_TRUE(PreparePatternImagesFloat(avx));
  const auto vector = Results(avx);
  ASSERT_EQ(vector.size(), reference.size());
  EXPECT_EQ(std::memcmp(vector.data(), reference.data(), reference.size() * sizeof(float)), 0);
}

TEST_F(Preparation, PatternsComeOutSeparated) {
  PatternImages im;
  MakeFrame(im, 2, 2);
  ASSERT_TRUE(PreparePatternImagesFloat(im));
  for (int p = 0; p < 3; ++p) {
    for (int stage : {0, 3}) {
      const Imagefloat_pool& out = im.patternFloat[stage + p];
      ASSERT_EQ(out.GetDim(0), kWide);
      int centresLit = 0, centres = 0, foreign = 0;
      for (int r = 1; r < kRows - 1; ++r)
        for (int x = 8; x < kWide - 8; ++x) {
          const float v = out.GetData()[r * kWide + x];
          if (StripeCentre(x, p)) {
            ++centres;
            centresLit += v > 0;
          }
          // The triplets may keep a pattern's bleeding into a neighbour's edge (one
          // excess of the two survives there); the centres are free of it.
          const bool other = stage == 0 ? PatternOf(x / 2) != p
                                        : StripeCentre(x, (p + 1) % 3) || StripeCentre(x, (p + 2) % 3);
          foreign += other && v > 0;
        }
      SCOPED_TRACE("image " + std::to_string(stage + p));
      EXPECT_EQ(centresLit, centres);
      EXPECT_EQ(foreign, 0);
    }
  }
  // The centre images are the triplet images thinned, never widened.
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < kWide * kRows; ++i)
      if (im.patternFloat[p].GetData()[i] > 0) {
        ASSERT_GT(im.patternFloat[3 + p].GetData()[i], 0) << p << " " << i;
      }

  // Pairs: the brighter image keeps about 150, the other 0.
  for (int k = 0; k < 4; ++k) {
    const int period = k < 2 ? 16 : 24;
    for (int r = 0; r < kRows; r += 17)
      for (int x = 0; x < kWide; ++x) {
        const bool on = ((x / (period / 2)) % 2 == 0) == (k % 2 == 0);
        const float v = im.pairsFloat[k].GetData()[r * kWide + x];
        if (on) {
          ASSERT_NEAR(v, 150, 2) << k << " " << x;
        } else {
          ASSERT_EQ(v, 0) << k << " " << x;
        }
      }
  }
}

// Inputs of w by h: slanted stripes of each pattern and of each pair, bright with
// some spread, between them values near the thresholds of 3 and 4 and a few bright
// specks.
void MakeInputs(PatternImages& im, int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  auto dim = [&] { return static_cast<unsigned char>(rng() % 50 == 0 ? rng() % 256 : rng() % 9); };
  auto lit = [&](int low) { return static_cast<unsigned char>(low + rng() % (256 - low)); };
  for (int p = 0; p < 3; ++p) {
    ASSERT_TRUE(im.pattern[p].Allocate({w, h}, {1, 1}));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        im.pattern[p].GetData()[y * w + x] = (x / 9 + y / 5) % 3 == p ? lit(60) : dim();
  }
  for (int q = 0; q < 4; ++q) {
    ASSERT_TRUE(im.pairs[q].Allocate({w, h}, {1, 1}));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        im.pairs[q].GetData()[y * w + x] = (x / 5 + y / 4) % 2 == q % 2 ? lit(100) : dim();
  }
}

// The fused preparation against the steps it stands for, on the frame size and on odd
// sizes (narrower than a vector, one vector and a tail, fewer rows than a block), in
// row blocks for one thread and for eight, with the scalar and the AVX2 kernels.
TEST_F(Preparation, ForEnhancementIsTheStepsItFuses) {
  const int sizes[][2] = {{kWide, kRows}, {37, 23}, {35, 40}, {67, 9}, {2, 5}, {1, 3}, {40, 1}, {3, 2}};
  const int team = omp_get_max_threads();
  for (const auto& size : sizes)
    for (const bool mirrored : {false, true}) {
      const int w = size[0], h = size[1];
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (mirrored ? " mirrored" : ""));
      PatternImages reference, fused, inputs;
      // The frame size takes generator-like frames, the odd sizes slanted stripes.
      for (PatternImages* im : {&reference, &fused, &inputs}) {
        if (w == kWide && h == kRows) {
          MakeFrame(*im, 4);
        } else {
          MakeInputs(*im, w, h, unsigned(w * 31 + h));
        }
      }
      if (mirrored) {
        for (int p = 0; p < 3; ++p) MirrorRows(reference.pattern[p]);
        for (auto& q : reference.pairs) MirrorRows(q);
      }
      os::OverrideCpuFeaturesForTesting(0);
      ASSERT_TRUE(PreparePatternImagesFloat(reference));
      for (auto& f : reference.patternFloat) MapSquareRoot(f);
      for (auto& f : reference.pairsFloat) MapSquareRoot(f);
      const auto want = Results(reference);
      for (const int cpu : {0, 3}) {
        if (cpu != 0 && !__builtin_cpu_supports("avx2")) continue;
        for (const int threads : {1, 8}) {
          for (const unsigned char stale : {0, 255}) {
            SCOPED_TRACE("cpu bits " + std::to_string(cpu) + ", threads " + std::to_string(threads) + ", stale " +
                         std::to_string(stale));
            os::OverrideCpuFeaturesForTesting(cpu);
            omp_set_num_threads(threads);
            // Working rows left dark or bright: a step that reads a row it never
            // wrote shows through one or the other.
            fused.blockRows.assign(std::size_t(1) << 22, stale);
            ASSERT_TRUE(PrepareForEnhancement(fused, mirrored));
            const auto got = Results(fused);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0);
            for (int p = 0; p < 3; ++p)
              EXPECT_EQ(std::memcmp(fused.pattern[p].GetData(), inputs.pattern[p].GetData(), std::size_t(w) * h), 0);
            for (int q = 0; q < 4; ++q)
              EXPECT_EQ(std::memcmp(fused.pairs[q].GetData(), inputs.pairs[q].GetData(), std::size_t(w) * h), 0);
          }
        }
      }
      omp_set_num_threads(team);
    }
}

TEST_F(Preparation, InputsOfDifferentSizesAreRefused) {
  PatternImages im;
  MakeFrame(im, 3);
  ASSERT_TRUE(im.pairs[2].Allocate({kWide, kRows - 1}, {1, 1}));
  testing::LogCapture log;
  EXPECT_FALSE(PreparePatternImagesByte(im));
  EXPECT_FALSE(PreparePatternImagesFloat(im));
  EXPECT_FALSE(PrepareForEnhancement(im, true));
  EXPECT_EQ(log.Count("not all one size"), 3);
  EXPECT_EQ(im.patternFloat[0].GetData(), nullptr);
}

}  // namespace
}  // namespace quarra
