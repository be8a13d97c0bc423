#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "engine/core/mesh/KxPointValueHandOver.h"
#include "engine/finishing/occlusion/Undercut.h"
#include "engine/finishing/tests/support/MeshRecords.h"

namespace quarra {
namespace {

using testing::Grid;
using testing::MeshRecord;

std::vector<std::int32_t> Occluded(const MeshRecord& mesh, const Matrix4x4& t, float cx, float cy, float radius) {
  Undercut u;
  u.Reset();
  u.SetCircle(cx, cy, radius);
  double d[3];
  Undercut::Direction(t, d);
  EXPECT_TRUE(u.Compute(mesh.get(), t, d));
  return u.UndercutVertices();
}

// A 5 × 5 plate at z = 0 (vertex (i, j) at index 5j + i) with a ledge at z = 2 over
// x, y in 0.5..2.5 that faces the plate.
MeshRecord PlateWithLedge() {
  MeshRecord plate = Grid(5, 5, 1.0f, 0.0f, 0.0f, 0.0f);
  testing::Append(plate, Grid(2, 2, 2.0f, 0.5f, 0.5f, 2.0f, /*facingDown=*/true));
  return plate;
}

TEST(Undercut, AFlatPlateHasNone) {
  EXPECT_TRUE(Occluded(Grid(6, 6, 1.0f, 0.0f, 0.0f, 0.0f), Matrix4x4(), 2.5f, 2.5f, 10.0f).empty());
}

TEST(Undercut, ExactlyTheVerticesUnderALedge) {
  EXPECT_EQ(Occluded(PlateWithLedge(), Matrix4x4(), 2.0f, 2.0f, 10.0f), (std::vector<std::int32_t>{6, 7, 11, 12}));
  // Only candidates inside the circle are tested: around vertex (1, 1) alone.
  EXPECT_EQ(Occluded(PlateWithLedge(), Matrix4x4(), 1.0f, 1.0f, 0.5f), (std::vector<std::int32_t>{6}));
}

TEST(Undercut, AVertexOnTheCircleIsNoCandidate) {
  const MeshRecord plate = Grid(5, 1, 1.0f, 0.0f, 0.0f, 0.0f);
  Undercut u;
  u.Reset();
  u.SetCircle(0.0f, 0.0f, 2.0f);
  const double d[3] = {0, 0, 1};
  ASSERT_TRUE(u.Compute(plate.get(), Matrix4x4(), d));
  EXPECT_EQ(u.Candidates(), (std::vector<std::int32_t>{0, 1}));
}

TEST(Undercut, TheDirectionIsTheImageOfZIncludingTheTranslation) {
  struct Row {
    std::vector<float> t;
    double d[3];
  };
  const std::vector<Row> rows = {
      {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1}},
      {{1, 0, 0, 2, 0, 1, 0, -3, 0, 0, 1, 0.5f, 0, 0, 0, 1}, {2, -3, 1.5}},
      {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}, {0, -1, 0}},  // 90° about x
      {{0, 0, 1, 1, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}, {2, 0, 0}},
  };
  for (const Row& row : rows) {
    double d[3];
    Undercut::Direction(Matrix4x4(row.t.data()), d);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(d[k], row.d[k]);
  }
}

TEST(Undercut, ATurnedTransformLooksAlongTheTurnedAxis) {
  // The plate and ledge turned so that "up" is -y: T (90° about x) looks along -y.
  MeshRecord turned = PlateWithLedge();
  for (std::size_t i = 0; i < turned.vertices.size(); i += 3) {
    const float y = turned.vertices[i + 1], z = turned.vertices[i + 2];
    turned.vertices[i + 1] = -z;
    turned.vertices[i + 2] = y;
  }
  const float t[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(Occluded(turned, Matrix4x4(t), 0.0f, 0.0f, 100.0f), (std::vector<std::int32_t>{6, 7, 11, 12}));
  // Looking along +z instead sees nothing above the turned plate.
  EXPECT_TRUE(Occluded(turned, Matrix4x4(), 0.0f, 0.0f, 100.0f).empty());
}

TEST(Undercut, ParallelAndSerialAgreeOnAClosedMesh) {
  const MeshRecord sphere = testing::Sphere(0.0f, 0.0f, 0.0f, 3.0f, 40, 60);
  const std::vector<std::int32_t> parallel = Occluded(sphere, Matrix4x4(), 0.0f, 0.0f, 10.0f);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const std::vector<std::int32_t> serial = Occluded(sphere, Matrix4x4(), 0.0f, 0.0f, 10.0f);
  omp_set_num_threads(threads);
  EXPECT_EQ(parallel, serial);
  // Looking up from the lower half meets the upper half again (the equator grazes).
  EXPECT_GT(parallel.size(), 900u);
  for (std::int32_t v : parallel) EXPECT_LT(sphere.vertices[3 * v + 2], 1e-5f) << v;
}

TEST(Undercut, TheResultIsNewArraysOfZeros) {
  Undercut u;
  u.Reset();
  u.SetCircle(2.0f, 2.0f, 10.0f);
  const double d[3] = {0, 0, 1};
  const MeshRecord mesh = PlateWithLedge();
  ASSERT_TRUE(u.Compute(mesh.get(), Matrix4x4(), d));
  KXPointValue out{};
  ASSERT_TRUE(u.GetResult(&out));
  ASSERT_EQ(out.count, 4);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out.values[k], 0.0f);
  EXPECT_EQ(out.indices[0], 6);
  ReleaseHandedOutPointValues(out);
  EXPECT_FALSE(u.Compute(nullptr, Matrix4x4(), d));
}

}  // namespace
}  // namespace quarra
