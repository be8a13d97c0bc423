/*
 * Exercises the mesh container on small hand-made meshes: which arrays survive, get dropped or
 * change hands when the vertices change, then the bounding box, the transform and the computed
 * normals. Pointer comparisons tell a reused or handed-over buffer from a copy, which equal values
 * alone could not show. Rotated and normalised results are compared within 1e-6, the rest exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/memory/LibraryHeap.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {
namespace {

Mesh Triangle() {
  Mesh m;
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t f[3] = {0, 1, 2};
  m.SetVertices(3, v);
  m.SetFaces(1, f);
  return m;
}

TEST(Mesh, SetVerticesKeepsOrDropsPerVertexArrays) {
  Mesh m = Triangle();
  m.EnsureNormals();
  m.EnsureColors();
  m.EnsureTextureCoordinates();
  const float moved[9] = {5, 5, 5, 6, 6, 6, 7, 7, 7};
  ASSERT_TRUE(m.SetVertices(3, moved));
  EXPECT_NE(m.GetNormals(), nullptr);
  EXPECT_NE(m.GetColors(), nullptr);
  EXPECT_NE(m.GetTextureCoordinates(), nullptr);
  EXPECT_EQ(m.GetVertices()[3], 6);

  // Arrays of three entries no longer fit four vertices, so they must go; the face still indexes 0
  // to 2 and stays valid.
  ASSERT_TRUE(m.SetVertices(4, nullptr));
  EXPECT_EQ(m.GetVertexCount(), 4);
  EXPECT_EQ(m.GetNormals(), nullptr);
  EXPECT_EQ(m.GetColors(), nullptr);
  EXPECT_EQ(m.GetTextureCoordinates(), nullptr);
  EXPECT_EQ(m.GetVertices()[11], 0);  // zero-filled
  EXPECT_EQ(m.GetFaceCount(), 1);     // faces untouched
}

TEST(Mesh, EnsureCreatesOnceAndOnlyWithVertices) {
  Mesh m = Triangle();
  float* colors = m.EnsureColors();
  ASSERT_NE(colors, nullptr);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(colors[i], 1.0f);
  colors[0] = 0.5f;
  // The same pointer and the surviving 0.5 show that a second call neither reallocates nor refills
  // with ones.
  EXPECT_EQ(m.EnsureColors(), colors);
  EXPECT_EQ(colors[0], 0.5f);

  Mesh empty;
  EXPECT_EQ(empty.EnsureColors(), nullptr);
  EXPECT_FALSE(empty.SetNormals(colors));
  EXPECT_FALSE(m.SetNormals(nullptr));
}

TEST(Mesh, SwapsExchangeWholeBuffers) {
  Mesh empty;
  float* buffer = LibraryAllocateArray<float>(9);
  float* const mine = buffer;
  // Without vertices the swap reports success but takes nothing, so the test still owns the buffer
  // and can use it again below.
  EXPECT_TRUE(empty.SwapNormals(buffer));
  EXPECT_EQ(buffer, mine);
  EXPECT_EQ(empty.GetNormals(), nullptr);

  Mesh m = Triangle();
  m.EnsureColors();
  float* const oldVertices = m.GetVertices();
  EXPECT_TRUE(m.SwapVertices(3, buffer));  // same count: colours stay
  EXPECT_EQ(m.GetVertices(), mine);
  EXPECT_EQ(buffer, oldVertices);
  EXPECT_NE(m.GetColors(), nullptr);
  // The buffer is now m's former vertex array, handed to the caller by the swap. The nine floats
  // allocated above belong to m, so releasing `mine` here would free them under it.
  LibraryRelease(buffer);
}

TEST(Mesh, CopyAndMove) {
  Mesh m = Triangle();
  m.EnsureColors();
  m.SetTextureFile("tex.png");
  Mesh copy(m);
  EXPECT_NE(copy.GetVertices(), m.GetVertices());
  EXPECT_EQ(copy.GetVertices()[3], 1);
  EXPECT_NE(copy.GetColors(), nullptr);
  EXPECT_EQ(copy.GetNormals(), nullptr);
  EXPECT_EQ(copy.GetTextureFile(), "tex.png");

  float* const arrays = m.GetVertices();
  Mesh target = Triangle();
  target = std::move(m);
  EXPECT_EQ(target.GetVertices(), arrays);
  EXPECT_EQ(target.GetTextureFile(), "tex.png");
  EXPECT_EQ(m.GetVertexCount(), 0);
  EXPECT_EQ(m.GetFaceCount(), 0);
  EXPECT_EQ(m.GetVertices(), nullptr);
  EXPECT_EQ(m.GetTextureFile(), "");

  // hi starts unset: with no vertices, its expected 9 comes from lo.
  float lo[3] = {9, 9, 9}, hi[3];
  m.GetBoundingBox(lo, hi);
  EXPECT_EQ(hi[0], 9);
  target.GetBoundingBox(lo, hi);
  EXPECT_EQ(lo[0], 0);
  EXPECT_EQ(hi[1], 1);
}

TEST(Mesh, TransformMovesVerticesAndRotatesNormals) {
  Mesh m = Triangle();
  m.ComputeNormals();
  Matrix4x4 t;
  t.Translate(1, 2, 3);
  // The rotation acts first, then the shift: (0, 1, 0) turns to (0, 0, 1) and moves to (1, 2, 4).
  // The normal (0, 0, 1) turns to (0, -1, 0) and ignores the shift.
  t.Rotate(90, 1, 0, 0);  // z -> -y
  m.Transform(t);
  EXPECT_NEAR(m.GetVertices()[6], 1, 1e-6);  // (0, 1, 0) -> (1, 2, 4)
  EXPECT_NEAR(m.GetVertices()[7], 2, 1e-6);
  EXPECT_NEAR(m.GetVertices()[8], 4, 1e-6);
  EXPECT_NEAR(m.GetNormals()[1], -1, 1e-6);
  EXPECT_NEAR(m.GetNormals()[2], 0, 1e-6);
}

TEST(Mesh, ComputeNormalsWeightsBySineOfTheCornerAngle) {
  // A fan around vertex 0 with corners of 90° (in the xy plane) and 45° (tilted).
  const float v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1};
  const std::int32_t f[] = {0, 1, 2, 0, 3, 1};
  Mesh m;
  m.SetVertices(4, v);
  m.SetFaces(2, f);
  m.ComputeNormals();
  // Face normals (0, 0, 1) at 90° and (0, 1, 0) at 45° (triangle 0-3-1 lies in y = 0).
  const float s90 = 1.0f, s45 = std::sqrt(0.5f);
  // The weighted sum (0, 0.707, 1) has length 1.225, giving (0, 0.577, 0.816). Both triangles have
  // area 0.5, so weighting by area would give 0.707 twice and fail.
  const float len = std::sqrt(s90 * s90 + s45 * s45);
  EXPECT_NEAR(m.GetNormals()[0], 0, 1e-6);
  EXPECT_NEAR(m.GetNormals()[1], s45 / len, 1e-6);
  EXPECT_NEAR(m.GetNormals()[2], s90 / len, 1e-6);

  const float same[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::int32_t bad[] = {0, 1, 2, 0, 1, 7};  // degenerate, then out of range
  Mesh d;
  d.SetVertices(3, same);
  d.SetFaces(2, bad);
  d.ComputeNormals();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(d.GetNormals()[i], 0);
}

}  // namespace
}  // namespace quarra
