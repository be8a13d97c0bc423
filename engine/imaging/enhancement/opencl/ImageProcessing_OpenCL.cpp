/*
 * Enhances float images in place on an OpenCL device, one after another. Init checks the size
 * against the device that OpenCLManager provides, then builds the program, filter taps and
 * buffers, which later runs reuse. Run needs a successful Init for the same image size and sends
 * each image through enhance: upload into raw, contrast parameter, row stretching, a row and a
 * column pass per scale, and shrinking back into raw for the download. OpenCL errors arrive as
 * exceptions, which Init and Run turn into a log line and false.
 */
#include "engine/imaging/enhancement/opencl/ImageProcessing_OpenCL.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/imaging/gpu/BuildProgram.h"
#include "engine/core/util/Log.h"
#include "engine/imaging/enhancement/opencl/ImageProcessingSource.h"
#include "engine/imaging/gpu/OpenCLAccelerator.h"
#include "engine/imaging/enhancement/opencl/OpenCLManager.h"
#include "engine/imaging/gpu/ProgramBuildLogs.h"
#include "engine/imaging/enhancement/ScaleKernels.h"

namespace quarra {
namespace {

// The kernels stretch rows by exactly this factor.
constexpr int kStretch = 2;

}  // namespace

// State that outlives a single run. radii and taps run parallel to scales, so one index addresses
// a scale in all three. Sizes and buffers may be relied on only while ready is true.
struct ImageProcessing_OpenCL::Pimpl {
  static constexpr int kHistogramSize = 256;
  static constexpr int kKernelStep = 2;
  // Work-group of the prefix sum over the histogram: two bins per work item.
  static constexpr std::size_t kParamGroup = kHistogramSize / 2;

  std::vector<float> scales;
  std::vector<int> radii;
  std::vector<std::array<cl::Buffer, 3>> taps;  // G, G', G'' per scale
  int width = 0;
  int rawHeight = 0;
  int height = 0;  // working height, rate x raw height
  int rate = 1;
  std::size_t bufferBytes = 0;
  cl::Buffer raw, derivative[3], upSampled, enhanced, histogram, globalParam, adaptiveParam;
  cl::Program program;
  bool ready = false;
  std::mutex mutex;

  bool init(const std::array<int, 2>& size, int rowRate);
  bool run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params, bool adaptive);
  void enhance(TImage<float, 2>& image, const EnhanceParam& param, bool adaptive);

  // Binds the arguments to kernel parameters 0, 1, 2 and so on in call order, since the comma fold
  // runs left to right. Each is passed with the size of its C++ type, so callers must match the
  // kernel's parameter types. No events are attached: the order of the kernels rests on the queue.
  template <class... Args>
  void launch(const char* name, const cl::NDRange& global, const cl::NDRange& local, const Args&... args) {
    cl::Kernel kernel(program, name);
    cl_uint index = 0;
    (kernel.setArg(index++, args), ...);
    OpenCLManager::queue.enqueueNDRangeKernel(kernel, cl::NullRange, global, local);
  }
};

ImageProcessing_OpenCL::ImageProcessing_OpenCL(std::span<const float> sigmas) : pimpl_(std::make_shared<Pimpl>()) {
  pimpl_->scales.assign(sigmas.begin(), sigmas.end());
  pimpl_->radii.assign(sigmas.size(), 0);
  pimpl_->taps.resize(sigmas.size());
}

ImageProcessing_OpenCL::~ImageProcessing_OpenCL() {
  // The same lock as the critical regions of the library's parallel loops.
#pragma omp critical
  {
    pimpl_->width = 0;
    pimpl_->height = 0;
    pimpl_->ready = false;
  }
}

bool ImageProcessing_OpenCL::Init(const std::array<int, 2>& size, int rate) {
  if (OpenCLManager::Initialize() != 0) return false;
  try {
    return pimpl_->init(size, rate);
  } catch (const cl::Error& error) {
    // No OpenCL error may reach the host: the manager falls back to the next back-end.
    QLOG_ERROR("ImageProcessing_OpenCL::Init: {} failed, error {} ({})", error.what(), error.err(),
               OpenCLErrorName(error.err()));
  } catch (const std::exception& error) {
    QLOG_ERROR("ImageProcessing_OpenCL::Init: {}", error.what());
  }
  return false;
}

bool ImageProcessing_OpenCL::Run(const std::vector<TImage<float, 2>*>& images,
                                 const std::vector<EnhanceParam>& params, bool adaptive) {
  return pimpl_->run(images, params, adaptive);
}

bool ImageProcessing_OpenCL::Pimpl::init(const std::array<int, 2>& size, int rowRate) {
  std::lock_guard<std::mutex> lock(mutex);
  const int W = size[0];
  const int h = size[1];
  if (ready && W == width && static_cast<std::int64_t>(rowRate) * h == height) return true;
  // The old state is dropped before anything can fail, and ready is set again only at the very
  // end, so a return or exception in between leaves run refusing to work.
  width = rawHeight = height = 0;
  ready = false;
  if (W <= 0 || h <= 0) {
    QLOG_ERROR("ImageProcessing_OpenCL::Init: no image of {}x{}", W, h);
    return false;
  }
  if (rowRate != kStretch) {
    QLOG_ERROR("ImageProcessing_OpenCL::Init: row factor {} unsupported, the kernels stretch rows by {}", rowRate,
               kStretch);
    return false;
  }

  // Room for twice the working image, and the adaptive parameter image of twice that.
  const cl::Device& device = OpenCLManager::device;
  const std::uint64_t H = static_cast<std::uint64_t>(rowRate) * static_cast<std::uint64_t>(h);
  // Eight bytes per working pixel: 544x240 at rate 2 gives 544 x 480 x 8 = 2,088,960. Six buffers
  // of this size and adaptiveParam of twice the size add up to the 8 * bytes compared with the
  // device memory; 2 * bytes is the largest single allocation.
  const std::uint64_t bytes = static_cast<std::uint64_t>(W) * H * 8;
  const cl_ulong largest = device.getInfo<CL_DEVICE_MAX_MEM_ALLOC_SIZE>();
  const cl_ulong total = device.getInfo<CL_DEVICE_GLOBAL_MEM_SIZE>();
  if (2 * bytes > largest || 8 * bytes > total) {
    QLOG_ERROR("ImageProcessing_OpenCL::Init: buffers of {} bytes for {}x{} exceed the device (largest allocation {}, "
               "memory {})",
               2 * bytes, W, h, largest, total);
    return false;
  }
  // The kernels index pixels with int.
  if (static_cast<std::uint64_t>(W) * H * 4 > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
    QLOG_ERROR("ImageProcessing_OpenCL::Init: {}x{} is too large for the kernels", W, h);
    return false;
  }
  if (device.getInfo<CL_DEVICE_MAX_WORK_GROUP_SIZE>() < kParamGroup ||
      device.getInfo<CL_DEVICE_LOCAL_MEM_SIZE>() < kHistogramSize * sizeof(float)) {
    QLOG_ERROR("ImageProcessing_OpenCL::Init: the device cannot run work-groups of {}", kParamGroup);
    return false;
  }
  rate = rowRate;
  QLOG_INFO("ImageProcessing_OpenCL::Init: program and buffers for {}x{}", W, H);

  program = cl::Program(OpenCLManager::context, std::string(ImageProcessingSource()));
  const std::string options = ImageProcessingBuildOptions(W, h, rowRate);
  try {
    BuildProgram(program, device, options);
  } catch (const cl::Error& error) {
    // Reading the build log can itself throw; the inner handler then reports the build error,
    // which is still in scope.
    std::string logs;
    try {
      logs = ProgramBuildLogs(program);
    } catch (const cl::Error&) {
      logs = std::string(error.what()) + " " + OpenCLErrorName(error.err());
    }
    QLOG_ERROR("failed to initialize opencl task : {}", logs);
    return false;
  }
  {
    // The limit of a compiled kernel can be lower than the device maximum checked above, and
    // enqueuing a larger local size would fail in the middle of a run.
    cl::Kernel kernel(program, "CalculateParam");
    if (kernel.getWorkGroupInfo<CL_KERNEL_WORK_GROUP_SIZE>(device) < kParamGroup) {
      QLOG_ERROR("ImageProcessing_OpenCL::Init: the device cannot run work-groups of {}", kParamGroup);
      return false;
    }
  }

  const cl::Context& context = OpenCLManager::context;
  for (std::size_t i = 0; i < scales.size(); ++i) {
    ScaleKernels kernels;
    MakeScaleKernels(scales[i], kernels);
    // The taps run symmetrically around the pixel, so that scales that are no whole
    // number keep their centre tap on the pixel.
    radii[i] = kernels.taps / 2;
    const std::vector<float>* lists[3] = {&kernels.gauss, &kernels.firstDerivative, &kernels.secondDerivative};
    // CL_MEM_COPY_HOST_PTR copies the taps while the buffer is created, so the local lists may go
    // out of scope afterwards.
    for (int k = 0; k < 3; ++k)
      taps[i][k] = cl::Buffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, lists[k]->size() * sizeof(float),
                              const_cast<float*>(lists[k]->data()));
  }

  bufferBytes = static_cast<std::size_t>(bytes);
  raw = cl::Buffer(context, CL_MEM_READ_WRITE | CL_MEM_ALLOC_HOST_PTR, bufferBytes);
  // The host never maps or reads these buffers. HOST_NO_ACCESS still permits fill commands, which
  // enhance uses on enhanced when there are no scales.
  for (cl::Buffer& buffer : derivative) buffer = cl::Buffer(context, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, bufferBytes);
  upSampled = cl::Buffer(context, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, bufferBytes);
  enhanced = cl::Buffer(context, CL_MEM_READ_WRITE | CL_MEM_HOST_NO_ACCESS, bufferBytes);
  histogram = cl::Buffer(context, CL_MEM_READ_WRITE, kHistogramSize * 8);
  globalParam = cl::Buffer(context, CL_MEM_READ_WRITE, sizeof(float));
  adaptiveParam = cl::Buffer(context, CL_MEM_READ_WRITE, 2 * bufferBytes);
  width = W;
  rawHeight = h;
  height = static_cast<int>(H);
  ready = true;
  return true;
}

// Validates every argument before the first image is touched. A device error later on stops the
// loop: images before the failing one are already enhanced, those after it are not. An empty list
// succeeds, and surplus parameter records are ignored.
bool ImageProcessing_OpenCL::Pimpl::run(const std::vector<TImage<float, 2>*>& images,
                                        const std::vector<EnhanceParam>& params, bool adaptive) {
  const char* mode = adaptive ? "adaptive" : "global";
  if (!ready) {
    QLOG_ERROR("logic error : pimpl is not inited");
    return false;
  }
  if (params.size() < images.size()) {
    QLOG_ERROR("image processor OpenCL {} run fail: {} parameter records for {} images", mode, params.size(),
               images.size());
    return false;
  }
  // Every image must fill the raw-image buffer exactly; nothing is run otherwise.
  for (std::size_t k = 0; k < images.size(); ++k) {
    // Compares with the raw height, not the stretched one: after Init with 544x240 and rate 2 an
    // image must have 240 rows, not 480.
    const TImage<float, 2>* image = images[k];
    if (!image || !image->GetData() || image->GetDim(0) != width || image->GetDim(1) != rawHeight) {
      QLOG_ERROR("image processor OpenCL {} run fail: image {} is not {}x{}", mode, k, width, rawHeight);
      return false;
    }
  }
  try {
    for (std::size_t k = 0; k < images.size(); ++k) enhance(*images[k], params[k], adaptive);
  } catch (const cl::Error& error) {
    QLOG_ERROR("image processor OpenCL {} run fail: {} ({})", mode, error.what(), OpenCLErrorName(error.err()));
    return false;
  } catch (const std::exception& error) {
    QLOG_ERROR("image processor OpenCL {} run fail: {}", mode, error.what());
    return false;
  }
  return true;
}

void ImageProcessing_OpenCL::Pimpl::enhance(TImage<float, 2>& image, const EnhanceParam& param, bool adaptive) {
  cl::CommandQueue& queue = OpenCLManager::queue;
  const std::size_t W = static_cast<std::size_t>(width);
  const std::size_t h = static_cast<std::size_t>(rawHeight);
  const std::size_t rawBytes = W * h * sizeof(float);

  void* mapped = queue.enqueueMapBuffer(raw, CL_TRUE, CL_MAP_WRITE, 0, rawBytes);
  std::memcpy(mapped, image.GetData(), rawBytes);
  // Kernels must not use a buffer while it is mapped for writing, so the unmap has to complete
  // before the first launch.
  cl::Event unmapped;
  queue.enqueueUnmapMemObject(raw, mapped, nullptr, &unmapped);
  unmapped.wait();

  if (adaptive) {
    // One row of work items per two raw rows, rounded up so that an odd last row is covered: 240
    // rows give 120, 19 give 10.
    launch("CalculateBlockParamParallel", cl::NDRange((h + kKernelStep - 1) / kKernelStep, 8), cl::NullRange,
           param.smoothFactor, param.rangeLimit, param.templateSize, raw, adaptiveParam, kKernelStep);
  } else {
    // The histogram buffer is reused for every image, so the counts of the previous one have to go
    // first: 256 counters of four bytes.
    queue.enqueueFillBuffer(histogram, cl_int(0), 0, kHistogramSize * sizeof(cl_int));
    launch("RawImageHistogram", cl::NDRange(W, h), cl::NullRange, raw, histogram);
    launch("CalculateParam", cl::NDRange(kParamGroup), cl::NDRange(kParamGroup), param.smoothFactor, histogram,
           globalParam);
  }
  launch("upSample", cl::NDRange(W), cl::NullRange, raw, upSampled, width, rawHeight);
  // Without scales there is no response anywhere.
  if (scales.empty()) queue.enqueueFillBuffer(enhanced, 0.0f, 0, bufferBytes);
  const char* columns = adaptive ? "ConvolveAllColumnsWithAdaptiveParam" : "ConvolveAllColumnsWithGlobalParam";
  const cl::Buffer& contrast = adaptive ? adaptiveParam : globalParam;
  for (std::size_t j = 0; j < scales.size(); ++j) {
    // The row pass covers all stretched rows, 480 for a 240-row image, because the column pass
    // needs their neighbours above and below. The column pass itself runs for the raw number of
    // rows only.
    launch("ConvolveAllRows", cl::NDRange(W, static_cast<std::size_t>(height)), cl::NullRange, upSampled,
           derivative[0], derivative[1], derivative[2], taps[j][0], taps[j][1], taps[j][2], radii[j]);
    // The taps go in reverse order here, so that the derivative orders of both passes add up to
    // two: 0 + 2, 1 + 1 and 2 + 0. The scale index is cast because size_t is not allowed as a
    // kernel argument type.
    launch(columns, cl::NDRange(W, h), cl::NullRange, derivative[0], derivative[1], derivative[2], enhanced,
           taps[j][2], taps[j][1], taps[j][0], radii[j], scales[j], static_cast<cl_uint>(j), contrast);
  }
  // The result overwrites the uploaded pixels in raw, so whatever reads the original image must be
  // enqueued before this.
  launch("downSample", cl::NDRange(W), cl::NullRange, enhanced, raw, width, rawHeight);

  mapped = queue.enqueueMapBuffer(raw, CL_TRUE, CL_MAP_READ, 0, rawBytes);
  std::memcpy(image.GetData(), mapped, rawBytes);
  queue.enqueueUnmapMemObject(raw, mapped, nullptr, &unmapped);
  unmapped.wait();
  queue.finish();
}

}  // namespace quarra
