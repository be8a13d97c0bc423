/*
 * Finds upright scan bodies in an oriented sample cloud by labelling the samples in stages.
 * Neighbouring normals first give labels 1 to 3, cylinder fits then turn remaining zeros into 4,
 * the label counts around each cylinder and in a sliding window yield body positions, and the
 * samples at those positions finally become 5. The stages communicate through labels_, cylinders_
 * and positions_, so they must run in that order, after SetBounds. Parallel loops write only to
 * their own slot or a reduction, and shared lists grow serially in a fixed order, which keeps
 * results independent of thread timing.
 */
#include "engine/finishing/scanbody/ScanBodyFinder.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <limits>

#include <pcl/common/io.h>
#include <pcl/kdtree/kdtree_flann.h>
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/segmentation/sac_segmentation.h>

namespace quarra {
namespace {

// Windows with no more samples than this are not fitted.
constexpr std::int32_t kMinWindowSamples = 1500;
constexpr int kMinInliers = 100;
// About 45.6 degrees, close to the 0.8 radians given to the segmentation. The cosine is signed and
// measured against +z.
constexpr float kMinAxisCos = 0.7f;
// Stands for a missing mean or distance: every < or > against it is false, so the marking tests
// built on it label nothing.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct Vec3 {
  float v[3];
};

Vec3 Position(const pcl::PointNormal& p) { return {{p.x, p.y, p.z}}; }
Vec3 Normal(const pcl::PointNormal& p) { return {{p.normal_x, p.normal_y, p.normal_z}}; }
Vec3 Minus(const Vec3& a, const Vec3& b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}}; }

// The mean of the chosen positions; not a number when none is chosen.
template <typename Chosen>
Vec3 MeanPosition(const ScanBodyFinder::SampleCloud& samples, Chosen chosen) {
  double sum[3] = {0, 0, 0};
  std::size_t n = 0;
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (chosen(i)) {
      sum[0] += samples[i].x;
      sum[1] += samples[i].y;
      sum[2] += samples[i].z;
      ++n;
    }
  if (n == 0) return {{kNaN, kNaN, kNaN}};
  return {{static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)}};
}

}  // namespace

// The cosine is not clamped, so rounding can take it slightly past 1. Two zero vectors give 100, a
// value no real cosine reaches; a single zero vector gives 0 / 0, which is not a number.
float ScanBodyCos(const float a[3], const float b[3]) {
  const float la = Length(a), lb = Length(b);
  if (la == 0.0f && lb == 0.0f) return 100.0f;
  return (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
}

// Positions and normals are split into two clouds because the cylinder segmentation takes them
// separately. Index i means the same sample in samples_, xyz_, normals_ and labels_.
ScanBodyFinder::ScanBodyFinder(SampleCloud::ConstPtr samples)
    : samples_(std::move(samples)),
      xyz_(new pcl::PointCloud<pcl::PointXYZ>),
      normals_(new pcl::PointCloud<pcl::Normal>) {
  if (!samples_) samples_.reset(new SampleCloud);
  count_ = static_cast<std::int32_t>(samples_->size());
  xyz_->resize(samples_->size());
  normals_->resize(samples_->size());
  for (std::size_t i = 0; i < samples_->size(); ++i) {
    const pcl::PointNormal& p = (*samples_)[i];
    (*xyz_)[i] = pcl::PointXYZ(p.x, p.y, p.z);
    (*normals_)[i] = pcl::Normal(p.normal_x, p.normal_y, p.normal_z);
  }
  xyz_->width = normals_->width = static_cast<std::uint32_t>(samples_->size());
  xyz_->height = normals_->height = 1;
  labels_.assign(samples_->size(), 0);
}

// Call before FitCylindersOnGrid and SelectScanBodies, which lay their window grids over these
// bounds. Each maximum comes before its minimum.
void ScanBodyFinder::SetBounds(float xMax, float xMin, float yMax, float yMin, float zMax, float zMin) {
  xMax_ = xMax;
  xMin_ = xMin;
  yMax_ = yMax;
  yMin_ = yMin;
  zMax_ = zMax;
  zMin_ = zMin;
}

// Labels a sample by comparing its normal with those of its k nearest samples. With 70, 2, 160, 5,
// 160, 4 the limits are 35, 32 and 40: label 1 needs more than 35 of the nearest 70 within about
// 2.6 degrees, label 2 more than 32 of 160 within about 6 degrees of perpendicular. Label 2
// overrides 1, and 3 is tried only when neither applies. Earlier labels are overwritten, so this
// must precede the fits.
void ScanBodyFinder::ClassifyPoints(int parallelRank, int parallelDivisor, int perpendicularCount,
                                    int perpendicularDivisor, int k, int spreadDivisor) {
  if (count_ == 0 || k <= 0) return;
  // Sorted results are required: the parallel test below treats r as the distance rank.
  pcl::KdTreeFLANN<pcl::PointNormal> tree(true);
  tree.setInputCloud(samples_);
  const int parallelLimit = parallelRank / parallelDivisor;
  const int perpendicularLimit = perpendicularCount / perpendicularDivisor;
  const int spreadLimit = k / spreadDivisor;
  const SampleCloud& samples = *samples_;

#pragma omp parallel for schedule(dynamic, 64)
  for (std::int32_t i = 0; i < count_; ++i) {
    pcl::Indices neighbours;
    std::vector<float> distances;
    tree.nearestKSearch(static_cast<int>(i), k, neighbours, distances);
    const Vec3 own = Normal(samples[i]);
    int parallel = 0, perpendicular = 0;
    int histogram[21] = {};
    for (std::size_t r = 0; r < neighbours.size(); ++r) {
      const Vec3 other = Normal(samples[neighbours[r]]);
      const float c = ScanBodyCos(own.v, other.v);
      if (std::fabs(c - 1.0f) < 0.001f && static_cast<int>(r) < parallelRank) ++parallel;
      if (std::fabs(c) < 0.1f) ++perpendicular;
      // Zero normals (vertices without triangles) give 100 or not a number: neither
      // parallel nor perpendicular, and in no bin.
      if (!(c >= -1.05f && c <= 1.05f)) continue;
      // For example 0.72 gives 7.7, hence bin 17, while -0.72 gives -6.7, hence bin 4. Truncation
      // makes the middle bin 10 wider than the others, from about -0.15 to 0.05.
      ++histogram[static_cast<int>(10.0f * c + 0.5f) + 10];  // truncated toward zero
    }
    int label = 0;
    if (parallel > parallelLimit) label = 1;
    if (perpendicular > perpendicularLimit) label = 2;
    if (label == 0) {
      int spread = 0;
      // Only cosines from about -0.65 to 0.75 count, so nearly parallel neighbours, which dominate
      // on smooth surfaces, cannot produce label 3. One bin alone must exceed the limit.
      for (int b = -5; b <= 7; ++b) spread = std::max(spread, histogram[b + 10]);
      if (spread > spreadLimit) label = 3;
    }
    labels_[i] = label;
  }
}

std::vector<int> ScanBodyFinder::WindowIndices(float x, float y, float width, float height) const {
  std::vector<int> indices;
  for (std::int32_t i = 0; i < count_; ++i) {
    const pcl::PointNormal& p = (*samples_)[i];
    if (std::fabs(p.x - x) < width / 2 && std::fabs(p.y - y) < height / 2) indices.push_back(i);
  }
  return indices;
}

// Applies the same strict window test as WindowIndices without building the list, so the two must
// change together.
std::int32_t ScanBodyFinder::CountInWindow(float x, float y, float width, float height) const {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    const pcl::PointNormal& p = (*samples_)[i];
    n += std::fabs(p.x - x) < width / 2 && std::fabs(p.y - y) < height / 2;
  }
  return n;
}

// Fits one cylinder to the samples of a window centred on x, y. It writes nothing but fit, which
// lets FitCylindersOnGrid call it from several threads. The contents of fit count only when it
// returns true, since the coefficients may be set before a later test refuses them.
bool ScanBodyFinder::FitWindow(float x, float y, float width, float height, Fit& fit) const {
  const std::vector<int> window = WindowIndices(x, y, width, height);
  if (static_cast<std::int32_t>(window.size()) < kMinWindowSamples) return false;
  pcl::PointCloud<pcl::PointXYZ>::Ptr points(new pcl::PointCloud<pcl::PointXYZ>);
  pcl::PointCloud<pcl::Normal>::Ptr normals(new pcl::PointCloud<pcl::Normal>);
  pcl::copyPointCloud(*xyz_, window, *points);
  pcl::copyPointCloud(*normals_, window, *normals);

  // Without random seeding every fit starts from the same seed: repeatable results.
  pcl::SACSegmentationFromNormals<pcl::PointXYZ, pcl::Normal> segmentation(false);
  segmentation.setModelType(pcl::SACMODEL_CYLINDER);
  segmentation.setMethodType(pcl::SAC_RANSAC);
  segmentation.setOptimizeCoefficients(true);
  segmentation.setNormalDistanceWeight(0.1);
  segmentation.setMaxIterations(1000);
  segmentation.setDistanceThreshold(0.02);
  segmentation.setRadiusLimits(1.5, 3.2);
  segmentation.setAxis(Eigen::Vector3f(0.0f, 0.0f, 1.0f));
  segmentation.setEpsAngle(0.8);
  segmentation.setProbability(0.99);
  segmentation.setInputCloud(points);
  segmentation.setInputNormals(normals);
  pcl::PointIndices inliers;
  // This also runs inside a parallel loop, and an exception must not leave an OpenMP region.
  try {
    segmentation.segment(inliers, fit.coefficients);
  } catch (const std::exception&) {
    return false;  // a window the model cannot be fitted to holds no cylinder
  }
  // A PCL cylinder has seven values: a point on the axis, the axis direction and the radius.
  if (static_cast<int>(inliers.indices.size()) < kMinInliers || fit.coefficients.values.size() != 7) return false;
  const float up[3] = {0.0f, 0.0f, 1.0f};
  const float axis[3] = {fit.coefficients.values[3], fit.coefficients.values[4], fit.coefficients.values[5]};
  if (!(ScanBodyCos(up, axis) >= kMinAxisCos)) return false;
  fit.inliers.clear();
  fit.inliers.reserve(inliers.indices.size());
  // The segmentation numbers the samples of the window copy; window maps them back to indices into
  // the whole cloud.
  for (int local : inliers.indices) fit.inliers.push_back(window[local]);
  return true;
}

// Label 4 goes only to samples still at 0, so labels from ClassifyPoints survive and
// SelectScanBodies can count both kinds. Windows overlap, so one real cylinder may enter the list
// several times.
void ScanBodyFinder::Accept(const Fit& fit) {
  std::lock_guard lock(fitMutex_);
  cylinders_.push_back(fit.coefficients);
  for (int i : fit.inliers)
    if (labels_[i] == 0) labels_[i] = 4;
}

bool ScanBodyFinder::FitCylinderAt(float x, float y, float width, float height) {
  Fit fit;
  if (!FitWindow(x, y, width, height, fit)) return false;
  Accept(fit);
  return true;
}

// Seeds stand 2 apart under larger windows, so a cylinder cut by one window can lie whole in the
// next. With xMin_ at -3.6 the columns start at -3, then -1, 1 and so on. The cheap count filters
// windows before the costly fits.
void ScanBodyFinder::FitCylindersOnGrid(float width, float height) {
  std::vector<std::pair<float, float>> seeds;
  const float yEnd = std::trunc(yMax_);
  for (float y = std::trunc(yMin_); y < yEnd; y += 2.0f)
    for (float x = std::trunc(xMin_); x < xMax_; x += 2.0f)
      if (CountInWindow(x, y, width, height) > kMinWindowSamples) seeds.emplace_back(x, y);

  // Each seed fits into its own slot; accepted fits are then taken in seed order, so
  // the cylinder list does not depend on which fit finishes first.
  std::vector<Fit> fits(seeds.size());
  // Bytes rather than vector<bool>, whose packed bits would make neighbouring parallel writes
  // race.
  std::vector<std::uint8_t> accepted(seeds.size(), 0);
  const auto seedCount = static_cast<std::int64_t>(seeds.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t s = 0; s < seedCount; ++s)
    accepted[s] = FitWindow(seeds[s].first, seeds[s].second, width, height, fits[s]);
  for (std::size_t s = 0; s < seeds.size(); ++s)
    if (accepted[s]) Accept(fits[s]);
}

// Distance of sample i from the endless axis line: t projects the sample onto the axis, and r is
// what remains. Dividing by the squared direction length allows directions that are not unit
// vectors: axis (0, 0, 2) through the origin and sample (3, 4, 10) give t = 5, r = (3, 4, 0) and
// distance 5. Callers check the seven values first.
float ScanBodyFinder::AxisDistance(std::size_t i, const pcl::ModelCoefficients& cylinder) const {
  const pcl::PointNormal& p = (*samples_)[i];
  const float* c = cylinder.values.data();
  const float q[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
  const float t = (q[0] * c[3] + q[1] * c[4] + q[2] * c[5]) / (c[3] * c[3] + c[4] * c[4] + c[5] * c[5]);
  const float r[3] = {q[0] - t * c[3], q[1] - t * c[4], q[2] - t * c[5]};
  return Length(r);
}

// Decides which cylinders are scan bodies by the labels within radius + 0.1 of their axis, the
// inside included. It works on a copy, so labels_ stays intact for the Mark steps, and passes what
// is left to the window search.
void ScanBodyFinder::SelectScanBodies() {
  std::vector<std::int32_t> working = labels_;
  std::int32_t total = 0;
  for (const pcl::ModelCoefficients& cylinder : cylinders_) {
    if (cylinder.values.size() != 7) continue;
    const float radius = cylinder.values[6];
    std::vector<std::int32_t> collected;
    std::int32_t counts[5] = {};
    for (std::int32_t i = 0; i < count_; ++i) {
      if (working[i] == 0 || !(AxisDistance(i, cylinder) < radius + 0.1f)) continue;
      collected.push_back(i);
      if (working[i] > 0 && working[i] < 5) ++counts[working[i]];
    }
    const std::int32_t l1 = counts[1], l2 = counts[2], l3 = counts[3], l4 = counts[4];
    // The fewer fit samples there are, the more label 1 and 2 support is needed: 260 with 60
    // passes, 220 with 60 does not.
    const bool scanBody = l4 > 350 || (l4 > 250 && l1 + l2 > 50) || (l4 > 200 && l1 + l2 > 100);
    if (!scanBody) continue;
    const float ax = cylinder.values[0], ay = cylinder.values[1];
    positions_.emplace_back(ax, ay);
    std::cout << "The SB point: [" << ax << "," << ay << "] 1:" << l1 << ",2:" << l2 << ",3:" << l3
              << ",4:" << l4 << std::endl;
    // Clearing the used samples keeps a second fit of the same body from being counted again, so
    // list order decides which fit wins.
    for (std::int32_t i : collected) working[i] = 0;
    total = std::max(total, l1 + l2 + l4);
  }
  SearchRemainingScanBodies(std::move(working), total);
}

// Takes the best window again and again until none qualifies. The cleared block is as large as the
// 6 x 6 search window, and a winner holds over 100 samples labelled 1 or 2, so each round removes
// labels and the loop ends. A referenceTotal of 0, when no cylinder was accepted, leaves only the
// other limits in force.
void ScanBodyFinder::SearchRemainingScanBodies(std::vector<std::int32_t> workingLabels, std::int32_t referenceTotal) {
  for (;;) {
    const std::vector<std::int32_t> copy = workingLabels;
    float x = 0, y = 0;
    if (!FindBestWindow(copy, xMin_, yMin_, xMax_, yMax_, referenceTotal, x, y)) return;
    positions_.emplace_back(x, y);
    for (std::int32_t i = 0; i < count_; ++i) {
      const pcl::PointNormal& p = (*samples_)[i];
      if (std::fabs(p.x - x) < 3.0f && std::fabs(p.y - y) < 3.0f) workingLabels[i] = 0;
    }
  }
}

bool ScanBodyFinder::FindBestWindow(const std::vector<std::int32_t>& labels, float xStart, float yStart,
                                    float xEnd, float yEnd, std::int32_t referenceTotal, float& outX,
                                    float& outY) const {
  std::vector<std::pair<float, float>> windows;
  for (float y = std::trunc(yStart); y < yEnd; y += 1.0f)
    for (float x = std::trunc(xStart); x < xEnd; x += 1.0f) windows.emplace_back(x, y);
  // The windows are counted side by side, one serial count each (a window is far too
  // little work to share out), then compared in grid order as a serial search would.
  std::vector<LabelCounts> counts(windows.size());
  const auto windowCount = static_cast<std::int64_t>(windows.size());
#pragma omp parallel for schedule(dynamic, 4)
  for (std::int64_t w = 0; w < windowCount; ++w)
    counts[w] = CountLabels(windows[w].first, windows[w].second, 6.0f, 6.0f, labels);

  std::int32_t best = 0;
  std::size_t bestWindow = 0;
  for (std::size_t w = 0; w < windows.size(); ++w) {
    const LabelCounts& c = counts[w];
    int filled = 0;
    for (int l = 1; l <= 4; ++l) filled += c[l] > 20;
    // At least three of the four labels need more than 20 samples each. The strict comparison lets
    // the first window in grid order win a tie.
    if (filled >= 3 && c[1] + c[2] > best) {
      best = c[1] + c[2];
      bestWindow = w;
    }
  }
  if (best == 0) return false;
  const LabelCounts& c = counts[bestWindow];
  // Tested on the winner alone. With a reference of 500, labels 1, 2 and 4 must together exceed
  // 300.
  if (!(best > 100 && c[1] + c[2] + c[4] > 0.6 * referenceTotal)) return false;
  const auto [x, y] = windows[bestWindow];
  std::cout << "Labels:" << c[1] << ", " << c[2] << ", " << c[3] << ", " << c[4] << std::endl;
  std::cout << "The SB point: [" << x << "," << y << "] NUM:" << best << std::endl;
  outX = x;
  outY = y;
  return true;
}

// Samples on the window border are left out, and so are labels outside 0 to 4, which would index
// past the counts. Runs serially because FindBestWindow already calls it in parallel.
ScanBodyFinder::LabelCounts ScanBodyFinder::CountLabels(float x, float y, float width, float height,
                                                        const std::vector<std::int32_t>& labels) const {
  LabelCounts counts{};
  const SampleCloud& samples = *samples_;
  const std::int32_t n = std::min<std::int32_t>(count_, static_cast<std::int32_t>(labels.size()));
  const float x0 = x - width / 2, x1 = x + width / 2, y0 = y - height / 2, y1 = y + height / 2;
  for (std::int32_t i = 0; i < n; ++i) {
    const pcl::PointNormal& p = samples[i];
    const std::int32_t l = labels[i];
    if (l >= 0 && l < 5 && x0 < p.x && p.x < x1 && y0 < p.y && p.y < y1) ++counts[l];
  }
  return counts;
}

// The same count as CountLabels with the samples shared among threads. The plain array is there
// for the reduction, which gives each thread its own counts and adds them up at the end.
ScanBodyFinder::LabelCounts ScanBodyFinder::CountLabelsInWindow(float x, float y, float width, float height,
                                                                const std::vector<std::int32_t>& labels) const {
  std::int32_t counts[5] = {};
  const SampleCloud& samples = *samples_;
  const std::int32_t n = std::min<std::int32_t>(count_, static_cast<std::int32_t>(labels.size()));
  const float x0 = x - width / 2, x1 = x + width / 2, y0 = y - height / 2, y1 = y + height / 2;
#pragma omp parallel for schedule(static) reduction(+ : counts[:5])
  for (std::int32_t i = 0; i < n; ++i) {
    const pcl::PointNormal& p = samples[i];
    const std::int32_t l = labels[i];
    if (l >= 0 && l < 5 && x0 < p.x && p.x < x1 && y0 < p.y && p.y < y1) ++counts[l];
  }
  return {counts[0], counts[1], counts[2], counts[3], counts[4]};
}

// Raises samples to label 5 around cylinders whose axis point lies within 3 of a chosen position
// in both x and y. That includes positions from the window search, so a cylinder refused by
// SelectScanBodies can still be used here.
void ScanBodyFinder::MarkCylinderScanBodies() {
  const SampleCloud& samples = *samples_;
  for (const pcl::ModelCoefficients& cylinder : cylinders_) {
    if (cylinder.values.size() != 7) continue;
    const float ax = cylinder.values[0], ay = cylinder.values[1], radius = cylinder.values[6];
    const bool atScanBody = std::any_of(positions_.begin(), positions_.end(), [&](const auto& p) {
      return std::fabs(ax - p.first) < 3.0f && std::fabs(ay - p.second) < 3.0f;
    });
    if (!atScanBody) continue;

    std::vector<std::int32_t> near, labelled, surface;
    for (std::int32_t i = 0; i < count_; ++i) {
      const float d = AxisDistance(i, cylinder);
      if (d < radius + 0.5f) near.push_back(i);
      if (d < radius + 2.0f && labels_[i] != 0) labelled.push_back(i);
      if (std::fabs(d - radius) < 0.1f) surface.push_back(i);
    }
    if (near.size() < 300) continue;
    std::vector<std::uint8_t> onSurface(samples.size(), 0);
    for (std::int32_t i : surface) onSurface[i] = 1;
    const Vec3 centre = MeanPosition(samples, [&](std::size_t i) { return onSurface[i] != 0; });

    // A scan body's wall faces every way: many surface pairs face each other.
    std::int64_t opposed = 0;
    // An empty surface gives a centre that is not a number, and the distance test at the end then
    // marks nothing.
    const auto surfaceCount = static_cast<std::int64_t>(surface.size());
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : opposed)
    // Inner loops shorten as a grows, hence the dynamic schedule.
    for (std::int64_t a = 0; a < surfaceCount; ++a) {
      const Vec3 na = Normal(samples[surface[a]]);
      for (std::int64_t b = a + 1; b < surfaceCount; ++b) {
        const Vec3 nb = Normal(samples[surface[b]]);
        opposed += ScanBodyCos(na.v, nb.v) < -0.5f;
      }
    }
    // Opposed means more than 120 degrees apart. Normals spread evenly round a full wall give a
    // share of about 1/3; a half wall gives about (60 / 180) squared = 0.11 and is skipped.
    const double pairs = static_cast<double>(surfaceCount) * static_cast<double>(surfaceCount - 1) / 2.0;
    const double share = pairs > 0 ? static_cast<double>(opposed) / pairs : std::numeric_limits<double>::quiet_NaN();
    if (share < 0.15) continue;

    double spread = 0;
    for (std::int32_t i : labelled) {
      const Vec3 d = Minus(Position(samples[i]), centre);
      spread += Length(d.v);
    }
    const float meanDistance = labelled.empty() ? kNaN : static_cast<float>(spread / labelled.size());
    for (std::int32_t i : near) {
      const Vec3 d = Minus(Position(samples[i]), centre);
      const Vec3 n = Normal(samples[i]);
      // A positive cosine means that the normal points away from the centre, which leaves out
      // surfaces facing inward. Any earlier label is replaced.
      if (Length(d.v) < 1.8f * meanDistance && ScanBodyCos(d.v, n.v) > 0.0f) labels_[i] = 5;
    }
  }
}

// Handles positions that got no label 5 from MarkCylinderScanBodies, so it must run after it.
// Positions are taken one by one: marks set for one can make a close later one count as done.
void ScanBodyFinder::MarkSharpScanBodies() {
  const SampleCloud& samples = *samples_;
  for (const auto& [px, py] : positions_) {
    std::vector<std::uint8_t> near(samples.size(), 0);
    bool marked = false;
    std::int32_t sharp = 0;
    for (std::int32_t i = 0; i < count_; ++i) {
      const float dx = samples[i].x - px, dy = samples[i].y - py;
      if (!(std::sqrt(dx * dx + dy * dy) < 3.9f)) continue;
      near[i] = 1;
      marked |= labels_[i] == 5;
      sharp += labels_[i] == 2;
    }
    if (marked) continue;
    // Past the next test at least 30 samples carry label 2, so this mean is then a real point.
    const Vec3 centre = MeanPosition(samples, [&](std::size_t i) { return near[i] && labels_[i] != 0; });
    if (sharp < 30) continue;
#pragma omp parallel for schedule(static)
    for (std::int32_t i = 0; i < count_; ++i) {
      const Vec3 d = Minus(Position(samples[i]), centre);
      const Vec3 n = Normal(samples[i]);
      // The reach is a ball of radius 5 about the centre, not the 3.9 disc used for counting, so
      // samples outside near can be marked too.
      if (Length(d.v) < 5.0f && ScanBodyCos(d.v, n.v) > 0.0f) labels_[i] = 5;
    }
  }
}

}  // namespace quarra
