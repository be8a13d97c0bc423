#include "engine/registration/features/FeatureFPFH.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <cstdint>
#include <unordered_map>

#include <immintrin.h>
#include <vector>

#include "engine/core/util/Log.h"
#include "engine/core/cloud/OctreeLeafIterator.h"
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

namespace {

// The neighbours' histograms weighted by distance, summed into `out`, each bin's
// additions in the neighbours' order.
float NeighbourWeight(const V3& p, const PointSpfh& e) {
  const V3 d = Position(e.point) - p;
  const float distance = std::sqrt(Dot(d, d));
  return distance > 0.01f ? 0.01f / distance : 1.0f;
}
void WeightedSum(const V3& p, const std::vector<PointSpfh*>& neighbours, float* out) {
  // A local row, which the compiler keeps in registers (the row in the cloud might
  // alias the entries).
  std::array<float, kFpfhBins> sum{};
  for (const PointSpfh* e : neighbours) {
    const float weight = NeighbourWeight(p, *e);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += weight * e->spfh[i];
  }
  std::copy(sum.begin(), sum.end(), out);
}
// The same with the first 32 bins in four vectors (multiply, then add: no fused step).
__attribute__((target("avx"))) void WeightedSumAvx(const V3& p, const std::vector<PointSpfh*>& neighbours,
                                                   float* out) {
  static_assert(kFpfhBins == 33);
  __m256 sum[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  float last = 0.0f;
  for (const PointSpfh* e : neighbours) {
    const float weight = NeighbourWeight(p, *e);
    const __m256 w = _mm256_set1_ps(weight);
    for (int v = 0; v < 4; ++v) sum[v] = _mm256_add_ps(sum[v], _mm256_mul_ps(w, _mm256_loadu_ps(e->spfh.data() + 8 * v)));
    last += weight * e->spfh[32];
  }
  for (int v = 0; v < 4; ++v) _mm256_storeu_ps(out + 8 * v, sum[v]);
  out[32] = last;
}

}  // namespace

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
  if (os::HasAvx())
    WeightedSumAvx(Position(*this), neighbours, histogram);
  else
    WeightedSum(Position(*this), neighbours, histogram);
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

// The eight-lane pair loop needs AVX2 although it is float work: without it the
// compiler splits the selects on comparison masks into one branch per lane.
#define ODX_AVX __attribute__((target("avx2")))
bool HasVectorPairs() { return (os::CpuFeatures() & 2) != 0; }

// A neighbourhood's positions and normals as six columns, with room for the search's
// cap rounded up to whole vectors.
struct NeighbourColumns {
  static constexpr int kRows = kOctreeMaxFound + 8;
  alignas(32) float x[kRows], y[kRows], z[kRows], nx[kRows], ny[kRows], nz[kRows];
};

// (f + 1) * 5.5 truncated into [0, 10], a value that is not a number in bin 0: Bin
// on eight lanes.
ODX_AVX __m256i BinAvx(__m256 f) {
  const __m256 scaled = _mm256_mul_ps(_mm256_add_ps(f, _mm256_set1_ps(1.0f)), _mm256_set1_ps(5.5f));
  const __m256 positive = _mm256_and_ps(_mm256_cmp_ps(scaled, _mm256_setzero_ps(), _CMP_GT_OQ), scaled);
  return _mm256_cvttps_epi32(_mm256_min_ps(positive, _mm256_set1_ps(10.0f)));
}

// AngleBin on eight lanes in single precision: one division, atan through the same
// pi/6 reduction as AtanUnit with both quotients folded into (sqrt(3) min - max) /
// (sqrt(3) max + min). Its scaled value was within 2e-6 of the float expression's over
// 4e8 random directions, so a lane farther than kFastBand, three times that, from an
// edge has the exact bin; nearer lanes, lanes with min and max out of [1e-30, 1e36]
// (too few bits for the quotient, or an overflowing denominator), 0 / 0 and values
// that are not finite are marked in `fallback` for the scalar function.
constexpr float kFastBand = 6e-6f;
ODX_AVX inline __attribute__((always_inline)) __m256i AngleBinAvx(__m256 y, __m256 x, int& fallback) {
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 ax = _mm256_andnot_ps(sign, x), ay = _mm256_andnot_ps(sign, y);
  const __m256 lo = _mm256_min_ps(ay, ax), hi = _mm256_max_ps(ay, ax);
  // Each of y and x on its own: the minimum and maximum of a pair with a NaN are the other.
  const __m256 huge = _mm256_set1_ps(1e36f);
  const __m256 usable = _mm256_and_ps(
      _mm256_cmp_ps(hi, _mm256_set1_ps(1e-30f), _CMP_GE_OQ),
      _mm256_and_ps(_mm256_cmp_ps(ay, huge, _CMP_LE_OQ), _mm256_cmp_ps(ax, huge, _CMP_LE_OQ)));
  const __m256 steep = _mm256_cmp_ps(ay, ax, _CMP_GT_OQ);
  constexpr float kSqrt3 = 1.7320508f, kTanPi12 = 0.26794919f, kPi6 = 0.52359878f;
  constexpr float kPi = 3.14159265f, kPi2 = 1.57079633f;
  const __m256 sqrt3 = _mm256_set1_ps(kSqrt3), one = _mm256_set1_ps(1.0f);
  const __m256 reduce = _mm256_cmp_ps(lo, _mm256_mul_ps(hi, _mm256_set1_ps(kTanPi12)), _CMP_GT_OQ);
  const __m256 numerator = _mm256_blendv_ps(lo, _mm256_sub_ps(_mm256_mul_ps(sqrt3, lo), hi), reduce);
  const __m256 denominator = _mm256_blendv_ps(hi, _mm256_add_ps(_mm256_mul_ps(sqrt3, hi), lo), reduce);
  const __m256 u = _mm256_div_ps(numerator, denominator);
  const __m256 u2 = _mm256_mul_ps(u, u);
  __m256 series = _mm256_mul_ps(u2, _mm256_set1_ps(1.0f / 9));
  series = _mm256_mul_ps(u2, _mm256_add_ps(_mm256_set1_ps(-1.0f / 7), series));
  series = _mm256_mul_ps(u2, _mm256_add_ps(_mm256_set1_ps(1.0f / 5), series));
  series = _mm256_mul_ps(u2, _mm256_add_ps(_mm256_set1_ps(-1.0f / 3), series));
  series = _mm256_mul_ps(u, _mm256_add_ps(one, series));
  const __m256 a = _mm256_add_ps(_mm256_and_ps(reduce, _mm256_set1_ps(kPi6)), series);
  __m256 angle = _mm256_blendv_ps(a, _mm256_sub_ps(_mm256_set1_ps(kPi2), a), steep);
  const __m256 left = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ);
  angle = _mm256_blendv_ps(angle, _mm256_sub_ps(_mm256_set1_ps(kPi), angle), left);
  angle = _mm256_or_ps(_mm256_andnot_ps(sign, angle), _mm256_and_ps(sign, y));
  const __m256 scaled =
      _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(angle, _mm256_set1_ps(0.31830996f)), one), _mm256_set1_ps(5.5f));
  const __m256 edge = _mm256_round_ps(scaled, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 clear = _mm256_or_ps(
      _mm256_or_ps(_mm256_cmp_ps(edge, one, _CMP_LT_OQ), _mm256_cmp_ps(edge, _mm256_set1_ps(10.0f), _CMP_GT_OQ)),
      _mm256_cmp_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(scaled, edge)), _mm256_set1_ps(kFastBand), _CMP_GT_OQ));
  fallback = ~_mm256_movemask_ps(_mm256_and_ps(clear, usable)) & 255;
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(scaled, _mm256_setzero_ps()), _mm256_set1_ps(10.0f));
  return _mm256_cvttps_epi32(clamped);
}

// The exact bins of eight lanes into `bins`: the vector estimate, and AngleBin for
// the lanes it marks among `wanted`.
ODX_AVX inline __attribute__((always_inline)) void AngleBinsAvx(__m256 y, __m256 x, int wanted, int* bins) {
  int fallback = 0;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins), AngleBinAvx(y, x, fallback));
  fallback &= wanted;
  if (fallback == 0) return;
  alignas(32) float ys[8], xs[8];
  _mm256_store_ps(ys, y);
  _mm256_store_ps(xs, x);
  for (; fallback != 0; fallback &= fallback - 1) {
    const int k = __builtin_ctz(static_cast<unsigned>(fallback));
    bins[k] = AngleBin(ys[k], xs[k]);
  }
}

// Dot on eight lanes, added left to right as Dot does.
ODX_AVX inline __m256 DotAvx(__m256 ax, __m256 ay, __m256 az, __m256 bx, __m256 by, __m256 bz) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ax, bx), _mm256_mul_ps(ay, by)), _mm256_mul_ps(az, bz));
}

// The pairs eight at a time from the neighbours' columns, each lane the scalar steps
// of PairBins; the sign-free choice between the two ends is a select, so no branch
// depends on the pair. The lanes past m of the last eight (whatever the columns hold
// there) count nothing.
ODX_AVX void SpfhAvx(PointSpfh& entry, const NeighbourColumns& c, int m, float increment) {
  const V3 pe = Position(entry.point), ne = Normal(entry.point);
  const __m256 px = _mm256_set1_ps(pe.x), py = _mm256_set1_ps(pe.y), pz = _mm256_set1_ps(pe.z);
  const __m256 ex = _mm256_set1_ps(ne.x), ey = _mm256_set1_ps(ne.y), ez = _mm256_set1_ps(ne.z);
  const __m256 signBits = _mm256_set1_ps(-0.0f);
  const __m256d nearLimit = _mm256_set1_pd(1e-6);
  // Counts per lane, so that no lane waits for another's increment of the same bin.
  std::int32_t counts[8][kFpfhBins] = {};
  for (int j = 0; j < m; j += 8) {
    const __m256 qx = _mm256_load_ps(c.x + j), qy = _mm256_load_ps(c.y + j), qz = _mm256_load_ps(c.z + j);
    const __m256 nx = _mm256_load_ps(c.nx + j), ny = _mm256_load_ps(c.ny + j), nz = _mm256_load_ps(c.nz + j);
    const __m256 dx = _mm256_sub_ps(qx, px), dy = _mm256_sub_ps(qy, py), dz = _mm256_sub_ps(qz, pz);
    const __m256 h = _mm256_sqrt_ps(DotAvx(dx, dy, dz, dx, dy, dz));
    // The entry itself, by the distance widened to double as the scalar test does.
    const int near =
        _mm256_movemask_pd(_mm256_cmp_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(h)), nearLimit, _CMP_LT_OQ)) |
        _mm256_movemask_pd(_mm256_cmp_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(h, 1)), nearLimit, _CMP_LT_OQ)) << 4 |
        (m - j >= 8 ? 0 : 255 << (m - j));
    const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), h);
    __m256 sx = _mm256_mul_ps(dx, inverse), sy = _mm256_mul_ps(dy, inverse), sz = _mm256_mul_ps(dz, inverse);
    const __m256 a = DotAvx(ex, ey, ez, sx, sy, sz), b = DotAvx(nx, ny, nz, sx, sy, sz);
    const __m256 first = _mm256_cmp_ps(_mm256_andnot_ps(signBits, a), _mm256_andnot_ps(signBits, b), _CMP_GT_OQ);
    const __m256 ux = _mm256_blendv_ps(nx, ex, first), uy = _mm256_blendv_ps(ny, ey, first),
                 uz = _mm256_blendv_ps(nz, ez, first);
    const __m256 tx = _mm256_blendv_ps(ex, nx, first), ty = _mm256_blendv_ps(ey, ny, first),
                 tz = _mm256_blendv_ps(ez, nz, first);
    const __m256 minusOne = _mm256_set1_ps(-1.0f);
    sx = _mm256_blendv_ps(_mm256_mul_ps(sx, minusOne), sx, first);
    sy = _mm256_blendv_ps(_mm256_mul_ps(sy, minusOne), sy, first);
    sz = _mm256_blendv_ps(_mm256_mul_ps(sz, minusOne), sz, first);
    const __m256 f3 = _mm256_blendv_ps(_mm256_xor_ps(b, signBits), a, first);
    const __m256 vx = _mm256_sub_ps(_mm256_mul_ps(uy, sz), _mm256_mul_ps(uz, sy));
    const __m256 vy = _mm256_sub_ps(_mm256_mul_ps(uz, sx), _mm256_mul_ps(ux, sz));
    const __m256 vz = _mm256_sub_ps(_mm256_mul_ps(ux, sy), _mm256_mul_ps(uy, sx));
    const __m256 wx = _mm256_sub_ps(_mm256_mul_ps(uy, vz), _mm256_mul_ps(uz, vy));
    const __m256 wy = _mm256_sub_ps(_mm256_mul_ps(uz, vx), _mm256_mul_ps(ux, vz));
    const __m256 wz = _mm256_sub_ps(_mm256_mul_ps(ux, vy), _mm256_mul_ps(uy, vx));
    const __m256 f2 = DotAvx(vx, vy, vz, tx, ty, tz);
    const __m256 y1 = DotAvx(wx, wy, wz, tx, ty, tz), x1 = DotAvx(ux, uy, uz, tx, ty, tz);
    alignas(32) int b1[8], b2[8], b3[8];
    AngleBinsAvx(y1, x1, ~near, b1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b2), BinAvx(f2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(b3), BinAvx(f3));
    for (int k = 0; k < 8; ++k) {
      if (near >> k & 1) continue;
      ++counts[k][b1[k]];
      ++counts[k][11 + b2[k]];
      ++counts[k][22 + b3[k]];
    }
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
  for (int b = 0; b < kFpfhBins; ++b) {
    std::int32_t total = 0;
    for (int k = 0; k < 8; ++k) total += counts[k][b];
    entry.spfh[b] = sums[static_cast<std::size_t>(total)];
  }
}

// The columns of one thread's current neighbourhood: the vector pair loop reads them
// whole, and the grid's search writes them directly.
NeighbourColumns& ThreadColumns() {
  thread_local NeighbourColumns columns;
  return columns;
}

}  // namespace

ODX_AVX void AngleBinEight(const float* y, const float* x, int* bins) {
  AngleBinsAvx(_mm256_loadu_ps(y), _mm256_loadu_ps(x), 255, bins);
}

namespace {

// The pair loop of a neighbourhood already in columns (count at most kOctreeMaxFound).
void ComputeSpfhColumns(PointSpfh& entry, const NeighbourColumns& c, int m) {
  entry.spfh.fill(0.0f);
  if (m <= 0) return;
  SpfhAvx(entry, c, m, 1.0f / static_cast<float>(m));
}

}  // namespace

void ComputeSpfh(PointSpfh& entry, const Point* const* neighbours, int count) {
  entry.spfh.fill(0.0f);
  if (count <= 0) return;
  const int m = std::min(count, kOctreeMaxFound);
  // Every neighbour adds the same increment to three bins, so their order does not
  // change a bin's sum.
  const float increment = 1.0f / static_cast<float>(m);
  if (!HasVectorPairs()) {
    SpfhScalar(entry, neighbours, m, increment);
    return;
  }
  NeighbourColumns& c = ThreadColumns();
  for (int j = 0; j < m; ++j) {
    const Point& q = *neighbours[j];
    c.x[j] = q.x, c.y[j] = q.y, c.z[j] = q.z, c.nx[j] = q.nx, c.ny[j] = q.ny, c.nz[j] = q.nz;
  }
  SpfhAvx(entry, c, m, increment);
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
    std::vector<Point*>& points = ordered_;
    GatherInLeafOrder(cloud, points);
    for (const Point* p : points)
      // A point off the number line (a damaged view file) has no cell: the octree answers.
      if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) {
        points.clear();
        return;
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
    for (auto* column : {&xs_, &ys_, &zs_, &nxs_, &nys_, &nzs_}) column->resize(points.size());
    points_.resize(points.size());
    ranks_.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(cellOf[i])]++);
      const Point& p = *points[i];
      points_[at] = &p;
      ranks_[at] = static_cast<std::int32_t>(i);
      xs_[at] = p.x, ys_[at] = p.y, zs_[at] = p.z, nxs_[at] = p.nx, nys_[at] = p.ny, nzs_[at] = p.nz;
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
    return ForRuns(centre, [&](std::int32_t begin, std::int32_t end) {
      return avx_ ? RunAvx(begin, end, centre, points_, out) : Run(begin, end, centre, points_, out);
    });
  }
  // The points within the radius in the octree search's order (the cloud's leaf
  // order, which the grid keeps as ranks), `ranks` as scratch; false past the cap.
  bool FindInOrder(const Point& centre, std::vector<std::int32_t>& ranks, std::vector<std::int32_t>& spare,
                   std::vector<Point*>& out) const {
    ranks.clear();
    out.clear();
    const bool found = ForRuns(centre, [&](std::int32_t begin, std::int32_t end) {
      return avx_ ? RunAvx(begin, end, centre, ranks_, ranks) : Run(begin, end, centre, ranks_, ranks);
    });
    if (!found) return false;
    SortRanks(ranks, spare);
    out.reserve(ranks.size());
    for (const std::int32_t r : ranks) out.push_back(ordered_[static_cast<std::size_t>(r)]);
    return true;
  }
  // The same into columns (needs AVX2 as the pair loop does): `count` of them, false
  // past the cap.
  ODX_AVX bool FindColumns(const Point& centre, NeighbourColumns& out, int& count) const {
    count = 0;
    return ForRuns(centre, [&](std::int32_t begin, std::int32_t end) { return RunColumns(begin, end, centre, out, count); });
  }

 private:
  // Calls run(begin, end) for the grid runs that cover the centre's cube until one
  // returns false; false then.
  template <class Run>
  bool ForRuns(const Point& centre, Run&& run) const {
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
        if (!run(begin, end)) return false;
      }
    return true;
  }
  // RunAvx copying the position and normal of each point kept into the columns: the
  // kept lanes of eight are packed to the front by one permutation and stored whole
  // (the columns have a vector of room past the cap).
  ODX_AVX bool RunColumns(std::int32_t begin, std::int32_t end, const Point& centre, NeighbourColumns& out,
                          int& count) const {
    const __m256 cx = _mm256_set1_ps(centre.x), cy = _mm256_set1_ps(centre.y), cz = _mm256_set1_ps(centre.z);
    const __m256 squared = _mm256_set1_ps(squared_);
    std::int32_t i = begin;
    for (; i + 8 <= end; i += 8) {
      const auto k = static_cast<std::size_t>(i);
      const __m256 x = _mm256_loadu_ps(&xs_[k]), y = _mm256_loadu_ps(&ys_[k]), z = _mm256_loadu_ps(&zs_[k]);
      const __m256 ex = _mm256_sub_ps(x, cx), ey = _mm256_sub_ps(y, cy), ez = _mm256_sub_ps(z, cz);
      const __m256 e2 =
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_mul_ps(ey, ey)), _mm256_mul_ps(ez, ez));
      // Kept unless squared < e2, as the scalar test keeps a distance that is not a number.
      const int inside = _mm256_movemask_ps(_mm256_cmp_ps(squared, e2, _CMP_NLT_UQ));
      if (inside == 0) continue;
      const int kept = __builtin_popcount(static_cast<unsigned>(inside));
      if (count + kept > kOctreeMaxFound) return false;
      const __m256i order = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPack[static_cast<std::size_t>(inside)].data())));
      const auto n = static_cast<std::size_t>(count);
      _mm256_storeu_ps(out.x + n, _mm256_permutevar8x32_ps(x, order));
      _mm256_storeu_ps(out.y + n, _mm256_permutevar8x32_ps(y, order));
      _mm256_storeu_ps(out.z + n, _mm256_permutevar8x32_ps(z, order));
      _mm256_storeu_ps(out.nx + n, _mm256_permutevar8x32_ps(_mm256_loadu_ps(&nxs_[k]), order));
      _mm256_storeu_ps(out.ny + n, _mm256_permutevar8x32_ps(_mm256_loadu_ps(&nys_[k]), order));
      _mm256_storeu_ps(out.nz + n, _mm256_permutevar8x32_ps(_mm256_loadu_ps(&nzs_[k]), order));
      count += kept;
    }
    for (; i < end; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const float e[3] = {xs_[k] - centre.x, ys_[k] - centre.y, zs_[k] - centre.z};
      if (squared_ < e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) continue;
      if (count >= kOctreeMaxFound) return false;
      const auto n = static_cast<std::size_t>(count++);
      out.x[n] = xs_[k], out.y[n] = ys_[k], out.z[n] = zs_[k];
      out.nx[n] = nxs_[k], out.ny[n] = nys_[k], out.nz[n] = nzs_[k];
    }
    return true;
  }
  // For each mask of eight lanes, the kept lanes in order, then zeros.
  static constexpr auto kPack = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int mask = 0; mask < 256; ++mask) {
      int n = 0;
      for (int lane = 0; lane < 8; ++lane)
        if (mask >> lane & 1) table[static_cast<std::size_t>(mask)][static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(lane);
    }
    return table;
  }();

  // What `of` holds for the points of [begin, end) within the radius (their pointers
  // or ranks), onto `out`; false past the cap.
  template <class T>
  bool Run(std::int32_t begin, std::int32_t end, const Point& centre, const std::vector<T>& of, std::vector<T>& out) const {
    for (std::int32_t i = begin; i < end; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const float e[3] = {xs_[k] - centre.x, ys_[k] - centre.y, zs_[k] - centre.z};
      const float e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
      if (squared_ < e2) continue;
      if (out.size() >= static_cast<std::size_t>(kOctreeMaxFound)) return false;
      out.push_back(of[k]);
    }
    return true;
  }
  // The same eight at a time, the test in the same float steps.
  template <class T>
  __attribute__((target("avx"))) bool RunAvx(std::int32_t begin, std::int32_t end, const Point& centre,
                                             const std::vector<T>& of, std::vector<T>& out) const {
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
        out.push_back(of[k + static_cast<std::size_t>(__builtin_ctz(inside))]);
      }
    }
    return Run(i, end, centre, of, out);
  }

  // Ranks (non-negative, distinct) in increasing order: byte by byte from the lowest,
  // as far as the largest needs; a few hundred of them sort faster so than by
  // comparison.
  static void SortRanks(std::vector<std::int32_t>& ranks, std::vector<std::int32_t>& spare) {
    std::int32_t largest = 0;
    for (const std::int32_t r : ranks) largest = std::max(largest, r);
    spare.resize(ranks.size());
    for (int shift = 0; shift < 31 && (largest >> shift) != 0; shift += 8) {
      std::array<std::int32_t, 257> starts{};
      for (const std::int32_t r : ranks) ++starts[static_cast<std::size_t>((r >> shift & 255) + 1)];
      for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
      for (const std::int32_t r : ranks) spare[static_cast<std::size_t>(starts[static_cast<std::size_t>(r >> shift & 255)]++)] = r;
      ranks.swap(spare);
    }
  }

  // The cloud's points in leaf order (its iterator's): a walk from node to node waits
  // on every load, so the tree is cut into subtrees in leaf order, walked in parallel
  // and joined in that order.
  static void GatherInLeafOrder(const PtCloud& cloud, std::vector<Point*>& out) {
    out.clear();
    std::vector<Octree*> tops, next;
    if (cloud.Root()) tops.push_back(cloud.Root());
    constexpr std::size_t kSubtrees = 64;
    for (bool split = true; split && tops.size() < kSubtrees;) {
      split = false;
      next.clear();
      for (Octree* node : tops) {
        const OctreeChildren* children = node->Children();
        if (!children) {
          next.push_back(node);
          continue;
        }
        for (Octree* child : children->child)
          if (child) next.push_back(child);
        split = true;
      }
      tops.swap(next);
    }
    std::vector<std::vector<Point*>> parts(tops.size());
    ForBlocks(static_cast<std::int64_t>(tops.size()), 1, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t t = begin; t < end; ++t) {
        const auto i = static_cast<std::size_t>(t);
        AppendLeafPoints(tops[i], parts[i]);
      }
    });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    out.reserve(total);
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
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
  std::vector<float> xs_, ys_, zs_, nxs_, nys_, nzs_;
  bool avx_ = false;
  std::vector<const Point*> points_;
  std::vector<std::int32_t> ranks_;  // of points_, in ordered_
  std::vector<Point*> ordered_;      // the cloud's points in leaf order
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

  // The features' own neighbourhoods keep the octree's order (the descriptor sums
  // follow it): the grid's search sorted by leaf rank, the octree's where the grid
  // cannot answer. Loops run on the task pool: their iterations are independent.
  const RadiusGrid grid(points, radius);
  std::vector<std::vector<Point*>> found(work.size());
  // Per search block: the highest pool slot met, and whether a point had none.
  constexpr std::int64_t kSearchBlock = 8;
  const std::int64_t searchBlocks = (count + kSearchBlock - 1) / kSearchBlock;
  std::vector<std::int32_t> blockSlots(static_cast<std::size_t>(searchBlocks), 0);
  std::vector<char> blockUnslotted(static_cast<std::size_t>(searchBlocks), 0);
  TaskPool::Instance().Run(static_cast<int>(searchBlocks), [&](int t) {
    const auto block = static_cast<std::size_t>(t);
    const std::int64_t begin = static_cast<std::int64_t>(block) * kSearchBlock;
    const std::int64_t end = std::min(begin + kSearchBlock, count);
    OctreeQuery query;
    std::vector<std::int32_t> ranks, spare;
    std::int32_t slots = 0;
    bool unslotted = false;
    for (std::int64_t i = begin; i < end; ++i) {
      auto& list = found[static_cast<std::size_t>(i)];
      const bool gridded = grid.Usable() && grid.FindInOrder(*work[static_cast<std::size_t>(i)], ranks, spare, list);
      if (!gridded) {
        query.centre = *work[static_cast<std::size_t>(i)];
        query.mode = 1;
        query.radius = radius;
        query.squaredRadius = radius * radius;
        query.count = 0;
        list.clear();
        if (points.Search(query))
          list.assign(query.found.begin(), query.found.begin() + std::min(query.count, kOctreeMaxFound));
      }
      for (const Point* p : list) {
        slots = std::max(slots, p->index + 1);
        unslotted = unslotted || p->index < 0;
      }
    }
    blockSlots[block] = slots;
    blockUnslotted[block] = static_cast<char>(unslotted);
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
    for (const Point* p : grid.Points()) {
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
  const bool columns = grid.Usable() && HasVectorPairs();
  ForBlocks(entryCount, 32, [&](std::int64_t begin, std::int64_t end) {
    std::vector<const Point*> near;
    if (!columns) near.reserve(static_cast<std::size_t>(kOctreeMaxFound));
    NeighbourColumns& c = ThreadColumns();
    for (std::int64_t e = begin; e < end; ++e) {
      PointSpfh& entry = *new (&entries[static_cast<std::size_t>(e)]) PointSpfh{*entryPoints[static_cast<std::size_t>(e)], {}};
      int m = 0;
      if (columns && grid.FindColumns(entry.point, c, m))
        ComputeSpfhColumns(entry, c, m);
      else if (!columns && grid.Usable() && grid.Find(entry.point, near))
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
