#pragma once
// An engine whose catalog 0 holds one pass along the synthetic crown row, scanned once
// per test suite, for the refine tests: the host's progress callback, the distance of a
// mesh from the true surface and the transform the jaw alignment recorded. Header only:
// the tests that include it link the scan harness.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/config/SystemParameters.h"
#include "engine/core/memory/ImageTypes.h"
#include "engine/frame/EngineBite.h"
#include "engine/frame/EngineHandle.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "engine/refine/RefineProgress.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra::testing {

struct Distances {
  double mean = 0.0;
  double max = 0.0;
};

// The colour of the images that every fifth frame of the scan brings.
inline constexpr Rgb kViewColour{200, 60, 30};

class RefineScanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = MakeTempFolder("refine_driver");
    WriteCalibration(root_);
    path_ = scanharness::ScanPath();
    if (KXInitialize(root_.c_str(), KX_LIBRARY_VERSION, true) != 1) return;
    GroupedViews* catalog = CurrentEngine()->Catalogs().CreateCatalog(0);
    if (catalog == nullptr) return;
    // The frames are rendered first: the scan step reads a gap of half a second
    // between frames as a pause of the scanner.
    constexpr int kFrames = 100;
    std::vector<scanharness::SyntheticFrame> frames = Render(0, kFrames);
    // Every fifth frame brings a flat colour image of the camera's size, for the
    // texture mapping.
    const auto [width, height] = SystemParameters::Instance().Calibration().CameraResolution();
    ImageRgb_pool colour;
    if (!colour.Allocate({width, height}, {1, 1})) return;
    std::fill(colour.GetData(), colour.GetData() + static_cast<std::size_t>(width) * height, kViewColour);
    for (int k = 0; k < kFrames; ++k) {
      scanharness::SyntheticFrame& f = frames[static_cast<std::size_t>(k)];
      Matrix4x4 pose;
      const ImageRgb_pool* image = k % 5 == 0 ? &colour : nullptr;
      registered_ += catalog->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, image, nullptr) ? 1 : 0;
    }
    // A direction of its own, so that the jaw alignment visibly turns the mesh.
    Matrix4x4 direction;
    direction.Translate(1.0f, -2.0f, 3.0f);
    direction.Rotate(30.0f, 0, 0, 1);
    catalog->SetDirectionMatrix(direction);
    catalog->SetDirectionScore(1.0f);
    SetRefineProgressSleep(&ShortPeriod);
  }
  static void TearDownTestSuite() {
    SetRefineProgressSleep(nullptr);
    KXRelease();
    ShutdownLoggingForTesting();
    std::filesystem::remove_all(root_);
  }
  void SetUp() override {
    // Failures in the suite's set-up would only skip the tests: they fail here.
    ASSERT_NE(CurrentEngine(), nullptr);
    ASSERT_GE(registered_, 98) << "frames of the scan that registered";
    std::lock_guard<std::mutex> guard(progressMutex_);
    progress_.clear();
    callbacks_ = 0;
  }

  // Path frames from .. to - 1, rendered on four threads.
  static std::vector<scanharness::SyntheticFrame> Render(int from, int to) {
    std::vector<scanharness::SyntheticFrame> frames(static_cast<std::size_t>(to - from));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
      workers.emplace_back([&frames, from, to, t] {
        for (int k = from + t; k < to; k += 4)
          frames[static_cast<std::size_t>(k - from)] =
              scanharness::RenderFrame(scanharness::ScanSurface(), path_[static_cast<std::size_t>(k)]);
      });
    for (auto& w : workers) w.join();
    return frames;
  }
  // A new catalog holding path frames from .. to - 1; null when a frame did not register.
  static GroupedViews* ScanCatalog(int id, int from, int to) {
    GroupedViews* catalog = CurrentEngine()->Catalogs().CreateCatalog(id);
    if (catalog == nullptr) return nullptr;
    std::vector<scanharness::SyntheticFrame> frames = Render(from, to);
    for (int k = from; k < to; ++k) {
      scanharness::SyntheticFrame& f = frames[static_cast<std::size_t>(k - from)];
      Matrix4x4 pose;
      if (!catalog->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) return nullptr;
    }
    return catalog;
  }

  // The host's callback: every value it saw.
  static void RecordProgress(int value) {
    std::lock_guard<std::mutex> guard(progressMutex_);
    progress_.push_back(value);
    ++callbacks_;
  }
  static void ShortPeriod(std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

  static int RefineLower() {
    const KXCatalog catalogs[] = {0};
    const KXRefineType types[] = {0};
    return KXStartRefine(catalogs, types, 1, &RecordProgress, 0, 100);
  }
  static std::filesystem::path LowerPly() { return root_ / "Output" / "lower.ply"; }

  // Distances of the mesh's vertices (catalog coordinates) from the true surface.
  static Distances ToSurface(const Mesh& mesh) {
    const scanharness::ScanSurface surface;
    const Matrix4x4& first = path_[0];
    Distances d;
    for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
      const float* p = mesh.GetVertices() + 3 * v;
      float w[3];
      first.TransformPoint(p[0], p[1], p[2], w);
      const double e = std::fabs(surface.Distance(w));
      d.mean += e;
      d.max = std::max(d.max, e);
    }
    if (mesh.GetVertexCount() > 0) d.mean /= mesh.GetVertexCount();
    return d;
  }

  // The transform the alignment recorded for the bite conditioning.
  static std::optional<Matrix4x4> HandOverTransform(int id) {
    const auto& recorded = CurrentEngine()->Bite().conditioning->handoverTransforms;
    auto found = recorded.find(id);
    if (found == recorded.end()) return std::nullopt;
    return found->second;
  }

  static inline std::filesystem::path root_;
  static inline std::vector<Matrix4x4> path_;
  static inline int registered_ = 0;
  static inline std::mutex progressMutex_;
  static inline std::vector<int> progress_;
  static inline std::atomic<int> callbacks_{0};
};

}  // namespace quarra::testing
