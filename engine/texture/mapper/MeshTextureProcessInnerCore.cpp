/*
 * Runs the texturing of one structure: Run checks its input, starts a thread that computes texture
 * coordinates on copies of the mesh, and meanwhile takes the original mesh through RunStages. The
 * stages hand their results on through the members, beginning with the image sizes and the
 * rejected views from CollectImageSizes, so their order is fixed. Once the thread is joined and
 * both sides have succeeded, the atlas is drawn from the parameterised copy, which then replaces
 * the caller's mesh.
 */
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <system_error>
#include <thread>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/util/Log.h"
#include "engine/imaging/tiff/ReadTiff.h"

namespace quarra {
namespace {

// What the parameterisation thread gets: its own copies of the mesh, the camera
// matrix and where to leave its answer. It shares nothing else with the stages.
struct ParameterizationBlock {
  // May be empty; the thread then makes the LSCM parameterizer itself.
  MeshTextureProcessInnerCore::ParameterizerFactory make;
  Matrix4x4 matrix;
  // These three pointers refer to locals of Run, which therefore has to join the thread before
  // those locals go away.
  Mesh* input = nullptr;
  Mesh* output = nullptr;
  bool* result = nullptr;
};

void ParameterizationThread(ParameterizationBlock block) {
  // Nothing may leave the thread: an escaping exception would end the process.
  try {
    // A factory that returns null counts as a failed parameterisation, not as a request for the
    // default.
    std::unique_ptr<MeshParameterizer> parameterizer =
        block.make ? block.make() : std::make_unique<MeshParameterizer_LSCM>();
    *block.result = parameterizer && parameterizer->Parameterize(*block.input, *block.output, block.matrix);
  } catch (const std::exception& e) {
    QLOG_WARN("texture parameterisation failed: {}", e.what());
    *block.result = false;
  } catch (...) {
    QLOG_WARN("texture parameterisation failed");
    *block.result = false;
  }
}

// The comparisons are strict, and a NaN channel fails them, so such a vertex never matches.
bool SameColour(const float* c, const float colour[3]) {
  return std::fabs(c[0] - colour[0]) < 1e-6f && std::fabs(c[1] - colour[1]) < 1e-6f &&
         std::fabs(c[2] - colour[2]) < 1e-6f;
}

}  // namespace

// Members are initialised in the order the class declares them. imageCache_ reads cacheDirectory_,
// so it has to stay declared after it.
MeshTextureProcessInnerCore::MeshTextureProcessInnerCore(std::shared_ptr<CalibrationParameters> calibration,
                                                         const std::filesystem::path& root)
    : calibration_(std::move(calibration)),
      rootDirectory_(root),
      outputDirectory_(root / "Output"),
      cacheDirectory_(root / "Cache"),
      imageCache_(std::make_unique<ViewImageCache>(cacheDirectory_)),
      morphology_(std::make_unique<BinaryMorphology>()) {}

MeshTextureProcessInnerCore::~MeshTextureProcessInnerCore() = default;

std::string MeshTextureProcessInnerCore::ImageFileName(std::int32_t viewId) {
  char name[32];
  std::snprintf(name, sizeof name, "image_%d.tif", viewId);
  return name;
}

void MeshTextureProcessInnerCore::CollectHoleFaces(const Mesh& mesh, const float colour[3]) {
  untexturedFaces_.clear();
  untexturedFaces_.reserve(128);
  const float* colours = mesh.GetColors();
  const std::int32_t* f = mesh.GetFaces();
  // The list is already cleared here, so a mesh without colours or faces gives an empty list and
  // not the one of an earlier call.
  if (!colours || !f) return;
  const std::int32_t n = mesh.GetVertexCount();
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t) {
    const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
    bool hole = true;
    // One corner of another colour, or with an index outside the vertex array, is enough to keep
    // the face out.
    for (int k = 0; k < 3 && hole; ++k)
      hole = c[k] >= 0 && c[k] < n && SameColour(colours + 3 * static_cast<std::size_t>(c[k]), colour);
    if (hole) untexturedFaces_.push_back(t);
  }
}

// Listed faces are turned into vertex flags, and the pool selects by those flags alone. An
// unlisted face is therefore taken too when listed faces around it cover its three corners: with
// (0,1,2) and (2,3,0) listed, a face (0,1,3) has all its corners marked.
void MeshTextureProcessInnerCore::ExtractUntexturedFaces(const Mesh& mesh, const std::vector<std::int32_t>& faces,
                                                         Mesh& holeMesh) {
  const std::int32_t n = mesh.GetVertexCount();
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(n > 0 ? n : 0), 0);
  const std::int32_t* f = mesh.GetFaces();
  for (const std::int32_t t : faces) {
    if (!f || t < 0 || t >= mesh.GetFaceCount()) continue;
    for (int k = 0; k < 3; ++k) {
      const std::int32_t v = f[3 * static_cast<std::size_t>(t) + k];
      if (v >= 0 && v < n) marked[static_cast<std::size_t>(v)] = 1;
    }
  }
  // Without vertices there are no flags to hand to the pool, so the result is emptied here.
  if (n <= 0) {
    holeMesh.Clear();
    return;
  }
  // The pool only reads its own mesh when the result goes to another one.
  MeshPostProcessingPool(const_cast<Mesh*>(&mesh)).KeepTrianglesByVertexFlags(marked.data(), &holeMesh, false);
}

bool MeshTextureProcessInnerCore::ReadImageFileSize(const std::filesystem::path& file, std::int32_t& width,
                                                    std::int32_t& height) {
  // Only read: the header is all that is needed, and a cache on a read-only volume
  // must still texture.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    QLOG_WARN("cannot open view image {}", file.string());
    return false;
  }
  std::error_code ec;
  // The error_code form reports a failure through ec and does not throw, so it ends in the warning
  // below.
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) {
    QLOG_WARN("cannot read the size of view image {}", file.string());
    return false;
  }
  std::vector<unsigned char> bytes;
  // The buffer takes the whole file. A failed allocation becomes an ordinary false here, where
  // otherwise the exception would leave the stage.
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    QLOG_WARN("no memory to read view image {} ({} bytes)", file.string(), size);
    return false;
  }
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    QLOG_WARN("cannot read view image {}", file.string());
    return false;
  }
  int w = 0, h = 0;
  if (!ReadTiffSize(bytes.data(), bytes.size(), w, h)) {
    QLOG_WARN("view image {} has no readable TIFF header", file.string());
    return false;
  }
  // The caller's values are written only after the header was read, so they stay as they were on
  // every failure.
  width = w;
  height = h;
  return true;
}

bool MeshTextureProcessInnerCore::CollectImageSizes(const TextureViews& views) {
  if (!calibration_) {
    QLOG_WARN("no camera model for the view images");
    return false;
  }
  for (const auto& [groupId, records] : views.images) {
    const TextureViewGroup* group = views.Find(groupId);
    // Groups that are unknown or have no points take no part, so a missing image of theirs does
    // not fail the stage.
    if (!group || group->pointCount <= 0) continue;
    for (const TextureViewRecord& record : records) {
      const std::filesystem::path file = cacheDirectory_ / ImageFileName(record.viewId);
      std::int32_t width = record.width, height = record.height;
      // A record with a negative width or height has no known size, and the file is read for it.
      // Otherwise the recorded size is used and the file only has to exist.
      if (width < 0 || height < 0) {
        if (!ReadImageFileSize(file, width, height)) return false;
      } else {
        std::error_code ec;
        const bool exists = std::filesystem::exists(file, ec);
        // A file that is simply absent does not set ec; it shows up as exists being false. ec
        // stands for a query that itself failed.
        if (ec) {
          QLOG_WARN("cannot query view image {}: {}", file.string(), ec.message());
          return false;
        }
        if (!exists) return false;
      }
      // Projecting with the model of another size would texture the wrong place.
      if (calibration_->SelectResolution(width, height) < 0) {
        QLOG_WARN("view {}: image size {} x {} is not a size of the camera model; the view is left out",
                  record.viewId, width, height);
        rejectedViews_.insert(record.viewId);
        continue;
      }
      // Reached only by accepted sizes, so a refused view neither gets an entry nor raises the
      // maxima. If a view occurs in several groups, the last record wins.
      imageWidths_[record.viewId] = width;
      imageHeights_[record.viewId] = height;
      maxImageWidth_ = std::max(maxImageWidth_, width);
      maxImageHeight_ = std::max(maxImageHeight_, height);
    }
  }
  return !imageWidths_.empty() && !imageHeights_.empty();
}

// A stop skips the remaining stages but leaves result as it was, possibly true. Run has to ask for
// the stop again before it uses the outcome.
bool MeshTextureProcessInnerCore::RunStages(const TextureViews& views, Mesh& mesh) {
  bool result = CollectImageSizes(views);
  if (result && !StopRequested()) result = SetupVisibilityTable(views, mesh);
  if (result && !StopRequested()) {
    std::map<std::int32_t, float> qualities;
    views.GetViewQualities(qualities);
    result = SelectViewsGreedy(mesh.GetFaceCount(), viewFaces_, qualities, 0, selectedViews_, stop_);
  }
  if (result && !StopRequested()) result = AssignTargetView(views, mesh);
  if (result && !StopRequested()) result = BrightnessNormalize(views, mesh);
  return result;
}

bool MeshTextureProcessInnerCore::Run(const TextureViews* views, Mesh& mesh, cv::Mat atlas) {
  std::error_code ec;
  if (!std::filesystem::is_directory(outputDirectory_, ec)) return false;
  if (!views || views->groups.empty()) {
    log::Get()->log(spdlog::source_loc{"TextureProcessing/TextureMapping/TextureMapper", __LINE__,
                                       "quarra::MeshTextureProcessInnerCore::Run"},
                    spdlog::level::warn, "empty input.");
    return false;
  }

  // The stages work on mesh while the thread runs, so the thread gets two copies of its own. They
  // are declared outside the block below and so outlive the worker even when a stage throws.
  Mesh input(mesh);
  Mesh output(mesh);
  bool parameterised = false;
  bool result = false;
  {
    ParameterizationBlock block{makeParameterizer_, views->cameraMatrix, &input, &output, &parameterised};
    // Joined on every way out of this block, also when a stage throws; a thread that
    // cannot be started throws std::system_error (resource unavailable).
    std::jthread worker(ParameterizationThread, std::move(block));
    result = RunStages(*views, mesh);
    // The thread is not told of a stop, so this waits until the parameterisation has ended. Only
    // after the join may parameterised and output be read; before it that would be a data race.
    worker.join();
  }
  if (!parameterised) return false;
  if (result && !StopRequested()) {
    GenerateTextureImage(output, atlas);
    mesh = std::move(output);
  }
  if (StopRequested()) return false;
  return result;
}

}  // namespace quarra
