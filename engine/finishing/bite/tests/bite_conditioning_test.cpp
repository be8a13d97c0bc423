// Corrections for what the host shows after the bite changed: the interactive
// adjustment and the open-bite update over the two-jaw scene, their failures putting
// the recorded poses back, and the hand-over bookkeeping.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/finishing/bite/BiteConditioning.h"
#include "engine/finishing/tests/support/BiteScene.h"
#include "engine/finishing/tests/support/BiteWorld.h"

namespace quarra {
namespace {

using testing::BiteWorldScene;
using testing::Motion;

float Apart(const Matrix4x4& a, const Matrix4x4& b) {
  float worst = 0.0f;
  for (int i = 0; i < 16; ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

// The scene with hand-overs recorded for both jaws and a bite, and the jaws' display
// alignment.
struct Shown {
  BiteWorldScene scene;
  BiteRecognize recognizer;
  BiteConditioning conditioning{scene.world, recognizer};
  Matrix4x4 handUpper = Motion(12.0f, {0.0f, 0.0f, 1.0f}, {1.0f, 2.0f, 3.0f});
  Matrix4x4 handLower = Motion(-7.0f, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.5f});
  Matrix4x4 upperPose = Motion(3.0f, {0.0f, 1.0f, 0.0f}, {0.2f, 0.0f, 0.0f});
  Matrix4x4 lowerPose = Motion(-2.0f, {0.0f, 0.0f, 1.0f}, {0.0f, 0.1f, 0.0f});
  explicit Shown(bool handovers = true, bool identityHandovers = false) {
    if (identityHandovers) handUpper = handLower = Matrix4x4();
    scene.world.jawFrame = Motion(30.0f, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 5.0f});
    scene.world.SetPose(1, upperPose);
    scene.world.SetPose(0, lowerPose);
    if (handovers) {
      conditioning.SetBiteMatrix(handUpper, 1);
      conditioning.SetBiteMatrix(handLower, 0);
    }
    conditioning.SetBiteMatrix(Matrix4x4(), 101);
    conditioning.SetBiteMatrix(Matrix4x4(), 200);  // no such catalog: the hand-over only
  }
};

TEST(BiteConditioning, HandOversRecordPosesAndTakeContactPointsBack) {
  Shown s;
  EXPECT_EQ(s.conditioning.recordedPoses.size(), 3u);
  EXPECT_EQ(s.conditioning.recordedPoses.at(1), s.upperPose);
  EXPECT_EQ(s.conditioning.handoverTransforms.count(200), 1u);
  float p[3];
  s.handUpper.TransformPoint(1.0f, 2.0f, 3.0f, p);
  s.conditioning.SetContactPoints({{p[0], p[1], p[2]}}, 1);
  const std::vector<BitePoint> stored = s.scene.world.GetContactPoints(1);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NEAR(stored[0][0], 1.0f, 1e-4f);
  EXPECT_NEAR(stored[0][2], 3.0f, 1e-4f);
  s.conditioning.SetContactPoints({{1.0f, 1.0f, 1.0f}}, 200);
  EXPECT_FALSE(s.scene.world.Exists(200)) << "ignored, nothing made";
  // A reset puts the poses back and drops the contacts.
  s.scene.world.SetPose(1, Matrix4x4());
  s.conditioning.RestoreRecordedPoses(false);
  EXPECT_EQ(s.scene.world.GetPose(1), s.upperPose);
  EXPECT_TRUE(s.scene.world.GetContactPoints(1).empty());
}

TEST(BiteConditioning, InteractiveAdjustmentCorrectsWhatTheHostShows) {
  for (const bool handovers : {true, false}) {
    Shown s(handovers);
    Matrix4x4 upperOut, lowerOut;
    ASSERT_TRUE(s.conditioning.ComputeInteractiveAdjustment(upperOut, lowerOut));
    const Matrix4x4 r = s.scene.world.jawFrame;
    const Matrix4x4 hu = handovers ? s.handUpper : Matrix4x4(), hl = handovers ? s.handLower : Matrix4x4();
    EXPECT_LT(Apart(upperOut, Product(Product(r, s.scene.world.GetPose(1)), Inverse(hu))), 1e-5f);
    EXPECT_LT(Apart(lowerOut, Product(Product(r, s.scene.world.GetPose(0)), Inverse(hl))), 1e-5f);
    EXPECT_EQ(s.scene.world.GetPose(1), Matrix4x4()) << "the new poses stay";
    // Again: the registration runs in full, not the fast path.
    const std::size_t calls = s.scene.world.registerCalls.size();
    ASSERT_TRUE(s.conditioning.ComputeInteractiveAdjustment(upperOut, lowerOut));
    EXPECT_EQ(s.scene.world.registerCalls.size(), 2 * calls);
  }
}

TEST(BiteConditioning, InteractiveAdjustmentWithContactPointsClosesOnThem) {
  auto lowerZ = [](float x, float y) { return 0.1f * std::cos(1.1f * x) * std::sin(0.8f * y); };
  auto upperZ = [&](float x, float y) {
    const float u = (x - 3.0f) / 3.0f, v = (y - 3.0f) / 3.0f;
    return lowerZ(x, y) + 0.02f + 0.05f * (u * u + v * v);
  };
  for (const int jaw : {1, 0}) {
    Shown s;
    // The jaw's centre point (0.02 from the other jaw), in its catalog's coordinates,
    // shown under its hand-over.
    Matrix4x4 toCatalog;
    if (jaw == 0) toCatalog = Inverse(s.scene.truth);
    float c[3], p[3];
    toCatalog.TransformPoint(3.0f, 3.0f, jaw == 1 ? upperZ(3.0f, 3.0f) : lowerZ(3.0f, 3.0f), c);
    (jaw == 1 ? s.handUpper : s.handLower).TransformPoint(c[0], c[1], c[2], p);
    s.conditioning.SetContactPoints({{p[0], p[1], p[2]}}, jaw);
    Matrix4x4 upperOut, lowerOut;
    ASSERT_TRUE(s.conditioning.ComputeInteractiveAdjustment(upperOut, lowerOut)) << jaw;
    // The gap at the point under the new relation d: the upper point seen from the
    // lower jaw (lower catalog, then the truth into the jaws' shape), the lower point
    // seen from the upper jaw.
    const Matrix4x4 d = Product(Inverse(s.scene.world.GetPose(1)), s.scene.world.GetPose(0));
    float q[3];
    (jaw == 1 ? Product(s.scene.truth, Inverse(d)) : d).TransformPoint(c[0], c[1], c[2], q);
    const float gap = jaw == 1 ? q[2] - lowerZ(q[0], q[1]) : upperZ(q[0], q[1]) - q[2];
    // Measured: 0.0019 (upper point) and 0.0012 (lower point), from 0.02.
    EXPECT_LT(std::fabs(gap), 0.005f) << jaw << ' ' << gap;
  }
}

TEST(BiteConditioning, FailuresPutTheRecordedPosesBack) {
  for (const bool open : {false, true}) {
    Shown s;
    s.scene.world.registrations.clear();  // no bite registers
    s.scene.world.SetContactPoints(1, {{3.0f, 3.0f, 0.0f}});
    s.scene.world.SetPose(1, Matrix4x4());
    s.scene.world.SetPose(101, Motion(9.0f, {1.0f, 0.0f, 0.0f}, {}));
    Matrix4x4 upperOut, lowerOut;
    const bool ok = open ? s.conditioning.UpdateOpenBite({101, 102, 103}, upperOut, lowerOut)
                         : s.conditioning.ComputeInteractiveAdjustment(upperOut, lowerOut);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.scene.world.GetPose(1), s.upperPose);
    EXPECT_EQ(s.scene.world.GetPose(101), Matrix4x4());
    EXPECT_EQ(s.scene.world.GetContactPoints(1).size(), open ? 1u : 0u) << "contacts kept only by the update";
  }
}

TEST(BiteConditioning, OpenBiteUpdateGivesTheRelationAndLeavesThePosesAsRecorded) {
  Shown s(true, true);
  Matrix4x4 upperOut, lowerOut;
  ASSERT_TRUE(s.conditioning.UpdateOpenBite({101, 102, 103}, upperOut, lowerOut));
  const Matrix4x4 relation = Product(Inverse(upperOut), lowerOut);
  float q[3];
  Product(relation, Inverse(s.scene.truth)).TransformPoint(3.0f, 3.0f, 0.0f, q);
  EXPECT_LT(std::hypot(q[0] - 3.0f, q[1] - 3.0f, q[2]), 1e-3f);  // measured below 1e-4
  EXPECT_EQ(s.scene.world.GetPose(1), s.upperPose);
  EXPECT_EQ(s.scene.world.GetPose(0), s.lowerPose);
  EXPECT_EQ(s.scene.world.GetPose(101), Matrix4x4());
  EXPECT_FALSE(s.recognizer.biteDone) << "a registration object of its own";
}

}  // namespace
}  // namespace quarra
