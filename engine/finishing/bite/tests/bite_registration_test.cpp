// The bite registration over catalogs: the relation of two jaws recovered from three
// bites, the blend of the bites' relations, the fast path after a success, stops, the
// single-bite registration and its camera turn, the direction flip and the bite cloud.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/finishing/tests/support/BiteScene.h"
#include "engine/finishing/tests/support/BiteWorld.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

using testing::BiteWorldScene;
using testing::Motion;

// Translation (at the jaws' centre) and rotation angle of a · inverse(b).
struct Gap {
  float shift, degrees;
};
Gap Between(const Matrix4x4& a, const Matrix4x4& b) {
  const Matrix4x4 e = Product(a, Inverse(b));
  float p[3];
  e.TransformPoint(3.0f, 3.0f, 0.0f, p);
  const float trace = e(0, 0) + e(1, 1) + e(2, 2);
  const float s = std::hypot(e(2, 1) - e(1, 2), e(0, 2) - e(2, 0), e(1, 0) - e(0, 1));
  return {std::hypot(p[0] - 3.0f, p[1] - 3.0f, p[2]), std::atan2(s, trace - 1.0f) * 180.0f / 3.14159265f};
}

Matrix4x4 Relation(const Matrix4x4& upperOut, const Matrix4x4& lowerOut) { return Product(Inverse(upperOut), lowerOut); }

const std::vector<std::int32_t> kBites{101, 102, 103};

TEST(BiteRegistration, ThreeBitesGiveTheTrueRelationAndTheFastPathRepeatsIt) {
  for (const bool contact : {false, true}) {
    BiteWorldScene scene;
    BiteRecognize bite;
    Matrix4x4 upperOut, lowerOut;
    ASSERT_EQ(bite.RunGlobalBite(scene.world, kBites, upperOut, lowerOut, contact), 3) << contact;
    const Matrix4x4 d = Relation(upperOut, lowerOut);
    const Gap g = Between(d, scene.truth);
    // Measured: 1.8e-5 / 2.4e-4 degrees (open bite); 0.020 / 0.0017 degrees (minimal
    // contact: the jaw intersection term moves the jaws a little).
    EXPECT_LT(g.shift, contact ? 0.05f : 1e-4f) << contact;
    EXPECT_LT(g.degrees, contact ? 0.2f : 2e-3f) << contact;
    EXPECT_EQ(upperOut, bite.upperDirection) << "equal direction scores: the upper jaw orients";
    EXPECT_EQ(scene.world.GetPose(1), Matrix4x4());
    EXPECT_LT(Between(scene.world.GetPose(0), d).shift, 1e-5f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(scene.world.GetPose(101 + k), scene.a[static_cast<std::size_t>(k)]);
    EXPECT_TRUE(bite.biteDone);
    EXPECT_EQ(scene.world.registerCalls.size(), 6u);

    // Again: no registration, the stored poses, the same outputs.
    Matrix4x4 upperAgain, lowerAgain;
    ASSERT_EQ(bite.RunGlobalBite(scene.world, kBites, upperAgain, lowerAgain, contact), 3);
    EXPECT_EQ(scene.world.registerCalls.size(), 6u);
    EXPECT_EQ(upperAgain, upperOut);
    EXPECT_LT(Between(lowerAgain, lowerOut).shift, 1e-5f);
  }
}

TEST(BiteRegistration, PerturbedBitesStayNearTheTruthAfterTheCorrection) {
  BiteWorldScene scene;
  const Matrix4x4 errors[] = {Motion(0.3f, {0.0f, 1.0f, 0.0f}, {0.05f, 0.0f, 0.03f}),
                              Motion(-0.25f, {1.0f, 0.0f, 0.3f}, {-0.02f, 0.04f, 0.0f}),
                              Motion(0.2f, {0.3f, 0.2f, 1.0f}, {0.0f, -0.03f, -0.04f})};
  for (int k = 0; k < 3; ++k) {
    BiteRegistration& b = scene.world.registrations[{101 + k, 0}];
    b.pose = Product(b.pose, errors[k]);
  }
  for (const bool contact : {false, true}) {
    BiteWorldScene copy = scene;
    BiteRecognize bite;
    Matrix4x4 upperOut, lowerOut;
    ASSERT_EQ(bite.RunGlobalBite(copy.world, kBites, upperOut, lowerOut, contact), 3);
    const Gap g = Between(Relation(upperOut, lowerOut), scene.truth);
    // Measured: blend 0.013 / 0.127 degrees; corrected 0.028 / 0.131 (open bite),
    // 0.030 / 0.134 (minimal contact).
    EXPECT_LT(g.shift, 0.05f) << contact;
    EXPECT_LT(g.degrees, 0.2f) << contact;
  }
}

TEST(BiteRegistration, BlendWeights) {
  struct Case {
    std::vector<std::int32_t> ids;
    float errorA[2], errorB[2];
    float scale;
    std::int32_t result;
    int relationOf;  // the bite whose relation stands (-1: none)
  };
  const Case cases[] = {
      {{101}, {0.0f, 0.0f}, {0.0f, 0.0f}, 0.1f, 0, -1},      // weight 0: nothing to blend
      {{101, 102}, {0.0f, 1.0f}, {0.0f, 1.0f}, 1.0f, 3, 1},  // the first weighs 0
      {{101}, {0.02f, 0.0f}, {0.04f, 0.0f}, 0.1f, 3, 0},     // one bite stands unrefined
  };
  for (const Case& c : cases) {
    BiteWorldScene scene(2);
    scene.world.links.clear();  // no bite cloud: a refinement leaves the relation alone
    scene.world.errorScale = c.scale;
    for (int k = 0; k < 2; ++k) {
      // Each bite tells a relation of its own.
      BiteRegistration& b = scene.world.registrations[{101 + k, 0}];
      b.pose = Product(b.pose, Motion(1.0f + k, {0.0f, 0.0f, 1.0f}, {0.1f * (k + 1), 0.0f, 0.0f}));
      b.error = c.errorB[k];
      scene.world.registrations[{101 + k, 1}].error = c.errorA[k];
    }
    BiteRecognize bite;
    Matrix4x4 upperOut, lowerOut;
    ASSERT_EQ(bite.RunGlobalBite(scene.world, c.ids, upperOut, lowerOut, false), c.result);
    EXPECT_EQ(bite.biteDone, c.result == 3);
    if (c.relationOf < 0) continue;
    const std::pair<int, int> a{101 + c.relationOf, 1}, b{101 + c.relationOf, 0};
    const Matrix4x4 expected =
        Product(scene.world.registrations[a].pose, Inverse(scene.world.registrations[b].pose));
    EXPECT_LT(Between(Relation(upperOut, lowerOut), expected).shift, 1e-4f) << c.ids.size();
  }
}

TEST(BiteRegistration, AStopAtAnyCheckpointFailsAndKeepsTheDoneFlag) {
  for (int after = 0; after <= 6; ++after) {
    BiteWorldScene scene;
    scene.world.stopAfterRegistrations = after;
    BiteRecognize bite;
    Matrix4x4 upperOut, lowerOut;
    if (after == 0) SetRefineRunState(kRefineRunStopRequested);
    EXPECT_EQ(bite.RunGlobalBite(scene.world, kBites, upperOut, lowerOut, false), 0) << after;
    SetRefineRunState(kRefineRunReady);
    EXPECT_FALSE(bite.biteDone) << after;
    EXPECT_EQ(scene.world.registerCalls.size(), static_cast<std::size_t>(after)) << "nothing after the stop";
    // A registration the stop cut short counts as failed: its bite keeps its pose.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(scene.world.GetPose(101 + k), 2 * (k + 1) < after ? scene.a[static_cast<std::size_t>(k)] : Matrix4x4())
          << after << ' ' << k;
  }
  // A stop on the fast path: 0, and the flag stays.
  BiteWorldScene scene;
  BiteRecognize bite;
  Matrix4x4 upperOut, lowerOut;
  ASSERT_EQ(bite.RunGlobalBite(scene.world, kBites, upperOut, lowerOut, false), 3);
  SetRefineRunState(kRefineRunStopRequested);
  EXPECT_EQ(bite.RunGlobalBite(scene.world, kBites, upperOut, lowerOut, false), 0);
  SetRefineRunState(kRefineRunReady);
  EXPECT_TRUE(bite.biteDone);
  // A missing jaw.
  scene.world.catalogs.erase(0);
  bite.ResetBite();
  EXPECT_EQ(bite.RunGlobalBite(scene.world, kBites, upperOut, lowerOut, false), 0);
}

TEST(BiteRegistration, JawCloudsAreKeptUntilTheJawIsCleared) {
  BiteWorldScene scene;
  BiteRecognize bite;
  Matrix4x4 upperOut, lowerOut;
  ASSERT_EQ(bite.RunGlobalBite(scene.world, kBites, upperOut, lowerOut, true), 3);
  ASSERT_TRUE(bite.lowerCloud && bite.lowerGrid && bite.lowerGrid->IsReady());
  const std::int32_t whole = bite.lowerCloud->GetPointCount();
  scene.world.catalogs[0].views.erase(22);  // the operator cut a third of the lower jaw
  bite.ResetBite();
  ASSERT_EQ(bite.RunGlobalBite(scene.world, kBites, upperOut, lowerOut, true), 3);
  EXPECT_EQ(bite.lowerCloud->GetPointCount(), whole) << "kept";
  bite.ClearCatalog(0);
  ASSERT_EQ(bite.RunGlobalBite(scene.world, kBites, upperOut, lowerOut, true), 3);
  EXPECT_LT(bite.lowerCloud->GetPointCount(), whole * 3 / 4) << "made from the edited catalog";
}

TEST(BiteRegistration, SingleBiteMasksTurnTheBiteCameraOntoMinusY) {
  struct Case {
    bool toUpper, toLower;
    float upperScore, lowerScore;
    std::int32_t mask;
  };
  const Case cases[] = {{false, false, 1, 1, 0}, {false, true, 1, 1, 1}, {true, false, 1, 1, 2},
                        {true, true, 2, 1, 3},   {true, true, 1, 2, 3},  {true, true, 1, 1, 3}};
  for (const Case& c : cases) {
    BiteWorldScene scene(1);
    scene.world.catalogs[101].views[30].pose = Motion(30.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    if (!c.toUpper) scene.world.registrations.erase({101, 1});
    if (!c.toLower) scene.world.registrations.erase({101, 0});
    BiteRecognize bite;
    bite.directionDone = true;
    bite.upperDirection = Motion(20.0f, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
    bite.lowerDirection = Motion(-50.0f, {0.0f, 1.0f, 1.0f}, {0.0f, 2.0f, 0.0f});
    bite.upperDirectionScore = c.upperScore, bite.lowerDirectionScore = c.lowerScore;
    Matrix4x4 upperOut, lowerOut, biteOut;
    ASSERT_EQ(bite.RegisterSingleBite(scene.world, 101, upperOut, lowerOut, biteOut, c.mask == 3), c.mask);
    EXPECT_EQ(scene.world.registerCalls.back().second, c.mask == 3 ? 1 : 20);
    // Camera direction of the bite view under the bite transform: -y.
    const Matrix4x4 camera = Product(biteOut, scene.world.catalogs[101].views[30].pose);
    const float x = camera(0, 2), y = camera(1, 2), r = std::hypot(x, y);
    if (c.mask != 0) {
      EXPECT_NEAR(x / r, 0.0f, 1e-3f) << c.mask;
      EXPECT_NEAR(y / r, -1.0f, 1e-3f) << c.mask;
    }
    if (c.mask == 0) {
      EXPECT_EQ(upperOut, bite.upperDirection);
      EXPECT_EQ(lowerOut, bite.lowerDirection);
    }
    if (c.mask == 1) EXPECT_EQ(upperOut, bite.upperDirection) << "unrotated";
    if (c.mask == 2) EXPECT_EQ(lowerOut, bite.lowerDirection) << "unrotated";
    if (c.mask == 3) {
      // The jaw with the larger score orients; the pair keeps the bite's relation.
      EXPECT_LT(Between(Relation(upperOut, lowerOut), scene.truth).shift, 1e-4f);
      const bool lowerLeads = c.lowerScore > c.upperScore;
      const Matrix4x4& led = lowerLeads ? lowerOut : upperOut;
      const Matrix4x4& direction = lowerLeads ? bite.lowerDirection : bite.upperDirection;
      const Matrix4x4 turn = Product(led, Inverse(direction));  // Q: a turn about z only
      EXPECT_NEAR(turn(2, 2), 1.0f, 1e-4f) << c.lowerScore;
      EXPECT_NEAR(turn[3], 0.0f, 1e-4f);
      const Matrix4x4 toJaw = lowerLeads ? scene.world.registrations[{101, 0}].pose : scene.a[0];
      EXPECT_LT(Between(biteOut, Product(turn, Product(direction, toJaw))).shift, 1e-4f);
    }
  }
}

TEST(BiteRegistration, DirectionFlipsWhenMostBiteViewsLookAlongPlusY) {
  // A bite view looking along +y (its z axis turned by -90 degrees about x) or along -z.
  const Matrix4x4 facing = Motion(-90.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  const Matrix4x4 away = Motion(180.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  struct Case {
    int facing, away, unrecorded;
    bool flipped;
  };
  const Case cases[] = {{3, 1, 0, true}, {2, 2, 0, false}, {1, 0, 0, true}, {0, 0, 0, false}, {1, 1, 3, false}};
  for (const Case& c : cases) {
    BiteWorldScene scene(1);
    testing::BiteWorld& w = scene.world;
    auto& links = w.links[{101, 1}];
    links.clear();
    int view = 40;
    auto add = [&](const Matrix4x4& relative, bool record) {
      w.catalogs[101].views[view].record = record;
      links.push_back({view, 10, Product(Inverse(w.catalogs[1].views[10].pose), relative), 1.0f, 10});
      links.push_back({view, 11, Matrix4x4(), 1.0f, 0});  // failed: not counted
      ++view;
    };
    for (int i = 0; i < c.facing; ++i) add(facing, true);
    for (int i = 0; i < c.away; ++i) add(away, true);
    for (int i = 0; i < c.unrecorded; ++i) add(facing, false);
    BiteRecognize bite;
    bite.CheckDirectionFlip(w, {101, 105}, 1);
    bite.CheckDirectionFlip(w, {101}, 2);  // not a jaw: nothing
    EXPECT_EQ(bite.upperDirection(0, 0) < 0.0f, c.flipped) << c.facing << ' ' << c.away;
    EXPECT_EQ(bite.lowerDirection, Matrix4x4());
  }
}

TEST(BiteRegistration, BiteCloudTakesTheBestMatchedViewPerJawTheLaterOfEqualOnes) {
  BiteWorldScene scene(1);
  testing::BiteWorld& w = scene.world;
  auto& views = w.catalogs[101].views;
  views[31].points = {Point(1, 0, 0, 0, 0, 1)};
  views[32].points = {Point(2, 0, 0, 0, 0, 1)};
  views[33];  // no points
  w.links[{101, 1}] = {{31, 10, {}, 2.0f, 10}, {32, 11, {}, 2.0f, 10}, {33, 12, {}, 1.0f, 10}};
  w.links[{101, 0}] = {{32, 20, {}, 3.0f, 10}, {31, 21, {}, 1.0f, 10}, {30, 22, {}, 1.0f, 0}};
  PtCloud cloud(PtCloudParameters{0.05f, 5});
  BiteRecognize bite;
  bite.FillBiteCloud(cloud, false, w, 101);
  ASSERT_EQ(cloud.GetPointCount(), 2);
  std::vector<float> xs;
  for (std::int32_t i = 0; i < 2; ++i) xs.push_back(cloud.GetPoint(i)->x);
  std::sort(xs.begin(), xs.end());
  EXPECT_EQ(xs, (std::vector<float>{1.0f, 2.0f}));  // 32 for the upper jaw, 31 for the lower one
}

}  // namespace
}  // namespace quarra
