/*
 * Runs the OpenCL enhancement on the machine's CPU runtime and compares it with two references:
 * the CPU back-end for whole runs, and a plain host computation of the block rule for the adaptive
 * contrast kernel. Whole runs go through Init and Run, while the Kernels helper builds the same
 * program directly and launches single kernels, so that their output can be read. Further tests
 * cover refused sizes and arguments, reuse of the built program, and the build options. Captured
 * log lines show which path was taken where the return value alone does not.
 */
#include "engine/imaging/enhancement/opencl/ImageProcessing_OpenCL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/imaging/enhancement/ContrastParameters.h"
#include "engine/imaging/peaks/FindRowPeaks.h"
#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"
#include "engine/imaging/enhancement/opencl/ImageProcessingSource.h"
#include "engine/imaging/enhancement/opencl/OpenCLManager.h"
#include "engine/imaging/gpu/PlatformSelector.h"
#include "engine/imaging/enhancement/tests/stripe_fixture.h"

namespace quarra {
namespace {

// The OpenCL paths run on the machine's CPU runtime, admitted before the first
// distribution of this process.
const bool kAdmitted = setenv(PlatformSelector::kAdmitCpuVariable, "1", 1) == 0;

const std::vector<float> kSigmas = {2.0f, 4.0f};

// A filled or copied test image. Run overwrites its images in place, so each back-end needs its
// own copy of a frame.
struct Image {
  TImage<float, 2> image;
  Image(int width, int height, float value = 0.0f) {
    image.Allocate({width, height}, {1.0f, 1.0f});
    std::fill_n(image.GetData(), image.GetElementCount(), value);
  }
  explicit Image(const TImage<float, 2>& from) : Image(from.GetDim(0), from.GetDim(1)) {
    std::copy_n(from.GetData(), from.GetElementCount(), image.GetData());
  }
  float* Row(int y) { return image.GetData() + static_cast<std::size_t>(y) * image.GetDim(0); }
};

std::vector<float> Peaks(const float* row, int width) {
  std::vector<float> scratch(2 * width);
  std::vector<StripePeak> peaks(width);
  peaks.resize(FindRowPeaks({row, static_cast<std::size_t>(width)}, 1, peaks, scratch));
  std::vector<float> columns;
  for (const StripePeak& p : peaks) columns.push_back(p.col);
  return columns;
}

// Feeds the same frames to both back-ends in both modes and compares the results twice: pixel by
// pixel, and by peak positions, which may agree even where adaptive runs differ in amplitude.
TEST(ImageProcessingOpenCL, MatchesTheCpuBackEnd) {
  ASSERT_TRUE(kAdmitted);
  const auto frame = testing::MakeStripeFrame();
  const int W = testing::StripeFrame::kWidth, h = testing::StripeFrame::kHeight;
  ImageProcessing_OpenCL gpu(kSigmas);
  ImageProcessing_CPU cpu(kSigmas);
  ASSERT_TRUE(gpu.Init({W, h}, 2));
  ASSERT_TRUE(cpu.Init({W, h}, 2));
  for (bool adaptive : {false, true}) {
    SCOPED_TRACE(adaptive ? "adaptive" : "global");
    std::deque<Image> a, b;  // images stay where they are made
    std::vector<TImage<float, 2>*> pa, pb;
    for (const auto& image : frame.images) {
      a.emplace_back(*image);
      b.emplace_back(*image);
    }
    for (int i = 0; i < testing::StripeFrame::kImages; ++i) {
      pa.push_back(&a[i].image);
      pb.push_back(&b[i].image);
    }
    const std::vector<EnhanceParam> params(pa.size(), {0.4f, 30, 8});
    ASSERT_TRUE(gpu.Run(pa, params, adaptive));
    ASSERT_TRUE(cpu.Run(pb, params, adaptive));
    float worst = 0.0f;
    double sum = 0.0;
    std::size_t pixels = 0;
    int matched = 0;
    for (int i = 0; i < testing::StripeFrame::kImages; ++i) {
      for (std::size_t k = 0; k < a[i].image.GetElementCount(); ++k)
      {
        const float d = std::fabs(a[i].image.GetData()[k] - b[i].image.GetData()[k]);
        worst = std::max(worst, d);
        sum += d;
        ++pixels;
      }
      // The first and last rows take in the image border, where the filter reaches past the
      // pixels; 57 and 120 lie inside.
      for (int y : {0, 57, 120, h - 1}) {
        const std::vector<float> ours = Peaks(a[i].Row(y), W), reference = Peaks(b[i].Row(y), W);
        ASSERT_EQ(ours.size(), reference.size()) << "image " << i << " row " << y;
        for (std::size_t p = 0; p < ours.size(); ++p) EXPECT_NEAR(ours[p], reference[p], 0.05f);
        matched += static_cast<int>(ours.size());
      }
    }
    // Global runs differ only by the contrast parameter (all pixels and 256 bins
    // here, every fifth pixel on the CPU), the same for these images. Adaptive runs
    // differ by their windows (one per 2 x 2 block, reaching a block further right
    // and down), which moves the parameter on stripe flanks; the stripes stay put.
    EXPECT_LE(worst, adaptive ? 64.0f : 0.01f);
    EXPECT_LE(sum / pixels, adaptive ? 2.0 : 0.001);
    // Guards against a comparison that passes only because neither back-end finds peaks.
    EXPECT_GT(matched, 800);
  }
}


// The image program on its own, for kernel-level checks.
struct Kernels {
  int W, h;
  cl::Program program;
  // A failed initialisation is reported with EXPECT, because the ASSERT macros return from the
  // function and cannot be used in a constructor.
  Kernels(int W, int h) : W(W), h(h) {
    EXPECT_EQ(OpenCLManager::Initialize(), 0);
    // Only the sizes and the two thresholds are passed; for the other definitions the program's
    // own defaults apply.
    const float pixels = static_cast<float>(W) * static_cast<float>(h);
    const std::string options = "-D IMAGE_WIDTH=" + std::to_string(W) + " -D IMAGE_RAW_HEIGHT=" + std::to_string(h) +
                                " -D IMAGE_HEIGHT=" + std::to_string(2 * h) +
                                " -D RANGE_MIN_THRESHOLD=" + std::to_string(pixels * 0.05f) +
                                " -D RANGE_MAX_THRESHOLD=" + std::to_string(pixels * 0.95f);
    program = cl::Program(OpenCLManager::context, std::string(ImageProcessingSource()));
    program.build(std::vector<cl::Device>{OpenCLManager::device}, options.c_str());
  }
  cl::Buffer Upload(const TImage<float, 2>& image) {
    return cl::Buffer(OpenCLManager::context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR,
                      image.GetElementCount() * sizeof(float), const_cast<float*>(image.GetData()));
  }
  std::vector<float> Read(const cl::Buffer& buffer, std::size_t count) {
    std::vector<float> values(count);
    OpenCLManager::queue.enqueueReadBuffer(buffer, CL_TRUE, 0, count * sizeof(float), values.data());
    return values;
  }
  // Repeats the global branch of enhance: counts the pixels into a zeroed histogram, then derives
  // one float from it in a single group of 128 items. RawImageHistogram has to come first, as
  // CalculateParam works on its counts.
  float GlobalParam(const TImage<float, 2>& image, float smoothFactor) {
    cl::Buffer raw = Upload(image);
    std::vector<cl_int> zeros(256, 0);
    cl::Buffer histogram(OpenCLManager::context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 256 * sizeof(cl_int),
                         zeros.data());
    cl::Buffer param(OpenCLManager::context, CL_MEM_READ_WRITE, sizeof(float));
    cl::Kernel count(program, "RawImageHistogram");
    count.setArg(0, raw);
    count.setArg(1, histogram);
    OpenCLManager::queue.enqueueNDRangeKernel(count, cl::NullRange, cl::NDRange(W, h));
    cl::Kernel calculate(program, "CalculateParam");
    calculate.setArg(0, smoothFactor);
    calculate.setArg(1, histogram);
    calculate.setArg(2, param);
    OpenCLManager::queue.enqueueNDRangeKernel(calculate, cl::NullRange, cl::NDRange(128), cl::NDRange(128));
    return Read(param, 1)[0];
  }
  // One value per pixel of the stretched image.
  std::vector<float> BlockParams(const TImage<float, 2>& image, const EnhanceParam& p) {
    // Uses the arguments and range of the adaptive branch of enhance; the literal 2 stands in the
    // place of kKernelStep.
    cl::Buffer raw = Upload(image);
    cl::Buffer param(OpenCLManager::context, CL_MEM_READ_WRITE, static_cast<std::size_t>(W) * 2 * h * sizeof(float));
    cl::Kernel kernel(program, "CalculateBlockParamParallel");
    kernel.setArg(0, p.smoothFactor);
    kernel.setArg(1, p.rangeLimit);
    kernel.setArg(2, p.templateSize);
    kernel.setArg(3, raw);
    kernel.setArg(4, param);
    kernel.setArg(5, 2);
    OpenCLManager::queue.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange((h + 1) / 2, 8));
    return Read(param, static_cast<std::size_t>(W) * 2 * h);
  }
};

// The block rule written out: every 2 x 2 block's window counted from scratch.
std::vector<float> ReferenceBlockParams(const TImage<float, 2>& image, const EnhanceParam& p) {
  const int W = image.GetDim(0), h = image.GetDim(1), T = p.templateSize;
  // Minus one marks pixels that no block writes. A real parameter is twice a square and so never
  // negative.
  std::vector<float> out(static_cast<std::size_t>(W) * 2 * h, -1.0f);
  for (int r = 0; r < h; r += 2)
    for (int b = 0; b < 8; ++b) {
      // The last block takes the remainder: at width 61 the blocks are 7 wide and the last runs
      // from 49 up to 61. The cell at column 6 also writes column 7, which the next block then
      // overwrites, so the left-to-right order matters.
      const int end = b == 7 ? W : (b + 1) * (W / 8);
      for (int c = b * (W / 8); c < end; c += 2) {
        int bins[256] = {};
        // The window reaches T pixels before the cell's corner and T + 2 after it, cut at the
        // borders. With T = 8 a corner at row 100 takes rows 92 to 110, 19 in all; at row 0 only
        // 11 remain.
        const int y0 = std::max(0, r - T), y1 = std::min(h, r + T + 3);
        const int x0 = std::max(0, c - T), x1 = std::min(W, c + T + 3);
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x)
            ++bins[std::clamp(static_cast<int>(image.GetData()[y * W + x]), 0, 255)];
        // Five percent of the window, rounded down: 19 x 19 = 361 pixels give 18.
        const int n = static_cast<int>(static_cast<float>((y1 - y0) * (x1 - x0)) * 0.05f);
        // low is the first bin at which the count from below reaches n; high is one above the bin
        // where the count from the top does. A window filled with 100 gives 100 and 101, a range
        // of 1.
        int low = 0, high = 0;
        for (int m = 0, rest = n; m < 256; ++m)
          if ((rest -= bins[m]) <= 0) {
            low = m;
            break;
          }
        for (int m = 255, rest = n; m >= 0; --m)
          if ((rest -= bins[m]) <= 0) {
            high = m + 1;
            break;
          }
        const float range = p.smoothFactor * static_cast<float>(std::max(high - low, p.rangeLimit));
        // Two raw rows become four stretched ones. The bounds clip at the image edge: with 19 raw
        // rows, r = 18 fills only rows 36 and 37.
        for (int y = 2 * r; y < std::min(2 * r + 4, 2 * h); ++y)
          for (int x = c; x < std::min(c + 2, W); ++x) out[static_cast<std::size_t>(y) * W + x] = 2.0f * range * range;
      }
    }
  return out;
}

TEST(ImageProcessingOpenCL, ContrastKernels) {
  ASSERT_TRUE(kAdmitted);
  const auto frame = testing::MakeStripeFrame();
  {
    Kernels k(544, 240);
    // One filled bin: low 100, high 101.
    Image flat(544, 240, 100.0f);
    // The global parameter has no lower limit on the range: 101 - 100 = 1, so the result is 2 x
    // 0.4 x 0.4 = 0.32.
    EXPECT_FLOAT_EQ(k.GlobalParam(flat.image, 0.4f), 2.0f * 0.4f * 0.4f);
    // Here the limit of 30 replaces the range of 1: 0.3 x 30 = 9, and 2 x 9 x 9 = 162.
    EXPECT_EQ(k.BlockParams(flat.image, {0.3f, 30, 8}), std::vector<float>(544 * 480, 162.0f));
    const EnhanceParam p{0.4f, 20, 8};
    EXPECT_EQ(k.BlockParams(*frame.images[0], p), ReferenceBlockParams(*frame.images[0], p));
  }
  {
    // A width that eight blocks do not divide and an odd height: every pixel gets
    // its parameter.
    Kernels k(61, 19);
    Image texture(61, 19);
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 61; ++x) texture.Row(y)[x] = static_cast<float>((x * 37 + y * 91) % 256);
    const EnhanceParam p{0.5f, 10, 3};
    EXPECT_EQ(k.BlockParams(texture.image, p), ReferenceBlockParams(texture.image, p));
  }
}

TEST(ImageProcessingOpenCL, EdgeCases) {
  ASSERT_TRUE(kAdmitted);
  ImageProcessing_OpenCL gpu(kSigmas);
  testing::LogCapture log;
  Image image(544, 240);
  EXPECT_FALSE(gpu.Run({&image.image}, {{0.4f, 30, 8}}, false));
  EXPECT_EQ(log.Count("logic error : pimpl is not inited"), 1);

  ASSERT_TRUE(gpu.Init({544, 240}, 2));
  EXPECT_EQ(log.Count("program and buffers for 544x480"), 1);
  EXPECT_EQ(log.Count("GPU selected device   : ["), 1);
  EXPECT_TRUE(gpu.Run({}, {}, false));

  for (bool adaptive : {false, true}) {
    // Nothing curves in a black image.
    Image black(544, 240);
    EXPECT_TRUE(gpu.Run({&black.image}, {{0.4f, 30, 8}}, adaptive));
    EXPECT_EQ(*std::max_element(black.image.GetData(), black.image.GetData() + 544 * 240), 0.0f);
    // A bright horizontal line on black: a ridge along the line.
    Image line(544, 240);
    std::fill_n(line.Row(100), 544, 200.0f);
    EXPECT_TRUE(gpu.Run({&line.image}, {{0.4f, 30, 8}}, adaptive));
    for (int x = 0; x < 544; x += 17) EXPECT_GT(line.Row(100)[x], 1.0f) << x;
    EXPECT_EQ(line.Row(20)[300], 0.0f);
  }

  // The same size again keeps program and buffers; another size makes new ones.
  log.Clear();
  EXPECT_TRUE(gpu.Init({544, 240}, 2));
  EXPECT_EQ(log.Count("program and buffers"), 0);
  EXPECT_TRUE(gpu.Init({544, 120}, 2));
  // The log names the working size, 2 x 120 = 240 rows, while the refusal checked below names the
  // raw size.
  EXPECT_EQ(log.Count("program and buffers for 544x240"), 1);
  // Images of another size are refused untouched.
  image.Row(0)[0] = 42.0f;
  EXPECT_FALSE(gpu.Run({&image.image}, {{0.4f, 30, 8}}, false));
  EXPECT_EQ(log.Count("image processor OpenCL global run fail: image 0 is not 544x120"), 1);
  EXPECT_EQ(image.Row(0)[0], 42.0f);
  EXPECT_FALSE(gpu.Run({nullptr}, {{0.4f, 30, 8}}, true));
  Image small(544, 120);
  EXPECT_FALSE(gpu.Run({&small.image}, {}, false));
  // The refusals above leave program and buffers usable, so a valid call still succeeds.
  EXPECT_TRUE(gpu.Run({&small.image}, {{0.4f, 30, 8}}, false));
}

// The thresholds count raw pixels, before the row stretch: 544 x 240 = 130560, of which 5 percent
// are 6528 and 95 percent 124032.
TEST(ImageProcessingOpenCL, BuildOptions) {
  EXPECT_EQ(ImageProcessingBuildOptions(544, 240, 2),
            "-cl-fast-relaxed-math -D RANGE_MIN_THRESHOLD=6528.000000 -D RANGE_MAX_THRESHOLD=124032.000000 "
            "-D RANGE_MIN_RATIO=0.050000 -D RANGE_MAX_RATIO=0.950000 -D DOWNSAMPLE_RATE=2 -D IMAGE_WIDTH=544 "
            "-D IMAGE_RAW_HEIGHT=240 -D IMAGE_HEIGHT=480 -D IMAGE_ENHANCEMENT_PARAM_1=8.000000 -D HISTOGRAM_SIZE=256 "
            "-D IMAGE_KERNEL_STEP=2");
}

TEST(ImageProcessingOpenCL, SizesTheDeviceCannotHold) {
  ASSERT_TRUE(kAdmitted);
  ImageProcessing_OpenCL gpu(kSigmas);
  ASSERT_EQ(OpenCLManager::Initialize(), 0);
  const cl_ulong largest = OpenCLManager::device.getInfo<CL_DEVICE_MAX_MEM_ALLOC_SIZE>();
  // Two buffers of W x 2h x 8 bytes each: beyond the largest allocation.
  const int width = 65536;
  // One row more than a single buffer of the largest allocation can hold: for 1 GiB that is
  // 1073741824 / (65536 x 16) + 1 = 1025 rows. The cap keeps the value within int.
  const int height = static_cast<int>(std::min<cl_ulong>(largest / (width * 16ull) + 1, 1 << 30));
  testing::LogCapture log;
  EXPECT_NO_THROW(EXPECT_FALSE(gpu.Init({width, height}, 2)));
  EXPECT_EQ(log.Count("exceed the device"), 1);
  // A zero width and a negative height have to be turned down before the sizes are converted to
  // unsigned types.
  for (const auto& size : {std::array<int, 2>{0, 240}, std::array<int, 2>{544, -1}}) EXPECT_FALSE(gpu.Init(size, 2));
  EXPECT_FALSE(gpu.Init({544, 240}, 3));
  EXPECT_EQ(log.Count("row factor 3 unsupported"), 1);
  Image image(544, 240);
  EXPECT_FALSE(gpu.Run({&image.image}, {{0.4f, 30, 8}}, false));
}

}  // namespace
}  // namespace quarra
