// View assignment and drawing of the structure image, on hand-made candidate tables.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"
#include "engine/texture/mapper/tests/MapperFixtures.h"

namespace quarra {
namespace {

using testing::TempRoot;
using testing::WriteViewImage;

// The core with its state open to the tests, plus two helpers.
class StateCore : public testing::StateCore {
 public:
  using testing::StateCore::StateCore;
  // A view of 544 x 480 with a file in the cache.
  void AddView(const std::filesystem::path& root, std::int32_t view, cv::Scalar colour = cv::Scalar(90, 120, 150)) {
    WriteViewImage(root, view, 544, 480, colour);
    imageWidths_[view] = 544;
    imageHeights_[view] = 480;
    maxImageWidth_ = 544;
    maxImageHeight_ = 480;
    selectedViews_.push_back(view);
  }
  void SetTargets(std::int32_t faces, std::int32_t view) {
    for (std::int32_t t = 0; t < faces; ++t) targetViews_[t] = view;
  }
};

// cols x rows vertices on the unit grid; quad (r, c) holds faces 2 q and 2 q + 1 with
// q = r (cols - 1) + c.
Mesh FlatGrid(int cols, int rows) {
  Mesh mesh;
  mesh.SetVertices(cols * rows, nullptr);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      float* p = mesh.GetVertices() + 3 * (r * cols + c);
      p[0] = static_cast<float>(c);
      p[1] = static_cast<float>(r);
      p[2] = 0.0f;
    }
  const std::vector<std::int32_t> faces = testing::GridFaces(cols, rows);
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  return mesh;
}

std::int32_t QuadFace(int cols, int r, int c, int half) { return 2 * (r * (cols - 1) + c) + half; }

FaceCandidate Candidate(std::int32_t view, float weight, int x0 = 10, int y0 = 10, int x1 = 11, int y1 = 10,
                        int x2 = 10, int y2 = 11) {
  FaceCandidate c;
  c.view = view;
  c.weight = weight;
  c.x0 = x0, c.x1 = x1, c.x2 = x2;
  c.y0 = y0, c.y1 = y1, c.y2 = y2;
  return c;
}

TEST(Highlights, AllChannelsAbove240GrowFivePixelsDiagonalsIncluded) {
  cv::Mat image(40, 40, CV_8UC3, cv::Scalar(200, 200, 200));
  image.at<cv::Vec3b>(20, 20) = cv::Vec3b(241, 241, 241);
  image.at<cv::Vec3b>(5, 5) = cv::Vec3b(240, 255, 255);
  image.at<cv::Vec3b>(5, 34) = cv::Vec3b(255, 240, 255);
  image.at<cv::Vec3b>(34, 5) = cv::Vec3b(255, 255, 240);
  const cv::Mat mask = MeshTextureProcessInnerCore::BuildHighlightMask(image);
  ASSERT_EQ(mask.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(mask), 11 * 11);
  EXPECT_EQ(mask.at<std::uint8_t>(20, 20), 1);
  EXPECT_EQ(mask.at<std::uint8_t>(15, 15), 1);  // diagonal corner of the 11 x 11 square
  EXPECT_EQ(mask.at<std::uint8_t>(25, 25), 1);
  EXPECT_EQ(mask.at<std::uint8_t>(14, 20), 0);
  EXPECT_EQ(mask.at<std::uint8_t>(20, 26), 0);
  // At the border the constant border adds nothing: a corner highlight grows inwards only.
  cv::Mat corner(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
  corner.at<cv::Vec3b>(0, 0) = cv::Vec3b(250, 250, 250);
  EXPECT_EQ(cv::countNonZero(MeshTextureProcessInnerCore::BuildHighlightMask(corner)), 6 * 6);
}

class Assignment : public ::testing::Test {
 protected:
  TempRoot root_{"assign"};
  std::shared_ptr<CalibrationParameters> camera_ = testing::LoadCamera(root_.path);
};

TEST_F(Assignment, HighlightedVerticesCutTheWeightPerVertex) {
  StateCore core(camera_, root_.path);
  core.AddView(root_.path, 1);
  cv::Mat image(480, 544, CV_8UC3, cv::Scalar(100, 100, 100));
  cv::rectangle(image, cv::Rect(100, 100, 3, 3), cv::Scalar(250, 250, 250), cv::FILLED);
  cv::imwrite((root_.path / "Cache" / MeshTextureProcessInnerCore::ImageFileName(1)).string(), image);
  // Vertex pixels 0, 1, 2 and 3 of the candidates' three corners on the grown highlight.
  core.faceCandidates_.resize(4);
  core.faceCandidates_[0].push_back(Candidate(1, 1.0f, 300, 300, 310, 300, 300, 310));
  core.faceCandidates_[1].push_back(Candidate(1, 1.0f, 106, 101, 310, 300, 300, 310));
  core.faceCandidates_[2].push_back(Candidate(1, 1.0f, 106, 101, 96, 96, 300, 310));
  core.faceCandidates_[3].push_back(Candidate(1, 1.0f, 106, 101, 96, 96, 102, 107));
  core.faceCandidates_[3].push_back(Candidate(7, 1.0f, 106, 101, 96, 96, 102, 107));  // not selected: untouched
  ASSERT_TRUE(core.PreloadViewImages());
  core.PenalizeHighlights();
  EXPECT_FLOAT_EQ(core.faceCandidates_[0].front().weight, 1.0f);
  EXPECT_FLOAT_EQ(core.faceCandidates_[1].front().weight, 1e-3f);
  EXPECT_FLOAT_EQ(core.faceCandidates_[2].front().weight, 1e-6f);
  EXPECT_FLOAT_EQ(core.faceCandidates_[3].front().weight, 1e-9f);
  EXPECT_FLOAT_EQ(core.faceCandidates_[3].back().weight, 1.0f);
}

TEST_F(Assignment, HeaviestSelectedCandidateWinsAndHolesStayUntextured) {
  StateCore core(camera_, root_.path);
  core.AddView(root_.path, 1);
  core.AddView(root_.path, 2);
  const Mesh grid = FlatGrid(3, 2);  // faces 0 .. 3
  Mesh mesh = grid;
  core.faceCandidates_.resize(4);
  core.faceCandidates_[0] = {Candidate(1, 0.5f), Candidate(2, 0.5f)};  // tie: the earlier
  core.faceCandidates_[1] = {Candidate(1, 0.4f), Candidate(2, 0.6f), Candidate(9, 0.9f)};
  core.faceCandidates_[2] = {Candidate(9, 0.9f), Candidate(8, 0.7f)};  // unselected views only
  core.faceCandidates_[3] = {Candidate(2, 0.9f)};                      // seen well, but a hole
  core.untexturedFaces_ = {3};
  TextureViews views;
  ASSERT_TRUE(core.AssignTargetView(views, mesh));
  // Small patches (all of them here) are handed to neighbours: compare the first
  // assignment, before smoothing.
  StateCore first(camera_, root_.path);
  first.faceCandidates_ = {{Candidate(1, 0.5f), Candidate(2, 0.5f)},
                           {Candidate(1, 0.4f), Candidate(2, 0.6f), Candidate(9, 0.9f)},
                           {Candidate(9, 0.9f), Candidate(8, 0.7f)},
                           {Candidate(2, 0.9f)}};
  first.selectedViews_ = {1, 2};
  first.InitTargetViews();
  EXPECT_EQ(first.TargetView(0), 1);
  EXPECT_EQ(first.TargetView(1), 2);
  EXPECT_EQ(first.TargetView(2), -1);
  EXPECT_EQ(first.faceCandidates_[1].size(), 2u);  // unselected candidates removed
  EXPECT_TRUE(first.faceCandidates_[2].empty());
  // After the whole assignment: the face without selected candidates and the hole are
  // the untextured faces, in index order.
  EXPECT_EQ(core.TargetView(2), -1);
  EXPECT_EQ(core.TargetView(3), -1);
  EXPECT_EQ(core.UntexturedFaces(), (std::vector<std::int32_t>{2, 3}));
}

// A 5 x 5 block of quads (50 faces) of view 2 inside a field of view 1, on a 12 x 12
// vertex grid; `extra` adds one more face of view 2 next to the block.
struct PatchFixture {
  static constexpr int kCols = 12;
  Mesh mesh = FlatGrid(kCols, kCols);
  std::vector<std::int32_t> block;
  void Fill(StateCore& core, bool extra) {
    const std::int32_t faces = mesh.GetFaceCount();
    core.faceCandidates_.assign(static_cast<std::size_t>(faces), {});
    for (std::int32_t t = 0; t < faces; ++t)
      core.faceCandidates_[static_cast<std::size_t>(t)] = {Candidate(2, 0.9f), Candidate(1, 0.5f)};
    core.SetTargets(faces, 1);
    block.clear();
    for (int r = 3; r < 8; ++r)
      for (int c = 3; c < 8; ++c)
        for (int h = 0; h < 2; ++h) block.push_back(QuadFace(kCols, r, c, h));
    if (extra) block.push_back(QuadFace(kCols, 5, 8, 0));
    for (const std::int32_t t : block) core.targetViews_[t] = 2;
  }
};

TEST_F(Assignment, SmallPatchesAreEatenFromTheirBorder) {
  {
    StateCore core(camera_, root_.path);
    PatchFixture fixture;
    fixture.Fill(core, false);
    ASSERT_EQ(fixture.block.size(), 50u);
    // The centre quad's first face has no candidate of view 1: it keeps view 2.
    const std::int32_t centre = QuadFace(PatchFixture::kCols, 5, 5, 0);
    core.faceCandidates_[static_cast<std::size_t>(centre)] = {Candidate(2, 0.9f), Candidate(3, 0.4f)};
    const std::list<FacePatch> patches = core.BuildPatches(fixture.mesh);
    ASSERT_EQ(patches.size(), 2u);  // the field of view 1 around, then the block
    core.ReassignSmallPatches(fixture.mesh, patches);
    for (const std::int32_t t : fixture.block) EXPECT_EQ(core.TargetView(t), t == centre ? 2 : 1) << t;
  }
  {
    StateCore core(camera_, root_.path);
    PatchFixture fixture;
    fixture.Fill(core, true);
    ASSERT_EQ(fixture.block.size(), 51u);
    core.SmoothTargetViews(fixture.mesh);
    for (const std::int32_t t : fixture.block) EXPECT_EQ(core.TargetView(t), 2) << t;
  }
}

TEST_F(Assignment, PatchesConnectThroughSharedVertices) {
  StateCore core(camera_, root_.path);
  Mesh mesh = FlatGrid(6, 6);
  core.SetTargets(mesh.GetFaceCount(), -1);
  // Two quads that only touch at one corner, and a third view elsewhere.
  const std::int32_t a0 = QuadFace(6, 1, 1, 0), a1 = QuadFace(6, 1, 1, 1);
  const std::int32_t b0 = QuadFace(6, 2, 2, 0), b1 = QuadFace(6, 2, 2, 1);
  const std::int32_t c0 = QuadFace(6, 4, 4, 0);
  for (const std::int32_t t : {a0, a1, b0, b1}) core.targetViews_[t] = 5;
  core.targetViews_[c0] = 6;
  const std::list<FacePatch> patches = core.BuildPatches(mesh);
  ASSERT_EQ(patches.size(), 2u);
  const FacePatch& first = patches.front();
  EXPECT_EQ(first.id, 0);
  EXPECT_EQ(first.view, 5);
  EXPECT_EQ(first.faces, (std::vector<std::int32_t>{a0, a1, b0, b1}));
  EXPECT_EQ(first.vertices.size(), 7u);  // two quads sharing one corner
  EXPECT_EQ(patches.back().id, 1);
  EXPECT_EQ(patches.back().faces, (std::vector<std::int32_t>{c0}));
}

TEST(RegionElement, SquareWithItsCornersCut) {
  const std::uint8_t* e = RegionElement31();
  int total = 0;
  for (int i = 0; i < 31 * 31; ++i) total += e[i];
  int firstRow = 0, row8 = 0, row7 = 0;
  for (int c = 0; c < 31; ++c) {
    firstRow += e[c];
    row7 += e[7 * 31 + c];
    row8 += e[8 * 31 + c];
  }
  EXPECT_EQ(firstRow, 15);
  EXPECT_EQ(row7, 29);
  EXPECT_EQ(row8, 31);
  EXPECT_EQ(total, 31 * 31 - 4 * 36);
}

TEST_F(Assignment, RegionsTakeFacesAboveTheWeightBound) {
  struct Case {
    float weight;
    int column, row;  // of the face's first vertex pixel
    std::int32_t expected;
  };
  // Face 0 (view 1) marks pixels (100, 100), (106, 100), (100, 106); the closing fills
  // between them. Face 1 belongs to view 2 and has a candidate of view 1.
  const Case cases[] = {{0.2f, 100, 100, 2}, {0.21f, 100, 100, 1}, {0.21f, 102, 102, 1}, {0.9f, 110, 110, 2},
                        {0.9f, 150, 150, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.weight << " at " << c.column << ", " << c.row);
    StateCore core(camera_, root_.path);
    core.AddView(root_.path, 1);
    core.AddView(root_.path, 2);
    core.faceCandidates_ = {{Candidate(1, 0.9f, 100, 100, 106, 100, 100, 106)},
                            {Candidate(1, c.weight, c.column, c.row, 300, 300, 310, 300), Candidate(2, 0.9f)}};
    core.viewFaces_ = {{1, {0, 1}}, {2, {1}}};
    core.targetViews_ = {{0, 1}, {1, 2}};
    TextureViews views;
    views.groups[10].pointCount = 100;
    views.images[10] = {TextureViewRecord{1, Matrix4x4(), 1.0f, 544, 480, nullptr}};
    core.GrowViewRegions(views);
    EXPECT_EQ(core.TargetView(1), c.expected);
    EXPECT_EQ(core.TargetView(0), 1);
  }
  // A group without points takes no part.
  StateCore core(camera_, root_.path);
  core.AddView(root_.path, 1);
  core.faceCandidates_ = {{Candidate(1, 0.9f, 100, 100, 120, 100, 100, 120)},
                          {Candidate(1, 0.9f, 100, 101, 300, 300, 310, 300)}};
  core.viewFaces_ = {{1, {0, 1}}};
  core.targetViews_ = {{0, 1}, {1, 2}};
  TextureViews views;
  views.groups[10].pointCount = 0;
  views.images[10] = {TextureViewRecord{1, Matrix4x4(), 1.0f, 544, 480, nullptr}};
  core.GrowViewRegions(views);
  EXPECT_EQ(core.TargetView(1), 2);
}

TEST_F(Assignment, UnusableImagesAreDroppedWithAWarning) {
  StateCore core(camera_, root_.path);
  core.AddView(root_.path, 1);
  core.AddView(root_.path, 2);
  core.AddView(root_.path, 3);
  core.AddView(root_.path, 4);
  // 2: an empty file; 3: a truncated TIFF; 4: another size.
  const auto cache = root_.path / "Cache";
  testing::WriteFile(cache / MeshTextureProcessInnerCore::ImageFileName(2), "");
  {
    cv::Mat big(480, 544, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::randu(big, cv::Scalar::all(0), cv::Scalar::all(255));
    std::vector<unsigned char> bytes;
    cv::imencode(".tif", big, bytes);
    bytes.resize(bytes.size() / 3);
    testing::WriteFile(cache / MeshTextureProcessInnerCore::ImageFileName(3),
                       std::string(bytes.begin(), bytes.end()));
  }
  WriteViewImage(root_.path, 4, 640, 480);
  testing::LogCapture log;
  ASSERT_TRUE(core.PreloadViewImages());
  EXPECT_EQ(core.SelectedViews(), (std::vector<std::int32_t>{1}));
  for (const char* view : {"view 2:", "view 3:", "view 4:"}) EXPECT_EQ(log.Count(view), 1) << view;
  EXPECT_EQ(log.Count("the view is left out"), 3);

  // No usable view: the assignment fails and every face is untextured.
  StateCore none(camera_, root_.path);
  none.imageWidths_[2] = 544;
  none.imageHeights_[2] = 480;
  none.selectedViews_ = {2};
  Mesh mesh = FlatGrid(3, 2);
  none.faceCandidates_.assign(4, {Candidate(2, 0.9f)});
  EXPECT_FALSE(none.AssignTargetView(TextureViews{}, mesh));
  EXPECT_EQ(none.UntexturedFaces(), (std::vector<std::int32_t>{0, 1, 2, 3}));
}

// ---------------------------------------------------------------- drawing

TEST(TriangleBoundingRect, MarginsTable) {
  struct Case {
    PixelTriangle t;
    int w, h;
    bool ok;
    cv::Point origin;
    cv::Size size;
  };
  const Case cases[] = {
      {{{10, 20, 15}, {30, 30, 40}}, 100, 100, true, {6, 26}, {19, 19}},   // full margins
      {{{0, 10, 5}, {30, 30, 40}}, 100, 100, true, {0, 26}, {11, 19}},     // on the left border: none
      {{{2, 10, 5}, {30, 30, 40}}, 100, 100, true, {0, 26}, {13, 19}},     // 2 px away: 2
      {{{90, 99, 95}, {0, 0, 9}}, 100, 100, true, {90, 0}, {10, 10}},      // right and top borders
      {{{90, 97, 95}, {0, 0, 9}}, 100, 100, true, {88, 0}, {12, 10}},      // 2 px from the right
      {{{-5, -2, -3}, {3, 3, 4}}, 100, 100, false, {}, {}},                // left of the image
  };
  for (const Case& c : cases) {
    PixelTriangle t = c.t;
    cv::Point origin(-7, -7);
    cv::Size size(-7, -7);
    ASSERT_EQ(TriangleBoundingRect(t, c.w, c.h, origin, size), c.ok) << c.t.x[0];
    if (!c.ok) {
      EXPECT_EQ(origin, cv::Point(-7, -7));
      continue;
    }
    EXPECT_EQ(origin, c.origin) << c.t.x[0];
    EXPECT_EQ(size, c.size) << c.t.x[0];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(t.x[k], c.t.x[k] - c.origin.x);
      EXPECT_EQ(t.y[k], c.t.y[k] - c.origin.y);
    }
  }
}

// One triangle per face in texture space: face f has corners (u, v) given per vertex.
Mesh UvMesh(const std::vector<std::array<float, 2>>& uv, const std::vector<std::int32_t>& faces) {
  Mesh mesh;
  mesh.SetVertices(static_cast<std::int32_t>(uv.size()), nullptr);
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  float* t = mesh.EnsureTextureCoordinates();
  for (std::size_t i = 0; i < uv.size(); ++i) {
    t[2 * i] = uv[i][0];
    t[2 * i + 1] = uv[i][1];
  }
  return mesh;
}

TEST_F(Assignment, DrawingTable) {
  StateCore core(camera_, root_.path);
  core.AddView(root_.path, 1, cv::Scalar(10, 20, 30));
  core.AddView(root_.path, 2, cv::Scalar(200, 150, 100));
  // Faces 0 and 1 cover the same atlas triangle from different views; face 2 has no
  // target view; face 3 touches texture coordinate (0, 1), i.e. atlas pixel (0, 0).
  Mesh mesh = UvMesh({{0.25f, 0.75f}, {0.5f, 0.75f}, {0.25f, 0.5f}, {0.6f, 0.4f}, {0.8f, 0.4f}, {0.6f, 0.2f},
                      {0.0f, 1.0f}, {0.05f, 1.0f}, {0.0f, 0.95f}},
                     {0, 1, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  core.faceCandidates_ = {{Candidate(1, 1, 100, 100, 200, 100, 100, 200)},
                          {Candidate(2, 1, 100, 100, 200, 100, 100, 200)},
                          {Candidate(1, 1, 100, 100, 200, 100, 100, 200)},
                          {Candidate(1, 1, 100, 100, 200, 100, 100, 200)}};
  core.targetViews_ = {{0, 1}, {1, 2}, {2, -1}, {3, 1}};
  cv::Mat atlas(1024, 1024, CV_8UC3, cv::Scalar(7, 7, 7));
  core.GenerateTextureImage(mesh, atlas);
  EXPECT_EQ(atlas.at<cv::Vec3b>(300, 300), cv::Vec3b(200, 150, 100));  // the later face wins
  EXPECT_EQ(atlas.at<cv::Vec3b>(700, 700), cv::Vec3b(0, 0, 0));        // no target view: black
  EXPECT_EQ(atlas.at<cv::Vec3b>(1000, 10), cv::Vec3b(0, 0, 0));        // outside every face: cleared
  EXPECT_EQ(atlas.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 30));         // (0, 1) -> row 0, column 0
  // (0.5, 0.5) -> (512, 512): a tiny face there colours that pixel.
  Mesh centre = UvMesh({{0.5f, 0.5f}, {0.5f + 2.5f / 1024, 0.5f}, {0.5f, 0.5f - 2.5f / 1024}}, {0, 1, 2});
  core.faceCandidates_ = {{Candidate(2, 1, 100, 100, 102, 100, 100, 102)}};
  core.targetViews_ = {{0, 2}};
  core.GenerateTextureImage(centre, atlas);
  EXPECT_EQ(atlas.at<cv::Vec3b>(512, 512), cv::Vec3b(200, 150, 100));
  EXPECT_EQ(atlas.at<cv::Vec3b>(511, 511), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(cv::countNonZero(atlas.reshape(1)), 3 * 6);  // pixels (512..514, 512..514) below the diagonal
}

TEST_F(Assignment, WarpReproducesACheckerboard) {
  StateCore core(camera_, root_.path);
  core.AddView(root_.path, 1);
  cv::Mat board(480, 544, CV_8UC3);
  for (int r = 0; r < board.rows; ++r)
    for (int c = 0; c < board.cols; ++c)
      board.at<cv::Vec3b>(r, c) = ((r / 8 + c / 8) % 2) ? cv::Vec3b(230, 40, 90) : cv::Vec3b(20, 200, 60);
  cv::imwrite((root_.path / "Cache" / MeshTextureProcessInnerCore::ImageFileName(1)).string(), board);
  // Source corners (100, 100), (300, 100), (100, 300); atlas corners at twice the scale
  // on a 1024 x 1024 atlas: (100, 100), (500, 100), (100, 500) -> each atlas pixel
  // (c, r) shows the board at ((c - 100) / 2 + 100, (r - 100) / 2 + 100).
  auto u = [](float column) { return column / 1024.0f; };
  auto v = [](float row) { return 1.0f - row / 1024.0f; };
  Mesh mesh = UvMesh({{u(100.5f), v(100.5f)}, {u(500.5f), v(100.5f)}, {u(100.5f), v(500.5f)}}, {0, 1, 2});
  core.faceCandidates_ = {{Candidate(1, 1, 100, 100, 300, 100, 100, 300)}};
  core.targetViews_ = {{0, 1}};
  cv::Mat atlas(1024, 1024, CV_8UC3);
  core.GenerateTextureImage(mesh, atlas);
  int inside = 0, off = 0;
  for (int r = 100; r <= 500; ++r)
    for (int c = 100; c <= 500 - (r - 100); ++c) {
      ++inside;
      const float sc = (c - 100) / 2.0f + 100, sr = (r - 100) / 2.0f + 100;
      const int ic = static_cast<int>(sc), ir = static_cast<int>(sr);
      // Away from the cell edges the pixel must be the cell's colour exactly.
      if (sc - ic < 0.01f && (ic % 8 != 0) && (ir % 8 != 0) && sr - ir < 0.01f &&
          atlas.at<cv::Vec3b>(r, c) != board.at<cv::Vec3b>(ir, ic))
        ++off;
    }
  EXPECT_GT(inside, 80000);
  EXPECT_EQ(off, 0);
  // Against a whole-image warp of the same map, only the triangle's pixels compared.
  cv::Mat expected;
  const cv::Point2f from[3] = {{100, 100}, {300, 100}, {100, 300}}, to[3] = {{100, 100}, {500, 100}, {100, 500}};
  cv::warpAffine(board, expected, cv::getAffineTransform(from, to), atlas.size(), cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
  int worst = 0;
  for (int r = 100; r <= 500; ++r)
    for (int c = 100; c <= 500 - (r - 100); ++c)
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(atlas.at<cv::Vec3b>(r, c)[k] - expected.at<cv::Vec3b>(r, c)[k]));
  EXPECT_LE(worst, 2);
}

}  // namespace
}  // namespace quarra
