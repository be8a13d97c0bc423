// The equation systems of the bite refinement: the block transform, point matches
// between two catalogs and their forward-difference gradient, the jaw-intersection
// samples and residuals, and the contact samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <set>
#include <vector>

#include "engine/finishing/bite/BiteEquations.h"
#include "engine/finishing/bite/ContactEquations.h"
#include "engine/finishing/bite/JawIntersectionEquations.h"
#include "engine/finishing/tests/support/PlainBiteCatalog.h"

namespace quarra {
namespace {

std::array<float, 3> Apply(const Matrix4x4& m, float x, float y, float z) {
  std::array<float, 3> out;
  m.TransformPoint(x, y, z, out.data());
  return out;
}

// Standard output from construction until Text() is first asked for.
class StdoutCapture {
 public:
  StdoutCapture() {
    // Text still buffered from before must go out first, or it would end up in the capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
  }
  // Ends the capture even if nobody asked for the text. GoogleTest allows one stdout capture at a
  // time, so one left open would break the next.
  ~StdoutCapture() { Text(); }
  const std::string& Text() {
    // The captured output can be fetched only once, so the first call stores it and later calls
    // return the same text. Anything printed after that first call is not in it.
    if (!done_) {
      std::fflush(stdout);
      text_ = ::testing::internal::GetCapturedStdout();
      done_ = true;
    }
    return text_;
  }

 private:
  std::string text_;
  bool done_ = false;
};

// A flat jaw surface: an n × n lattice at height z, 0.1 apart, normals up.
void AddPlane(PtCloud& cloud, int n, float z, float x0 = 0.0f) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) cloud.Insert(Point(x0 + 0.1f * i, 0.1f * j, z, 0.0f, 0.0f, 1.0f));
}

TEST(BiteEquations, TheBlockTransformTurnsAboutTheEntryCentre) {
  // Two blocks of six unknowns, so indices 0 and 1 are valid and index 2 is past the end.
  Algebra::TVector<double> x(12);
  x.SetZero();
  BiteCatalogEntry e;
  e.index = 1;
  e.centre = {1.0f, 2.0f, 3.0f};
  EXPECT_EQ(BuildTransform(x, e), Matrix4x4());
  // Block 1 starts at 6, and its first unknown turns about x. The value 30 gives 90 degrees, so
  // one unit is 3 degrees.
  x.At(6) = 30.0;  // 90 degrees about x, through the centre
  // The point is offset from the centre by (0, 1, 0). A quarter turn about x makes that (0, 0, 1),
  // so it lands on (1, 2, 4).
  auto p = Apply(BuildTransform(x, e), 1.0f, 3.0f, 3.0f);
  EXPECT_NEAR(p[0], 1.0f, 1e-5f);
  EXPECT_NEAR(p[1], 2.0f, 1e-5f);
  EXPECT_NEAR(p[2], 4.0f, 1e-5f);
  // The shift comes after the turn: the centre moves by R · t.
  x.At(10) = 2.0;  // ty
  // The centre itself is unmoved by the turn, so only the shift shows: (0, 2, 0) turned is (0, 0,
  // 2), and z goes from 3 to 5.
  p = Apply(BuildTransform(x, e), 1.0f, 2.0f, 3.0f);
  EXPECT_NEAR(p[1], 2.0f, 1e-5f);
  EXPECT_NEAR(p[2], 5.0f, 1e-5f);
  e.index = 0;
  EXPECT_EQ(BuildTransform(x, e), Matrix4x4()) << "block 0 holds zeros";
  // Block 2 would read elements 12 to 17 of a vector of 12; the answer is the identity, not a read
  // past the end.
  e.index = 2;
  EXPECT_EQ(BuildTransform(x, e), Matrix4x4()) << "a block beyond the vector";
}

TEST(BiteEquations, MatchesAreFoundUnderTheCatalogAndRegistrationPoses) {
  PtCloud bite(PtCloudParameters{0.05f, 5}), jaw(PtCloudParameters{0.05f, 5});
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) {
      const float x = 0.1f * i, y = 0.1f * j, z = 0.3f * std::sin(x) * std::cos(y);
      jaw.Insert(Point(x, y, z, 0.0f, 0.0f, 1.0f));
      bite.Insert(Point(x - 1.0f, y, z, 0.0f, 0.0f, 1.0f));  // the bite sits 1 to the left
    }
  testing::PlainBiteCatalog bites, jaws;
  bites.pose[3] = 5.0f;  // the catalog poses cancel in H with these entry poses
  BiteCatalogEntry first{2, &bites, &bite, {}, {}, {}}, second{0, &jaws, &jaw, {}, {}, {}};
  // P is the pose of the entry and T the pose of its catalog. The second side has identities for
  // both, so the shift comes from the bite alone.
  first.pose[3] = 6.0f;  // H = T2 · P2⁻¹ · P1 · T1⁻¹: a shift of 6 - 5 = 1 to the right
  BiteEquations e(first, second);
  e.BuildCorrespondences(18);
  ASSERT_GT(e.Correspondences().size(), 100u);
  // Each match gives three residuals, for x, y and z.
  EXPECT_EQ(e.residuals.Size(), 3 * e.Correspondences().size());
  for (const BiteCorrespondence& c : e.Correspondences()) {
    // The tolerance is smaller than the lattice step of 0.1, so a match with the neighbouring
    // lattice point would fail.
    EXPECT_NEAR(c.target[0] - c.source[0], 1.0f, 0.06f);
    EXPECT_NEAR(c.target[1], c.source[1], 0.06f);
    // UpdateModel: with all corrections 0 the transformed source is the source.
    EXPECT_EQ(c.transformed[0], c.source[0]);
  }
  e.Evaluate();
  const BiteCorrespondence& c = e.Correspondences()[0];
  // The coordinates are widened to double before the subtraction. Subtracting as floats could
  // round differently and miss the strict comparison.
  EXPECT_DOUBLE_EQ(e.residuals.Get(0), (double(c.transformed[0]) - c.target[0]) * c.weight);
  // A new system weight makes the stored residuals stale, so they must be evaluated again before
  // they are read. It multiplies the weight of each match.
  e.SetWeight(3.0);
  EXPECT_FALSE(e.residualsReady);
  e.Evaluate();
  EXPECT_DOUBLE_EQ(e.residuals.Get(0), (double(c.transformed[0]) - c.target[0]) * c.weight * 3.0);
}

TEST(BiteEquations, TheTwoBlockForwardGradientAgreesWithCentralDifferences) {
  BiteCatalogEntry first, second;
  first.index = 2, first.centre = {0.5f, 0.2f, 0.0f};
  second.index = 0, second.centre = {-0.3f, 0.1f, 0.4f};
  BiteEquations e(first, second);
  e.BuildCorrespondences(18);  // no clouds: no matches; they are made here
  for (int i = 0; i < 30; ++i) {
    BiteCorrespondence c{};
    // Sources up to 8 from the origin give the rotations a long lever, so an error in their
    // derivatives shows clearly.
    c.source[0] = 8.0f * std::sin(1.3f * i), c.source[1] = 8.0f * std::cos(0.7f * i), c.source[2] = 0.5f * (i % 7);
    for (int k = 0; k < 3; ++k) c.target[k] = c.source[k] + 0.2f * std::sin(float(i + k));
    c.weight = 0.5f + 0.1f * (i % 5);
    e.Correspondences().push_back(c);
  }
  // Three residuals for each of the 30 matches. The matches were added by hand after
  // BuildCorrespondences had found none, so the size must be set here.
  e.residuals.Resize(90);
  // The gradient is taken away from zero, where turns and shifts interact. Block 1 gets values
  // too, although neither entry uses them.
  for (uint32_t k = 0; k < 18; ++k) e.x.At(k) = 0.05 * std::sin(double(k));
  e.eps = 1e-3;
  // Matches and x were written directly, so the cached values must be dropped by hand before the
  // gradient is computed.
  e.Invalidate();
  e.ComputeGradient();
  ASSERT_TRUE(e.mLxReady);
  const Algebra::TVector<double> x0 = e.x;
  // Cost with unknown k moved by h from x0. It starts from x0 each time, so steps do not add up,
  // but it leaves e.x moved.
  auto cost = [&](uint32_t k, double h) {
    e.x = x0;
    e.x.At(k) += h;
    e.Invalidate();
    e.Evaluate();
    return e.dataCost;
  };
  // Copied before cost() starts moving x and invalidating the system.
  const Algebra::TVector<double> mLx = e.mLx;
  for (uint32_t k = 0; k < 18; ++k) {
    // The central difference cancels the first-order error of a one-sided step, which makes it a
    // fair reference for the forward differences.
    const double reference = (cost(k, 1e-3) - cost(k, -1e-3)) / 2e-3;
    if (k >= 6 && k < 12) {
      // The entries own blocks 2 and 0, that is 12 to 17 and 0 to 5. Unknowns 6 to 11 must stay
      // exactly 0.
      EXPECT_EQ(mLx.Get(k), 0.0) << "block 1 belongs to neither entry";
    } else {
      // mLx holds the negative gradient of the data cost, hence the sign. The tolerance leaves
      // room for the error of forward differences with a step of 1e-3.
      EXPECT_NEAR(-mLx.Get(k), reference, 0.05 + 0.01 * std::fabs(reference)) << k;
    }
  }
  // The last cost() call left x moved, so x0 goes back before the gradient is computed once more.
  e.x = x0;
  e.Invalidate();
  e.ComputeGradient();
  EXPECT_EQ(e.x.Get(3), x0.Get(3)) << "x is restored";
  EXPECT_TRUE(e.residualsReady) << "the caches hold x again";
}

TEST(JawIntersectionEquations, StrideAndSampleCountsFollowTheCloudSize) {
  // Sampling only needs a grid pointer that is not null; the grid's content plays no part in which
  // points are taken.
  JawGrid grid;  // set, though empty
  const BiteCatalogEntry lower;
  struct Case {
    int side, extra;     // side³ lattice points plus a row of extra ones
    std::size_t samples;
    std::size_t stride;  // 0: shuffled, no fixed stride
  };
  // Up to 100000 points each tenth one is taken: 25000 gives 2500. At 109999 the stride is still
  // 10 and gives 10999, so these are shuffled and cut to 10000. Larger clouds use n / 10000:
  // 250000 gives a stride of 25, and a million gives 100.
  const Case cases[] = {{29, 611, 2500, 10}, {47, 6176, 10000, 0}, {62, 11672, 10000, 25}, {100, 0, 10000, 100}};
  for (const Case& c : cases) {
    PtCloud cloud(PtCloudParameters{0.05f, 5});
    for (int i = 0; i < c.side; ++i)
      for (int j = 0; j < c.side; ++j)
        for (int k = 0; k < c.side; ++k) cloud.Insert(Point(0.1f * i, 0.1f * j, 0.1f * k));
    // The extra points lie at z = -1, below the lattice, so they never coincide with its points.
    for (int i = 0; i < c.extra; ++i) cloud.Insert(Point(0.1f * (i % 100), 0.1f * (i / 100), -1.0f));
    const std::int32_t n = cloud.GetPointCount();
    BiteCatalogEntry upper;
    upper.cloud = &cloud;
    JawIntersectionEquations e(upper, lower, &grid);
    e.BuildCorrespondences(12);
    EXPECT_EQ(e.Correspondences().size(), c.samples) << n;
    // The residual vector has a fixed size, whatever the number of samples.
    EXPECT_EQ(e.residuals.Size(), 10000u) << n;
    EXPECT_EQ(e.Mask().size(), 10000u);
    // Which points were taken: the s-th, 2s-th, ... of the cloud's order.
    const std::vector<Point*>& order = cloud.GetPoints();
    std::set<std::array<float, 3>> stride;
    // In the shuffled case the samples still come from the tenth points, so they are checked
    // against stride 10.
    const std::size_t s = c.stride ? c.stride : 10;
    // With stride 10 the indices are 9, 19, 29 and so on; index 0 is not taken.
    for (std::size_t i = s - 1; i < order.size(); i += s) stride.insert({order[i]->x, order[i]->y, order[i]->z});
    std::set<std::array<float, 3>> taken;
    for (const BiteCorrespondence& b : e.Correspondences()) {
      taken.insert({b.source[0], b.source[1], b.source[2]});
      EXPECT_TRUE(stride.count({b.source[0], b.source[1], b.source[2]})) << n;
    }
    // The set drops repeats, so an equal count proves that no point was sampled twice.
    EXPECT_EQ(taken.size(), c.samples) << n << ": distinct samples";
  }
  EXPECT_EQ(cases[0].side * cases[0].side * cases[0].side + cases[0].extra, 25000);
  EXPECT_EQ(cases[1].side * cases[1].side * cases[1].side + cases[1].extra, 109999);
  EXPECT_EQ(cases[2].side * cases[2].side * cases[2].side + cases[2].extra, 250000);

  // Without a grid: no samples, the residuals still 10000.
  StdoutCapture out;
  PtCloud cloud(PtCloudParameters{0.05f, 5});
  AddPlane(cloud, 10, 0.0f);
  BiteCatalogEntry upper;
  upper.cloud = &cloud;
  JawIntersectionEquations e(upper, lower, nullptr);
  e.BuildCorrespondences(12);
  EXPECT_TRUE(e.Correspondences().empty());
  EXPECT_EQ(e.residuals.Size(), 10000u);
  EXPECT_NE(out.Text().find("JawIntersectionEquations::BuildCorrespondences: [BUG] need to initialize first\n"),
            std::string::npos);
}

// A lower jaw plane at z = 0 in its grid, the upper samples in a plane at `gap` with
// `sinking` of every 100 points pressed below it.
struct JawPair {
  PtCloud lowerCloud{PtCloudParameters{0.05f, 5}};
  PtCloud upperCloud{PtCloudParameters{0.01f, 5}};
  JawGrid grid;
  // These entries point into this object as well, so a JawPair must stay where it was built.
  BiteCatalogEntry upper, lower;

  JawPair(float gap, int sinking, const BiteGridParameters& parameters = {}) {
    AddPlane(lowerCloud, 60, 0.0f);
    BuildJawGrid(&lowerCloud, &grid, parameters);
    // The upper samples run from 1.0 to 4.96 in x and y, inside the lower plane's 0 to 5.9, so the
    // plane's rim does not disturb the distances.
    for (int i = 0; i < 100; ++i)
      for (int j = 0; j < 100; ++j) upperCloud.Insert(Point(1.0f + 0.04f * i, 1.0f + 0.04f * j, j < sinking ? -0.3f : gap));
    upper.index = 0, upper.cloud = &upperCloud;
    lower.index = 1, lower.cloud = &lowerCloud;
  }
};

TEST(JawIntersectionEquations, OnlyPenetratingSamplesPushWhenSomePenetrate) {
  // The grid's sign: above the surface positive, below negative.
  JawPair probe(0.3f, 0);

  const float above[3] = {2.0f, 2.0f, 0.3f}, below[3] = {2.0f, 2.0f, -0.3f};
  ASSERT_GT(probe.grid.SignedDistanceAt(above), 0.1f);
  ASSERT_LT(probe.grid.SignedDistanceAt(below), -0.1f);

  for (int sinking : {0, 1, 5}) {
    JawPair jaws(0.3f, sinking);
    JawIntersectionEquations e(jaws.upper, jaws.lower, &jaws.grid);
    e.BuildCorrespondences(12);
    // The upper cloud has 100 × 100 points, and each tenth gives 1000 samples.
    ASSERT_EQ(e.Correspondences().size(), 1000u);
    e.SetWeight(2.0);
    e.Evaluate();
    std::size_t carrying = 0, deepCarrying = 0;
    for (std::size_t i = 0; i < e.Correspondences().size(); ++i) {
      // A residual of exactly 0 marks a sample that does not carry.
      if (e.residuals.Get(uint32_t(i)) == 0.0) continue;
      ++carrying;
      // Carrying samples share one value, the quantile times the weight, instead of their own
      // distances. A quantile of 0.3 with weight 2 gives 0.6.
      EXPECT_DOUBLE_EQ(e.residuals.Get(uint32_t(i)), 2.0 * e.LastQuantile());
      deepCarrying += e.Correspondences()[i].source[2] < 0.0f;
    }
    std::size_t deep = 0;
    for (const BiteCorrespondence& c : e.Correspondences()) deep += c.source[2] < 0.0f;
    if (sinking == 0) {
      EXPECT_EQ(carrying, 1000u) << "none penetrates: every sample pulls";
      EXPECT_NEAR(e.LastQuantile(), 0.3, 0.01);
    } else {
      ASSERT_GT(deep, 0u) << sinking;
      // The two counts together show that the carrying samples are exactly the sunken ones: as
      // many carry as are deep, and each that carries is deep.
      EXPECT_EQ(carrying, deep) << sinking;
      EXPECT_EQ(deepCarrying, deep) << sinking;
      // One sunken point in 100 is enough to bring the quantile down to the penetration depth.
      EXPECT_NEAR(e.LastQuantile(), -0.3, 0.01) << sinking;
    }
  }
}

TEST(JawIntersectionEquations, SamplesOutsideTheGridGiveConstantResidualsAndNoGradient) {
  JawPair jaws(0.3f, 0);
  // The points are moved through the cloud's own pointers, which must happen before
  // BuildCorrespondences takes its samples.
  for (Point* p : jaws.upperCloud.GetPoints()) p->z = 50.0f;  // far above the grid
  JawIntersectionEquations e(jaws.upper, jaws.lower, &jaws.grid);
  e.BuildCorrespondences(12);
  e.eps = 0.01;
  e.Invalidate();
  e.Evaluate();
  // Samples that find no surface all get 0.8. The 1000 samples fill the front of the vector and
  // the rest stays 0.
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(e.residuals.Get(i), 0.8f);
  for (uint32_t i = 1000; i < 10000; ++i) ASSERT_EQ(e.residuals.Get(i), 0.0);
  e.ComputeGradient();
  // A small step leaves the samples outside the grid and their residuals constant, so each
  // difference is exactly 0.
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(e.mLx.Get(k), 0.0) << k;
  double quantile = 0.0;
  std::int32_t count = 0;
  // Returns false as nothing penetrates, but still fills in the quantile and the count, here all
  // 1000 samples.
  EXPECT_FALSE(e.UpdatePenetrationMask(quantile, count));
  EXPECT_FLOAT_EQ(quantile, 0.8f);
  EXPECT_EQ(count, 1000);
}

TEST(JawIntersectionEquations, DeepPenetrationTakesTheNonCarryingSamplesOutOfTheMask) {
  // With no band behind the surface the grid holds data only to about -0.7, short of
  // deep penetration (-0.72); a band of 0.5 behind it reaches the full -0.8.
  JawPair jaws(0.3f, 20, BiteGridParameters{0.8f, 0.0f, 0.5f, 0.1f});
  for (Point* p : jaws.upperCloud.GetPoints())
    if (p->z < 0.0f) p->z = -0.75f;
  // The sunken points now lie at -0.75, past the deep limit of -0.72 and still within the grid's
  // reach of -0.8.
  JawIntersectionEquations e(jaws.upper, jaws.lower, &jaws.grid);
  e.BuildCorrespondences(12);
  double quantile = 0.0;
  std::int32_t count = 0;
  ASSERT_TRUE(e.UpdatePenetrationMask(quantile, count));
  EXPECT_LT(quantile, -0.72);
  std::int32_t deep = 0;  // deep samples that find the grid
  // Counted through the grid and not by height, since a sample without grid data cannot count as
  // penetrating.
  for (const BiteCorrespondence& c : e.Correspondences()) deep += jaws.grid.SignedDistanceAt(c.source) < 0.0f;
  EXPECT_GT(deep, 100);
  EXPECT_EQ(count, deep) << quantile;
  std::int32_t kept = 0;
  for (std::size_t i = 0; i < e.Correspondences().size(); ++i) {
    kept += e.Mask()[i];
    // With the equal count below, this shows that the mask keeps the penetrating samples and no
    // others.
    if (e.Mask()[i]) EXPECT_LT(e.Correspondences()[i].source[2], 0.0f);
  }
  EXPECT_EQ(kept, deep);
}

TEST(ContactEquations, ContactSamplesNearTheOtherJawPullOntoIt) {
  // Declared before the systems, so that what they print is caught from the start.
  StdoutCapture out;
  JawPair jaws(0.3f, 0);
  BiteCatalogEntry upper = jaws.upper;
  upper.contactPoints = {{2.0f, 2.0f, 0.3f}, {1.5f, 1.5f, 30.0f}};  // near the lower jaw, and far
  ContactEquations e(upper, jaws.lower, &jaws.grid);
  e.BuildCorrespondences(12);
  // One sample per contact point, then the cloud's points within 0.2 of each.
  ASSERT_GT(e.Correspondences().size(), 2u);
  EXPECT_EQ(e.Weights()[0], 1.0f);
  EXPECT_EQ(e.Weights()[1], 1.0f);
  // The weight falls in a straight line with the distance: 1 at the contact point, 0.5 at 0.1 and
  // 0 at 0.2. Only the first point matters here, since the far one has no cloud points within 0.2.
  for (std::size_t i = 2; i < e.Weights().size(); ++i) {
    const BiteCorrespondence& c = e.Correspondences()[i];
    const float d = std::hypot(c.source[0] - 2.0f, c.source[1] - 2.0f, c.source[2] - 0.3f);
    EXPECT_NEAR(e.Weights()[i], 1.0f - d / 0.2f, 1e-5f);
  }
  e.Evaluate();
  const float t = jaws.grid.Truncation();
  for (std::size_t i = 0; i < e.Correspondences().size(); ++i) {
    const double d = e.Distances()[i];
    // A distance of practically 0 means that no surface was found, so the residual becomes the
    // full truncation distance times the weight instead of vanishing.
    const double expected = std::fabs(d) > 1e-6 ? e.Weights()[i] * d : t * e.Weights()[i];
    EXPECT_DOUBLE_EQ(e.residuals.Get(uint32_t(i)), expected) << i;
  }
  EXPECT_GT(e.Distances()[0], 0.1);
  EXPECT_EQ(e.Distances()[1], 0.0) << "the far point finds no surface";
  EXPECT_FLOAT_EQ(e.residuals.Get(1), t);
  EXPECT_FALSE(e.HasNoContact());

  BiteCatalogEntry far = jaws.upper;
  far.contactPoints = {{1.5f, 1.5f, 30.0f}};
  ContactEquations none(far, jaws.lower, &jaws.grid);
  // Answered without a BuildCorrespondences call: contact points exist, but none of them reaches
  // the other jaw.
  EXPECT_TRUE(none.HasNoContact());
  ContactEquations without(jaws.upper, jaws.lower, &jaws.grid);
  EXPECT_FALSE(without.HasNoContact()) << "no contact points at all";
  ContactEquations noGrid(upper, jaws.lower, nullptr);
  // Without a grid the call prints a message and makes no samples, although contact points are
  // given.
  noGrid.BuildCorrespondences(12);
  EXPECT_TRUE(noGrid.Correspondences().empty());
  EXPECT_NE(out.Text().find("ContactEquations set 2 contact samples for eqIdx 0\n"), std::string::npos);
  EXPECT_NE(out.Text().find("ContactEquations::BuildCorrespondences: [BUG] need to check occGrid input\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quarra
