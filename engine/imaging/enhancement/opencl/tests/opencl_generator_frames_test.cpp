// The OpenCL back-end against the CPU back-end on synthetic scanner frames, through
// the engine's own preparation and stripe detection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/core/config/SystemParameters.h"
#include "engine/imaging/peaks/DetectPeaks.h"
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"
#include "engine/imaging/enhancement/opencl/ImageProcessing_OpenCL.h"
#include "engine/imaging/enhancement/ImageProcessorManager.h"
#include "engine/imaging/preparation/ImageRows.h"
#include "tools/framegen/FramePipeline.h"

namespace quarra {
namespace {

const bool kAdmitted = setenv(PlatformSelector::kAdmitCpuVariable, "1", 1) == 0;

struct Enhanced {
  framegen::DecoderInputs inputs;
  PeakTables tables;
  int peaks = 0;
};

TEST(OpenCLGeneratorFrames, SameStripesAsTheCpu) {
  ASSERT_TRUE(kAdmitted);
  const float sigmas[] = {2.0f, 4.0f};
  ImageProcessorManager cpuHolder, gpuHolder;
  ASSERT_TRUE(ImageProcessorManager::Initialize(cpuHolder, PlatformDevice{PlatformVendor::CPU, 0}, sigmas,
                                                {544, 240}, 2));
  ASSERT_TRUE(ImageProcessorManager::Initialize(gpuHolder, PlatformDevice{PlatformVendor::Intel, 0}, sigmas,
                                                {544, 240}, 2));
  ASSERT_NE(dynamic_cast<ImageProcessing_OpenCL*>(gpuHolder.Get()), nullptr);
  PatternProcessing cpu(cpuHolder), gpu(gpuHolder);
  auto detector = CreatePeakDetector();
  detector->Prepare();

  const framegen::Surface surfaces[] = {framegen::Plane{{0, 0, 1.5f}, {0.1f, 0.0f, 1.0f}},
                                        framegen::Sphere{{1.0f, -1.0f, -12.0f}, 13.0f}};
  for (const framegen::Surface& surface : surfaces)
    for (bool adaptive : {false, true}) {
      SCOPED_TRACE(std::string(surface.index() == 0 ? "plane" : "sphere") + (adaptive ? " adaptive" : " global"));
      framegen::Frame frame;
      ASSERT_TRUE(framegen::RenderFrame(surface, SystemParameters::Instance().Calibration(), {}, frame));
      Enhanced results[2];
      for (int k = 0; k < 2; ++k) {
        Enhanced& r = results[k];
        ASSERT_TRUE(framegen::PreparePatterns(frame, r.inputs));
        PatternImages& p = r.inputs.patterns;
        std::vector<TImage<float, 2>*> pattern, fine;
        for (auto& image : p.patternFloat) pattern.push_back(&image);
        for (auto& image : p.pairsFloat) fine.push_back(&image);
        ASSERT_TRUE((k == 0 ? cpu : gpu).EnhanceImages(pattern, fine, adaptive));
        for (int i = 0; i < 6; ++i) DecimateRows(p.patternFloat[i], 2, r.inputs.decoderImages[i]);
        for (int i = 0; i < 4; ++i) DecimateRows(p.pairsFloat[i], 2, r.inputs.decoderImages[6 + i]);
        r.tables.counts.fill(0);
        r.peaks = detector->Detect(r.inputs.Images(), r.tables.allPeaks, r.tables.listA, r.tables.listB,
                                   r.tables.counts);
      }
      const Enhanced &reference = results[0], &ours = results[1];

      // Per image: the largest difference and how many stripes the detector finds
      // in both within 0.05 px, on the same row and image.
      for (int i = 0; i < 10; ++i) {
        const TImage<float, 2>& a = reference.inputs.decoderImages[i];
        const TImage<float, 2>& b = ours.inputs.decoderImages[i];
        float worst = 0.0f;
        for (std::size_t q = 0; q < a.GetElementCount(); ++q)
          worst = std::max(worst, std::fabs(a.GetData()[q] - b.GetData()[q]));
        std::multimap<int, float> found;
        for (int q = 0; q < ours.peaks; ++q)
          if (ours.tables.allPeaks[q].label == i) found.emplace(ours.tables.allPeaks[q].row, ours.tables.allPeaks[q].col);
        int total = 0, same = 0;
        for (int q = 0; q < reference.peaks; ++q) {
          const StripePeak& peak = reference.tables.allPeaks[q];
          if (peak.label != i) continue;
          ++total;
          const auto [first, last] = found.equal_range(peak.row);
          for (auto it = first; it != last; ++it)
            if (std::fabs(it->second - peak.col) <= 0.05f) {
              ++same;
              break;
            }
        }
        SCOPED_TRACE("image " + std::to_string(i));
        if (!adaptive && i < 3) {
          // The medium pattern images are mostly black: every fifth pixel (the CPU's
          // histogram) meets stripes so rarely that the range comes out as 1 and the
          // response saturates, where the histogram of every pixel keeps the range.
          // No bound here; the OpenCL run must find at least the CPU's stripes.
          EXPECT_GE(found.size(), static_cast<std::size_t>(total));
          continue;
        }
        // Global: the contrast parameters differ a little (all pixels in 256 bins
        // against every fifth pixel in 255). Adaptive: the windows differ (one per
        // 2 x 2 block, reaching one block further right and down).
        EXPECT_LE(worst, adaptive ? 64.0f : (i < 6 ? 16.0f : 0.01f));
        EXPECT_EQ(found.size(), static_cast<std::size_t>(total));
        EXPECT_GE(same, adaptive ? total * 98 / 100 : total);
      }
    }
}

}  // namespace
}  // namespace quarra
