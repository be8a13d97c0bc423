#pragma once
// Synthetic scanner frames of a known surface, with ground truth. For every raw pixel
// the generator finds the surface point the camera sees there (the nearest to the
// camera, which looks down from +z) and its projector code, then paints the frame's
// eight buffers as the scanner delivers them:
//   0..2  half-width (272 x 240) TIFF images of the three medium patterns (stripes at
//         the codes of line tables 3, 4, 5; each triplet's middle stripe is a coarse
//         stripe), all stripes of one profile and brightness;
//   3..6  full-width (544 x 240) TIFF images, the complementary fine pairs
//         A +- B cos(2 pi (c - 4) / 6) and A +- B cos(2 pi (c - 2.5) / 6);
//   7     a 256-byte header (inertial samples) and 272 x 240 RGB pixels.
// All images are in camera orientation: decoder column x is camera column 543 - x, and
// half-width pixel j carries decoder column 543 - 2j.
//
// Coordinates of the ground truth are decoder ones: column 0..543, raw row 0..239;
// Triangulate(column, raw row, code) on a 544 x 240 working size gives the point.
#include <array>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra::framegen {

constexpr int kWidth = 544;
constexpr int kHeight = 240;
constexpr int kHalfWidth = kWidth / 2;
constexpr int kColorHeaderBytes = 256;
constexpr int kEntries = 8;

// The points with normal . (p - point) = 0; the camera side is the one the normal
// points to.
struct Plane {
  Point3f point{0.0f, 0.0f, 0.0f};
  Point3f normal{0.0f, 0.0f, 1.0f};
};
struct Sphere {
  Point3f centre{0.0f, 0.0f, -10.0f};
  float radius = 10.0f;
};
// Triangles of a mesh (held by the caller while rendering).
struct MeshSurface {
  const Mesh* mesh = nullptr;
};
using Surface = std::variant<Plane, Sphere, MeshSurface>;

struct FrameOptions {
  // Medium pattern images: background and stripe height, and the half-width of the
  // raised-cosine stripe in code units.
  float patternBackground = 12.0f;
  float patternAmplitude = 180.0f;
  float stripeHalfWidth = 2.5f;
  // Fine pairs: A and B.
  float fineMean = 120.0f;
  float fineAmplitude = 100.0f;
  // Colour of a seen point: kept (red, which the segmentation keeps) or vetoed (blue).
  // Null keeps everything.
  std::function<bool(const Point3f&)> keep;
  // Degraded capture: light added to every pixel of the pattern images (surface or
  // not), and Gaussian noise of this standard deviation on each of their pixels before
  // quantisation, drawn from a generator started at noiseSeed.
  float ambient = 0.0f;
  float noise = 0.0f;
  std::uint32_t noiseSeed = 1;
  std::array<std::int16_t, 3> accelerometer{0, 0, 16384};
  std::array<std::int16_t, 3> gyroscope{0, 0, 0};
};

constexpr std::array<std::uint8_t, 3> kKeptColor{210, 70, 60};
constexpr std::array<std::uint8_t, 3> kVetoedColor{60, 70, 210};

// One expected fine stripe: where a fine pattern's code level crosses a decoded row.
struct FineCrossing {
  int row = 0;         // decoded row (raw row / row step)
  float column = 0.0f; // decoder column
  float code = 0.0f;
  int label = 6;       // 6..9
  Point3f point;       // the surface point there
};

struct GroundTruth {
  // Per pixel, row by row in decoder orientation: the code seen (-1: no surface) and
  // the surface point.
  std::vector<float> code;
  std::vector<Point3f> point;

  bool Seen(int column, int row) const { return code[Index(column, row)] >= 0.0f; }
  float CodeAt(int column, int row) const { return code[Index(column, row)]; }
  const Point3f& PointAt(int column, int row) const { return point[Index(column, row)]; }
  static std::size_t Index(int column, int row) { return static_cast<std::size_t>(row) * kWidth + column; }

  // The fine crossings of the decoded rows at this row step whose pixels `margin`
  // columns to either side all see the surface without a jump in code.
  std::vector<FineCrossing> FineCrossings(const CalibrationParameters& calibration, int rowStep, int margin) const;
};

struct Frame {
  // The eight buffers in entry order.
  std::array<std::vector<unsigned char>, kEntries> entries;
  GroundTruth truth;
};

// Renders the surface through the calibration (used at the 544 x 240 working size
// whatever the handle's). False when a TIFF image cannot be encoded.
bool RenderFrame(const Surface& surface, const CalibrationParameters& calibration, const FrameOptions& options,
                 Frame& frame);

// Code level of a fine label's k-th stripe, and the label's first code.
float FineBase(int label);

// The intensities the generator paints for a code (before quantisation); exposed so
// that tests can read pattern codes back.
float MediumIntensity(int pattern, float code, const FrameOptions& options);
float FineIntensity(int entry, float code, const FrameOptions& options);

}  // namespace quarra::framegen
