#include "engine/imaging/enhancement/cuda/ImageProcessing_CUDA.h"

#if ODONTEX_WITH_CUDA
#include <cuda_runtime_api.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/core/util/Log.h"
#include "engine/imaging/gpu/CUDAAccelerator.h"
#include "engine/imaging/enhancement/cuda/CUDALaunch.h"
#include "engine/imaging/enhancement/ContrastParameters.h"
#include "engine/imaging/enhancement/ScaleKernels.h"

namespace quarra {
namespace {

constexpr int kGlobalContrastStep = 5;

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Logs a CUDA error with the place it was met; true when there was none.
bool Check(cudaError_t error, const char* file, int line) {
  if (error == cudaSuccess) return true;
  QLOG_ERROR("CUDA Error {} at {}:{}", cudaGetErrorString(error), BaseName(file), line);
  return false;
}
#define ODX_CUDA_CHECK(call) Check((call), __FILE__, __LINE__)

// As Check, for releases: at process exit the runtime may already have shut down,
// which is nothing to report.
bool CheckRelease(cudaError_t error, const char* file, int line) {
  return error == cudaErrorCudartUnloading || Check(error, file, line);
}
#define ODX_CUDA_RELEASE(call) CheckRelease((call), __FILE__, __LINE__)

// Frees through `release` and forgets the pointer; no call for a null one.
template <typename Release>
void Drop(float*& pointer, Release release) {
  if (pointer) ODX_CUDA_RELEASE(release(pointer));
  pointer = nullptr;
}

struct DeviceScale {
  int taps = 0;
  float sigma = 0.0f;
  float* gauss = nullptr;
  float* first = nullptr;
  float* second = nullptr;
};

// The buffers of one image of a call. Sizes for a W x H raw image.
struct Slot {
  float* input = nullptr;     // W x H on the device (an alias of hostInput with zero-copy)
  float* result = nullptr;    // W x H on the device (an alias of hostOutput with zero-copy)
  float* hostInput = nullptr;   // page-locked W x H
  float* hostOutput = nullptr;  // page-locked W x H
  float* param = nullptr;       // (W / 2) x H
  float* stretched = nullptr;   // W x 2H
  float* rows = nullptr;        // 3 planes of W x 2H: row taps
  float* hessian = nullptr;     // 3 planes of W x 2H: dyy, dxy, dxx
  float* accumulator = nullptr; // W x 2H
};

}  // namespace

struct ImageProcessing_CUDA::Pimpl {
  std::vector<float> sigmas;
  std::vector<DeviceScale> scales;
  int width = 0;
  int height = 0;
  bool initialised = false;
  bool zeroCopy = false;
  // How the slots' input and result buffers were made, for Clear.
  bool slotsMapped = false;
  // Whether anything may be held on the device.
  bool holding = false;
  std::array<Slot, kSlots> slots{};
  std::array<cudaStream_t, kSlots> streams{};

  ~Pimpl() { Clear(); }

  bool init(const std::array<int, 2>& size);
  bool adaptiveRun(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params) {
    return run(images, params, true);
  }
  bool globalRun(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params) {
    return run(images, params, false);
  }
  void Clear();

 private:
  bool run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params, bool adaptive);
  bool AllocateSlot(Slot& slot);
};

bool ImageProcessing_CUDA::Pimpl::init(const std::array<int, 2>& size) {
  if (!CUDAAccelerator::Init(CUDAAccelerator::Instance())) {
    QLOG_ERROR("CUDA failed to initialize");
    return false;
  }
  zeroCopy = CUDAAccelerator::ZeroCopyEnabled();
  const int w = size[0];
  const int h = size[1];
  if (initialised && w == width && h == height) return true;
  Clear();
  // Stretched images have 2 W H elements and the kernels index them with int.
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > (1LL << 28)) {
    QLOG_ERROR("ImageProcessing_CUDA::Init: invalid image size {}x{}", w, h);
    return false;
  }
  width = w;
  height = h;
  holding = true;

  // Buffers that fail to come stay null; any failure below undoes the whole set-up,
  // so that no run ever writes through a missing buffer.
  bool ok = true;
  scales.resize(sigmas.size());
  for (std::size_t s = 0; s < sigmas.size(); ++s) {
    ScaleKernels kernels;
    MakeScaleKernels(sigmas[s], kernels);
    DeviceScale& scale = scales[s];
    scale.taps = kernels.taps;
    scale.sigma = kernels.sigma;
    const std::size_t bytes = static_cast<std::size_t>(kernels.taps) * sizeof(float);
    const std::pair<float**, const std::vector<float>*> arrays[] = {
        {&scale.gauss, &kernels.gauss}, {&scale.first, &kernels.firstDerivative}, {&scale.second, &kernels.secondDerivative}};
    for (const auto& [device, host] : arrays) {
      ok = ok && ODX_CUDA_CHECK(cudaMalloc(reinterpret_cast<void**>(device), bytes)) &&
           ODX_CUDA_CHECK(cudaMemcpy(*device, host->data(), bytes, cudaMemcpyHostToDevice));
    }
  }
  slotsMapped = zeroCopy;
  for (Slot& slot : slots) ok = ok && AllocateSlot(slot);

  ok = ok && ODX_CUDA_CHECK(cudaGetLastError());
  for (cudaStream_t& stream : streams) {
    ok = ok && ODX_CUDA_CHECK(cudaStreamCreate(&stream));
    ok = ok && ODX_CUDA_CHECK(cudaStreamQuery(stream));
  }
  if (!ok) {
    QLOG_ERROR("ImageProcessing_CUDA::Init: device buffers for {}x{} images could not be made", w, h);
    Clear();
    return false;
  }
  initialised = true;
  return true;
}

bool ImageProcessing_CUDA::Pimpl::AllocateSlot(Slot& slot) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const std::size_t raw = pixels * sizeof(float);
  const std::size_t stretched = 2 * raw;
  auto device = [](float*& pointer, std::size_t bytes) {
    return ODX_CUDA_CHECK(cudaMalloc(reinterpret_cast<void**>(&pointer), bytes));
  };
  auto host = [](float*& pointer, std::size_t bytes, unsigned flags) {
    return ODX_CUDA_CHECK(cudaHostAlloc(reinterpret_cast<void**>(&pointer), bytes, flags));
  };
  bool ok;
  if (slotsMapped) {
    // The device reads and writes the page-locked buffers themselves.
    ok = host(slot.hostInput, raw, cudaHostAllocMapped) && host(slot.hostOutput, raw, cudaHostAllocMapped) &&
         ODX_CUDA_CHECK(cudaHostGetDevicePointer(reinterpret_cast<void**>(&slot.input), slot.hostInput, 0)) &&
         ODX_CUDA_CHECK(cudaHostGetDevicePointer(reinterpret_cast<void**>(&slot.result), slot.hostOutput, 0));
  } else {
    ok = host(slot.hostInput, raw, cudaHostAllocDefault) && host(slot.hostOutput, raw, cudaHostAllocDefault) &&
         device(slot.input, raw) && device(slot.result, raw);
  }
  const std::size_t paramBytes = std::max<std::size_t>(static_cast<std::size_t>(width / 2) * height, 1) * sizeof(float);
  return ok && device(slot.param, paramBytes) && device(slot.stretched, stretched) &&
         device(slot.rows, 3 * stretched) && device(slot.hessian, 3 * stretched) && device(slot.accumulator, stretched);
}

void ImageProcessing_CUDA::Pimpl::Clear() {
  if (holding) {
    for (DeviceScale& scale : scales) {
      Drop(scale.gauss, cudaFree);
      Drop(scale.first, cudaFree);
      Drop(scale.second, cudaFree);
    }
    for (Slot& slot : slots) {
      if (slotsMapped) {
        slot.input = nullptr;
        slot.result = nullptr;
      } else {
        Drop(slot.input, cudaFree);
        Drop(slot.result, cudaFree);
      }
      Drop(slot.hostInput, cudaFreeHost);
      Drop(slot.hostOutput, cudaFreeHost);
      for (float** buffer : {&slot.param, &slot.stretched, &slot.rows, &slot.hessian, &slot.accumulator})
        Drop(*buffer, cudaFree);
    }
    for (cudaStream_t& stream : streams) {
      if (stream) ODX_CUDA_RELEASE(cudaStreamDestroy(stream));
      stream = nullptr;
    }
    ODX_CUDA_RELEASE(cudaGetLastError());
  }
  scales.clear();
  holding = false;
  width = 0;
  height = 0;
  initialised = false;
}

bool ImageProcessing_CUDA::Pimpl::run(const std::vector<TImage<float, 2>*>& images,
                                      const std::vector<EnhanceParam>& params, bool adaptive) {
  if (!initialised) {
    QLOG_ERROR("logic error : pimpl is not inited");
    return false;
  }
  if (images.size() != kSlots || params.size() != kSlots) {
    QLOG_ERROR("invalid image size");
    return false;
  }
  // The parameter image has one value for every two columns, read back with a row
  // stride of twice its width.
  if (adaptive && width % 2) {
    QLOG_ERROR("ImageProcessing_CUDA::Run: the adaptive mode needs an even image width, not {}", width);
    return false;
  }
  // The buffers were made for one size: anything else would be read or written past
  // their ends.
  for (std::size_t i = 0; i < images.size(); ++i) {
    const TImage<float, 2>* image = images[i];
    if (!image || !image->GetData() || image->GetDim(0) != width || image->GetDim(1) != height) {
      QLOG_ERROR("ImageProcessing_CUDA::Run: image {} is not {}x{}", i, width, height);
      return false;
    }
    if (adaptive && params[i].templateSize < 0) {
      QLOG_ERROR("ImageProcessing_CUDA::Run: negative template size {} for image {}", params[i].templateSize, i);
      return false;
    }
  }

  const std::size_t raw = static_cast<std::size_t>(width) * height * sizeof(float);
  const int height2 = 2 * height;
  for (int i = 0; i < kSlots; ++i) std::memcpy(slots[i].hostInput, images[i]->GetData(), raw);

  bool ok = true;
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    const cudaStream_t stream = streams[i];
    const EnhanceParam& p = params[i];
    float contrast = 0.0f;
    if (!adaptive) ComputeGlobalContrast(*images[i], kGlobalContrastStep, p.smoothFactor, contrast);
    if (!zeroCopy)
      ok &= ODX_CUDA_CHECK(cudaMemcpyAsync(slot.input, slot.hostInput, raw, cudaMemcpyHostToDevice, stream));
    if (adaptive)
      ok &= ODX_CUDA_CHECK(cuda::LaunchCalculateAdaptiveParamImage(p.smoothFactor, p.rangeLimit, p.templateSize,
                                                                   width / 2, height, slot.input, slot.param, stream));
    ok &= ODX_CUDA_CHECK(cuda::LaunchUpSampleImage(slot.input, width, height, slot.stretched, stream));
    // Nothing carries over from an earlier call.
    ok &= ODX_CUDA_CHECK(cudaMemsetAsync(slot.accumulator, 0, 2 * raw, stream));
    // An image too narrow to have contrast columns has no stripes to find.
    if (!adaptive || width >= 2) {
      for (const DeviceScale& s : scales) {
        ok &= ODX_CUDA_CHECK(cuda::LaunchConvolveAllRowsImage1(slot.stretched, width, height2, s.gauss, s.first,
                                                               s.second, s.taps, slot.rows, stream));
        ok &= ODX_CUDA_CHECK(cuda::LaunchConvolveAllRowsImage2(slot.rows, width, height2, s.gauss, s.first, s.second,
                                                               s.taps, slot.hessian, stream));
        ok &= ODX_CUDA_CHECK(
            adaptive ? cuda::LaunchConvolveAllColumnsWithAdaptiveParamImage(slot.stretched, slot.hessian, slot.param,
                                                                            width, height2, s.sigma,
                                                                            slot.accumulator, stream)
                     : cuda::LaunchConvolveAllColumnsWithGlobalParam(slot.stretched, slot.hessian, contrast, width,
                                                                     height2, s.sigma, slot.accumulator, stream));
      }
    }
    ok &= ODX_CUDA_CHECK(cuda::LaunchDownSampleImage(slot.accumulator, width, height, slot.result, stream));
    if (!zeroCopy)
      ok &= ODX_CUDA_CHECK(cudaMemcpyAsync(slot.hostOutput, slot.result, raw, cudaMemcpyDeviceToHost, stream));
  }
  ok &= ODX_CUDA_CHECK(cudaGetLastError());
  ok &= ODX_CUDA_CHECK(cudaDeviceSynchronize());
  // A frame the device failed on is not passed on as a good one.
  if (!ok) return false;
  for (int i = 0; i < kSlots; ++i) std::memcpy(images[i]->GetData(), slots[i].hostOutput, raw);
  return true;
}

ImageProcessing_CUDA::ImageProcessing_CUDA(std::span<const float> sigmas) : pimpl_(std::make_shared<Pimpl>()) {
  pimpl_->sigmas.assign(sigmas.begin(), sigmas.end());
}

ImageProcessing_CUDA::~ImageProcessing_CUDA() = default;

bool ImageProcessing_CUDA::Init(const std::array<int, 2>& size, int) { return pimpl_->init(size); }

bool ImageProcessing_CUDA::Run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params,
                               bool adaptive) {
  return adaptive ? pimpl_->adaptiveRun(images, params) : pimpl_->globalRun(images, params);
}

}  // namespace quarra

#endif  // ODONTEX_WITH_CUDA
