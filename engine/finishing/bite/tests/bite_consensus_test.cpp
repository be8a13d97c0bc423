// The corrections of a jaw relation: jaws pulled into contact by the operator's contact
// points or by the jaw intersection term, with the folds into the relation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/finishing/bite/BiteConsensus.h"
#include "engine/finishing/tests/support/PlainBiteCatalog.h"

namespace quarra {
namespace {

// Two flat jaws 6 × 6 across: the lower at z = 0 facing up, the upper at `gap` facing
// down.
struct FlatJaws {
  PtCloud lowerCloud{PtCloudParameters{0.05f, 5}};
  PtCloud upperCloud{PtCloudParameters{0.05f, 5}};
  BiteCatalogEntry upper, lower;
  JawGrid upperGrid, lowerGrid;

  explicit FlatJaws(float gap) {
    for (int i = 0; i < 60; ++i)
      for (int j = 0; j < 60; ++j) {
        lowerCloud.Insert(Point(0.1f * i, 0.1f * j, 0.0f, 0.0f, 0.0f, 1.0f));
        upperCloud.Insert(Point(0.1f * i, 0.1f * j, gap, 0.0f, 0.0f, -1.0f));
      }
    upper.index = 0, upper.cloud = &upperCloud, upper.centre = {3.0f, 3.0f, gap};
    lower.index = 1, lower.cloud = &lowerCloud, lower.centre = {3.0f, 3.0f, 0.0f};
  }
};

// Where an upper-jaw point lies relative to the lower jaw once the new relation holds
// (the old one was the identity): inverse(d) · p.
std::array<float, 3> InLowerFrame(const Matrix4x4& d, float x, float y, float z) {
  Matrix4x4 inverse = d;
  inverse.Invert();
  std::array<float, 3> out;
  inverse.TransformPoint(x, y, z, out.data());
  return out;
}

Matrix4x4 Motion(float degrees, std::array<float, 3> axis, std::array<float, 3> shift) {
  Matrix4x4 m;
  m.Rotate(degrees, axis[0], axis[1], axis[2]);
  m[3] = shift[0], m[7] = shift[1], m[11] = shift[2];
  return m;
}
Matrix4x4 Times(Matrix4x4 a, const Matrix4x4& b) {
  a.Multiply(b);
  return a;
}
Matrix4x4 Inverse(Matrix4x4 m) {
  m.Invert();
  return m;
}
// Largest displacement of the corners of a 6 × 6 × 1 box between two poses.
float Discrepancy(const Matrix4x4& a, const Matrix4x4& b) {
  float worst = 0.0f;
  for (float x : {0.0f, 6.0f})
    for (float y : {0.0f, 6.0f})
      for (float z : {0.0f, 1.0f}) {
        float p[3], q[3];
        a.TransformPoint(x, y, z, p);
        b.TransformPoint(x, y, z, q);
        worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
      }
  return worst;
}

// Two curved jaws in occlusion (the lower one placed by a true relation) and three
// buccal bites, each holding a band of both jaws in its own coordinates.
struct BiteScene {
  // The upper jaw meets the lower one 0.02 above it at the centre and rises to 0.12 at
  // the corners.
  static float LowerZ(float x, float y) { return 0.1f * std::cos(1.1f * x) * std::sin(0.8f * y); }
  static float UpperZ(float x, float y) {
    return LowerZ(x, y) + 0.02f + 0.05f * ((x - 3.0f) * (x - 3.0f) + (y - 3.0f) * (y - 3.0f)) / 9.0f;
  }

  BiteScene(const Matrix4x4& start) {
    lowerCatalog.pose = start;
    for (int i = 0; i < 60; ++i)
      for (int j = 0; j < 60; ++j) {
        const float x = 0.1f * i, y = 0.1f * j;
        upperLocal.push_back(Point(x, y, UpperZ(x, y), 0.0f, 0.0f, -1.0f));
        lowerLocal.push_back(Point(x, y, LowerZ(x, y), 0.0f, 0.0f, 1.0f));
      }
    Place(upperCloud, upperLocal, Matrix4x4());
    Place(lowerCloud, lowerLocal, start);
    upper = {0, &upperCatalog, &upperCloud, {}, {3.0f, 3.0f, 0.05f}, {}};
    lower = {1, &lowerCatalog, &lowerCloud, {}, {3.0f, 3.0f, 0.0f}, {}};
    for (int k = 0; k < 3; ++k) {
      biteCatalogs[k].pose = Motion(10.0f + 7.0f * k, {0.2f, 1.0f, 0.3f}, {1.0f * k, -2.0f, 0.5f});
      const Matrix4x4& a = biteCatalogs[k].pose;  // bite to upper, and its catalog pose
      // The band x in [2k, 2k + 2] of both jaws as the bite saw it, placed by its pose.
      std::vector<Point> band;
      for (const Point& p : upperLocal)
        if (p.x >= 2.0f * k && p.x <= 2.0f * k + 2.0f) band.push_back(p);
      Place(biteClouds[k], band, Matrix4x4());
      band.clear();
      for (const Point& p : lowerLocal)
        if (p.x >= 2.0f * k && p.x <= 2.0f * k + 2.0f) band.push_back(p);
      Place(biteClouds[k], band, truth);
      BitePairEntries pair;
      pair.toUpper = {2 + k, &biteCatalogs[k], &biteClouds[k], a, {1.0f + 2.0f * k, 3.0f, 0.3f}, {}};
      pair.toLower = pair.toUpper;
      pair.toLower.pose = Times(Inverse(truth), a);  // bite to lower
      pairs.push_back(pair);
    }
  }
  static void Place(PtCloud& cloud, const std::vector<Point>& points, const Matrix4x4& m) {
    for (Point p : points) {
      float q[3], n[3];
      m.TransformPoint(p.x, p.y, p.z, q);
      m.TransformDirection(p.nx, p.ny, p.nz, n);
      cloud.Insert(Point(q[0], q[1], q[2], n[0], n[1], n[2]));
    }
  }

  const Matrix4x4 truth = Motion(4.0f, {1.0f, 2.0f, 0.5f}, {0.08f, -0.05f, 0.12f});
  std::vector<Point> upperLocal, lowerLocal;
  testing::PlainBiteCatalog upperCatalog, lowerCatalog, biteCatalogs[3];
  PtCloud upperCloud{PtCloudParameters{0.05f, 5}}, lowerCloud{PtCloudParameters{0.05f, 5}};
  PtCloud biteClouds[3] = {PtCloud{PtCloudParameters{0.05f, 5}}, PtCloud{PtCloudParameters{0.05f, 5}},
                           PtCloud{PtCloudParameters{0.05f, 5}}};
  BiteCatalogEntry upper, lower;
  std::vector<BitePairEntries> pairs;
};

TEST(BiteConsensus, BitesBringAPerturbedRelationBackToTheTruth) {
  const Matrix4x4 truth = BiteScene(Matrix4x4()).truth;
  for (const Matrix4x4& error : {Matrix4x4(), Motion(0.5f, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.04f}),
                                  Motion(-0.7f, {1.0f, 0.0f, 0.2f}, {0.03f, 0.02f, -0.03f})}) {
    const Matrix4x4 start = Times(error, truth);
    BiteScene scene(start);
    Matrix4x4 d = start;
    ASSERT_TRUE(ComputeConsensusOpenBite(scene.upper, scene.lower, scene.pairs, d));
    const float before = Discrepancy(start, truth), after = Discrepancy(d, truth);
    if (before == 0.0f) {
      EXPECT_LT(after, 0.01f) << "the truth stays";
    } else {
      EXPECT_LT(after, 0.8f * before) << before;  // measured: 0.68 and 0.36 of before
    }
  }
}

TEST(BiteConsensus, ContactPointsPullTheJawsTogether) {
  FlatJaws jaws(0.3f);
  jaws.upper.contactPoints = {{2.0f, 2.0f, 0.3f}, {4.0f, 3.5f, 0.3f}};
  Matrix4x4 d;
  ASSERT_TRUE(ComputeConsensusUsingInteractiveContact(jaws.upper, jaws.lower, jaws.upperGrid, jaws.lowerGrid,
                                                      BiteGridParameters{}, d));
  EXPECT_TRUE(jaws.lowerGrid.IsReady());
  EXPECT_FALSE(jaws.upperGrid.IsReady()) << "no contact points on the lower jaw";
  for (const auto& p : jaws.upper.contactPoints) {
    const auto q = InLowerFrame(d, p[0], p[1], p[2]);
    EXPECT_LT(std::fabs(q[2]), 0.02f) << "the contact point lands on the lower jaw";
  }
}

TEST(BiteConsensus, ContactPointsAwayFromTheOtherJawChangeNothing) {
  FlatJaws jaws(0.3f);
  jaws.lower.contactPoints = {{2.0f, 2.0f, -40.0f}};
  Matrix4x4 d;
  d[3] = 0.25f;
  const Matrix4x4 before = d;
  EXPECT_FALSE(ComputeConsensusUsingInteractiveContact(jaws.upper, jaws.lower, jaws.upperGrid, jaws.lowerGrid,
                                                       BiteGridParameters{}, d));
  EXPECT_EQ(d, before);
  EXPECT_TRUE(jaws.upperGrid.IsReady()) << "made for the lower jaw's contact points";
  EXPECT_FALSE(jaws.lowerGrid.IsReady());
  FlatJaws none(0.3f);
  EXPECT_FALSE(ComputeConsensusUsingInteractiveContact(none.upper, none.lower, none.upperGrid, none.lowerGrid,
                                                       BiteGridParameters{}, d));
}

TEST(BiteConsensus, TheJawIntersectionClosesAGapWithoutBites) {
  FlatJaws jaws(0.3f);
  Matrix4x4 d;
  ASSERT_TRUE(ComputeConsensusMinimizingContact(jaws.upper, jaws.lower, {}, 1, jaws.lowerGrid,
                                                BiteGridParameters{}, d));
  EXPECT_TRUE(jaws.lowerGrid.IsReady());
  for (const auto& p : {std::array<float, 3>{1.0f, 1.0f, 0.3f}, {3.0f, 3.0f, 0.3f}, {5.0f, 4.5f, 0.3f}}) {
    const auto q = InLowerFrame(d, p[0], p[1], p[2]);
    EXPECT_LT(std::fabs(q[2]), 0.005f) << p[0] << " " << p[1];
  }
}

TEST(BiteConsensus, TheFoldTakesTheJawBlocksOfTheFirstSystem) {
  BiteCatalogEntry upper, lower;
  upper.index = 0, lower.index = 1, lower.centre = {1.0f, 0.0f, 0.0f};
  TSolverBFGS solver;
  Matrix4x4 d;
  d[7] = 2.0f;
  FoldJawCorrections(solver, upper, lower, d);  // no systems: nothing
  EXPECT_EQ(d[7], 2.0f);
  BiteSystems systems;
  AddBiteEquations({BitePairEntries{}}, upper, lower, 1.0, solver, systems);
  ASSERT_EQ(solver.EquationCount(), 2);
  solver.Initialize(18);
  EXPECT_EQ(systems[0]->eps, 0.01);
  systems[0]->x.At(3) = 1.0;  // upper shifted by +1 in x
  systems[0]->x.At(11) = 0.5; // lower shifted by +0.5 in z
  FoldJawCorrections(solver, upper, lower, d);
  EXPECT_FLOAT_EQ(d[3], -1.0f);
  EXPECT_FLOAT_EQ(d[7], 2.0f);
  EXPECT_FLOAT_EQ(d[11], 0.5f);
}

}  // namespace
}  // namespace quarra
