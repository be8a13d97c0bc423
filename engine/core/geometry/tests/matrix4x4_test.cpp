/*
 * Checks the matrix kernels and members and the rigid pose classes built on them. One table of
 * random and near-singular matrices feeds both comparisons of scalar against AVX results, first by
 * calling the kernels directly, then through the matrix members with the processor features
 * overridden. The remaining tests use small poses whose results can be worked out by hand.
 * Floating-point matrices are mostly compared through ExpectNear, and exact equality is kept for
 * results that are assigned, such as the identity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/geometry/MatrixDecomposition.h"
#include "engine/core/geometry/PoseAverage.h"
#include "engine/core/geometry/PoseInterpolator.h"
#include "platform/Os.h"
#include "engine/core/tests/support/LogCapture.h"

namespace quarra {
namespace {

namespace mk = matrix_kernels;

// Replaces the whole diagonal of a default matrix, which is the identity, so the other elements
// stay 0.
Matrix4x4 Diag(float a, float b, float c, float d) {
  Matrix4x4 m;
  m(0, 0) = a;
  m(1, 1) = b;
  m(2, 2) = c;
  m(3, 3) = d;
  return m;
}

// Draws from the caller's generator, so successive calls give different matrices. Kinds other than
// "rigid" and "affine" fill all 16 elements.
Matrix4x4 RandomMatrix(std::mt19937& rng, const char* kind) {
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  Matrix4x4 m;
  const std::string k = kind;
  if (k == "rigid") {
    m.Rotate(u(rng) * 90.0f, u(rng), u(rng), u(rng));
    m.Translate(u(rng), u(rng), u(rng));
    return m;
  }
  // Twelve elements are the upper three rows; the affine kind thus keeps the identity's last row 0
  // 0 0 1.
  for (int i = 0; i < (k == "affine" ? 12 : 16); ++i) m[i] = u(rng);
  return m;
}

// The tolerance is absolute up to a magnitude of 1 and relative to b above it: with 1e-4, an
// expected 50 may be off by 0.005, an expected 0.01 by 0.0001. Inverses of small matrices have
// such large elements.
void ExpectNear(const Matrix4x4& a, const Matrix4x4& b, float tol) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(a[i], b[i], tol * std::max(1.0f, std::fabs(b[i]))) << "element " << i;
}

struct Case {
  const char* name;
  Matrix4x4 m;
  bool singular;  // Invert must give the identity
};

std::vector<Case> Table() {
  // A fixed seed, so a failing matrix comes back on the next run.
  std::mt19937 rng(7);
  std::vector<Case> cases;
  for (int i = 0; i < 4; ++i) {
    cases.push_back({"rigid", RandomMatrix(rng, "rigid"), false});
    cases.push_back({"affine", RandomMatrix(rng, "affine"), false});
    cases.push_back({"general", RandomMatrix(rng, "general"), false});
  }
  cases.push_back({"zero", Matrix4x4::Zero(), true});
  // This and the next case lie on either side of the 1e-6 singularity bound: 0.001³ = 1e-9 must
  // give the identity, 0.02³ = 8e-6 a real inverse with 50 on the diagonal.
  cases.push_back({"det 1e-9", Diag(0.001f, 0.001f, 0.001f, 1), true});
  cases.push_back({"det 8e-6", Diag(0.02f, 0.02f, 0.02f, 1), false});
  return cases;
}

TEST(Matrix4x4Kernels, VectorAndScalarAgreeOnTable) {
  // Calling the AVX kernels on a processor without AVX would end the whole test program with an
  // illegal instruction.
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX on this processor";
  const auto cases = Table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float ds = mk::DeterminantScalar(c.m.Data());
    EXPECT_NEAR(mk::DeterminantAvx(c.m.Data()), ds, 1e-5f * std::max(1.0f, std::fabs(ds)));

    // Both kernels invert in place, so each gets its own copy and the table entry stays intact for
    // the product below.
    Matrix4x4 is = c.m, iv = c.m;
    mk::InvertScalar(is.Data());
    mk::InvertAvx(iv.Data());
    ExpectNear(iv, is, 1e-4f);
    if (c.singular) {
      EXPECT_EQ(is, Matrix4x4::Identity());
      EXPECT_EQ(iv, Matrix4x4::Identity());
    } else {
      Matrix4x4 product = c.m;
      // Agreement alone would let a shared mistake pass; matrix times inverse checks the scalar
      // result on its own.
      mk::MultiplyScalar(c.m.Data(), is.Data(), product.Data());
      ExpectNear(product, Matrix4x4::Identity(), 1e-4f);
    }

    // The next table entry, the last one wrapping to the first. The index comes from the address
    // of c, so the loop variable must stay a reference into cases.
    const Matrix4x4& other = cases[(&c - cases.data() + 1) % cases.size()].m;
    Matrix4x4 ps, pv;
    mk::MultiplyScalar(c.m.Data(), other.Data(), ps.Data());
    mk::MultiplyAvx(c.m.Data(), other.Data(), pv.Data());
    ExpectNear(pv, ps, 1e-6f);
  }
}

// The members follow os::HasAvx: forced to scalar, then vector, they agree.
TEST(Matrix4x4, MembersAgreeOnBothPathsOfTheSeam) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX on this processor";
  struct Result {
    float det;
    Matrix4x4 inv, product, pre;
  };
  auto run = [](int cpuBits, const Matrix4x4& m, const Matrix4x4& o) {
    // Must come before the determinant in the next statement, or that would still use the previous
    // path.
    os::OverrideCpuFeaturesForTesting(cpuBits);
    // Invert, Multiply and PreMultiply change their object, hence three copies of m.
    Result r{m.Determinant(), m, m, m};
    r.inv.Invert();
    r.product.Multiply(o);
    r.pre.PreMultiply(o);
    return r;
  };
  const auto cases = Table();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Matrix4x4& m = cases[i].m;
    const Matrix4x4& o = cases[(i + 1) % cases.size()].m;
    const Result scalar = run(0, m, o), vector = run(1, m, o);
    EXPECT_NEAR(vector.det, scalar.det, 1e-5f * std::max(1.0f, std::fabs(scalar.det)));
    ExpectNear(vector.inv, scalar.inv, 1e-4f);
    ExpectNear(vector.product, scalar.product, 1e-6f);
    ExpectNear(vector.pre, scalar.pre, 1e-6f);
  }
  // The override is process-wide state that outlives this test, so the detected features are put
  // back for the tests that follow.
  os::DetectCpuFeatures();
  os::OverrideCpuFeaturesForTesting(os::CpuFeatures());
}

TEST(Matrix4x4, ProductOrderAndRotation) {
  Matrix4x4 t;
  t.Translate(1, 2, 3);
  Matrix4x4 m = Diag(2, 2, 2, 1);
  m.Multiply(t);  // scale * translate: translation is scaled
  EXPECT_FLOAT_EQ(m(0, 3), 2);
  Matrix4x4 p = Diag(2, 2, 2, 1);
  p.PreMultiply(t);  // translate * scale
  EXPECT_FLOAT_EQ(p(0, 3), 1);
  EXPECT_FLOAT_EQ(p(2, 3), 3);

  Matrix4x4 r;
  r.Rotate(90, 0, 0, 1);  // (1, 0, 0) -> (0, 1, 0): first column
  // Near rather than equal, since the cosine of 90° computed from a rounded pi is not exactly 0.
  EXPECT_NEAR(r(0, 0), 0, 1e-6);
  EXPECT_NEAR(r(1, 0), 1, 1e-6);
  EXPECT_NEAR(r(2, 0), 0, 1e-6);
  EXPECT_NEAR(r.MotionMagnitude(1, 0), 1, 1e-6);  // 1 - cos 90°

  // An axis of length zero has no direction, and the matrix is expected to stay unchanged.
  Matrix4x4 none;
  none.Rotate(30, 0, 0, 0);
  EXPECT_EQ(none, Matrix4x4::Identity());
}

TEST(Matrix4x4, IsRigidLogsEachFailedCheck) {
  testing::LogCapture log;
  EXPECT_TRUE(Matrix4x4().IsRigid());
  EXPECT_TRUE(log.Lines().empty());

  EXPECT_FALSE(Diag(2, 2, 2, 1).IsRigid());
  EXPECT_EQ(log.Count("Matrix4x4::IsRigid: Determinant is 8 (not 1)"), 1);
  // One line for each diagonal element, where the inverse has 0.5 and the transpose 2; with the
  // determinant line that makes the four counted below.
  EXPECT_EQ(log.Count("Matrix4x4::IsRigid: R^-1=R^T not verified 2-0.5"), 3);
  EXPECT_EQ(log.Lines().size(), 4u);

  log.Clear();
  Matrix4x4 lastRow;
  // Leaves the rotation part and the determinant at their identity values, so the last-row check
  // is the one that logs.
  lastRow(3, 2) = 1;
  EXPECT_FALSE(lastRow.IsRigid());
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Matrix4x4::IsRigid: Last row not correct 1-0"});
}

// Rotation about z with exact sines for the quarter turn (a rotation built by Rotate
// carries rounding noise of 1e-7, which the quaternion's square roots magnify).
Matrix4x4 Pose(float degreesZ, float x, float y, float z) {
  const double r = degreesZ * M_PI / 180.0;
  const float c = degreesZ == 90 ? 0.0f : float(std::cos(r));
  const float s = degreesZ == 90 ? 1.0f : float(std::sin(r));
  Matrix4x4 m;
  m(0, 0) = c;
  m(0, 1) = -s;
  m(1, 0) = s;
  m(1, 1) = c;
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

TEST(MatrixDecompositionRigid, DecomposeComposeAndInterpolate) {
  const Matrix4x4 m = Pose(90, 1, 2, 3);
  MatrixDecompositionRigid d;
  // Starts as zeros, so the comparison after Compose also proves that the last row gets written.
  Matrix4x4 out = Matrix4x4::Zero();
  EXPECT_FALSE(d.Compose(&out));  // not valid yet
  EXPECT_FALSE(d.Decompose(nullptr));
  ASSERT_TRUE(d.Decompose(&m));
  ASSERT_TRUE(d.Compose(&out));
  ExpectNear(out, m, 1e-6f);
  EXPECT_FALSE(d.Compose(nullptr));

  MatrixDecompositionRigid from, to, r;
  const Matrix4x4 a = Pose(10, 0, 0, 0), b = Pose(70, 4, 0, -2);
  from.Decompose(&a);
  to.Decompose(&b);
  ASSERT_TRUE(r.Interpolate(from, to, 0));
  r.Compose(&out);
  ExpectNear(out, a, 1e-5f);
  ASSERT_TRUE(r.Interpolate(from, to, 1));
  r.Compose(&out);
  ExpectNear(out, b, 1e-5f);
  ASSERT_TRUE(r.Interpolate(from, from, 0.3f));  // equal quaternions: small-angle branch
  r.Compose(&out);
  ExpectNear(out, a, 1e-5f);

  MatrixDecompositionRigid invalid;
  // r is valid from the calls above; a failed interpolation must clear the flag instead of leaving
  // the old pose usable.
  EXPECT_FALSE(r.Interpolate(from, invalid, 0.5f));
  EXPECT_FALSE(r.valid);
}

TEST(PoseInterpolator, HalfWayIsHalfTheAngleAndTranslation) {
  PoseInterpolator p;
  Matrix4x4 out;
  const Matrix4x4 a, b = Pose(90, 2, 4, 6);
  // The failed Set leaves an invalid end pose, and the next call shows that the object can be set
  // again.
  EXPECT_FALSE(p.Set(&a, nullptr));
  ASSERT_TRUE(p.Set(&a, &b));
  EXPECT_FALSE(p.Interpolate(0.5f, nullptr));
  ASSERT_TRUE(p.Interpolate(0.5f, &out));
  // From the identity to 90° and (2, 4, 6), half way is 45° and (1, 2, 3).
  ExpectNear(out, Pose(45, 1, 2, 3), 1e-5f);
}

TEST(PoseAverage, MidpointOfTwoPosesAndNothingBeforeAdd) {
  PoseAverage avg;
  Matrix4x4 out;
  EXPECT_FALSE(avg.Get(&out));
  const Matrix4x4 a = Pose(0, 0, 0, 0), b = Pose(60, 2, 0, 0);
  // The rejected calls must leave the weight at 0; otherwise the total of 2 below would not come
  // out.
  EXPECT_FALSE(avg.Add(nullptr, 1));
  EXPECT_FALSE(avg.Add(&a, -1));
  ASSERT_TRUE(avg.Add(&a, 1));
  // The share is 1 / (1 + 1) = 0.5, which gives 30° and x = 1.
  ASSERT_TRUE(avg.Add(&b, 1));
  EXPECT_FLOAT_EQ(avg.weight, 2);
  ASSERT_TRUE(avg.Get(&out));
  ExpectNear(out, Pose(30, 1, 0, 0), 1e-5f);
}

}  // namespace
}  // namespace quarra
