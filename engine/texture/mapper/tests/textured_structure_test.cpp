// A whole structure textured from real view images: the visibility table, the view
// assignment, the parameterisation and the drawing, then the driver's files. Each
// view image encodes its own pixel position (R = column / 4, G = row / 4) and a view
// tag (B), so an atlas pixel tells where in which view it was taken from.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/mesh/MeshReader.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/texture/driver/MeshTextureProcess.h"
#include "engine/texture/mapper/InnerCoreTexturer.h"
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"
#include "engine/texture/mapper/tests/MapperFixtures.h"
#include "engine/texture/store/AtlasImage.h"
#include "engine/texture/store/Texture2DImageProcess.h"
#include "engine/texture/structures/MeshSegmentation.h"
#include "engine/texture/structures/MeshSimplificationQEM.h"
#include "engine/texture/transfer/TransferUV.h"

namespace quarra {
namespace {

using testing::CurvedBand;
using testing::LoadCamera;
using testing::RotationY;
using testing::TempRoot;

using StagedCore = testing::UnlevelledCore;

constexpr int kWidth = 544, kHeight = 480;
constexpr int kColumns = 100;  // of the band

std::uint8_t Tag(std::int32_t view) { return view == 1 ? 60 : 180; }

std::int32_t ViewOfTag(int blue) {
  if (std::abs(blue - Tag(1)) <= 12) return 1;
  if (std::abs(blue - Tag(2)) <= 12) return 2;
  return -1;
}

cv::Mat EncodedImage(std::int32_t view) {
  cv::Mat image(kHeight, kWidth, CV_8UC3);
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c)
      image.at<cv::Vec3b>(r, c) = cv::Vec3b(Tag(view), static_cast<std::uint8_t>(r / 4), static_cast<std::uint8_t>(c / 4));
  return image;
}

// The band seen by view 1 (turned -10 degrees, cloud over band columns 0..64) and
// view 2 (+10 degrees, columns 36..99, lower quality); view 1 may carry a white blob
// over the band around column 50.
class TexturedStructure : public ::testing::Test {
 protected:
  void SetUp() override {
    camera_ = LoadCamera(root_.path);
    ASSERT_TRUE(camera_);
    ASSERT_GE(camera_->SelectResolution(kWidth, kHeight), 0);
    mesh_ = CurvedBand();
    AddView(10, 1, -10.0f, 0.9f, 0, 65);
    AddView(20, 2, 10.0f, 0.5f, 36, 100);
  }

  void AddView(std::int32_t group, std::int32_t view, float degrees, float quality, int from, int to) {
    poses_[view] = RotationY(degrees);
    Matrix4x4 toView = poses_[view];
    toView.Invert();
    // The clouds sample the band four times as densely as its vertices (as a scan
    // does), so positions between the vertices (of a simplified copy) are near them.
    std::size_t count = 0;
    clouds_.push_back(testing::CloudOfColumns(denseBand_, toView, 4 * kColumns, 4 * from, 4 * to, &count));
    TextureViewGroup& g = views_.groups[group];
    g.pointCount = static_cast<std::int32_t>(count);
    g.cloud = clouds_.back().get();
    g.pose = poses_[view];
    views_.images[group].push_back(TextureViewRecord{view, Matrix4x4(), quality, kWidth, kHeight, g.cloud});
  }

  // Column and row of a mesh-frame point in a view.
  cv::Point2f Pixel(std::int32_t view, const float* p) const {
    Matrix4x4 toView = poses_.at(view);
    toView.Invert();
    float q[3];
    toView.TransformPoint(p[0], p[1], p[2], q);
    float column = 0, row = 0, code = 0;
    camera_->Project(Point3f{q[0], q[1], q[2]}, column, row, code);
    return {column, row};
  }
  cv::Point2f FaceCentrePixel(std::int32_t view, std::int32_t face) const {
    const std::int32_t* f = mesh_.GetFaces() + 3 * face;
    float centre[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) centre[a] += mesh_.GetVertices()[3 * f[k] + a] / 3.0f;
    return Pixel(view, centre);
  }

  void WriteImages(bool blob) {
    for (const std::int32_t view : {1, 2}) {
      cv::Mat image = EncodedImage(view);
      if (blob && view == 1) cv::circle(image, BlobCentre(), kBlobRadius, cv::Scalar(255, 255, 255), cv::FILLED);
      ASSERT_TRUE(cv::imwrite((root_.path / "Cache" / MeshTextureProcessInnerCore::ImageFileName(view)).string(), image));
    }
  }
  cv::Point BlobCentre() const {
    const cv::Point2f p = Pixel(1, mesh_.GetVertices() + 3 * (10 * kColumns + 50));
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
  }
  // Faces whose three corners lie on the blob in view 1.
  std::vector<std::int32_t> FacesUnderTheBlob() const {
    std::vector<std::int32_t> faces;
    const cv::Point centre = BlobCentre();
    for (std::int32_t t = 0; t < mesh_.GetFaceCount(); ++t) {
      bool under = true;
      for (int k = 0; k < 3 && under; ++k) {
        const cv::Point2f p = Pixel(1, mesh_.GetVertices() + 3 * mesh_.GetFaces()[3 * t + k]);
        under = std::hypot(p.x - centre.x, p.y - centre.y) < kBlobRadius - 1;
      }
      if (under) faces.push_back(t);
    }
    return faces;
  }

  // Decodes an atlas pixel: its view, column and row in that view.
  struct Decoded {
    std::int32_t view;
    float column, row;
  };
  static Decoded Decode(const cv::Vec3b& bgr) { return {ViewOfTag(bgr[0]), 4.0f * bgr[2] + 1.5f, 4.0f * bgr[1] + 1.5f}; }

  // Through the driver: the atlas and the textured PLY, checked against the views.
  void DriverRun(bool prepared);

  static constexpr int kBlobRadius = 30;
  TempRoot root_{"structure"};
  std::shared_ptr<CalibrationParameters> camera_;
  Mesh mesh_;
  Mesh denseBand_ = CurvedBand(4 * kColumns, 80);
  std::map<std::int32_t, Matrix4x4> poses_;
  std::vector<std::unique_ptr<PtCloud>> clouds_;
  TextureViews views_;
};

TEST_F(TexturedStructure, FacesUnderAHighlightTakeTheOtherView) {
  const std::vector<std::int32_t> blobFaces = FacesUnderTheBlob();
  ASSERT_GT(blobFaces.size(), 50u);
  std::map<bool, std::map<std::int32_t, int>> counts;  // blob -> target view -> faces under the blob
  for (const bool blob : {false, true}) {
    WriteImages(blob);
    StagedCore core(camera_, root_.path);
    Mesh mesh = mesh_;
    ASSERT_TRUE(core.RunStages(views_, mesh));
    EXPECT_EQ(core.SelectedViews(), (std::vector<std::int32_t>{1, 2}));
    for (const std::int32_t t : blobFaces) ++counts[blob][core.TargetView(t)];
  }
  // Without the blob view 1 colours that place, with it every face there goes to view 2.
  EXPECT_EQ(counts[false][1], static_cast<int>(blobFaces.size()));
  EXPECT_EQ(counts[true][2], static_cast<int>(blobFaces.size()));
}

TEST_F(TexturedStructure, AtlasShowsEachFaceFromItsTargetView) {
  WriteImages(true);
  testing::UnlevelledCore core(camera_, root_.path);
  Mesh mesh = mesh_;
  cv::Mat atlas(1024, 1024, CV_8UC3, cv::Scalar(1, 1, 1));
  ASSERT_TRUE(core.Run(&views_, mesh, atlas));
  ASSERT_NE(mesh.GetTextureCoordinates(), nullptr);
  ASSERT_EQ(mesh.GetFaceCount(), mesh_.GetFaceCount());
  const float* uv = mesh.GetTextureCoordinates();
  int checked = 0, untextured = 0;
  float worst = 0;
  std::map<std::int32_t, int> perView;
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); t += 3) {
    const std::int32_t target = core.TargetView(t);
    if (target < 0) {
      ++untextured;
      continue;
    }
    const std::int32_t* f = mesh.GetFaces() + 3 * t;
    const float u = (uv[2 * f[0]] + uv[2 * f[1]] + uv[2 * f[2]]) / 3.0f;
    const float v = (uv[2 * f[0] + 1] + uv[2 * f[1] + 1] + uv[2 * f[2] + 1]) / 3.0f;
    const Decoded d = Decode(atlas.at<cv::Vec3b>(static_cast<int>((1 - v) * atlas.rows), static_cast<int>(u * atlas.cols)));
    ASSERT_EQ(d.view, target) << "face " << t;
    const cv::Point2f expected = FaceCentrePixel(target, t);
    worst = std::max({worst, std::fabs(d.column - expected.x), std::fabs(d.row - expected.y)});
    ++checked;
    ++perView[target];
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(perView[1], 100);
  EXPECT_GT(perView[2], 100);
  EXPECT_LE(worst, 6.0f);
  RecordProperty("worst_pixel_error", std::to_string(worst));
  std::printf("checked %d faces, %d untextured, worst %.2f px\n", checked, untextured, worst);
}

// The driver's structures from the real segmentation, each simplified before it is
// textured.
class PreparedStructureStages : public testing::WholeMeshStages {
 public:
  using testing::WholeMeshStages::WholeMeshStages;
  std::unique_ptr<StructureSegmentation> Segment(Mesh& mesh, bool implant) override {
    auto segmentation = std::make_unique<MeshSegmentation>(&mesh, 1.5f, 20.0f);
    segmentation->Segment(implant);
    return segmentation;
  }
  void Simplify(Mesh& mesh, float errorBound, const std::vector<std::uint8_t>& locked) override {
    simplifiedFrom = mesh.GetVertexCount();
    // One thread: the same simplified copy on every run.
    MeshSimplificationQEM qem;
    qem.SetThreadCount(1);
    qem.Simplify(mesh, errorBound, locked);
    simplifiedTo = mesh.GetVertexCount();
  }
  std::int32_t simplifiedFrom = 0, simplifiedTo = 0;
};

TEST_F(TexturedStructure, DriverWritesTheAtlasAndTheTexturedMesh) {
  for (const bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "segmented and simplified" : "whole mesh as it is");
    DriverRun(prepared);
  }
}

void TexturedStructure::DriverRun(bool prepared) {
  WriteImages(true);
  Texture2DImageProcess store(root_.path);
  const std::uint8_t holeColour[3] = {255, 255, 255};
  // Textured by the real core; the transfer back is the real one.
  const TextureViews* views = &views_;
  auto texturer = [this, views] {
    return std::make_unique<InnerCoreTexturer>(std::make_unique<testing::UnlevelledCore>(camera_, root_.path),
                                               [views](const GroupedViews*) { return views; });
  };
  auto transfer = [](Mesh& source, Mesh& target) { TransferUV(source, target); };
  testing::WholeMeshStages whole(texturer, transfer);
  PreparedStructureStages structures(texturer, transfer);
  TextureStages& stages = prepared ? static_cast<TextureStages&>(structures) : whole;
  MeshTextureProcess driver(&store, holeColour, root_.path, stages);
  Mesh mesh = mesh_;
  ASSERT_TRUE(driver.Run(nullptr, 1, camera_, &mesh));
  Mesh reread;
  ASSERT_TRUE(MeshReader::ReadPly(root_.path / "Output" / "upper.ply", reread));
  ASSERT_EQ(reread.GetFaceCount(), mesh_.GetFaceCount());
  ASSERT_NE(reread.GetTextureCoordinates(), nullptr);
  const float* uv = reread.GetTextureCoordinates();
  for (int i = 0; i < 2 * reread.GetVertexCount(); ++i) {
    ASSERT_GE(uv[i], 0.0f) << i;
    ASSERT_LE(uv[i], 1.0f) << i;
  }
  const cv::Mat jpeg = cv::imread((root_.path / "Output" / "upper.jpg").string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(jpeg.empty());
  // The store's atlas, before the JPEG blurs the edges of untextured (black) faces.
  ImageRgb stored;
  ASSERT_TRUE(store.GetTextureImage(1, stored));
  const cv::Mat atlas = ToBgrMat(stored);
  ASSERT_EQ(atlas.size(), jpeg.size());
  float worstStored = 0;
  // The PLY keeps the catalog's vertex order, so its faces are the band's faces.
  int checked = 0, textured = 0;
  float worst = 0;
  for (std::int32_t t = 0; t < reread.GetFaceCount(); t += 3) {
    const std::int32_t* f = reread.GetFaces() + 3 * t;
    const float u = (uv[2 * f[0]] + uv[2 * f[1]] + uv[2 * f[2]]) / 3.0f;
    const float v = (uv[2 * f[0] + 1] + uv[2 * f[1] + 1] + uv[2 * f[2] + 1]) / 3.0f;
    const cv::Point pixel(static_cast<int>(u * jpeg.cols), static_cast<int>((1 - v) * jpeg.rows));
    ++checked;
    const Decoded exact = Decode(atlas.at<cv::Vec3b>(pixel));
    if (exact.view < 0) continue;
    ++textured;
    const cv::Point2f expected = FaceCentrePixel(exact.view, t);
    worstStored = std::max({worstStored, std::fabs(exact.column - expected.x), std::fabs(exact.row - expected.y)});
    // The JPEG only where the whole neighbourhood is textured from the same view.
    bool inside = true;
    for (int dy = -3; dy <= 3 && inside; ++dy)
      for (int dx = -3; dx <= 3 && inside; ++dx) {
        const cv::Point q(std::clamp(pixel.x + dx, 0, atlas.cols - 1), std::clamp(pixel.y + dy, 0, atlas.rows - 1));
        inside = Decode(atlas.at<cv::Vec3b>(q)).view == exact.view;
      }
    if (!inside) continue;
    const Decoded d = Decode(jpeg.at<cv::Vec3b>(pixel));
    ASSERT_EQ(d.view, exact.view) << "face " << t;
    worst = std::max({worst, std::fabs(d.column - expected.x), std::fabs(d.row - expected.y)});
  }
  EXPECT_GT(textured, checked * 9 / 10);
  // The atlas decodes to the face's place in its view; the coordinates carried over
  // from a simplified copy add their own error. The JPEG moves a level by a few
  // steps, 4 pixels each.
  EXPECT_LE(worstStored, prepared ? 24.0f : 6.0f);  // measured 11.2 and 2.7
  EXPECT_LE(worst, prepared ? 24.0f : 14.0f);  // measured 11.2 and 9.1
  if (prepared) {
    EXPECT_EQ(structures.simplifiedFrom, mesh_.GetVertexCount());
    EXPECT_LT(structures.simplifiedTo, structures.simplifiedFrom);
  }
  std::printf("driver: %d of %d faces textured, worst %.2f px in the atlas, %.2f px in the JPEG (simplified %d -> %d)\n",
              textured, checked, worstStored, worst, structures.simplifiedFrom, structures.simplifiedTo);
}

TEST_F(TexturedStructure, DamagedImageDropsItsViewOnly) {
  WriteImages(false);
  const auto file2 = root_.path / "Cache" / MeshTextureProcessInnerCore::ImageFileName(2);
  std::vector<unsigned char> tiff;
  ASSERT_TRUE(cv::imencode(".tif", EncodedImage(2), tiff));
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"empty file", [&] { testing::WriteFile(file2, ""); }},
      {"truncated TIFF",
       [&] { testing::WriteFile(file2, std::string(tiff.begin(), tiff.begin() + tiff.size() / 3)); }},
      {"other size", [&] { cv::imwrite(file2.string(), cv::Mat(480, 640, CV_8UC3, cv::Scalar(180, 0, 0))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    testing::LogCapture log;
    MeshTextureProcessInnerCore core(camera_, root_.path);
    Mesh mesh = mesh_;
    cv::Mat atlas(512, 512, CV_8UC3);
    ASSERT_TRUE(core.Run(&views_, mesh, atlas));
    EXPECT_EQ(log.Count("view 2: image image_2.tif is unreadable or not of its recorded size"), 1);
    EXPECT_EQ(core.SelectedViews(), (std::vector<std::int32_t>{1}));
    int one = 0;
    for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) {
      ASSERT_NE(core.TargetView(t), 2);
      one += core.TargetView(t) == 1;
    }
    EXPECT_GT(one, 500);
    // Faces only view 2 sees (the band's last columns) are untextured.
    EXPECT_EQ(core.TargetView(2 * (10 * (kColumns - 1) + 95)), -1);
    // The atlas holds view 1's pixels.
    int fromOne = 0;
    for (int r = 0; r < atlas.rows; ++r)
      for (int col = 0; col < atlas.cols; ++col) fromOne += ViewOfTag(atlas.at<cv::Vec3b>(r, col)[0]) == 1;
    EXPECT_GT(fromOne, 1000);
  }
  // Both images unusable: the structure is not textured and the mesh stays as it was.
  testing::WriteFile(root_.path / "Cache" / MeshTextureProcessInnerCore::ImageFileName(1), "");
  testing::UnlevelledCore core(camera_, root_.path);
  Mesh mesh = mesh_;
  cv::Mat atlas(512, 512, CV_8UC3);
  EXPECT_FALSE(core.Run(&views_, mesh, atlas));
  EXPECT_EQ(mesh.GetTextureCoordinates(), nullptr);
}

// Two flat grey views, 100 and 140, each the target of one half of the band: the
// levelling takes the step out of the seam and leaves the far borders as their views
// show them.
TEST_F(TexturedStructure, LevellingTakesTheStepOutOfTheSeam) {
  for (const auto& [view, grey] : {std::pair{1, 100}, std::pair{2, 140}})
    ASSERT_TRUE(cv::imwrite((root_.path / "Cache" / MeshTextureProcessInnerCore::ImageFileName(view)).string(),
                            cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar::all(grey))));
  struct Measure {
    int seamPairs = 0;
    double step = 0;               // largest grey step between seam neighbours
    double border1 = 0, border2 = 0;  // largest distance from the own view along the far borders
  };
  const auto run = [&](MeshTextureProcessInnerCore& core) {
    Measure m;
    Mesh mesh = mesh_;
    cv::Mat atlas(1024, 1024, CV_8UC3, cv::Scalar::all(0));
    EXPECT_TRUE(core.Run(&views_, mesh, atlas));
    const float* uv = mesh.GetTextureCoordinates();
    if (!uv) return m;
    const std::int32_t* f = mesh.GetFaces();
    const auto grey = [&](std::int32_t t) {
      const float u = (uv[2 * f[3 * t]] + uv[2 * f[3 * t + 1]] + uv[2 * f[3 * t + 2]]) / 3.0f;
      const float v = (uv[2 * f[3 * t] + 1] + uv[2 * f[3 * t + 1] + 1] + uv[2 * f[3 * t + 2] + 1]) / 3.0f;
      return static_cast<double>(atlas.at<cv::Vec3b>(static_cast<int>((1 - v) * atlas.rows), static_cast<int>(u * atlas.cols))[1]);
    };
    const auto middle = [&](std::int32_t t) {
      float y = 0;
      for (int k = 0; k < 3; ++k) y += mesh.GetVertices()[3 * f[3 * t + k] + 1] / 3.0f;
      return std::fabs(y) < 0.75f;
    };
    const auto adjacency = BuildFaceAdjacency(mesh);
    for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) {
      const std::int32_t view = core.TargetView(t);
      for (const std::int32_t n : adjacency[static_cast<std::size_t>(t)]) {
        if (n < 0 || view < 0 || core.TargetView(n) < 0 || core.TargetView(n) == view || !middle(t)) continue;
        ++m.seamPairs;
        m.step = std::max(m.step, std::fabs(grey(t) - grey(n)));
      }
      bool first = false, last = false;
      for (int k = 0; k < 3; ++k) {
        first |= f[3 * t + k] % kColumns == 0;
        last |= f[3 * t + k] % kColumns == kColumns - 1;
      }
      if (first && view == 1) m.border1 = std::max(m.border1, std::fabs(grey(t) - 100));
      if (last && view == 2) m.border2 = std::max(m.border2, std::fabs(grey(t) - 140));
    }
    return m;
  };
  testing::UnlevelledCore plain(camera_, root_.path);
  const Measure before = run(plain);
  MeshTextureProcessInnerCore levelled(camera_, root_.path);
  const Measure after = run(levelled);
  std::printf("seam step %.0f -> %.0f over %d pairs; far borders within %.0f and %.0f\n", before.step, after.step,
              after.seamPairs, after.border1, after.border2);
  EXPECT_GT(after.seamPairs, 10);
  EXPECT_GE(before.step, 39);
  EXPECT_LE(after.step, 3);
  EXPECT_LE(after.border1, 2);
  EXPECT_LE(after.border2, 2);
}

}  // namespace
}  // namespace quarra
