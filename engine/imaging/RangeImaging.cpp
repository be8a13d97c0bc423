/*
 * Runs a scanner frame through conversion, colour correction, pattern preparation, enhancement,
 * decoding and view assembly; a stage that reports failure ends the frame. Stages pass data on by
 * leaving it in working images, some of them members and some in one process-wide set. Network
 * tasks run meanwhile on a single worker, and the scan path waits for it before overwriting their
 * inputs or using the mask. A lock held for the whole frame keeps parameter updates out. Initiate
 * has to succeed before the first Run, because it sets up the decoder, the enhancement back-end
 * and the networks.
 */
#include "engine/imaging/RangeImaging.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <opencv2/core.hpp>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/config/ParameterManager.h"
#include "engine/imaging/preparation/ColorCorrection.h"
#include "engine/registration/imu/IMUHelper.h"
#include "engine/imaging/enhancement/ImageProcessorManager.h"
#include "engine/imaging/preparation/ImageRows.h"
#include "engine/imaging/preparation/PreparePatternImages.h"
#include "engine/imaging/tiff/ReadTiff.h"
#include "engine/registration/icp/IcpRegistration.h"
#include "inference/Synaptor.h"

namespace quarra {
namespace {

// The images of the scan path: one set per process, reused frame after frame.
struct ModuleImages {
  PatternImages patterns;
  // Row-decimated copies of the six patternFloat images followed by the four pairsFloat images;
  // DecodeImages fills them.
  std::array<Imagefloat_pool, RangeImageDecoder::kImages> decoder;
};

ModuleImages& Images() {
  // Never destroyed: the memory manager they come from may be gone at exit. The
  // destructor of RangeImaging hands their memory back.
  static ModuleImages* images = new ModuleImages;
  return *images;
}

// Both exist from the moment the library is loaded.
[[maybe_unused]] const bool kModuleReady = (Images(), RangeImaging::TaskQueue(), true);

// Raw 16-bit readings are scaled so that 32767 becomes 2.0 here and about 4.363 for the gyroscope;
// 16384 gives about 1.0 here.
constexpr float kAccelerometerScale = 2.0f / 32767.0f;
constexpr float kGyroscopeScale = 4.363323129985823f / 32767.0f;
// Six 16-bit values start here and take bytes 228 to 239, inside the 256-byte header that the
// colour copy skips.
constexpr std::size_t kImuOffset = 228;
constexpr int kSegmentationInput = 128;

// Low byte first, whatever the host's byte order: the bytes FE FF give 0xFFFE, which is -2.
std::int16_t ReadInt16(const unsigned char* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0]) | static_cast<std::uint16_t>(p[1]) << 8);
}

// The frame's TIFF images are parsed in place; the view only reads them.
bool ReadEntry(const FrameBuffer& entry, int width, int height, TImage<unsigned char, 2>& image, int index) {
  int w = 0, h = 0, bits = 0;
  // A missing or unparsable entry fails without a message here; a wrong depth or size is logged
  // with the entry's index. The size is checked before the image is read, so callers can copy by
  // the expected dimensions.
  if (entry.data == nullptr || entry.size == 0 || !ReadTiffSize(entry.data, entry.size, w, h, bits)) return false;
  if (bits != 8) {
    QLOG_ERROR("range image entry {}: {} bits per sample, 8 expected", index, bits);
    return false;
  }
  if (w != width || h != height) {
    QLOG_ERROR("range image entry {}: {} x {}, {} x {} expected", index, w, h, width, height);
    return false;
  }
  return ReadTiffImage(const_cast<unsigned char*>(entry.data), entry.size, image, true);
}

// Pointers to the module's images (which live as long as the process), made once.
template <class Images>
std::vector<TImage<float, 2>*> PointersTo(Images& images) {
  std::vector<TImage<float, 2>*> list;
  for (auto& image : images) list.push_back(&image);
  return list;
}

// The decoder images of one frame, in label order.
const std::vector<TImage<float, 2>*>& DecoderImages() {
  // The list stays valid when images are freed or allocated again, because it points to the image
  // objects and not to their pixels.
  static const std::vector<TImage<float, 2>*> images = PointersTo(Images().decoder);
  return images;
}

// Applies the full transform to the position but only the 3 by 3 part to the normal, since a
// direction must not be shifted. Colour, label and weight come over with the initial copy.
Point Transformed(const Point& p, const Matrix4x4& m) {
  Point out = p;
  out.x = m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2) * p.z + m(0, 3);
  out.y = m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2) * p.z + m(1, 3);
  out.z = m(2, 0) * p.x + m(2, 1) * p.y + m(2, 2) * p.z + m(2, 3);
  out.nx = m(0, 0) * p.nx + m(0, 1) * p.ny + m(0, 2) * p.nz;
  out.ny = m(1, 0) * p.nx + m(1, 1) * p.ny + m(1, 2) * p.nz;
  out.nz = m(2, 0) * p.nx + m(2, 1) * p.ny + m(2, 2) * p.nz;
  return out;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The queue is shared by the whole process, so WaitIdle also waits for tasks that another
// RangeImaging object has queued.
InferenceTaskQueue& RangeImaging::TaskQueue() {
  static InferenceTaskQueue queue(1);
  return queue;
}

RangeImaging::RangeImaging()
    : inference(std::make_unique<Synaptor>()), statistics(std::make_shared<RangeImageStatistics>()) {
  // Seeds the record with the processing defaults. Initiate and Update copy the record back over
  // those parameters, so an unseeded record would replace the defaults.
  parameterRecord.Set(patternProcessing.Parameters());
}

RangeImaging::~RangeImaging() {
  // Queued tasks are bound to this object.
  TaskQueue().WaitIdle();
  pointImage.Free();
  colorImage.Free();
  colorScratch.Free();
  segmentationImage.Free();
  classificationImage.Free();
  maskImage.Free();
  ModuleImages& m = Images();
  for (auto& image : m.patterns.pattern) image.Free();
  for (auto& image : m.patterns.pairs) image.Free();
  for (auto& image : m.patterns.patternFloat) image.Free();
  for (auto& image : m.patterns.pairsFloat) image.Free();
  m.patterns.scratch.Free();
  m.patterns.scratchFloat.Free();
  for (auto& image : m.decoder) image.Free();
}

// Makes the full-size pattern images and the decoder images, which keep one row in rowStep: with a
// step of 2 they are 544 by 120 with a row spacing of 2.0. A failed allocation is logged and the
// remaining images are still tried.
void RangeImaging::AllocateImages(int rowStep) {
  ModuleImages& m = Images();
  const TImage<unsigned char, 2>::Dims full{kWidth, kHeight};
  const TImage<unsigned char, 2>::Spacing unit{1.0f, 1.0f};
  bool ok = true;
  for (auto& image : m.patterns.pattern) ok &= image.Allocate(full, unit);
  for (auto& image : m.patterns.pairs) ok &= image.Allocate(full, unit);
  for (auto& image : m.patterns.patternFloat) ok &= image.Allocate(full, unit);
  for (auto& image : m.patterns.pairsFloat) ok &= image.Allocate(full, unit);
  ok &= m.patterns.scratch.Allocate(full, unit);
  ok &= m.patterns.scratchFloat.Allocate(full, unit);
  // Keeps the division below defined for a step of zero or less.
  const int step = std::max(rowStep, 1);
  for (auto& image : m.decoder) ok &= image.Allocate({kWidth, kHeight / step}, {1.0f, static_cast<float>(step)});
  if (!ok) QLOG_ERROR("range image images cannot be allocated");
}

bool RangeImaging::Initiate(SystemParameters& parameters, const char* text) {
  // Only the address is kept and Update uses it later, so the caller's object has to outlive this
  // one or at least its last Update.
  systemParameters = &parameters;
  const auto [width, height] = parameters.Calibration().CameraResolution();
  (void)parameters.Calibration().SelectResolution(width, height / 2);
  // The order matters: the decoder is initialised from these parameters, and its row step then
  // sizes the images.
  patternProcessing.Parameters() = parameterRecord.Copy();
  decoder.Initialize(parameters, patternProcessing);
  AllocateImages(decoder.RowStep());
  const float sigmas[2] = {2.0f, 4.0f};
  if (!ImageProcessorManager::Initialize(ImageProcessorManager::Instance(), sigmas, {width, height / 2}, 2))
    return false;
  if (!inference->Init(text)) {
    QLOG_ERROR("failed to init model inference");
    return false;
  }
  return true;
}

// Brings the decoder images to a new row step. Update calls it with the frame lock held and the
// worker idle, so nobody is reading the images it frees.
void RangeImaging::ResizeDecoderImages() {
  const int step = decoder.RowStep();
  for (auto& image : Images().decoder) {
    image.Free();
    if (!image.Allocate({kWidth, kHeight / step}, {1.0f, static_cast<float>(step)}))
      QLOG_ERROR("range image decoder images cannot be allocated");
  }
}

void RangeImaging::Update() {
  // The lock comes before the wait: once Run is shut out no new task can be queued, so the worker
  // stays idle for the rest of this method.
  std::unique_lock frame(frameMutex);
  // The classification must not be reset under a running prediction.
  TaskQueue().WaitIdle();
  patternProcessing.Parameters() = parameterRecord.Copy();
  // Before Initiate there is no decoder set-up to refresh; the parameters are taken over all the
  // same.
  if (systemParameters != nullptr) {
    decoder.Update(*systemParameters, patternProcessing);
    ResizeDecoderImages();
  }
  if (ParameterManager::Instance().Environment().aiMode < 2) {
    inference->ClearPredictResult();
    inference->SetSegStatus(true);
    inference->SetClsfStatus(true);
  }
}

// Books the time since the last mark and starts the next stage. If 12 ms have passed and 5 ms of
// them were put apart, the slot grows by 7. Slots add up, which is why Run clears them first.
void RangeImaging::EndStage(double& slot) {
  const auto now = std::chrono::steady_clock::now();
  slot += std::chrono::duration<double, std::milli>(now - stageMark).count() - stageApart;
  stageMark = now;
  stageApart = 0.0;
}

// Call it before the EndStage of the running stage; afterwards the time would be subtracted from
// the next stage instead.
void RangeImaging::PutApart(double& slot, double ms) {
  slot += ms;
  stageApart += ms;
}

void RangeImaging::WaitForInference() {
  const auto start = std::chrono::steady_clock::now();
  TaskQueue().WaitIdle();
  PutApart(stageTimes.inferenceWait, MillisecondsSince(start));
}

bool RangeImaging::Run(const FrameBuffers& frame, PtCloud& view) {
  // Shared ownership holds off Update but not a second Run, so callers must keep frames apart
  // themselves.
  std::shared_lock hold(frameMutex);
  stageTimes = StageTimes{};
  stageMark = std::chrono::steady_clock::now();
  stageApart = 0.0;
  statistics->BeginFrame();
  const bool good = RunFrame(frame, view);
  // EndFrame runs for failed frames too, and it has to precede AddFrame, which records the
  // duration measured here.
  statistics->EndFrame();
  if (good) statistics->AddFrame(view.GetPointCount());
  return good;
}

bool RangeImaging::RunFrame(const FrameBuffers& frame, PtCloud& view) {
  // Read once per frame, so that all stages agree even if the setting changes midway. Mode 0 runs
  // both networks, mode 1 segmentation only, and mode 2 or above neither.
  const int aiMode = ParameterManager::Instance().Environment().aiMode;
  segmentationEnabled = aiMode < 2;
  classificationEnabled = aiMode == 0;

  if (systemParameters == nullptr || !ConvertImages(frame)) {
    QLOG_ERROR("range image convert images fail");
    return false;
  }
  EndStage(stageTimes.conversion);
  if (!PrepareColorImage()) return false;

  // The colour stage left the inference copies of this frame.
  InferenceTaskQueue& queue = TaskQueue();
  // Each task gets an image of its own, so the networks do not depend on colorImage, which the
  // decoder receives meanwhile. Classification is queued ahead of segmentation on the one worker.
  if (classificationEnabled) queue.Enqueue([this] { ClassificateImage(classificationImage); });
  if (segmentationEnabled) queue.Enqueue([this] { SegmentImage(segmentationImage); });

  PatternImages& p = Images().patterns;
  if (!PrepareForEnhancement(p, true)) {
    QLOG_ERROR("range image prepare images fail");
    return false;
  }
  EndStage(stageTimes.preparation);

  // Built on the first frame and kept; the process-wide image set never moves, so the pointers
  // hold for later frames and other objects.
  static const std::vector<TImage<float, 2>*> pattern = PointersTo(p.patternFloat), fine = PointersTo(p.pairsFloat);
  if (!patternProcessing.EnhanceImages(pattern, fine, false)) {
    QLOG_ERROR("range image enhance images fail");
    return false;
  }
  EndStage(stageTimes.enhancement);
  return DecodeImages(view);
}

// Entries 0 to 2 are 272 wide and are widened to 544, entries 3 to 6 are already 544 wide and
// become the pairs, and entry 7 holds a header with the inertial sample followed by the colour
// pixels. A failure midway leaves the images converted so far overwritten.
bool RangeImaging::ConvertImages(const FrameBuffers& frame) {
  if (frame.size() < kEntries) return false;
  PatternImages& p = Images().patterns;
  for (int e = 0; e < 3; ++e) {
    TImage<unsigned char, 2> read;
    if (!ReadEntry(frame[e], kHalfWidth, kHeight, read, e)) return false;
    WidenImage(read, p.pattern[e]);
    // The size of the output shows whether the widening produced its image.
    if (p.pattern[e].GetDim(0) != kWidth || p.pattern[e].GetDim(1) != kHeight) return false;
  }
  for (int e = 3; e < 7; ++e) {
    TImage<unsigned char, 2> read;
    if (!ReadEntry(frame[e], kWidth, kHeight, read, e)) return false;
    Imagechar_pool& pair = p.pairs[e - 3];
    if (!pair.Allocate(read.GetDims(), {1.0f, 1.0f})) return false;
    // The parsed image only looks into the scanner's buffer, so the pixels are copied to outlive
    // it.
    std::memcpy(pair.GetData(), read.GetData(), read.GetElementCount());
  }
  const FrameBuffer& block = frame[7];
  if (block.data == nullptr || block.size == 0) return false;
  // The minimum is 256 + 272 * 240 * 3 = 196,096 bytes. Longer blocks are accepted and the excess
  // is ignored.
  if (block.size < kColorBlockBytes) {
    QLOG_ERROR("range image colour block: {} bytes, {} expected", block.size, kColorBlockBytes);
    return false;
  }
  if (!colorScratch.Allocate({kHalfWidth, kHeight}, {1.0f, 1.0f})) return false;
  std::memcpy(colorScratch.GetData(), block.data + kColorHeaderBytes, colorScratch.GetElementCount() * sizeof(Rgb));

  const unsigned char* imu = block.data + kImuOffset;
  std::array<float, 3> accelerometer, gyroscope;
  // Three accelerometer values come first, then the gyroscope values 6 bytes further on.
  for (int i = 0; i < 3; ++i) {
    accelerometer[i] = ReadInt16(imu + 2 * i) * kAccelerometerScale;
    gyroscope[i] = ReadInt16(imu + 6 + 2 * i) * kGyroscopeScale;
  }
  // The sample carries the number before the increment, so the first frame is 0 and GetFrameId
  // returns the same number afterwards. A frame that fails in a later stage has still been
  // counted.
  IMUHelper::Instance().AddSample(frameCounter, accelerometer, gyroscope, {1.0f, 0.0f, 0.0f});
  ++frameCounter;
  return true;
}

bool RangeImaging::PrepareColorImage() {
  // A task of an earlier frame still runs only when that frame ended at enhancement.
  WaitForInference();
  const TImage<Rgb, 2>::Dims dims{kWidth, kHeight};
  const bool ok = colorImage.Allocate(dims, {1.0f, 1.0f}) && maskImage.Allocate(dims, {1.0f, 1.0f}) &&
                  classificationImage.Allocate(dims, {1.0f, 1.0f}) && segmentationImage.Allocate(dims, {1.0f, 1.0f});
  if (!ok) {
    QLOG_ERROR("range image colour images cannot be allocated");
    return false;
  }
  // Each corrected row is widened at once: mirrored for the decoder, as the camera
  // sees it for the networks.
  colorCorrection.Apply(colorScratch, [this](int r, const Rgb* row) {
    // A call writes only row r of each target, starting at r * 544.
    const std::size_t at = std::size_t(r) * kWidth;
    WidenRow(row, kHalfWidth, colorImage.GetData() + at, true);
    Rgb* classification = classificationImage.GetData() + at;
    Rgb* segmentation = segmentationImage.GetData() + at;
    if (classificationEnabled) WidenRow(row, kHalfWidth, classification, false);
    // Both networks take the same unmirrored row, so the second copy need not be widened again.
    if (segmentationEnabled && classificationEnabled) {
      std::memcpy(segmentation, classification, kWidth * sizeof(Rgb));
    } else if (segmentationEnabled) {
      WidenRow(row, kHalfWidth, segmentation, false);
    }
  });
  EndStage(stageTimes.colorCorrection);
  return true;
}

// Decimates the enhanced images, decodes them, copies the depth image into pointImage and builds
// the view. The result depends only on the number of points in the view, which is not emptied
// here, so points the caller left in it count too.
bool RangeImaging::DecodeImages(PtCloud& view) {
  ModuleImages& m = Images();
  const int step = decoder.RowStep();
  // Maps the decoder's order to the two sets: 0 to 5 are patternFloat, and 7, for example, is
  // pairsFloat[1].
  const auto source = [&m](int i) -> const Imagefloat_pool& {
    return i < 6 ? m.patterns.patternFloat[i] : m.patterns.pairsFloat[i - 6];
  };
  // The ten copies go side by side on the pool when every decoder image already has
  // its size (the steady state: nothing is allocated then); otherwise they are made
  // here, where the memory manager is called from this thread alone.
  bool sized = true;
  for (int i = 0; i < RangeImageDecoder::kImages; ++i) {
    const Imagefloat_pool& from = source(i);
    // With a step of 2 the expected count is 544 * (240 / 2) = 65,280 elements.
    sized &= m.decoder[i].GetData() != nullptr &&
             m.decoder[i].GetElementCount() == static_cast<std::size_t>(from.GetDim(0)) * (from.GetDim(1) / step);
  }
  auto decimate = [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last; ++i) DecimateRows(source(static_cast<int>(i)), step, m.decoder[i]);
  };
  if (sized) {
    ForBlocks(RangeImageDecoder::kImages, 1, decimate);
  } else {
    decimate(0, RangeImageDecoder::kImages);
  }

  const bool cropToRoi = ParameterManager::Instance().IsTipTypeOne();
  // The mask is handed over while segmentation may still be writing it. Its content may be read
  // only after the callback has returned true, since the callback waits for the worker; asking
  // late gives the network the most time.
  decoder.Decode(DecoderImages(), maskImage, &colorImage, cropToRoi, [this] { return UseSegmentationMask(); });
  PutApart(stageTimes.peaks, decoder.PeakMilliseconds());
  decoder.PostProcess();
  const DepthImageBuilder::Image& result = decoder.GetDepthImage();
  if (!pointImage.Allocate(result.GetDims(), result.GetSpacing())) {
    QLOG_ERROR("range image point image cannot be allocated");
    pointImage.Free();
  }
  // The smaller count bounds the copy, so neither image is overrun if their sizes differ.
  const std::size_t count = std::min(pointImage.GetElementCount(), result.GetElementCount());
  const DepthPoint* in = result.GetData();
  Point* out = pointImage.GetData();
  for (std::size_t i = 0; i < count; ++i) {
    const DepthPoint& d = in[i];
    Point& p = out[i];
    p.x = d.x;
    p.y = d.y;
    p.z = d.z;
    p.nx = d.nx;
    p.ny = d.ny;
    p.nz = d.nz;
    p.red = d.r;
    p.green = d.g;
    p.blue = d.b;
    p.label = static_cast<std::uint8_t>(d.label);
    p.weight = d.weight;
  }
  EndStage(stageTimes.decode);
  AssembleView(view);
  EndStage(stageTimes.assembly);

  const bool good = view.GetPointCount() >= decoder.MinimumPointCount();
  // The classification task reads the previous frame's verdict: even when the decoder
  // gave up before asking for the mask, it must have finished before this one lands.
  if (classificationEnabled) WaitForInference();
  // The next frame's classification task reads this. A frame that stops before this point leaves
  // the older verdict in place.
  lastDecodeGood = good;
  if (!good) QLOG_WARN("range image decode images fail");
  return good;
}

// Sorts the decoded points by label: 6 and 7 go straight into the view, 8 and 9 are collected in
// coarse, and other labels are dropped. The view must hold all its fine points before the
// registration, because it is the target the coarse points are fitted to.
void RangeImaging::AssembleView(PtCloud& view) {
  // The cloud is kept between frames and rebuilt only when the point spacing of the view differs.
  if (!coarse || coarse->Parameters().pointSpacing != view.Parameters().pointSpacing)
    coarse = std::make_unique<PtCloud>(view.Parameters());
  coarse->Recycle();
  if (!coarseRegistration) coarseRegistration = std::make_unique<IcpRegistration>();
  const Point* points = pointImage.GetData();
  for (std::size_t i = 0; i < pointImage.GetElementCount(); ++i) {
    const Point& p = points[i];
    // Written as a negation so that a NaN weight is skipped as well as zero and negative ones.
    if (!(p.weight > 0.0f)) continue;
    if (p.label == 6 || p.label == 7) {
      view.Insert(p);
    } else if (p.label == 8 || p.label == 9) {
      coarse->Insert(p);
    }
  }
  // Without coarse points there is nothing to align, and the registration time stays 0.
  if (coarse->GetPointCount() == 0) return;
  // Starts from identity, so a registration that leaves the transform alone adds the points where
  // they were decoded.
  Matrix4x4 transform = Matrix4x4::Identity();
  const auto start = std::chrono::steady_clock::now();
  // Whatever the answer, the transform it leaves is the one to use.
  (void)RegisterPointClouds(*coarseRegistration, *coarse, view, transform, true, true);
  PutApart(stageTimes.registration, MillisecondsSince(start));
  for (const Point* p : coarse->GetPoints()) view.Insert(Transformed(*p, transform));
}

// With segmentation off it answers at once without waiting. Otherwise the flags are read only
// after the worker is idle, when this frame's tasks can no longer change them.
bool RangeImaging::UseSegmentationMask() {
  if (!segmentationEnabled) return false;
  WaitForInference();
  return inference->IsRunSeg() && inference->IsRunSegCurrentFrame();
}

void RangeImaging::ClassificateImage(ImageRgb_pool& image) {
  if (!inference || !inference->IsRunClsf()) return;
  // The matrix wraps the image's pixels without copying. OpenCV takes rows before columns, hence
  // dimension 1 (height) first.
  const cv::Mat mat(image.GetDim(1), image.GetDim(0), CV_8UC3, image.GetData());
  if (!inference->PredictClassificate(mat)) return;
  // The current frame is not decoded yet: this is the previous frame's verdict.
  if (lastDecodeGood) inference->AddPredictResult();
  // Called after every successful prediction, even when the previous frame was bad and no result
  // was added.
  inference->IsClsfResultConfirmed();
}

// Runs on the worker and fills maskImage, which the scan path may read once UseSegmentationMask
// has waited. If segmentation is switched off, in general or for this frame, the mask is left
// untouched.
void RangeImaging::SegmentImage(ImageRgb_pool& image) {
  if (!inference || !inference->IsRunSeg() || !inference->IsRunSegCurrentFrame()) return;
  const cv::Mat mat(image.GetDim(1), image.GetDim(0), CV_8UC3, image.GetData());
  inference->SetModelInputWidth(kSegmentationInput);
  inference->SetModelInputHeight(kSegmentationInput);
  // The mask is written straight into maskImage unless the segmenter hands back a
  // mask of its own (then it is checked and copied).
  cv::Mat mask(maskImage.GetDim(1), maskImage.GetDim(0), CV_8UC1, maskImage.GetData());
  inference->PredictSegment(mat, mask);
  // An unchanged data pointer means the result is already in maskImage.
  if (mask.data == maskImage.GetData()) return;
  const int rows = std::min(mask.rows, maskImage.GetDim(1));
  const int cols = std::min(mask.cols, maskImage.GetDim(0));
  // The minimum above makes this refuse smaller masks only: 200 rows against 240 fail, while 256
  // rows pass and the top 240 are used.
  if (mask.type() != CV_8UC1 || rows != maskImage.GetDim(1) || cols != maskImage.GetDim(0)) {
    QLOG_ERROR("segmentation mask of {} x {} does not fit {} x {}", mask.cols, mask.rows, maskImage.GetDim(0),
               maskImage.GetDim(1));
    return;
  }
  // Copied row by row because the rows of a matrix may be padded, while those of maskImage are
  // contiguous.
  for (int r = 0; r < rows; ++r)
    std::memcpy(maskImage.GetData() + static_cast<std::size_t>(r) * maskImage.GetDim(0), mask.ptr(r), cols);
}

// Works in place on the image that PrepareColorImage stored mirrored; a second call mirrors it
// again.
void RangeImaging::MirrorColorImage() { MirrorRows(colorImage); }

// Uses only the given frame and local data, so it needs neither the frame lock nor a prior
// Initiate.
float RangeImaging::CalculateGrayValue(const FrameBuffers& frame) {
  if (frame.size() < 4) return 0.0f;
  const FrameBuffer& entry = frame[3];
  if (entry.data == nullptr || entry.size == 0) return 0.0f;
  TImage<unsigned char, 2> image;
  // In place: the view only reads the host's buffer.
  if (!ReadTiffImage(const_cast<unsigned char*>(entry.data), entry.size, image, true)) return 0.0f;
  const int width = image.GetDim(0), height = image.GetDim(1);
  const int blockWidth = width / 4, blockHeight = height / 4;
  // For a 544 by 240 image a block is 136 by 60 = 8,160 pixels, and n is 1,632. Blocks of fewer
  // than 5 pixels give n = 0 and end here.
  const std::int64_t n = static_cast<std::int64_t>(blockWidth * blockHeight * 0.2);
  if (blockWidth == 0 || blockHeight == 0 || n < 1) return 0.0f;

  std::array<std::array<std::int64_t, 256>, 16> histograms{};
  const unsigned char* pixels = image.GetData();
  // Pixels beyond four whole blocks, at the right and bottom edges, are left out; this also keeps
  // the block index below 16.
  for (int r = 0; r < blockHeight * 4; ++r) {
    const unsigned char* row = pixels + static_cast<std::size_t>(r) * width;
    const int blockRow = (r / blockHeight) * 4;
    for (int c = 0; c < blockWidth * 4; ++c) histograms[blockRow + c / blockWidth][row[c]] += 1;
  }
  float sum = 0.0f;
  // Blocks are numbered row by row, so these are the middle two columns of the middle two rows.
  for (int block : {5, 6, 9, 10}) {
    std::int64_t running = 0, weighted = 0;
    // Walks down from white and takes whole bins, so it may pass n. With n = 1,632, 1,000 pixels
    // at 255 and 900 at 200 give 435,000 / 1,900, about 228.9; dividing by the pixels actually
    // taken keeps the mean exact.
    for (int bin = 255; bin >= 0 && running < n; --bin) {
      running += histograms[block][bin];
      weighted += static_cast<std::int64_t>(bin) * histograms[block][bin];
    }
    if (running >= n) sum += static_cast<float>(weighted) / static_cast<float>(running);
  }
  return sum / 4.0f;
}

}  // namespace quarra
