// The corrections of a jaw relation: jaws pulled into contact by the operator's contact
// points or by the jaw intersection term, with the folds into the relation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/finishing/bite/BiteConsensus.h"
#include "engine/finishing/tests/support/BiteScene.h"

namespace quarra {
namespace {

// Two flat jaws 6 × 6 across: the lower at z = 0 facing up, the upper at `gap` facing
// down.
struct FlatJaws {
  PtCloud lowerCloud{PtCloudParameters{0.05f, 5}};
  PtCloud upperCloud{PtCloudParameters{0.05f, 5}};
  // The entries point at the clouds of this same object, so a copied or moved FlatJaws would still
  // refer to the clouds of the one it came from. The tests build it in place and keep it there.
  BiteCatalogEntry upper, lower;
  JawGrid upperGrid, lowerGrid;

  explicit FlatJaws(float gap) {
    // The lattice runs from 0 to 5.9 in steps of 0.1, which puts the jaw centre near (3, 3).
    for (int i = 0; i < 60; ++i)
      for (int j = 0; j < 60; ++j) {
        lowerCloud.Insert(Point(0.1f * i, 0.1f * j, 0.0f, 0.0f, 0.0f, 1.0f));
        upperCloud.Insert(Point(0.1f * i, 0.1f * j, gap, 0.0f, 0.0f, -1.0f));
      }
    // The index picks the block of six unknowns a jaw owns in the solution vector: 0 to 5 for the
    // upper jaw, 6 to 11 for the lower.
    upper.index = 0, upper.cloud = &upperCloud, upper.centre = {3.0f, 3.0f, gap};
    lower.index = 1, lower.cloud = &lowerCloud, lower.centre = {3.0f, 3.0f, 0.0f};
  }
};

// Where an upper-jaw point lies relative to the lower jaw once the new relation holds
// (the old one was the identity): inverse(d) · p.
std::array<float, 3> InLowerFrame(const Matrix4x4& d, float x, float y, float z) {
  // The relation d takes lower-jaw coordinates to upper-jaw ones, so a point given on the upper
  // jaw needs the inverse. The work is done on a copy because Invert() changes the matrix in
  // place.
  Matrix4x4 inverse = d;
  inverse.Invert();
  std::array<float, 3> out;
  inverse.TransformPoint(x, y, z, out.data());
  return out;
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

TEST(BiteConsensus, BitesBringAPerturbedRelationBackToTheTruth) {
  const Matrix4x4 truth = testing::BiteScene(Matrix4x4()).truth;
  for (const Matrix4x4& error : {Matrix4x4(), testing::Motion(0.5f, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.04f}),
                                  testing::Motion(-0.7f, {1.0f, 0.0f, 0.2f}, {0.03f, 0.02f, -0.03f})}) {
    // The error multiplies from the left, so it acts in the frame that the truth maps into. The
    // scene is then built with this wrong start as its relation.
    const Matrix4x4 start = Product(error, truth);
    testing::BiteScene scene(start);
    // d is both input and output: it carries the start in and the corrected relation out, so start
    // stays untouched for the comparison.
    Matrix4x4 d = start;
    ASSERT_TRUE(ComputeConsensusOpenBite(scene.upper, scene.lower, scene.pairs, d));
    const float before = Discrepancy(start, truth), after = Discrepancy(d, truth);
    // Without an error the start equals the truth exactly. The relative bound below would then
    // demand a value under 0, so this case needs an absolute one.
    if (before == 0.0f) {
      EXPECT_LT(after, 0.01f) << "the truth stays";
    } else {
      EXPECT_LT(after, 0.8f * before) << before;  // measured: 0.68 and 0.36 of before
    }
  }
}

TEST(BiteConsensus, ContactPointsPullTheJawsTogether) {
  FlatJaws jaws(0.3f);
  // Both points lie on the upper surface at z = 0.3, so each has to travel the whole gap to reach
  // the lower jaw.
  jaws.upper.contactPoints = {{2.0f, 2.0f, 0.3f}, {4.0f, 3.5f, 0.3f}};
  Matrix4x4 d;
  ASSERT_TRUE(ComputeConsensusUsingInteractiveContact(jaws.upper, jaws.lower, jaws.upperGrid, jaws.lowerGrid,
                                                      BiteGridParameters{}, d));
  // Contact points are measured against the opposite jaw, so points on the upper jaw cause only
  // the lower jaw's grid to be made.
  EXPECT_TRUE(jaws.lowerGrid.IsReady());
  EXPECT_FALSE(jaws.upperGrid.IsReady()) << "no contact points on the lower jaw";
  for (const auto& p : jaws.upper.contactPoints) {
    const auto q = InLowerFrame(d, p[0], p[1], p[2]);
    EXPECT_LT(std::fabs(q[2]), 0.02f) << "the contact point lands on the lower jaw";
  }
}

TEST(BiteConsensus, ContactPointsAwayFromTheOtherJawChangeNothing) {
  FlatJaws jaws(0.3f);
  // The point is about 40 below the upper jaw, far out of reach of that jaw's grid.
  jaws.lower.contactPoints = {{2.0f, 2.0f, -40.0f}};
  Matrix4x4 d;
  // A start other than the identity shows that a refused correction leaves d alone and does not
  // reset it.
  d[3] = 0.25f;
  const Matrix4x4 before = d;
  EXPECT_FALSE(ComputeConsensusUsingInteractiveContact(jaws.upper, jaws.lower, jaws.upperGrid, jaws.lowerGrid,
                                                       BiteGridParameters{}, d));
  EXPECT_EQ(d, before);
  // The grid is made before the points are found to be out of reach, so it stays ready although
  // the call returned false.
  EXPECT_TRUE(jaws.upperGrid.IsReady()) << "made for the lower jaw's contact points";
  EXPECT_FALSE(jaws.lowerGrid.IsReady());
  // With no contact points on either jaw the call has nothing to work with and also returns false.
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
  // The three points do not lie on one line, so together they fix the height and the tilt of the
  // jaw. A relation that closed the gap at one side only would fail.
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
  // A shift in y that neither jaw correction touches, so it must come through the fold unchanged.
  d[7] = 2.0f;
  FoldJawCorrections(solver, upper, lower, d);  // no systems: nothing
  EXPECT_EQ(d[7], 2.0f);
  BiteSystems systems;
  // One bite pair, though empty, still adds two systems, one for each jaw.
  AddBiteEquations({BitePairEntries{}}, upper, lower, 1.0, solver, systems);
  ASSERT_EQ(solver.EquationCount(), 2);
  // 18 unknowns are three blocks of six: the two jaws and one bite.
  solver.Initialize(18);
  EXPECT_EQ(systems[0]->eps, 0.01);
  // Within a block the rotations come first and the shifts from offset 3, so x is at 0 + 3 = 3 for
  // the upper jaw and z at 6 + 5 = 11 for the lower.
  systems[0]->x.At(3) = 1.0;  // upper shifted by +1 in x
  systems[0]->x.At(11) = 0.5; // lower shifted by +0.5 in z
  FoldJawCorrections(solver, upper, lower, d);
  // The upper correction enters inverted and the lower one directly: x becomes 0 - 1 = -1, y stays
  // 2 and z becomes 0 + 0.5 = 0.5.
  EXPECT_FLOAT_EQ(d[3], -1.0f);
  EXPECT_FLOAT_EQ(d[7], 2.0f);
  EXPECT_FLOAT_EQ(d[11], 0.5f);
}

}  // namespace
}  // namespace quarra
