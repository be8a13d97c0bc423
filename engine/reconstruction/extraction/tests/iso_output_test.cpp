#include <gtest/gtest.h>

#include <thread>

#include "engine/reconstruction/extraction/CoredVectorMeshData.h"
#include "engine/reconstruction/extraction/IsoPolygon.h"
#include "engine/reconstruction/extraction/MarchingSquares.h"

namespace quarra::poisson {
namespace {

TEST(MarchingSquares, MasksAndSegmentsFollowTheCorners) {
  // Exhaustively: a segment joins two cut edges, every cut edge is in exactly one
  // segment, and each segment separates the corners below from those above.
  const int masks[16] = {0, 9, 3, 10, 6, 15, 5, 12, 12, 5, 15, 6, 10, 3, 9, 0};
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(SquareEdgeMask(index), masks[index]) << index;
    int segments[2][2];
    const int count = SquareSegments(index, segments);
    int used = 0;
    for (int s = 0; s < count; ++s)
      for (int e : segments[s]) {
        EXPECT_TRUE(SquareEdgeHasRoot(index, e)) << index;
        EXPECT_EQ(used & (1 << e), 0);
        used |= 1 << e;
      }
    EXPECT_EQ(used, masks[index]) << index;
    EXPECT_EQ(SquareHasRoots(index), index != 0 && index != 15);
  }
  int segments[2][2];
  ASSERT_EQ(SquareSegments(5, segments), 2);
  EXPECT_EQ(segments[0][0], 3);
  EXPECT_EQ(segments[0][1], 2);
  EXPECT_EQ(segments[1][0], 1);
  EXPECT_EQ(segments[1][1], 0);
  ASSERT_EQ(SquareSegments(10, segments), 2);
  EXPECT_EQ(segments[0][0], 2);
  EXPECT_EQ(segments[1][1], 1);
  // Corner 3 below cuts edges 1 and 2.
  const double values[4] = {1, 1, 1, -1};
  EXPECT_EQ(SquareIndex(values, 0.0), 4);
  EXPECT_EQ(SquareEdgeMask(4), 6);
}

TEST(MarchingSquares, CubeIndicesAndFaceSquares) {
  // Cube index 1: corner 0 below; it lies on the three low faces as their square corner 0.
  for (int face = 0; face < 6; ++face) EXPECT_EQ(FaceSquareIndex(1, face), face % 2 == 0 ? 1 : 0) << face;
  // The lower plane's square index sits in bits 0-3, the upper plane's in bits 4-7.
  for (int lower = 0; lower < 16; ++lower)
    for (int upper = 0; upper < 16; ++upper) {
      const int cube = upper * 16 + lower;
      EXPECT_EQ(FaceSquareIndex(cube, 4), lower);
      EXPECT_EQ(FaceSquareIndex(cube, 5), upper);
    }
  EXPECT_FALSE(CubeHasRoots(0));
  EXPECT_FALSE(CubeHasRoots(255));
  EXPECT_TRUE(CubeHasRoots(1));
  // Corner 0 below: edges 0 (along x), 4 (along y), 8 (along z) at the origin are cut.
  for (int e = 0; e < 12; ++e) EXPECT_EQ(CubeEdgeHasRoot(1, e), e == 0 || e == 4 || e == 8) << e;
}

IsoPolygon Loop(const std::vector<std::array<double, 3>>& points) {
  IsoPolygon p;
  for (std::size_t i = 0; i < points.size(); ++i) p.push_back({{static_cast<std::int32_t>(10 + i), true}, {points[i], 0.5 * i}});
  return p;
}

std::vector<std::vector<MarkedVertexIndex>> Faces(CoredVectorMeshData<IsoVertex>& store) {
  std::vector<std::vector<MarkedVertexIndex>> out;
  std::vector<MarkedVertexIndex> f;
  store.RewindReading();
  while (store.ReadFace(f)) out.push_back(f);
  return out;
}

TEST(IsoPolygon, TrianglesFansAndPolygons) {
  int vertices = 0;
  {
    CoredVectorMeshData<IsoVertex> store;
    EXPECT_EQ(EmitIsoPolygon(store, Loop({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), false, true, vertices), 1);
    const auto faces = Faces(store);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0][0].index, 12);
    EXPECT_EQ(faces[0][2].index, 10);
  }
  {
    // An axis-plane square: the barycentre and four fans.
    CoredVectorMeshData<IsoVertex> store;
    EXPECT_EQ(EmitIsoPolygon(store, Loop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), false, true, vertices), 4);
    EXPECT_EQ(vertices, 1);
    ASSERT_EQ(store.StoredVertexCount(), 1);
    IsoVertex centre;
    store.RewindReading();
    ASSERT_TRUE(store.ReadVertex(centre));
    EXPECT_EQ(centre.point[0], 0.5);
    EXPECT_EQ(centre.value, 0.75);
    const auto faces = Faces(store);
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(faces[0][0].index, 10);
    EXPECT_FALSE(faces[0][1].inCore);
    EXPECT_EQ(faces[0][1].index, 0);
    EXPECT_EQ(faces[3][2].index, 10);
  }
  {
    // A skew quad whose non-neighbours differ on every axis (neighbours 0 and 1 share
    // y, which does not count): two least-area triangles.
    CoredVectorMeshData<IsoVertex> store;
    EXPECT_EQ(EmitIsoPolygon(store, Loop({{0, 0, 0}, {1, 0, 0.2}, {1.1, 1.2, 0.3}, {0.2, 0.9, 0.7}}), false, true, vertices), 2);
    EXPECT_EQ(store.StoredVertexCount(), 0);
    EXPECT_EQ(Faces(store).size(), 2u);
  }
  {
    // Polygon output: one polygon, reversed.
    CoredVectorMeshData<IsoVertex> store;
    EXPECT_EQ(EmitIsoPolygon(store, Loop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), true, true, vertices), 1);
    const auto faces = Faces(store);
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(faces[0].size(), 4u);
    EXPECT_EQ(faces[0][0].index, 13);
    EXPECT_EQ(faces[0][3].index, 10);
  }
  CoredVectorMeshData<IsoVertex> store;
  EXPECT_EQ(EmitIsoPolygon(store, Loop({{0, 0, 0}, {1, 0, 0}}), false, true, vertices), 0);
  EXPECT_EQ(store.FaceCount(), 0);
}

TEST(CoredVectorMeshData, ReadFaceUndoesAppendMarkedFaceAndLockedAppendsFromThreads) {
  CoredVectorMeshData<IsoVertex> store;
  const std::vector<MarkedVertexIndex> face{{3, true}, {0, false}, {7, false}, {0, true}};
  store.AppendMarkedFace(face);
  std::vector<MarkedVertexIndex> back;
  store.RewindReading();
  ASSERT_TRUE(store.ReadFace(back));
  ASSERT_EQ(back.size(), face.size());
  for (std::size_t i = 0; i < face.size(); ++i) {
    EXPECT_EQ(back[i].index, face[i].index);
    EXPECT_EQ(back[i].inCore, face[i].inCore);
  }
  EXPECT_FALSE(store.ReadFace(back));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        store.AppendVertexLocked(IsoVertex{});
        store.AppendMarkedFaceLocked(face);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(store.StoredVertexCount(), 4000);
  EXPECT_EQ(store.FaceCount(), 4001);
}

}  // namespace
}  // namespace quarra::poisson
