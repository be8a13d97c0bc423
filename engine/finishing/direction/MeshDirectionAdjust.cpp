/*
 * Computes the transform that brings an arch catalog into its standard pose, with a score for the
 * arch curve fitted to it. Initialize fills the view rays and the thinned arch points, from a view
 * source or straight from the caller; the later steps only read them and extend the one transform
 * handed along. The rays settle the tilt, the points then give the height and the centre, and
 * finally a mask drawn from the points is used to fit the turn about z. Each step works in the
 * coordinates the previous one left, so their order is fixed.
 */
#include "engine/finishing/direction/MeshDirectionAdjust.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/geometry/SymmetricEigenSolver.h"
#include "engine/core/numerics/TSolverBFGS.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/direction/ShapeFitEquations.h"

namespace quarra {
namespace {

using Vec3 = MeshDirectionAdjust::Vec3;

float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Unit vector; (0, 0, 0) when the reciprocal length is not a number.
Vec3 Normalised(const Vec3& v) {
  float r = 1.0f / std::sqrt(Dot(v, v));
  if (std::isnan(r)) r = 0.0f;
  // A zero vector gives an infinite reciprocal; multiplying on would turn 0 times infinity into
  // NaN.
  if (std::isinf(r)) return {0.0f, 0.0f, 0.0f};
  return {v[0] * r, v[1] * r, v[2] * r};
}

Vec3 Transformed(const Matrix4x4& t, const Point& p) {
  Vec3 out;
  t.TransformPoint(p.x, p.y, p.z, out.data());
  return out;
}

}  // namespace

// The solver works in place: v goes in as the matrix and comes back holding the eigenvectors,
// hence the copy of the input. EstimateViewPlaneNormal relies on column 0 belonging to the
// smallest eigenvalue.
void SymmetricEigen3(const double matrix[3][3], double values[3], double vectors[3][3]) {
  double v[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) v[r][c] = matrix[r][c];
  double d[3];
  SymmetricEigenSolve<double, 3>(v, d, 30);
  for (int k = 0; k < 3; ++k) {
    values[k] = d[k];
    for (int r = 0; r < 3; ++r) vectors[r][k] = v[r][k];
  }
}

// With no rays the result is still true, with score 0, so success alone does not mean that a pose
// was found.
bool MeshDirectionAdjust::Compute(int catalogType, const ArchViewSource* views, Matrix4x4& transform, float& score) {
  transform = Matrix4x4();
  score = 0.0f;
  return Initialize(catalogType, views) && AlignToViewDirection(transform) && CenterInPlane(transform) &&
         FitArchShape(transform, score);
}

bool MeshDirectionAdjust::Initialize(int catalogType, const ArchViewSource* views) {
  if (views == nullptr) return false;
  catalogType_ = catalogType;
  rays_.clear();
  archPoints_.clear();
  // A type outside both arches gets zero directions here and is turned down later, in
  // AlignToViewDirection.
  const float sign = IsLowerArch(catalogType) ? -1.0f : IsUpperArch(catalogType) ? 1.0f : 0.0f;
  const ArchViewSource::Groups groups = views->ViewGroups();
  std::size_t taken = 0;
  for (const auto& [groupId, records] : views->RegistrationData()) {
    const auto group = groups.find(groupId);
    if (group == groups.end() || group->second.pointCount == 0) continue;
    for (const ArchViewSource::ViewRecord& record : records) {
      Matrix4x4 m = group->second.pose;
      m.Multiply(record.matrix);
      ViewRay ray;
      // The matrix is row-major: elements 3, 7 and 11 are the translation, and 2, 6 and 10 the z
      // axis in catalog coordinates.
      ray.position = {m[3], m[7], m[11]};
      ray.direction = {sign * m[2], sign * m[6], sign * m[10]};
      rays_[record.viewId] = ray;
      ++taken;
    }
  }
  if (taken == 0) {
    QLOG_WARN("MeshDirectionAdjust: empty input in catalog {}.", catalogType);
    return true;
  }
  // At least one group exists here, since a ray was taken from one. The first is the one with the
  // lowest id, whether or not it holds points. With a step of 10 and a cell size of 0.1 the
  // cloud's cells measure 1.
  const float cellSize = static_cast<float>(sampleStep) * groups.begin()->second.cellSize;
  if (cellSize == 0.0f) return false;
  PtCloud cloud(PtCloudParameters{cellSize, 5});
  // The same step thins the input first: one point taken and 10 passed over leaves about 100 of
  // 1100 points of a group.
  views->InsertPoints(cloud, static_cast<unsigned>(sampleStep));
  const std::vector<Point*>& points = cloud.GetPoints();
  archPoints_.reserve(points.size());
  for (const Point* p : points) archPoints_.push_back(*p);
  return true;
}

bool MeshDirectionAdjust::Compute(int catalogType, Rays rays, std::vector<Point> archPoints, Matrix4x4& transform,
                                  float& score) {
  transform = Matrix4x4();
  score = 0.0f;
  return Initialize(catalogType, std::move(rays), std::move(archPoints)) && AlignToViewDirection(transform) &&
         CenterInPlane(transform) && FitArchShape(transform, score);
}

bool MeshDirectionAdjust::Initialize(int catalogType, Rays rays, std::vector<Point> archPoints) {
  catalogType_ = catalogType;
  rays_ = std::move(rays);
  archPoints_ = std::move(archPoints);
  if (rays_.empty()) QLOG_WARN("MeshDirectionAdjust: empty input in catalog {}.", catalogType);
  return true;
}

// Clusters greedily in view id order: each ray not yet marked opens a cluster and collects the
// rays near it from its own position on. A marked ray opens no cluster but can still add to a
// later one. Normalising each sum makes ten views from one spot weigh as much as a single view
// elsewhere.
Vec3 MeshDirectionAdjust::MeanViewDirection() const {
  std::vector<const ViewRay*> ordered;
  for (const auto& [id, ray] : rays_) ordered.push_back(&ray);
  std::vector<bool> marked(ordered.size(), false);
  Vec3 total{0.0f, 0.0f, 0.0f};
  for (std::size_t r = 0; r < ordered.size(); ++r) {
    if (marked[r]) continue;
    marked[r] = true;
    const ViewRay& first = *ordered[r];
    Vec3 sum{0.0f, 0.0f, 0.0f};
    for (std::size_t n = r; n < ordered.size(); ++n) {
      const ViewRay& other = *ordered[n];
      const Vec3 d{other.position[0] - first.position[0], other.position[1] - first.position[1],
                   other.position[2] - first.position[2]};
      if (std::sqrt(Dot(d, d)) < 5.0f && Dot(other.direction, first.direction) > 0.97f) {
        marked[n] = true;
        for (int k = 0; k < 3; ++k) sum[k] += other.direction[k];
      }
    }
    const Vec3 unit = Normalised(sum);
    for (int k = 0; k < 3; ++k) total[k] += unit[k];
  }
  return Normalised(total);
}

// Takes the eigenvector of the smallest eigenvalue of the positions' scatter matrix, the direction
// in which the positions spread least. A weight above 0 subtracts the directions' outer products,
// which lowers the eigenvalues along the viewing directions and so draws the result towards them.
Vec3 MeshDirectionAdjust::EstimateViewPlaneNormal(std::size_t minimumRays, float weight) const {
  const Vec3 m = MeanViewDirection();
  if (rays_.size() < minimumRays) return m;
  double c[3] = {0, 0, 0};
  for (const auto& [id, ray] : rays_)
    for (int k = 0; k < 3; ++k) c[k] += ray.position[k];
  for (double& v : c) v /= static_cast<double>(rays_.size());
  double a[3][3] = {};
  for (const auto& [id, ray] : rays_)
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k)
        a[r][k] += (ray.position[r] - c[r]) * (ray.position[k] - c[k]) -
                   static_cast<double>(weight) * ray.direction[r] * ray.direction[k];
  double values[3], vectors[3][3];
  SymmetricEigen3(a, values, vectors);
  Vec3 e{static_cast<float>(vectors[0][0]), static_cast<float>(vectors[1][0]), static_cast<float>(vectors[2][0])};
  // An eigenvector's sign is arbitrary, so the mean direction decides which way the normal points.
  if (Dot(e, m) < 0.0f) e = {-e[0], -e[1], -e[2]};
  // The absolute value matters because a weight can make eigenvalues negative. Values of 1 and 1.5
  // fall back to the mean, 0.1 and 8 keep the normal, and -50 needs a second value of at least
  // 100.
  if (values[1] < 2.0 * std::fabs(values[0])) return m;  // the positions span no distinct plane
  return e;
}

bool MeshDirectionAdjust::AlignToViewDirection(Matrix4x4& transform) const {
  if (rays_.empty()) return true;
  const Vec3 d0 = EstimateViewPlaneNormal(3, 0.0f);
  const Vec3 d25 = EstimateViewPlaneNormal(3, 25.0f);
  const Vec3 m = MeanViewDirection();
  const Vec3 s = Normalised({m[0] + d0[0], m[1] + d0[1], m[2] + d0[2]});
  // The weighted normal is used only within about 31° of the bisector of the mean and the
  // unweighted normal; otherwise the mean direction stands.
  const Vec3 v = Dot(s, d25) > 0.86f ? d25 : m;
  const float length = std::sqrt(Dot(v, v));
  // Directions that cancel leave no direction to align: no rotation (arccos of NaN
  // would make every later product NaN).
  if (length > 0.0f) {
    // The axis is the cross product of v and -z. For v = (1, 0, 0) it is (0, 1, 0) with an angle
    // of 90°, which carries v onto -z.
    float axis[3] = {-v[1], v[0], 0.0f};
    // For v along z the cross product vanishes, so x serves as the axis: the angle is then 0° for
    // -z and 180° for +z.
    if (std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]) < 1e-6f) axis[0] = 1.0f;
    // Rounding can push the cosine just past 1 in size, where arccos gives NaN; the clamp prevents
    // that.
    const float angle = std::acos(std::clamp(-v[2] / length, -1.0f, 1.0f)) / 3.141592f * 180.0f;
    transform.Rotate(angle, axis);
  }
  bool descending;
  if (IsLowerArch(catalogType_)) {
    descending = true;
  } else if (IsUpperArch(catalogType_)) {
    descending = false;
  } else {
    return false;
  }
  float q = 0.0f;
  if (!HeightQuantile(transform, descending, q)) return false;
  // This overwrites the z translation instead of adding to it, so it relies on that element being
  // 0 on entry, as in the identity Compute starts from.
  transform[11] = -q;
  return true;
}

bool MeshDirectionAdjust::HeightQuantile(const Matrix4x4& t, bool descending, float& quantile) const {
  if (archPoints_.empty()) return false;
  std::vector<float> h;
  h.reserve(archPoints_.size());
  for (const Point& p : archPoints_) h.push_back(t[8] * p.x + t[9] * p.y + t[10] * p.z + t[11]);
  std::sort(h.begin(), h.end());
  if (descending) std::reverse(h.begin(), h.end());
  // Skipping the outermost 5 % keeps stray points from setting the level: of 1000 heights, index
  // 50 is used. Fewer than 20 points give index 0, the extreme itself.
  const std::size_t index = static_cast<std::size_t>(0.05f * static_cast<float>(h.size()));
  quantile = h[std::min(index, h.size() - 1)];
  return true;
}

bool MeshDirectionAdjust::CenterInPlane(Matrix4x4& transform) const {
  if (archPoints_.empty()) return true;
  double sx = 0.0, sy = 0.0;
  for (const Point& p : archPoints_) {
    const Vec3 q = Transformed(transform, p);
    sx += q[0];
    sy += q[1];
  }
  const double n = static_cast<double>(archPoints_.size());
  // The means are taken after the rotation, so they come off the translation directly; z keeps the
  // level set before.
  transform[3] -= static_cast<float>(sx / n);
  transform[7] -= static_cast<float>(sy / n);
  return true;
}

void MeshDirectionAdjust::RasterizeArchMask(const Matrix4x4& transform, float band, Imagechar_pool& mask) const {
  constexpr int kSize = ShapeFitEquations::kMaskSize;
  std::vector<Vec3> q;
  q.reserve(archPoints_.size());
  Vec3 lo{1000000.0f, 1000000.0f, 1000000.0f}, hi{-1000000.0f, -1000000.0f, -1000000.0f};
  for (const Point& p : archPoints_) {
    q.push_back(Transformed(transform, p));
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], q.back()[k]);
      hi[k] = std::max(hi[k], q.back()[k]);
    }
  }
  // The factor is 1/128, so the wider side spans the mask: an extent of 64 gives pixels of 0.5. A
  // point at the far end of that side computes to index 128 and is dropped by the range check
  // below.
  float g = std::max(hi[0] - lo[0], hi[1] - lo[1]) * 0.0078125f;
  // Points that all share one x and y, or no points at all, give no positive size.
  if (!(g > 0.0f)) g = 1.0f;
  if (!mask.Allocate({kSize, kSize}, {g, g})) return;
  unsigned char* pixels = mask.GetData();
  std::fill(pixels, pixels + kSize * kSize, 0);
  // With a band of 0.25 the cut is 0.375 of the height: for a height of 8 it is 3, so the lower
  // arch keeps its top 5 units and the upper arch its bottom 5.
  const float cut = (hi[2] - lo[2]) * (1.0f - band) / 2.0f;
  for (const Vec3& p : q) {
    const bool inBand = IsLowerArch(catalogType_)   ? p[2] >= lo[2] + cut
                        : IsUpperArch(catalogType_) ? p[2] <= hi[2] - cut
                                                    : false;
    if (!inBand) continue;
    const int row = static_cast<int>((p[0] - lo[0]) / g);
    const int column = static_cast<int>((p[1] - lo[1]) / g);
    if (row >= 0 && row < kSize && column >= 0 && column < kSize) pixels[column + kSize * row] = 255;
  }
}

bool MeshDirectionAdjust::FitArchShape(Matrix4x4& transform, float& score) const {
  if (rays_.empty()) return true;
  score = 0.0f;
  Imagechar_pool mask;
  RasterizeArchMask(transform, 0.25f, mask);
  // A negative cost marks that no start has succeeded yet.
  double bestCost = -1.0;
  Matrix4x4 bestRotation;
  std::vector<double> bestParameters(ShapeFitEquations::kParameterCount, 0.0);
#pragma omp parallel for schedule(static)
  // Each start has its own equations, solver and result, while the mask is shared by pointer and
  // the best result changes only inside the critical section.
  for (int i = 0; i < 8; ++i) {
    bool ok = false;
    double cost = 0.0;
    Matrix4x4 rotation;
    std::vector<double> parameters(ShapeFitEquations::kParameterCount, 0.0);
    // An exception must not leave the parallel region: it fails this start only.
    try {
      ShapeFitEquations equations(&mask);
      equations.eps = 2.0;
      equations.Invalidate();
      equations.regularizationType = 0;
      equations.Invalidate();
      equations.regularizationWeight = 1e-10;
      equations.Invalidate();
      // Only the fifth parameter differs between the starts, in steps of 15.7 from 0 to 109.9, so
      // the result does not hang on one starting value of a local search.
      const double start[5] = {0.0, 0.0, 64.0, 42.0, i / 8.0 * 6.28 / 0.05};
      TSolverBFGS solver;
      solver.maxIterations = 20;
      solver.tolerance = 0.05;
      solver.costTargetRatio = 0.0;
      solver.stepFactor = 0.5;
      solver.maxLineSearchIterations = 3;
      solver.Attach(&equations);
      solver.Initialize(ShapeFitEquations::kParameterCount);
      if (equations.x.Size() == ShapeFitEquations::kParameterCount) {
        for (uint32_t k = 0; k < ShapeFitEquations::kParameterCount; ++k) equations.x.At(k) = start[k];
        equations.Invalidate();
        solver.Solve();
        cost = solver.Cost();
        ok = equations.ToRotation(rotation);
        for (uint32_t k = 0; k < ShapeFitEquations::kParameterCount; ++k) parameters[k] = equations.x.Get(k);
      }
    } catch (const std::exception&) {
      ok = false;
    }
#pragma omp critical(odx_arch_fit_best)
    {
      // On equal costs the start that got here first stays, which depends on thread timing.
      if (ok && (cost < bestCost || bestCost < 0.0)) {
        bestCost = cost;
        bestRotation = rotation;
        bestParameters = parameters;
      }
    }
  }
  // Fails when every start failed, and also for a best cost of exactly 0; the transform is still
  // unturned then.
  if (!(bestCost > 0.0)) return false;
  // Multiplied from the left, the rotation acts after the centring and so turns the footprint
  // about its own centre.
  transform.PreMultiply(bestRotation);
  // The mask and the parameters both date from before the turn, so they still match when the curve
  // is measured.
  ShapeFitEquations best(&mask);
  best.BuildCorrespondences(ShapeFitEquations::kParameterCount);
  if (best.x.Size() != ShapeFitEquations::kParameterCount) return false;
  for (uint32_t k = 0; k < ShapeFitEquations::kParameterCount; ++k) best.x.At(k) = bestParameters[k];
  best.CurveLengthOnMask(score);
  return true;
}

}  // namespace quarra
