// Pattern preparation per frame, each variant timed beside the same steps written
// with OpenCV's 3 by 3 morphology, so the counter vs_opencv reads as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <opencv2/core/utility.hpp>

#include "engine/imaging/preparation/PreparePatternImages.h"
#include "platform/Os.h"

namespace {

constexpr int kW = 544, kH = 240;

struct Frame {
  std::vector<unsigned char> pattern[3], pairs[4];
};

Frame MakeFrame() {
  Frame f;
  std::mt19937 rng(9);
  for (int p = 0; p < 3; ++p) {
    f.pattern[p].resize(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
      const int x = i % kW;
      // Vertical stripes 8 pixels wide, bright in one pattern at a time: columns 0 to 7 in pattern
      // 0, 8 to 15 in pattern 1, 16 to 23 in pattern 2, then pattern 0 again. The noise of 0 to 7
      // makes bright 200 to 207 and dark 15 to 22.
      f.pattern[p][i] = std::uint8_t(((x / 8) % 3 == p ? 200 : 15) + rng() % 8);
    }
  }
  for (int k = 0; k < 4; ++k) {
    f.pairs[k].resize(kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
      // Images 0 and 2 are bright on the even stripes, 1 and 3 on the odd ones, so 0 with 1 and 2
      // with 3 are the opposites that Suppress subtracts.
      const bool on = (((i % kW) / 8) % 2 == 0) == (k % 2 == 0);
      f.pairs[k][i] = std::uint8_t((on ? 180 : 30) + rng() % 8);
    }
  }
  return f;
}

void Load(const Frame& f, quarra::PatternImages& im) {
  for (int p = 0; p < 3; ++p) {
    im.pattern[p].Allocate({kW, kH}, {1, 1});
    std::memcpy(im.pattern[p].GetData(), f.pattern[p].data(), kW * kH);
  }
  for (int k = 0; k < 4; ++k) {
    im.pairs[k].Allocate({kW, kH}, {1, 1});
    std::memcpy(im.pairs[k].GetData(), f.pairs[k].data(), kW * kH);
  }
}

// The same sequence with OpenCV on images of `type` (CV_8U or CV_32F).
struct OpenCvPreparation {
  cv::Mat P[6], Q[4], S, d, e, o, mask;
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
  int type = CV_8U;

  void Load(const Frame& f) {
    // The Mat only wraps the frame's bytes. The const_cast is there for its constructor; convertTo
    // writes to P alone, so the frame stays unchanged.
    for (int p = 0; p < 3; ++p) cv::Mat(kH, kW, CV_8U, const_cast<unsigned char*>(f.pattern[p].data())).convertTo(P[p], type);
    for (int k = 0; k < 4; ++k) cv::Mat(kH, kW, CV_8U, const_cast<unsigned char*>(f.pairs[k].data())).convertTo(Q[k], type);
  }
  void Clip(cv::Mat& a, double below) {
    // Values under `below` become 0.
    cv::threshold(a, a, type == CV_8U ? below - 1 : std::nextafter(below, 0.0), 0, cv::THRESH_TOZERO);
  }
  void Suppress(cv::Mat& a, cv::Mat& b) {
    // Both differences are taken before a or b is replaced, since each needs the other's old
    // value. Values 180 and 30 become 150 and 0; 32 and 30 both become 0, as a difference of 2 is
    // under the limit of 4.
    cv::Mat na, nb;
    cv::subtract(a, b, na);
    cv::subtract(b, a, nb);
    // Byte subtraction stops at 0 by itself; floats go negative and need the clamp.
    if (type != CV_8U) {
      cv::max(na, 0, na);
      cv::max(nb, 0, nb);
    }
    Clip(na, 4);
    Clip(nb, 4);
    a = na;
    b = nb;
  }
  void SubtractDilated(cv::Mat& a, const cv::Mat& b) {
    // The 3 by 3 maximum widens b by one pixel on each side, so a also loses its pixels right
    // beside a bright area of b.
    cv::dilate(b, d, kernel);
    cv::subtract(a, d, a);
    Clip(a, 3);
  }
  // Erosion followed by dilation wipes out spots that cannot hold a 3 by 3 square. Pixels where
  // that result is under 3 become 0; the rest keep their own values, not the smoothed ones.
  void RemoveSpecks(cv::Mat& a) {
    cv::erode(a, e, kernel);
    cv::dilate(e, o, kernel);
    cv::compare(o, 3, mask, cv::CMP_LT);
    a.setTo(0, mask);
  }
  void Run() {
    Suppress(Q[0], Q[1]);
    Suppress(Q[2], Q[3]);
    const int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
      // P[3 + i] and S each start from the pattern and lose a different one of the other two;
      // their sum goes to P[3 + i]. P[0] to P[2] must stay unchanged until this loop ends, as
      // later rounds read them.
      P[i].copyTo(P[3 + i]);
      P[i].copyTo(S);
      SubtractDilated(P[3 + i], P[others[i][0]]);
      RemoveSpecks(P[3 + i]);
      SubtractDilated(S, P[others[i][1]]);
      RemoveSpecks(S);
      cv::add(P[3 + i], S, P[3 + i]);
      if (type != CV_8U) cv::min(P[3 + i], 255, P[3 + i]);
    }
    // A loop of its own, because each pattern needs the finished P[3] to P[5] of the other two.
    for (int i = 0; i < 3; ++i) {
      P[3 + i].copyTo(P[i]);
      SubtractDilated(P[i], P[3 + others[i][0]]);
      SubtractDilated(P[i], P[3 + others[i][1]]);
    }
    if (type == CV_8U) {
      cv::Mat f;
      for (auto& m : P) m.convertTo(f, CV_32F);
      for (auto& m : Q) m.convertTo(f, CV_32F);
    }
  }
};

// kFloat: the float variant; kFused: PrepareForEnhancement (the float variant with
// mirroring and the square-root map, which the OpenCV side leaves out).
template <bool kFloat, bool kFused = false>
void BM_PreparePatternImages(benchmark::State& state) {
  os::DetectCpuFeatures();
  // OpenCV on one thread: with OMP_NUM_THREADS=1 the ratio compares the code alone.
  cv::setNumThreads(1);
  const Frame frame = MakeFrame();
  quarra::PatternImages ours;
  OpenCvPreparation cv;
  cv.type = kFloat ? CV_32F : CV_8U;
  double oursSeconds = 0, cvSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // Both sides get the frame afresh before t0, since the preparation overwrites its images and
    // loading is not to be timed.
    Load(frame, ours);
    cv.Load(frame);
    const auto t0 = Clock::now();
    const bool ok = kFused   ? quarra::PrepareForEnhancement(ours, true)
                    : kFloat ? quarra::PreparePatternImagesFloat(ours)
                             : quarra::PreparePatternImagesByte(ours);
    const auto t1 = Clock::now();
    cv.Run();
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(ok);
    const double mine = std::chrono::duration<double>(t1 - t0).count();
    oursSeconds += mine;
    cvSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(mine);
  }
  // Total time over total time, with 0 standing for no OpenCV time measured.
  state.counters["vs_opencv"] = cvSeconds > 0 ? oursSeconds / cvSeconds : 0;
  state.counters["avx"] = os::HasAvx();
}
BENCHMARK_TEMPLATE(BM_PreparePatternImages, false)->Name("PreparePatternImagesByte")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PreparePatternImages, true)->Name("PreparePatternImagesFloat")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PreparePatternImages, true, true)->Name("PrepareForEnhancement")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
