// Segmentation of catalog meshes into structures: neck cuts, piece labels, regrouping
// and the extraction of one segment with its map back to the catalog.
#include "engine/texture/structures/MeshSegmentation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "engine/texture/driver/MeshTextureProcess.h"
#include "engine/texture/store/Texture2DImageProcess.h"

namespace quarra {
namespace {

constexpr float kCell = 0.2f;

// A flat grid of kCell cells; quad (column c, row r) is kept where `keep` says so.
// Vertices no kept quad uses are dropped.
template <typename Keep>
Mesh GridWhere(int columns, int rows, Keep keep, float x0 = 0.0f) {
  Mesh mesh;
  const int vc = columns + 1, vr = rows + 1;
  mesh.SetVertices(vc * vr, nullptr);
  for (int r = 0; r < vr; ++r)
    for (int c = 0; c < vc; ++c) {
      float* p = mesh.GetVertices() + 3 * (r * vc + c);
      p[0] = x0 + kCell * c;
      p[1] = kCell * r;
      p[2] = 0.0f;
    }
  std::vector<std::int32_t> faces;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      if (!keep(c, r)) continue;
      const int a = r * vc + c, b = a + 1, d = a + vc, e = d + 1;
      faces.insert(faces.end(), {a, b, e, a, e, d});
    }
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  MeshPostProcessingPool(&mesh).RemoveUnreferencedVertices();
  return mesh;
}

// Two squares of `side` cells joined by a strip 10 cells (2.0) long and 6 cells (1.2)
// wide: the way round one square from one side of the strip to the other is about
// 4 x side x 0.2 + 0.8.
Mesh Dumbbell(int side) {
  const int lo = (side - 6) / 2, hi = lo + 6;
  return GridWhere(2 * side + 10, side, [=](int c, int r) {
    return c < side || c >= side + 10 || (r >= lo && r < hi);
  });
}

std::int32_t CutCount(const MeshSegmentation& s) {
  std::int32_t cut = 0;
  for (const std::uint8_t u : s.UncutFlags()) cut += u == 0;
  return cut;
}

TEST(MeshSegmentation, NeckArcTable) {
  struct Case {
    int side;
    int segments;
    std::int32_t cutVertices;
  };
  // Side 30: the arc is 24.8, not above 30 -> no cut. Side 50: 40.8 -> one straight
  // cut of 7 vertices across the strip, from all the overlapping candidates.
  const Case cases[] = {{30, 1, 0}, {50, 2, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Mesh mesh = Dumbbell(c.side);
    MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
    Mesh work(mesh);
    segmentation.FindCuts(work);
    EXPECT_EQ(CutCount(segmentation), c.cutVertices);
    if (c.cutVertices > 0) {
      EXPECT_GT(segmentation.NeckCandidates().size(), 10u);  // many candidates, one neck region
      std::set<float> columns;
      for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v)
        if (!segmentation.UncutFlags()[static_cast<std::size_t>(v)]) columns.insert(mesh.GetVertices()[3 * v]);
      EXPECT_EQ(columns.size(), 1u);  // straight across: the shortest (1.2)
    }
    segmentation.LabelPieces(work);
    EXPECT_EQ(segmentation.SegmentCount(), c.segments);
  }
}

TEST(MeshSegmentation, FacesAcrossTheCutBelongToNoSegment) {
  Mesh mesh = Dumbbell(50);
  MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
  segmentation.Segment(false);
  ASSERT_EQ(segmentation.SegmentCount(), 2);
  std::int32_t across = 0, inSegments = 0;
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) {
    const std::int32_t label = segmentation.FaceLabel(t);
    across += label == -1;
    inSegments += label == 0 || label == 1;
  }
  EXPECT_GT(across, 0);
  EXPECT_LE(across, 24);  // the faces at the 7 cut vertices on one side
  EXPECT_EQ(across + inSegments, mesh.GetFaceCount());
  // Each segment maps every vertex to a catalog vertex at its position with its label.
  std::int32_t total = 0;
  for (int i = 0; i < 2; ++i) {
    std::vector<std::int32_t> map;
    Mesh segment;
    EXPECT_FALSE(segmentation.ExtractSegment(i, map, segment));
    ASSERT_EQ(map.size(), static_cast<std::size_t>(segment.GetVertexCount()));
    total += segment.GetFaceCount();
    for (std::int32_t v = 0; v < segment.GetVertexCount(); ++v) {
      const std::int32_t c = map[static_cast<std::size_t>(v)];
      EXPECT_EQ(segmentation.VertexLabels()[static_cast<std::size_t>(c)], i);
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(segment.GetVertices()[3 * v + k], mesh.GetVertices()[3 * c + k], 1e-3f);
    }
  }
  EXPECT_EQ(total, inSegments);
}

TEST(MeshSegmentation, WithoutNecksTheComponentsAreTheSegments) {
  // Two squares side by side, 1 apart: no boundary neck inside either.
  Mesh mesh = GridWhere(105, 50, [](int c, int) { return c < 50 || c >= 55; });
  MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
  segmentation.Segment(false);
  EXPECT_EQ(CutCount(segmentation), 0);
  EXPECT_EQ(segmentation.SegmentCount(), 2);
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) ASSERT_GE(segmentation.FaceLabel(t), 0);
  // A closed surface (octahedron) has no boundary at all: one segment.
  Mesh closed;
  const float v[] = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
  const std::int32_t f[] = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
  closed.SetVertices(6, v);
  closed.SetFaces(8, f);
  MeshSegmentation one(&closed, 1.5f, 20.0f);
  one.Segment(false);
  EXPECT_EQ(one.SegmentCount(), 1);
  std::vector<std::int32_t> map;
  Mesh segment;
  one.ExtractSegment(0, map, segment);
  EXPECT_EQ(segment.GetFaceCount(), 8);
}

TEST(MeshSegmentation, LabelZeroIsNeverTakenFromNeighbours) {
  Mesh mesh = GridWhere(10, 10, [](int, int) { return true; });
  MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
  const std::int32_t centre = 5 * 11 + 5;
  segmentation.MutableUncutFlags()[centre] = 0;
  Mesh work(mesh);
  segmentation.LabelPieces(work);
  EXPECT_EQ(segmentation.SegmentCount(), 1);
  EXPECT_EQ(segmentation.VertexLabels()[centre], MeshSegmentation::kNoNeighbourLabel);
  std::int32_t untextured = 0;
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) untextured += segmentation.FaceLabel(t) == -1;
  EXPECT_EQ(untextured, 6);  // the faces around the centre
}

TEST(MeshSegmentation, RegroupingKeepsEveryFace) {
  // A square, and apart from it one triangle whose three vertices are all cut: they
  // get label 10000, above the segment count.
  Mesh mesh = GridWhere(10, 10, [](int, int) { return true; });
  const std::int32_t n = mesh.GetVertexCount();
  {
    Mesh triangle;
    const float v[] = {10, 0, 0, 11, 0, 0, 10, 1, 0};
    const std::int32_t f[] = {0, 1, 2};
    triangle.SetVertices(3, v);
    triangle.SetFaces(1, f);
    MeshPostProcessingPool(&mesh).AppendMesh(&triangle);
  }
  const std::int32_t faces = mesh.GetFaceCount();
  MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
  for (std::int32_t v = n; v < n + 3; ++v) segmentation.MutableUncutFlags()[static_cast<std::size_t>(v)] = 0;
  Mesh work(mesh);
  segmentation.LabelPieces(work);
  ASSERT_EQ(segmentation.SegmentCount(), 1);
  for (std::int32_t v = n; v < n + 3; ++v)
    EXPECT_EQ(segmentation.VertexLabels()[static_cast<std::size_t>(v)], MeshSegmentation::kNoNeighbourLabel);
  segmentation.RegroupBySegment();
  EXPECT_EQ(mesh.GetFaceCount(), faces);
  EXPECT_EQ(mesh.GetVertexCount(), n + 3);
  // No vertex is used by faces of two labels, and the square is segment 0.
  std::vector<std::set<std::int32_t>> labelsOfVertex(static_cast<std::size_t>(mesh.GetVertexCount()));
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t)
    for (int k = 0; k < 3; ++k)
      labelsOfVertex[static_cast<std::size_t>(mesh.GetFaces()[3 * t + k])].insert(segmentation.FaceLabel(t));
  for (const auto& labels : labelsOfVertex) EXPECT_EQ(labels.size(), 1u);
  std::vector<std::int32_t> map;
  Mesh segment;
  segmentation.ExtractSegment(0, map, segment);
  EXPECT_EQ(segment.GetFaceCount(), faces - 1);
}

TEST(MeshSegmentation, RegroupedSegmentsMapToTheirOwnDuplicates) {
  // Two pieces sharing a row of vertices, regrouped: the shared row exists twice at
  // the same positions; each segment's vertices map to its own copies.
  Mesh mesh = Dumbbell(50);
  MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
  Mesh work(mesh);
  segmentation.FindCuts(work);
  segmentation.LabelPieces(work);
  segmentation.RegroupBySegment();
  ASSERT_EQ(segmentation.SegmentCount(), 2);
  std::set<std::int32_t> used;
  for (int i = 0; i < 2; ++i) {
    std::vector<std::int32_t> map;
    Mesh segment;
    segmentation.ExtractSegment(i, map, segment);
    ASSERT_GT(segment.GetVertexCount(), 0);
    for (const std::int32_t c : map) {
      EXPECT_EQ(segmentation.VertexLabels()[static_cast<std::size_t>(c)], i);
      EXPECT_TRUE(used.insert(c).second) << c;  // no catalog vertex in two segments
    }
  }
}

}  // namespace
}  // namespace quarra

namespace quarra {
namespace {

// A top hat in one piece: an annulus (radius 2.5 to 20) at z = 0, an upright wall of
// radius 2.5 and height 8 growing out of its inner ring, and a cap: a scan body on a
// plate, connected to it.
Mesh TopHat(int plateRings = 176) {
  constexpr float kPi = 3.14159265f, radius = 2.5f, height = 8.0f, step = 0.1f;
  const int around = static_cast<int>(std::lround(2 * kPi * radius / step));
  std::vector<float> v;
  std::vector<std::int32_t> f;
  auto vertex = [&](float x, float y, float z) {
    v.insert(v.end(), {x, y, z});
    return static_cast<std::int32_t>(v.size() / 3 - 1);
  };
  // Rings of `around` vertices; ring i + 1 follows ring i, faces wound by `flip`.
  auto band = [&](std::int32_t first, int rings, bool flip) {
    for (int j = 0; j + 1 < rings; ++j)
      for (int k = 0; k < around; ++k) {
        const std::int32_t a = first + j * around + k, b = first + j * around + (k + 1) % around;
        if (flip) f.insert(f.end(), {a, b + around, b, a, a + around, b + around});
        else f.insert(f.end(), {a, b, b + around, a, b + around, a + around});
      }
  };
  // plateRings 176: out to radius 20 in 0.1 steps.
  const std::int32_t plate = static_cast<std::int32_t>(v.size() / 3);
  for (int m = 0; m < plateRings; ++m)
    for (int k = 0; k < around; ++k) {
      const float a = 2 * kPi * k / around, r = radius + step * m;
      vertex(r * std::cos(a), r * std::sin(a), 0.0f);
    }
  band(plate, plateRings, true);  // faces +z
  // The wall starts on the plate's inner ring (shared vertices).
  const int wallRings = static_cast<int>(std::lround(height / step));
  const std::int32_t wall = static_cast<std::int32_t>(v.size() / 3);
  for (int j = 1; j <= wallRings; ++j)
    for (int k = 0; k < around; ++k) {
      const float a = 2 * kPi * k / around;
      vertex(radius * std::cos(a), radius * std::sin(a), height * j / wallRings);
    }
  for (int k = 0; k < around; ++k) {  // plate ring 0 to the first wall ring
    const std::int32_t a = plate + k, b = plate + (k + 1) % around;
    f.insert(f.end(), {a, b, wall + (k + 1) % around, a, wall + (k + 1) % around, wall + k});
  }
  band(wall, wallRings, false);  // faces outwards
  const std::int32_t top = wall + (wallRings - 1) * around;
  const std::int32_t centre = vertex(0.0f, 0.0f, height);
  for (int k = 0; k < around; ++k) f.insert(f.end(), {centre, top + k, top + (k + 1) % around});
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(v.size() / 3), v.data());
  mesh.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
  return mesh;
}

TEST(MeshSegmentation, ImplantScanBodyBecomesASegmentOfItsOwn) {
  Mesh mesh = TopHat();
  const std::int32_t faces = mesh.GetFaceCount();
  const float capCentre[3] = {0.0f, 0.0f, 8.0f};
  MeshSegmentation segmentation(&mesh, 1.5f, 20.0f);
  segmentation.Segment(true);
  EXPECT_EQ(mesh.GetFaceCount(), faces);  // regrouped, nothing lost
  ASSERT_GE(segmentation.SegmentCount(), 2);
  int bodies = 0;
  for (int i = 0; i < segmentation.SegmentCount(); ++i) {
    std::vector<std::int32_t> map;
    Mesh segment;
    const bool body = segmentation.ExtractSegment(i, map, segment);
    bool hasCap = false, hasFarPlate = false;
    for (std::int32_t v = 0; v < segment.GetVertexCount(); ++v) {
      const float* p = segment.GetVertices() + 3 * v;
      hasCap = hasCap || (p[0] == capCentre[0] && p[1] == capCentre[1] && p[2] == capCentre[2]);
      hasFarPlate = hasFarPlate || std::hypot(p[0], p[1]) > 10.0f;
    }
    if (body) {
      ++bodies;
      EXPECT_TRUE(hasCap);
      EXPECT_FALSE(hasFarPlate);
    }
  }
  EXPECT_EQ(bodies, 1);
}

// The driver on an implant catalog: its segments from the real segmentation, each
// "textured" by a stand-in that records the image side it was given.
class SideRecorder : public StructureTexturer {
 public:
  explicit SideRecorder(std::vector<int>& sides) : sides_(sides) {}
  void CollectHoleFaces(const Mesh&, const float*) override {}
  bool Run(const GroupedViews*, Mesh& mesh, cv::Mat image) override {
    sides_.push_back(image.cols);
    image.setTo(cv::Scalar(90, 120, 150));
    float* uv = mesh.EnsureTextureCoordinates();
    for (std::int32_t i = 0; i < 2 * mesh.GetVertexCount(); ++i) uv[i] = 0.5f;
    return true;
  }
  void ExtractUntexturedFaces(const Mesh&, Mesh& holeMesh) override { holeMesh.Clear(); }

 private:
  std::vector<int>& sides_;
};

class SegmentingStages : public TextureStages {
 public:
  bool IsStopRequested(const char*, int) override { return false; }
  std::unique_ptr<StructureSegmentation> Segment(Mesh& mesh, bool implant) override {
    auto segmentation = std::make_unique<MeshSegmentation>(&mesh, 1.5f, 20.0f);
    segmentation->Segment(implant);
    return segmentation;
  }
  void Simplify(Mesh&, float, const std::vector<std::uint8_t>&) override {}
  int MeshIslandProcess(Mesh&) override { return 0; }
  bool SolveDefects(Mesh&, const GroupedViews*, const std::uint8_t*, int) override { return true; }
  std::unique_ptr<StructureTexturer> MakeTexturer(const std::shared_ptr<CalibrationParameters>&,
                                                  const std::string&) override {
    return std::make_unique<SideRecorder>(sides);
  }
  void TransferUV(Mesh& source, Mesh& target) override { target.SetTextureCoordinates(source.GetTextureCoordinates()); }
  std::vector<int> sides;
};

TEST(MeshSegmentation, DriverGivesTheScanBodyAtLeast1024) {
  // A plate big enough that the scan body holds well below an eighth of the vertices:
  // by its share alone its image would be 512 or less.
  Mesh mesh = TopHat(576);
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("texstruct_driver_" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "Output");
  Texture2DImageProcess store(root);
  const std::uint8_t holeColour[3] = {255, 255, 255};
  SegmentingStages stages;
  MeshTextureProcess driver(&store, holeColour, root, stages);
  EXPECT_TRUE(driver.Run(nullptr, 3, nullptr, &mesh));
  std::filesystem::remove_all(root);
  ASSERT_GE(stages.sides.size(), 2u);
  // The plate by its share (4096), the scan body (512 by its share) raised to 1024.
  std::printf("segment sides:");
  for (const int side : stages.sides) std::printf(" %d", side);
  std::printf("\n");
  EXPECT_EQ(std::count(stages.sides.begin(), stages.sides.end(), 1024), 1);
}

}  // namespace
}  // namespace quarra
