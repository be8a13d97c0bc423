#pragma once
// Runs synthetic frames through the CPU front end and the decoder, and measures the
// depth image against the frame's ground truth. For tests and benchmarks.
#include <array>
#include <memory>

#include "engine/imaging/enhancement/ImageProcessorManager.h"
#include "engine/imaging/enhancement/PatternProcessing.h"
#include "engine/imaging/decoding/RangeImageDecoder.h"
#include "tools/framegen/FramePipeline.h"

namespace quarra::framegen {

struct DepthScore {
  int expectedCells = 0;   // cells the fine crossings of the truth fill
  int decodedExpected = 0; // of those, cells with a point
  int points = 0;          // cells with a point
  int offSurface = 0;      // points whose depth misses the truth by more than the bound
  double maxError = 0.0;   // largest |z - true z| over the points
  double rms = 0.0;        // root mean square of the depth error
  double Coverage() const { return expectedCells ? static_cast<double>(decodedExpected) / expectedCells : 0.0; }
};

// Depth error of every point of the image against the truth pixel it projects to (a
// point over no surface counts as off); coverage over the truth's fine crossings at
// least `margin` columns inside the seen part of their rows.
DepthScore ScoreDepthImage(const DepthImageBuilder::Image& image, const GroundTruth& truth,
                           const CalibrationParameters& calibration, int rowStep, float bound, int margin = 8);

// The process's system parameters at the raw working size, a CPU enhancement
// back-end of its own and a decoder initialised on them.
class DecodeHarness {
 public:
  explicit DecodeHarness(int rowStep = 3);

  // Sets the row step in the system parameters and passes it to the decoder.
  void SetRowStep(int rowStep);
  // Front end and Decode + PostProcess. cropToRoi and useMask as the engine passes them.
  bool Run(Frame& frame, bool cropToRoi = false, bool useMask = false);

  RangeImageDecoder& Decoder() { return decoder_; }
  PatternProcessing& Processing() { return processing_; }
  SystemParameters& System() { return SystemParameters::Instance(); }
  DecoderInputs& Inputs() { return *inputs_; }
  int RowStep() const { return rowStep_; }

 private:
  ImageProcessorManager holder_;
  PatternProcessing processing_;
  RangeImageDecoder decoder_;
  std::unique_ptr<DecoderInputs> inputs_;
  int rowStep_;
  bool useMask_ = false;
  std::function<bool()> maskAvailable_;
};

}  // namespace quarra::framegen
