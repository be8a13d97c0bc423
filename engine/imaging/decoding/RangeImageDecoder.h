#pragma once
// Turns the ten enhanced stripe images of a frame into a depth image: finds the
// stripe centres, gives each its projector code (coarse by the depth range, medium
// and fine from their decoded neighbours), drops what breaks the label, depth and
// order tests, and triangulates the fine stripes into the depth image.
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/imaging/decoding/DepthImageBuilder.h"
#include "engine/imaging/enhancement/PatternProcessing.h"

namespace quarra {

class RangeImageDecoder {
 public:
  // Images, in label order: six pattern images then four fine images.
  static constexpr int kImages = 10;
  // The decoder images are at most this large (the detector's limits).
  static constexpr int kMaxWidth = 544;
  static constexpr int kMaxRows = 240;

  RangeImageDecoder();
  ~RangeImageDecoder();
  RangeImageDecoder(const RangeImageDecoder&) = default;  // shares the state
  RangeImageDecoder& operator=(const RangeImageDecoder&) = default;

  // Takes the parameters, builds the peak detector and, the first time, the code
  // tables. A row step below 1 is refused (error line): the previous one stays.
  bool Initialize(SystemParameters& systemParameters, PatternProcessing& patternProcessing);
  // Takes the parameters again after a change; detector and tables stay.
  void Update(SystemParameters& systemParameters, PatternProcessing& patternProcessing);

  // Decodes one frame into the depth image. maskImage: segmentation mask in camera
  // orientation (nonzero keeps); colorImage: the frame's colour image in decoder
  // orientation, may be null; cropToRoi: keep only the central region of interest;
  // maskAvailable: asked once, after the fine stripes are found, whether the mask
  // applies. False, with an error line and an empty depth image, before Initialize
  // or for images that are missing, of different sizes or too large.
  bool Decode(const std::vector<TImage<float, 2>*>& images, const TImage<unsigned char, 2>& maskImage,
              const TImage<Rgb, 2>* colorImage, bool cropToRoi, const std::function<bool()>& maskAvailable);
  // Normals and the cluster filter on the depth image.
  void PostProcess();

  // The fewest points of a good view for the last decoded frame.
  int MinimumPointCount() const;
  int RowStep() const;
  // Milliseconds the last Decode spent finding the stripe peaks.
  double PeakMilliseconds() const;
  DepthImageBuilder::Image& GetDepthImage();

 private:
  struct Pimpl;
  std::shared_ptr<Pimpl> pimpl_;
};

}  // namespace quarra
