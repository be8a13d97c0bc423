// The seam levelling's membrane fill beside a sparse direct solve of the same discrete
// Laplace problem (Eigen SparseLU) on one square region per size: time per call and the
// largest difference between the two fills as counters.
#include <benchmark/benchmark.h>

#include <Eigen/Sparse>
#include <Eigen/SparseLU>

#include <cmath>
#include <map>
#include <random>

#include <opencv2/core.hpp>

#include "engine/texture/mapper/SeamLevelling.h"

namespace {

using namespace quarra;

// A side x side region inside a two-cell frame; ring values random in 60..200.
struct Region {
  // A side of 16 gives a 20 x 20 image with the region in cells 2 to 17 and the area in cells 1 to
  // 18, one cell more on each side.
  explicit Region(int side) : inside(cv::Mat::zeros(side + 4, side + 4, CV_8UC1)), plane(side + 4, side + 4, CV_8UC1) {
    inside(cv::Rect(2, 2, side, side)).setTo(1);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> value(60, 200);
    // The whole plane gets random values, the region's interior included; the fill replaces those.
    for (int y = 0; y < plane.rows; ++y)
      for (int x = 0; x < plane.cols; ++x) plane.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(value(random));
    area = cv::Rect(1, 1, side + 2, side + 2);
  }
  cv::Mat inside, plane;
  cv::Rect area;
};

// Solves 4 u minus the four neighbours = 0 for each interior cell, and returns the plane as
// doubles with only those cells replaced.
cv::Mat EigenFill(const Region& r) {
  cv::Mat out;
  r.plane.convertTo(out, CV_64F);
  // The outermost cells of the region count as known values. For a side of 16 the unknowns are
  // cells 3 to 16, a 14 x 14 box.
  const cv::Rect box(3, 3, r.inside.cols - 6, r.inside.rows - 6);  // interior cells
  const int w = box.width, n = box.width * box.height;
  Eigen::SparseMatrix<double> A(n, n);
  Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
  std::vector<Eigen::Triplet<double>> t;
  t.reserve(static_cast<std::size_t>(n) * 5);
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = y * w + x;
      t.emplace_back(i, i, 4.0);
      const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
      for (int k = 0; k < 4; ++k) {
        const int qx = x + dx[k], qy = y + dy[k];
        // An unknown neighbour becomes a matrix entry, while a known one moves to the right-hand
        // side. A corner cell of the box therefore collects two known values in b.
        if (qx >= 0 && qy >= 0 && qx < w && qy < box.height) t.emplace_back(i, qy * w + qx, -1.0);
        else b[i] += r.plane.at<std::uint8_t>(box.y + qy, box.x + qx);
      }
    }
  A.setFromTriplets(t.begin(), t.end());
  Eigen::SparseLU<Eigen::SparseMatrix<double>> solver(A);
  const Eigen::VectorXd solution = solver.solve(b);
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < w; ++x) out.at<double>(box.y + y, box.x + x) = solution[y * w + x];
  return out;
}

void BM_MembraneFill(benchmark::State& state) {
  const Region r(static_cast<int>(state.range(0)));
  cv::Mat out;
  for (auto _ : state) {
    MembraneFill(r.plane, r.inside, r.area, out);
    benchmark::DoNotOptimize(out.data);
  }
  const cv::Mat exact = EigenFill(r);
  // The fill is read as 8-bit values and the direct solution as doubles, so rounding alone can
  // leave a small difference.
  double worst = 0;
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.cols; ++x) worst = std::max(worst, std::fabs(out.at<std::uint8_t>(y, x) - exact.at<double>(y, x)));
  state.counters["max_difference"] = worst;
}
BENCHMARK(BM_MembraneFill)->Arg(16)->Arg(48)->Arg(128)->Unit(benchmark::kMillisecond);

// The time covers assembly, factorisation and solve together, since EigenFill does all three on
// each call.
void BM_EigenLaplace(benchmark::State& state) {
  const Region r(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(EigenFill(r).data);
}
BENCHMARK(BM_EigenLaplace)->Arg(16)->Arg(48)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
