/*
 * Stores an atlas and a hole mesh in a running engine, has the texture call write them out as a
 * JPEG, and reads pixels back to see whether the hole was painted. The same stored atlas serves
 * both the painted and the kept-holes export, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "engine/frame/EngineHandle.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(KXUpdateTextureImages, ReRendersTheEnginesStoredAtlases) {
  // Drops any engine left in the process, so the next call really runs without one.
  KXRelease();
  EXPECT_EQ(KXUpdateTextureImages(0, 255, 0, 0, 0), 0);  // no engine

  const fs::path root = quarra::testing::MakeTempFolder("texture_export");
  quarra::testing::WriteCalibration(root);
  ASSERT_EQ(KXInitialize(root.c_str(), "1.5", true), 1);
  const std::shared_ptr<quarra::QuarraAlgorithm> engine = quarra::CurrentEngine();
  ASSERT_NE(engine, nullptr);
  const auto& store = engine->TextureManager();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->RootFolder(), root);

  quarra::ImageRgb atlas;
  ASSERT_TRUE(atlas.Allocate({64, 64}, {1.0f, 1.0f}));
  for (std::size_t i = 0; i < atlas.GetElementCount(); ++i) atlas.GetData()[i] = quarra::Rgb{20, 40, 200};
  store->SetTextureImage(atlas, 1);
  // A hole over the top-left corner of the atlas.
  quarra::Mesh holes;
  // The vertices carry no positions; the texture coordinates alone place the hole.
  holes.SetVertices(3, nullptr);
  const std::int32_t face[3] = {0, 1, 2};
  holes.SetFaces(1, face);
  // v = 1 is the top row, so on 64 pixels the corners fall at (0, 0), (32, 0) and (0, 32): pixel
  // (4, 4) is inside, (60, 60) outside.
  const float uv[6] = {0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.5f};
  holes.SetTextureCoordinates(uv);
  store->SetHoleMesh(holes, 1);

  // Bytes above 255 wrap: 511 is 255, 256 is 0.
  EXPECT_EQ(KXUpdateTextureImages(0, 511, 256, 0, 0), 1);
  const cv::Mat written = cv::imread((root / "Output" / "upper.jpg").string(), cv::IMREAD_COLOR);
  ASSERT_EQ(written.cols, 64);
  // OpenCV loads pixels as blue, green, red, so index 2 is red; the bounds allow for JPEG loss.
  const cv::Vec3b hole = written.at<cv::Vec3b>(4, 4), outside = written.at<cv::Vec3b>(60, 60);
  EXPECT_GT(hole[2], 240);
  EXPECT_LT(hole[1], 15);
  EXPECT_NEAR(outside[0], 200, 6);

  // Keeping the holes writes the restored atlas.
  EXPECT_EQ(KXUpdateTextureImages(1, 255, 0, 0, 0), 1);
  const cv::Mat kept = cv::imread((root / "Output" / "upper.jpg").string(), cv::IMREAD_COLOR);
  // Blue is back at the hole's pixel, so the earlier painting did not alter the stored atlas.
  EXPECT_NEAR(kept.at<cv::Vec3b>(4, 4)[0], 200, 6);

  quarra::ImageRgb empty;
  store->SetTextureImage(empty, 0);
  EXPECT_EQ(KXUpdateTextureImages(0, 255, 0, 0, 0), 0);

  // The engine and its log are closed before their folder is deleted.
  KXRelease();
  quarra::ShutdownLoggingForTesting();
  fs::remove_all(root);
}

}  // namespace
