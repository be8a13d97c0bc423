// Region growing of the view assignment on 544 x 480 views: GrowViewRegions (marking,
// the 31 x 31 closing that stamps the element only at set-border pixels, the weight
// test) beside OpenCV's closing of the same mask with the same element, as a time
// ratio; and the texture-coordinate transfer from a 50k-vertex source onto a
// 200k-vertex target.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include <opencv2/imgproc.hpp>

#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"
#include "engine/texture/mapper/tests/MapperFixtures.h"
#include "engine/texture/transfer/TransferUV.h"

namespace {

using namespace quarra;

constexpr int kWidth = 544, kHeight = 480;

// `faces` small triangles of view 1 over a disc of radius 150 px, a fifth of them
// assigned to view 2, so view 1's region has holes to close.
struct RegionScene {
  testing::TempRoot root{"regions"};
  testing::StateCore core{nullptr, root.path};
  TextureViews views;
  cv::Mat mask = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
  std::map<std::int32_t, std::int32_t> targets;

  explicit RegionScene(int faces) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), radius(0.0f, 1.0f);
    core.faceCandidates_.resize(static_cast<std::size_t>(faces));
    for (int t = 0; t < faces; ++t) {
      const float a = angle(random), r = 150.0f * std::sqrt(radius(random));
      const int x = 272 + static_cast<int>(r * std::cos(a)), y = 240 + static_cast<int>(r * std::sin(a));
      FaceCandidate c;
      c.view = 1;
      c.weight = 0.5f;
      c.x0 = x, c.x1 = std::min(x + 2, kWidth - 1), c.x2 = x;
      c.y0 = y, c.y1 = y, c.y2 = std::min(y + 2, kHeight - 1);
      core.faceCandidates_[static_cast<std::size_t>(t)].push_back(c);
      core.viewFaces_[1].push_back(t);
      targets[t] = t % 5 == 0 ? 2 : 1;
      if (targets[t] == 1)
        for (const auto& [px, py] : {std::pair{c.x0, c.y0}, std::pair{c.x1, c.y1}, std::pair{c.x2, c.y2}})
          mask.at<std::uint8_t>(py, px) = 1;
    }
    core.imageWidths_[1] = kWidth;
    core.imageHeights_[1] = kHeight;
    core.maxImageWidth_ = kWidth;
    core.maxImageHeight_ = kHeight;
    core.selectedViews_ = {1};
    views.groups[0].pointCount = 1;
    views.images[0] = {TextureViewRecord{1, Matrix4x4(), 1.0f, kWidth, kHeight, nullptr}};
  }
};

void BM_GrowViewRegions(benchmark::State& state) {
  RegionScene scene(static_cast<int>(state.range(0)));
  cv::Mat element(kRegionElementSide, kRegionElementSide, CV_8UC1, const_cast<std::uint8_t*>(RegionElement31()));
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    scene.core.targetViews_ = scene.targets;
    auto t0 = std::chrono::steady_clock::now();
    scene.core.GrowViewRegions(scene.views);
    auto t1 = std::chrono::steady_clock::now();
    cv::Mat closed;
    cv::morphologyEx(scene.mask, closed, cv::MORPH_CLOSE, element, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(closed.data);
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ours_ms"] = 1e3 * ours / static_cast<double>(state.iterations());
  state.counters["opencv_close_ms"] = 1e3 * theirs / static_cast<double>(state.iterations());
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_GrowViewRegions)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// n x n vertices over [0, 10]^2 on a gentle curve, coordinates (x / 10, y / 10).
Mesh Patch(int n, bool withCoordinates) {
  Mesh mesh;
  mesh.SetVertices(n * n, nullptr);
  std::vector<float> uv(2 * static_cast<std::size_t>(n) * n);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      float* p = mesh.GetVertices() + 3 * (r * n + c);
      p[0] = 10.0f * c / (n - 1);
      p[1] = 10.0f * r / (n - 1);
      p[2] = 0.01f * (p[0] - 5.0f) * (p[0] - 5.0f);
      uv[2 * (r * n + c)] = p[0] / 10.0f;
      uv[2 * (r * n + c) + 1] = p[1] / 10.0f;
    }
  const std::vector<std::int32_t> faces = testing::GridFaces(n, n);
  mesh.SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data());
  if (withCoordinates) mesh.SetTextureCoordinates(uv.data());
  return mesh;
}

void BM_TransferUV(benchmark::State& state) {
  Mesh source = Patch(224, true);  // 50,176 vertices
  const Mesh full = Patch(448, false);  // 200,704 vertices
  for (auto _ : state) {
    state.PauseTiming();
    Mesh target = full;
    state.ResumeTiming();
    TransferUV(source, target);
    benchmark::DoNotOptimize(target.GetTextureCoordinates());
  }
  state.counters["source_vertices"] = source.GetVertexCount();
  state.counters["target_vertices"] = full.GetVertexCount();
}
BENCHMARK(BM_TransferUV)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
