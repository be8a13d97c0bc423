/*
 * Checks the calibration's arithmetic in memory, without files: triangulating and projecting back,
 * tilt handling, working resolutions, the correction table and the sharing of one model between
 * handles. Tests write straight into the model and then call Refresh, because derived values such
 * as the tilt's sine and cosine are stored and do not follow a changed field by themselves. The
 * table is tested alone at its borders first, then through both directions of the calibration.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/calibration/CalibrationModel.h"
#include "engine/core/calibration/CalibrationParameters.h"

using quarra::CalibrationParameters;
using quarra::LutTable;
using quarra::Point3f;

namespace {

// The parameter is the tilt angle theta in radians.
class RoundTrip : public ::testing::TestWithParam<float> {};

TEST_P(RoundTrip, TriangulateThenProjectReturnsTheSample) {
  CalibrationParameters calibration;
  calibration.Model().theta = GetParam();
  calibration.Model().distortion = {1e-4f, -2e-5f, 3e-6f, 9.0f};
  for (int size : {480, 240}) {
    // Both 0 (already selected) and 1 (changed) are fine here; only -1 means the size was refused.
    ASSERT_GE(calibration.SelectResolution(544, size), 0);
    calibration.Refresh();
    double worst = 0.0;
    for (float column = 20.0f; column < 544.0f; column += 37.0f)
      for (float row = 10.0f; row < static_cast<float>(size); row += 29.0f)
        for (float code = 5.0f; code < 250.0f; code += 31.0f) {
          Point3f p;
          calibration.Triangulate(column, row, code, p);
          ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
          float c = 0, r = 0, k = 0;
          calibration.Project(p, c, r, k);
          // Multiplying by 1.0 turns the float differences into doubles, since the list given to
          // std::max must have a single element type matching worst.
          worst = std::max({worst, std::fabs(c - column) * 1.0, std::fabs(r - row) * 1.0, std::fabs(k - code) * 1.0});
        }
    EXPECT_LT(worst, 0.02) << "working height " << size;
  }
}

// 2.0 lies above a quarter turn (about 1.571), so the round trip also covers the mirrored tilt.
INSTANTIATE_TEST_SUITE_P(Tilt, RoundTrip, ::testing::Values(0.0f, 2.0f));

TEST(Calibration, TiltAngleAboveQuarterTurnMirrors) {
  CalibrationParameters calibration;
  EXPECT_EQ(calibration.Model().derived.c, 1.0f);
  EXPECT_EQ(calibration.Model().derived.s, 0.0f);
  calibration.Model().theta = 2.0f;
  calibration.Refresh();
  const float pi = 4.0f * std::atan(1.0f);
  // Above a quarter turn the angle used is pi - theta: for 2.0 that is 1.1416, with cosine 0.416
  // and sine 0.909. Below it the angle is -theta, as the 0.5 case shows.
  EXPECT_FLOAT_EQ(calibration.Model().derived.c, std::cos(pi - 2.0f));
  EXPECT_FLOAT_EQ(calibration.Model().derived.s, std::sin(pi - 2.0f));
  calibration.Model().theta = 0.5f;
  calibration.Refresh();
  EXPECT_FLOAT_EQ(calibration.Model().derived.s, std::sin(-0.5f));
}

TEST(Calibration, SelectResolution) {
  CalibrationParameters calibration;
  EXPECT_EQ(calibration.SelectResolution(544, 240), 1);
  EXPECT_EQ(calibration.Model().scaleY, 2.0f);
  EXPECT_EQ(calibration.SelectResolution(544, 240), 0);
  // A refused size must leave the earlier selection and its scale in place, which the next two
  // checks confirm.
  EXPECT_EQ(calibration.SelectResolution(640, 480), -1);
  EXPECT_EQ(calibration.WorkingSize(), std::make_pair(544, 240));
  EXPECT_EQ(calibration.Model().scaleY, 2.0f);
  EXPECT_EQ(calibration.SelectResolution(544, 480), 1);
  EXPECT_EQ(calibration.Model().scaleX, 1.0f);
  EXPECT_EQ(calibration.Model().scaleY, 1.0f);
  // No Refresh was called, so selecting a resolution has to update the derived scale itself.
  EXPECT_EQ(calibration.Model().derived.invScaleY, 1.0f);
}

TEST(LutTable, ClampsToTheLastCellAndGuardsTheTableEnd) {
  LutTable lut;
  lut.kx = lut.ky = lut.kz = 1000.0f;
  lut.values[3] = 1000.0f;  // x block, sample (3, 0, 0); (0, 1, 0) after it stays 0
  auto correctionAtX = [&lut](float x) {
    float px = x, py = lut.oy, pz = lut.oz;
    lut.Apply(px, py, pz, 1.0f);
    return px - x;
  };
  // -9 + 6 * 4 = 15, which gives t = 4 and is pulled back to just under 4. The cell is then 3 and
  // its right neighbour is sample 4, the start of the next row. About a millionth of the 1000
  // remains, and the value scale of 1000 makes that roughly 1.
  const float edge = lut.ox + lut.gx * lut.nx;  // t = nx exactly
  const float atEdge = correctionAtX(edge);
  // Cell nx - 1 at fraction 1 - 0.000001: almost all weight on the wrapped sample.
  EXPECT_GT(atEdge, 0.1f);
  EXPECT_LT(atEdge, 5.0f);
  EXPECT_NEAR(correctionAtX(1e6f), atEdge, 0.07f);  // x's own rounding at 1e6
  // x = 9 gives t = 3 with fraction 0, so sample 3 counts in full.
  EXPECT_FLOAT_EQ(correctionAtX(lut.ox + lut.gx * 3.0f), 1000.0f * 1000.0f);
  EXPECT_EQ(correctionAtX(-1e6f), 0.0f);

  // At the top corner the z block's cell reaches past the table: z stays, x and y move.
  LutTable flat;
  std::fill(flat.values.begin(), flat.values.end(), 1000.0f);
  float x = 100.0f, y = 100.0f, z = 100.0f;
  // Each axis clamps to cell 3, offset 3 + 12 + 48 = 63 in a block. For z, 128 + 63 + 21 = 212 is
  // past the limit of 192 and the component is skipped; for y, 64 + 63 + 21 = 148 is still inside.
  // The correction is 1000 * 0.001 = 1, subtracted.
  flat.Apply(x, y, z, -1.0f);
  EXPECT_FLOAT_EQ(x, 99.0f);
  EXPECT_FLOAT_EQ(y, 99.0f);
  EXPECT_EQ(z, 100.0f);

  // Sizes of zero, or sizes the stored samples do not cover, change nothing.
  for (int which = 0; which < 4; ++which) {
    LutTable bad = flat;
    if (which == 0) bad.nx = 0;
    if (which == 1) bad.ny = 0;
    if (which == 2) bad.nz = -3;
    if (which == 3) bad.values.resize(10);
    float bx = 1.0f, by = 2.0f, bz = 3.0f;
    bad.Apply(bx, by, bz, 1.0f);
    EXPECT_EQ(bx, 1.0f);
    EXPECT_EQ(by, 2.0f);
    EXPECT_EQ(bz, 3.0f);
  }
}

TEST(Calibration, CorrectionTableEntersBothDirections) {
  CalibrationParameters calibration;
  auto& lut = calibration.Model().lut;
  // Values run from 0 to 300, at most 0.3 after scaling. The period of 7 does not divide the row
  // or slice length, so neighbouring samples differ along every axis.
  for (std::size_t i = 0; i < lut.values.size(); ++i) lut.values[i] = static_cast<float>(i % 7) * 50.0f;
  calibration.Refresh();
  Point3f withTable;
  calibration.Triangulate(300.0f, 200.0f, 120.0f, withTable);
  CalibrationParameters plain;
  Point3f without;
  plain.Triangulate(300.0f, 200.0f, 120.0f, without);
  EXPECT_GT(std::fabs(withTable.x - without.x) + std::fabs(withTable.z - without.z), 1e-3f);
  float c, r, k;
  calibration.Project(withTable, c, r, k);
  // Apply looks the correction up at the point it is given, so adding at one point and subtracting
  // at the shifted one need not cancel exactly. The tolerance is therefore much wider than in the
  // round trip without a table.
  EXPECT_NEAR(c, 300.0f, 1.0f);
  EXPECT_NEAR(r, 200.0f, 1.0f);
  EXPECT_NEAR(k, 120.0f, 1.0f);
}

TEST(Calibration, AssignIsSeenThroughEveryHandleOfTheModel) {
  CalibrationParameters live;
  live.LoadedCalibrationText() = "live text";
  CalibrationParameters holder = live.Share();
  Point3f before;
  holder.Triangulate(100.0f, 100.0f, 100.0f, before);

  CalibrationParameters fresh;
  fresh.Model().cameraDistance = 3000.0f;
  fresh.Model().theta = 0.1f;
  fresh.Model().opticalEngineName = "engine B";
  fresh.LoadedCalibrationText() = "fresh text";
  // Copying duplicates the model but drops the loaded text, unlike Share, whose handle refers to
  // the same model.
  CalibrationParameters copy(fresh);
  EXPECT_TRUE(copy.LoadedCalibrationText().empty());
  EXPECT_EQ(copy.Model().opticalEngineName, "engine B");
  copy.Model().lut.values[0] = 5.0f;
  EXPECT_EQ(fresh.Model().lut.values[0], 0.0f) << "copies do not share the table";

  // Assign replaces the contents of the existing model object and not the object itself, so holder
  // sees the new values at the same address. The loaded text stays with live.
  live.Assign(std::move(fresh));
  EXPECT_EQ(&holder.Model(), &live.Model());
  EXPECT_EQ(holder.Model().cameraDistance, 3000.0f);
  EXPECT_EQ(holder.Model().opticalEngineName, "engine B");
  EXPECT_EQ(holder.LoadedCalibrationText(), "live text");
  // fresh was never refreshed after its theta changed, so Assign has to recompute the derived
  // values.
  EXPECT_FLOAT_EQ(holder.Model().derived.s, std::sin(-0.1f));
  Point3f after;
  holder.Triangulate(100.0f, 100.0f, 100.0f, after);
  EXPECT_NE(after.x, before.x);

  live.Assign(live.Share());  // its own model: nothing to exchange
  EXPECT_EQ(live.Model().cameraDistance, 3000.0f);
}

}  // namespace
