/*
 * Casts one ray per raw pixel at a surface, keeps the hit nearest to the camera as ground truth,
 * and paints the frame's buffers from the projector codes of those hits. The surface renderers
 * share a depth buffer and the truth's points; codes are filled in only after they finish, by
 * projecting the points they left. Painting reads nothing but the truth and the options, so the
 * images and the truth agree by construction. FineCrossings later searches the same codes for the
 * stripes a decoder can be expected to find.
 */
#include "tools/framegen/FrameGenerator.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <limits>

#include "engine/imaging/decoding/LineCodeTables.h"
#include "tools/framegen/MemoryTiff.h"

namespace quarra::framegen {
namespace {

constexpr float kPi = 3.14159265358979f;
// Codes the projector lights; a point elsewhere is dark.
constexpr float kLowestCode = 0.0f;
// Both limits are also the codes at which PixelRays triangulates the two points that fix each ray.
constexpr float kHighestCode = 252.0f;
// Neighbouring pixels further apart in code than this see different surfaces.
constexpr float kCodeJump = 2.0f;

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec FromPoint(const Point3f& p) { return {p.x, p.y, p.z}; }
Point3f ToPoint(const Vec& v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }
Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(const Vec& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The line of points a pixel sees: origin + t direction.
struct Ray {
  Vec origin, direction;
};

// Rays, projections and crossings must all use the same 544 x 240 pixel grid, or the indices into
// the truth would not match.
CalibrationParameters RawModel(const CalibrationParameters& calibration) {
  CalibrationParameters model(calibration);
  model.SelectResolution(kWidth, kHeight);
  return model;
}

// Two points triangulated at one pixel with different codes fix its line of sight. The direction
// is their difference, not a unit vector: t = 0 lies at code 0 and t = 1 at code 252. Hits may
// have any t, since the code range is checked after rendering.
std::vector<Ray> PixelRays(const CalibrationParameters& model) {
  std::vector<Ray> rays(static_cast<std::size_t>(kWidth) * kHeight);
  for (int row = 0; row < kHeight; ++row)
    for (int col = 0; col < kWidth; ++col) {
      Point3f a, b;
      model.Triangulate(static_cast<float>(col), static_cast<float>(row), kLowestCode, a);
      model.Triangulate(static_cast<float>(col), static_cast<float>(row), kHighestCode, b);
      rays[GroundTruth::Index(col, row)] = {FromPoint(a), FromPoint(b) - FromPoint(a)};
    }
  return rays;
}

// Keeps the hit nearest to the camera.
void Offer(GroundTruth& truth, std::vector<double>& depth, int col, int row, const Vec& hit) {
  const std::size_t i = GroundTruth::Index(col, row);
  // Larger z is nearer to the camera. Depth starts at minus infinity, so the first finite hit is
  // taken; on a tie the earlier one stays.
  if (hit.z <= depth[i]) return;
  depth[i] = hit.z;
  truth.point[i] = ToPoint(hit);
}

void RenderPlane(const Plane& plane, const std::vector<Ray>& rays, GroundTruth& truth, std::vector<double>& depth) {
  const Vec n = FromPoint(plane.normal), p = FromPoint(plane.point);
  for (int row = 0; row < kHeight; ++row)
    for (int col = 0; col < kWidth; ++col) {
      const Ray& ray = rays[GroundTruth::Index(col, row)];
      // Putting origin + t direction into the plane equation gives t = n . (p - origin) / n .
      // direction. The length and sign of the normal cancel, so it need not be a unit vector and
      // the plane is seen from either side. A zero divisor means the ray runs parallel to the
      // plane.
      const double along = Dot(n, ray.direction);
      if (along == 0.0) continue;
      Offer(truth, depth, col, row, ray.origin + ray.direction * (Dot(n, p - ray.origin) / along));
    }
}

void RenderSphere(const Sphere& sphere, const std::vector<Ray>& rays, GroundTruth& truth,
                  std::vector<double>& depth) {
  const Vec c = FromPoint(sphere.centre);
  const double r2 = static_cast<double>(sphere.radius) * sphere.radius;
  for (int row = 0; row < kHeight; ++row)
    for (int col = 0; col < kWidth; ++col) {
      const Ray& ray = rays[GroundTruth::Index(col, row)];
      // With o taken from the centre, the hits solve a t^2 + b t + k = 0. For o = (0, 0, 20),
      // direction (0, 0, -40) and radius 10, a = 1600, b = -1600 and k = 300, so t is 0.25 or 0.75
      // and z is 10 or -10. Offer keeps z = 10, so the order of the roots does not matter.
      const Vec o = ray.origin - c;
      const double a = Dot(ray.direction, ray.direction);
      const double b = 2.0 * Dot(o, ray.direction);
      const double k = Dot(o, o) - r2;
      const double disc = b * b - 4.0 * a * k;
      if (a == 0.0 || disc < 0.0) continue;
      const double root = std::sqrt(disc);
      for (double t : {(-b - root) / (2.0 * a), (-b + root) / (2.0 * a)})
        Offer(truth, depth, col, row, ray.origin + ray.direction * t);
    }
}

void RenderMesh(const Mesh& mesh, const CalibrationParameters& model, const std::vector<Ray>& rays,
                GroundTruth& truth, std::vector<double>& depth) {
  const float* v = mesh.GetVertices();
  const std::int32_t* f = mesh.GetFaces();
  const int vertices = mesh.GetVertexCount();
  if (!v || !f) return;
  for (int face = 0; face < mesh.GetFaceCount(); ++face) {
    Vec p[3];
    float pc[3], pr[3];
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      const int index = f[3 * face + k];
      // A face with an index outside the vertex array is dropped whole, before that index is used
      // to read a vertex.
      if (index < 0 || index >= vertices) inside = false;
      if (!inside) break;
      const Point3f q{v[3 * index], v[3 * index + 1], v[3 * index + 2]};
      p[k] = FromPoint(q);
      float code;
      model.Project(q, pc[k], pr[k], code);
    }
    if (!inside) continue;
    const Vec normal = Cross(p[1] - p[0], p[2] - p[0]);
    const double area2 = Dot(normal, normal);
    // A triangle without area has no normal and so no plane to intersect.
    if (area2 == 0.0) continue;
    // Only pixels in the box around the projected corners are tested. Rounding goes outwards, so
    // columns 10.3 to 12.7 give 10..13, and clipping leaves an empty loop for a triangle wholly
    // beside the image.
    const int c0 = std::max(0, static_cast<int>(std::floor(std::min({pc[0], pc[1], pc[2]}))));
    const int c1 = std::min(kWidth - 1, static_cast<int>(std::ceil(std::max({pc[0], pc[1], pc[2]}))));
    const int r0 = std::max(0, static_cast<int>(std::floor(std::min({pr[0], pr[1], pr[2]}))));
    const int r1 = std::min(kHeight - 1, static_cast<int>(std::ceil(std::max({pr[0], pr[1], pr[2]}))));
    for (int row = r0; row <= r1; ++row)
      for (int col = c0; col <= c1; ++col) {
        const Ray& ray = rays[GroundTruth::Index(col, row)];
        const double along = Dot(normal, ray.direction);
        if (along == 0.0) continue;
        const Vec hit = ray.origin + ray.direction * (Dot(normal, p[0] - ray.origin) / along);
        // Inside the triangle: every edge sees the hit on the side of the normal.
        bool in = true;
        // For a hit in the plane the three products add up to area2, which makes the tolerance
        // relative to the triangle's size. It keeps rounding from opening gaps along an edge
        // shared by two triangles. Reversing the winding flips both the cross product and the
        // normal, so back faces are hit too.
        for (int k = 0; k < 3 && in; ++k)
          in = Dot(Cross(p[(k + 1) % 3] - p[k], hit - p[k]), normal) >= -1e-9 * area2;
        if (in) Offer(truth, depth, col, row, hit);
      }
  }
}

// An empty table gives the largest float, which MediumIntensity paints as background.
float NearestStripe(float code, std::span<const float> table) {
  float best = std::numeric_limits<float>::max();
  for (float c : table) best = std::min(best, std::fabs(code - c));
  return best;
}

std::uint8_t Quantise(float value) {
  // Clamping comes before the narrowing cast, which would otherwise wrap: 300 becomes 255, not 44.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Low byte first, whatever the host's byte order: 16384 is stored as 0x00, 0x40.
void PutInt16(std::vector<unsigned char>& bytes, int offset, std::int16_t value) {
  const auto u = static_cast<std::uint16_t>(value);
  bytes[offset] = static_cast<unsigned char>(u & 0xff);
  bytes[offset + 1] = static_cast<unsigned char>(u >> 8);
}

const LineCodeTables& Tables() {
  static const LineCodeTables tables;
  return tables;
}

}  // namespace

// These are the codes where a complementary fine pair has equal intensities: entries 3 and 4 meet
// at 2.5 and 5.5, entries 5 and 6 at 1 and 4. They repeat every 6 codes. Labels do not run in code
// order, and an unknown label gives -1.
float FineBase(int label) {
  switch (label) {
    case 6: return 4.0f;
    case 7: return 1.0f;
    case 8: return 2.5f;
    case 9: return 5.5f;
    default: return -1.0f;
  }
}

float MediumIntensity(int pattern, float code, const FrameOptions& options) {
  const float d = NearestStripe(code, Tables().Codes(3 + pattern));
  // Beyond the half-width the cosine would rise again, so the profile is cut here, where it has
  // just fallen to the background. With the default options d = 0 gives 192, d = 1.25 gives 102
  // and d = 2.5 gives 12. A half-width of zero also returns here, before the division.
  if (d >= options.stripeHalfWidth) return options.patternBackground;
  return options.patternBackground +
         options.patternAmplitude * 0.5f * (1.0f + std::cos(kPi * d / options.stripeHalfWidth));
}

// Entries 3 and 4 share one centre and 5 and 6 the other, with opposite signs, so a pair adds up
// to twice fineMean. At code 4 the defaults give 220 and 20 for the first pair and 120 for both of
// the second.
float FineIntensity(int entry, float code, const FrameOptions& options) {
  const float centre = entry <= 4 ? 4.0f : 2.5f;
  const float sign = (entry == 3 || entry == 5) ? 1.0f : -1.0f;
  return options.fineMean + sign * options.fineAmplitude * std::cos(2.0f * kPi * (code - centre) / 6.0f);
}

bool RenderFrame(const Surface& surface, const CalibrationParameters& calibration, const FrameOptions& options,
                 Frame& frame) {
  const CalibrationParameters model = RawModel(calibration);
  const std::vector<Ray> rays = PixelRays(model);
  GroundTruth& truth = frame.truth;
  const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
  truth.code.assign(pixels, -1.0f);
  truth.point.assign(pixels, Point3f{});
  std::vector<double> depth(pixels, -std::numeric_limits<double>::infinity());
  if (const auto* plane = std::get_if<Plane>(&surface)) RenderPlane(*plane, rays, truth, depth);
  if (const auto* sphere = std::get_if<Sphere>(&surface)) RenderSphere(*sphere, rays, truth, depth);
  if (const auto* mesh = std::get_if<MeshSurface>(&surface); mesh && mesh->mesh)
    RenderMesh(*mesh->mesh, model, rays, truth, depth);
  for (int row = 0; row < kHeight; ++row)
    for (int col = 0; col < kWidth; ++col) {
      const std::size_t i = GroundTruth::Index(col, row);
      // No ray hit anything here, so the code stays at -1.
      if (!std::isfinite(depth[i])) continue;
      float c, r, code;
      model.Project(truth.point[i], c, r, code);
      // A hit outside the lit range, at code 260 say, keeps its point but not its code. Seen, not
      // the point, therefore tells whether a pixel is valid.
      if (code >= kLowestCode && code <= kHighestCode) truth.code[i] = code;
    }

  // Pattern images in camera orientation.
  std::mt19937 noiseGenerator(options.noiseSeed);
  // One generator runs through all seven pattern images in entry and pixel order, so changing the
  // loops changes the noise for a given seed. The sequence of this distribution may also differ
  // between standard libraries.
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const auto degrade = [&](float value) {
    if (options.noise > 0.0f) value += options.noise * gauss(noiseGenerator);
    return Quantise(value + options.ambient);
  };
  const bool degraded = options.ambient != 0.0f || options.noise > 0.0f;
  for (int e = 0; e < 3; ++e) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kHalfWidth) * kHeight, 0);
    for (int row = 0; row < kHeight; ++row)
      for (int j = 0; j < kHalfWidth; ++j) {
        // Pixel 0 reads column 543 and pixel 271 reads column 1, so even columns never reach the
        // half-width images.
        const float code = truth.CodeAt(kWidth - 1 - 2 * j, row);
        if (code >= 0.0f)
          image[static_cast<std::size_t>(row) * kHalfWidth + j] = degrade(MediumIntensity(e, code, options));
        else if (degraded)
          image[static_cast<std::size_t>(row) * kHalfWidth + j] = degrade(0.0f);
      }
    frame.entries[e] = EncodeGrayTiff(image, kHalfWidth, kHeight);
  }
  for (int e = 3; e < 7; ++e) {
    std::vector<std::uint8_t> image(pixels, 0);
    for (int row = 0; row < kHeight; ++row)
      for (int x = 0; x < kWidth; ++x) {
        const float code = truth.CodeAt(kWidth - 1 - x, row);
        if (code >= 0.0f)
          image[static_cast<std::size_t>(row) * kWidth + x] = degrade(FineIntensity(e, code, options));
        else if (degraded)
          image[static_cast<std::size_t>(row) * kWidth + x] = degrade(0.0f);
      }
    frame.entries[e] = EncodeGrayTiff(image, kWidth, kHeight);
  }
  std::vector<unsigned char>& color = frame.entries[7];
  color.assign(kColorHeaderBytes + static_cast<std::size_t>(kHalfWidth) * kHeight * 3, 0);
  // The samples fill bytes 228 to 239 of the header; its other bytes stay zero.
  for (int k = 0; k < 3; ++k) {
    PutInt16(color, 228 + 2 * k, options.accelerometer[k]);
    PutInt16(color, 234 + 2 * k, options.gyroscope[k]);
  }
  for (int row = 0; row < kHeight; ++row)
    for (int j = 0; j < kHalfWidth; ++j) {
      const int col = kWidth - 1 - 2 * j;
      // Unseen pixels stay black. Their red does not exceed their blue, so PreparePatterns leaves
      // them out of the mask.
      if (!truth.Seen(col, row)) continue;
      // The test for an empty function must come first, as calling one throws.
      const auto& rgb = (!options.keep || options.keep(truth.PointAt(col, row))) ? kKeptColor : kVetoedColor;
      unsigned char* px = color.data() + kColorHeaderBytes + (static_cast<std::size_t>(row) * kHalfWidth + j) * 3;
      std::copy(rgb.begin(), rgb.end(), px);
    }
  // EncodeGrayTiff reports failure as an empty buffer. The truth is complete by now even when this
  // returns false.
  for (int e = 0; e < 7; ++e)
    if (frame.entries[e].empty()) return false;
  return true;
}

std::vector<FineCrossing> GroundTruth::FineCrossings(const CalibrationParameters& calibration, int rowStep,
                                                     int margin) const {
  std::vector<FineCrossing> out;
  // A truth that has not been rendered has no codes and yields no crossings.
  if (rowStep < 1 || code.size() != static_cast<std::size_t>(kWidth) * kHeight) return out;
  const CalibrationParameters model = RawModel(calibration);
  auto smooth = [&](int x, int row) {
    return x >= 0 && x + 1 < kWidth && Seen(x, row) && Seen(x + 1, row) &&
           std::fabs(CodeAt(x + 1, row) - CodeAt(x, row)) < kCodeJump;
  };
  // Integer division drops an incomplete last step: a row step of 7 gives 34 rows, the last at raw
  // row 231.
  for (int i = 0; i < kHeight / rowStep; ++i) {
    const int row = i * rowStep;
    for (int x = 0; x + 1 < kWidth; ++x) {
      bool clear = true;
      // Each m tests the pair m, m + 1. A margin of 8 thus needs columns x - 8 to x + 9, which
      // limits x to 8..534.
      for (int m = x - margin; m <= x + margin && clear; ++m) clear = smooth(m, row);
      if (!clear) continue;
      const float c0 = CodeAt(x, row), c1 = CodeAt(x + 1, row);
      const float lo = std::min(c0, c1), hi = std::max(c0, c1);
      for (int label = 6; label <= 9; ++label)
        for (int k = 0; k < LineCodeTables::kPeriods; ++k) {
          const float level = FineBase(label) + 6.0f * k;
          // The interval is open below and closed above, so a level equal to a pixel's code is
          // counted once while the code runs steadily up or down. Equal codes give an empty
          // interval, which also keeps the division below from a zero divisor. Codes 3.8 and 4.2
          // contain level 4 and put the crossing at x + 0.5.
          if (!(level > lo && level <= hi)) continue;
          FineCrossing crossing;
          crossing.row = i;
          crossing.column = static_cast<float>(x) + (level - c0) / (c1 - c0);
          crossing.code = level;
          crossing.label = label;
          // Triangulation takes the raw row, while crossing.row holds the decoded one.
          model.Triangulate(crossing.column, static_cast<float>(row), level, crossing.point);
          out.push_back(crossing);
        }
    }
  }
  return out;
}

}  // namespace quarra::framegen
