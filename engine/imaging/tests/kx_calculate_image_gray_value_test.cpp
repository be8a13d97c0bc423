// KXCalculateImageGrayValue as the host calls it, with and without an engine.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "engine/imaging/tests/support/TiffFixtures.h"

namespace {

// Entry 3 of uniform 180: every block's brightest fifth is 180.
std::vector<unsigned char> Entry() {
  return quarra::testing::MakeTiff({544, 240}, std::vector<std::uint16_t>(544 * 240, 180));
}

TEST(KXCalculateImageGrayValue, NeedsAnEngine) {
  const auto tiff = Entry();
  KXImage images[4] = {};
  images[3] = {static_cast<int>(tiff.size()), tiff.data()};
  KXFrameInfo info{0, 0, 4};
  // The preset -5 shows whether the call wrote to gray; a refused call must leave it alone.
  int gray = -5;
  EXPECT_EQ(KXCalculateImageGrayValue(images, &info, &gray), 0);
  EXPECT_EQ(gray, -5);
}

TEST(KXCalculateImageGrayValue, CountsAndPointersWithAnEngine) {
  const auto root = quarra::testing::MakeTempFolder("gray");
  quarra::testing::WriteCalibration(root);
  ASSERT_EQ(KXInitialize(root.c_str(), "1.5", true), 1);
  const auto tiff = Entry();
  KXImage images[8] = {};
  // The entry only points into tiff, which must therefore outlive the calls below.
  images[3] = {static_cast<int>(tiff.size()), tiff.data()};

  // Counts from 0 to 8 are accepted. Below 4 there is no entry 3, which still succeeds but with a
  // gray value of 0; -1 and 9 return 0 and leave gray at -5.
  struct Case {
    int count;
    int result;
    int gray;
  } cases[] = {{4, 1, 180}, {8, 1, 180}, {0, 1, 0}, {3, 1, 0}, {-1, 0, -5}, {9, 0, -5}};
  for (const Case& c : cases) {
    KXFrameInfo info{0, 0, c.count};
    int gray = -5;
    EXPECT_EQ(KXCalculateImageGrayValue(images, &info, &gray), c.result) << c.count;
    EXPECT_EQ(gray, c.gray) << c.count;
  }
  KXFrameInfo info{0, 0, 4};
  int gray = -5;
  EXPECT_EQ(KXCalculateImageGrayValue(nullptr, &info, &gray), 0);
  EXPECT_EQ(KXCalculateImageGrayValue(images, nullptr, &gray), 0);
  EXPECT_EQ(KXCalculateImageGrayValue(images, &info, nullptr), 0);
  // A damaged entry 3 or a negative size reads as no image.
  images[3].size = -1;
  // Unlike a null argument, an unusable entry counts as success, so a caller can't tell it from a
  // dark image by the return value.
  EXPECT_EQ(KXCalculateImageGrayValue(images, &info, &gray), 1);
  EXPECT_EQ(gray, 0);

  // The engine goes first, then the log, and last the folder the engine was started on.
  KXRelease();
  quarra::ShutdownLoggingForTesting();
  std::filesystem::remove_all(root);
}

}  // namespace
