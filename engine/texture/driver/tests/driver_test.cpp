#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshReader.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/texture/driver/MeshTextureProcess.h"
#include "engine/texture/store/Texture2DImageProcess.h"

namespace quarra {
namespace {

namespace fs = std::filesystem;

// Segment k is painted in colour k (B-G-R in the segment image, R-G-B in the atlas).
const cv::Vec3b kSegmentBgr[] = {{40, 40, 220}, {40, 200, 40}, {220, 60, 40}, {40, 200, 220},
                                 {200, 40, 200}, {200, 200, 40}, {120, 120, 120}, {20, 90, 160},
                                 {160, 90, 20}, {90, 20, 160}};

// A grid patch of nx x ny vertices, spacing 1, at x offset `dx`, appended to the mesh.
void AddPatch(Mesh& mesh, int nx, int ny, float dx) {
  // The old vertices and faces are copied out first because the setters below replace the whole
  // arrays. An empty mesh simply gives empty copies.
  std::vector<float> v(mesh.GetVertices(), mesh.GetVertices() + 3 * mesh.GetVertexCount());
  std::vector<std::int32_t> f(mesh.GetFaces(), mesh.GetFaces() + 3 * mesh.GetFaceCount());
  // New faces are offset by the vertices already present, so patches never share a vertex and each
  // one stays a connected component of its own.
  const auto base = static_cast<std::int32_t>(v.size() / 3);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) v.insert(v.end(), {dx + i, static_cast<float>(j), 0.0f});
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      // With nx = 20 and base 0 the first cell has a = 0, b = 1, c = 20, d = 21 and gives the
      // triangles (0, 1, 21) and (0, 21, 20), both counter-clockwise seen from +z.
      const std::int32_t a = base + j * nx + i, b = a + 1, c = a + nx, d = c + 1;
      f.insert(f.end(), {a, b, d, a, d, c});
    }
  mesh.SetVertices(static_cast<std::int32_t>(v.size() / 3), v.data());
  mesh.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
  // Every vertex is reset to light grey, those of earlier patches too, so hole colours have to be
  // painted after the last patch is added.
  float* colours = mesh.EnsureColors();
  for (std::int32_t i = 0; i < 3 * mesh.GetVertexCount(); ++i) colours[i] = 0.8f;
}

// Components as segments, in the order of their lowest vertex; the first `count`
// (all by default) are reported.
class ComponentSegmentation : public StructureSegmentation {
 public:
  // Keeps a reference to the mesh but labels it only once, here. The mesh must outlive this object
  // and keep its vertex numbering until the last extraction.
  ComponentSegmentation(Mesh& mesh, int count, bool scanBodies) : mesh_(mesh), scanBodies_(scanBodies) {
    MeshPostProcessingPool pool(&mesh);
    // The labels are copied because the pool that owns them ends with the constructor.
    labels_.assign(pool.GetIslandLabels(), pool.GetIslandLabels() + mesh.GetVertexCount());
    count_ = count >= 0 ? count : pool.GetIslandCount();
  }
  int SegmentCount() const override { return count_; }
  bool ExtractSegment(int i, std::vector<std::int32_t>& map, Mesh& out) override {
    // Maps catalog vertex to segment vertex, -1 outside the segment; `map` is the inverse. For the
    // second of two 400-vertex patches, local[400] is 0 and map[0] is 400.
    std::vector<std::int32_t> local(mesh_.GetVertexCount(), -1);
    std::vector<float> v, c;
    map.clear();
    for (std::int32_t k = 0; k < mesh_.GetVertexCount(); ++k)
      if (labels_[k] == i) {
        local[k] = static_cast<std::int32_t>(map.size());
        map.push_back(k);
        v.insert(v.end(), mesh_.GetVertices() + 3 * k, mesh_.GetVertices() + 3 * k + 3);
        c.insert(c.end(), mesh_.GetColors() + 3 * k, mesh_.GetColors() + 3 * k + 3);
      }
    std::vector<std::int32_t> f;
    for (std::int32_t t = 0; t < mesh_.GetFaceCount(); ++t) {
      const std::int32_t* face = mesh_.GetFaces() + 3 * t;
      // Testing one corner is enough: the corners of a face are connected, so they carry the same
      // label.
      if (labels_[face[0]] == i) f.insert(f.end(), {local[face[0]], local[face[1]], local[face[2]]});
    }
    out.SetVertices(static_cast<std::int32_t>(map.size()), v.data());
    out.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
    out.SetColors(c.data());
    return scanBodies_;
  }

 private:
  Mesh& mesh_;
  std::vector<std::int32_t> labels_;
  int count_;
  bool scanBodies_;
};

// Lives in the stages and is shared by reference with every texturer, so the results outlast the
// texturers, which the driver owns.
struct Recorder {
  std::vector<int> sides;
  int runs = 0;
  bool mutexHeld = true;
};

// Paints the structure in its segment's colour, leaves the hole faces black and projects
// x, y into [0.1, 0.9] of the image.
class PaintingTexturer : public StructureTexturer {
 public:
  PaintingTexturer(Recorder& recorder, int segment, bool fail) : recorder_(recorder), segment_(segment), fail_(fail) {}
  // Has to come before Run and ExtractUntexturedFaces, which both read the collected face indices;
  // the face order must not change in between. A face counts only when all nine channel values
  // match, so faces on the rim of a painted area are not holes. A mesh without colours has none.
  void CollectHoleFaces(const Mesh& mesh, const float colour[3]) override {
    const float* c = mesh.GetColors();
    for (std::int32_t t = 0; c && t < mesh.GetFaceCount(); ++t) {
      bool hole = true;
      for (int k = 0; k < 3; ++k)
        for (int ch = 0; ch < 3; ++ch) hole &= std::fabs(c[3 * mesh.GetFaces()[3 * t + k] + ch] - colour[ch]) < 1e-6f;
      if (hole) holes_.push_back(t);
    }
  }
  bool Run(const GroupedViews*, Mesh& mesh, cv::Mat image) override {
    // Counted before the failure switch is looked at, so a failed structure still shows up as a
    // run.
    ++recorder_.runs;
    recorder_.sides.push_back(image.cols);
    // Another catalog's structure could not start now.
    if (MeshTextureProcess::TextureMappingMutex().try_lock()) {
      recorder_.mutexHeld = false;
      MeshTextureProcess::TextureMappingMutex().unlock();
    }
    if (fail_) return false;
    // `image` is a matrix header passed by value that shares its pixels with the caller. Filling
    // in place reaches the caller, whereas assigning a new matrix to it would not.
    image.setTo(kSegmentBgr[segment_ % 10]);
    float lo[3], hi[3];
    mesh.GetBoundingBox(lo, hi);
    float* uv = mesh.EnsureTextureCoordinates();
    for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
      const float* p = mesh.GetVertices() + 3 * v;
      // Stretches the bounding box over [0.1, 0.9]: in a patch 20 vertices wide, x = 0 gives 0.1
      // and x = 19 gives 0.9. The margin keeps sampled pixels away from the image border, where a
      // neighbouring segment could bleed in through JPEG compression. The lower bound on the
      // extent avoids dividing by zero for a flat box.
      uv[2 * v] = 0.1f + 0.8f * (p[0] - lo[0]) / std::max(hi[0] - lo[0], 1e-6f);
      uv[2 * v + 1] = 0.1f + 0.8f * (p[1] - lo[1]) / std::max(hi[1] - lo[1], 1e-6f);
    }
    for (std::int32_t t : holes_) {
      cv::Point corners[3];
      for (int k = 0; k < 3; ++k) {
        const std::int32_t v = mesh.GetFaces()[3 * t + k];
        // v runs upwards and rows run downwards, hence 1 - v. In a 4096-pixel image, v = 0.1 lands
        // in row 3686, near the bottom.
        corners[k] = cv::Point(static_cast<int>(uv[2 * v] * image.cols), static_cast<int>((1 - uv[2 * v + 1]) * image.rows));
      }
      cv::fillConvexPoly(image, corners, 3, cv::Scalar(0, 0, 0));
    }
    return true;
  }
  void ExtractUntexturedFaces(const Mesh& mesh, Mesh& holeMesh) override {
    // Gives a vertex shared by several hole faces a single index, so the two triangles of one cell
    // yield four vertices and not six.
    std::vector<std::int32_t> local(mesh.GetVertexCount(), -1);
    std::vector<float> v, uv;
    std::vector<std::int32_t> f;
    for (std::int32_t t : holes_)
      for (int k = 0; k < 3; ++k) {
        const std::int32_t i = mesh.GetFaces()[3 * t + k];
        if (local[i] < 0) {
          local[i] = static_cast<std::int32_t>(v.size() / 3);
          v.insert(v.end(), mesh.GetVertices() + 3 * i, mesh.GetVertices() + 3 * i + 3);
          uv.insert(uv.end(), mesh.GetTextureCoordinates() + 2 * i, mesh.GetTextureCoordinates() + 2 * i + 2);
        }
        f.push_back(local[i]);
      }
    holeMesh.SetVertices(static_cast<std::int32_t>(v.size() / 3), v.data());
    holeMesh.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
    // Without hole faces the mesh gets zero vertices and faces, and there are no coordinates to
    // set.
    if (!uv.empty()) holeMesh.SetTextureCoordinates(uv.data());
  }

 private:
  Recorder& recorder_;
  int segment_;
  bool fail_;
  std::vector<std::int32_t> holes_;
};

// The public fields below are the switches a test sets before a run and the observations it reads
// afterwards.
class StandInStages : public TextureStages {
 public:
  // An empty function means never stop; the test before the call is needed because calling an
  // empty std::function throws.
  bool IsStopRequested(const char*, int) override { return stop && stop(); }
  std::unique_ptr<StructureSegmentation> Segment(Mesh& mesh, bool implant) override {
    implantSeen = implant;
    return std::make_unique<ComponentSegmentation>(mesh, segmentCount, scanBodies);
  }
  void Simplify(Mesh&, float, const std::vector<std::uint8_t>& locked) override {
    lockedVertices = 0;
    // The flags are 0 or 1, so their sum is the number of locked vertices. It is overwritten per
    // call, so after a run with several structures only the last one's count remains.
    for (std::uint8_t l : locked) lockedVertices += l;
  }
  int MeshIslandProcess(Mesh&) override { return islandResult; }
  bool SolveDefects(Mesh&, const GroupedViews*, const std::uint8_t*, int) override {
    if (throwInSolve) throw std::runtime_error("solver fault");
    return true;
  }
  std::unique_ptr<StructureTexturer> MakeTexturer(const std::shared_ptr<CalibrationParameters>&,
                                                  const std::string&) override {
    // The running number picks the colour, so colour k belongs to segment k only as long as
    // texturers are made once per segment and in segment order.
    return std::make_unique<PaintingTexturer>(recorder, made++, failTexturing);
  }
  // The stand-in simplification changes nothing, so vertices match by index.
  void TransferUV(Mesh& source, Mesh& target) override {
    target.SetTextureCoordinates(source.GetTextureCoordinates());
  }

  Recorder recorder;
  std::function<bool()> stop;
  // A negative value reports all components. A smaller count than there are leaves the last
  // components in the mesh without being segments.
  int segmentCount = -1;
  bool scanBodies = false;
  bool implantSeen = false;
  bool failTexturing = false;
  bool throwInSolve = false;
  int islandResult = 0;
  int made = 0;
  int lockedVertices = 0;
};

class TextureDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Test name and process id together keep tests that run in parallel out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("odx_texture_driver_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // The driver is given an existing output folder; the last failure scenario removes it and
    // expects -1.
    fs::create_directories(root_ / "Output");
  }
  void TearDown() override { fs::remove_all(root_); }

  int Map(Mesh& mesh, int catalog = 1) {
    const std::uint8_t holeColour[3] = {0, 255, 0};
    MeshTextureProcess driver(&store_, holeColour, root_, stages_);
    return driver.TextureMappingProcess(&mesh, nullptr, catalog, nullptr);
  }
  // Accepts regular files only, so a folder of the same name does not pass for written output.
  bool Output(const std::string& name) const { return fs::is_regular_file(root_ / "Output" / name); }

  fs::path root_;
  Texture2DImageProcess store_{fs::path()};
  StandInStages stages_;
};

TEST_F(TextureDriver, TwoPatchesEndInOneAtlasAndATexturedMeshFile) {
  Mesh mesh;
  AddPatch(mesh, 20, 20, 0.0f);
  AddPatch(mesh, 20, 20, 100.0f);
  store_.SetRootFolder(root_);
  const std::uint8_t holeColour[3] = {0, 255, 0};
  MeshTextureProcess driver(&store_, holeColour, root_, stages_);
  ASSERT_TRUE(driver.Run(nullptr, 1, nullptr, &mesh));
  EXPECT_TRUE(stages_.recorder.mutexHeld);
  // Each patch is half the mesh: 2048 pixels a side; the atlas 2048 x 4096.
  EXPECT_EQ(stages_.recorder.sides, (std::vector<int>{2048, 2048}));
  ASSERT_TRUE(Output("upper.jpg"));
  ASSERT_TRUE(Output("upper.ply"));

  Mesh reread;
  ASSERT_TRUE(MeshReader::ReadPly(root_ / "Output" / "upper.ply", reread));
  EXPECT_EQ(reread.GetTextureFile(), "upper.jpg");
  ASSERT_EQ(reread.GetVertexCount(), 800);
  ASSERT_NE(reread.GetTextureCoordinates(), nullptr);
  // imread delivers B-G-R, so the pixels compare directly with the segment colours without
  // swapping channels.
  const cv::Mat atlas = cv::imread((root_ / "Output" / "upper.jpg").string(), cv::IMREAD_COLOR);
  ASSERT_EQ(atlas.cols, 2048);
  ASSERT_EQ(atlas.rows, 4096);
  int worst = 0;
  for (std::int32_t v = 0; v < 800; ++v) {
    const float u = reread.GetTextureCoordinates()[2 * v], w = reread.GetTextureCoordinates()[2 * v + 1];
    ASSERT_FLOAT_EQ(u, mesh.GetTextureCoordinates()[2 * v]);
    ASSERT_FLOAT_EQ(w, mesh.GetTextureCoordinates()[2 * v + 1]);
    const cv::Vec3b expected = kSegmentBgr[v < 400 ? 0 : 1];
    // Looks up the pixel each vertex points at. Vertex 0 has u = v = 0.1 in its 2048-pixel image;
    // in the atlas v becomes 1 - 0.9 * 2048 / 4096 = 0.55, so row 1843. The same corner of the
    // second patch lies 2048 rows lower, at v = 0.05 and row 3891.
    const cv::Vec3b got = atlas.at<cv::Vec3b>(static_cast<int>((1 - w) * atlas.rows), static_cast<int>(u * atlas.cols));
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - expected[c]));
  }
  // JPEG is lossy, so the colours only match within a tolerance.
  EXPECT_LE(worst, 4);  // measured 1
  ImageRgb stored;
  ASSERT_TRUE(store_.GetTextureImage(1, stored));
  EXPECT_EQ(stored.GetDim(0), 2048);
  EXPECT_EQ(stored.GetDim(1), 4096);
  // A hole mesh is stored even when nothing was left untextured; it just has no faces.
  ASSERT_NE(store_.GetHoleMesh(1), nullptr);
  EXPECT_EQ(store_.GetHoleMesh(1)->GetFaceCount(), 0);
}

TEST_F(TextureDriver, AtlasStacksSegmentsAndLimitsItsHeight) {
  // Shares 1/16, 1/8, 1/4 of 4096 vertices: sides 256, 512, 1024; the fourth component
  // is not a segment.
  Mesh mesh;
  AddPatch(mesh, 16, 16, 0.0f);
  AddPatch(mesh, 16, 32, 100.0f);
  AddPatch(mesh, 32, 32, 200.0f);
  // These 2304 vertices are never textured but bring the total to 4096, and the shares are taken
  // of that total.
  AddPatch(mesh, 48, 48, 300.0f);
  stages_.segmentCount = 3;
  ASSERT_EQ(Map(mesh), 1);
  EXPECT_EQ(stages_.recorder.sides, (std::vector<int>{256, 512, 1024}));
  ImageRgb atlas;
  ASSERT_TRUE(store_.GetTextureImage(1, atlas));
  ASSERT_EQ(atlas.GetDim(0), 1024);
  // The sides add up to 256 + 512 + 1024 = 1792 rows, which is rounded up to 2048; the width is
  // that of the widest segment.
  ASSERT_EQ(atlas.GetDim(1), 2048);
  const auto at = [&](int row, int col) { return atlas.GetData()[static_cast<std::size_t>(row) * 1024 + col]; };
  // The probes sit on the first and last pixels of each square and just outside them. Segment 1
  // covers rows 256 to 767 and columns 0 to 511, so column 512 must still be black.
  const struct {
    int row, col, segment;  // segment -1: black
  } probes[] = {{0, 0, 0}, {255, 255, 0}, {0, 256, -1}, {256, 0, 1}, {767, 511, 1}, {256, 512, -1},
                {768, 0, 2}, {1791, 1023, 2}, {1792, 0, -1}, {2047, 1023, -1}};
  for (const auto& p : probes) {
    const Rgb got = at(p.row, p.col);
    const cv::Vec3b bgr = p.segment < 0 ? cv::Vec3b(0, 0, 0) : kSegmentBgr[p.segment];
    // Red and blue are the channels that show whether B-G-R was turned into R-G-B: segment 0 must
    // read r = 220 and b = 40.
    EXPECT_EQ(got.r, bgr[2]) << p.row << "," << p.col;
    EXPECT_EQ(got.b, bgr[0]) << p.row << "," << p.col;
  }
  // The top-left vertex of segment 1 (u, v = 0.1, 0.9 in its image) in atlas space.
  const float* uv = mesh.GetTextureCoordinates();
  const std::int32_t first = 256 + 31 * 16;  // row 31 (top) of the 16 x 32 patch, column 0
  // The expected values come to u = 51.2 / 1024 = 0.05 and v = 1 - 307.2 / 2048 = 0.85. The 256
  // added to the row is the height of segment 0 stacked above.
  EXPECT_NEAR(uv[2 * first], 0.1f * 512 / 1024, 1e-6f);
  EXPECT_NEAR(uv[2 * first + 1], 1.0f - (0.1f * 512 + 256) / 2048, 1e-6f);

  // Eight scan-body structures of at least 1024 rows fill 8192 rows; nine need 16384.
  for (const auto& [patches, expected] : {std::pair{8, 1}, std::pair{9, -1}}) {
    Mesh bodies;
    for (int i = 0; i < patches; ++i) AddPatch(bodies, 16, 16, 100.0f * i);
    // The pass with eight patches leaves this file behind, and the pass with nine checks that none
    // is written.
    fs::remove(root_ / "Output" / "upper_implant.jpg");
    stages_ = StandInStages();
    stages_.scanBodies = true;
    EXPECT_EQ(Map(bodies, 4), expected) << patches;
    EXPECT_TRUE(stages_.implantSeen);
    // Holds for the refused atlas too: all nine structures are textured before the height is
    // turned down.
    EXPECT_EQ(stages_.recorder.sides, std::vector<int>(patches, 1024));
    EXPECT_EQ(Output("upper_implant.jpg"), expected == 1) << patches;
  }
}

TEST_F(TextureDriver, AtlasCoordinatesAreClampedBelowOne) {
  // One 1024-wide segment in a 1024 x 1024 atlas: u' = u, v' = v.
  struct Case {
    float u, v, catalogU, catalogV, holeU, holeV;
  };
  // The two clamps differ. Catalog coordinates are limited to 0.999, so 0.9995 is lowered, while a
  // hole coordinate of 0.9995 stays and only 1.0 is brought down to 0.999.
  const Case cases[] = {{1.0f, 1.0f, 0.999f, 0.999f, 0.999f, 0.999f},
                        {0.9995f, 0.9995f, 0.999f, 0.999f, 0.9995f, 0.9995f},
                        {0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f},
                        {-0.25f, 0.0f, -0.25f, 0.0f, -0.25f, 0.0f}};  // no lower clamp
  for (const Case& c : cases) {
    Mesh catalog, segment, holes;
    catalog.SetVertices(2, nullptr);
    segment.SetVertices(1, nullptr);
    holes.SetVertices(1, nullptr);
    const float uv[2] = {c.u, c.v};
    segment.SetTextureCoordinates(uv);
    holes.SetTextureCoordinates(uv);
    std::vector<Mesh> segments, holeMeshes;
    segments.push_back(std::move(segment));
    holeMeshes.push_back(std::move(holes));
    ImageRgb atlas;
    ASSERT_TRUE(atlas.Allocate({1024, 1024}, {1, 1}));
    const std::uint8_t holeColour[3] = {0, 255, 0};
    MeshTextureProcess driver(&store_, holeColour, root_, stages_);
    // The vertex map {1} sends the segment's only vertex to catalog vertex 1, so the result is
    // read at indices 2 and 3, and vertex 0 shows what an unmapped vertex gets.
    ASSERT_EQ(driver.AssembleAtlasImages(catalog, 1, atlas, segments, holeMeshes, {{1}},
                                         {cv::Mat(1024, 1024, CV_8UC3, cv::Scalar(1, 2, 3))}),
              1);
    EXPECT_NEAR(catalog.GetTextureCoordinates()[2], c.catalogU, 1e-6f) << c.u;
    EXPECT_NEAR(catalog.GetTextureCoordinates()[3], c.catalogV, 1e-6f) << c.v;
    EXPECT_FLOAT_EQ(catalog.GetTextureCoordinates()[0], 1.0f);  // not in the segment
    EXPECT_NEAR(holeMeshes[0].GetTextureCoordinates()[0], c.holeU, 1e-6f) << c.u;
    EXPECT_NEAR(holeMeshes[0].GetTextureCoordinates()[1], c.holeV, 1e-6f) << c.v;
    // The image is filled with B-G-R 1, 2, 3, so red must be 3 after the channel swap.
    EXPECT_EQ(atlas.GetData()[0].r, 3);
  }
  // An empty segment image fails the assembly.
  Mesh catalog;
  std::vector<Mesh> none(1), noHoles(1);
  ImageRgb atlas;
  ASSERT_TRUE(atlas.Allocate({256, 256}, {1, 1}));
  const std::uint8_t holeColour[3] = {0, 255, 0};
  MeshTextureProcess driver(&store_, holeColour, root_, stages_);
  testing::LogCapture log;
  EXPECT_EQ(driver.AssembleAtlasImages(catalog, 1, atlas, none, noHoles, {{}}, {cv::Mat()}), -1);
  EXPECT_EQ(log.Count("texture image of segment 0 does not exist."), 1);
}

TEST_F(TextureDriver, SmallComponentsLeaveNothingToTexture) {
  Mesh mesh;
  AddPatch(mesh, 15, 15, 0.0f);  // 225 vertices
  // Both patches stay below the 256 vertices of the smallest patch that other tests see textured,
  // so no structure remains.
  AddPatch(mesh, 12, 20, 50.0f);  // 240
  testing::LogCapture log;
  const std::uint8_t holeColour[3] = {0, 255, 0};
  MeshTextureProcess driver(&store_, holeColour, root_, stages_);
  EXPECT_FALSE(driver.Run(nullptr, 1, nullptr, &mesh));
  EXPECT_EQ(log.Count("too few nodes for texture mapping."), 1);
  // Run folds the codes 0 and -1 into false; the logged res tells that this was the case of
  // nothing done.
  EXPECT_EQ(log.Count("RevertToColorMesh due to bad texture image, res=0"), 1);
  EXPECT_EQ(stages_.recorder.runs, 0);
  Mesh empty;
  EXPECT_EQ(Map(empty), 0);
  EXPECT_EQ(driver.TextureMappingProcess(nullptr, nullptr, 1, nullptr), 0);
}

// Hole-coloured rows at the bottom of a 20 x 20 patch: hole vertices K of S = 400.
void PaintHoleRows(Mesh& mesh, int rows) {
  // Relies on a patch 20 vertices wide at the start of the mesh, stored row by row from the
  // bottom, so the first 20 * rows vertices are whole rows.
  float* c = mesh.GetColors();
  for (int v = 0; v < 20 * rows; ++v) {
    c[3 * v] = 0.0f;
    c[3 * v + 1] = 1.0f;
    c[3 * v + 2] = 0.0f;
  }
}

TEST_F(TextureDriver, TooManyHoleVerticesSkipInpainting) {
  // 6 rows: 120 / 401 < 0.3, inpainted; 7 rows: 140 / 401 > 0.3, left black.
  for (const auto& [rows, inpainted] : {std::pair{6, true}, std::pair{7, false}}) {
    Mesh mesh;
    AddPatch(mesh, 20, 20, 0.0f);
    PaintHoleRows(mesh, rows);
    // Also restarts the texturer count, so both passes paint with colour 0, which the pixel check
    // below expects.
    stages_ = StandInStages();
    testing::LogCapture log;
    ASSERT_EQ(Map(mesh), 1) << rows;
    // Hole vertices and the outline, the bottom row and the sides of the hole rows counted once.
    EXPECT_EQ(stages_.lockedVertices, 4 * 19 + 20 * rows - 20 - 2 * (rows - 1)) << rows;
    EXPECT_EQ(log.Count("too many holes. Quit adaptive color hole filling."), inpainted ? 0 : 1) << rows;
    EXPECT_TRUE(Output("upper.jpg"));
    EXPECT_TRUE(Output("upper.ply"));
    ImageRgb atlas;
    ASSERT_TRUE(store_.GetTextureImage(1, atlas));
    // Inside the hole rows of the 4096-pixel structure image (v between 0.1 and 0.1 + 0.8 * 5 / 19).
    const int row = static_cast<int>((1.0f - 0.15f) * 4096), col = 2048;
    const Rgb p = atlas.GetData()[static_cast<std::size_t>(row) * 4096 + col];
    if (inpainted) {
      // Inpainting carries the surrounding segment colour into the hole, so the pixel is near it
      // but not necessarily equal.
      EXPECT_NEAR(p.r, kSegmentBgr[0][2], 20) << rows;
      EXPECT_NEAR(p.b, kSegmentBgr[0][0], 20) << rows;
    } else {
      EXPECT_EQ(p.r + p.g + p.b, 0) << rows;
    }
    std::unique_ptr<Mesh> holes = store_.GetHoleMesh(1);
    ASSERT_NE(holes, nullptr);
    // Only cells between two painted rows are holes: 6 rows enclose 5 strips of 19 cells with 2
    // triangles each, 190 faces. The strip above the last painted row has corners of both colours
    // and is textured.
    EXPECT_EQ(holes->GetFaceCount(), 2 * 19 * (rows - 1)) << rows;
    EXPECT_EQ(holes->GetTextureFile(), "upper.jpg");
  }
}

TEST_F(TextureDriver, StopsAndFailuresEndTheRun) {
  // Each scenario gets a fresh mesh, since a run may rewrite the one it is given.
  const auto twoPatches = [] {
    Mesh mesh;
    AddPatch(mesh, 20, 20, 0.0f);
    AddPatch(mesh, 20, 20, 100.0f);
    return mesh;
  };
  {
    Mesh mesh = twoPatches();
    stages_.stop = [] { return true; };
    EXPECT_EQ(Map(mesh), -1);  // no segment kept
    EXPECT_EQ(stages_.recorder.runs, 0);
  }
  {
    Mesh mesh = twoPatches();
    stages_ = StandInStages();
    // Reads the live recorder, so the stop takes effect once the first structure has been
    // textured. The result is then 0, not the -1 of a stop before any segment was kept.
    stages_.stop = [this] { return stages_.recorder.runs >= 1; };
    EXPECT_EQ(Map(mesh), 0);
    EXPECT_EQ(stages_.recorder.runs, 1);
    EXPECT_FALSE(Output("upper.jpg"));
  }
  {
    Mesh mesh = twoPatches();
    stages_ = StandInStages();
    stages_.failTexturing = true;
    testing::LogCapture log;
    EXPECT_EQ(Map(mesh), -1);
    EXPECT_EQ(log.Count("TextureMapping: TextureMapper, catalog_name = upper0000, res = false"), 1);
    EXPECT_EQ(log.Count("Fail to generate texture atlas for catalog 1, segment 0"), 1);
  }
  {
    Mesh mesh = twoPatches();
    stages_ = StandInStages();
    stages_.islandResult = -1;
    testing::LogCapture log;
    EXPECT_EQ(Map(mesh, 0), -1);
    EXPECT_EQ(log.Count("Fail to remove islands. Quit texture mapping."), 1);
  }
  {
    Mesh mesh = twoPatches();
    stages_ = StandInStages();
    stages_.throwInSolve = true;
    testing::LogCapture log;
    const std::uint8_t holeColour[3] = {0, 255, 0};
    MeshTextureProcess driver(&store_, holeColour, root_, stages_);
    // The exception ends inside Run, which logs its text and returns false.
    EXPECT_FALSE(driver.Run(nullptr, 1, nullptr, &mesh));
    EXPECT_EQ(log.Count("solver fault"), 1);
    // The structure's lock was given back on the way out.
    ASSERT_TRUE(MeshTextureProcess::TextureMappingMutex().try_lock());
    MeshTextureProcess::TextureMappingMutex().unlock();
  }
  {
    // A folder in the mesh file's place: the atlas is written, the mesh file is not.
    Mesh mesh = twoPatches();
    stages_ = StandInStages();
    fs::create_directories(root_ / "Output" / "upper.ply");
    EXPECT_EQ(Map(mesh), -1);
    // No earlier scenario wrote an atlas, so this one stems from the run that failed on the mesh
    // file.
    EXPECT_TRUE(Output("upper.jpg"));
    fs::remove_all(root_ / "Output" / "upper.ply");
  }
  {
    Mesh mesh = twoPatches();
    stages_ = StandInStages();
    // Takes the atlas of the previous scenario away as well, so the check below cannot find an old
    // file.
    fs::remove_all(root_ / "Output");
    EXPECT_EQ(Map(mesh), -1);
    EXPECT_FALSE(Output("upper.jpg"));
  }
}

TEST(TextureDriverSizes, PowersOfTwo) {
  // For 3, log2 is about 1.58 and rounds up to 2, giving 4. Exact powers map to themselves, and
  // zero and negative input give 0.
  const std::pair<std::int64_t, int> cases[] = {{0, 0}, {-3, 0}, {1, 1}, {2, 2}, {3, 4}, {256, 256}, {1792, 2048}, {8193, 16384}};
  for (const auto& [n, expected] : cases) EXPECT_EQ(PowerOfTwoAtLeast(n), expected) << n;
}

}  // namespace
}  // namespace quarra
