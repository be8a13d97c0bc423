// Generator frames through the whole pipeline with the real inference library and its
// stand-in networks: conversion, colour correction, inference on the worker, pattern
// preparation, enhancement, decoding and the view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "engine/core/config/ParameterManager.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/imaging/preparation/ColorCorrection.h"
#include "engine/registration/imu/IMUHelper.h"
#include "engine/imaging/RangeImaging.h"
#include "engine/imaging/tests/support/TiffFixtures.h"
#include "inference/Synaptor.h"
#include "tools/framegen/FrameGenerator.h"

namespace quarra {
namespace {

using namespace framegen;

FrameBuffers Buffers(const Frame& frame, std::size_t entries = kEntries) {
  FrameBuffers out;
  for (std::size_t e = 0; e < entries; ++e) out.push_back({frame.entries[e].data(), frame.entries[e].size()});
  return out;
}

// Colour correction brightens strongly; channels at 0 stay there, so these keep the
// stand-ins' margins: red votes in vivo and is kept, blue is rejected.
constexpr std::array<std::uint8_t, 3> kRed{200, 0, 0};
constexpr std::array<std::uint8_t, 3> kBlue{0, 0, 200};
// Camera columns of the half-width colour image painted blue: they carry decoder
// columns 543 - 2j, the right edge.
constexpr int kBandPixels = 68;
constexpr float kBandStart = kWidth - 2 * kBandPixels;

void Paint(Frame& frame, int bandPixels) {
  for (int row = 0; row < kHeight; ++row)
    for (int j = 0; j < kHalfWidth; ++j) {
      unsigned char* px = frame.entries[7].data() + kColorHeaderBytes + (std::size_t(row) * kHalfWidth + j) * 3;
      const auto& rgb = j < bandPixels ? kBlue : kRed;
      std::copy(rgb.begin(), rgb.end(), px);
    }
}

Frame Render(const Surface& surface, const FrameOptions& options = {}, int bandPixels = 0) {
  Frame frame;
  EXPECT_TRUE(RenderFrame(surface, SystemParameters::Instance().Calibration(), options, frame));
  Paint(frame, bandPixels);
  return frame;
}

// Decoder columns of the view's points.
std::vector<float> Columns(PtCloud& view) {
  CalibrationParameters model(SystemParameters::Instance().Calibration());
  model.SelectResolution(kWidth, kHeight);
  std::vector<float> out;
  for (const Point* p : view.GetPoints()) {
    float col, row, code;
    model.Project({p->x, p->y, p->z}, col, row, code);
    out.push_back(col);
  }
  return out;
}

class RangeImagingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    imaging = new RangeImaging;
    ASSERT_TRUE(imaging->Initiate(SystemParameters::Instance(), ""));
  }
  static void TearDownTestSuite() {
    delete imaging;
    imaging = nullptr;
  }
  // The mode takes effect with the next parameter notification.
  static void SetMode(int mode) {
    ParameterManager::Instance().SetAIMode(mode);
    imaging->Update();
  }
  static bool Run(const Frame& frame, PtCloud& view) { return imaging->Run(Buffers(frame), view); }

  static RangeImaging* imaging;
};
RangeImaging* RangeImagingTest::imaging = nullptr;

TEST_F(RangeImagingTest, FrameIdIsMinusOneAfterInitiate) {
  RangeImaging fresh;
  ASSERT_TRUE(fresh.Initiate(SystemParameters::Instance(), nullptr));
  EXPECT_EQ(fresh.GetFrameId(), -1);
}

TEST_F(RangeImagingTest, PlaneAndSphereInEveryAiMode) {
  struct Case {
    int mode;
    bool classified;  // the classification task ran
    bool masked;      // the segmentation mask vetoed the band
  } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
  const std::pair<const char*, Surface> surfaces[] = {{"plane", Plane{}}, {"sphere", Sphere{{0, 0, -12}, 14}}};
  for (const Case& c : cases) {
    for (const auto& [name, surface] : surfaces) {
      SCOPED_TRACE(std::string(name) + " in AI mode " + std::to_string(c.mode));
      // A fresh inference object tells whether classification ran on this frame.
      RangeImaging local;
      ASSERT_TRUE(local.Initiate(SystemParameters::Instance(), ""));
      ParameterManager::Instance().SetAIMode(c.mode);
      local.Update();
      const Frame frame = Render(surface, {}, kBandPixels);
      PtCloud view(PointCloudParameters{});
      ASSERT_TRUE(local.Run(Buffers(frame), view));
      EXPECT_GE(view.GetPointCount(), 600);
      EXPECT_EQ(!local.Inference().GetPredictResultGroup().empty(), c.classified);
      int inBand = 0, outside = 0;
      for (float col : Columns(view)) (col > kBandStart + 4.0f ? inBand : outside) += 1;
      EXPECT_GT(outside, 500);
      if (c.masked) {
        EXPECT_EQ(inBand, 0);
      } else {
        EXPECT_GT(inBand, 100);
      }
      // After the frame, the colour image is in decoder orientation: the band is on
      // the right until it is mirrored back.
      ASSERT_EQ(local.ColorImage().GetDim(0), kWidth);
      EXPECT_GT(local.ColorImage().GetData()[kWidth - 1].b, local.ColorImage().GetData()[kWidth - 1].r);
      local.MirrorColorImage();
      EXPECT_GT(local.ColorImage().GetData()[0].b, local.ColorImage().GetData()[0].r);
    }
  }
}

// The camera pixel (half-width column j, row) that a view point projects to.
struct Pixel {
  int j, row;
};
Pixel CameraPixel(const Point& p) {
  CalibrationParameters model(SystemParameters::Instance().Calibration());
  model.SelectResolution(kWidth, kHeight);
  float col, row, code;
  model.Project({p.x, p.y, p.z}, col, row, code);
  return {(kWidth - 1 - static_cast<int>(std::lround(col))) / 2, static_cast<int>(std::lround(row))};
}

// The view scored against the surface the generator rendered, the way the decode
// harness scores depth images, but in three dimensions: a point's distance from the
// true surface and its normal against the true one, sign included. The plane is
// tilted and the sphere off the axis, so a negated or swapped coordinate puts the
// points far off. The colour image is red with a green spot: a point seen inside the
// spot carries the spot's corrected colour. The degraded frame has a third of the
// stripe contrast less, ambient light over every pixel and pixel noise.
TEST_F(RangeImagingTest, ViewPointsLieOnTheRenderedSurface) {
  SetMode(2);  // no mask: every decoded point stays
  const float tilt = 20.0f * 3.14159265f / 180.0f;
  const Point3f planeNormal{std::sin(tilt), 0.0f, std::cos(tilt)};
  const Point3f centre{1.5f, -1.0f, -12.0f};
  const float radius = 14.0f;
  FrameOptions degraded;
  degraded.patternAmplitude = 120.0f;
  degraded.fineAmplitude = 65.0f;
  degraded.ambient = 20.0f;
  degraded.noise = 3.0f;
  struct Case {
    const char* name;
    Surface surface;
    bool sphere;
    FrameOptions options;
    int minimumPoints;
    double bound;  // largest distance from the surface: three times the measured one
  };
  const Case cases[] = {
      {"tilted plane", Plane{{0, 0, 0}, planeNormal}, false, {}, 5000, 0.06},     // measured 0.020
      {"sphere", Sphere{centre, radius}, true, {}, 5000, 0.13},                  // 0.043
      {"degraded sphere", Sphere{centre, radius}, true, degraded, 5000, 0.15},  // 0.050
  };
  // The spot: camera columns 90..129 and rows 100..139.
  constexpr int kSpotJ0 = 90, kSpotJ1 = 130, kSpotRow0 = 100, kSpotRow1 = 140;
  const auto inSpot = [](int j, int row, int margin) {
    return j >= kSpotJ0 + margin && j < kSpotJ1 - margin && row >= kSpotRow0 + margin && row < kSpotRow1 - margin;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame = Render(c.surface, c.options);
    unsigned char* pixels = frame.entries[7].data() + kColorHeaderBytes;
    for (int row = kSpotRow0; row < kSpotRow1; ++row)
      for (int j = kSpotJ0; j < kSpotJ1; ++j) {
        unsigned char* px = pixels + (std::size_t(row) * kHalfWidth + j) * 3;
        px[0] = 0;
        px[1] = 200;
        px[2] = 0;
      }
    std::vector<unsigned char> corrected(pixels, pixels + std::size_t(kHalfWidth) * kHeight * 3);
    ASSERT_TRUE(ColorCorrection::CorrectBuffer(corrected.data(), kHalfWidth, kHeight, 3));

    PtCloud view(PointCloudParameters{});
    ASSERT_TRUE(Run(frame, view));
    ASSERT_GE(view.GetPointCount(), c.minimumPoints);
    double worstDistance = 0.0, worstNormal = 1.0;
    int spotPoints = 0, worstColour = 0;
    for (const Point* p : view.GetPoints()) {
      Point3f truth;
      float distance;
      if (c.sphere) {
        const float dx = p->x - centre.x, dy = p->y - centre.y, dz = p->z - centre.z;
        const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
        distance = std::fabs(r - radius);
        truth = {dx / r, dy / r, dz / r};
      } else {
        distance = std::fabs(p->x * planeNormal.x + p->y * planeNormal.y + p->z * planeNormal.z);
        truth = planeNormal;
      }
      worstDistance = std::max<double>(worstDistance, distance);
      worstNormal = std::min<double>(worstNormal, p->nx * truth.x + p->ny * truth.y + p->nz * truth.z);
      const Pixel px = CameraPixel(*p);
      if (inSpot(px.j, px.row, 3)) {
        ++spotPoints;
        const unsigned char* want = corrected.data() + (std::size_t(px.row) * kHalfWidth + px.j) * 3;
        worstColour = std::max({worstColour, std::abs(p->red - want[0]), std::abs(p->green - want[1]),
                                std::abs(p->blue - want[2])});
        EXPECT_GT(p->green, p->red);
      } else if (!inSpot(px.j, px.row, -3)) {
        EXPECT_GT(p->red, p->green);
      }
    }
    EXPECT_LT(worstDistance, c.bound);
    // Normals within 18 degrees of the true ones (measured within 9.4), facing the camera.
    EXPECT_GT(worstNormal, 0.95);
    EXPECT_LE(worstColour, 2);  // measured 0
    EXPECT_GT(spotPoints, 50);
  }
}

// Waits, bounded, for a condition another thread makes true.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The worker is held by a task of the test's own that records when it lets go. With
// segmentation off the question is answered while the worker is still held; with it
// on, the answer comes only after the worker has finished. No timing decides the
// order: a wait that cannot end in time with correct code is the only bounded wait.
TEST_F(RangeImagingTest, MaskQuestionWaitsForTheWorkerOnlyWhenSegmentationIsOn) {
  const Frame frame = Render(Plane{});
  for (int mode : {2, 1}) {
    SCOPED_TRACE("AI mode " + std::to_string(mode));
    SetMode(mode);
    PtCloud view(PointCloudParameters{});
    ASSERT_TRUE(Run(frame, view));
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> workerDone{false};
    RangeImaging::TaskQueue().Enqueue([gate, &workerDone] {
      gate.wait();
      workerDone = true;
    });
    auto answer = std::async(std::launch::async, [&workerDone] {
      const bool mask = imaging->UseSegmentationMask();
      return std::make_pair(mask, workerDone.load());
    });
    if (mode == 2) {
      // Answered with the worker held: however slow the machine, it cannot wait for it.
      EXPECT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      release.set_value();
      const auto [mask, sawWorkerDone] = answer.get();
      EXPECT_FALSE(mask);
      EXPECT_FALSE(sawWorkerDone);
    } else {
      // Held worker: no answer yet (correct code cannot answer, so no load makes this fail).
      EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
      release.set_value();
      const auto [mask, sawWorkerDone] = answer.get();
      EXPECT_TRUE(mask);
      EXPECT_TRUE(sawWorkerDone);
    }
    RangeImaging::TaskQueue().WaitIdle();
  }
}

// The frame is held inside Run at its first wait for the worker (known from the
// inertial sample its conversion hands on); an update meanwhile cannot finish, and
// once it has, the frame's view is complete: the update waited for the frame, not
// only for the worker.
TEST_F(RangeImagingTest, UpdateWaitsForTheRunningFrame) {
  SetMode(1);
  const Frame frame = Render(Plane{});
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  RangeImaging::TaskQueue().Enqueue([gate] { gate.wait(); });
  const int next = imaging->GetFrameId() + 1;
  PtCloud view(PointCloudParameters{});
  auto running = std::async(std::launch::async, [&frame, &view] { return Run(frame, view); });
  ASSERT_TRUE(WaitUntil([next] {
    const auto samples = IMUHelper::Instance().Samples();
    return !samples.empty() && samples.back().frame == next;
  }));
  auto update = std::async(std::launch::async, [] { imaging->Update(); });
  EXPECT_EQ(update.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  release.set_value();
  update.get();
  // Run filled the view before it let the update in.
  EXPECT_GE(view.GetPointCount(), 600);
  EXPECT_TRUE(running.get());
}

// The 41st group taken into the history decides; a frame after a failed decode
// gives none.
TEST_F(RangeImagingTest, TissueVoteDecidesOnTheFortyFirstAcceptedFrame) {
  const Frame good = Render(Plane{});
  FrameOptions dark;
  dark.patternAmplitude = 0.0f;
  dark.fineAmplitude = 0.0f;
  const Frame blank = Render(Plane{}, dark);
  auto run = [](const Frame& frame) {
    PtCloud view(PointCloudParameters{});
    return Run(frame, view);
  };

  SetMode(0);
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(run(good)) << "frame " << i;  // groups 1..20
  EXPECT_FALSE(run(blank));  // group 21: the frame before it was good
  EXPECT_FALSE(imaging->LastDecodeGood());
  ASSERT_TRUE(run(good));  // no group
  for (int i = 1; i <= 19; ++i) ASSERT_TRUE(run(good));  // groups 22..40
  EXPECT_TRUE(imaging->Inference().IsRunClsf());
  ASSERT_TRUE(run(good));  // group 41
  EXPECT_FALSE(imaging->Inference().IsRunClsf());
  EXPECT_TRUE(imaging->Inference().IsRunSeg());  // red votes in vivo
}

TEST_F(RangeImagingTest, ConversionFailuresChangeNothing) {
  SetMode(2);
  const Frame good = Render(Plane{});
  const auto wrongSize = testing::MakeTiff({100, 80}, std::vector<std::uint16_t>(100 * 80, 50));
  struct Case {
    std::string name;
    Frame frame;
    std::size_t entries = kEntries;
  };
  std::vector<Case> cases;
  cases.push_back({"seven entries", good, 7});
  for (int e = 0; e < 7; ++e) {
    const int w = e < 3 ? kHalfWidth : kWidth;
    Case size{"entry " + std::to_string(e) + " of a wrong size", good};
    size.frame.entries[e] = wrongSize;
    cases.push_back(size);
    Case deep{"entry " + std::to_string(e) + " of 16 bits", good};
    testing::TiffSpec spec{w, kHeight};
    spec.bitsPerSample = 16;
    deep.frame.entries[e] = testing::MakeTiff(spec, std::vector<std::uint16_t>(std::size_t(w) * kHeight, 300));
    cases.push_back(deep);
    Case empty{"entry " + std::to_string(e) + " empty", good};
    empty.frame.entries[e].clear();
    cases.push_back(empty);
  }
  Case shortBlock{"short colour block", good};
  shortBlock.frame.entries[7].pop_back();
  cases.push_back(shortBlock);
  Case noBlock{"empty colour block", good};
  noBlock.frame.entries[7].clear();
  cases.push_back(noBlock);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int id = imaging->GetFrameId();
    const auto samples = IMUHelper::Instance().Samples();
    PtCloud view(PointCloudParameters{});
    EXPECT_FALSE(imaging->Run(Buffers(c.frame, c.entries), view));
    EXPECT_EQ(imaging->GetFrameId(), id);
    EXPECT_EQ(IMUHelper::Instance().Samples().size(), samples.size());
    if (!samples.empty()) {
      EXPECT_EQ(IMUHelper::Instance().Samples().back().frame, samples.back().frame);
    }
    EXPECT_EQ(view.GetPointCount(), 0);
  }
  // The same object still takes a good frame.
  PtCloud view(PointCloudParameters{});
  EXPECT_TRUE(Run(good, view));
}

TEST_F(RangeImagingTest, InertialHeaderReachesTheHelper) {
  SetMode(2);
  FrameOptions options;
  options.accelerometer = {100, -200, 16384};
  options.gyroscope = {7, -32767, 32767};
  const Frame frame = Render(Plane{}, options);
  const int before = imaging->GetFrameId();
  PtCloud view(PointCloudParameters{});
  Run(frame, view);
  ASSERT_EQ(imaging->GetFrameId(), before + 1);
  const IMUHelper::Sample s = IMUHelper::Instance().Samples().back();
  EXPECT_EQ(s.frame, before + 1);  // the number before the increment
  const float a = 2.0f / 32767.0f, g = 4.363323129985823f / 32767.0f;
  EXPECT_FLOAT_EQ(s.accelerometer[0], 100 * a);
  EXPECT_FLOAT_EQ(s.accelerometer[1], -200 * a);
  EXPECT_FLOAT_EQ(s.accelerometer[2], 16384 * a);
  EXPECT_FLOAT_EQ(s.gyroscope[0], 7 * g);
  EXPECT_FLOAT_EQ(s.gyroscope[1], -32767 * g);
  EXPECT_FLOAT_EQ(s.gyroscope[2], 32767 * g);
  EXPECT_EQ(s.magnetometer, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
}

// Fine stripes (6, 7) on a bowl, coarse ones (8, 9) 0.05 above it: the registration
// moves the coarse points onto the bowl before they join the view.
TEST_F(RangeImagingTest, CoarseLabelsAreRegisteredOntoTheFineOnes) {
  TImagePool<Point, 2>& image = imaging->PointImage();
  constexpr int kSide = 30;
  ASSERT_TRUE(image.Allocate({kSide, kSide}, {1.0f, 1.0f}));
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c) {
      const bool coarse = (r + c) % 2 == 1;
      const float x = 0.3f * (c - kSide / 2), y = 0.3f * (r - kSide / 2);
      // A bowl, so that the fit is well posed; its normal at (x, y).
      const float k = 0.02f, z = k * (x * x + y * y);
      const float nx = -2 * k * x, ny = -2 * k * y, n = std::sqrt(nx * nx + ny * ny + 1.0f);
      Point p(x, y, z + (coarse ? 0.05f : 0.0f), nx / n, ny / n, 1.0f / n);
      p.label = static_cast<std::uint8_t>(coarse ? 8 + r % 2 : 6 + r % 2);
      image.GetData()[r * kSide + c] = p;
    }
  // Dropped: an empty coarse cell and another label.
  Point empty(100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  empty.label = 8;
  empty.weight = 0.0f;
  image.GetData()[0] = empty;
  Point other(-100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  other.label = 5;
  image.GetData()[2] = other;

  PtCloud view(PointCloudParameters{});
  imaging->AssembleView(view);
  EXPECT_EQ(view.GetPointCount(), kSide * kSide - 2);
  float highest = 0.0f;
  for (const Point* p : view.GetPoints()) {
    EXPECT_LT(std::fabs(p->x), 50.0f);
    highest = std::max(highest, std::fabs(p->z - 0.02f * (p->x * p->x + p->y * p->y)));
  }
  EXPECT_LT(highest, 0.01f);
}

TEST(RangeImagingGray, MeanOfTheBrightestFifthOfTheCentralBlocks) {
  // Blocks of 136 x 60, n = 1632. Outer blocks are white and must not count.
  std::vector<std::uint16_t> pixels(std::size_t(kWidth) * kHeight, 255);
  auto fill = [&](int block, int firstRow, int rows, int value) {
    const int r0 = (block / 4) * 60 + firstRow, c0 = (block % 4) * 136;
    for (int r = r0; r < r0 + rows; ++r)
      for (int c = c0; c < c0 + 136; ++c) pixels[std::size_t(r) * kWidth + c] = std::uint16_t(value);
  };
  for (int block : {5, 6, 9, 10}) fill(block, 0, 60, 40);
  fill(5, 0, 12, 200);  // exactly n pixels: 200
  fill(6, 0, 12, 100);  // 100
  fill(9, 0, 6, 250);   // 816 at 250, then the whole bin of 150: (816*250 + 1360*150) / 2176
  fill(9, 6, 10, 150);
  fill(10, 0, 13, 90);  // one bin past n: 90
  const auto tiff = testing::MakeTiff({kWidth, kHeight}, pixels);
  FrameBuffers frame(4);
  frame[3] = {tiff.data(), tiff.size()};
  EXPECT_FLOAT_EQ(RangeImaging::CalculateGrayValue(frame), (200.0f + 100.0f + 187.5f + 90.0f) / 4.0f);

  frame.resize(3);
  EXPECT_EQ(RangeImaging::CalculateGrayValue(frame), 0.0f);
  // Blocks of 1 x 1 have no brightest fifth.
  const auto tiny = testing::MakeTiff({4, 4}, std::vector<std::uint16_t>(16, 200));
  frame.assign(4, FrameBuffer{});
  frame[3] = {tiny.data(), tiny.size()};
  EXPECT_EQ(RangeImaging::CalculateGrayValue(frame), 0.0f);
  frame[3] = {};
  EXPECT_EQ(RangeImaging::CalculateGrayValue(frame), 0.0f);
}

}  // namespace
}  // namespace quarra
