#include "engine/registration/features/FeatureFPFH.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <cstdint>
#include <unordered_map>

#include <immintrin.h>
#include <vector>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"
#include "engine/registration/features/FeatureCloud.h"
#include "platform/Os.h"

namespace quarra {

namespace {

struct V3 {
  float x, y, z;
};
V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(const V3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(const V3& a, const V3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Position(const Point& p) { return {p.x, p.y, p.z}; }
V3 Normal(const Point& p) { return {p.nx, p.ny, p.nz}; }

// (f + 1) * 5.5 truncated toward zero into [0, 10]; a value that is not a number
// lands in bin 0 instead of converting out of range.
int Bin(float scaled) {
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 10.0f) return 10;
  return static_cast<int>(scaled);
}

// atan(r) for r in [0, 1] in double: above tan(pi/12) through
// atan(r) = pi/6 + atan((sqrt(3) r - 1) / (sqrt(3) + r)), which leaves |u| <= tan(pi/12)
// = 0.268, where the series to u^9 is within u^11 / 11 < 2e-8.
double AtanUnit(double r) {
  constexpr double kSqrt3 = 1.7320508075688772, kTanPi12 = 0.2679491924311227, kPi6 = 0.5235987755982988;
  // Selects rather than branches: which side of each test a pair falls on is random.
  const bool reduce = r > kTanPi12;
  const double u = (reduce ? kSqrt3 * r - 1.0 : r) / (reduce ? kSqrt3 + r : 1.0);
  const double u2 = u * u;
  return (reduce ? kPi6 : 0.0) + u * (1.0 + u2 * (-1.0 / 3 + u2 * (1.0 / 5 + u2 * (-1.0 / 7 + u2 * (1.0 / 9)))));
}

}  // namespace

int AngleBin(float y, float x) {
  // The estimate is within 1e-7 of the angle, and atan2f and the float scaling below
  // within a few 1e-6 on the scaled value: outside 1e-4 of a bin edge (1..10) both
  // land in the same bin. The sign of y, zero included, picks +pi or -pi as atan2f
  // does; values at an edge, both zero (0 / 0) or not finite take the float
  // expression itself.
  if (std::isfinite(x) && std::isfinite(y)) {
    constexpr double kPi = 3.141592653589793, kPi2 = 1.5707963267948966;
    const double ax = std::fabs(static_cast<double>(x)), ay = std::fabs(static_cast<double>(y));
    const bool steep = ay > ax;
    const double a = AtanUnit(std::min(ax, ay) / std::max(ax, ay));
    double angle = steep ? kPi2 - a : a;
    angle = x < 0.0f ? kPi - angle : angle;
    angle = std::copysign(angle, static_cast<double>(y));
    const double scaled = (angle * static_cast<double>(0.31830996f) + 1.0) * 5.5;
    const double edge = std::nearbyint(scaled);
    if (edge < 1.0 || edge > 10.0 || std::fabs(scaled - edge) > 1e-4)
      return scaled <= 0.0 ? 0 : scaled >= 10.0 ? 10 : static_cast<int>(scaled);
  }
  return Bin((std::atan2(y, x) * 0.31830996f + 1.0f) * 5.5f);
}

float FeatureFPFH::Distance(const FeatureFPFH& other) const {
  if (!histogram || !other.histogram) return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < kFpfhBins; ++i) {
    const float d = histogram[i] - other.histogram[i];
    sum += d * d;
  }
  return sum;
}

void FeatureFPFH::setHistogram(const float* values, const float* sums) {
  if (!histogram) {
    QLOG_ERROR("invalid histogram buffer");
    return;
  }
  std::memcpy(histogram, values, sizeof(float) * kFpfhBins);
  std::memcpy(histogramSums, sums, sizeof histogramSums);
  pending = false;
}

void FeatureFPFH::ComputeFeature(const std::vector<PointSpfh*>& neighbours) {
  if (!pending) return;
  if (!histogram) {
    QLOG_ERROR("invalid histogram buffer");
    return;
  }
  std::fill(histogram, histogram + kFpfhBins, 0.0f);
  const V3 p = Position(*this);
  for (const PointSpfh* e : neighbours) {
    const V3 d = Position(e->point) - p;
    const float distance = std::sqrt(Dot(d, d));
    const float weight = distance > 0.01f ? 0.01f / distance : 1.0f;
    for (int i = 0; i < kFpfhBins; ++i) histogram[i] += weight * e->spfh[i];
  }
  int first = 0;
  for (int k = 0; k < 3; ++k) {
    float* block = histogram + first;
    float total = 0.0f;
    for (int i = 0; i < kFpfhBlockLengths[k]; ++i) total += block[i];
    histogramSums[k] = total;
    if (static_cast<double>(total) > 1e-6) {
      const float inverse = 1.0f / total;
      for (int i = 0; i < kFpfhBlockLengths[k]; ++i) block[i] *= inverse;
    }
    first += kFpfhBlockLengths[k];
  }
  pending = false;
}

void ComputeSpfh(PointSpfh& entry, const PtCloud& cloud, float radius) {
  entry.spfh.fill(0.0f);
  OctreeQuery query;
  query.centre = entry.point;
  query.mode = 1;
  query.radius = radius;
  query.squaredRadius = radius * radius;
  if (!cloud.Search(query) || query.count <= 0) return;
  ComputeSpfh(entry, query.found.data(), std::min(query.count, kOctreeMaxFound));
}

namespace {

// The three bins of the pair (entry, q); false for the entry itself (q within 1e-6),
// which is counted but adds nothing.
bool PairBins(const V3& pe, const V3& ne, const Point& q, int& i1, int& i2, int& i3) {
  const V3 d = Position(q) - pe;
  const float h = std::sqrt(Dot(d, d));
  if (static_cast<double>(h) < 1e-6) return false;
  V3 s = d * (1.0f / h);
  const V3 nq = Normal(q);
  const float a = Dot(ne, s), b = Dot(nq, s);
  V3 u, t;
  float f3;
  if (std::fabs(a) > std::fabs(b)) {
    u = ne;
    t = nq;
    f3 = a;
  } else {
    u = nq;
    t = ne;
    s = s * -1.0f;
    f3 = -b;
  }
  const V3 v = Cross(u, s);
  const V3 w = Cross(u, v);
  const float f2 = Dot(v, t);
  i1 = AngleBin(Dot(w, t), Dot(u, t));
  i2 = Bin((f2 + 1.0f) * 5.5f);
  i3 = Bin((f3 + 1.0f) * 5.5f);
  return true;
}

void SpfhScalar(PointSpfh& entry, const Point* const* neighbours, int m, float increment) {
  const V3 pe = Position(entry.point), ne = Normal(entry.point);
  for (int j = 0; j < m; ++j) {
    int i1 = 0, i2 = 0, i3 = 0;
    if (!PairBins(pe, ne, *neighbours[j], i1, i2, i3)) continue;
    entry.spfh[i1] += increment;
    entry.spfh[11 + i2] += increment;
    entry.spfh[22 + i3] += increment;
  }
}

#define ODX_AVX __attribute__((target("avx")))

// (f + 1) * 5.5 truncated into [0, 10], a value that is not a number in bin 0: Bin
// on four lanes.
ODX_AVX __m128i BinAvx(__m128 f) {
  const __m128 scaled = _mm_mul_ps(_mm_add_ps(f, _mm_set1_ps(1.0f)), _mm_set1_ps(5.5f));
  const __m128 positive = _mm_and_ps(_mm_cmp_ps(scaled, _mm_setzero_ps(), _CMP_GT_OQ), scaled);
  return _mm_cvttps_epi32(_mm_min_ps(positive, _mm_set1_ps(10.0f)));
}

// AngleBin on four lanes in single precision: one division, atan through the same
// pi/6 reduction as AtanUnit with both quotients folded into (sqrt(3) min - max) /
// (sqrt(3) max + min). Its scaled value was within 2e-6 of the float expression's over
// 4e8 random directions, so a lane farther than kFastBand, three times that, from an
// edge has the exact bin; nearer lanes, lanes with min and max out of [1e-30, 1e36]
// (too few bits for the quotient, or an overflowing denominator), 0 / 0 and values
// that are not finite are marked in `fallback` for the scalar function.
constexpr float kFastBand = 6e-6f;
ODX_AVX __m128i AngleBinAvx(__m128 y, __m128 x, int& fallback) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 ax = _mm_andnot_ps(sign, x), ay = _mm_andnot_ps(sign, y);
  const __m128 lo = _mm_min_ps(ay, ax), hi = _mm_max_ps(ay, ax);
  // Each of y and x on its own: the minimum and maximum of a pair with a NaN are the other.
  const __m128 usable = _mm_and_ps(_mm_cmp_ps(hi, _mm_set1_ps(1e-30f), _CMP_GE_OQ),
                                   _mm_and_ps(_mm_cmp_ps(ay, _mm_set1_ps(1e36f), _CMP_LE_OQ),
                                              _mm_cmp_ps(ax, _mm_set1_ps(1e36f), _CMP_LE_OQ)));
  const __m128 steep = _mm_cmp_ps(ay, ax, _CMP_GT_OQ);
  constexpr float kSqrt3 = 1.7320508f, kTanPi12 = 0.26794919f, kPi6 = 0.52359878f;
  constexpr float kPi = 3.14159265f, kPi2 = 1.57079633f;
  const __m128 sqrt3 = _mm_set1_ps(kSqrt3), one = _mm_set1_ps(1.0f);
  const __m128 reduce = _mm_cmp_ps(lo, _mm_mul_ps(hi, _mm_set1_ps(kTanPi12)), _CMP_GT_OQ);
  const __m128 numerator = _mm_blendv_ps(lo, _mm_sub_ps(_mm_mul_ps(sqrt3, lo), hi), reduce);
  const __m128 denominator = _mm_blendv_ps(hi, _mm_add_ps(_mm_mul_ps(sqrt3, hi), lo), reduce);
  const __m128 u = _mm_div_ps(numerator, denominator);
  const __m128 u2 = _mm_mul_ps(u, u);
  __m128 series = _mm_mul_ps(u2, _mm_set1_ps(1.0f / 9));
  series = _mm_mul_ps(u2, _mm_add_ps(_mm_set1_ps(-1.0f / 7), series));
  series = _mm_mul_ps(u2, _mm_add_ps(_mm_set1_ps(1.0f / 5), series));
  series = _mm_mul_ps(u2, _mm_add_ps(_mm_set1_ps(-1.0f / 3), series));
  series = _mm_mul_ps(u, _mm_add_ps(one, series));
  const __m128 a = _mm_add_ps(_mm_and_ps(reduce, _mm_set1_ps(kPi6)), series);
  __m128 angle = _mm_blendv_ps(a, _mm_sub_ps(_mm_set1_ps(kPi2), a), steep);
  const __m128 left = _mm_cmp_ps(x, _mm_setzero_ps(), _CMP_LT_OQ);
  angle = _mm_blendv_ps(angle, _mm_sub_ps(_mm_set1_ps(kPi), angle), left);
  angle = _mm_or_ps(_mm_andnot_ps(sign, angle), _mm_and_ps(sign, y));
  const __m128 scaled = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(angle, _mm_set1_ps(0.31830996f)), one), _mm_set1_ps(5.5f));
  const __m128 edge = _mm_round_ps(scaled, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m128 clear = _mm_or_ps(
      _mm_or_ps(_mm_cmp_ps(edge, one, _CMP_LT_OQ), _mm_cmp_ps(edge, _mm_set1_ps(10.0f), _CMP_GT_OQ)),
      _mm_cmp_ps(_mm_andnot_ps(sign, _mm_sub_ps(scaled, edge)), _mm_set1_ps(kFastBand), _CMP_GT_OQ));
  fallback = ~_mm_movemask_ps(_mm_and_ps(clear, usable)) & 15;
  const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(10.0f));
  return _mm_cvttps_epi32(clamped);
}

// The exact bins of four lanes into `bins`: the vector estimate, and AngleBin for
// the lanes it marks among `wanted`.
ODX_AVX void AngleBinsAvx(__m128 y, __m128 x, int wanted, int* bins) {
  int fallback = 0;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bins), AngleBinAvx(y, x, fallback));
  fallback &= wanted;
  if (fallback == 0) return;
  alignas(16) float ys[4], xs[4];
  _mm_store_ps(ys, y);
  _mm_store_ps(xs, x);
  for (int k = 0; k < 4; ++k)
    if (fallback >> k & 1) bins[k] = AngleBin(ys[k], xs[k]);
}

// Dot on four lanes, added left to right as Dot does.
ODX_AVX inline __m128 DotAvx(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
}

// Columns of four points: x, y, z, nx, ny, nz.
ODX_AVX void LoadFour(const Point* const* p, __m128 (&c)[6]) {
  __m128 r0 = _mm_loadu_ps(&p[0]->x), r1 = _mm_loadu_ps(&p[1]->x), r2 = _mm_loadu_ps(&p[2]->x),
         r3 = _mm_loadu_ps(&p[3]->x);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  c[0] = r0, c[1] = r1, c[2] = r2, c[3] = r3;
  __m128 s0 = _mm_loadu_ps(&p[0]->ny), s1 = _mm_loadu_ps(&p[1]->ny), s2 = _mm_loadu_ps(&p[2]->ny),
         s3 = _mm_loadu_ps(&p[3]->ny);
  _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
  c[4] = s0, c[5] = s1;
}

// The pairs four at a time, each lane the scalar steps of PairBins; the sign-free
// choice between the two ends is a select, so no branch depends on the pair.
ODX_AVX void SpfhAvx(PointSpfh& entry, const Point* const* neighbours, int m, float increment) {
  const V3 pe = Position(entry.point), ne = Normal(entry.point);
  const __m128 px = _mm_set1_ps(pe.x), py = _mm_set1_ps(pe.y), pz = _mm_set1_ps(pe.z);
  const __m128 ex = _mm_set1_ps(ne.x), ey = _mm_set1_ps(ne.y), ez = _mm_set1_ps(ne.z);
  const __m128 signBits = _mm_set1_ps(-0.0f);
  // Counts per lane, so that no lane waits for another's increment of the same bin.
  std::int32_t counts[4][kFpfhBins] = {};
  int j = 0;
  for (; j + 4 <= m; j += 4) {
    __m128 q[6];
    LoadFour(neighbours + j, q);
    const __m128 dx = _mm_sub_ps(q[0], px), dy = _mm_sub_ps(q[1], py), dz = _mm_sub_ps(q[2], pz);
    const __m128 h = _mm_sqrt_ps(DotAvx(dx, dy, dz, dx, dy, dz));
    const int near = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_cvtps_pd(h), _mm256_set1_pd(1e-6), _CMP_LT_OQ));
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), h);
    __m128 sx = _mm_mul_ps(dx, inverse), sy = _mm_mul_ps(dy, inverse), sz = _mm_mul_ps(dz, inverse);
    const __m128 a = DotAvx(ex, ey, ez, sx, sy, sz), b = DotAvx(q[3], q[4], q[5], sx, sy, sz);
    const __m128 first = _mm_cmp_ps(_mm_andnot_ps(signBits, a), _mm_andnot_ps(signBits, b), _CMP_GT_OQ);
    const __m128 ux = _mm_blendv_ps(q[3], ex, first), uy = _mm_blendv_ps(q[4], ey, first),
                 uz = _mm_blendv_ps(q[5], ez, first);
    const __m128 tx = _mm_blendv_ps(ex, q[3], first), ty = _mm_blendv_ps(ey, q[4], first),
                 tz = _mm_blendv_ps(ez, q[5], first);
    const __m128 minusOne = _mm_set1_ps(-1.0f);
    sx = _mm_blendv_ps(_mm_mul_ps(sx, minusOne), sx, first);
    sy = _mm_blendv_ps(_mm_mul_ps(sy, minusOne), sy, first);
    sz = _mm_blendv_ps(_mm_mul_ps(sz, minusOne), sz, first);
    const __m128 f3 = _mm_blendv_ps(_mm_xor_ps(b, signBits), a, first);
    const __m128 vx = _mm_sub_ps(_mm_mul_ps(uy, sz), _mm_mul_ps(uz, sy));
    const __m128 vy = _mm_sub_ps(_mm_mul_ps(uz, sx), _mm_mul_ps(ux, sz));
    const __m128 vz = _mm_sub_ps(_mm_mul_ps(ux, sy), _mm_mul_ps(uy, sx));
    const __m128 wx = _mm_sub_ps(_mm_mul_ps(uy, vz), _mm_mul_ps(uz, vy));
    const __m128 wy = _mm_sub_ps(_mm_mul_ps(uz, vx), _mm_mul_ps(ux, vz));
    const __m128 wz = _mm_sub_ps(_mm_mul_ps(ux, vy), _mm_mul_ps(uy, vx));
    const __m128 f2 = DotAvx(vx, vy, vz, tx, ty, tz);
    const __m128 y1 = DotAvx(wx, wy, wz, tx, ty, tz), x1 = DotAvx(ux, uy, uz, tx, ty, tz);
    alignas(16) int b1[4], b2[4], b3[4];
    AngleBinsAvx(y1, x1, ~near, b1);
    _mm_store_si128(reinterpret_cast<__m128i*>(b2), BinAvx(f2));
    _mm_store_si128(reinterpret_cast<__m128i*>(b3), BinAvx(f3));
    for (int k = 0; k < 4; ++k) {
      if (near >> k & 1) continue;
      ++counts[k][b1[k]];
      ++counts[k][11 + b2[k]];
      ++counts[k][22 + b3[k]];
    }
  }
  for (; j < m; ++j) {
    int i1 = 0, i2 = 0, i3 = 0;
    if (!PairBins(pe, ne, *neighbours[j], i1, i2, i3)) continue;
    ++counts[0][i1];
    ++counts[0][11 + i2];
    ++counts[0][22 + i3];
  }
  // A bin's sum is its count of the same increment added one after another: the
  // running sums of 1 / m, kept per thread for each m met.
  thread_local std::vector<std::vector<float>> runningSums(kOctreeMaxFound + 1);
  std::vector<float>& sums = runningSums[static_cast<std::size_t>(m)];
  if (sums.empty()) {
    sums.resize(static_cast<std::size_t>(m) + 1);
    float sum = 0.0f;
    for (int k = 1; k <= m; ++k) sums[static_cast<std::size_t>(k)] = sum += increment;
  }
  for (int b = 0; b < kFpfhBins; ++b)
    entry.spfh[b] = sums[static_cast<std::size_t>(counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b])];
}

}  // namespace

ODX_AVX void AngleBinFour(const float* y, const float* x, int* bins) {
  AngleBinsAvx(_mm_loadu_ps(y), _mm_loadu_ps(x), 15, bins);
}

void ComputeSpfh(PointSpfh& entry, const Point* const* neighbours, int count) {
  entry.spfh.fill(0.0f);
  if (count <= 0) return;
  const int m = std::min(count, kOctreeMaxFound);
  // Every neighbour adds the same increment to three bins, so their order does not
  // change a bin's sum.
  const float increment = 1.0f / static_cast<float>(m);
  if (os::HasAvx())
    SpfhAvx(entry, neighbours, m, increment);
  else
    SpfhScalar(entry, neighbours, m, increment);
}

}  // namespace quarra

namespace quarra {

namespace {

// The cloud's points by cubic cell of the search radius: a radius search for every
// distinct neighbour of the features is the bulk of the descriptor work, and the 27
// cells around a point answer it with the octree's own inclusion test. The cells of
// the cloud's bounding box are one dense array in (x, y, z) order, z fastest, with
// the positions copied beside them, so a search reads nine contiguous runs. A box
// of more cells than kMaxCells (far-flung points) is not built: Usable is false.
class RadiusGrid {
 public:
  RadiusGrid(const PtCloud& cloud, float radius) : radius_(radius), squared_(radius * radius) {
    std::vector<const Point*> points;
    for (auto it = cloud.Begin(); !(it == cloud.End()); it.Next()) {
      const Point* p = it.Current();
      // A point off the number line (a damaged view file) has no cell: the octree answers.
      if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) return;
      points.push_back(p);
    }
    if (points.empty()) return;
    constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max();
    std::int64_t lo[3] = {kFar, kFar, kFar}, hi[3] = {-kFar, -kFar, -kFar};
    for (const Point* p : points) {
      const std::int64_t c[3] = {Cell(p->x), Cell(p->y), Cell(p->z)};
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    }
    const double box = static_cast<double>(hi[0] - lo[0] + 1) * static_cast<double>(hi[1] - lo[1] + 1) *
                       static_cast<double>(hi[2] - lo[2] + 1);
    if (box > static_cast<double>(std::max<std::int64_t>(kMaxCells, 16 * static_cast<std::int64_t>(points.size()))))
      return;
    const auto cells = static_cast<std::int64_t>(box);
    for (int a = 0; a < 3; ++a) lo_[a] = lo[a], size_[a] = hi[a] - lo[a] + 1;
    std::vector<std::int64_t> cellOf(points.size());
    starts_.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point* p = points[i];
      cellOf[i] = Index(Cell(p->x), Cell(p->y), Cell(p->z));
      ++starts_[static_cast<std::size_t>(cellOf[i]) + 1];
    }
    for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    std::vector<std::int32_t> next(starts_.begin(), starts_.end() - 1);
    for (auto* column : {&xs_, &ys_, &zs_}) column->resize(points.size());
    points_.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(cellOf[i])]++);
      points_[at] = points[i];
      xs_[at] = points[i]->x, ys_[at] = points[i]->y, zs_[at] = points[i]->z;
    }
    avx_ = os::HasAvx();
  }
  bool Usable() const { return !starts_.empty(); }
  // Every point of the cloud, cell by cell (empty when not usable).
  const std::vector<const Point*>& Points() const { return points_; }
  // The points within the radius of the centre (as the octree's radius search takes
  // them, in another order); false when there are more than the search keeps, whose
  // choice depends on the octree's order.
  bool Find(const Point& centre, std::vector<const Point*>& out) const {
    out.clear();
    const float c[3] = {centre.x, centre.y, centre.z};
    std::int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      // A thousandth of a cell of margin covers the rounding of the cell bounds.
      lo[a] = std::max<std::int64_t>(Floor((c[a] - radius_) / radius_ - 1e-3f), lo_[a]) - lo_[a];
      hi[a] = std::min<std::int64_t>(Floor((c[a] + radius_) / radius_ + 1e-3f), lo_[a] + size_[a] - 1) - lo_[a];
    }
    if (lo[2] > hi[2]) return true;
    for (std::int64_t x = lo[0]; x <= hi[0]; ++x)
      for (std::int64_t y = lo[1]; y <= hi[1]; ++y) {
        const std::int64_t row = (x * size_[1] + y) * size_[2];
        const std::int32_t begin = starts_[static_cast<std::size_t>(row + lo[2])];
        const std::int32_t end = starts_[static_cast<std::size_t>(row + hi[2] + 1)];
        if (!(avx_ ? RunAvx(begin, end, centre, out) : Run(begin, end, centre, out))) return false;
      }
    return true;
  }

 private:
  // The points of [begin, end) within the radius, onto `out`; false past the cap.
  bool Run(std::int32_t begin, std::int32_t end, const Point& centre, std::vector<const Point*>& out) const {
    for (std::int32_t i = begin; i < end; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const float e[3] = {xs_[k] - centre.x, ys_[k] - centre.y, zs_[k] - centre.z};
      const float e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
      if (squared_ < e2) continue;
      if (out.size() >= static_cast<std::size_t>(kOctreeMaxFound)) return false;
      out.push_back(points_[k]);
    }
    return true;
  }
  // The same eight at a time, the test in the same float steps.
  __attribute__((target("avx"))) bool RunAvx(std::int32_t begin, std::int32_t end, const Point& centre,
                                             std::vector<const Point*>& out) const {
    const __m256 cx = _mm256_set1_ps(centre.x), cy = _mm256_set1_ps(centre.y), cz = _mm256_set1_ps(centre.z);
    const __m256 squared = _mm256_set1_ps(squared_);
    std::int32_t i = begin;
    for (; i + 8 <= end; i += 8) {
      const auto k = static_cast<std::size_t>(i);
      const __m256 ex = _mm256_sub_ps(_mm256_loadu_ps(&xs_[k]), cx);
      const __m256 ey = _mm256_sub_ps(_mm256_loadu_ps(&ys_[k]), cy);
      const __m256 ez = _mm256_sub_ps(_mm256_loadu_ps(&zs_[k]), cz);
      const __m256 e2 =
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_mul_ps(ey, ey)), _mm256_mul_ps(ez, ez));
      // Kept unless squared < e2, as the scalar test keeps a distance that is not a number.
      unsigned inside = static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(squared, e2, _CMP_NLT_UQ)));
      for (; inside != 0; inside &= inside - 1) {
        if (out.size() >= static_cast<std::size_t>(kOctreeMaxFound)) return false;
        out.push_back(points_[k + static_cast<std::size_t>(__builtin_ctz(inside))]);
      }
    }
    return Run(i, end, centre, out);
  }

  static constexpr std::int64_t kMaxCells = std::int64_t{1} << 22;
  // floor of v within a range no cell index of a finite cloud leaves.
  static std::int64_t Floor(float v) {
    const double f = std::floor(static_cast<double>(v));
    if (std::isnan(f)) return 0;  // a query about a point off the number line
    return static_cast<std::int64_t>(std::clamp(f, -1e12, 1e12));
  }
  std::int64_t Cell(float v) const { return Floor(v / radius_); }
  std::int64_t Index(std::int64_t x, std::int64_t y, std::int64_t z) const {
    return ((x - lo_[0]) * size_[1] + (y - lo_[1])) * size_[2] + (z - lo_[2]);
  }
  float radius_, squared_;
  std::int64_t lo_[3] = {0, 0, 0}, size_[3] = {0, 0, 0};
  std::vector<std::int32_t> starts_;
  std::vector<float> xs_, ys_, zs_;
  bool avx_ = false;
  std::vector<const Point*> points_;
};

}  // namespace

bool FeatureCloud::ComputeFeatures() {
  if (HasIndex()) return false;
  std::vector<FeatureFPFH*> all;
  GetFeatures(all);
  std::vector<FeatureFPFH*> work;
  work.reserve(all.size());
  for (FeatureFPFH* f : all)
    if (f->pending) work.push_back(f);
  const PtCloud& points = PointCloud();
  const float radius = GetParameters().featureRadius;
  const auto count = static_cast<std::int64_t>(work.size());

  // The features' own neighbourhoods keep the octree's order: the descriptor sums
  // follow it. Loops run on the task pool: their iterations are independent. The
  // grid needs no search result, so it is built as one more task beside the
  // searches instead of after them on one thread.
  std::vector<std::vector<Point*>> found(work.size());
  // Per search block: the highest pool slot met, and whether a point had none.
  constexpr std::int64_t kSearchBlock = 8;
  const std::int64_t searchBlocks = (count + kSearchBlock - 1) / kSearchBlock;
  std::vector<std::int32_t> blockSlots(static_cast<std::size_t>(searchBlocks), 0);
  std::vector<char> blockUnslotted(static_cast<std::size_t>(searchBlocks), 0);
  std::optional<RadiusGrid> grid;
  TaskPool::Instance().Run(static_cast<int>(searchBlocks + 1), [&](int t) {
    if (t == 0) {
      grid.emplace(points, radius);
      return;
    }
    const auto block = static_cast<std::size_t>(t - 1);
    const std::int64_t begin = static_cast<std::int64_t>(block) * kSearchBlock;
    const std::int64_t end = std::min(begin + kSearchBlock, count);
    OctreeQuery query;
    for (std::int64_t i = begin; i < end; ++i) {
      query.centre = *work[static_cast<std::size_t>(i)];
      query.mode = 1;
      query.radius = radius;
      query.squaredRadius = radius * radius;
      query.count = 0;
      if (!points.Search(query)) continue;
      auto& list = found[static_cast<std::size_t>(i)];
      list.assign(query.found.begin(), query.found.begin() + std::min(query.count, kOctreeMaxFound));
      for (const Point* p : list) {
        blockSlots[block] = std::max(blockSlots[block], p->index + 1);
        blockUnslotted[block] |= static_cast<char>(p->index < 0);
      }
    }
  });

  // One entry per distinct neighbouring point, however many features share it. An
  // entry's histogram depends on its point alone, so the entries' order is free: in
  // slot order they are found in parallel. The points' pool slots key a table; a
  // point without one (not expected in a cloud) sends every point through a map.
  std::int32_t slotCount = 0;
  bool slotted = true;
  for (std::size_t b = 0; b < blockSlots.size(); ++b) {
    slotCount = std::max(slotCount, blockSlots[b]);
    slotted = slotted && blockUnslotted[b] == 0;
  }
  std::vector<const Point*> entryPoints;
  std::vector<std::int32_t> entryOfSlot;
  std::vector<std::vector<std::size_t>> lists;
  if (slotted) {
    std::vector<const Point*> pointOfSlot(static_cast<std::size_t>(slotCount), nullptr);
    ForBlocks(count, kSearchBlock, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i)
        for (const Point* p : found[static_cast<std::size_t>(i)]) {
          // Read before writing: nearby features share most neighbours, and a store to
          // a line that every thread reads would pass it between the cores for each.
          std::atomic_ref<const Point*> slot(pointOfSlot[static_cast<std::size_t>(p->index)]);
          if (!slot.load(std::memory_order_relaxed)) slot.store(p, std::memory_order_relaxed);
        }
    });
    // Entries in the grid's cell order, so that the entries of one block of the loop
    // below search overlapping cells; any point the grid lacks follows in slot order.
    entryOfSlot.assign(static_cast<std::size_t>(slotCount), -1);
    auto take = [&](std::size_t slot) {
      entryOfSlot[slot] = static_cast<std::int32_t>(entryPoints.size());
      entryPoints.push_back(pointOfSlot[slot]);
    };
    for (const Point* p : grid->Points()) {
      const auto slot = static_cast<std::size_t>(p->index);
      if (p->index >= 0 && slot < pointOfSlot.size() && pointOfSlot[slot] == p) take(slot);
    }
    for (std::size_t slot = 0; slot < pointOfSlot.size(); ++slot)
      if (pointOfSlot[slot] && entryOfSlot[slot] < 0) take(slot);
  } else {
    std::unordered_map<const Point*, std::size_t> entryOfPoint;
    lists.resize(work.size());
    for (std::size_t i = 0; i < work.size(); ++i) {
      lists[i].reserve(found[i].size());
      for (const Point* p : found[i]) {
        const std::size_t e = entryOfPoint.try_emplace(p, entryPoints.size()).first->second;
        if (e == entryPoints.size()) entryPoints.push_back(p);
        lists[i].push_back(e);
      }
    }
  }

  // The entries are made in the parallel loop that fills them (raw storage until
  // then): their histogram rows are most of the memory written here.
  static_assert(std::is_trivially_destructible_v<PointSpfh>);
  const auto entryCount = static_cast<std::int64_t>(entryPoints.size());
  const std::unique_ptr<void, void (*)(void*)> storage(
      ::operator new(sizeof(PointSpfh) * static_cast<std::size_t>(entryCount)), [](void* p) { ::operator delete(p); });
  auto* const entries = static_cast<PointSpfh*>(storage.get());
  ForBlocks(entryCount, 32, [&](std::int64_t begin, std::int64_t end) {
    std::vector<const Point*> near;
    near.reserve(static_cast<std::size_t>(kOctreeMaxFound));
    for (std::int64_t e = begin; e < end; ++e) {
      PointSpfh& entry = *new (&entries[static_cast<std::size_t>(e)]) PointSpfh{*entryPoints[static_cast<std::size_t>(e)], {}};
      if (grid->Usable() && grid->Find(entry.point, near))
        ComputeSpfh(entry, near.data(), static_cast<int>(near.size()));
      else
        ComputeSpfh(entry, points, radius);
    }
  });

  // Each feature's entries in its neighbours' order, gathered where they are summed.
  ForBlocks(count, kSearchBlock, [&](std::int64_t begin, std::int64_t end) {
    std::vector<PointSpfh*> neighbours;
    neighbours.reserve(static_cast<std::size_t>(kOctreeMaxFound));
    for (std::int64_t i = begin; i < end; ++i) {
      const auto f = static_cast<std::size_t>(i);
      neighbours.clear();
      for (std::size_t k = 0; k < found[f].size(); ++k) {
        const std::size_t e = slotted ? static_cast<std::size_t>(entryOfSlot[static_cast<std::size_t>(found[f][k]->index)])
                                      : lists[f][k];
        neighbours.push_back(&entries[e]);
      }
      work[f]->ComputeFeature(neighbours);
    }
  });
  return true;
}

}  // namespace quarra
