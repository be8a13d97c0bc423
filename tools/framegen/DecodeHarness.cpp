/*
 * Drives one synthetic frame at a time through the front end and the decoder, and scores a depth
 * image against the generator's ground truth. Run fills the held inputs at the stored row step,
 * then decodes and post-processes them. The scorer stands apart from the harness: its caller
 * passes the image, the truth and the row step the image was decoded with.
 */
#include "tools/framegen/DecodeHarness.h"

#include <cmath>
#include <set>

namespace quarra::framegen {

DepthScore ScoreDepthImage(const DepthImageBuilder::Image& image, const GroundTruth& truth,
                           const CalibrationParameters& calibration, int rowStep, float bound, int margin) {
  DepthScore score;
  CalibrationParameters model(calibration);
  model.SelectResolution(kWidth, kHeight);
  const int W = image.GetDim(0), H = image.GetDim(1);
  const DepthPoint* cells = image.GetData();
  double sum = 0.0;
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      const DepthPoint& p = cells[static_cast<std::size_t>(r) * W + c];
      if (!(p.weight > 0.0f)) continue;
      ++score.points;
      float col, row, code;
      model.Project({p.x, p.y, p.z}, col, row, code);
      const int x = static_cast<int>(std::lround(col)), y = static_cast<int>(std::lround(row));
      // Stands for a point that projects outside the image or onto an unseen pixel. It reaches
      // maxError unchanged, while the sum for the rms caps each error at 1e3.
      double error = 1e9;
      if (x >= 0 && x < kWidth && y >= 0 && y < kHeight && truth.Seen(x, y))
        error = std::fabs(p.z - truth.PointAt(x, y).z);
      if (error > bound) ++score.offSurface;
      score.maxError = std::max(score.maxError, error);
      sum += std::min(error, 1e3) * std::min(error, 1e3);
    }
  score.rms = score.points ? std::sqrt(sum / score.points) : 0.0;
  // Cells within a period of 6 codes follow ascending code: 1, 2.5, 4, 5.5 are labels 7, 8, 6, 9.
  // Label 6 at code 16 gives period 2 and cell 2 * 4 + 2 = 10.
  static constexpr int kSub[4] = {2, 0, 1, 3};
  std::set<std::pair<int, int>> expected;
  for (const FineCrossing& f : truth.FineCrossings(calibration, rowStep, margin))
    expected.insert({f.row, static_cast<int>(f.code * 0.166667f) * 4 + kSub[f.label - 6]});
  score.expectedCells = static_cast<int>(expected.size());
  for (const auto& [r, c] : expected)
    if (r < H && c < W && cells[static_cast<std::size_t>(r) * W + c].weight > 0.0f) ++score.decodedExpected;
  return score;
}

DecodeHarness::DecodeHarness(int rowStep)
    : processing_(holder_), inputs_(std::make_unique<DecoderInputs>()), rowStep_(rowStep) {
  SystemParameters& system = SystemParameters::Instance();
  system.Calibration().SelectResolution(kWidth, kHeight);
  const float sigmas[2] = {2.0f, 4.0f};
  ImageProcessorManager::Initialize(holder_, PlatformDevice{PlatformVendor::CPU, 0}, sigmas, {kWidth, kHeight}, 2);
  system.Algorithm().Modify([&](AlgorithmParameters& a) { a.rangeImagingVerticalDownsampling = rowStep; });
  decoder_.Initialize(system, processing_);
  // Captures this and reads useMask_ when called, so Run sets the flag before Decode and the
  // harness must stay at its address.
  maskAvailable_ = [this] { return useMask_; };
}

// Run decimates by rowStep_, so the member, the system parameter and the decoder have to change
// together.
void DecodeHarness::SetRowStep(int rowStep) {
  rowStep_ = rowStep;
  SystemParameters& system = SystemParameters::Instance();
  system.Algorithm().Modify([&](AlgorithmParameters& a) { a.rangeImagingVerticalDownsampling = rowStep; });
  decoder_.Update(system, processing_);
}

bool DecodeHarness::Run(Frame& frame, bool cropToRoi, bool useMask) {
  if (!PrepareDecoderInputs(frame, processing_, rowStep_, *inputs_)) return false;
  useMask_ = useMask;
  if (!decoder_.Decode(inputs_->Images(), inputs_->mask, &inputs_->color, cropToRoi, maskAvailable_)) return false;
  decoder_.PostProcess();
  return true;
}

}  // namespace quarra::framegen
