/*
 * Checks the handle count and the manifold test on small generated meshes whose topology is known
 * in advance. One test runs a table of builders through both functions, the other breaks a valid
 * fan in different ways and expects a refusal.
 */
#include "engine/finishing/handles/MeshHandles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/finishing/handles/tests/handle_fixtures.h"

namespace quarra {
namespace {

using testing::HandleBuilder;

// Holds a builder function, not a mesh, so each mesh is made only when its case runs.
struct HandleCase {
  std::string name;
  std::function<Mesh()> make;
  std::int32_t handles;
};

Mesh Sphere() {
  HandleBuilder m;
  m.Sphere(24, 12, 2.0f);
  return m.Build();
}

// The quad lies between the first two rows of 24 vertices; punching it leaves one border loop, the
// one the count leaves out.
Mesh Torus(bool hole) {
  HandleBuilder m;
  m.Torus(24, 12, 3.0f, 1.0f);
  if (hole) m.PunchQuad(5, 6, 24 + 6, 24 + 5);
  return m.Build();
}

// For two spheres C is 2 and F + V − E is 4, so 2 − 5 / 2 gives 0. The open tube has two loops,
// one of them counted: 1 − (1 + 0 + 1) / 2 is 0.
TEST(CountHandles, EulerCountOnGeneratedMeshes) {
  const std::vector<HandleCase> cases = {
      {"sphere", Sphere, 0},
      {"torus", [] { return Torus(false); }, 1},
      {"torus with a hole", [] { return Torus(true); }, 1},
      {"double torus with a hole", [] { return testing::DoubleTorus(true); }, 2},
      {"open tube",
       [] {
         HandleBuilder m;
         m.Cylinder(16, 8, 1.0f, 0.5f, 0, 0);
         return m.Build();
       },
       0},
      {"two spheres",
       [] {
         HandleBuilder m;
         m.Sphere(16, 8, 1.0f);
         m.Sphere(16, 8, 1.0f, 5.0f);
         return m.Build();
       },
       0},
      {"sphere plus torus",
       [] {
         HandleBuilder m;
         m.Sphere(16, 8, 1.0f);
         m.Torus(24, 12, 3.0f, 1.0f, 10.0f);
         return m.Build();
       },
       1},
      // A closed surface has no outer border to leave out: genus 2 counts 1.
      {"closed double torus", [] { return testing::DoubleTorus(false); }, 1},
      {"dome with two handles", [] { return testing::DomeWithHandles({{0.3f, 0.3f, 2.0f}, {0.5f, 0.4f, -2.0f}}, 40); }, 2},
      {"empty", [] { return Mesh(); }, 0},
  };
  for (const HandleCase& c : cases) {
    const Mesh mesh = c.make();
    EXPECT_TRUE(IsManifoldMesh(mesh)) << c.name;
    EXPECT_EQ(CountHandles(mesh), c.handles) << c.name;
  }
}

TEST(IsManifoldMesh, FansMustBeSingleAndConsistent) {
  HandleBuilder disc;
  disc.Grid(5, 5, 1.0f);
  EXPECT_TRUE(IsManifoldMesh(disc.Build()));

  HandleBuilder flipped = disc;
  // Swapping two corners reverses triangle 12, so it runs along its shared edges in the same
  // direction as its neighbours.
  std::swap(flipped.faces[3 * 12 + 1], flipped.faces[3 * 12 + 2]);
  EXPECT_FALSE(IsManifoldMesh(flipped.Build()));

  // Two triangles meeting in one vertex only.
  HandleBuilder bowTie;
  const std::int32_t c = bowTie.Add(0, 0, 0);
  bowTie.Triangle(c, bowTie.Add(1, 0, 0), bowTie.Add(1, 1, 0));
  bowTie.Triangle(c, bowTie.Add(-1, 0, 0), bowTie.Add(-1, -1, 0));
  EXPECT_FALSE(IsManifoldMesh(bowTie.Build()));

  // A closed fan around a vertex, and the same with one triangle reversed.
  HandleBuilder sphere;
  sphere.Sphere(8, 4, 1.0f);
  EXPECT_TRUE(IsManifoldMesh(sphere.Build()));
  // No vertex here lies on a border, so the refusal comes from orientation alone.
  std::swap(sphere.faces[1], sphere.faces[2]);
  EXPECT_FALSE(IsManifoldMesh(sphere.Build()));
}

}  // namespace
}  // namespace quarra
