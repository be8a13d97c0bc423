// The texture mapper core: view selection, visibility table, image sizes, hole faces
// and the run with its parameterisation thread.
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/texture/driver/MeshTextureProcess.h"
#include "engine/texture/mapper/InnerCoreTexturer.h"
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"
#include "engine/texture/mapper/ProjectMeshToView.h"
#include "engine/texture/mapper/SelectViewsGreedy.h"
#include "engine/texture/mapper/VisibilityTable.h"
#include "engine/texture/store/Texture2DImageProcess.h"
#include "engine/texture/mapper/tests/MapperFixtures.h"

namespace quarra {
namespace {

using testing::CurvedBand;
using testing::LoadCamera;
using testing::MakeCloud;
using testing::RotationY;
using testing::TempRoot;
using testing::WriteViewImage;
using Coverage = std::map<std::int32_t, std::vector<std::int32_t>>;

// Builds the half-open range from, ..., to - 1, so Range(0, 6) stands for six elements with ids 0
// to 5; it is empty when from >= to.
std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> out;
  for (std::int32_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

// ---------------------------------------------------------------- greedy selection

TEST(SelectViewsGreedy, Table) {
  struct Case {
    const char* what;
    std::int32_t elements;
    Coverage coverage;
    std::map<std::int32_t, float> qualities;
    // The bound is strict: a view must bring more uncovered elements than this. With 3, three new
    // elements are refused and four are accepted; with 0, a single new element is enough.
    std::int32_t minimumGain;
    std::vector<std::int32_t> expected;
  };
  // A view scores its still uncovered elements times its quality. In the row with views 5 and 2,
  // view 5 scores 10 x 1 and goes first, then view 2 scores 1 for element 10, and the result is
  // sorted to {2, 5}. In the quality row, view 1 scores 10 x 0 and view 3 has no quality at all,
  // so view 2 wins with a single element.
  const Case cases[] = {
      {"equal scores: the lower id", 2, {{5, {0, 1}}, {2, {0, 1}}}, {{5, 1.0f}, {2, 1.0f}}, 0, {2}},
      {"gain 3 refuses exactly 3 new", 3, {{1, {0, 1, 2}}}, {{1, 1.0f}}, 3, {}},
      {"gain 3 takes 4 new", 4, {{1, {0, 1, 2, 3}}}, {{1, 1.0f}}, 3, {1}},
      {"gain 0 takes one new face", 1, {{1, {0}}}, {{1, 1.0f}}, 0, {1}},
      {"quality 0 or none never chosen", 10, {{1, Range(0, 10)}, {2, {0}}, {3, Range(0, 6)}},
       {{1, 0.0f}, {2, 1.0f}}, 0, {2}},
      {"output ascending, 5 chosen before 2", 11, {{5, Range(0, 10)}, {2, {10}}}, {{5, 1.0f}, {2, 1.0f}}, 0,
       {2, 5}},
      // 7 first (score 6 x 1), then 3 covers 2 new (2 x 0.9), then 4 adds nothing new.
      {"overlap: covered elements do not count", 8, {{3, {0, 6, 7}}, {4, {0, 1}}, {7, Range(0, 6)}},
       {{3, 0.9f}, {4, 1.0f}, {7, 1.0f}}, 0, {3, 7}},
      {"no views", 5, {}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    // The selection takes the qualities by mutable reference and adds missing entries, so each row
    // works on a copy of its constant table.
    std::map<std::int32_t, float> qualities = c.qualities;
    // The stale 99 shows that a successful call replaces the output: rows that expect an empty
    // list would fail if results were appended.
    std::vector<std::int32_t> output = {99};
    EXPECT_TRUE(SelectViewsGreedy(c.elements, c.coverage, qualities, c.minimumGain, output)) << c.what;
    EXPECT_EQ(output, c.expected) << c.what;
  }
  // A view without a quality entry is given 0.
  Coverage coverage{{3, {0}}};
  std::map<std::int32_t, float> qualities;
  std::vector<std::int32_t> output;
  SelectViewsGreedy(1, coverage, qualities, 0, output);
  // The entry is counted before it is read, because operator[] would itself insert a 0 and hide a
  // missing entry.
  ASSERT_EQ(qualities.count(3), 1u);
  EXPECT_EQ(qualities[3], 0.0f);
}

TEST(SelectViewsGreedy, StopLeavesTheOutput) {
  Coverage coverage{{1, {0, 1}}};
  std::map<std::int32_t, float> qualities{{1, 1.0f}};
  std::vector<std::int32_t> output = {7};
  // The stop callback answers true from its first call, so the selection gives up and returns
  // false. The 7 placed in the output must survive, which means results are handed over only on
  // success.
  EXPECT_FALSE(SelectViewsGreedy(2, coverage, qualities, 0, output, [] { return true; }));
  EXPECT_EQ(output, std::vector<std::int32_t>{7});
}

TEST(VoxelKey, TruncationFoldsTheUnitBandIntoCellZero) {
  EXPECT_EQ(VoxelKey(0.9f, -0.9f, 0.5f), 0);
  EXPECT_EQ(VoxelKey(-0.9f, 0.0f, 0.0f), VoxelKey(0.9f, 0.0f, 0.0f));
  // Worked key: the axes truncate to 1, 2 and 3, giving 1 * 1000000 + 2 * 1000 + 3 = 1002003.
  EXPECT_EQ(VoxelKey(1.5f, 2.5f, 3.5f), 1002003);
  EXPECT_EQ(VoxelKey(-1.5f, 0.0f, 0.0f), -1000000);
  // Truncation goes towards zero, so -2.5 lands in cell -2, not -3 as rounding down would give.
  EXPECT_EQ(VoxelKey(0.0f, 0.0f, -2.5f), -2);
  EXPECT_NE(VoxelKey(1.0f, 0.0f, 0.0f), VoxelKey(0.999f, 0.0f, 0.0f));
}

// ---------------------------------------------------------------- hole faces

TEST(InnerCore, HoleFacesWithinOneMillionth) {
  // Four faces over six vertices, all in the hole colour (black) but for one channel
  // of vertex 3 (9e-7 off: still a hole colour) and of vertex 5 (exactly 1e-6 off).
  Mesh mesh;
  mesh.SetVertices(6, nullptr);
  // Vertex 3 belongs to faces 1, 2 and 3, while vertex 5 belongs to face 3 alone. The tolerated
  // offset must therefore cost no face, and the offset at the bound must cost exactly face 3.
  const std::int32_t faces[] = {0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5};
  mesh.SetFaces(4, faces);
  const float hole[3] = {0.0f, 0.0f, 0.0f};
  for (int channel = 0; channel < 3; ++channel) {
    float* c = mesh.EnsureColors();
    // All 18 values (6 vertices x 3 channels) are reset in each round, so that just one channel is
    // off at a time and each channel is shown to be compared.
    std::fill(c, c + 18, 0.0f);
    c[3 * 3 + channel] = 9e-7f;
    // An offset of exactly 1e-6 already counts as a different colour; the tolerance excludes its
    // own bound.
    c[3 * 5 + channel] = 1e-6f;
    // With no camera and a folder that need not exist, the collection has to work from the mesh
    // colours alone.
    MeshTextureProcessInnerCore core(nullptr, "/nonexistent");
    core.CollectHoleFaces(mesh, hole);
    EXPECT_EQ(core.UntexturedFaces(), (std::vector<std::int32_t>{0, 1, 2})) << channel;
  }
}

TEST(InnerCore, UntexturedFacesTakeFacesBetweenMarkedVertices) {
  // A strip of four faces; faces 0 and 2 mark vertices 0..4, which also enclose face 1.
  Mesh mesh;
  mesh.SetVertices(6, nullptr);
  float* v = mesh.GetVertices();
  for (int i = 0; i < 6; ++i) {
    v[3 * i] = static_cast<float>(i / 2);
    v[3 * i + 1] = static_cast<float>(i % 2);
  }
  // Faces 0 and 2 use vertices 0, 1, 2 and 2, 3, 4. Face 1 (1, 3, 2) has all its corners among
  // them and is taken along; face 3 needs the unmarked vertex 5 and stays out. That makes 3 faces
  // over 5 vertices.
  const std::int32_t faces[] = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
  mesh.SetFaces(4, faces);
  float* uv = mesh.EnsureTextureCoordinates();
  // Value i is 0.05 i, so each coordinate names its own index: vertex 4 has its v at 2 * 4 + 1 =
  // 9, which is 0.45.
  for (int i = 0; i < 12; ++i) uv[i] = 0.05f * i;
  MeshTextureProcessInnerCore core(nullptr, "/nonexistent");
  Mesh hole;
  core.ExtractUntexturedFaces(mesh, {0, 2}, hole);
  EXPECT_EQ(hole.GetFaceCount(), 3);
  EXPECT_EQ(hole.GetVertexCount(), 5);
  ASSERT_NE(hole.GetTextureCoordinates(), nullptr);
  EXPECT_FLOAT_EQ(hole.GetTextureCoordinates()[9], 0.45f);  // vertex 4's v kept
  // The mesh still holds the three faces of the previous call, so this also checks that an empty
  // face list clears the result.
  core.ExtractUntexturedFaces(mesh, {}, hole);
  EXPECT_EQ(hole.GetFaceCount(), 0);
}

TEST(ViewImageCache, SharesPixelsAndDecodesOnce) {
  TempRoot root("cache");
  WriteViewImage(root.path, 4, 64, 32, cv::Scalar(10, 20, 30));
  ViewImageCache cache(root.path / "Cache");
  cv::Mat a = cache.Get(MeshTextureProcessInnerCore::ImageFileName(4));
  ASSERT_EQ(a.type(), CV_8UC3);
  ASSERT_EQ(a.cols, 64);
  EXPECT_EQ(a.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));  // channels as decoded
  // A cv::Mat is a counted reference to its pixels, so writing through this copy changes the image
  // that the cache holds.
  a.at<cv::Vec3b>(1, 1) = cv::Vec3b(1, 2, 3);
  // Later look-ups see the corrected pixels, not the file.
  std::filesystem::remove(root.path / "Cache" / "image_4.tif");
  cv::Mat b = cache.Get("image_4.tif");
  // Equal data pointers prove that both look-ups share one buffer; equal pixel values alone would
  // also hold for a deep copy.
  EXPECT_EQ(b.data, a.data);
  EXPECT_EQ(b.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 2, 3));
  // A full path, and a file that cannot be decoded.
  WriteViewImage(root.path, 5, 8, 8);
  EXPECT_EQ(cache.Get((root.path / "Cache" / "image_5.tif").string(), true).rows, 8);
  EXPECT_TRUE(cache.Get("image_6.tif").empty());
  // The three entries are image_4, image_5 and the undecodable image_6: a failed decode takes up
  // an entry too.
  EXPECT_EQ(cache.Size(), 3u);
}

// ---------------------------------------------------------------- projection

// A view-frame point at (x, y, z) whose x is chosen so that it projects to `column`.
std::array<float, 3> PointAtColumn(const CalibrationParameters& camera, float column, float y, float z) {
  // The search interval equals the x range of the default ViewBox, so the point found is inside
  // the box as far as x is concerned. The wanted column must lie between the projections of the
  // two ends; otherwise the search just runs to one end.
  float lo = -9.5f, hi = 9.5f;
  // Sixty halvings of a 19-unit interval go far below float spacing, so the bounds end on the same
  // or neighbouring floats and the projected column is as close as floats allow.
  for (int i = 0; i < 60; ++i) {
    const float mid = 0.5f * (lo + hi);
    float u, v, code;
    camera.Project(Point3f{mid, y, z}, u, v, code);
    // Columns fall as x grows with this model.
    (u > column ? lo : hi) = mid;
  }
  return {0.5f * (lo + hi), y, z};
}

// The mesh has points but no faces, which is enough for the projection tests; TiltFixture adds its
// one face afterwards.
Mesh VertexMesh(const std::vector<std::array<float, 3>>& points) {
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(points.size()), nullptr);
  for (std::size_t i = 0; i < points.size(); ++i) std::copy(points[i].begin(), points[i].end(), mesh.GetVertices() + 3 * i);
  return mesh;
}

// Parallel arrays with one entry per mesh vertex, filled by ProjectMeshToView.
struct Projection {
  std::vector<std::uint8_t> flags;
  std::vector<float> weights;
  std::vector<std::int32_t> columns, rows;
};

// A null cloud switches off the cloud distance test and leaves the view box and the image bounds.
// The camera must already have its resolution selected, as the fixture's SetUp does.
Projection Project(const Mesh& mesh, const CalibrationParameters& camera, PtCloud* cloud, int width = 544,
                   int height = 480) {
  const std::size_t n = static_cast<std::size_t>(mesh.GetVertexCount());
  // The -1 seeds can't come from a vertex that was projected into the image, so a -1 left
  // afterwards shows that the vertex was never written.
  Projection p{std::vector<std::uint8_t>(n, 0), std::vector<float>(n, -1.0f), std::vector<std::int32_t>(n, -1),
               std::vector<std::int32_t>(n, -1)};
  Mesh copy(mesh);
  // With the identity pose the mesh coordinates are view coordinates, so the tests can place
  // points directly in the view's frame.
  ProjectMeshToView(mesh, copy, p.flags, camera, Matrix4x4::Identity(), cloud, width, height, p.weights, p.columns,
                    p.rows);
  return p;
}

class Projecting : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_ = LoadCamera(root_.path);
    ASSERT_TRUE(camera_);
    // PointAtColumn and the tests project through this camera directly, so the resolution has to
    // be selected before any of them runs.
    ASSERT_GE(camera_->SelectResolution(544, 480), 0);
  }
  TempRoot root_{"project"};
  std::shared_ptr<CalibrationParameters> camera_;
};

TEST_F(Projecting, BoxBoundsIncludedAndCloudRadius) {
  // Vertex 0 lies on one face of the box and vertex 2 on a corner, and both count as inside.
  // Vertex 1 is 0.0001 beyond in x and vertex 3 is 0.1 beyond in z.
  const Mesh mesh = VertexMesh({{9.5f, 0, 0}, {9.5001f, 0, 0}, {-9.5f, -9.5f, -9.5f}, {0, 0, 9.6f}});
  std::vector<std::uint8_t> flags;
  std::vector<std::int32_t> indices;
  Mesh visible;
  EXPECT_EQ(FindVisibleVertices(mesh, visible, ViewBox{}, flags, nullptr, indices), 2);
  EXPECT_EQ(flags, (std::vector<std::uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(indices, (std::vector<std::int32_t>{0, 2}));
  ASSERT_EQ(visible.GetVertexCount(), 2);
  // The visible mesh is packed: float 3 is the x of its second vertex, which was input vertex 2.
  // The index list gives the way back, while the flags stay aligned with the input.
  EXPECT_EQ(visible.GetVertices()[3], -9.5f);

  // Within the cloud's own radius (its cell size, 0.05) of a cloud point, or not.
  auto cloud = MakeCloud({{1.0f, 1.0f, 1.0f}});
  // The flags still hold four entries from the first call; they are emptied because the next mesh
  // has three vertices.
  flags.clear();
  // The distances to the cloud point are 0.03, 0.08 and 0.03 against a radius of 0.05, so the
  // middle vertex is rejected.
  const Mesh near = VertexMesh({{1.03f, 1.0f, 1.0f}, {1.08f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.97f}});
  EXPECT_EQ(FindVisibleVertices(near, visible, ViewBox{}, flags, cloud.get(), indices), 2);
  EXPECT_EQ(flags, (std::vector<std::uint8_t>{1, 0, 1}));
}

TEST_F(Projecting, BorderBandHalvesTheWeight) {
  // Rows far apart so the two never meet in the 20-pixel search.
  const auto inside = PointAtColumn(*camera_, 20.02f, 0.0f, 0.0f);
  // The 20-pixel band is bracketed tightly: column 20.02 keeps its full weight and 19.9 gets half.
  // The y values 0, 3 and -3 spread the rows, so that the nearer-surface cut can't disturb the
  // weights.
  const auto border = PointAtColumn(*camera_, 19.9f, 3.0f, 0.0f);
  const auto outside = PointAtColumn(*camera_, -0.5f, -3.0f, 0.0f);
  const Mesh mesh = VertexMesh({inside, border, outside});
  float u[3], v[3], code;
  for (int i = 0; i < 3; ++i) camera_->Project(Point3f{mesh.GetVertices()[3 * i], mesh.GetVertices()[3 * i + 1],
                                                       mesh.GetVertices()[3 * i + 2]}, u[i], v[i], code);
  // These assertions check the set-up itself: if the bisection or the camera model placed the
  // points elsewhere, the weights below would say nothing about the band.
  ASSERT_GE(u[0], 20.0f);
  ASSERT_LT(u[1], 20.0f);
  ASSERT_GE(u[1], 19.8f);
  ASSERT_LT(u[2], 0.0f);
  ASSERT_GT(std::fabs(v[0] - v[1]), 40.0f);
  const Projection p = Project(mesh, *camera_, nullptr);
  EXPECT_EQ(p.flags, (std::vector<std::uint8_t>{1, 1, 0}));
  EXPECT_EQ(p.weights[0], 1.0f);
  EXPECT_EQ(p.weights[1], 0.5f);
  EXPECT_EQ(p.weights[2], -1.0f);  // off the image: left as it was
  EXPECT_EQ(p.columns[0], static_cast<std::int32_t>(u[0]));
  EXPECT_EQ(p.rows[1], static_cast<std::int32_t>(v[1]));
}

TEST_F(Projecting, NearerSurfaceWithinTwentyPixelsCutsTheWeight) {
  struct Case {
    float below;
    bool cut;
  };
  // A larger z is nearer to the camera. The gap must exceed 0.5 to count as a surface in front:
  // 0.4 leaves the weight at 1, 0.6 gives 0.5 / 0.6 * 0.001 = 0.00083, and 1.5 gives 0.00033, so
  // the cut deepens with the gap.
  for (const Case c : {Case{0.6f, true}, Case{0.4f, false}, Case{1.5f, true}}) {
    const std::array<float, 3> front = {0.5f, 0.5f, 1.0f};
    const std::array<float, 3> back = {0.5f, 0.5f, 1.0f - c.below};
    const Projection p = Project(VertexMesh({front, back}), *camera_, nullptr);
    ASSERT_EQ(p.flags, (std::vector<std::uint8_t>{1, 1})) << c.below;
    // The two points differ in z and need not share a pixel; the check makes sure they are well
    // within the 20-pixel search.
    ASSERT_LT(std::abs(p.columns[0] - p.columns[1]) + std::abs(p.rows[0] - p.rows[1]), 10) << c.below;
    EXPECT_EQ(p.weights[0], 1.0f) << c.below;
    // The gap is taken from the stored floats and not from c.below, since 1 - below is rounded and
    // the expected weight must follow the same value.
    const float d = std::fabs(front[2] - back[2]);
    EXPECT_FLOAT_EQ(p.weights[1], c.cut ? (0.5f / d) * 0.001f : 1.0f) << c.below;
  }
}

// ---------------------------------------------------------------- visibility table

// One view (identity poses) over one triangle tilted by `degrees` from head-on, with
// cloud points in eight more voxels so that the coverage selection takes the view.
struct TiltFixture {
  // The root comes first because the camera's initialiser reads its path; members are initialised
  // in declaration order.
  TempRoot root{"tilt"};
  std::shared_ptr<CalibrationParameters> camera = LoadCamera(root.path);
  Mesh mesh;
  // The views hold raw pointers to this cloud, so the fixture must outlive any use of them.
  std::unique_ptr<PtCloud> cloud;
  TextureViews views;

  explicit TiltFixture(double degrees) {
    const double a = degrees * 3.14159265358979 / 180.0;
    // The first two corners lie along x and the third is turned about that edge. The normal is
    // proportional to (0, -sin a, cos a), so its angle to the +z axis is exactly the requested
    // tilt.
    const std::vector<std::array<float, 3>> corners = {
        {0.2f, 0.2f, 0.2f},
        {0.5f, 0.2f, 0.2f},
        {0.2f, static_cast<float>(0.2 + 0.3 * std::cos(a)), static_cast<float>(0.2 + 0.3 * std::sin(a))}};
    mesh = VertexMesh(corners);
    const std::int32_t face[] = {0, 1, 2};
    mesh.SetFaces(1, face);
    // The corners themselves go into the cloud, so each vertex has a cloud point at distance 0 and
    // the face counts as seen.
    std::vector<std::array<float, 3>> points = corners;
    // The three bits of i choose 1.5 or 2.5 on each axis; i = 5 gives (2.5, 1.5, 2.5). That fills
    // eight cells besides cell 0, where all the corners fall, which is well above the coverage
    // gain of three.
    for (int i = 0; i < 8; ++i) points.push_back({1.5f + (i & 1), 1.5f + ((i >> 1) & 1), 1.5f + (i >> 2)});
    cloud = MakeCloud(points);
    WriteViewImage(root.path, 1, 544, 480);
    // The point count must not be zero, because a group without points takes no part.
    views.groups[0] = TextureViewGroup{static_cast<std::int32_t>(points.size()), cloud.get(), Matrix4x4()};
    views.images[0].push_back(TextureViewRecord{1, Matrix4x4(), 0.8f, 544, 480, cloud.get()});
  }
  const std::list<FaceCandidate>& Candidates(MeshTextureProcessInnerCore& core) {
    // The image sizes have to be collected before the table is set up. EXPECT is used because
    // ASSERT can't return from a function that has a result, and the returned list belongs to the
    // core, which must stay alive.
    EXPECT_TRUE(core.CollectImageSizes(views));
    EXPECT_TRUE(core.SetupVisibilityTable(views, mesh));
    EXPECT_EQ(core.SelectedViews(), std::vector<std::int32_t>{1});
    return core.FaceCandidates().at(0);
  }
};

TEST(VisibilityTable, ViewAngleTable) {
  struct Case {
    double degrees;
    bool candidate;
    // Of the angle; the vertex weights are 1, the quality 0.8. Exactly 1 and 85 degrees
    // are out of reach of float corners, so the cases sit just inside and outside.
    double factor;
  };
  // The factor falls linearly from 1 at 1 degree to 0 at 85 degrees, that is 1 - (angle - 1) / 84.
  // At 45 degrees it is 1 - 44 / 84 = 0.524 - 0.048 = 0.476, and with quality 0.8 the weight is
  // 0.381. Views closer to head-on than 1 degree are refused, not favoured.
  const Case cases[] = {{0.0, false, 0}, {0.99, false, 0}, {1.002, true, 1.0 - 0.002 / 84}, {1.01, true, 1.0 - 0.01 / 84},
                        {45.0, true, 1.0 - 44.0 / 84}, {84.99, true, 0.01 / 84}, {85.01, false, 0},
                        {95.0, false, 0}};
  for (const Case& c : cases) {
    TiltFixture f(c.degrees);
    ASSERT_TRUE(f.camera);
    MeshTextureProcessInnerCore core(f.camera, f.root.path);
    const auto& list = f.Candidates(core);
    ASSERT_EQ(list.size(), c.candidate ? 1u : 0u) << c.degrees;
    if (!c.candidate) {
      // A view that sees no face gets no entry at all, rather than an empty list.
      EXPECT_TRUE(core.ViewFaces().empty()) << c.degrees;
      continue;
    }
    EXPECT_NEAR(list.front().weight, c.factor * 0.8, 2e-6) << c.degrees;
    EXPECT_EQ(core.ViewFaces().at(1), std::vector<std::int32_t>{0});
  }
}

TEST(VisibilityTable, CoverageSelectionNeedsFourNewVoxels) {
  // View 1 covers eight voxels; view 2 three more, view 3 four more (each point in a
  // voxel of its own, poses identity).
  auto points = [](int from, int count) {
    std::vector<std::array<float, 3>> out;
    // The step of 2 in x keeps the points in separate cells: i = 0, 1, 2 give cells 1, 3, 5. The
    // ranges 0 to 7, 8 to 10 and 20 to 23 don't overlap, so each view's cells are all new.
    for (int i = from; i < from + count; ++i) out.push_back({1.5f + 2.0f * i, 1.5f, 1.5f});
    return out;
  };
  auto a = MakeCloud(points(0, 8)), b = MakeCloud(points(8, 3)), c = MakeCloud(points(20, 4));
  for (const bool withFour : {false, true}) {
    TextureViews views;
    views.groups[0] = TextureViewGroup{10, a.get(), Matrix4x4()};
    views.images[0].push_back(TextureViewRecord{1, Matrix4x4(), 0.8f, 544, 480, a.get()});
    views.images[0].push_back(TextureViewRecord{2, Matrix4x4(), 0.9f, 544, 480, b.get()});
    if (withFour) views.images[0].push_back(TextureViewRecord{3, Matrix4x4(), 0.1f, 544, 480, c.get()});
    MeshTextureProcessInnerCore core(nullptr, "/nonexistent");
    ASSERT_TRUE(core.SelectViewsByCoverage(views));
    // View 2 is refused despite its quality of 0.9, since three new voxels don't exceed the gain
    // of 3. View 3 passes with four although its quality is only 0.1: quality affects the order,
    // not the bound.
    EXPECT_EQ(core.SelectedViews(), withFour ? (std::vector<std::int32_t>{1, 3}) : std::vector<std::int32_t>{1});
  }
}

// ---------------------------------------------------------------- the band and its views

// The curved band (2,000 vertices) and three views over overlapping column ranges:
// group 10 holds views 1 and 2 (view 2 shifted within the group), group 20 view 3,
// whose record carries no size (its TIFF header gives it), and group 30 has no points,
// so its view 4, which has no image file, takes no part.
class BandViews : public ::testing::Test {
 protected:
  // One row describes a view completely; Build turns it into a cloud, a record and an image file,
  // and the tests derive their expected results from the same row.
  struct ViewSpec {
    std::int32_t group, view;
    float groupDegrees;
    Matrix4x4 recordPose;
    float quality;
    // Half-open range of the band's 100 columns that the view sees; 0, 60 means columns 0 to 59.
    int fromColumn, toColumn;
    int width, height;       // what the record says
    int fileWidth, fileHeight;  // the image written; 0: none
  };

  void SetUp() override {
    camera_ = LoadCamera(root_.path);
    ASSERT_TRUE(camera_);
    mesh_ = CurvedBand();
    ASSERT_EQ(mesh_.GetVertexCount(), 2000);
    Matrix4x4 shifted;
    shifted.Translate(0.5f, 0.2f, 0.0f);
    specs_ = {{10, 1, -20.0f, Matrix4x4(), 0.9f, 0, 60, 544, 480, 544, 480},
              {10, 2, -20.0f, shifted, 0.8f, 25, 75, 544, 480, 544, 480},
              {20, 3, 25.0f, Matrix4x4(), 0.7f, 60, 100, -1, -1, 544, 480},
              {30, 4, 0.0f, Matrix4x4(), 0.9f, 0, 10, 544, 480, 0, 0}};
  }

  // May be called again after a test has changed specs_, views_ or the image files: it starts from
  // empty containers and rewrites the files. Every record that points into the old clouds is
  // dropped along with views_.
  void Build() {
    clouds_.clear();
    views_ = TextureViews{};
    for (const ViewSpec& s : specs_) {
      // ViewPose leads from the view to the mesh, and the cloud needs the opposite direction,
      // hence the inversion.
      Matrix4x4 toView = ViewPose(s);
      toView.Invert();
      clouds_.push_back(testing::CloudOfColumns(mesh_, toView, 100, s.fromColumn, s.toColumn));
      // The raw pointer stays valid while clouds_ grows, because only the unique_ptr moves and not
      // the cloud it owns.
      PtCloud* cloud = clouds_.back().get();
      auto& group = views_.groups[s.group];
      group.pose = RotationY(s.groupDegrees);
      group.pointCount = s.group == 30 ? 0 : 1000;
      // Views of the same group overwrite each other here: group 10 ends up with the cloud of view
      // 2, while each record keeps its own.
      group.cloud = cloud;
      views_.images[s.group].push_back(TextureViewRecord{s.view, s.recordPose, s.quality, s.width, s.height, cloud});
      if (s.fileWidth > 0) WriteViewImage(root_.path, s.view, s.fileWidth, s.fileHeight);
    }
  }

  // Combines the group's rotation with the record's own pose into one map from the view's frame to
  // the mesh's frame; callers invert it for the other direction.
  Matrix4x4 ViewPose(const ViewSpec& s) const {
    Matrix4x4 pose = RotationY(s.groupDegrees);
    pose.Multiply(s.recordPose);
    return pose;
  }
  const ViewSpec& Spec(std::int32_t view) const {
    for (const ViewSpec& s : specs_)
      if (s.view == view) return s;
    throw std::out_of_range("view");
  }

  TempRoot root_{"band"};
  std::shared_ptr<CalibrationParameters> camera_;
  Mesh mesh_;
  std::vector<ViewSpec> specs_;
  // Kept in the order of specs_, so a row's index also finds its cloud, and kept alive for the raw
  // pointers in views_.
  std::vector<std::unique_ptr<PtCloud>> clouds_;
  TextureViews views_;
};

TEST_F(BandViews, CandidatesAreTheSelectedViewsThatSeeTheFace) {
  Build();
  MeshTextureProcessInnerCore core(camera_, root_.path);
  ASSERT_TRUE(core.CollectImageSizes(views_));
  EXPECT_EQ(core.ImageWidths().at(3), 544);  // from the TIFF header
  EXPECT_EQ(core.ImageHeights().at(3), 480);
  EXPECT_EQ(core.ImageWidths().count(4), 0u);  // its group has no points
  EXPECT_EQ(core.MaxImageWidth(), 544);
  ASSERT_TRUE(core.SetupVisibilityTable(views_, mesh_));
  const std::vector<std::int32_t> selected = core.SelectedViews();
  ASSERT_FALSE(selected.empty());

  // The greedy choice covers every voxel of all view clouds (view 4 included).
  std::set<std::int64_t> all, covered;
  for (const ViewSpec& s : specs_) {
    // The address difference is the row's index in specs_, which is also the index of its cloud.
    PtCloud* cloud = clouds_[&s - specs_.data()].get();
    const Matrix4x4 pose = ViewPose(s);
    for (const Point* p : cloud->GetPoints()) {
      float q[3];
      // The pose brings the cloud back onto the band, so views over the same columns share voxels.
      // View 4's columns 0 to 9 are within view 1's 0 to 59, which is why its voxels can be
      // covered without it.
      pose.TransformPoint(p->x, p->y, p->z, q);
      all.insert(VoxelKey(q[0], q[1], q[2]));
      if (std::count(selected.begin(), selected.end(), s.view)) covered.insert(VoxelKey(q[0], q[1], q[2]));
    }
  }
  EXPECT_GT(all.size(), 20u);
  EXPECT_EQ(covered, all);

  // Expected candidates, face by face, from the views' own geometry.
  const std::int32_t* f = mesh_.GetFaces();
  const float* v = mesh_.GetVertices();
  std::size_t total = 0;
  for (std::int32_t t = 0; t < mesh_.GetFaceCount(); ++t) {
    std::vector<FaceCandidate> expected;
    for (const ViewSpec& s : specs_) {
      // View 4 is skipped by its group even if it were selected, because a group without points
      // yields no candidates.
      if (s.group == 30 || !std::count(selected.begin(), selected.end(), s.view)) continue;
      Matrix4x4 toView = ViewPose(s);
      toView.Invert();
      float p[3][3];
      FaceCandidate c;
      c.view = s.view;
      int x[3], y[3];
      bool seen = true;
      for (int k = 0; k < 3; ++k) {
        const int i = f[3 * t + k];
        toView.TransformPoint(v[3 * i], v[3 * i + 1], v[3 * i + 2], p[k]);
        float u, w, code;
        camera_->SelectResolution(544, 480);
        camera_->Project(Point3f{p[k][0], p[k][1], p[k][2]}, u, w, code);
        // All three vertices must be in the view's column range and project into the image; one
        // miss removes the face for this view.
        seen = seen && i % 100 >= s.fromColumn && i % 100 < s.toColumn && u >= 0 && u < 544 && w >= 0 && w < 480;
        x[k] = static_cast<int>(u);
        y[k] = static_cast<int>(w);
      }
      const double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
      // The normal is computed in the view's frame, where the viewing axis is z, so its z
      // component over its length is the cosine of the view angle.
      const double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
      const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
      const double angle = std::acos(n[2] / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])) * 180.0 / 3.141592;
      if (!seen || angle < 1.0 || angle > 85.0) continue;
      c.x0 = x[0], c.x1 = x[1], c.x2 = x[2], c.y0 = y[0], c.y1 = y[1], c.y2 = y[2];
      expected.push_back(c);
    }
    const auto& got = core.FaceCandidates()[t];
    ASSERT_EQ(got.size(), expected.size()) << "face " << t;
    // The lists are compared in step, so the core must store candidates in the order of specs_,
    // which is ascending view id.
    auto it = got.begin();
    for (const FaceCandidate& e : expected) {
      EXPECT_EQ(it->view, e.view) << "face " << t;
      EXPECT_EQ((std::array<int, 6>{it->x0, it->x1, it->x2, it->y0, it->y1, it->y2}),
                (std::array<int, 6>{e.x0, e.x1, e.x2, e.y0, e.y1, e.y2}))
          << "face " << t;
      EXPECT_GT(it->weight, 0.0f);
      // The weight is the quality times factors of at most 1, so the quality is its upper limit.
      EXPECT_LE(it->weight, Spec(e.view).quality);
      const auto& faces = core.ViewFaces().at(e.view);
      // The binary search relies on the face list being in ascending order, so a wrongly ordered
      // list can fail here too.
      EXPECT_TRUE(std::binary_search(faces.begin(), faces.end(), t));
      ++it;
    }
    total += expected.size();
  }
  EXPECT_GT(total, 1000u);
  // The view whose record carried no size colours faces too.
  EXPECT_GT(core.ViewFaces().count(3) ? core.ViewFaces().at(3).size() : 0u, 100u);
}

TEST_F(BandViews, UnknownImageSizeLeavesOnlyThatViewOut) {
  Build();
  // The reference run, without the fifth view. Its tables hold values and not clouds, so they can
  // still be compared after Build has replaced the clouds.
  MeshTextureProcessInnerCore plain(camera_, root_.path);
  ASSERT_TRUE(plain.CollectImageSizes(views_));
  ASSERT_TRUE(plain.SetupVisibilityTable(views_, mesh_));

  // A fifth view covering the whole band with an image of neither model size.
  specs_.push_back({10, 5, -20.0f, Matrix4x4(), 1.0f, 0, 100, 640, 480, 640, 480});
  Build();
  testing::LogCapture log;
  MeshTextureProcessInnerCore core(camera_, root_.path);
  ASSERT_TRUE(core.CollectImageSizes(views_));
  EXPECT_EQ(log.Count("image size 640 x 480 is not a size of the camera model"), 1);
  EXPECT_EQ(core.ImageWidths().count(5), 0u);
  EXPECT_EQ(core.MaxImageWidth(), 544);
  ASSERT_TRUE(core.SetupVisibilityTable(views_, mesh_));
  EXPECT_EQ(core.ViewFaces().count(5), 0u);
  // View 5 would cover the whole band at quality 1.0 and win the selection; an unchanged result
  // shows that it was left out before the views were compared.
  EXPECT_EQ(core.SelectedViews(), plain.SelectedViews());
  ASSERT_EQ(core.FaceCandidates().size(), plain.FaceCandidates().size());
  for (std::size_t t = 0; t < core.FaceCandidates().size(); ++t) {
    const auto& a = core.FaceCandidates()[t];
    const auto& b = plain.FaceCandidates()[t];
    ASSERT_EQ(a.size(), b.size()) << t;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
      EXPECT_EQ(i->view, j->view);
      // Exact equality is intended: both runs do the same arithmetic on the same input, so any
      // difference would come from the fifth view.
      EXPECT_EQ(i->weight, j->weight);
    }
  }
}

TEST_F(BandViews, ImageSizeFailures) {
  // A size given and no file; a size asked of an unreadable file; no record left.
  Build();
  std::filesystem::remove(root_.path / "Cache" / "image_2.tif");
  MeshTextureProcessInnerCore missing(camera_, root_.path);
  EXPECT_FALSE(missing.CollectImageSizes(views_));

  Build();
  testing::WriteFile(root_.path / "Cache" / "image_3.tif", "not a tiff");
  MeshTextureProcessInnerCore unreadable(camera_, root_.path);
  EXPECT_FALSE(unreadable.CollectImageSizes(views_));

  Build();
  // Group 30 already has no points, so emptying these two leaves no record to take a size from.
  views_.groups[10].pointCount = 0;
  views_.groups[20].pointCount = 0;
  MeshTextureProcessInnerCore none(camera_, root_.path);
  EXPECT_FALSE(none.CollectImageSizes(views_));

  // A file-system error other than "not found" (a name too long to query) is logged
  // and fails the structure instead of escaping as an exception.
  Build();
  testing::LogCapture log;
  // A folder name of 300 characters exceeds the usual limit of 255, so the query itself fails
  // instead of reporting a missing file.
  MeshTextureProcessInnerCore unqueryable(camera_, root_.path / std::string(300, 'x'));
  EXPECT_FALSE(unqueryable.CollectImageSizes(views_));
  EXPECT_EQ(log.Count("cannot query view image"), 1);
}

TEST_F(BandViews, RecordWithoutCloudSelectsAllAndFails) {
  Build();
  views_.images[20][0].cloud = nullptr;
  MeshTextureProcessInnerCore core(camera_, root_.path);
  ASSERT_TRUE(core.CollectImageSizes(views_));
  EXPECT_FALSE(core.SetupVisibilityTable(views_, mesh_));
  // When the coverage can't be computed, the fallback selects every view, even view 4 without
  // points, and the failure is reported through the return value.
  EXPECT_EQ(core.SelectedViews(), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

// ---------------------------------------------------------------- Run

// Copies the input and gives every vertex (x, y) as texture coordinates; records
// whether it ran to the end.
class StandInParameterizer : public MeshParameterizer {
 public:
  StandInParameterizer(bool result, std::atomic<int>* finished, int delayMs)
      : result_(result), finished_(finished), delayMs_(delayMs) {}
  bool Parameterize(Mesh& input, Mesh& output, const Matrix4x4&) override {
    // The delay keeps the thread busy while the stages fail or stop, so a Run that returned
    // without joining would be caught with the counter still unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    output = input;
    float* uv = output.EnsureTextureCoordinates();
    for (int i = 0; i < output.GetVertexCount(); ++i) {
      uv[2 * i] = input.GetVertices()[3 * i];
      uv[2 * i + 1] = input.GetVertices()[3 * i + 1];
    }
    // Counted before the result is returned, so a run that reports failure counts as finished too.
    // The counter is atomic because this runs on the parameterisation thread.
    if (finished_) ++*finished_;
    return result_;
  }

 private:
  bool result_;
  std::atomic<int>* finished_;
  int delayMs_;
};

// Replaces three stages by recorders and leaves the image sizes, the visibility table and the
// control flow of Run to the real core.
class RecordingCore : public MeshTextureProcessInnerCore {
 public:
  using MeshTextureProcessInnerCore::MeshTextureProcessInnerCore;
  bool AssignTargetView(const TextureViews&, Mesh&) override {
    stages.push_back("assign");
    if (throwInAssign) throw std::runtime_error("assignment failed");
    if (stopInAssign) *stopInAssign = true;
    return assignResult;
  }
  bool BrightnessNormalize(const TextureViews&, Mesh&) override {
    stages.push_back("level");
    return true;
  }
  void GenerateTextureImage(Mesh& parameterised, cv::Mat& atlas) override {
    stages.push_back("draw");
    // Drawing needs the coordinates made by the other thread, so this records whether Run waited
    // for them before it drew.
    drawnWithUv = parameterised.GetTextureCoordinates() != nullptr;
    // setTo writes into the existing buffer, so the white must show up in the caller's atlas if
    // Run passes it on without a copy.
    atlas.setTo(cv::Scalar(255, 255, 255));
  }
  std::vector<std::string> stages;
  bool throwInAssign = false;
  bool assignResult = true;
  bool* stopInAssign = nullptr;
  bool drawnWithUv = false;
};

class RunTable : public BandViews {
 protected:
  std::unique_ptr<RecordingCore> MakeCore(bool parameterized = true, int delayMs = 0) {
    auto core = std::make_unique<RecordingCore>(camera_, root_.path);
    // The factory counts its calls, which lets a test tell a run that never started the
    // parameterisation from one that started it and failed later. It captures the fixture, which
    // outlives the core.
    core->SetParameterizerFactory([this, parameterized, delayMs] {
      ++started_;
      return std::make_unique<StandInParameterizer>(parameterized, &finished_, delayMs);
    });
    return core;
  }
  cv::Mat atlas_ = cv::Mat::zeros(64, 64, CV_8UC3);
  std::atomic<int> started_{0}, finished_{0};
};

TEST_F(RunTable, StagesInOrderThenDraw) {
  Build();
  auto core = MakeCore();
  Mesh mesh = mesh_;
  ASSERT_TRUE(core->Run(&views_, mesh, atlas_));
  EXPECT_EQ(core->stages, (std::vector<std::string>{"assign", "level", "draw"}));
  EXPECT_TRUE(core->drawnWithUv);
  EXPECT_EQ(finished_.load(), 1);
  EXPECT_EQ(atlas_.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255));  // the caller's pixels
  ASSERT_NE(mesh.GetTextureCoordinates(), nullptr);
  EXPECT_EQ(mesh.GetFaceCount(), mesh_.GetFaceCount());
  EXPECT_FLOAT_EQ(mesh.GetTextureCoordinates()[2 * 7], mesh_.GetVertices()[3 * 7]);
  // The second selection keeps views whose faces add something, in ascending order.
  EXPECT_FALSE(core->SelectedViews().empty());
  EXPECT_TRUE(std::is_sorted(core->SelectedViews().begin(), core->SelectedViews().end()));
}

TEST_F(RunTable, FailuresBeforeTheThread) {
  Build();
  {
    // No output folder: false before any thread starts.
    std::filesystem::remove_all(root_.path / "Output");
    auto core = MakeCore();
    Mesh mesh = mesh_;
    EXPECT_FALSE(core->Run(&views_, mesh, atlas_));
    EXPECT_EQ(started_.load(), 0);
    std::filesystem::create_directories(root_.path / "Output");
  }
  {
    testing::LogCapture log;
    TextureViews empty;
    auto core = MakeCore();
    Mesh mesh = mesh_;
    EXPECT_FALSE(core->Run(&empty, mesh, atlas_));
    EXPECT_FALSE(core->Run(nullptr, mesh, atlas_));
    // The null and the empty views each add one message, so neither run passes silently.
    EXPECT_EQ(log.Count("empty input."), 2);  // once per run
    EXPECT_EQ(started_.load(), 0);
  }
}

TEST_F(RunTable, FailedStagesAndParameterisation) {
  Build();
  {
    // A size given and the file missing: the stages stop at once, the thread is joined.
    std::filesystem::remove(root_.path / "Cache" / "image_1.tif");
    // The stages fail at the missing file long before the 50 ms are over, so a finished count of 1
    // after Run means that it waited for the thread.
    auto core = MakeCore(true, 50);
    Mesh mesh = mesh_;
    EXPECT_FALSE(core->Run(&views_, mesh, atlas_));
    EXPECT_TRUE(core->stages.empty());
    EXPECT_EQ(finished_.load(), 1);
    EXPECT_EQ(mesh.GetTextureCoordinates(), nullptr);
    // Puts the image back, because the blocks below run on the same folder and need the first
    // stage to pass.
    WriteViewImage(root_.path, 1, 544, 480);
  }
  {
    // Stages succeed, the parameterisation fails: nothing drawn, the mesh as it was.
    auto core = MakeCore(false);
    Mesh mesh = mesh_;
    EXPECT_FALSE(core->Run(&views_, mesh, atlas_));
    EXPECT_EQ(core->stages, (std::vector<std::string>{"assign", "level"}));
    // countNonZero takes a single channel, hence the reshape. The atlas is still all zero because
    // no run in this test has reached the drawing stage.
    EXPECT_EQ(cv::countNonZero(atlas_.reshape(1)), 0);
    EXPECT_EQ(mesh.GetTextureCoordinates(), nullptr);
  }
  {
    // A failing stage skips the later ones.
    auto core = MakeCore();
    core->assignResult = false;
    Mesh mesh = mesh_;
    EXPECT_FALSE(core->Run(&views_, mesh, atlas_));
    EXPECT_EQ(core->stages, std::vector<std::string>{"assign"});
    EXPECT_EQ(mesh.GetTextureCoordinates(), nullptr);
  }
}

TEST_F(RunTable, StopRequests) {
  Build();
  bool stop = false;
  {
    // Asked for from the start: only the first stage runs.
    stop = true;
    auto core = MakeCore();
    core->SetStopCheck([&stop] { return stop; });
    Mesh mesh = mesh_;
    EXPECT_FALSE(core->Run(&views_, mesh, atlas_));
    // Sizes without candidates place the stop between the first two stages: the request is checked
    // after a stage, not before the first one.
    EXPECT_FALSE(core->ImageWidths().empty());
    EXPECT_TRUE(core->FaceCandidates().empty());
    EXPECT_TRUE(core->stages.empty());
  }
  {
    // Asked for during the assignment: levelling and drawing are skipped.
    stop = false;
    auto core = MakeCore();
    core->SetStopCheck([&stop] { return stop; });
    core->stopInAssign = &stop;
    Mesh mesh = mesh_;
    EXPECT_FALSE(core->Run(&views_, mesh, atlas_));
    EXPECT_EQ(core->stages, std::vector<std::string>{"assign"});
    EXPECT_EQ(mesh.GetTextureCoordinates(), nullptr);
    // One count for each block: a stop request doesn't cut the parameterisation short, and Run
    // still waits for it.
    EXPECT_EQ(finished_.load(), 2);
  }
}

TEST_F(RunTable, ThrowingStageJoinsTheThreadFirst) {
  Build();
  auto core = MakeCore(true, 200);
  core->throwInAssign = true;
  // The texturer takes over the core, so its recorded stages are out of reach from here on. The
  // callback supplies the prepared views whatever grouped views it is given, which is why Run can
  // be called with nullptr.
  InnerCoreTexturer texturer(std::move(core), [this](const GroupedViews*) { return &views_; });
  Mesh mesh = mesh_;
  EXPECT_THROW(texturer.Run(nullptr, mesh, atlas_), std::runtime_error);
  // The parameterisation ran to its end before the exception left Run.
  EXPECT_EQ(finished_.load(), 1);
  EXPECT_EQ(mesh.GetTextureCoordinates(), nullptr);
}

TEST_F(RunTable, RealParameterisationOfTheBand) {
  Build();
  // No factory is set, so the core's own parameterisation runs; assignment, levelling and drawing
  // are still the recorders.
  RecordingCore core(camera_, root_.path);
  Mesh mesh = mesh_;
  ASSERT_TRUE(core.Run(&views_, mesh, atlas_));
  ASSERT_NE(mesh.GetTextureCoordinates(), nullptr);
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 2 * mesh.GetVertexCount(); ++i) {
    lo = std::min(lo, mesh.GetTextureCoordinates()[i]);
    hi = std::max(hi, mesh.GetTextureCoordinates()[i]);
  }
  // Coordinates should fill at most the unit square; the 1e-4 on either side allows for float
  // rounding.
  EXPECT_GE(lo, -1e-4f);
  EXPECT_LE(hi, 1.0f + 1e-4f);
  // Through the texturer: the band carries the hole colour everywhere, so every face is a hole.
  InnerCoreTexturer texturer(std::make_unique<MeshTextureProcessInnerCore>(camera_, root_.path), nullptr);
  // The same 0.6 that CurvedBand writes into each colour channel.
  const float hole[3] = {0.6f, 0.6f, 0.6f};
  texturer.CollectHoleFaces(mesh_, hole);
  Mesh holeMesh;
  texturer.ExtractUntexturedFaces(mesh_, holeMesh);
  EXPECT_EQ(holeMesh.GetFaceCount(), mesh_.GetFaceCount());
}

// ---------------------------------------------------------------- through the driver

// The whole catalog mesh as one structure, textured by a core; coordinates copied back.
testing::WholeMeshStages OneStructureStages(std::function<std::unique_ptr<MeshTextureProcessInnerCore>()> make,
                                            const TextureViews* views) {
  // Each texturer gets a new core from make, while the views are passed by pointer and must
  // outlive the stages. Copying the coordinates back works because the one structure has the
  // vertices of the whole mesh in the same order.
  return testing::WholeMeshStages(
      [make, views] {
        return std::make_unique<InnerCoreTexturer>(make(), [views](const GroupedViews*) { return views; });
      },
      [](Mesh& source, Mesh& target) { target.SetTextureCoordinates(source.GetTextureCoordinates()); });
}

TEST_F(RunTable, DriverRunsTheCoreAndGuardsItsExceptions) {
  Build();
  Texture2DImageProcess store(root_.path);
  const std::uint8_t holeColour[3] = {255, 255, 255};
  {
    // The catalog is textured through the core: atlas and textured mesh written.
    testing::WholeMeshStages stages = OneStructureStages([this] { return MakeCore(); }, &views_);
    MeshTextureProcess driver(&store, holeColour, root_.path, stages);
    Mesh mesh = mesh_;
    EXPECT_TRUE(driver.Run(nullptr, 1, camera_, &mesh));
    EXPECT_TRUE(std::filesystem::exists(root_.path / "Output" / "upper.jpg"));
    EXPECT_TRUE(std::filesystem::exists(root_.path / "Output" / "upper.ply"));
    EXPECT_NE(mesh.GetTextureCoordinates(), nullptr);
  }
  {
    // A stage that throws: the thread is joined and the driver turns it into a failure.
    testing::LogCapture log;
    testing::WholeMeshStages stages = OneStructureStages(
        [this] {
          auto core = MakeCore(true, 100);
          core->throwInAssign = true;
          return core;
        },
        &views_);
    MeshTextureProcess driver(&store, holeColour, root_.path, stages);
    Mesh mesh = mesh_;
    // The first block has already finished a parameterisation, so the check is on the increase and
    // not on a fixed count.
    const int before = finished_.load();
    EXPECT_FALSE(driver.Run(nullptr, 0, camera_, &mesh));
    EXPECT_EQ(finished_.load(), before + 1);
    EXPECT_EQ(log.Count("assignment failed"), 1);  // logged by the driver's guard
  }
}

}  // namespace
}  // namespace quarra
