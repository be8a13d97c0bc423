#pragma once
// Turns one frame of the scanner into a view: reads the frame's seven pattern images
// and its colour block, corrects and widens the colour image, classifies and segments
// it on the inference worker while the patterns are prepared and enhanced, decodes
// the patterns into the depth image, lets the segmentation mask veto decoded points
// and gathers the fine stripes into the view's point cloud.
//
// One object per engine. Run and the destructor come from the scan path one at a
// time; Update may come from the thread that changes the parameters and waits for the
// running frame to end; CalculateGrayValue may run on any thread at any time.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/config/LockedRecord.h"
#include "engine/core/config/Observer.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/cloud/PtCloud.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/memory/TImage.h"
#include "engine/imaging/InferenceTaskQueue.h"
#include "engine/imaging/enhancement/PatternProcessing.h"
#include "engine/imaging/decoding/RangeImageDecoder.h"
#include "engine/imaging/RangeImageStatistics.h"
#include "engine/imaging/preparation/ColorCorrection.h"

namespace quarra {

class Synaptor;
class IcpRegistration;

// One entry of a frame: the bytes as the scanner delivered them. Only read.
struct FrameBuffer {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};
using FrameBuffers = std::vector<FrameBuffer>;

class RangeImaging : public utilities::Observer {
 public:
  // Milliseconds of each stage of the last Run; a stage the frame did not reach is 0.
  // The inference wait is the scan path's waiting for the inference worker, apart
  // from the stage that waited.
  struct StageTimes {
    double conversion = 0.0;       // reading the entries
    double colorCorrection = 0.0;  // correction, widening and mirroring of the colour image
    double preparation = 0.0;      // mirroring, pattern preparation, square-root map
    double enhancement = 0.0;
    double peaks = 0.0;
    double decode = 0.0;           // decoding without the peaks, post-processing, the point image
    double assembly = 0.0;         // the view without the label 8/9 registration
    double registration = 0.0;     // labels 8 and 9 onto the view
    double inferenceWait = 0.0;
  };
  static constexpr int kWidth = 544;
  static constexpr int kHeight = 240;
  static constexpr int kHalfWidth = kWidth / 2;
  static constexpr int kEntries = 8;
  static constexpr std::size_t kColorHeaderBytes = 256;
  static constexpr std::size_t kColorBlockBytes = kColorHeaderBytes + std::size_t(kHalfWidth) * kHeight * 3;

  RangeImaging();
  ~RangeImaging() override;
  RangeImaging(const RangeImaging&) = delete;
  RangeImaging& operator=(const RangeImaging&) = delete;

  // One-time set-up: working size, images, decoder, enhancement back-end and the
  // networks (the text goes to the inference object, which ignores it). False when
  // the back-end or the networks cannot be had.
  bool Initiate(SystemParameters& systemParameters, const char* text);
  // One frame into `view`; true when the view got at least the decoder's minimum
  // point count.
  bool Run(const FrameBuffers& frame, PtCloud& view);
  // Parameter change: takes the range-image record into the enhancement block and the
  // decoder, re-sizes the decoder images to the row step and, below AI mode 2, starts
  // the tissue decision over. Waits for a running frame and for the inference worker.
  void Update() override;

  // Brightness of a frame: mean of the brightest fifth of the four central blocks of a
  // 4 by 4 grid over entry 3; 0 with fewer than four entries or an unreadable entry 3.
  static float CalculateGrayValue(const FrameBuffers& frame);
  // Mirrors the colour image left to right (back to camera orientation).
  void MirrorColorImage();
  int GetFrameId() const { return frameCounter - 1; }

  // Inference tasks, run on the queue's worker.
  void ClassificateImage(ImageRgb_pool& image);
  void SegmentImage(ImageRgb_pool& image);
  // Asked by the decoder: whether this frame's mask applies (waits for the worker).
  bool UseSegmentationMask();
  // Moves the decoded points of labels 6 and 7 into the view and registers those of
  // labels 8 and 9 onto them before adding them too.
  void AssembleView(PtCloud& view);
  // Reads the eight entries into the module's pattern images and the colour image and
  // hands the inertial sample on; frameCounter then grows. False (nothing counted)
  // for fewer than eight entries, an entry that is not an 8-bit TIFF of its size or a
  // colour block shorter than kColorBlockBytes.
  bool ConvertImages(const FrameBuffers& frame);
  // Sizes the module-wide images for the row step.
  static void AllocateImages(int rowStep);

  // The record the parameter registry writes; Update takes it over.
  LockedRecord<RangeImageParameters>& ParameterRecord() { return parameterRecord; }
  const std::shared_ptr<RangeImageStatistics>& Statistics() const { return statistics; }
  TImagePool<Point, 2>& PointImage() { return pointImage; }
  ImageRgb_pool& ColorImage() { return colorImage; }
  const Imagechar_pool& MaskImage() const { return maskImage; }
  PatternProcessing& Processing() { return patternProcessing; }
  RangeImageDecoder& Decoder() { return decoder; }
  Synaptor& Inference() { return *inference; }
  bool LastDecodeGood() const { return lastDecodeGood; }
  const StageTimes& LastStageTimes() const { return stageTimes; }
  // The module's one-worker queue.
  static InferenceTaskQueue& TaskQueue();

 private:
  bool RunFrame(const FrameBuffers& frame, PtCloud& view);
  bool PrepareColorImage();
  bool DecodeImages(PtCloud& view);
  void ResizeDecoderImages();
  // Stage timing: EndStage gives `slot` the time since the last mark less what was
  // put apart meanwhile; PutApart books `ms` of the running stage to `slot`.
  void EndStage(double& slot);
  void PutApart(double& slot, double ms);
  // TaskQueue().WaitIdle(), its time put apart as inference wait.
  void WaitForInference();

  TImagePool<Point, 2> pointImage;
  ImageRgb_pool colorImage;
  ImageRgb_pool segmentationImage;
  ImageRgb_pool classificationImage;
  Imagechar_pool maskImage;
  PatternProcessing patternProcessing;
  SystemParameters* systemParameters = nullptr;
  RangeImageDecoder decoder;
  bool segmentationEnabled = true;
  bool classificationEnabled = true;
  // Written by the scan path, read by the classification task.
  std::atomic<bool> lastDecodeGood{true};
  std::unique_ptr<Synaptor> inference;
  std::shared_ptr<RangeImageStatistics> statistics;
  std::int32_t frameCounter = 0;

  // The 272-wide colour image as read, corrected in place and widened row by row into
  // colorImage (and the inference copies); the correction keeps its working memory.
  ImageRgb_pool colorScratch;
  ColorCorrection colorCorrection;
  LockedRecord<RangeImageParameters> parameterRecord;
  // Held shared by Run for the whole frame, exclusively by Update.
  std::shared_mutex frameMutex;
  StageTimes stageTimes;
  std::chrono::steady_clock::time_point stageMark;
  double stageApart = 0.0;
  // The coarse labels of a frame and their registration onto the view, kept from frame
  // to frame so that their blocks and buffers are reused.
  std::unique_ptr<PtCloud> coarse;
  std::unique_ptr<IcpRegistration> coarseRegistration;
};

}  // namespace quarra
