#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/util/Log.h"
#include "engine/imaging/enhancement/ContrastParameters.h"
#include "engine/imaging/enhancement/ScaleKernels.h"

namespace quarra {
namespace {

// The ridge constant: how fast the response falls as a pixel looks less like a line.
constexpr float kBeta = 8.0f;
constexpr int kGlobalContrastStep = 5;

// Mirrors an index into 0..n-1 (-1 -> 0, n -> n-1). Taps reaching further than one
// image width away, as on very narrow images, keep reflecting instead of leaving it.
inline int Mirror(int i, int n) {
  if (i >= 0 && i < n) return i;
  const int period = 2 * n;
  int m = i % period;
  if (m < 0) m += period;
  return m < n ? m : period - 1 - m;
}

// A buffer of this thread kept from call to call, so the passes allocate only
// while images grow.
float* ThreadScratch(std::size_t count) {
  thread_local std::vector<float> scratch;
  if (scratch.size() < count) scratch.resize(count);
  return scratch.data();
}

}  // namespace

struct ImageProcessing_CPU::Pimpl {
  std::vector<ScaleKernels> scales;
  // Working images, kept from frame to frame.
  TImagePool<float, 2> stretched;
  TImagePool<float, 2> rowPass[3];
  TImagePool<derivatives, 2> hessian;
  TImagePool<float, 2> accumulator;
  TImagePool<float, 2> contrast;

  bool Enhance(TImage<float, 2>& image, const EnhanceParam& param, bool adaptive);
  void Filter(const ScaleKernels& kernels, int width, int height2, bool adaptive, float globalContrast);
};

ImageProcessing_CPU::ImageProcessing_CPU(std::span<const float> sigmas) : pimpl_(std::make_shared<Pimpl>()) {
  pimpl_->scales.resize(sigmas.size());
  for (std::size_t i = 0; i < sigmas.size(); ++i) MakeScaleKernels(sigmas[i], pimpl_->scales[i]);
}

ImageProcessing_CPU::~ImageProcessing_CPU() = default;

bool ImageProcessing_CPU::Init(const std::array<int, 2>&, int) { return true; }

bool ImageProcessing_CPU::Run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params,
                              bool adaptive) {
  if (params.size() < images.size()) {
    QLOG_ERROR("ImageProcessing_CPU::Run: {} parameter records for {} images", params.size(), images.size());
    return false;
  }
  for (std::size_t k = 0; k < images.size(); ++k) {
    if (!images[k]) {
      QLOG_ERROR("ImageProcessing_CPU::Run: image {} is missing", k);
      return false;
    }
    if (!pimpl_->Enhance(*images[k], params[k], adaptive)) return false;
  }
  return true;
}

bool ImageProcessing_CPU::Pimpl::Enhance(TImage<float, 2>& image, const EnhanceParam& param, bool adaptive) {
  const int width = image.GetDim(0);
  const int height = image.GetDim(1);
  if (width <= 0 || height <= 0 || !image.GetData()) return true;
  const int height2 = 2 * height;
  const TImage<float, 2>::Spacing unit{1.0f, 1.0f};
  const TImage<float, 2>::Dims size2{width, height2};
  bool ok = stretched.Allocate(size2, unit) && accumulator.Allocate(size2, unit) &&
            hessian.Allocate(size2, unit);
  for (auto& pass : rowPass) ok = ok && pass.Allocate(size2, unit);
  if (!ok) {
    QLOG_ERROR("ImageProcessing_CPU::Run: no working memory for a {}x{} image", width, height);
    return false;
  }

  float globalContrast = 0.0f;
  if (adaptive) {
    if (!contrast.Allocate({width / 2, height}, unit)) {
      QLOG_ERROR("ImageProcessing_CPU::Run: no working memory for a {}x{} image", width, height);
      return false;
    }
    if (!ComputeBlockContrast(image, contrast, param.templateSize, param.smoothFactor, param.rangeLimit))
      return false;
  } else {
    ComputeGlobalContrast(image, kGlobalContrastStep, param.smoothFactor, globalContrast);
  }

  const float* raw = image.GetData();
  float* up = stretched.GetData();
  float* out = accumulator.GetData();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(float);
#pragma omp parallel for schedule(dynamic, 4)
  for (int y = 0; y < height2; ++y) {
    std::memcpy(up + static_cast<std::size_t>(y) * width, raw + static_cast<std::size_t>(y / 2) * width, rowBytes);
    std::fill_n(out + static_cast<std::size_t>(y) * width, width, 0.0f);
  }

  // An image too narrow to have contrast columns has no stripes to find.
  if (!adaptive || width >= 2)
    for (const ScaleKernels& kernels : scales) Filter(kernels, width, height2, adaptive, globalContrast);

  float* result = image.GetData();
#pragma omp parallel for schedule(dynamic, 4)
  for (int i = 0; i < height; ++i)
    std::memcpy(result + static_cast<std::size_t>(i) * width, out + static_cast<std::size_t>(2 * i) * width,
                rowBytes);
  return true;
}

void ImageProcessing_CPU::Pimpl::Filter(const ScaleKernels& kernels, int width, int height2, bool adaptive,
                                        float globalContrast) {
  const int taps = kernels.taps;
  const int radius = taps / 2;
  const float* g = kernels.gauss.data();
  const float* g1 = kernels.firstDerivative.data();
  const float* g2 = kernels.secondDerivative.data();
  const std::size_t w = static_cast<std::size_t>(width);
  const float* up = stretched.GetData();
  float* r0 = rowPass[0].GetData();
  float* r1 = rowPass[1].GetData();
  float* r2 = rowPass[2].GetData();

  // Along the rows: smoothed, first and second derivative.
#pragma omp parallel for schedule(dynamic, 4)
  for (int y = 0; y < height2; ++y) {
    float* padded = ThreadScratch(w + taps - 1);
    const float* in = up + y * w;
    for (int t = 0; t < width + taps - 1; ++t) padded[t] = in[Mirror(t - radius, width)];
    float* o0 = r0 + y * w;
    float* o1 = r1 + y * w;
    float* o2 = r2 + y * w;
    for (int j = 0; j < width; ++j) {
      float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
      for (int b = 0; b < taps; ++b) {
        const float v = padded[j + b];
        s0 += v * g[b];
        s1 += v * g1[b];
        s2 += v * g2[b];
      }
      o0[j] = s0;
      o1[j] = s1;
      o2[j] = s2;
    }
  }

  // Down the columns: dyy from the smoothed rows, dxy from the first and dxx from
  // the second row derivative.
  derivatives* hess = hessian.GetData();
#pragma omp parallel for schedule(dynamic, 4)
  for (int y = 0; y < height2; ++y) {
    float* acc = ThreadScratch(3 * w);
    std::fill_n(acc, 3 * w, 0.0f);
    float* a0 = acc;
    float* a1 = acc + w;
    float* a2 = acc + 2 * w;
    for (int b = 0; b < taps; ++b) {
      const std::size_t src = static_cast<std::size_t>(Mirror(y + b - radius, height2)) * w;
      const float k0 = g2[b], k1 = g1[b], k2 = g[b];
      for (int j = 0; j < width; ++j) {
        a0[j] += r0[src + j] * k0;
        a1[j] += r1[src + j] * k1;
        a2[j] += r2[src + j] * k2;
      }
    }
    derivatives* row = hess + y * w;
    for (int j = 0; j < width; ++j) row[j] = {a0[j], a1[j], a2[j]};
  }

  // Ridge response: bright lines (a strongly negative eigenvalue across the line and
  // a small one along it) come out near 255, flat areas and dark lines at 0.
  const float sigma2 = kernels.sigma * kernels.sigma;
  const int contrastWidth = width / 2;
  const float* local = adaptive ? contrast.GetData() : nullptr;
  float* out = accumulator.GetData();
#pragma omp parallel for schedule(dynamic, 4)
  for (int y = 0; y < height2; ++y) {
    const derivatives* row = hess + y * w;
    float* o = out + y * w;
    const float* localRow = local ? local + static_cast<std::size_t>(y / 2) * contrastWidth : nullptr;
    for (int j = 0; j < width; ++j) {
      const float a = sigma2 * row[j].dyy;
      const float b = sigma2 * row[j].dxy;
      const float c = sigma2 * row[j].dxx;
      const float A = (a + c) * 0.5f;
      const float B = std::sqrt((a - c) * (a - c) * 0.25f + b * b);
      float l1 = A + B;
      float l2 = A - B;
      if (std::fabs(l1) > std::fabs(l2)) std::swap(l1, l2);
      if (!(l2 < 0.0f)) continue;
      const float C = localRow ? localRow[std::min(j / 2, contrastWidth - 1)] : globalContrast;
      const float ratio = l1 / l2;
      const float v = (1.0f - std::exp(-(l1 * l1 + l2 * l2) / C)) * (std::exp(-(ratio * ratio) / kBeta) * 255.0f);
      if (v > o[j]) o[j] = v;
    }
  }
}

}  // namespace quarra
