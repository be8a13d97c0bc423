// Synthetic frames of known surfaces through preparation, enhancement, detection,
// decoding and the finishing step, measured against their ground truth.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/framegen/DecodeHarness.h"

namespace quarra {
namespace {

using namespace framegen;

struct SurfaceCase {
  const char* name;
  Surface surface;
  double coverage;  // measured: plane 0.916, tilted 0.918, sphere 0.84 (step 3) .. 0.89 (step 2), dome 0.90
};

// A dome over the field, as triangles: z = 2 exp(-(x^2 + y^2) / 40) - 1.
const Mesh& Dome() {
  static const Mesh mesh = [] {
    Mesh m;
    const int n = 61;
    std::vector<float> v;
    std::vector<std::int32_t> f;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const float x = -10.0f + 20.0f * i / (n - 1), y = -9.0f + 18.0f * j / (n - 1);
        v.insert(v.end(), {x, y, 2.0f * std::exp(-(x * x + y * y) / 40.0f) - 1.0f});
      }
    for (int j = 0; j + 1 < n; ++j)
      for (int i = 0; i + 1 < n; ++i) {
        const int a = j * n + i, b = a + 1, c = a + n, d = c + 1;
        f.insert(f.end(), {a, b, d, a, d, c});
      }
    m.SetVertices(n * n, v.data());
    m.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
    return m;
  }();
  return mesh;
}

std::vector<SurfaceCase> Surfaces() {
  const float a = 20.0f * 3.14159265f / 180.0f;
  return {
      {"plane", Plane{{0, 0, 0}, {0, 0, 1}}, 0.9},
      {"tilted plane", Plane{{0, 0, 0}, {std::sin(a), 0, std::cos(a)}}, 0.9},
      {"sphere", Sphere{{0, 0, -12}, 14}, 0.8},
      {"dome mesh", MeshSurface{&Dome()}, 0.85},
  };
}

TEST(DecodeFrames, SurfacesAtBothRowSteps) {
  DecodeHarness harness(3);
  for (int step : {3, 2}) {
    harness.SetRowStep(step);
    for (const SurfaceCase& c : Surfaces()) {
      SCOPED_TRACE(std::string(c.name) + " at row step " + std::to_string(step));
      Frame frame;
      ASSERT_TRUE(RenderFrame(c.surface, harness.System().Calibration(), FrameOptions{}, frame));
      ASSERT_TRUE(harness.Run(frame));
      const DepthScore s = ScoreDepthImage(harness.Decoder().GetDepthImage(), frame.truth,
                                           harness.System().Calibration(), step, 0.5f);
      EXPECT_GE(s.Coverage(), c.coverage);
      EXPECT_EQ(s.offSurface, 0);
      EXPECT_LT(s.rms, 0.05);
    }
  }
}

// Every point of the depth image, projected back to the raw image.
struct Projected {
  float col, row, x;
};
std::vector<Projected> Points(DecodeHarness& harness) {
  std::vector<Projected> out;
  CalibrationParameters model(harness.System().Calibration());
  model.SelectResolution(kWidth, kHeight);
  const auto& image = harness.Decoder().GetDepthImage();
  for (std::size_t i = 0; i < image.GetElementCount(); ++i) {
    const DepthPoint& p = image.GetData()[i];
    if (!(p.weight > 0.0f)) continue;
    float col, row, code;
    model.Project({p.x, p.y, p.z}, col, row, code);
    out.push_back({col, row, p.x});
  }
  return out;
}

TEST(DecodeFrames, RegionOfInterestKeepsTheCentre) {
  DecodeHarness harness(3);
  Frame frame;
  ASSERT_TRUE(RenderFrame(Plane{}, harness.System().Calibration(), FrameOptions{}, frame));
  ASSERT_TRUE(harness.Run(frame, true, false));
  const auto points = Points(harness);
  ASSERT_GT(points.size(), 5000u);
  for (const Projected& p : points) {
    // Decoded rows 6..73 and columns 68..475 stay.
    EXPECT_GE(p.row, 6 * 3 - 0.5f);
    EXPECT_LE(p.row, 73 * 3 + 0.5f);
    EXPECT_GE(p.col, 67.5f);
    EXPECT_LT(p.col, 475.5f);
  }
  EXPECT_EQ(harness.Decoder().MinimumPointCount(), 382);
  // A frame with neither filter keeps the count of the last.
  ASSERT_TRUE(harness.Run(frame, false, false));
  EXPECT_EQ(harness.Decoder().MinimumPointCount(), 382);
}

TEST(DecodeFrames, MaskVetoesOneHalf) {
  DecodeHarness harness(3);
  FrameOptions options;
  options.keep = [](const Point3f& p) { return p.x > 0.0f; };
  Frame frame;
  ASSERT_TRUE(RenderFrame(Plane{}, harness.System().Calibration(), options, frame));
  ASSERT_TRUE(harness.Run(frame, false, true));
  const auto points = Points(harness);
  ASSERT_GT(points.size(), 3000u);
  for (const Projected& p : points) EXPECT_GT(p.x, -0.1f) << "at column " << p.col;
  // About half of the stripes were kept.
  EXPECT_GT(harness.Decoder().MinimumPointCount(), 240);
  EXPECT_LT(harness.Decoder().MinimumPointCount(), 360);
  // The mask ignored, both halves come back.
  ASSERT_TRUE(harness.Run(frame, false, false));
  EXPECT_GT(Points(harness).size(), points.size() * 3 / 2);
}

}  // namespace
}  // namespace quarra
