// Stripe enhancement and peak detection of one frame (ten 544 x 240 images, scales 2
// and 4, global contrast), against the same Hessian ridge filter built from OpenCV's
// separable filter.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/BusyProcess.h"
#include "engine/imaging/enhancement/ContrastParameters.h"
#include "engine/imaging/peaks/DetectPeaks.h"
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"
#include "engine/imaging/enhancement/ScaleKernels.h"
#include "engine/imaging/enhancement/tests/stripe_fixture.h"

namespace {

using quarra::testing::StripeFrame;

// Both filters are built from these two scales, so their results can be compared pixel by pixel.
const float kSigmas[] = {2.0f, 4.0f};
// Every image of the frame gets this same set; of its values the peer filter reads only
// smoothFactor.
const quarra::EnhanceParam kParam{0.4f, 0, 7};

// Both filters overwrite their input, so raw keeps the untouched frame and work is the copy that
// gets filtered.
struct Workload {
  StripeFrame raw = quarra::testing::MakeStripeFrame();
  StripeFrame work = quarra::testing::MakeStripeFrame();
  std::vector<quarra::EnhanceParam> params = std::vector<quarra::EnhanceParam>(StripeFrame::kImages, kParam);

  // Copies into the buffers work already owns, so image pointers taken before a Reset stay usable
  // after it.
  void Reset() {
    for (int i = 0; i < StripeFrame::kImages; ++i)
      std::copy_n(raw.images[i]->GetData(), raw.images[i]->GetElementCount(), work.images[i]->GetData());
  }
};

// Built on the first call and then shared by the benchmarks. Each one finds work as the last one
// left it, hence the Reset before a run.
Workload& Shared() {
  static Workload workload;
  return workload;
}

// The same filter with cv::sepFilter2D: stretched image, three separable passes per
// scale with mirrored borders, ridge response, maximum over scales, even rows.
class PeerFilter {
 public:
  PeerFilter() {
    for (float sigma : kSigmas) {
      quarra::ScaleKernels k;
      quarra::MakeScaleKernels(sigma, k);
      // The true flag makes each Mat copy its coefficients; k goes away at the end of the loop
      // pass, and a Mat that only pointed into it would dangle.
      scales_.push_back({sigma, cv::Mat(k.gauss, true), cv::Mat(k.firstDerivative, true),
                         cv::Mat(k.secondDerivative, true)});
    }
  }

  void Run(quarra::TImage<float, 2>& image) {
    const int W = image.GetDim(0), H = image.GetDim(1);
    // Wraps the image's own memory without a copy, so the row copies at the end of Run write the
    // result straight into the image.
    cv::Mat raw(H, W, CV_32F, image.GetData());
    float contrast = 0.0f;
    quarra::ComputeGlobalContrast(image, 5, kParam.smoothFactor, contrast);
    cv::resize(raw, stretched_, cv::Size(W, 2 * H), 0, 0, cv::INTER_NEAREST);
    // create keeps the buffer when the size is unchanged, so the previous image's result is still
    // there. It must be zeroed, because pixels without a ridge are skipped below and the others
    // take a maximum.
    best_.create(2 * H, W, CV_32F);
    best_.setTo(0.0f);
    for (const Scale& s : scales_) {
      // The first kernel runs along x and the second along y, so smoothing in x with the second
      // derivative in y gives dyy.
      cv::sepFilter2D(stretched_, dyy_, CV_32F, s.g, s.g2, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
      cv::sepFilter2D(stretched_, dxy_, CV_32F, s.g1, s.g1, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
      cv::sepFilter2D(stretched_, dxx_, CV_32F, s.g2, s.g, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
      // Derivatives shrink as the smoothing grows; the factor sigma squared, 4 and 16 here, makes
      // the two scales comparable before the maximum is taken.
      const float s2 = s.sigma * s.sigma;
      // The peer stays on OpenCV's own thread pool.
      cv::parallel_for_(cv::Range(0, 2 * H), [&](const cv::Range& rows) {
      // Each row belongs to one range only, so the threads write to best_ without a lock.
      for (int y = rows.start; y < rows.end; ++y) {
        const float *pyy = dyy_.ptr<float>(y), *pxy = dxy_.ptr<float>(y), *pxx = dxx_.ptr<float>(y);
        float* o = best_.ptr<float>(y);
        for (int x = 0; x < W; ++x) {
          const float a = s2 * pyy[x], b = s2 * pxy[x], c = s2 * pxx[x];
          // Eigenvalues of the 2 x 2 Hessian as mean plus and minus root. With a = -6, b = 0, c =
          // -2: A = -4, B = 2, so l1 = -2 and l2 = -6.
          const float A = (a + c) * 0.5f, B = std::sqrt((a - c) * (a - c) * 0.25f + b * b);
          float l1 = A + B, l2 = A - B;
          if (std::fabs(l1) > std::fabs(l2)) std::swap(l1, l2);
          // l2 now has the larger magnitude, and a negative one means a bright ridge. Skipping the
          // rest also keeps zero out of the division; in the example r = 1/3 and the last factor
          // is about 251.5.
          if (!(l2 < 0.0f)) continue;
          const float r = l1 / l2;
          const float v = (1.0f - std::exp(-(l1 * l1 + l2 * l2) / contrast)) * (std::exp(-(r * r) / 8.0f) * 255.0f);
          o[x] = std::max(o[x], v);
        }
      }
      });
    }
    // Stretched rows 2i and 2i + 1 both came from image row i; the even one is kept, which brings
    // the result back to H rows.
    for (int i = 0; i < H; ++i) best_.row(2 * i).copyTo(raw.row(i));
  }

 private:
  struct Scale {
    float sigma;
    cv::Mat g, g1, g2;
  };
  std::vector<Scale> scales_;
  cv::Mat stretched_, best_, dyy_, dxy_, dxx_;
};

// The CPU filter and the peer use different thread pools; setting both gives them the same number
// of threads.
void SetThreads(int threads) {
  omp_set_num_threads(threads);
  cv::setNumThreads(threads);
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
  b->Arg(1);
  b->Arg(8);
  // On a machine with 8 processors this would repeat the case above.
  if (omp_get_num_procs() != 8) b->Arg(omp_get_num_procs());
  // Wall time is what counts here, as the main thread's CPU time leaves out the work of the other
  // threads.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_EnhanceFrameCpu(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  Workload& w = Shared();
  quarra::ImageProcessing_CPU cpu(kSigmas);
  cpu.Init({StripeFrame::kWidth, StripeFrame::kHeight}, 2);
  const auto images = w.work.Pointers();
  for (auto _ : state) {
    // Run replaces its input, so each iteration needs a fresh frame; the copy is kept off the
    // clock.
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    if (!cpu.Run(images, w.params, false)) state.SkipWithError("Run failed");
  }
}
BENCHMARK(BM_EnhanceFrameCpu)->Apply(ThreadArgs);

using quarra::bench::BusyProcess;

// The same frame with one busy process beside it: it should stay near the quiet time.
void BM_EnhanceFrameCpuBusy(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  Workload& w = Shared();
  quarra::ImageProcessing_CPU cpu(kSigmas);
  const auto images = w.work.Pointers();
  BusyProcess busy;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    if (!cpu.Run(images, w.params, false)) state.SkipWithError("Run failed");
  }
}
BENCHMARK(BM_EnhanceFrameCpuBusy)->Apply(ThreadArgs);

void BM_EnhanceFramePeer(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  Workload& w = Shared();
  // Kept across iterations so that its matrices are allocated by the first image and reused
  // afterwards.
  PeerFilter peer;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    for (auto& image : w.work.images) peer.Run(*image);
  }
}
BENCHMARK(BM_EnhanceFramePeer)->Apply(ThreadArgs);

// Both filters on the same frame; "cpu_over_peer" is our time over the peer's, each
// the best of three runs in a row so that neither pays for the other's thread pool
// winding down, and the two results must agree.
void BM_EnhanceFrameRatio(benchmark::State& state) {
  SetThreads(static_cast<int>(state.range(0)));
  Workload& w = Shared();
  quarra::ImageProcessing_CPU cpu(kSigmas);
  PeerFilter peer;
  // The peer gets its own frame, so both results still exist when they are compared.
  StripeFrame peerFrame = quarra::testing::MakeStripeFrame();
  const auto images = w.work.Pointers();
  using Clock = std::chrono::steady_clock;
  // Runs prepare off the clock and run on it, three times, and returns the shortest: 12, 9 and 10
  // ms give 9 ms.
  auto best = [](auto&& prepare, auto&& run) {
    double fastest = 1e30;
    for (int k = 0; k < 3; ++k) {
      prepare();
      const auto t0 = Clock::now();
      run();
      fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return fastest;
  };
  double ours = 0.0, theirs = 0.0, difference = 0.0;
  for (auto _ : state) {
    ours += best([&] { w.Reset(); }, [&] { cpu.Run(images, w.params, false); });
    theirs += best(
        [&] {
          for (int i = 0; i < StripeFrame::kImages; ++i)
            std::copy_n(w.raw.images[i]->GetData(), w.raw.images[i]->GetElementCount(),
                        peerFrame.images[i]->GetData());
        },
        [&] {
          for (auto& image : peerFrame.images) peer.Run(*image);
        });
    // Compares what the last of the three runs left in each frame; difference keeps the largest
    // gap over all images and iterations.
    for (int i = 0; i < StripeFrame::kImages; ++i) {
      const float* a = w.work.images[i]->GetData();
      const float* b = peerFrame.images[i]->GetData();
      for (std::size_t q = 0; q < w.work.images[i]->GetElementCount(); ++q)
        difference = std::max(difference, static_cast<double>(std::fabs(a[q] - b[q])));
    }
  }
  state.counters["cpu_over_peer"] = ours / theirs;
  state.counters["max_difference"] = difference;
  // The response scale reaches up to 255, so this limit allows rounding differences but not a
  // different filter.
  if (difference > 0.05) state.SkipWithError("the peer filter computes something else");
}
BENCHMARK(BM_EnhanceFrameRatio)->Apply(ThreadArgs)->Iterations(3);

void BM_DetectPeaksFrame(benchmark::State& state) {
  Workload& w = Shared();
  w.Reset();
  quarra::ImageProcessing_CPU cpu(kSigmas);
  // Enhancement runs once before the loop, so only peak detection and the clearing of the counts
  // are timed.
  cpu.Run(w.work.Pointers(), w.params, false);
  auto tables = std::make_unique<quarra::PeakTables>();
  auto detector = quarra::CreatePeakDetector();
  detector->Prepare();
  const auto images = w.work.Pointers();
  for (auto _ : state) {
    tables->counts.fill(0);
    benchmark::DoNotOptimize(detector->Detect(images, tables->allPeaks, tables->listA, tables->listB, tables->counts));
  }
}
BENCHMARK(BM_DetectPeaksFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
