/*
 * Checks the closed box that a default CameraParameters accepts, and the single SystemParameters
 * instance with its defaults. The second test reads the shared Algorithm record, so a test in the
 * same process that leaves it changed makes this one fail.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/config/SystemParameters.h"

using quarra::CameraParameters;
using quarra::SystemParameters;

TEST(CameraParameters, FieldBoundsAreInclusive) {
  const CameraParameters camera;
  struct Case {
    float x, y, z;
    bool inside;
  };
  // The limits are 8 in x, 7 in y and 11 in z: a value on the limit is inside, 0.01 beyond is
  // outside.
  for (Case c : {Case{0, 0, 11.0f, true}, Case{0, 0, -11.0f, true}, Case{0, 0, 11.01f, false},
                 Case{0, 0, -11.01f, false}, Case{8.0f, 0, 0, true}, Case{-8.0f, 0, 0, true},
                 Case{8.01f, 0, 0, false}, Case{0, 7.0f, 0, true}, Case{0, -7.01f, 0, false},
                 Case{8.0f, 7.0f, 11.0f, true}})
    EXPECT_EQ(camera.Contains(c.x, c.y, c.z), c.inside) << c.x << " " << c.y << " " << c.z;
}

TEST(SystemParameters, OneInstanceAcrossThreadsWithScannerDefaults) {
  SystemParameters* seen[2] = {nullptr, nullptr};
  // Each thread writes its own slot, and the joins come before the reads, so no lock is needed.
  std::thread a([&] { seen[0] = &SystemParameters::Instance(); });
  std::thread b([&] { seen[1] = &SystemParameters::Instance(); });
  a.join();
  b.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], &SystemParameters::Instance());

  auto& system = SystemParameters::Instance();
  EXPECT_EQ(system.RoiSize(), std::make_pair(408, 408));
  EXPECT_EQ(system.Calibration().CameraResolution(), std::make_pair(544, 480));
  auto algo = system.Algorithm().Copy();
  EXPECT_EQ(algo.rangeImagingVerticalDownsampling, 3);
  EXPECT_EQ(algo.slot4, 20.0f);
  EXPECT_TRUE(algo.bundleAdjustmentEnable);
}
