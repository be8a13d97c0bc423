#include "engine/imaging/enhancement/cpu/ImageProcessing_CPU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/core/util/Log.h"
#include "engine/core/util/TaskPool.h"
#include "engine/imaging/enhancement/ContrastParameters.h"
#include "engine/imaging/enhancement/ScaleKernels.h"
#include "engine/imaging/enhancement/cpu/RidgeKernels.h"

namespace quarra {
namespace {

constexpr int kGlobalContrastStep = 5;
// Raw rows of one task. A task filters its rows of one image through every pass (with
// the few neighbouring rows its column taps reach), so the filter of a whole frame is
// one run of the task pool, with no barrier between the passes and no wait for a
// thread the system keeps off the processor. 32 rows rather than 16 filter fewer of
// those neighbouring rows twice and still leave eight tasks an image.
constexpr int kBlockRows = 32;

// Mirrors an index into 0..n-1 (-1 -> 0, n -> n-1). Taps reaching further than one
// image width away, as on very narrow images, keep reflecting instead of leaving it.
inline int Mirror(int i, int n) {
  if (i >= 0 && i < n) return i;
  const int period = 2 * n;
  int m = i % period;
  if (m < 0) m += period;
  return m < n ? m : period - 1 - m;
}

// Buffers of this thread kept from call to call, so a frame allocates only while
// images grow.
float* ThreadScratch(std::size_t count) {
  thread_local std::vector<float> scratch;
  if (scratch.size() < count) scratch.resize(count);
  return scratch.data();
}
const float** ThreadRowPointers(std::size_t count) {
  thread_local std::vector<const float*> pointers;
  if (pointers.size() < count) pointers.resize(count);
  return pointers.data();
}

}  // namespace

// The image is stretched to twice its height by repeating each row, filtered, and
// shrunk back to its even rows. Two rows of the stretched image are the same raw
// row, so the row passes run once per raw row; and only the even rows of the result
// are kept, so the column passes and the ridge response run only there. Both give
// exactly the numbers the full stretched image would.
struct ImageProcessing_CPU::Pimpl {
  struct Job {
    const TImage<float, 2>* source;
    float* image;        // read by the tasks, then overwritten with the result
    float* out;          // the result until every task has read the image
    const float* local;  // block contrast (width / 2 per row), or null for `global`
    float smoothFactor;
    float global;        // filled in before the tasks run
    int width, height;
    bool filter;         // false: the result stays zero
  };

  std::vector<ScaleKernels> scales;
  int maxTaps = 0;
  // Per image position, kept from frame to frame.
  std::vector<std::unique_ptr<TImagePool<float, 2>>> results;
  std::vector<std::unique_ptr<TImagePool<float, 2>>> contrasts;
  std::vector<Job> jobs;
  std::vector<std::pair<int, int>> tasks;  // (job, first raw row)

  // Raw rows [first, last) of one image, every scale, into its result rows.
  void FilterBlock(const Job& job, int first, int last, const ridge::RowKernels& kernels) const;
};

ImageProcessing_CPU::ImageProcessing_CPU(std::span<const float> sigmas) : pimpl_(std::make_shared<Pimpl>()) {
  pimpl_->scales.resize(sigmas.size());
  for (std::size_t i = 0; i < sigmas.size(); ++i) {
    MakeScaleKernels(sigmas[i], pimpl_->scales[i]);
    pimpl_->maxTaps = std::max(pimpl_->maxTaps, pimpl_->scales[i].taps);
  }
}

ImageProcessing_CPU::~ImageProcessing_CPU() = default;

bool ImageProcessing_CPU::Init(const std::array<int, 2>&, int) { return true; }

bool ImageProcessing_CPU::Run(const std::vector<TImage<float, 2>*>& images, const std::vector<EnhanceParam>& params,
                              bool adaptive) {
  Pimpl& p = *pimpl_;
  if (params.size() < images.size()) {
    QLOG_ERROR("ImageProcessing_CPU::Run: {} parameter records for {} images", params.size(), images.size());
    return false;
  }
  while (p.results.size() < images.size()) {
    p.results.push_back(std::make_unique<TImagePool<float, 2>>());
    p.contrasts.push_back(std::make_unique<TImagePool<float, 2>>());
  }
  p.jobs.clear();
  p.tasks.clear();
  const TImage<float, 2>::Spacing unit{1.0f, 1.0f};
  // Images are taken in order up to the first one that fails: those before it are
  // enhanced, it and the rest stay as they are.
  bool ok = true;
  for (std::size_t k = 0; k < images.size() && ok; ++k) {
    TImage<float, 2>* image = images[k];
    if (!image) {
      QLOG_ERROR("ImageProcessing_CPU::Run: image {} is missing", k);
      ok = false;
      break;
    }
    const int width = image->GetDim(0);
    const int height = image->GetDim(1);
    if (width <= 0 || height <= 0 || !image->GetData()) continue;
    if (!p.results[k]->Allocate({width, height}, unit) ||
        (adaptive && !p.contrasts[k]->Allocate({width / 2, height}, unit))) {
      QLOG_ERROR("ImageProcessing_CPU::Run: no working memory for a {}x{} image", width, height);
      ok = false;
      break;
    }
    if (adaptive && !ComputeBlockContrast(*image, *p.contrasts[k], params[k].templateSize, params[k].smoothFactor,
                                          params[k].rangeLimit)) {
      ok = false;
      break;
    }
    // An image too narrow to have contrast columns has no stripes to find.
    const bool filter = !adaptive || width >= 2;
    const int job = static_cast<int>(p.jobs.size());
    p.jobs.push_back({image, image->GetData(), p.results[k]->GetData(),
                      adaptive ? p.contrasts[k]->GetData() : nullptr, params[k].smoothFactor, 0.0f, width, height,
                      filter});
    for (int row = 0; row < height; row += kBlockRows) p.tasks.push_back({job, row});
  }

  const ridge::RowKernels& kernels = ridge::BestKernels();
  const int taskCount = static_cast<int>(p.tasks.size());
  const int jobCount = static_cast<int>(p.jobs.size());
  if (taskCount == 0) return ok;
  TaskPool& pool = TaskPool::Instance();
  // The global contrasts, one image a task: each is a pass over a whole image, too
  // long to leave to the calling thread alone.
  if (!adaptive)
    pool.Run(jobCount, [&](int j) {
      Pimpl::Job& job = p.jobs[j];
      ComputeGlobalContrast(*job.source, kGlobalContrastStep, job.smoothFactor, job.global);
    });
  pool.Run(taskCount, [&](int t) {
    const Pimpl::Job& job = p.jobs[p.tasks[t].first];
    const int first = p.tasks[t].second;
    p.FilterBlock(job, first, std::min(first + kBlockRows, job.height), kernels);
  });
  // Only now may an image take its result: every task has read its rows.
  pool.Run(jobCount, [&](int j) {
    std::memcpy(p.jobs[j].image, p.jobs[j].out,
                static_cast<std::size_t>(p.jobs[j].width) * p.jobs[j].height * sizeof(float));
  });
  return ok;
}

void ImageProcessing_CPU::Pimpl::FilterBlock(const Job& job, int first, int last,
                                             const ridge::RowKernels& kernels) const {
  const int width = job.width;
  const int height2 = 2 * job.height;
  const std::size_t w = static_cast<std::size_t>(width);
  float* result = job.out + static_cast<std::size_t>(first) * w;
  std::fill_n(result, static_cast<std::size_t>(last - first) * w, 0.0f);
  if (!job.filter) return;

  const int contrastWidth = width / 2;
  for (const ScaleKernels& kernels0 : scales) {
    const int taps = kernels0.taps;
    const int radius = taps / 2;
    const float* g = kernels0.gauss.data();
    const float* g1 = kernels0.firstDerivative.data();
    const float* g2 = kernels0.secondDerivative.data();

    // The raw rows the column taps of this block reach.
    int lo = job.height, hi = -1;
    for (int i = first; i < last; ++i)
      for (int b = 0; b < taps; ++b) {
        const int raw = Mirror(2 * i + b - radius, height2) / 2;
        lo = std::min(lo, raw);
        hi = std::max(hi, raw);
      }
    const std::size_t rows = static_cast<std::size_t>(hi - lo + 1);
    float* scratch = ThreadScratch(3 * rows * w + 3 * w + w + static_cast<std::size_t>(taps));
    float* pass[3] = {scratch, scratch + rows * w, scratch + 2 * rows * w};
    float* column[3] = {scratch + 3 * rows * w, scratch + 3 * rows * w + w, scratch + 3 * rows * w + 2 * w};
    float* padded = scratch + 3 * rows * w + 3 * w;

    // Along the rows: smoothed, first and second derivative.
    for (int r = lo; r <= hi; ++r) {
      const float* in = job.image + static_cast<std::size_t>(r) * w;
      // Only the ends reflect: the inside is the row itself.
      for (int t = 0; t < radius; ++t) padded[t] = in[Mirror(t - radius, width)];
      std::memcpy(padded + radius, in, w * sizeof(float));
      for (int t = radius + width; t < width + taps - 1; ++t) padded[t] = in[Mirror(t - radius, width)];
      const std::size_t at = static_cast<std::size_t>(r - lo) * w;
      kernels.rowPass(padded, g, g1, g2, taps, width, pass[0] + at, pass[1] + at, pass[2] + at);
    }

    // Down the columns at the even stretched row of each raw row: dyy from the
    // smoothed rows, dxy from the first and dxx from the second row derivative; then
    // the ridge response, the maximum over the scales.
    const float** source = ThreadRowPointers(3 * static_cast<std::size_t>(taps));
    const float sigma2 = kernels0.sigma * kernels0.sigma;
    for (int i = first; i < last; ++i) {
      for (int b = 0; b < taps; ++b) {
        const std::size_t at = static_cast<std::size_t>(Mirror(2 * i + b - radius, height2) / 2 - lo) * w;
        source[b] = pass[0] + at;
        source[taps + b] = pass[1] + at;
        source[2 * taps + b] = pass[2] + at;
      }
      kernels.columnPass(source, source + taps, source + 2 * taps, g2, g1, g, taps, width, column[0], column[1],
                         column[2]);
      const float* localRow = job.local ? job.local + static_cast<std::size_t>(i) * contrastWidth : nullptr;
      kernels.ridge(column[0], column[1], column[2], sigma2, localRow, contrastWidth, job.global, width,
                    job.out + static_cast<std::size_t>(i) * w);
    }
  }
}

}  // namespace quarra
