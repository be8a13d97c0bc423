#pragma once
// An engine on a fresh root (calibration with the default optics, AI mode 2) fed with
// frame-driver frames of the harness path through KXScan. Header only: the tests that
// include it link the frame driver.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/config/SystemParameters.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "tools/frame_driver/FrameDriver.h"

namespace quarra::testing {

class DriverScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeTempFolder("driverscan");
    WriteCalibration(root_);
    ASSERT_EQ(KXInitialize(root_.c_str(), "1.5", true), 1);
    KXSetAIMode(2);
    path_ = scanharness::ScanPath();
  }
  void TearDown() override {
    KXRelease();
    ShutdownLoggingForTesting();
    std::filesystem::remove_all(root_);
  }
  // The whole log so far (the logger is drained and closed first).
  std::string Log() {
    ShutdownLoggingForTesting();
    return ReadFile(root_ / "Log" / "Algo.log");
  }
  static framegen::Frame DriverFrame(const Matrix4x4& cameraToWorld) {
    framegen::Frame frame;
    EXPECT_TRUE(framedriver::RenderDriverFrame(cameraToWorld, SystemParameters::Instance().Calibration(),
                                               framegen::FrameOptions{}, frame));
    return frame;
  }
  static std::array<KXImage, KX_FRAME_IMAGE_COUNT> Images(const framegen::Frame& frame) {
    std::array<KXImage, KX_FRAME_IMAGE_COUNT> images{};
    for (int i = 0; i < KX_FRAME_IMAGE_COUNT; ++i)
      images[i] = {static_cast<int>(frame.entries[i].size()), frame.entries[i].data()};
    return images;
  }
  // Frames 0 .. count - 1 of the path, rendered ahead: a catalog reads a gap of half a
  // second between two frames as a pause of the scanner.
  void RenderAhead(int count) {
    for (int k = static_cast<int>(rendered_.size()); k < count; ++k)
      rendered_.push_back(DriverFrame(path_[static_cast<std::size_t>(k)]));
  }
  // KXScan of path frame k into the catalog.
  int ScanFrame(int catalog, int k, float pose[16]) {
    RenderAhead(k + 1);
    const auto images = Images(rendered_[static_cast<std::size_t>(k)]);
    const KXFrameInfo info{0, catalog, KX_FRAME_IMAGE_COUNT};
    return KXScan(images.data(), &info, pose);
  }
  // An engine pose against the truth of path frame k.
  scanharness::PoseError Error(const float pose[16], int k) const {
    return framedriver::DriverPoseError(Matrix4x4(pose), path_[0], path_[static_cast<std::size_t>(k)]);
  }

  std::filesystem::path root_;
  std::vector<Matrix4x4> path_;
  std::vector<framegen::Frame> rendered_;
};

}  // namespace quarra::testing
