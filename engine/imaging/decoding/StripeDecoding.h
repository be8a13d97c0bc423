#pragma once
// The passes of stripe decoding, in the order the decoder runs them. Coarse stripes
// take their code from the working depth range alone; medium and fine stripes are
// predicted from decoded stripes to their left and right in the stripe map; the
// label test, the depth window, the near-row test and the order passes remove what
// does not fit.
#include <array>
#include <span>

#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/memory/TImage.h"
#include "engine/imaging/decoding/LineCodeTables.h"
#include "engine/imaging/decoding/StripeMap.h"
#include "engine/imaging/peaks/StripePeak.h"

namespace quarra {

// What the passes of one frame share.
struct DecodeContext {
  const CalibrationParameters& calibration;
  const LineCodeTables& tables;
  StripeMap& map;
  std::array<int, 2> size;  // {width, height} of the decoded images
  int rowStep = 3;
  float depthBias = 6.5f;
};

// The working depth range of a decoded stripe, bounds excluded.
constexpr float kDepthWindowNear = 11.0f;
constexpr float kDepthWindowFar = -18.0f;

// z of (col, row, code) with the row of the decoded images as it stands (not
// multiplied by the row step).
float DecodedDepth(const CalibrationParameters& calibration, float col, int row, float code);
inline bool InDepthWindow(float z) { return z > kDepthWindowFar && z < kDepthWindowNear; }

// Sorts by row, column and label, then checks every labelled stripe against the
// stripes of its row within `radius` columns: valid when the patterns seen there fit
// its label, confirmed when valid and stronger than `threshold`.
void ValidateLabels(std::span<StripePeak> list, float radius, int threshold);

// The coarse, medium and first fine passes on list A, each followed by the order
// pass and an update of the stripe map.
void DecodeCoarseAndMedium(std::span<StripePeak> listA, const DecodeContext& context);

// In the top 40 % of the decoded rows, a stripe deeper than the row's bound loses its
// code and validity.
void CheckNearRows(std::span<StripePeak> list, const DecodeContext& context);

// Puts every valid decoded stripe of labels lo..hi into the map (later records win a
// cell), then fills the map's short gaps.
void PushToStripeMap(std::span<const StripePeak> list, int lo, int hi, StripeMap& map);

// Drops the valid stripes of list B outside the central region of interest and
// returns the minimum point count for such a frame.
int ApplyRoi(std::span<StripePeak> listB, const DecodeContext& context, std::array<int, 2> cameraResolution,
             std::array<int, 2> roi, int pointCloudLowerLimit);

// Drops the valid stripes whose segmentation-mask pixel is 0; the mask is in camera
// orientation, mirrored left to right against the decoded images. Stripes whose pixel
// lies outside the mask are kept. Returns the minimum point count scaled by the share
// of stripes kept.
int ApplyMask(const TImage<unsigned char, 2>& mask, std::span<StripePeak> listB, int rowStep,
              int pointCloudLowerLimit);

// Takes the records of one decoded row of list B, in list order, once the fine pass
// has finished with them. Called on the pool's threads, for several rows at once.
class FineRowSink {
 public:
  virtual void TakeRow(std::span<const StripePeak> listB, std::span<const int> records) = 0;

 protected:
  ~FineRowSink() = default;
};

// Predicts the code of every valid, strong enough stripe of list B from the map, then
// enforces the code order on the whole list; row by row on the pool, each row handed
// to `sink` (when given) as soon as it is done.
void DecodeFine(std::span<StripePeak> listB, const DecodeContext& context, float minStrength,
                FineRowSink* sink = nullptr);

}  // namespace quarra
