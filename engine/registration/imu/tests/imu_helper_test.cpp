// The inertial orientation filter: when orientations appear, what the filter
// integrates, relative rotations, and the matrix-to-quaternion conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/registration/imu/IMUHelper.h"
#include "engine/registration/imu/MatrixToQuaternion.h"
#include "engine/registration/tests/support/FeatureFixtures.h"

namespace quarra {
namespace {

using testing::Motion;

constexpr std::array<float, 3> kNone{0.0f, 0.0f, 0.0f};

class IMUHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { imu().Reset(); }
  void TearDown() override { imu().Reset(); }
  static IMUHelper& imu() { return IMUHelper::Instance(); }
};

TEST_F(IMUHelperTest, NoOrientationBeforeFiveSamples) {
  double q[4] = {7, 7, 7, 7};
  for (int f = 0; f < 4; ++f) imu().AddSample(f, {0, 0, 1}, {0.1f, 0, 0}, kNone);
  EXPECT_FALSE(imu().GetRelativeRotation(3, q));
  EXPECT_EQ(q[0], 7.0);  // not written
  imu().AddSample(4, {0, 0, 1}, {0.1f, 0, 0}, kNone);
  imu().AddSample(5, {0, 0, 1}, {0.1f, 0, 0}, kNone);
  EXPECT_TRUE(imu().GetRelativeRotation(5, q));
  EXPECT_FALSE(imu().GetRelativeRotation(4, q));  // frame 3 was never stored
  EXPECT_EQ(imu().Samples().size(), 6u);
}

// Zero acceleration: pure gyroscope integration at 20 Hz, one step of rate / 20 per
// sample about the gyroscope's axis (fixed, so consecutive orientations commute).
TEST_F(IMUHelperTest, ConstantRateIntegratesTheRotation) {
  const double axis[3] = {0.48, 0.8, 0.36};  // unit length
  const float rate = 0.8f;                   // rad/s
  const std::array<float, 3> gyro{float(rate * axis[0]), float(rate * axis[1]), float(rate * axis[2])};
  for (int f = 0; f < 30; ++f) imu().AddSample(f, kNone, gyro, kNone);
  double q[4];
  for (int f = 21; f < 30; ++f) {
    ASSERT_TRUE(imu().GetRelativeRotation(f, q)) << f;
    const double angle = 2.0 * std::atan2(std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]), q[0]);
    EXPECT_NEAR(angle, rate / 20.0, 2e-5);  // one Euler step: 2 atan(rate / 40), 5.3e-6 below
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i + 1], axis[i] * std::sin(rate / 40.0), 1e-5) << i;
  }
  EXPECT_FALSE(imu().GetRelativeRotation(19, q));  // only the ten highest frames stay
  EXPECT_EQ(imu().Samples().size(), 10u);
}

// Gravity along z and no rotation: the orientation stays the identity, so equal
// consecutive orientations give the identity rotation.
TEST_F(IMUHelperTest, RestingScannerGivesTheIdentity) {
  for (int f = 0; f < 8; ++f) imu().AddSample(f, {0, 0, 1}, {0, 0, 0}, kNone);
  double q[4];
  ASSERT_TRUE(imu().GetRelativeRotation(7, q));
  EXPECT_NEAR(q[0], 1.0, 1e-6);
  EXPECT_NEAR(q[1], 0.0, 1e-6);
  EXPECT_NEAR(q[2], 0.0, 1e-6);
  EXPECT_NEAR(q[3], 0.0, 1e-6);
}

TEST_F(IMUHelperTest, RepeatedFrameReplacesItsOrientation) {
  for (int f = 0; f < 6; ++f) imu().AddSample(f, kNone, {0, 0, 0.5f}, kNone);
  double before[4], after[4];
  ASSERT_TRUE(imu().GetRelativeRotation(5, before));
  imu().AddSample(5, kNone, {0, 0, 0.5f}, kNone);  // one more filter step under frame 5
  ASSERT_TRUE(imu().GetRelativeRotation(5, after));
  const double a = 2.0 * std::acos(std::min(1.0, before[0]));
  const double b = 2.0 * std::acos(std::min(1.0, after[0]));
  EXPECT_NEAR(b, 2.0 * a, 1e-4);
}

// A frame older than the ten kept ones is not kept and does not push one out.
TEST_F(IMUHelperTest, LateOldFrameIsNotKept) {
  for (int f = 0; f < 30; ++f) imu().AddSample(f, kNone, {0, 0, 0.5f}, kNone);
  imu().AddSample(3, kNone, {0, 0, 0.5f}, kNone);
  imu().AddSample(4, kNone, {0, 0, 0.5f}, kNone);
  double q[4];
  EXPECT_FALSE(imu().GetRelativeRotation(4, q));
  for (int f = 21; f < 30; ++f) EXPECT_TRUE(imu().GetRelativeRotation(f, q)) << f;
  const std::vector<IMUHelper::Sample> samples = imu().Samples();
  ASSERT_EQ(samples.size(), 10u);
  EXPECT_EQ(samples.front().frame, 22);
  EXPECT_EQ(samples.back().frame, 4);
}

TEST_F(IMUHelperTest, ResetForgetsEverything) {
  for (int f = 0; f < 7; ++f) imu().AddSample(f, kNone, {0.3f, 0, 0}, kNone);
  imu().Reset();
  double q[4];
  EXPECT_FALSE(imu().GetRelativeRotation(6, q));
  EXPECT_TRUE(imu().Samples().empty());
  // The filter starts again from the identity.
  for (int f = 0; f < 6; ++f) imu().AddSample(f, kNone, {0.0f, 0, 0}, kNone);
  ASSERT_TRUE(imu().GetRelativeRotation(5, q));
  EXPECT_NEAR(q[0], 1.0, 1e-6);
}

TEST(MadgwickAHRS, FastInverseSqrtIsCloseAndFinite) {
  for (float x : {1e-6f, 0.25f, 1.0f, 2.0f, 1e6f}) EXPECT_NEAR(FastInverseSqrt(x) * std::sqrt(x), 1.0f, 2e-3f) << x;
  EXPECT_TRUE(std::isfinite(FastInverseSqrt(0.0f)));
}

TEST(MadgwickAHRS, TiltedGravityPullsTheOrientation) {
  MadgwickAHRS f;
  for (int i = 0; i < 2000; ++i) f.updateIMU(0, 0, 0, 0.0f, std::sin(0.3f), std::cos(0.3f));
  // Gravity measured 0.3 rad about x from the sensor's z: the filter turns by 0.3.
  // One Newton step leaves the quaternion's norm a little off 1: compare directions.
  const float n = std::sqrt(f.q0 * f.q0 + f.q1 * f.q1 + f.q2 * f.q2 + f.q3 * f.q3);
  EXPECT_NEAR(n, 1.0f, 5e-3f);
  EXPECT_NEAR(2.0f * std::acos(std::min(1.0f, std::fabs(f.q0) / n)), 0.3f, 2e-2f);
  EXPECT_NEAR(f.q2 / n, 0.0f, 1e-3f);
}

TEST(MatrixToQuaternion, IdentityAndHalfTurns) {
  struct Case {
    std::array<float, 3> axis;
    double w, x, y, z;
  };
  const Case cases[] = {{{1, 0, 0}, 0, 1, 0, 0}, {{0, 1, 0}, 0, 0, 1, 0}, {{0, 0, 1}, 0, 0, 0, 1}};
  double q[4];
  MatrixToQuaternion(Matrix4x4(), q);
  EXPECT_EQ(q[0], 1.0);
  EXPECT_EQ(q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 0.0);
  for (const Case& c : cases) {
    MatrixToQuaternion(Motion(180.0f, c.axis, {3, 4, 5}), q);
    EXPECT_NEAR(q[0], c.w, 1e-6);
    EXPECT_NEAR(q[1], c.x, 1e-6);
    EXPECT_NEAR(q[2], c.y, 1e-6);
    EXPECT_NEAR(q[3], c.z, 1e-6);
  }
  // A positive trace gives w > 0 and the rotation's half angle.
  MatrixToQuaternion(Motion(60.0f, {0, 0, 1}, {0, 0, 0}), q);
  EXPECT_NEAR(q[0], std::cos(M_PI / 6), 1e-6);
  EXPECT_NEAR(q[3], std::sin(M_PI / 6), 1e-6);
}

}  // namespace
}  // namespace quarra
