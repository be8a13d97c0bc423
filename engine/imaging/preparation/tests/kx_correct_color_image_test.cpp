// KXCorrectColorImage as the host calls it: through the C interface, no engine.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "engine/frame/Odontex.h"
#include "engine/imaging/preparation/ColorCorrection.h"

namespace {

// The same arguments give the same bytes, which lets the tests rebuild the untouched input instead
// of keeping a copy.
std::vector<unsigned char> Frame(int w, int h, int bpp, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(std::size_t(w) * h * bpp);
  for (auto& b : v) b = rng() % 100;
  return v;
}

TEST(KXCorrectColorImage, CorrectsThreeAndFourByteBuffers) {
  for (int bpp : {3, 4}) {
    auto host = Frame(272, 240, bpp, 11);
    auto expected = host;
    ASSERT_TRUE(quarra::ColorCorrection::CorrectBuffer(expected.data(), 272, 240, bpp));
    KXCorrectColorImage(host.data(), 272, 240, bpp);
    EXPECT_EQ(host, expected) << bpp;
    // Guards against both calls leaving the buffer alone, which the comparison with the expected
    // bytes could not tell from success.
    EXPECT_NE(host, Frame(272, 240, bpp, 11)) << bpp;
  }
  // Passes if the call merely returns, as there is no buffer to compare.
  KXCorrectColorImage(nullptr, 272, 240, 3);
  auto unchanged = Frame(8, 8, 2, 1);
  KXCorrectColorImage(unchanged.data(), 8, 8, 2);
  EXPECT_EQ(unchanged, Frame(8, 8, 2, 1));
  KXCorrectColorImage(unchanged.data(), -8, 8, 3);
  EXPECT_EQ(unchanged, Frame(8, 8, 2, 1));
}

// The expected images are made one after the other beforehand. The two frames differ in content
// and pixel size, so working data mixed up between the threads would change a result.
TEST(KXCorrectColorImage, TwoThreadsAtOnce) {
  auto a = Frame(272, 240, 3, 5), b = Frame(272, 240, 4, 6);
  auto ea = a, eb = b;
  quarra::ColorCorrection::CorrectBuffer(ea.data(), 272, 240, 3);
  quarra::ColorCorrection::CorrectBuffer(eb.data(), 272, 240, 4);
  for (int round = 0; round < 3; ++round) {
    // Fresh copies each round, because the correction works in place and a second pass would start
    // from corrected pixels.
    auto ca = a, cb = b;
    std::thread ta([&] { KXCorrectColorImage(ca.data(), 272, 240, 3); });
    std::thread tb([&] { KXCorrectColorImage(cb.data(), 272, 240, 4); });
    ta.join();
    tb.join();
    EXPECT_EQ(ca, ea);
    EXPECT_EQ(cb, eb);
  }
}

}  // namespace
