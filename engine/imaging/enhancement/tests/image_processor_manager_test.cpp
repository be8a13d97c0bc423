/*
 * Checks which back-end an ImageProcessorManager holds after Initialize, for each platform vendor
 * and when a GPU back-end's Init fails, its factory throws or no factory is set. Scripted
 * back-ends go in through SetFactory before Initialize, so each outcome is forced without a GPU.
 * HeldName turns the held object into a name to compare, and LogCapture counts the log lines
 * written on the way.
 */
#include "engine/imaging/enhancement/ImageProcessorManager.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"

namespace quarra {
namespace {

// A GPU back-end stand-in whose Init succeeds or fails as told.
class ScriptedBackEnd : public ImageProcessor {
 public:
  ScriptedBackEnd(std::string name, bool initSucceeds) : name(std::move(name)), initSucceeds_(initSucceeds) {}
  bool Run(const std::vector<TImage<float, 2>*>&, const std::vector<EnhanceParam>&, bool) override { return true; }
  bool Init(const std::array<int, 2>&, int) override { return initSucceeds_; }
  std::string name;

 private:
  bool initSucceeds_;
};

// A dynamic_cast of a null pointer gives null, so a holder with no processor passes through both
// casts and comes out as "none".
std::string HeldName(const ImageProcessorManager& holder) {
  if (auto* scripted = dynamic_cast<ScriptedBackEnd*>(holder.Get())) return scripted->name;
  if (dynamic_cast<ImageProcessing_CPU*>(holder.Get())) return "CPU";
  return holder.Get() ? "other" : "none";
}

TEST(ImageProcessorManager, ChoiceAndFallbackChain) {
  struct Case {
    PlatformVendor vendor;
    bool cudaWorks, openCLWorks;
    const char* held;
    const char* logLine;  // null: no "ImageProcessor" line
  };
  // NVIDIA tries CUDA, then OpenCL, then the CPU. AMD and Intel start at OpenCL, so {Intel, true,
  // false} ends at the CPU although CUDA would work. The log line follows the vendor, not the
  // outcome: it stays "ImageProcessor NVIDIA" even when the CPU is held.
  const Case cases[] = {
      {PlatformVendor::NVIDIA, true, true, "CUDA", "ImageProcessor NVIDIA"},
      {PlatformVendor::NVIDIA, false, true, "OpenCL", "ImageProcessor NVIDIA"},
      {PlatformVendor::NVIDIA, false, false, "CPU", "ImageProcessor NVIDIA"},
      {PlatformVendor::AMD, true, true, "OpenCL", "ImageProcessor OpenCL"},
      {PlatformVendor::Intel, true, false, "CPU", "ImageProcessor OpenCL"},
      {PlatformVendor::AMD, true, false, "CPU", "ImageProcessor OpenCL"},
      {PlatformVendor::CPU, true, true, "CPU", nullptr},
      {PlatformVendor::Unknown, true, true, "CPU", nullptr},
  };
  const float sigmas[] = {2.0f, 4.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("vendor ") + std::to_string(static_cast<int>(c.vendor)) + " cuda " +
                 std::to_string(c.cudaWorks) + " opencl " + std::to_string(c.openCLWorks));
    ImageProcessorManager holder;
    // The factories refer to c by reference, which holds because the holder ends with the same
    // loop iteration.
    holder.SetFactory(ImageProcessorKind::CUDA, [&](std::span<const float> s) {
      EXPECT_EQ(s.size(), 2u);
      return std::make_unique<ScriptedBackEnd>("CUDA", c.cudaWorks);
    });
    holder.SetFactory(ImageProcessorKind::OpenCL, [&](std::span<const float>) {
      return std::make_unique<ScriptedBackEnd>("OpenCL", c.openCLWorks);
    });
    testing::LogCapture log;
    EXPECT_TRUE(ImageProcessorManager::Initialize(holder, PlatformDevice{c.vendor, 0}, sigmas, {544, 240}, 2));
    EXPECT_EQ(HeldName(holder), c.held);
    // One line at most per Initialize: falling through both GPU back-ends adds no second one.
    EXPECT_EQ(log.Count("ImageProcessor"), c.logLine ? 1 : 0);
    if (c.logLine) {
      EXPECT_EQ(log.Count(c.logLine), 1);
    }
  }
}

TEST(ImageProcessorManager, MissingOrThrowingBackEndsFallToTheCpu) {
  const float sigmas[] = {2.0f};
  ImageProcessorManager holder;
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_TRUE(ImageProcessorManager::Initialize(holder, PlatformDevice{PlatformVendor::NVIDIA, 0}, sigmas,
                                                {544, 240}, 2));
  EXPECT_EQ(HeldName(holder), "CPU");

  // The return type has to be written out: a body that only throws would be deduced as void.
  holder.SetFactory(ImageProcessorKind::OpenCL, [](std::span<const float>) -> std::unique_ptr<ImageProcessor> {
    throw std::runtime_error("no context");
  });
  testing::LogCapture log;
  // The same holder is initialised a second time. The factory's exception must not escape: its
  // text is logged and the CPU back-end takes over.
  EXPECT_TRUE(ImageProcessorManager::Initialize(holder, PlatformDevice{PlatformVendor::AMD, 0}, sigmas,
                                                {544, 240}, 2));
  EXPECT_EQ(HeldName(holder), "CPU");
  EXPECT_EQ(log.Count("no context"), 1);
}

}  // namespace
}  // namespace quarra
