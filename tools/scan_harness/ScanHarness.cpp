/*
 * Builds a height field mostly from Gaussians, samples it into frames along a camera path, and
 * measures how far estimated poses and points lie from the truth. RenderFrame inverts a camera
 * pose from ScanPath to bring surface samples into camera coordinates; ComparePose and
 * ShareNearSurface work relative to the first frame's true pose. Matrices are read row by row,
 * with the translation in elements 3, 7 and 11. The noise generator is seeded per frame, so equal
 * inputs repeat the same noise.
 */
#include "tools/scan_harness/ScanHarness.h"

#include <algorithm>
#include <cmath>

namespace quarra::scanharness {
namespace {

constexpr float kPi = 3.14159265f;

float Bump(float x, float y, float cx, float cy, float height, float radius) {
  const float dx = x - cx, dy = y - cy;
  return height * std::exp(-(dx * dx + dy * dy) / (2.0f * radius * radius));
}

// Rotation of `degrees` about a unit axis.
Matrix4x4 Rotation(float degrees, float ax, float ay, float az) {
  Matrix4x4 m;
  m.Rotate(degrees, ax, ay, az);
  return m;
}

}  // namespace

float ScanSurface::Height(float x, float y) const {
  // The base bends down towards the ends and leans to one side.
  float z = -0.006f * x * x - 0.03f * y * y + 0.05f * y;
  struct Crown {
    float cx, scale, lean;
  };
  const Crown crowns[4] = {{-14.5f, 1.0f, 0.3f}, {-5.0f, 1.15f, -0.2f}, {4.6f, 0.9f, 0.45f}, {14.2f, 1.05f, -0.35f}};
  for (int k = 0; k < 4; ++k) {
    const Crown& c = crowns[k];
    // Body of the crown, and four cusps of unequal heights around its centre.
    z += Bump(x, y, c.cx, 0.0f, 4.0f * c.scale, 3.2f);
    const float cusp[4] = {1.4f, 1.0f + 0.2f * k, 0.8f, 1.2f - 0.15f * k};
    const float ox[4] = {-1.4f, 1.3f, -1.2f, 1.5f}, oy[4] = {-1.5f, -1.3f, 1.6f, 1.2f};
    for (int i = 0; i < 4; ++i) z += Bump(x, y, c.cx + ox[i] + c.lean, oy[i], cusp[i] * c.scale, 0.9f);
    // Fissures: a groove along the row and one across, between the cusps.
    const float gx = x - c.cx - c.lean, gy = y - 0.1f * k;
    // Each groove is a product of two Gaussians, narrow across and wide along. The divisor is
    // twice the variance, so 0.08 gives a spread of 0.2 in y and 6 gives about 1.7 in x.
    z -= 0.6f * std::exp(-gy * gy / 0.08f) * std::exp(-gx * gx / 6.0f);
    z -= 0.45f * std::exp(-gx * gx / 0.06f) * std::exp(-gy * gy / 5.0f);
  }
  // Fine texture at the descriptor radius, so that neighbouring frames stay distinct.
  z += 0.08f * std::sin(1.7f * x + 0.4f * y) * std::cos(2.3f * y - 0.9f * x);
  if (spot_.height != 0.0f) z += Bump(x, y, spot_.x, spot_.y, spot_.height, spot_.sigma);
  return z;
}

// The normal of z = Height(x, y) is (-dz/dx, -dz/dy, 1) scaled to unit length, with the slopes
// taken from central differences. Its z part stays positive, which Distance relies on.
void ScanSurface::Normal(float x, float y, float n[3]) const {
  const float h = 1e-3f;
  const float gx = (Height(x + h, y) - Height(x - h, y)) / (2.0f * h);
  const float gy = (Height(x, y + h) - Height(x, y - h)) / (2.0f * h);
  const float l = std::sqrt(gx * gx + gy * gy + 1.0f);
  n[0] = -gx / l;
  n[1] = -gy / l;
  n[2] = 1.0f / l;
}

// The vertical gap times the normal's z, which is the cosine of the slope: at 45 degrees a gap of
// 0.2 becomes about 0.14. This is exact on an even slope and approximate where the surface curves.
float ScanSurface::Distance(const float p[3]) const {
  float n[3];
  Normal(p[0], p[1], n);
  return std::fabs(p[2] - Height(p[0], p[1])) * n[2];
}

std::vector<Matrix4x4> ScanPath(const PathOptions& o) {
  std::vector<Matrix4x4> poses;
  const int half = o.frames / 2;
  // The maximum guards the division for two or three frames, where half - 1 is zero. With the
  // defaults the step is 32 / 99, about 0.32; the way out ends at x = 16 and the way back starts
  // at 15.84.
  const float step = o.travel / static_cast<float>(std::max(half - 1, 1));
  for (int k = 0; k < o.frames; ++k) {
    // Along the row on one side and back on the other, half a step apart, with a
    // gentle sideways weave and a tilt that follows it.
    const float x = k < half ? -0.5f * o.travel + step * k : 0.5f * o.travel - step * (k - half + 0.5f);
    const float phase = 2.0f * kPi * static_cast<float>(k) / 40.0f;
    const float y = 0.8f * std::sin(phase) + (k < half ? -0.6f : 0.6f);
    const float tiltX = o.maxTiltDegrees * std::sin(phase);
    const float tiltY = 0.5f * o.maxTiltDegrees * std::cos(0.5f * phase);
    Matrix4x4 m;
    // Translating first and multiplying the rotations on the right keeps the translation column at
    // (x, y, standOff), which RenderFrame reads as the camera's centre.
    m.Translate(x, y, o.standOff);
    m.Multiply(Rotation(tiltX, 1, 0, 0));
    m.Multiply(Rotation(tiltY, 0, 1, 0));
    poses.push_back(m);
  }
  return poses;
}

SyntheticFrame RenderFrame(const ScanSurface& surface, const Matrix4x4& cameraPose, const FrameOptions& o) {
  SyntheticFrame frame;
  frame.truth = cameraPose;
  frame.points = std::make_unique<PtCloud>(o.cloud);
  frame.features = std::make_unique<FeatureCloud>(o.features);
  frame.rangeImage = std::make_unique<TImage<Point, 2>>();
  frame.rangeImage->Allocate({o.columns, o.rows}, {o.pixel, o.pixel});
  for (std::size_t i = 0; i < frame.rangeImage->GetElementCount(); ++i) frame.rangeImage->GetData()[i].weight = 0.0f;

  Matrix4x4 toCamera = cameraPose;
  toCamera.Invert();
  // Surface samples at a third of a pixel over the footprint, each kept in its pixel
  // when it is the nearest to the camera (the highest camera z) seen there.
  const float reach = 0.5f * std::max(o.columns, o.rows) * o.pixel * 1.5f;
  const float step = o.pixel / 3.0f;
  const float cx = cameraPose[3], cy = cameraPose[7];
  std::vector<float> depth(static_cast<std::size_t>(o.columns) * o.rows, -1e30f);
  for (float wy = cy - reach; wy <= cy + reach; wy += step) {
    if (std::fabs(wy) > ScanSurface::kHalfWidth) continue;
    for (float wx = cx - reach; wx <= cx + reach; wx += step) {
      if (std::fabs(wx) > ScanSurface::kHalfLength) continue;
      const float wz = surface.Height(wx, wy);
      const float px = toCamera[0] * wx + toCamera[1] * wy + toCamera[2] * wz + toCamera[3];
      const float py = toCamera[4] * wx + toCamera[5] * wy + toCamera[6] * wz + toCamera[7];
      const float pz = toCamera[8] * wx + toCamera[9] * wy + toCamera[10] * wz + toCamera[11];
      // The projection is parallel, with no division by depth. The floor matters at the low edges:
      // -0.4 becomes -1 and is rejected below, where a plain cast would pull it into column 0.
      const int col = static_cast<int>(std::floor(px / o.pixel + 0.5f * o.columns));
      const int row = static_cast<int>(std::floor(py / o.pixel + 0.5f * o.rows));
      if (col < 0 || row < 0 || col >= o.columns || row >= o.rows) continue;
      const std::size_t at = static_cast<std::size_t>(row) * o.columns + col;
      if (pz <= depth[at]) continue;
      depth[at] = pz;
      float n[3];
      surface.Normal(wx, wy, n);
      Point& p = frame.rangeImage->GetData()[at];
      p = Point(px, py, pz, toCamera[0] * n[0] + toCamera[1] * n[1] + toCamera[2] * n[2],
                toCamera[4] * n[0] + toCamera[5] * n[1] + toCamera[6] * n[2],
                toCamera[8] * n[0] + toCamera[9] * n[1] + toCamera[10] * n[2]);
    }
  }
  std::mt19937 rng(o.seed);
  // The distribution needs a positive deviation, so 1 stands in when noise is off; nothing is
  // drawn from it then.
  std::normal_distribution<float> noise(0.0f, o.noise > 0.0f ? o.noise : 1.0f);
  for (std::size_t i = 0; i < depth.size(); ++i) {
    if (depth[i] < -1e29f) continue;
    Point& p = frame.rangeImage->GetData()[i];
    if (p.x * p.nx + p.y * p.ny + p.z * p.nz > 0.0f) {  // the camera sees the side its normal faces
      p.nx = -p.nx;
      p.ny = -p.ny;
      p.nz = -p.nz;
    }
    // Noise comes after the depth test, so it moves a point along z without changing which sample
    // won its pixel.
    if (o.noise > 0.0f) p.z += noise(rng);
    p.weight = 1.0f;
    frame.points->Insert(p);
  }
  for (const Point* p : frame.points->GetPoints()) frame.features->Insert(*p);
  frame.features->ComputeFeatures();
  frame.features->BuildIndex();
  return frame;
}

std::unique_ptr<TImagePool<Point, 2>> PooledRangeImage(const SyntheticFrame& frame) {
  const TImage<Point, 2>& image = *frame.rangeImage;
  auto pooled = std::make_unique<TImagePool<Point, 2>>();
  // A failed allocation still returns a non-null image, without the pixels.
  if (!pooled->Allocate({image.GetDim(0), image.GetDim(1)}, {1.0f, 1.0f})) return pooled;
  std::copy(image.GetData(), image.GetData() + image.GetElementCount(), pooled->GetData());
  return pooled;
}

PoseError ComparePose(const Matrix4x4& estimated, const Matrix4x4& firstTruth, const Matrix4x4& truth) {
  Matrix4x4 expected = firstTruth;
  expected.Invert();
  expected.Multiply(truth);
  // The inverse of the expected pose times the estimate, which is the identity when the estimate
  // is exact.
  Matrix4x4 d = expected;
  d.Invert();
  d.Multiply(estimated);
  PoseError e;
  e.translation = std::sqrt(d[3] * d[3] + d[7] * d[7] + d[11] * d[11]);
  // From sine and cosine together: an arccosine alone cannot resolve angles below
  // about 0.03 degrees in single precision.
  const double sx = 0.5 * (double(d[9]) - d[6]), sy = 0.5 * (double(d[2]) - d[8]), sz = 0.5 * (double(d[4]) - d[1]);
  // The three values above are the rotation axis times the sine of the angle, and the trace is 1 +
  // 2 cos(angle). A quarter turn about z gives sz = 1 and c = 0, so atan2 yields 90 degrees.
  const double c = 0.5 * (double(d[0]) + d[5] + d[10] - 1.0);
  e.degrees = static_cast<float>(std::atan2(std::sqrt(sx * sx + sy * sy + sz * sz), c) * 180.0 / 3.141592653589793);
  return e;
}

float ShareNearSurface(const ScanSurface& surface, const Matrix4x4& firstTruth, PtCloud& points, float tolerance) {
  const std::vector<Point*>& list = points.GetPoints();
  if (list.empty()) return 0.0f;
  std::size_t near = 0;
  const Matrix4x4& m = firstTruth;
  for (const Point* p : list) {
    // The points are in the first frame's coordinates, so its true pose carries them back to the
    // surface's before the distance is taken.
    const float w[3] = {m[0] * p->x + m[1] * p->y + m[2] * p->z + m[3], m[4] * p->x + m[5] * p->y + m[6] * p->z + m[7],
                        m[8] * p->x + m[9] * p->y + m[10] * p->z + m[11]};
    near += surface.Distance(w) <= tolerance;
  }
  return static_cast<float>(near) / static_cast<float>(list.size());
}

}  // namespace quarra::scanharness
