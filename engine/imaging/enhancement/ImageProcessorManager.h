#pragma once
// Holds the one stripe-enhancement back-end of the process and chooses it from the
// device the platform selector gives to image processing, falling back to the next
// back-end whenever one fails to initialise; the built-in CPU back-end always
// initialises.
#include <array>
#include <functional>
#include <memory>
#include <span>

#include "engine/core/config/Singleton.h"
#include "engine/imaging/enhancement/ImageProcessor.h"
#include "engine/imaging/gpu/PlatformSelector.h"

namespace quarra {

// The back-ends the manager can build: the GPU ones once their factories are set, the
// CPU one from its own factory when one is set in place of the built-in back-end.
enum class ImageProcessorKind { CUDA, OpenCL, CPU };

class ImageProcessorManager : public utilities::Singleton<ImageProcessorManager> {
 public:
  using Factory = std::function<std::unique_ptr<ImageProcessor>(std::span<const float> sigmas)>;

  // A holder of its own (the process uses Instance()).
  ImageProcessorManager() = default;

  // Asks the selector for the ImageProcessing device, then chooses as below.
  static bool Initialize(ImageProcessorManager& holder, std::span<const float> sigmas,
                         const std::array<int, 2>& size, int rate);
  // NVIDIA: CUDA, then OpenCL, then CPU; AMD or Intel: OpenCL, then CPU; any other
  // vendor: CPU. Returns the result of the last Init.
  static bool Initialize(ImageProcessorManager& holder, const PlatformDevice& device,
                         std::span<const float> sigmas, const std::array<int, 2>& size, int rate);

  // A GPU kind without a factory is passed over like one whose Init fails; without a
  // CPU factory the built-in CPU back-end is used.
  void SetFactory(ImageProcessorKind kind, Factory factory);

  // The held back-end, or null before Initialize.
  ImageProcessor* Get() const { return processor_.get(); }

 private:
  bool TryBackEnd(ImageProcessorKind kind, std::span<const float> sigmas, const std::array<int, 2>& size,
                  int rate);

  std::unique_ptr<ImageProcessor> processor_;
  Factory cuda_;
  Factory openCL_;
  Factory cpu_;
};

}  // namespace quarra
