/*
 * Checks the marching cubes worker by feeding it hand-made cells and looking at the mesh it
 * assembles. Most cells are layered, with one value below and one above, so the expected surface
 * is a flat quad whose height follows from a single interpolation. The tests cover which cell
 * makes the vertex of a shared edge, which calls add triangles, and how results from several
 * threads are joined. The last test uses random fields instead and checks only the topology of the
 * result.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "engine/core/mesh/Mesh.h"
#include "engine/registration/fusion/MarchingCubesWorker.h"

namespace quarra {
namespace {

constexpr std::int16_t kIso = 0;
// The bound is inclusive: corners of weight 100 count as valid, while 99 is already too low.
constexpr std::int16_t kMinWeight = 100;

// A cell whose four lower corners hold `below` and four upper corners `above`: the
// surface is a horizontal quad at t = -below / (above - below).
mcInfo Layered(std::int16_t below, std::int16_t above, std::uint8_t redBelow = 0, std::uint8_t redAbove = 0) {
  // Corner k has its z offset in bit 2, so k = 4 to 7 are the upper four. With -100 below and 300
  // above, t = 100 / 400 = 0.25.
  mcInfo cell;
  for (int k = 0; k < 8; ++k) {
    const bool upper = k >= 4;
    cell.corners[k] = ScanCell(1, upper ? above : below, 100, upper ? redAbove : redBelow, 0, 0);
  }
  return cell;
}

MarchingCubesWorker Worker(std::int32_t dx, std::int32_t dy, std::int32_t dz) {
  // The size is counted in cells. Voxels of size 1 make a vertex's z equal to the cell's z plus t.
  return MarchingCubesWorker({dx, dy, dz}, {1.0f, 1.0f, 1.0f});
}

Mesh Assemble(MarchingCubesWorker& worker) {
  Mesh out;
  worker.AssembleMesh(out);
  return out;
}

TEST(MarchingCubesWorker, VertexOnASharedEdgeIsMadeOnce) {
  auto worker = Worker(2, 1, 1);
  // Each cell crosses four vertical edges and the two cells share the pair at x = 1, so 8 - 2 = 6
  // vertices remain.
  worker.AddInteriorCell(Layered(-100, 100), {0, 0, 0}, kIso, kMinWeight);
  worker.AddInteriorCell(Layered(-100, 100), {1, 0, 0}, kIso, kMinWeight);
  const Mesh mesh = Assemble(worker);
  EXPECT_EQ(mesh.GetVertexCount(), 6);  // z edges at x = 0, 1, 2 and y = 0, 1
  EXPECT_EQ(mesh.GetFaceCount(), 4);
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) EXPECT_FLOAT_EQ(mesh.GetVertices()[3 * i + 2], 0.5f);
}

TEST(MarchingCubesWorker, InvalidCornerDropsItsTrianglesButNotTheOtherVertices) {
  auto worker = Worker(1, 1, 1);
  mcInfo cell = Layered(-100, 100);
  // The edge under this corner gets no vertex. One triangle survives because that vertex belongs
  // to only one of the quad's two triangles; on the diagonal it would take both away.
  cell.corners[7].weight = 99;  // corner (1, 1, 1)
  worker.AddInteriorCell(cell, {0, 0, 0}, kIso, kMinWeight);
  const Mesh mesh = Assemble(worker);
  ASSERT_EQ(mesh.GetVertexCount(), 3);
  EXPECT_EQ(mesh.GetFaceCount(), 1);
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) {
    const float* v = mesh.GetVertices() + 3 * i;
    EXPECT_FALSE(v[0] == 1.0f && v[1] == 1.0f) << i;
  }
}

TEST(MarchingCubesWorker, CellWithoutValidCornersOnBothSidesAddsNothing) {
  auto worker = Worker(1, 1, 1);
  // The first cell has a change of sign but weights below the minimum. The second has full weights
  // but both layers above the iso value.
  mcInfo weak = Layered(-100, 100);
  for (auto& c : weak.corners) c.weight = 50;
  worker.AddInteriorCell(weak, {0, 0, 0}, kIso, kMinWeight);
  worker.AddInteriorCell(Layered(100, 300), {0, 0, 0}, kIso, kMinWeight);
  EXPECT_EQ(Assemble(worker).GetVertexCount(), 0);
}

// The far faces of the worker's grid belong to their cells; elsewhere an edge at
// offset 1 is left to the neighbour, whose absence drops the triangles.
TEST(MarchingCubesWorker, FarFaceEdgesAreOwnedByTheirCell) {
  // In a grid of one cell, all the offset-1 edges lie on far faces, so the cell makes all four
  // vertices itself.
  auto last = Worker(1, 1, 1);
  last.AddInteriorCell(Layered(-100, 100), {0, 0, 0}, kIso, kMinWeight);
  const Mesh whole = Assemble(last);
  EXPECT_EQ(whole.GetVertexCount(), 4);
  EXPECT_EQ(whole.GetFaceCount(), 2);

  // Here the cell makes only the vertex at its own x and y. Both triangles also need edges of
  // neighbours that are never added, so neither survives.
  auto inner = Worker(2, 2, 2);
  inner.AddInteriorCell(Layered(-100, 100), {0, 0, 0}, kIso, kMinWeight);
  EXPECT_EQ(Assemble(inner).GetFaceCount(), 0);
}

TEST(MarchingCubesWorker, BorderCopiesFirstGivesTrianglesLastGivesVertex) {
  const std::array<std::int32_t, 3> owned{1, 1, 1};
  auto worker = Worker(1, 1, 1);
  // The two copies cross the same edges at different heights, so the final z tells which call
  // supplied the vertices. Only the call flagged true adds triangles.
  worker.AddBorderCell(Layered(-100, 300), {0, 0, 0}, owned, kIso, kMinWeight, true);   // t = 0.25
  worker.AddBorderCell(Layered(-300, 100), {0, 0, 0}, owned, kIso, kMinWeight, false);  // t = 0.75
  const Mesh mesh = Assemble(worker);
  EXPECT_EQ(mesh.GetFaceCount(), 2);
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) EXPECT_FLOAT_EQ(mesh.GetVertices()[3 * i + 2], 0.75f);

  // Without a call flagged true there are no triangles, even though the cell crosses the surface.
  auto notFirst = Worker(1, 1, 1);
  notFirst.AddBorderCell(Layered(-300, 100), {0, 0, 0}, owned, kIso, kMinWeight, false);
  EXPECT_EQ(Assemble(notFirst).GetFaceCount(), 0);

  // Interior cells keep the first vertex and all add triangles.
  auto interior = Worker(1, 1, 1);
  interior.AddInteriorCell(Layered(-100, 300), {0, 0, 0}, kIso, kMinWeight);
  interior.AddInteriorCell(Layered(-300, 100), {0, 0, 0}, kIso, kMinWeight);
  const Mesh both = Assemble(interior);
  EXPECT_EQ(both.GetFaceCount(), 4);
  EXPECT_FLOAT_EQ(both.GetVertices()[2], 0.25f);
}

TEST(MarchingCubesWorker, ColourFollowsTheInterpolation) {
  // The unequal voxel size shows that z is scaled by its own component. Red runs from 0 to 200, so
  // t = 0.25 gives 50.
  auto worker = MarchingCubesWorker({1, 1, 1}, {0.5f, 0.5f, 2.0f});
  worker.AddInteriorCell(Layered(-100, 300, 0, 200), {0, 0, 0}, kIso, kMinWeight);
  const Mesh mesh = Assemble(worker);
  ASSERT_EQ(mesh.GetVertexCount(), 4);
  EXPECT_FLOAT_EQ(mesh.GetVertices()[2], 0.5f);  // t = 0.25 of a 2.0 edge
  EXPECT_FLOAT_EQ(mesh.GetColors()[0], 50.0f / 255.0f);
  EXPECT_FLOAT_EQ(mesh.GetColors()[1], 0.0f);
}

TEST(MarchingCubesWorker, AssembledMeshIsKept) {
  auto worker = Worker(2, 1, 1);
  worker.AddInteriorCell(Layered(-100, 100), {1, 0, 0}, kIso, kMinWeight);
  const Mesh first = Assemble(worker);
  // Had this cell been taken in, the counts would rise from 4 vertices and 2 faces to 6 and 4.
  worker.AddInteriorCell(Layered(-100, 100), {0, 0, 0}, kIso, kMinWeight);
  const Mesh second = Assemble(worker);
  EXPECT_EQ(second.GetVertexCount(), first.GetVertexCount());
  EXPECT_EQ(second.GetFaceCount(), first.GetFaceCount());
}

// The same edge made on two threads: the lower thread's vertex, both threads' triangles.
TEST(MarchingCubesWorker, ThreadsShareEdgesByKey) {
  const int saved = omp_get_max_threads();
  // The worker must be built while two threads are allowed, so that it has a slot for each. The
  // old setting is restored before the first assertion, which could leave the test early.
  omp_set_num_threads(2);
  auto worker = Worker(1, 1, 1);
  omp_set_num_threads(saved);
  ASSERT_GE(worker.ThreadSlots(), 2);
  int ran = 0;
#pragma omp parallel num_threads(2) reduction(+ : ran)
  {
    const bool zero = omp_get_thread_num() == 0;
    worker.AddInteriorCell(zero ? Layered(-100, 300) : Layered(-300, 100), {0, 0, 0}, kIso, kMinWeight);
    ran = 1;
  }
  // Confirms that the runtime really gave two threads; with one, the face count below could not be
  // reached.
  ASSERT_EQ(ran, 2);
  const Mesh mesh = Assemble(worker);
  EXPECT_EQ(mesh.GetVertexCount(), 4);
  EXPECT_EQ(mesh.GetFaceCount(), 4);
  // Thread 0 supplied t = 0.25, and its vertex wins whichever thread finished first.
  for (std::int32_t i = 0; i < mesh.GetVertexCount(); ++i) EXPECT_FLOAT_EQ(mesh.GetVertices()[3 * i + 2], 0.25f);
}

// Random 12³ fields inside a shell of cells above the iso value: every surface is
// closed, so each of its edges must have exactly two triangles, and no triangle may be
// made twice (a flat one in a face shared by two cells).
TEST(MarchingCubesWorker, RandomFieldsGiveClosedTwoManifoldSurfaces) {
  // 14 cells a side have 15 corners. Corners 1 to 13 are random and the outer layer stays at 100,
  // so no surface reaches the side of the grid.
  constexpr int kInner = 12, kCells = kInner + 2, kCorners = kCells + 1;
  std::mt19937 random(67);
  // Starting at 1 keeps every corner off the iso value, so vertices lie strictly inside their
  // edges. The fixed seed repeats the same six fields on each run.
  std::uniform_int_distribution<int> magnitude(1, 100);
  std::bernoulli_distribution belowIso(0.5);
  for (int field = 0; field < 6; ++field) {
    std::vector<std::int16_t> value(kCorners * kCorners * kCorners, 100);
    auto at = [&](int x, int y, int z) -> std::int16_t& { return value[(z * kCorners + y) * kCorners + x]; };
    for (int z = 1; z < kCorners - 1; ++z)
      for (int y = 1; y < kCorners - 1; ++y)
        for (int x = 1; x < kCorners - 1; ++x)
          at(x, y, z) = static_cast<std::int16_t>(belowIso(random) ? -magnitude(random) : magnitude(random));
    auto worker = Worker(kCells, kCells, kCells);
    for (int z = 0; z < kCells; ++z)
      for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
          mcInfo cell;
          for (int k = 0; k < 8; ++k)  // record order dx + 2 dy + 4 dz
            cell.corners[k] = ScanCell(1, at(x + (k & 1), y + ((k >> 1) & 1), z + (k >> 2)), 100, 0, 0, 0);
          worker.AddInteriorCell(cell, {x, y, z}, kIso, kMinWeight);
        }
    const Mesh mesh = Assemble(worker);
    ASSERT_GT(mesh.GetFaceCount(), 100) << field;
    std::map<std::pair<std::int32_t, std::int32_t>, int> edgeUses;
    std::set<std::array<std::int32_t, 3>> faces;
    int repeated = 0;
    for (std::int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
      const std::int32_t* t = mesh.GetFaces() + 3 * f;
      // Sorting the indices makes triangles equal whatever their first corner or winding, so a
      // failed insert means a repeat.
      std::array<std::int32_t, 3> sorted{t[0], t[1], t[2]};
      std::sort(sorted.begin(), sorted.end());
      repeated += faces.insert(sorted).second ? 0 : 1;
      // minmax drops the direction: edges 3-7 and 7-3 count under one key.
      for (int k = 0; k < 3; ++k) ++edgeUses[std::minmax(t[k], t[(k + 1) % 3])];
    }
    // Failures are counted first, so a bad field gives one message rather than one per edge.
    int notTwo = 0;
    for (const auto& [edge, uses] : edgeUses) notTwo += uses != 2 ? 1 : 0;
    EXPECT_EQ(notTwo, 0) << "field " << field << ": edges without exactly two triangles";
    EXPECT_EQ(repeated, 0) << "field " << field << ": triangles made twice";
  }
}

}  // namespace
}  // namespace quarra
