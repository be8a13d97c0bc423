/*
 * Takes a frame from ten stripe images to a depth image: list A yields the coarse, medium and
 * first fine codes that fill the stripe map, then list B is decoded against that map and written
 * as points. Initialize has to run before Decode, as it supplies the detector, the tables and the
 * slope; PostProcess works on the points Decode left. Copies of a decoder share one Pimpl, so they
 * also share its frame, buffers and settings.
 */
#include "engine/imaging/decoding/RangeImageDecoder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "engine/core/util/Log.h"
#include "engine/imaging/peaks/DetectPeaks.h"
#include "engine/imaging/decoding/EnforceStripeOrder.h"
#include "engine/imaging/decoding/LineCodeTables.h"
#include "engine/imaging/decoding/StripeDecoding.h"
#include "engine/imaging/decoding/StripeMap.h"

namespace quarra {

// Rows wider than the order pass's scratch are refused before they reach it.
static_assert(RangeImageDecoder::kMaxWidth == kMaxOrderWidth);

namespace {

constexpr int kStripesPerPeriod = 4;
// Depth-image column within a period for labels 6..9: their codes within the period
// are 4, 1, 2.5 and 5.5.
constexpr int kSubColumn[4] = {2, 0, 1, 3};
constexpr float kClusterDistance = 0.3f;
constexpr int kDepthColumns = LineCodeTables::kPeriods * kStripesPerPeriod;

// Writes the fine stripes of each finished row into the depth image. Each cell is
// claimed by the first record of its row that decodes to it, so a row's writes never
// meet in one cell, and rows are written by one thread each.
class DepthWriter final : public FineRowSink {
 public:
  DepthWriter(DepthImageBuilder& depth, const TImage<Rgb, 2>* colorImage) : depth_(depth), color_(colorImage) {}

  void TakeRow(std::span<const StripePeak> listB, std::span<const int> records) override {
    // Pool threads each reuse their own array, so the refill must wipe the record indexes left by
    // the row before.
    thread_local std::array<int, kDepthColumns> owner;
    owner.fill(-1);
    // Code 14.5 of label 8 lies in period 2 (14.5 * 0.166667 = 2.4) and sub-column 1, which makes
    // cell 2 * 4 + 1 = 9.
    auto cell = [](const StripePeak& p) {
      if (p.code < 0.0f || p.label < 6 || p.label > 9) return -1;
      const int period = FinePeriod(p.code);
      if (period < 0 || period >= LineCodeTables::kPeriods) return -1;
      return period * kStripesPerPeriod + kSubColumn[p.label - 6];
    };
    for (const int i : records) {
      const int c = cell(listB[i]);
      if (c >= 0 && owner[c] < 0) owner[c] = i;
    }
    for (const int i : records) {
      const StripePeak& p = listB[i];
      const int c = cell(p);
      if (c < 0 || owner[c] != i) continue;
      depth_.WritePoint(p, c / kStripesPerPeriod, c % kStripesPerPeriod, color_, true);
    }
  }

 private:
  DepthImageBuilder& depth_;
  const TImage<Rgb, 2>* color_;
};

}  // namespace

struct RangeImageDecoder::Pimpl {
  std::optional<LineCodeTables> tables;
  DepthImageBuilder depth;
  StripeMap map;
  // Both pointers are borrowed, so the objects must outlive the Decode calls that use them.
  SystemParameters* systemParameters = nullptr;
  PatternProcessing* patternProcessing = nullptr;
  std::unique_ptr<DetectPeaks> detector;
  std::unique_ptr<PeakTables> peaks;
  // A refused row step keeps this one; the first is the algorithm default.
  int rowStep = 3;
  // Image columns per projector code unit, the scale of the label test's radius and of the stripe
  // map's predictions.
  float slope = 0.0f;
  int minimumPointCount = 0;
  double peakMilliseconds = 0.0;

  bool TakeParameters(SystemParameters& system, PatternProcessing& processing, const char* scope) {
    systemParameters = &system;
    patternProcessing = &processing;
    const int step = system.Algorithm().Copy().rangeImagingVerticalDownsampling;
    if (step < 1) {
      QLOG_ERROR("{}: row step {} refused, keeping {}", scope, step, rowStep);
    } else {
      rowStep = step;
    }
    minimumPointCount = processing.Parameters().pointCloudLowerLimit;
    return step >= 1;
  }
};

RangeImageDecoder::RangeImageDecoder() : pimpl_(std::make_shared<Pimpl>()) {}
RangeImageDecoder::~RangeImageDecoder() = default;

bool RangeImageDecoder::Initialize(SystemParameters& systemParameters, PatternProcessing& patternProcessing) {
  Pimpl& d = *pimpl_;
  const bool accepted = d.TakeParameters(systemParameters, patternProcessing, "RangeImageDecoder::Initialize");
  const CalibrationParameters& calibration = systemParameters.Calibration();
  // Worked out only here, so a changed angle or magnification reaches the slope through Initialize
  // and not through Update.
  d.slope = calibration.TangentOfAngle() * (calibration.ProjectorMagnification() / calibration.CameraMagnification());
  d.detector = CreatePeakDetector();
  d.detector->Prepare();
  if (!d.tables) d.tables.emplace();
  if (!d.peaks) d.peaks = std::make_unique<PeakTables>();
  // False means the row step was refused; the decoder is set up all the same and runs with the
  // step it kept.
  return accepted;
}

void RangeImageDecoder::Update(SystemParameters& systemParameters, PatternProcessing& patternProcessing) {
  pimpl_->TakeParameters(systemParameters, patternProcessing, "RangeImageDecoder::Update");
}

bool RangeImageDecoder::Decode(const std::vector<TImage<float, 2>*>& images, const TImage<unsigned char, 2>& maskImage,
                               const TImage<Rgb, 2>* colorImage, bool cropToRoi,
                               const std::function<bool()>& maskAvailable) {
  Pimpl& d = *pimpl_;
  d.peakMilliseconds = 0.0;
  if (!d.detector || !d.systemParameters || !d.patternProcessing) {
    QLOG_ERROR("RangeImageDecoder::Decode: called before Initialize");
    return false;
  }
  SystemParameters& system = *d.systemParameters;
  const RangeImageParameters parameters = d.patternProcessing->Parameters();
  bool usable = images.size() == kImages;
  int W = 0, H = 0;
  for (std::size_t i = 0; usable && i < images.size(); ++i) {
    const TImage<float, 2>* image = images[i];
    usable = image && image->GetData();
    if (!usable) break;
    if (i == 0) {
      W = image->GetDim(0);
      H = image->GetDim(1);
    }
    usable = image->GetDim(0) == W && image->GetDim(1) == H;
  }
  usable = usable && W <= kMaxWidth && H <= kMaxRows;
  const int rows = usable ? H : 0;
  // Comes before the refusal below: a bad frame has 0 rows here, which clears out the previous
  // frame's points.
  d.depth.Init(LineCodeTables::kPeriods, kStripesPerPeriod, rows, system, parameters.maxDepth, d.rowStep);
  if (!usable) {
    QLOG_ERROR("RangeImageDecoder::Decode: needs {} images of one size up to {}x{} (got {}, first {}x{})", kImages,
               kMaxWidth, kMaxRows, images.size(), W, H);
    return false;
  }
  d.map.Resize(H, d.slope);
  PeakTables& peaks = *d.peaks;
  peaks.counts.fill(0);
  const auto detectStart = std::chrono::steady_clock::now();
  d.detector->Detect(images, peaks.allPeaks, peaks.listA, peaks.listB, peaks.counts);
  d.peakMilliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - detectStart).count();

  const DecodeContext context{system.Calibration(), *d.tables, d.map, {W, H}, d.rowStep, parameters.depthBias};
  int nA = 0;
  for (int label = 0; label <= 6; ++label) nA += peaks.counts[label];
  const std::span<StripePeak> listA(peaks.listA.data(), std::min<std::size_t>(nA, peaks.listA.size()));
  // The radius is 4 code units turned into columns, and the strength threshold loses its fraction
  // (12.7 tests as 12).
  ValidateLabels(listA, 4.0f * d.slope, static_cast<int>(parameters.minStrength));
  DecodeCoarseAndMedium(listA, context);
  // Put overwrites cells but never empties them, so codes that a later order pass dropped would
  // stay in the map. Rebuilding it from the surviving records keeps them from steering the fine
  // pass.
  d.map.Clear();
  PushToStripeMap(listA, 0, 6, d.map);

  int nB = 0;
  // Label 6 counts towards both lists: from list A it refines the map, from list B it becomes
  // points.
  for (int label = 6; label <= 9; ++label) nB += peaks.counts[label];
  const std::span<StripePeak> listB(peaks.listB.data(), std::min<std::size_t>(nB, peaks.listB.size()));
  // Only list B is cropped; the map keeps its stripes outside the region, so stripes at the
  // region's edge can still find neighbours on both sides.
  if (cropToRoi) {
    const auto [cw, ch] = system.Calibration().CameraResolution();
    const auto [rw, rh] = system.RoiSize();
    d.minimumPointCount = ApplyRoi(listB, context, {cw, ch}, {rw, rh}, parameters.pointCloudLowerLimit);
  }
  if (maskAvailable && maskAvailable())
    d.minimumPointCount = ApplyMask(maskImage, listB, d.rowStep, parameters.pointCloudLowerLimit);
  DepthWriter writer(d.depth, colorImage);
  DecodeFine(listB, context, parameters.minStrength, &writer);
  return true;
}

void RangeImageDecoder::PostProcess() {
  Pimpl& d = *pimpl_;
  d.depth.ComputeNormals();
  // Integer division: row step 3 gives 80. TakeParameters lets no step below 1 through, so the
  // divisor is never 0.
  d.depth.RemoveSmallClusters(kClusterDistance, 240 / d.rowStep);
}

int RangeImageDecoder::MinimumPointCount() const { return pimpl_->minimumPointCount; }
double RangeImageDecoder::PeakMilliseconds() const { return pimpl_->peakMilliseconds; }
int RangeImageDecoder::RowStep() const { return pimpl_->rowStep; }
// The reference leads into the shared state, so the next Decode, even through a copy of this
// decoder, changes the image behind it.
DepthImageBuilder::Image& RangeImageDecoder::GetDepthImage() { return pimpl_->depth.GetImage(); }

}  // namespace quarra
