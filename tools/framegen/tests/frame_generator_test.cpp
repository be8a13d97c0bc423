/*
 * Renders frames with RenderFrame and checks their encoded entries and the truth kept beside them.
 * The truth's codes are triangulated back onto a plane, a sphere and a triangle, and the pattern
 * peaks read from the entries are compared with such codes. Entry pixels run mirrored to truth
 * columns, so pixel x is looked up at kWidth - 1 - x.
 */
#include "tools/framegen/FrameGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/config/SystemParameters.h"
#include "engine/imaging/tiff/ReadTiff.h"

namespace quarra::framegen {
namespace {

const CalibrationParameters& Calibration() { return SystemParameters::Instance().Calibration(); }

// Works on a copy, so selecting the resolution here leaves the shared calibration that is handed
// to RenderFrame unchanged.
CalibrationParameters RawModel() {
  CalibrationParameters model(Calibration());
  model.SelectResolution(kWidth, kHeight);
  return model;
}

struct Case {
  const char* name;
  Surface surface;
  // Distance of a point to the surface.
  std::function<float(const Point3f&)> distance;
};

TEST(FrameGenerator, EveryPixelTriangulatesOntoTheSurface) {
  const Point3f centre{1.0f, -1.0f, -12.0f};
  Mesh tent;
  const float v[] = {-12, -10, -2, 12, -10, -2, 0, 10, 2};
  const std::int32_t f[] = {0, 1, 2};
  tent.SetVertices(3, v);
  tent.SetFaces(1, f);
  // The tent's plane: through its vertices.
  const float nx = 0.0f, ny = -4.0f * 24.0f, nz = 20.0f * 24.0f;
  // The normal is the cross product of the edges (24, 0, 0) and (12, 20, 4), which is (0, -96,
  // 480). Dividing by its length, about 489.5, turns the plane equation in the mesh case into a
  // distance.
  const float nl = std::sqrt(ny * ny + nz * nz);
  // The lambdas capture by reference and the mesh case is given a pointer to tent, so centre, tent
  // and the plane's numbers must outlive this array.
  const Case cases[] = {
      {"plane", Plane{{0, 0, 1.5f}, {0, 0, 1}}, [](const Point3f& p) { return std::fabs(p.z - 1.5f); }},
      {"sphere", Sphere{centre, 13.0f},
       [&](const Point3f& p) {
         return std::fabs(std::hypot(p.x - centre.x, p.y - centre.y, p.z - centre.z) - 13.0f);
       }},
      {"mesh", MeshSurface{&tent},
       [&](const Point3f& p) { return std::fabs(nx * p.x + ny * (p.y + 10.0f) + nz * (p.z + 2.0f)) / nl; }},
  };
  const CalibrationParameters model = RawModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    ASSERT_TRUE(RenderFrame(c.surface, Calibration(), FrameOptions{}, frame));
    int seen = 0;
    for (int row = 0; row < kHeight; ++row)
      for (int col = 0; col < kWidth; ++col) {
        if (!frame.truth.Seen(col, row)) continue;
        ++seen;
        Point3f p;
        model.Triangulate(static_cast<float>(col), static_cast<float>(row), frame.truth.CodeAt(col, row), p);
        ASSERT_LT(c.distance(p), 2e-3f) << col << ", " << row;
        const Point3f& q = frame.truth.PointAt(col, row);
        ASSERT_LT(std::hypot(p.x - q.x, p.y - q.y, p.z - q.z), 2e-3f);
      }
    // Without this count a frame with no seen pixels would pass, since the loop skips them all.
    EXPECT_GT(seen, 10000);
  }
}

// Reads entry e as an image of its own size.
std::vector<unsigned char> Pixels(Frame& frame, int e, int& width) {
  TImage<unsigned char, 2> image;
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
  // cannot be used in a function that returns one.
  EXPECT_TRUE(ReadTiffImage(frame.entries[e].data(), frame.entries[e].size(), image, false));
  width = image.GetDim(0);
  EXPECT_EQ(image.GetDim(1), kHeight);
  return {image.GetData(), image.GetData() + image.GetElementCount()};
}

TEST(FrameGenerator, PatternCodesReadBackAtRenderedPeaks) {
  Frame frame;
  ASSERT_TRUE(RenderFrame(Plane{}, Calibration(), FrameOptions{}, frame));
  const int row = 120;
  // Fine entries: bright where cos(2 pi (c - centre) / 6) peaks, in camera orientation.
  const float centres[4] = {4.0f, 1.0f, 2.5f, 5.5f};
  for (int e = 3; e < 7; ++e) {
    SCOPED_TRACE(e);
    int width = 0;
    const auto pixels = Pixels(frame, e, width);
    ASSERT_EQ(width, kWidth);
    int peaks = 0;
    for (int x = 2; x + 2 < kWidth; ++x) {
      const unsigned char* p = &pixels[static_cast<std::size_t>(row) * kWidth + x];
      if (!(p[0] > p[-1] && p[0] >= p[1] && p[0] > 200)) continue;
      const float code = frame.truth.CodeAt(kWidth - 1 - x, row);
      // Adding 600, a multiple of the period, keeps fmod's argument positive without shifting the
      // phase. Code 3.8 against centre 4 gives 599.8, phase 5.8, and the smaller of 5.8 and 0.2 is
      // the distance to the peak.
      const float phase = std::fmod(code - centres[e - 3] + 600.0f, 6.0f);
      EXPECT_LT(std::min(phase, 6.0f - phase), 0.45f) << "code " << code;
      ++peaks;
    }
    EXPECT_GT(peaks, 30);
  }
  // Medium entries: the peaks sit on the codes of tables 3, 4 and 5.
  const std::vector<float> tables[3] = {{4, 16, 28, 76, 88, 100, 148, 160, 172, 220, 232, 244},
                                        {28, 40, 52, 100, 112, 124, 172, 184, 196, 244},
                                        {4, 52, 64, 76, 124, 136, 148, 196, 208, 220}};
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    int width = 0;
    const auto pixels = Pixels(frame, e, width);
    ASSERT_EQ(width, kHalfWidth);
    int peaks = 0;
    for (int j = 1; j + 1 < kHalfWidth; ++j) {
      const unsigned char* p = &pixels[static_cast<std::size_t>(row) * kHalfWidth + j];
      if (!(p[0] > p[-1] && p[0] >= p[1] && p[0] > 100)) continue;
      // Pixel j of a half-width entry stands for full-width pixel 2 * j, which is then mirrored as
      // for the fine entries.
      const float code = frame.truth.CodeAt(kWidth - 1 - 2 * j, row);
      float nearest = 1e9f;
      for (float c : tables[e]) nearest = std::min(nearest, std::fabs(code - c));
      EXPECT_LT(nearest, 0.6f) << "code " << code;
      ++peaks;
    }
    EXPECT_GE(peaks, 6);
  }
}

TEST(FrameGenerator, ColourBlockHeaderAndRegions) {
  FrameOptions options;
  options.accelerometer = {-2, 300, 16384};
  options.gyroscope = {7, -32768, 1};
  options.keep = [](const Point3f& p) { return p.x > 0.0f; };
  Frame frame;
  ASSERT_TRUE(RenderFrame(Plane{}, Calibration(), options, frame));
  const auto& block = frame.entries[7];
  ASSERT_EQ(block.size(), static_cast<std::size_t>(kColorHeaderBytes + kHalfWidth * kHeight * 3));
  // Low byte first: -2 is stored as FE FF, which joins to 65534 and becomes -2 again through the
  // cast to 16 bits.
  auto at = [&](int offset) { return static_cast<std::int16_t>(block[offset] | (block[offset + 1] << 8)); };
  EXPECT_EQ(at(228), -2);
  EXPECT_EQ(at(230), 300);
  EXPECT_EQ(at(232), 16384);
  EXPECT_EQ(at(234), 7);
  EXPECT_EQ(at(236), -32768);
  EXPECT_EQ(at(238), 1);
  // x > 0 is on the decoder's left, so on the camera's right: half-width pixel 200.
  const unsigned char* right = block.data() + kColorHeaderBytes + (120 * kHalfWidth + 200) * 3;
  const unsigned char* left = block.data() + kColorHeaderBytes + (120 * kHalfWidth + 60) * 3;
  EXPECT_EQ(right[0], kKeptColor[0]);
  EXPECT_EQ(left[2], kVetoedColor[2]);
}

TEST(FrameGenerator, FineCrossingsFollowTheCodes) {
  Frame frame;
  ASSERT_TRUE(RenderFrame(Plane{}, Calibration(), FrameOptions{}, frame));
  const auto crossings = frame.truth.FineCrossings(Calibration(), 3, 8);
  // About 37 periods of 4 stripes in each of 80 rows.
  EXPECT_GT(crossings.size(), 80u * 140u);
  EXPECT_LT(crossings.size(), 80u * 168u);
  for (const FineCrossing& c : crossings) {
    ASSERT_NEAR(c.point.z, 0.0f, 1e-3f);
    const int x = static_cast<int>(c.column);
    const float c0 = frame.truth.CodeAt(x, c.row * 3), c1 = frame.truth.CodeAt(x + 1, c.row * 3);
    // The product is zero or negative just when the crossing's code lies between the two pixels'
    // codes, whichever is larger. Codes 10.2 and 10.9 around 10.5 give -0.3 * 0.4 = -0.12.
    ASSERT_TRUE((c0 - c.code) * (c1 - c.code) <= 0.0f);
  }
}

}  // namespace
}  // namespace quarra::framegen
