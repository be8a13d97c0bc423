/*
 * Drives a RealTimeMergingMesh through batches of change records and checks what comes out: which
 * blocks appear, how large their backlogs are, in what order they are refreshed and what surfaces
 * they yield. Records go in through ApplyChanges, which leaves a backlog in every block a point
 * reaches. RefreshSurface then takes one block per call and returns its index, or -1 when nothing
 * is left to hand out. Several tests read the backlog before any refresh, because a refresh uses
 * it up. The geometric checks use spheres and small clusters placed so that the number of blocks
 * they touch is known beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/registration/livemesh/RealTimeMergingMesh.h"
#include "engine/registration/tests/support/GridFixtures.h"

namespace quarra {
namespace {

// The start-up working volume: 30 blocks of 10 per axis from -150; block (15, 15, 15)
// spans [0, 10) on every axis.
RtsMergingCatalogsParameters StartUp() { return RtsMergingCatalogsParameters{}; }

// The tests count on points taking consecutive slots of the view from `first`. Calling again with
// the same view and start therefore replaces records, while a start past the last used slot adds
// to them.
std::vector<ViewPointChange> Inserts(const std::vector<Point>& points, std::int32_t view = 1, std::int32_t first = 0) {
  return testing::PointInserts(points, view, first);
}

void Apply(RealTimeMergingMesh& mesh, const std::vector<ViewPointChange>& changes) {
  mesh.ApplyChanges(changes.data(), static_cast<std::int32_t>(changes.size()));
}

// The codes used here are 3 to insert or replace, 4 to withdraw one slot, 5 to drop everything and
// 6 to withdraw a whole view. Only an insert needs the point, so the others leave it at its
// default.
ViewPointChange Change(std::uint8_t kind, std::int32_t view, std::int32_t index, Point p = {}) {
  ViewPointChange c;
  c.kind = kind;
  c.viewId = view;
  c.index = index;
  c.value = p;
  return c;
}

// Counts work per block, not per point: a point near a corner that reaches eight blocks adds
// eight. Withdrawals waiting to be merged count as well, so the total grows when a record is
// removed.
std::int32_t TotalPending(const RealTimeMergingMesh& mesh) {
  std::int32_t total = 0;
  for (std::int32_t i = 0; i < mesh.ActiveBlockCount(); ++i) total += mesh.BlockAt(i).merging->PendingCount();
  return total;
}

// Runs refreshes until -1; returns the indices in order.
std::vector<std::int32_t> RefreshAll(RealTimeMergingMesh& mesh, std::vector<Mesh>* surfaces = nullptr) {
  std::vector<std::int32_t> order;
  // The bound ends the loop if a mesh keeps handing out blocks, so such an error shows up as a
  // wrong order instead of a hanging test.
  for (int guard = 0; guard < 10000; ++guard) {
    // A new mesh each pass, since the previous one may have been moved into `surfaces`.
    Mesh out;
    const std::int32_t index = mesh.RefreshSurface(out);
    if (index < 0) break;
    order.push_back(index);
    if (surfaces) surfaces->push_back(std::move(out));
  }
  return order;
}

// Share of vertices within `tolerance` of the sphere.
double ShareNearSphere(const Mesh& mesh, std::array<float, 3> centre, float radius, float tolerance) {
  // An empty surface scores 0, which avoids a division by zero and makes the "greater than 0.95"
  // checks fail for it.
  if (mesh.GetVertexCount() == 0) return 0.0;
  std::int32_t near = 0;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* p = mesh.GetVertices() + 3 * v;
    const float d = std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]);
    near += std::fabs(d - radius) <= tolerance ? 1 : 0;
  }
  return static_cast<double>(near) / mesh.GetVertexCount();
}

// The requested 9.95 is 49.75 voxels of 0.2; rounding up gives 50 voxels and a block of 10.0.
// Thirty such blocks cover 300 units, centred on zero, hence the origin at -150. The requested
// overlap of 5 comes back as 2.
TEST(RealTimeMergingMesh, DerivesTheBlockGeometry) {
  RtsMergingCatalogsParameters p;
  p.blockSize = 9.95f;  // rounded up to whole voxels
  p.overlap = 5;
  RealTimeMergingMesh mesh(p);
  EXPECT_EQ(mesh.Parameters().voxelsPerBlock, 50);
  EXPECT_FLOAT_EQ(mesh.Parameters().blockSize, 10.0f);
  EXPECT_EQ(mesh.Parameters().overlap, 2);
  EXPECT_EQ(mesh.BlocksPerAxis(), 30);
  EXPECT_FLOAT_EQ(mesh.Origin(), -150.0f);
}

// Which records enter the volume, and how many blocks a point reaches.
TEST(RealTimeMergingMesh, AdmitsRecordsAndSpreadsThemOverNeighbouringBlocks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The next float above 150, so the case tests the closest position that lies outside the volume.
  const float beyond = std::nextafter(150.0f, 200.0f);
  struct Case {
    const char* what;
    Point point;
    std::int32_t blocks;
  };
  auto at = [](float x, float y, float z, float w = 1.0f) { return Point(x, y, z, 0, 0, 1, 9, 9, 9, w, -1); };
  // A point enters a second block on an axis when it is within 0.4 of the face between them. For
  // (0.3, 9.7, -0.3) the faces at 0, 10 and 0 are each 0.3 away, which makes 2 x 2 x 2 = 8 blocks.
  // At 0.5 the neighbour is out of reach. The volume's outer faces have no block beyond them, so
  // an edge point stays in one. The weight limit is inclusive and applies to the magnitude.
  const Case cases[] = {
      {"inside one block", at(5, 5, 5), 1},
      {"near a face", at(0.3f, 5, 5), 2},
      {"near a corner (within 0.4 on every axis)", at(0.3f, 9.7f, -0.3f), 8},
      {"0.5 from a face", at(0.5f, 5, 5), 1},
      {"at the volume's edge", at(150.0f, -150.0f, 5), 1},
      {"just beyond the edge", at(beyond, 5, 5), 0},
      {"negligible weight", at(5, 5, 5, 1.1e-7f), 0},
      {"negligible negative weight", at(5, 5, 5, -1.1e-7f), 0},
      {"weight at the threshold", at(5, 5, 5, 1.1920929e-7f), 1},
      {"NaN weight", at(5, 5, 5, nan), 0},
      {"NaN coordinate", at(nan, 5, 5), 0},
      {"infinite coordinate", at(5, std::numeric_limits<float>::infinity(), 5), 0},
  };
  for (const Case& c : cases) {
    // A new mesh for each case keeps blocks and backlogs of earlier cases out of the counts.
    RealTimeMergingMesh mesh(StartUp());
    Apply(mesh, Inserts({c.point}));
    EXPECT_EQ(mesh.ActiveBlockCount(), c.blocks) << c.what;
    EXPECT_EQ(TotalPending(mesh), c.blocks) << c.what;
  }
  RealTimeMergingMesh mesh(StartUp());
  Apply(mesh, Inserts({at(0.3f, 9.7f, -0.3f)}));
  // x outermost, z innermost; each block's grid and offset follow from its indices.
  const VoxelType first = mesh.BlockAt(0), last = mesh.BlockAt(7);
  // Offsets are the block indices times 50 voxels. The point lies in x blocks 14 and 15, y blocks
  // 15 and 16 and z blocks 14 and 15, so the first block is (14, 15, 14), or 700, 750, 700.
  EXPECT_EQ(first.merging->GetVoxelOffset(), (std::array<std::int32_t, 3>{700, 750, 700}));
  EXPECT_EQ(mesh.BlockAt(1).merging->GetVoxelOffset(), (std::array<std::int32_t, 3>{700, 750, 750}));
  EXPECT_EQ(last.merging->GetVoxelOffset(), (std::array<std::int32_t, 3>{750, 800, 750}));
  // Block 16 on y starts at -150 + 16 * 10 = 10.
  EXPECT_FLOAT_EQ(last.merging->GetOrigin()[1], 10.0f);
  // A block owns 50 voxels per axis; the larger grid makes neighbouring grids overlap, which lets
  // their surfaces meet at the faces.
  EXPECT_EQ(last.merging->Grid().GetDims()[0], 53);
  EXPECT_EQ(last.index, 7);
  EXPECT_EQ(mesh.GridElement(15, 16, 15).merging, last.merging);
}

// Withdrawals are checked in two ways: by the backlog, where each one counts like an insert, and
// by the surface, which must match that of a mesh that never held the withdrawn points.
TEST(RealTimeMergingMesh, ChangeCodesWithdrawAddAndForget) {
  const auto sphereA = testing::SpherePoints({5, 5, 5}, 2.0f, 0.1f, {200, 10, 10});
  const auto sphereB = testing::SpherePoints({5, 5, 5}, 3.0f, 0.1f, {10, 200, 10});
  RealTimeMergingMesh replaced(StartUp());
  Apply(replaced, Inserts(sphereA));
  const std::int32_t n = static_cast<std::int32_t>(sphereA.size());
  EXPECT_EQ(TotalPending(replaced), n);
  // Code 3 on occupied slots: the old record is withdrawn, then the new one added.
  std::vector<Point> bFirst(sphereB.begin(), sphereB.begin() + n);
  Apply(replaced, Inserts(bFirst));
  // The first pass queued n inserts; replacing them queues n withdrawals and n inserts. The sum is
  // exactly 3n because both spheres stay between 2 and 8 on every axis, so each point reaches a
  // single block.
  EXPECT_EQ(TotalPending(replaced), 3 * n);
  std::vector<Point> bRest(sphereB.begin() + n, sphereB.end());
  // The remaining points of the larger sphere go into unused slots from n on, so this step
  // withdraws nothing.
  Apply(replaced, Inserts(bRest, 1, n));

  RealTimeMergingMesh direct(StartUp());
  Apply(direct, Inserts(sphereB));
  Mesh a, b;
  ASSERT_EQ(replaced.RefreshSurface(a), 0);
  ASSERT_EQ(direct.RefreshSurface(b), 0);
  // Without a lower bound, two empty surfaces would pass the equality check that follows.
  EXPECT_GT(b.GetVertexCount(), 500);
  EXPECT_EQ(a.GetVertexCount(), b.GetVertexCount()) << "the withdrawn sphere left a trace";
  EXPECT_GT(ShareNearSphere(a, {5, 5, 5}, 3.0f, 0.1f), 0.95);

  // Code 4 on an unused slot and code 6 for an unknown view do nothing; unknown codes
  // are ignored.
  RealTimeMergingMesh quiet(StartUp());
  const std::vector<ViewPointChange> nothing = {Change(4, 1, 12), Change(4, 2, 5000), Change(6, 3, 0),
                                                Change(9, 1, 0, Point(5, 5, 5, 0, 0, 1))};
  Apply(quiet, nothing);
  EXPECT_EQ(quiet.ActiveBlockCount(), 0);

  // Code 4 withdraws once; a second removal of the slot withdraws nothing.
  RealTimeMergingMesh removed(StartUp());
  Apply(removed, Inserts({Point(5, 5, 5, 0, 0, 1)}));
  Apply(removed, {Change(4, 1, 0), Change(4, 1, 0)});
  // One insert and one withdrawal; a second withdrawal of the slot would have made it 3.
  EXPECT_EQ(TotalPending(removed), 2);

  // Code 6 withdraws every stored record of the view; code 5 drops everything.
  RealTimeMergingMesh views(StartUp());
  // The slots start at 2000, so withdrawing the view has to find records that lie far from slot 0.
  Apply(views, Inserts({Point(5, 5, 5, 0, 0, 1), Point(5, 5, 6, 0, 0, 1)}, 4, 2000));
  Apply(views, {Change(6, 4, 0)});
  // Two inserts plus two withdrawals. Repeating code 6 leaves the count at 4, as the slots are
  // already empty.
  EXPECT_EQ(TotalPending(views), 4);
  Apply(views, {Change(6, 4, 0)});
  EXPECT_EQ(TotalPending(views), 4);
  Apply(views, {Change(5, 0, 0)});
  EXPECT_EQ(views.ActiveBlockCount(), 0);
}

// The order has three levels: blocks dropped by a Clear, then blocks flagged by a region change,
// then the largest backlog, where a tie goes to the higher index.
TEST(RealTimeMergingMesh, RefreshOrderClearedThenFlaggedThenLargestBacklog) {
  RealTimeMergingMesh mesh(StartUp());
  Mesh untouched;
  untouched.SetVertices(1, std::array<float, 3>{1, 2, 3}.data());
  EXPECT_EQ(mesh.RefreshSurface(untouched), -1);
  // When there is nothing to refresh, the output keeps its old content, so callers must look at
  // the returned index before using the mesh.
  EXPECT_EQ(untouched.GetVertexCount(), 1);

  // Blocks 0, 1, 2 with backlogs 10, 30, 30: the latest of the largest goes first.
  auto cluster = [](float x, std::int32_t count) {
    std::vector<Point> points;
    // Thirty points span only 0.29 in x, so a cluster started at 5, 15 or 25 stays more than 0.4
    // from the block faces and fills one block.
    for (std::int32_t i = 0; i < count; ++i) points.emplace_back(x + 0.01f * i, 5, 5, 0, 0, 1);
    return points;
  };
  // Blocks get their indices in order of first use, so x = 5, 15 and 25 become 0, 1 and 2. The
  // slot ranges 0-9, 10-39 and 40-69 do not overlap; otherwise withdrawals would change the
  // backlogs.
  Apply(mesh, Inserts(cluster(5, 10), 1, 0));
  Apply(mesh, Inserts(cluster(15, 30), 1, 10));
  Apply(mesh, Inserts(cluster(25, 30), 1, 40));
  EXPECT_EQ(RefreshAll(mesh), (std::vector<std::int32_t>{2, 1, 0}));
  EXPECT_EQ(mesh.RefreshSurface(untouched), -1);
  EXPECT_EQ(untouched.GetVertexCount(), 1);

  // A flagged block comes before any backlog.
  RealTimeMergingMesh flagged(StartUp());
  Apply(flagged, Inserts(testing::SpherePoints({5, 5, 5}, 2.0f, 0.1f, {9, 9, 9})));
  Apply(flagged, Inserts(cluster(15, 30), 2, 0));
  // Using up both backlogs first leaves block 1 as the only one with pending records after the
  // next batch.
  EXPECT_EQ(RefreshAll(flagged).size(), 2u);
  Apply(flagged, Inserts(cluster(15, 30), 3, 0));
  std::vector<PolygonRegion3D> regions(1);
  regions[0].polygon = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};  // identity projection: x, y
  ASSERT_TRUE(flagged.SetLockedRegions(regions));
  // Block 0 has no backlog but is flagged by the region over it, so it precedes block 1 with its
  // 30 records.
  EXPECT_EQ(RefreshAll(flagged), (std::vector<std::int32_t>{0, 1}));

  // After Clear of n blocks the next n refreshes hand out 0 ... n-1, each empty.
  Apply(mesh, Inserts(cluster(35, 5), 1, 100));
  // The cluster at x = 35 made a fourth block, so this Clear leaves indices 0 to 3 to hand out.
  Apply(mesh, {Change(5, 0, 0)});
  std::vector<Mesh> surfaces;
  EXPECT_EQ(RefreshAll(mesh, &surfaces), (std::vector<std::int32_t>{0, 1, 2, 3}));
  // An empty surface for each old index lets a caller that stores surfaces by index replace what
  // it still shows.
  for (const Mesh& s : surfaces) EXPECT_EQ(s.GetVertexCount(), 0);
  // Indices restart after a Clear.
  Apply(mesh, Inserts(cluster(45, 5), 1, 0));
  EXPECT_EQ(mesh.BlockAt(0).index, 0);
}

bool HasLockedColour(const Mesh& mesh) {
  // A mesh without colours counts as unpainted.
  if (mesh.GetColors() == nullptr) return false;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* c = mesh.GetColors() + 3 * v;
    // Exact comparison works only while the paint is stored as these same float values, without
    // blending or conversion.
    if (c[0] == 0.4f && c[1] == 0.6f && c[2] == 1.0f) return true;
  }
  return false;
}

// The polygon covers x and y from 4 to 6, while the sphere reaches from 3 to 7. Its top and bottom
// fall inside and its sides outside, so one surface holds painted and unpainted vertices.
TEST(RealTimeMergingMesh, PaintsOnlyWithALockedRegion) {
  RealTimeMergingMesh mesh(StartUp());
  Apply(mesh, Inserts(testing::SpherePoints({5, 5, 5}, 2.0f, 0.1f, {9, 9, 9})));
  Mesh plain;
  ASSERT_EQ(mesh.RefreshSurface(plain), 0);
  EXPECT_FALSE(HasLockedColour(plain));

  std::vector<PolygonRegion3D> regions(1);
  regions[0].polygon = {{4, 4}, {6, 4}, {6, 6}, {4, 6}};
  mesh.SetLockedRegions(regions);
  Mesh painted;
  // No points were added since the last refresh; the region change alone makes the block due
  // again.
  ASSERT_EQ(mesh.RefreshSurface(painted), 0);
  ASSERT_TRUE(HasLockedColour(painted));
  for (std::int32_t v = 0; v < painted.GetVertexCount(); ++v) {
    const float* p = painted.GetVertices() + 3 * v;
    const bool inside = p[0] > 4 && p[0] < 6 && p[1] > 4 && p[1] < 6;
    if (!inside) {
      // The red channel is enough to tell a vertex from the paint colour.
      EXPECT_NE(painted.GetColors()[3 * v], 0.4f);
    }
  }
  // Clearing flags the block again, and its refresh paints nothing.
  mesh.ClearLockedRegions();
  Mesh cleared;
  ASSERT_EQ(mesh.RefreshSurface(cleared), 0);
  // Rules out that the paint is missing merely because the surface is empty.
  EXPECT_GT(cleared.GetVertexCount(), 0);
  EXPECT_FALSE(HasLockedColour(cleared));
  // One clearing gives one extra refresh; handing the block out uses up its flag.
  EXPECT_EQ(mesh.RefreshSurface(cleared), -1);
}

// Exposes the block clean-up.
class CleanableMesh : public RealTimeMergingMesh {
 public:
  using RealTimeMergingMesh::CleanBlockSurface;
  using RealTimeMergingMesh::RealTimeMergingMesh;
};

// A 20 x 15 vertex sheet over x in [8, 10.5]: it leaves block (15, 15, 15) through its
// high-x face.
Mesh Fragment() {
  std::vector<float> vertices;
  std::vector<std::int32_t> faces;
  const int nx = 20, ny = 15;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      // Columns are 2.5 / 19, about 0.13, apart: column 15 lies at 9.97 and column 16 at 10.11, so
      // the sheet crosses the face at x = 10 between them.
      vertices.insert(vertices.end(), {8.0f + 2.5f * i / (nx - 1), 4.0f + 1.5f * j / (ny - 1), 5.0f});
    }
  }
  for (int j = 0; j + 1 < ny; ++j) {
    for (int i = 0; i + 1 < nx; ++i) {
      const int a = j * nx + i;
      // Each cell becomes two triangles with the same winding that share the diagonal from a + 1
      // to a + nx. With cells joined by shared vertices, the sheet is a single island.
      faces.insert(faces.end(), {a, a + 1, a + nx, a + 1, a + nx + 1, a + nx});
    }
  }
  Mesh mesh;
  mesh.SetVertices(nx * ny, vertices.data());
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

// A small island is dropped as noise unless it touches a face across which the neighbour's kept
// surface goes on. The same fragment is cleaned twice, with only the neighbour's face mask
// changed.
TEST(RealTimeMergingMesh, FragmentAtABlockFaceSurvivesOnlyWhenTheNeighbourContinuesIt) {
  for (const bool neighbourCrosses : {true, false}) {
    CleanableMesh mesh(StartUp());
    // One point in the middle of each block is enough to create both, and the clean-up needs the
    // neighbour to exist.
    Apply(mesh, Inserts({Point(5, 5, 5, 0, 0, 1), Point(15, 5, 5, 0, 0, 1)}));
    const VoxelType block = mesh.GridElement(15, 15, 15);
    const VoxelType neighbour = mesh.GridElement(16, 15, 15);
    ASSERT_TRUE(block.merging && neighbour.merging);
    // The neighbour's kept surface crosses its low-x face (bit 1), or its high-y one.
    neighbour.merging->SetFaceMask(neighbourCrosses ? 1 : 8);
    Mesh fragment = Fragment();
    ASSERT_EQ(fragment.GetVertexCount(), 300);
    // The neighbour's mask has to be set before this call, which reads it to decide and then
    // records the block's own mask.
    mesh.CleanBlockSurface(fragment, &block);
    if (neighbourCrosses) {
      EXPECT_EQ(fragment.GetVertexCount(), 300);
      EXPECT_EQ(block.merging->GetFaceMask(), 2) << "the kept fragment crosses the high-x face";
    } else {
      EXPECT_EQ(fragment.GetVertexCount(), 0);
      // A dropped fragment leaves no bit behind, so it cannot support an island in the neighbour
      // later.
      EXPECT_EQ(block.merging->GetFaceMask(), 0);
    }
  }
}

// Within the overlap of a block face (start-up blocks of 10 from -150): no two
// vertices at the same place and no repeated face. Elsewhere a vertex on a grid node
// may repeat, as in any single grid.
bool NearBlockFace(const float* p) {
  float nearest = 10.0f;
  // Block faces lie at multiples of 10, so the remainder is the signed distance to the closest
  // one: 9.7 gives -0.3 and counts as near, 14 gives 4 and does not.
  for (int a = 0; a < 3; ++a) nearest = std::min(nearest, std::fabs(std::remainder(p[a], 10.0f)));
  // Slightly wider than the 0.4 a point reaches across a face, so rounding does not exclude
  // vertices at the border of the overlap.
  return nearest < 0.45f;
}

void ExpectNoDuplicatesAtBlockFaces(const Mesh& mesh) {
  std::set<std::tuple<float, float, float>> positions;
  std::int32_t atFaces = 0;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* p = mesh.GetVertices() + 3 * v;
    if (!NearBlockFace(p)) continue;
    ++atFaces;
    // Positions are compared bit by bit rather than with a tolerance, so copies from two blocks
    // must have been merged into one vertex to pass.
    EXPECT_TRUE(positions.emplace(p[0], p[1], p[2]).second) << "duplicate vertex " << v;
  }
  // Makes sure the duplicate check has seen a fair number of vertices.
  EXPECT_GT(atFaces, 100);
  std::set<std::array<std::int32_t, 3>> faces;
  for (std::int32_t f = 0; f < mesh.GetFaceCount(); ++f) {
    std::array<std::int32_t, 3> t = {mesh.GetFaces()[3 * f], mesh.GetFaces()[3 * f + 1], mesh.GetFaces()[3 * f + 2]};
    // Sorting the corners makes a triangle equal to its copy even if the copy starts at another
    // corner or has the opposite winding.
    std::sort(t.begin(), t.end());
    EXPECT_TRUE(faces.insert(t).second) << "duplicate face " << f;
  }
}

TEST(RealTimeMergingMesh, MergedSurfaceIsSeamlessAcrossBlocks) {
  RealTimeMergingMesh empty(StartUp());
  Mesh none;
  none.SetVertices(1, std::array<float, 3>{1, 2, 3}.data());
  empty.ExtractSurface(none, true);
  // Unlike a refresh with nothing to do, extraction from an empty mesh clears the output.
  EXPECT_EQ(none.GetVertexCount(), 0);

  // A sphere around a block corner: eight blocks share it.
  const std::array<float, 3> centre = {0.1f, 0.2f, -0.1f};
  RealTimeMergingMesh mesh(StartUp());
  Apply(mesh, Inserts(testing::SpherePoints(centre, 4.0f, 0.1f, {9, 9, 9})));
  // The sphere extends at most 4.2 from zero on each axis, so it crosses the faces at 0 but stays
  // far from those at 10 and -10.
  EXPECT_EQ(mesh.ActiveBlockCount(), 8);
  std::vector<Mesh> blocks;
  EXPECT_EQ(RefreshAll(mesh, &blocks).size(), 8u);
  for (const Mesh& block : blocks) EXPECT_GT(ShareNearSphere(block, centre, 4.0f, 0.1f), 0.95);

  Mesh merged;
  mesh.ExtractSurface(merged, true);
  EXPECT_GT(ShareNearSphere(merged, centre, 4.0f, 0.1f), 0.95);
  ExpectNoDuplicatesAtBlockFaces(merged);
  // One piece: the copies at the block faces join instead of leaving seams (the block
  // surfaces side by side are eight pieces). A few single triangles at grid nodes may
  // stand apart.
  MeshPostProcessingPool pool(&merged);
  const auto islands = SortedIslandSizes(pool);
  ASSERT_FALSE(islands.empty());
  // The sizes come sorted with the largest first, so this asks one island to hold nearly all
  // vertices.
  EXPECT_GT(islands.front().size, 0.99 * merged.GetVertexCount());
  // Without toWorld the coordinates start at the volume's corner.
  Mesh local;
  mesh.ExtractSurface(local, false);
  ASSERT_EQ(local.GetVertexCount(), merged.GetVertexCount());
  // The volume's corner is at -150, so adding it to a local coordinate gives the world one.
  // Comparing vertex 0 relies on both extractions using the same vertex order.
  EXPECT_FLOAT_EQ(local.GetVertices()[0] - 150.0f, merged.GetVertices()[0]);
}

TEST(RealTimeMergingMesh, HoleFillingMeshBringsBlocksUpToDateAndHandsThemOutAgain) {
  RealTimeMergingMesh mesh(StartUp());
  const std::array<float, 3> centre = {5.0f, 5.0f, 5.0f};
  Apply(mesh, Inserts(testing::SpherePoints(centre, 3.0f, 0.1f, {9, 9, 9})));
  Mesh seen;
  // The filler is installed outside the mesh and captures the local `seen` by reference, so it has
  // to be removed before this test ends.
  SetLiveHoleFiller([&](Mesh& surface, const float* colour, const std::vector<PolygonRegion3D>* regions, Mesh& out,
                        Mesh& out2) {
    seen = surface;
    // Colour bytes reach the filler scaled to 0..1: 255 becomes 1.0 and 0 stays 0.0.
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[2], 0.0f);
    EXPECT_EQ(regions, nullptr) << "an empty region list is passed as none";
    out.Clear();
    out2.Clear();
    return true;
  });
  Mesh out, out2;
  // Called without any refresh before it, so the surface seen by the filler shows that the pending
  // points were merged on the way.
  mesh.GetHoleFillingMesh(out, out2, 255, 128, 0, {});
  SetLiveHoleFiller(nullptr);
  EXPECT_GT(ShareNearSphere(seen, centre, 3.0f, 0.1f), 0.95);
  EXPECT_EQ(mesh.BlockAt(0).merging->PendingCount(), 0);
  std::vector<Mesh> again;
  // The backlogs are already used up here, so blocks can be due only because the call marked them
  // again. Without that, a refresh loop would never receive the surfaces merged inside the call.
  EXPECT_EQ(RefreshAll(mesh, &again).size(), static_cast<std::size_t>(mesh.ActiveBlockCount()));
  for (const Mesh& s : again) EXPECT_GT(s.GetVertexCount(), 0);

  // The stand-in filler finds no hole: two empty meshes.
  out.SetVertices(1, std::array<float, 3>{1, 2, 3}.data());
  // The vertex put into `out` beforehand shows that the call clears old content.
  mesh.GetHoleFillingMesh(out, out2, 1, 2, 3, {});
  EXPECT_EQ(out.GetVertexCount(), 0);
  EXPECT_EQ(out2.GetVertexCount(), 0);
}

// The sphere crosses the face at x = 0 and fills two blocks. Unlike the merged extraction,
// concatenation keeps the copies at the face, so the counts must be exact sums.
TEST(RealTimeMergingMesh, CompleteMeshConcatenatesBlockSurfaces) {
  RealTimeMergingMesh mesh(StartUp());
  Apply(mesh, Inserts(testing::SpherePoints({0.1f, 5, 5}, 3.0f, 0.1f, {9, 9, 9})));
  std::vector<Mesh> blocks;
  RefreshAll(mesh, &blocks);
  std::int32_t vertices = 0, faces = 0;
  for (std::int32_t i = 0; i < mesh.ActiveBlockCount(); ++i) {
    Mesh current;
    mesh.BlockAt(i).merging->GetCurrentSurface(current);
    vertices += current.GetVertexCount();
    faces += current.GetFaceCount();
  }
  Mesh complete;
  mesh.GetCompleteMesh(complete);
  EXPECT_EQ(complete.GetVertexCount(), vertices);
  EXPECT_EQ(complete.GetFaceCount(), faces);
  for (std::int32_t f = 0; f < 3 * complete.GetFaceCount(); ++f) {
    // Indices of a later block are shifted by the vertex counts of those before it; too large a
    // shift would point past the last vertex.
    ASSERT_LT(complete.GetFaces()[f], complete.GetVertexCount());
  }
}

}  // namespace
}  // namespace quarra
