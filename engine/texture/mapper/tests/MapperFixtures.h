#pragma once
// Fixtures of the mapper tests: a camera model loaded from the test calibration, view
// clouds made from mesh vertices, cache images written as TIFF, and a curved band
// seen by three views.
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/cloud/PtCloud.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/core/tests/support/CalibrationFixtures.h"
#include "engine/texture/driver/TextureStages.h"
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"

namespace quarra::testing {

// A fresh root with Output and Cache folders, removed with the object.
struct TempRoot {
  std::filesystem::path path;
  explicit TempRoot(const std::string& name) {
    path = std::filesystem::temp_directory_path() / ("texmap_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "Output");
    std::filesystem::create_directories(path / "Cache");
  }
  ~TempRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline std::shared_ptr<CalibrationParameters> LoadCamera(const std::filesystem::path& folder) {
  auto camera = std::make_shared<CalibrationParameters>();
  WriteFile(folder / "calibration.txt", FullCalibrationText());
  if (!camera->Read(folder / "calibration.txt")) return nullptr;
  return camera;
}

inline void WriteViewImage(const std::filesystem::path& root, std::int32_t view, int width, int height,
                           cv::Scalar colour = cv::Scalar(90, 120, 150)) {
  cv::Mat image(height, width, CV_8UC3, colour);
  cv::imwrite((root / "Cache" / MeshTextureProcessInnerCore::ImageFileName(view)).string(), image);
}

// A cloud (cell size `spacing`, which is also its search radius) of the given points.
inline std::unique_ptr<PtCloud> MakeCloud(const std::vector<std::array<float, 3>>& points, float spacing = 0.05f) {
  auto cloud = std::make_unique<PtCloud>(PtCloudParameters{spacing, 5});
  for (const auto& p : points) cloud->Insert(Point(p[0], p[1], p[2]));
  return cloud;
}

inline Matrix4x4 RotationY(float degrees) {
  Matrix4x4 m;
  m.Rotate(degrees, 0.0f, 1.0f, 0.0f);
  return m;
}

// The cloud of a view that sees the vertices i with from <= i % columns < to of a
// grid mesh, in the view's frame (`toView`: mesh to view).
inline std::unique_ptr<PtCloud> CloudOfColumns(const Mesh& mesh, const Matrix4x4& toView, int columns, int from,
                                               int to, std::size_t* count = nullptr) {
  std::vector<std::array<float, 3>> points;
  const float* v = mesh.GetVertices();
  for (int i = 0; i < mesh.GetVertexCount(); ++i) {
    if (i % columns < from || i % columns >= to) continue;
    std::array<float, 3> q;
    toView.TransformPoint(v[3 * i], v[3 * i + 1], v[3 * i + 2], q.data());
    points.push_back(q);
  }
  if (count) *count = points.size();
  return MakeCloud(points);
}

// The faces of a columns x rows vertex grid: quad (r, c) gives (a, b, e) and (a, e, d)
// with a = r columns + c, b = a + 1, d = a + columns, e = d + 1.
inline std::vector<std::int32_t> GridFaces(int columns, int rows) {
  std::vector<std::int32_t> faces;
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
      faces.insert(faces.end(), {a, b, e, a, e, d});
    }
  return faces;
}

// columns x rows vertices over s in [-5, 5], t in [-1.5, 1.5], bent around the y axis
// (radius 6); faces wound so their normals point to +z near s = 0.
inline Mesh CurvedBand(int columns = 100, int rows = 20) {
  Mesh mesh;
  mesh.SetVertices(columns * rows, nullptr);
  float* v = mesh.GetVertices();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const float s = -5.0f + 10.0f * c / (columns - 1);
      const float t = -1.5f + 3.0f * r / (rows - 1);
      float* p = v + 3 * (r * columns + c);
      p[0] = 6.0f * std::sin(s / 6.0f);
      p[1] = t;
      p[2] = 6.0f * (1.0f - std::cos(s / 6.0f)) + 0.3f;
    }
  const std::vector<std::int32_t> faces = GridFaces(columns, rows);
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  float* colours = mesh.EnsureColors();
  for (int i = 0; i < mesh.GetVertexCount() * 3; ++i) colours[i] = 0.6f;
  return mesh;
}

// The core with its state open to tests and benchmarks.
class StateCore : public MeshTextureProcessInnerCore {
 public:
  using MeshTextureProcessInnerCore::MeshTextureProcessInnerCore;
  using MeshTextureProcessInnerCore::faceCandidates_;
  using MeshTextureProcessInnerCore::imageHeights_;
  using MeshTextureProcessInnerCore::imageWidths_;
  using MeshTextureProcessInnerCore::maxImageHeight_;
  using MeshTextureProcessInnerCore::maxImageWidth_;
  using MeshTextureProcessInnerCore::RunStages;
  using MeshTextureProcessInnerCore::selectedViews_;
  using MeshTextureProcessInnerCore::targetViews_;
  using MeshTextureProcessInnerCore::untexturedFaces_;
  using MeshTextureProcessInnerCore::viewFaces_;
};

// The core without seam levelling, for view images that encode their pixel positions
// in their colours: levelling would change the codes along the seams.
class UnlevelledCore : public StateCore {
 public:
  using StateCore::StateCore;
  bool BrightnessNormalize(const TextureViews&, Mesh&) override { return true; }
};

// The whole catalog mesh as one structure for the texture driver; simplification,
// island removal and defect repair change nothing. The texturer and the coordinate
// transfer are the caller's.
class WholeMeshStages : public TextureStages {
 public:
  using TexturerFactory = std::function<std::unique_ptr<StructureTexturer>()>;
  using Transfer = std::function<void(Mesh& source, Mesh& target)>;
  WholeMeshStages(TexturerFactory texturer, Transfer transfer)
      : texturer_(std::move(texturer)), transfer_(std::move(transfer)) {}

  bool IsStopRequested(const char*, int) override { return false; }
  std::unique_ptr<StructureSegmentation> Segment(Mesh& mesh, bool) override {
    struct Whole : StructureSegmentation {
      Mesh& mesh;
      explicit Whole(Mesh& m) : mesh(m) {}
      int SegmentCount() const override { return 1; }
      bool ExtractSegment(int, std::vector<std::int32_t>& map, Mesh& out) override {
        out = mesh;
        map.resize(static_cast<std::size_t>(mesh.GetVertexCount()));
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::int32_t>(i);
        return false;
      }
    };
    return std::make_unique<Whole>(mesh);
  }
  void Simplify(Mesh&, float, const std::vector<std::uint8_t>&) override {}
  int MeshIslandProcess(Mesh&) override { return 0; }
  bool SolveDefects(Mesh&, const GroupedViews*, const std::uint8_t*, int) override { return true; }
  std::unique_ptr<StructureTexturer> MakeTexturer(const std::shared_ptr<CalibrationParameters>&,
                                                  const std::string&) override {
    return texturer_();
  }
  void TransferUV(Mesh& source, Mesh& target) override { transfer_(source, target); }

 private:
  TexturerFactory texturer_;
  Transfer transfer_;
};

}  // namespace quarra::testing
