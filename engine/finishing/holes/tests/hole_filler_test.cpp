/*
 * Runs the hole filler on whole meshes (punched crowns, a closed sphere, flat annuli) and checks
 * the topology, numbering and colours of what comes back. The filler changes the mesh it was given
 * in place and keeps its patches, so the tests compare the two: vertices and faces below the old
 * counts are the input, those above come from the patches. Smaller tests call the target length
 * and colour interpolation on hand-made patches. The run state is shared outside the filler, so
 * the test that sets it also puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/holes/HoleFiller.h"
#include "engine/finishing/holes/tests/patch_fixtures.h"
#include "engine/finishing/tests/support/CrownFixture.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {
namespace {

using testing::EdgeManifold;
using testing::HoleCount;

using testing::MeshBuilder;

// V - E + F.
std::int64_t EulerCharacteristic(const Mesh& mesh) {
  std::set<std::pair<std::int32_t, std::int32_t>> edges;
  const std::int32_t* f = mesh.GetFaces();
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t)
    for (int k = 0; k < 3; ++k) {
      const std::int32_t a = f[3 * t + k], b = f[3 * t + (k + 1) % 3];
      // Ordering the ends makes 3 -> 7 and 7 -> 3 one entry, so an edge shared by two faces counts
      // once.
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  return mesh.GetVertexCount() - static_cast<std::int64_t>(edges.size()) + mesh.GetFaceCount();
}

TEST(HoleFiller, StandardCrownHolesGiveTheIntendedLoops) {
  Mesh crown = testing::MakeCrown();
  Mesh punched = testing::PunchHoles(crown, testing::StandardCrownHoles());
  std::vector<HolePatch> holes;
  BoundaryLoopCollector(&punched, false, true).CollectHoles(holes, nullptr);
  std::vector<std::size_t> sizes;
  for (const HolePatch& h : holes) sizes.push_back(h.loop.size());
  std::sort(sizes.begin(), sizes.end());
  ASSERT_EQ(sizes.size(), 5u);
  // The sizes are sorted, so the order of collection does not matter. Each may be off by a
  // quarter: 12 allows 9 to 15, 350 allows 262.5 to 437.5.
  const std::size_t intended[5] = {12, 60, 190, 210, 350};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(static_cast<double>(sizes[i]), intended[i], 0.25 * intended[i]) << i;
}

TEST(HoleFiller, RefinedFillClosesEveryHoleButTheCervicalBorder) {
  Mesh mesh = testing::PunchHoles(testing::MakeCrown(), testing::StandardCrownHoles());
  const std::int32_t before = mesh.GetVertexCount();
  HoleFiller filler(&mesh);
  filler.SetColour(190 / 255.0f, 190 / 255.0f, 190 / 255.0f);
  ASSERT_TRUE(filler.FillHolesRefined(-0.15f, true, nullptr));
  EXPECT_GT(mesh.GetVertexCount(), before);
  EXPECT_EQ(HoleCount(mesh), 0u);
  std::vector<std::vector<std::int32_t>> loops;
  BoundaryLoopCollector(&mesh, false, true).ExtractLoops(loops);
  EXPECT_EQ(loops.size(), 1u);  // the cervical border is left open
  EXPECT_TRUE(EdgeManifold(mesh));
  // A sphere has 2 and each open border takes 1 away, so 1 means a single border is left. A hole
  // still open would lower it, a vertex used by no face would raise it.
  EXPECT_EQ(EulerCharacteristic(mesh), 1);
  ASSERT_NE(mesh.GetNormals(), nullptr);
  ASSERT_NE(mesh.GetColors(), nullptr);
  // Large patches carry the filler's colour, mesh vertices stay white.
  EXPECT_FLOAT_EQ(mesh.GetColors()[0], 1.0f);
  std::int32_t grey = 0;
  // Counts the new vertices whose red is exactly the filler's; the range relies on new vertices
  // being appended after the old ones.
  for (std::int32_t v = before; v < mesh.GetVertexCount(); ++v) grey += mesh.GetColors()[3 * v] == 190 / 255.0f;
  EXPECT_GT(grey, 40);

  // Patch edges end near the target length: no interior edge of a patch above 2 × the
  // target of its loop times a loose margin for the smoothing.
  for (const HolePatch& p : filler.Patches()) {
    if (p.TriangleCount() == 0) continue;
    const float target = HoleFiller::TargetEdgeLength(p, -0.15f);
    float longest = 0.0f;
    for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
      const std::int32_t* c = p.Triangle(t);
      for (int k = 0; k < 3; ++k) {
        // Entry 3 + k is the neighbour across the edge opposite corner k, the one between corners
        // k + 1 and k + 2. A -1 marks a loop edge, whose length the mesh fixed before the filling.
        if (c[3 + k] == -1) continue;
        const float* a = p.Position(c[(k + 1) % 3]);
        const float* b = p.Position(c[(k + 2) % 3]);
        longest = std::max(longest, std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]));
      }
    }
    EXPECT_LT(longest, 2.5f * target) << p.loop.size();
  }
}

TEST(HoleFiller, ClosedMeshComesBackWithFreshNormalsAndWhiteColours) {
  MeshBuilder b;
  b.Sphere(10, 8, 1.0f);
  Mesh mesh = testing::ToMesh(b);
  const Mesh original = mesh;
  HoleFiller filler(&mesh);
  ASSERT_TRUE(filler.FillHolesRefined(-0.15f, true, nullptr));
  ASSERT_EQ(mesh.GetVertexCount(), original.GetVertexCount());
  ASSERT_EQ(mesh.GetFaceCount(), original.GetFaceCount());
  // Faces and positions must match exactly, without a tolerance: with no hole to fill, only
  // normals and colours may change.
  EXPECT_TRUE(std::equal(mesh.GetFaces(), mesh.GetFaces() + 3 * mesh.GetFaceCount(), original.GetFaces()));
  EXPECT_TRUE(std::equal(mesh.GetVertices(), mesh.GetVertices() + 3 * mesh.GetVertexCount(), original.GetVertices()));
  ASSERT_NE(mesh.GetColors(), nullptr);
  for (std::int32_t i = 0; i < 3 * mesh.GetVertexCount(); ++i) ASSERT_EQ(mesh.GetColors()[i], 1.0f);
  ASSERT_NE(mesh.GetNormals(), nullptr);
  const float* n = mesh.GetNormals();
  EXPECT_NEAR(std::hypot(n[3], n[4], n[5]), 1.0f, 1e-4f);
  EXPECT_TRUE(filler.FillHolesFlat(true, nullptr));
}

TEST(HoleFiller, AStopBeforeTheFirstPatchLeavesEveryHoleOpen) {
  Mesh mesh = testing::PunchHoles(testing::MakeCrown(), {{0.3f, 3.6f, 0.43f}, {2.8f, -2.2f, 1.36f}});
  const std::int32_t vertices = mesh.GetVertexCount(), faces = mesh.GetFaceCount();
  SetRefineRunState(kRefineRunStopRequested);
  HoleFiller filler(&mesh);
  // The result is kept so that the state is ready again before anything is checked; a stop request
  // left behind would reach later tests.
  const bool filled = filler.FillHolesRefined(-0.15f, true, nullptr);
  SetRefineRunState(kRefineRunReady);
  // A stopped run still returns true, so the return value alone does not tell that the holes were
  // filled.
  EXPECT_TRUE(filled);
  EXPECT_EQ(mesh.GetVertexCount(), vertices);
  EXPECT_EQ(mesh.GetFaceCount(), faces);
  EXPECT_EQ(HoleCount(mesh), 2u);
}

TEST(HoleFiller, TargetEdgeLengthTable) {
  struct Case {
    // All three rows fit twice the larger of |size| and spacing: 2 x 0.15 = 0.3, 2 x 0.5 = 1.0 and
    // 2 x 0.2 = 0.4.
    float spacing, size, target;
  } cases[] = {{0.1f, -0.15f, 0.3f}, {0.5f, -0.15f, 1.0f}, {0.1f, 0.2f, 0.4f}};
  for (const Case& c : cases) {
    const float n[3] = {0, 0, 1};
    // 40 vertices 0.1 (or 0.5) apart along a circle: the mean loop edge is the spacing.
    const float radius = c.spacing / (2.0f * std::sin(3.14159265f / 40.0f));
    // Neighbours on the circle are 2 r sin(pi / 40) apart, so a spacing of 0.1 needs a radius of
    // about 0.637.
    Mesh mesh = testing::PointMesh(testing::Ring(40, radius), n);
    const HolePatch patch = testing::LoopPatch(mesh);
    EXPECT_NEAR(HoleFiller::TargetEdgeLength(patch, c.size), c.target, 1e-5f) << c.spacing << " " << c.size;
  }
}

TEST(HoleFiller, NewVerticesAreNumberedPatchAfterPatch) {
  Mesh mesh = testing::PunchHoles(testing::MakeCrown(), {{0.3f, 3.6f, 0.43f}, {2.8f, -2.2f, 1.36f}});
  const Mesh original = mesh;
  HoleFiller filler(&mesh);
  ASSERT_TRUE(filler.FillHolesRefined(-0.15f, true, nullptr));
  const auto& patches = filler.Patches();
  ASSERT_EQ(patches.size(), 2u);
  // If the first patch added no vertex, the second would need no shift and the numbering below
  // would go untested.
  ASSERT_GT(patches[0].NewVertexCount(), 0);
  const std::int32_t nV = original.GetVertexCount(), nT = original.GetFaceCount();
  std::vector<std::int32_t> expected(original.GetFaces(), original.GetFaces() + 3 * nT);
  std::int32_t offset = 0;
  // Each patch numbers its new vertices from nV as if it were the only one. Joining the mesh
  // shifts them by the new vertices of the patches before: with nV = 1000 and 30 new vertices in
  // the first patch, corner 1000 of the second becomes 1030, while a loop corner such as 12 stays.
  for (const HolePatch& p : patches) {
    for (std::int32_t t = 0; t < p.TriangleCount(); ++t)
      for (int k = 0; k < 3; ++k) expected.push_back(p.Triangle(t)[k] < nV ? p.Triangle(t)[k] : p.Triangle(t)[k] + offset);
    offset += p.NewVertexCount();
  }
  ASSERT_EQ(mesh.GetVertexCount(), nV + offset);
  EXPECT_EQ(std::vector<std::int32_t>(mesh.GetFaces(), mesh.GetFaces() + 3 * mesh.GetFaceCount()), expected);
  // Positions of the second patch's vertices follow the first patch's.
  const float* second = mesh.GetVertices() + 3 * static_cast<std::size_t>(nV + patches[0].NewVertexCount());
  EXPECT_EQ(second[0], patches[1].newVertices[0]);
}

TEST(HoleFiller, InterpolatedColoursWeighByInverseSquaredDistanceAndCapAtOne) {
  const float n[3] = {0, 0, 1};
  Mesh mesh = testing::PointMesh({0, 0, 0, 2, 0, 0}, n);
  const float colours[6] = {1.5f, 0.0f, 0.2f, 0.0f, 1.0f, 0.2f};
  mesh.SetColors(colours);
  HolePatch patch = testing::LoopPatch(mesh);
  patch.newVertices = {0.5f, 0, 0, 0, 0, 1};  // weights 1/0.25 and 1/2.25
  const std::vector<float> c = HoleFiller(&mesh).InterpolatePatchColours(patch);
  ASSERT_EQ(c.size(), 3u);
  // The distances are 0.5 and 1.5, so the weights 4 and 0.444 normalise to 0.9 and 0.1. Red is 0.9
  // x 1.5 = 1.35 before the cap, green 0.1; blue is 0.2 at both ends and must stay so.
  const float w0 = 4.0f / (4.0f + 1.0f / 2.25f), w1 = 1.0f - w0;
  EXPECT_FLOAT_EQ(c[0], 1.0f);  // 1.35: capped
  EXPECT_NEAR(c[1], w1, 1e-6f);
  EXPECT_NEAR(c[2], 0.2f, 1e-6f);
  // Makes sure the red channel really passes 1 without the cap; otherwise the first check would
  // prove nothing about it.
  EXPECT_GT(1.5f * w0, 1.0f);
}

// Two annuli: A's inner loop has 40 vertices (a large patch), B's loops 39 each.
Mesh Annuli() {
  MeshBuilder b;
  const auto annulus = [&](int count, float inner, float outer, float cx) {
    // Taken before any vertex is added, so the second annulus indexes from 80. Within an annulus
    // the inner ring comes first and the outer one count later.
    const std::int32_t first = b.VertexCount();
    for (int ring = 0; ring < 2; ++ring)
      for (int i = 0; i < count; ++i) {
        const float a = 2.0f * 3.14159265f * i / count, r = ring == 0 ? inner : outer;
        b.Add(cx + r * std::cos(a), r * std::sin(a), 0.0f);
      }
    for (int i = 0; i < count; ++i) {
      // The modulo joins the last quad to the first: for count 40 and i = 39, c and e wrap to
      // position 0 of their rings.
      const std::int32_t a = first + i, c = first + (i + 1) % count, d = first + count + i, e = first + count + (i + 1) % count;
      b.Triangle(a, d, e);
      b.Triangle(a, e, c);
    }
  };
  annulus(40, 1.0f, 3.0f, 0.0f);
  // Centred at x = 10 it starts at 8.5, clear of the first annulus, which ends at 3.
  annulus(39, 1.0f, 1.5f, 10.0f);
  return testing::ToMesh(b);
}

TEST(HoleFiller, FlatFillAndSplitPatches) {
  Mesh mesh = Annuli();
  float* colours = mesh.EnsureColors();
  // Only red is changed, so 0.25 with a green of 1 later identifies colours taken from the mesh.
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) colours[3 * i] = 0.25f;
  const std::int32_t vertices = mesh.GetVertexCount();
  HoleFiller filler(&mesh);
  filler.SetColour(0.5f, 0.6f, 0.7f);
  ASSERT_TRUE(filler.FillHolesFlat(true, nullptr));
  EXPECT_EQ(mesh.GetVertexCount(), vertices);  // loop vertices only
  // The annuli have 80 and 78 faces. A loop of n vertices takes n - 2 triangles: 38 for one loop
  // of 40 and 37 for each loop of 39. The other loop of 40 stays open.
  EXPECT_EQ(mesh.GetFaceCount(), 80 + 78 + 38 + 37 + 37);
  Mesh large, small;
  // The limit is inclusive: the loop of exactly 40 goes to large, both loops of 39 go to small.
  filler.SplitPatches(large, small, 40);
  EXPECT_EQ(large.GetVertexCount(), 40);
  EXPECT_EQ(large.GetFaceCount(), 38);
  EXPECT_EQ(small.GetVertexCount(), 78);
  EXPECT_EQ(small.GetFaceCount(), 74);
  for (std::int32_t i = 0; i < large.GetVertexCount(); ++i) ASSERT_FLOAT_EQ(large.GetColors()[3 * i + 1], 0.6f);
  for (std::int32_t i = 0; i < small.GetVertexCount(); ++i) {
    ASSERT_FLOAT_EQ(small.GetColors()[3 * i], 0.25f);
    ASSERT_FLOAT_EQ(small.GetColors()[3 * i + 1], 1.0f);
  }
  // The corners must be renumbered for the new mesh. B's vertices are 80 to 157 in the filled
  // mesh, so an index copied over unchanged would fail here.
  for (std::int32_t i = 0; i < 3 * small.GetFaceCount(); ++i) ASSERT_LT(small.GetFaces()[i], 78);
  EXPECT_EQ(small.GetNormals(), nullptr);
}

}  // namespace
}  // namespace quarra
