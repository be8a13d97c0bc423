// The conformal map of the texture parameterisation against the exact library's, on a
// flat disk and a spherical cap of about 5,000 vertices each. Both are measured on the
// solved coordinates before the parameterisation's normalisation, which scales the two
// axes separately.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/texture/lscm/MeshParameterizer.h"
#include "engine/texture/lscm/tests/CgalConformalMap.h"
#include "engine/texture/lscm/tests/PatchMeshes.h"

namespace quarra {
namespace {

struct Maps {
  testing::UvQuality ours, theirs;
};

Maps Compare(const Mesh& mesh) {
  MeshParameterizer_LSCM p;
  p.LoadMesh(mesh);
  p.SelectPinnedVertices();
  EXPECT_EQ(p.PinnedCount(), 2);
  EXPECT_TRUE(p.SolveTextureCoordinates());
  std::vector<double> uv;
  EXPECT_TRUE(testing::CgalConformalMap(mesh, uv));
  Maps m{testing::MeasureUv(mesh, p.TextureCoordinates()), testing::MeasureUv(mesh, uv)};
  std::printf("ours: %d flipped, angle error mean %.3g max %.3g rad; exact library: %d flipped, mean %.3g max %.3g\n",
              m.ours.flipped, m.ours.meanAngleError, m.ours.maxAngleError, m.theirs.flipped,
              m.theirs.meanAngleError, m.theirs.maxAngleError);
  return m;
}

TEST(ConformalMapOracle, FlatDiskKeepsItsAngles) {
  const Mesh disk = testing::MakeDiskPatch(40);
  ASSERT_EQ(disk.GetVertexCount(), 4921);
  const Maps m = Compare(disk);
  EXPECT_EQ(m.ours.flipped, 0);
  EXPECT_EQ(m.theirs.flipped, 0);
  EXPECT_LT(m.ours.meanAngleError, 1e-3);
  EXPECT_LT(m.theirs.meanAngleError, 1e-3);
}

TEST(ConformalMapOracle, SphericalCapDistortsAnglesLikeTheExactMap) {
  const Mesh cap = testing::MakeDiskPatch(40, 1.0);
  const Maps m = Compare(cap);
  EXPECT_EQ(m.ours.flipped, 0);
  EXPECT_EQ(m.theirs.flipped, 0);
  EXPECT_NEAR(m.ours.meanAngleError, m.theirs.meanAngleError, 0.1 * m.theirs.meanAngleError);
}

}  // namespace
}  // namespace quarra
