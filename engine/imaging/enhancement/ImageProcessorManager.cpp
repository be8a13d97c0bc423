#include "engine/imaging/enhancement/ImageProcessorManager.h"

#include "engine/core/util/Log.h"
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"
#include "engine/imaging/enhancement/cuda/ImageProcessing_CUDA.h"
#include "engine/imaging/enhancement/opencl/ImageProcessing_OpenCL.h"

#include <exception>

namespace quarra {

bool ImageProcessorManager::Initialize(ImageProcessorManager& holder, std::span<const float> sigmas,
                                       const std::array<int, 2>& size, int rate) {
  const PlatformDevice device = PlatformSelector::Instance().GetPlatformDevice(TaskType::ImageProcessing);
  return Initialize(holder, device, sigmas, size, rate);
}

bool ImageProcessorManager::Initialize(ImageProcessorManager& holder, const PlatformDevice& device,
                                       std::span<const float> sigmas, const std::array<int, 2>& size,
                                       int rate) {
  // The fallbacks log nothing of their own: a failing back-end logs its reason.
  // The built-in OpenCL back-end, unless one has been set in its place.
  if (!holder.openCL_)
    holder.openCL_ = [](std::span<const float> s) { return std::make_unique<ImageProcessing_OpenCL>(s); };
  switch (device.vendor) {
    case PlatformVendor::NVIDIA:
      QLOG_INFO("ImageProcessor NVIDIA");
#if ODONTEX_WITH_CUDA
      // The built-in CUDA back-end, unless one has been set in its place.
      if (!holder.cuda_)
        holder.cuda_ = [](std::span<const float> s) { return std::make_unique<ImageProcessing_CUDA>(s); };
#endif
      if (holder.TryBackEnd(ImageProcessorKind::CUDA, sigmas, size, rate)) return true;
      if (holder.TryBackEnd(ImageProcessorKind::OpenCL, sigmas, size, rate)) return true;
      break;
    case PlatformVendor::AMD:
    case PlatformVendor::Intel:
      QLOG_INFO("ImageProcessor OpenCL");
      if (holder.TryBackEnd(ImageProcessorKind::OpenCL, sigmas, size, rate)) return true;
      break;
    default:
      break;
  }
  holder.processor_.reset();
  if (holder.cpu_) holder.processor_ = holder.cpu_(sigmas);
  if (!holder.processor_) holder.processor_ = std::make_unique<ImageProcessing_CPU>(sigmas);
  return holder.processor_->Init(size, rate);
}

void ImageProcessorManager::SetFactory(ImageProcessorKind kind, Factory factory) {
  switch (kind) {
    case ImageProcessorKind::CUDA:
      cuda_ = std::move(factory);
      break;
    case ImageProcessorKind::OpenCL:
      openCL_ = std::move(factory);
      break;
    case ImageProcessorKind::CPU:
      cpu_ = std::move(factory);
      break;
  }
}

bool ImageProcessorManager::TryBackEnd(ImageProcessorKind kind, std::span<const float> sigmas,
                                       const std::array<int, 2>& size, int rate) {
  const Factory& factory = kind == ImageProcessorKind::CUDA ? cuda_ : openCL_;
  if (!factory) return false;
  // The previous back-end goes before the next one takes its device memory.
  processor_.reset();
  try {
    processor_ = factory(sigmas);
    return processor_ && processor_->Init(size, rate);
  } catch (const std::exception& error) {
    // A back-end that throws while it is set up is passed over like one that fails.
    QLOG_ERROR("ImageProcessorManager::Initialize: {}", error.what());
    processor_.reset();
    return false;
  }
}

}  // namespace quarra
