/*
 * Turns one catalog's mesh into a textured mesh with a single atlas image. Small components are
 * dropped first, then each segment is simplified and textured by itself, and the segment images
 * are stacked into the atlas, which is written beside the mesh under Output. Run is the outer call
 * and reduces the result codes and exceptions from below to a bool. Segment meshes, vertex maps,
 * hole meshes and images share one index, and the assembly step relies on it. The store may be
 * null; otherwise it receives the atlas and the merged hole mesh.
 */
#include "engine/texture/driver/MeshTextureProcess.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "engine/core/mesh/MeshIslands.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/core/util/Log.h"
#include "engine/texture/store/AtlasImage.h"
#include "engine/texture/store/CatalogName.h"
#include "engine/texture/store/Texture2DImageProcess.h"

namespace quarra {
namespace {

// Components below these vertex counts are dropped: from the catalog mesh before it
// is segmented, and from the merged hole mesh before it is stored for good.
constexpr std::int32_t kMinCatalogComponent = 250;
constexpr std::int32_t kMinHoleComponent = 20;
// Components above this many vertices are kept beside the largest one.
constexpr std::int32_t kMainComponentSize = 10000;
// A texture side of 4096 pixels for the whole catalog mesh.
constexpr double kFullMeshSide = 4096.0;
constexpr float kSimplificationError = 0.005f;
constexpr int kSolveDefectRounds = 10;
constexpr int kInpaintRadius = 3;
// Compared with hole vertices per segment vertex. Above it only the inpainting is skipped; the
// atlas is still written.
constexpr float kMaxHoleShare = 0.3f;
// Atlas coordinates are capped here so that they stay below 1, the far edge of the image.
constexpr float kCatalogUvLimit = 0.999f;

void RemoveComponentsBelow(Mesh& mesh, std::int32_t minVertices) {
  if (mesh.GetVertexCount() <= 0) return;
  MeshPostProcessingPool pool(&mesh);
  RemoveSmallIslands(pool, minVertices, false, nullptr, nullptr, 0);
}

// The largest component and every further one of more than 10,000 vertices stay.
void KeepMainComponents(Mesh& mesh) {
  if (mesh.GetVertexCount() <= 0) return;
  MeshPostProcessingPool pool(&mesh);
  const std::vector<IslandSize> sizes = SortedIslandSizes(pool);
  const std::int32_t* labels = pool.GetIslandLabels();
  if (sizes.empty() || !labels) return;
  // Indexed by label and not by rank in sizes, because the vertices below know only their label.
  // The labels therefore have to lie below the number of components.
  std::vector<std::uint8_t> keptLabel(sizes.size(), 0);
  // Index 0 is the largest component and stays whatever its size. With components of 12000, 10000
  // and 300 vertices only the first stays, as 10000 is not above the limit.
  for (std::size_t i = 0; i < sizes.size(); ++i)
    keptLabel[sizes[i].label] = i == 0 || sizes[i].size > kMainComponentSize;
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(mesh.GetVertexCount()));
  for (std::size_t v = 0; v < keep.size(); ++v) keep[v] = keptLabel[labels[v]];
  pool.KeepTrianglesByVertexFlags(keep.data(), &mesh, false);
}

}  // namespace

// 300 gives 512, and 512 stays 512. Zero means that there is no usable size: Process gives up on
// it, while the segment code raises it to its minimum side.
int PowerOfTwoAtLeast(std::int64_t n) {
  if (n <= 0) return 0;
  // 2^30 is the largest power of two that fits an int; anything above it would round up to 2^31.
  if (n > (std::int64_t{1} << 30)) return 0;  // no side of that size exists
  return static_cast<int>(std::bit_ceil(static_cast<std::uint64_t>(n)));
}

// One lock for the whole process, shared by all instances. A function-local static is created on
// first use, and its initialisation is thread-safe.
std::mutex& MeshTextureProcess::TextureMappingMutex() {
  static std::mutex mutex;
  return mutex;
}

MeshTextureProcess::MeshTextureProcess(Texture2DImageProcess* store, const std::uint8_t holeFillingColor[3],
                                       std::filesystem::path root, TextureStages& stages)
    : store_(store), root_(std::move(root)), stages_(stages) {
  // Scaled to 0..1 because the mesh colours it is compared with are floats in that range.
  for (int c = 0; c < 3; ++c) holeColour_[c] = holeFillingColor[c] / 255.0f;
}

bool MeshTextureProcess::Run(const GroupedViews* views, int catalog,
                             const std::shared_ptr<CalibrationParameters>& params, Mesh* mesh) {
  // Starts as a failure, so an exception ends in the same branch as a negative result. A result of
  // 0, for an empty mesh or a stop request, also makes Run return false.
  int result = -1;
  try {
    result = TextureMappingProcess(mesh, views, catalog, params);
  } catch (const std::exception& e) {
    QLOG_WARN("TextureMapping::Run: texture mapping of catalog {} failed: {}", catalog, e.what());
  } catch (...) {
    QLOG_WARN("TextureMapping::Run: texture mapping of catalog {} failed", catalog);
  }
  if (result > 0) return true;
  QLOG_WARN("TextureMapping::Run: RevertToColorMesh due to bad texture image, res={}", result);
  return false;
}

int MeshTextureProcess::TextureMappingProcess(Mesh* mesh, const GroupedViews* views, int catalog,
                                              const std::shared_ptr<CalibrationParameters>& params) {
  if (!mesh || mesh->GetVertexCount() < 1) return 0;
  // This changes the caller's mesh, so the small components stay removed even when a later step
  // fails.
  RemoveComponentsBelow(*mesh, kMinCatalogComponent);
  if (mesh->GetVertexCount() < 1) {
    QLOG_WARN("too few nodes for texture mapping.");
    return 0;
  }
  return Process(mesh, views, catalog, params);
}

// Segment results live in these vectors (index = segment order) until the function
// returns, on every path.
int MeshTextureProcess::Process(Mesh* mesh, const GroupedViews* views, int catalog,
                                const std::shared_ptr<CalibrationParameters>& params) {
  const bool implant = catalog == 3 || catalog == 4;
  std::unique_ptr<StructureSegmentation> segmentation = stages_.Segment(*mesh, implant);
  // Without a segmentation there are no segments, so the atlas width stays 0 and the size check
  // below returns -1.
  const int segmentCount = segmentation ? segmentation->SegmentCount() : 0;
  const std::string catalogName = CatalogName(catalog);

  std::vector<std::vector<std::int32_t>> vertexMaps;
  std::vector<Mesh> segmentMeshes, holeMeshes;
  std::vector<cv::Mat> segmentImages;
  int maxWidth = 0;
  std::int64_t heightSum = 0;
  for (int i = 0; i < segmentCount; ++i) {
    if (stages_.IsStopRequested(__FILE__, __LINE__)) break;
    std::vector<std::int32_t> map;
    Mesh segment, holes;
    const bool scanBody = segmentation->ExtractSegment(i, map, segment);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%04d", i);
    cv::Mat image;
    // The last argument is the smallest image side: 1024 for a segment that ExtractSegment reports
    // as true, 256 for the others.
    const int result = SingleStructureTextureMapping(*mesh, &segment, holes, views, catalogName + suffix,
                                                     params, image, scanBody ? 1024 : 256);
    // One failed segment ends the whole catalog, before anything has been written.
    if (result < 1) {
      QLOG_WARN("TextureMapping::TextureMappingProcess: Fail to generate texture atlas for catalog {}, segment {}",
                catalog, i);
      return -1;
    }
    maxWidth = std::max(maxWidth, image.cols);
    heightSum += image.rows;
    // A segment is added to all four vectors or to none, so they keep equal lengths when the loop
    // stops early.
    vertexMaps.push_back(std::move(map));
    segmentMeshes.push_back(std::move(segment));
    holeMeshes.push_back(std::move(holes));
    segmentImages.push_back(std::move(image));
  }

  // The images are stacked from top to bottom, so the width follows the widest and the height the
  // sum. Sides of 1024, 512 and 256 give a width of 1024 and a height of 1792, rounded up to 2048.
  const int width = PowerOfTwoAtLeast(maxWidth), height = PowerOfTwoAtLeast(heightSum);
  if (height > kMaxAtlasHeight || width == 0 || height == 0) return -1;
  if (stages_.IsStopRequested(__FILE__, __LINE__)) return 0;

  ImageRgb atlas;
  if (!atlas.Allocate({width, height}, {1.0f, 1.0f}) || !atlas.GetData()) {
    QLOG_WARN("TextureMapping::TextureMappingProcess: no memory for a {} x {} atlas", width, height);
    return -1;
  }
  // A missing segment image would leave part of the mesh with segment-space
  // coordinates: such an atlas is not written, the catalog keeps its colours.
  if (AssembleAtlasImages(*mesh, catalog, atlas, segmentMeshes, holeMeshes, vertexMaps, segmentImages) < 0)
    return -1;

  Mesh merged;
  // Has to follow the assembly, which moves the hole coordinates from segment space to atlas
  // space; the merge copies them as they are.
  MergeHoleMeshes(holeMeshes, catalog, merged);

  std::int64_t segmentVertices = 0, holeVertices = 0;
  for (const Mesh& m : segmentMeshes) segmentVertices += m.GetVertexCount();
  for (const Mesh& m : holeMeshes) holeVertices += m.GetVertexCount();
  // The added 1 avoids a division by zero. With 999 segment vertices, 299 hole vertices give 0.299
  // and are inpainted, while 301 give 0.301 and are not.
  if (static_cast<float>(holeVertices) / static_cast<float>(segmentVertices + 1) > kMaxHoleShare) {
    QLOG_WARN("TextureMapping::TextureMappingProcess: too many holes. Quit adaptive color hole filling.");
  } else if (!stages_.IsStopRequested(__FILE__, __LINE__) && store_) {
    store_->InpaintTextureImage(atlas, catalog, kInpaintRadius);
  }

  const std::filesystem::path output = root_ / "Output";
  const std::string imageName = catalogName + ".jpg";
  // Written before the store takes the atlas and the mesh takes the file name, so a failed write
  // leaves both of those undone.
  if (!WriteJpegFile(atlas, output / imageName)) {
    QLOG_WARN("TextureMapping::TextureMappingProcess: cannot write {}", (output / imageName).string());
    return -1;
  }
  if (store_) store_->SetTextureImage(atlas, catalog);

  mesh->SetTextureFile(imageName);
  const std::filesystem::path meshFile = output / (catalogName + ".ply");
  if (!MeshWriter::WritePly(meshFile, *mesh, true, kPlyTextureCoordinates)) {
    QLOG_WARN("TextureMapping::TextureMappingProcess: cannot write {}", meshFile.string());
    return -1;
  }

  // The merge has already stored the full hole mesh; the call below replaces it with the one
  // without small components.
  RemoveComponentsBelow(merged, kMinHoleComponent);
  if (store_) store_->SetHoleMesh(merged, catalog);
  return 1;
}

int MeshTextureProcess::SingleStructureTextureMapping(const Mesh& catalogMesh, Mesh* segment, Mesh& holeMesh,
                                                      const GroupedViews* views, const std::string& name,
                                                      const std::shared_ptr<CalibrationParameters>& params,
                                                      cv::Mat& image, int minSide) {
  if (!segment || segment->GetVertexCount() < 1) return 0;
  // Held until the segment is finished, so segments are textured one at a time across all
  // instances. The mutex is not recursive: a caller must not hold it already.
  std::lock_guard lock(TextureMappingMutex());

  // Simplification and repair change the vertices, so they run on a copy. The segment keeps its
  // own vertex order, which the vertex map needs during assembly.
  Mesh working(*segment);
  if (working.GetVertexCount() > 0) {
    std::vector<std::uint8_t> locked(static_cast<std::size_t>(working.GetVertexCount()), 0);
    {
      // The pool works on this mesh, so its scope ends before Simplify changes the vertices. If
      // there are no boundary flags, the locks stay zero.
      MeshPostProcessingPool pool(&working);
      if (const std::uint8_t* boundary = pool.GetBoundaryFlags())
        std::copy(boundary, boundary + locked.size(), locked.begin());
    }
    // Hole-filling patches keep their outline, so the hole faces stay where they are.
    if (const float* colours = working.GetColors()) {
      for (std::size_t v = 0; v < locked.size(); ++v) {
        const float* c = colours + 3 * v;
        // The tolerance only absorbs float rounding: neighbouring 8-bit levels are 1/255, about
        // 0.0039, apart and cannot match by accident.
        if (std::fabs(c[0] - holeColour_[0]) <= 1e-6f && std::fabs(c[1] - holeColour_[1]) <= 1e-6f &&
            std::fabs(c[2] - holeColour_[2]) <= 1e-6f)
          locked[v] = 1;
      }
    }
    stages_.Simplify(working, kSimplificationError, locked);
    {
      MeshPostProcessingPool pool(&working);
      RemoveNonManifoldVertices(pool);
    }
    // Runs after the non-manifold vertices are gone, because removing them can split a component
    // into smaller ones.
    KeepMainComponents(working);
  }
  working.ComputeNormals();
  if (stages_.IsStopRequested(__FILE__, __LINE__)) return -1;

  if (stages_.MeshIslandProcess(working) < 0) {
    QLOG_WARN("TextureMapping::SingleStructureTextureMapping: Fail to remove islands. Quit texture mapping.");
    return -1;
  }
  const std::uint8_t white[3] = {255, 255, 255};
  stages_.SolveDefects(working, views, white, kSolveDefectRounds);
  if (stages_.IsStopRequested(__FILE__, __LINE__)) return -1;

  // The share uses the segment's vertex count before simplification, to match the catalog mesh it
  // is divided by; the lower bound of 1 avoids a division by zero.
  const float share = static_cast<float>(segment->GetVertexCount()) /
                      static_cast<float>(std::max<std::int32_t>(catalogMesh.GetVertexCount(), 1));
  const int n = static_cast<int>(share * kFullMeshSide);
  // A segment with 30,000 of 200,000 vertices gets 0.15 x 4096 = 614, rounded up to 1024. One with
  // 1 percent gets 40, then 64, and is raised to minSide.
  const int side = std::max(PowerOfTwoAtLeast(n), minSide);
  image = cv::Mat::zeros(side, side, CV_8UC3);

  std::unique_ptr<StructureTexturer> texturer = stages_.MakeTexturer(params, root_.string());
  // Stays false when no texturer could be made, so that case fails in the same way as an
  // unsuccessful run.
  bool textured = false;
  if (texturer) {
    texturer->CollectHoleFaces(working, holeColour_);
    textured = texturer->Run(views, working, image);
  }
  if (!textured) {
    QLOG_WARN("TextureMapping: TextureMapper, catalog_name = {}, res = {}", name, textured);
    return -1;
  }
  texturer->ExtractUntexturedFaces(working, holeMesh);
  // The coordinates were found on the simplified mesh and are carried back to the full segment,
  // which is what the caller keeps.
  stages_.TransferUV(working, *segment);
  return 1;
}

int MeshTextureProcess::AssembleAtlasImages(Mesh& catalogMesh, int catalog, ImageRgb& atlas,
                                            std::vector<Mesh>& segmentMeshes, std::vector<Mesh>& holeMeshes,
                                            const std::vector<std::vector<std::int32_t>>& vertexMaps,
                                            const std::vector<cv::Mat>& segmentImages) {
  (void)catalog;
  const int width = atlas.GetDim(0), height = atlas.GetDim(1);
  Rgb* pixels = atlas.GetData();
  if (!pixels || width <= 0 || height <= 0) return -1;
  // Clears the atlas first, since narrower images and the rounded-up height leave pixels that no
  // segment covers.
  std::fill(pixels, pixels + atlas.GetElementCount(), Rgb{});
  float* catalogUv = catalogMesh.EnsureTextureCoordinates();
  const std::int32_t catalogVertices = catalogMesh.GetVertexCount();

  // The number of atlas rows already taken, counted from the top.
  int offset = 0;
  for (std::size_t k = 0; k < segmentImages.size(); ++k) {
    const cv::Mat& image = segmentImages[k];
    if (image.empty() || image.rows <= 0 || image.cols <= 0 || image.type() != CV_8UC3) {
      QLOG_WARN("TextureMapping::AssembleAtlasImages: texture image of segment {} does not exist.", k);
      return -1;
    }
    const int rows = image.rows, cols = image.cols;
    if (cols > width || offset + rows > height) return -1;  // the atlas was sized from these images
    for (int r = 0; r < rows; ++r) {
      const auto* src = image.ptr<cv::Vec3b>(r);
      Rgb* dst = pixels + static_cast<std::size_t>(offset + r) * width;
      // OpenCV keeps the channels as blue, green, red, so the first and third are swapped.
      for (int c = 0; c < cols; ++c) dst[c] = Rgb{src[c][2], src[c][1], src[c][0]};
    }
    const auto toAtlasU = [&](float u) { return cols * u / width; };
    // Image rows count down from the top while v counts up from the bottom, so v is flipped,
    // shifted and flipped back. For 512 rows at offset 1024 in a height of 2048, v = 1 becomes 0.5
    // and v = 0 becomes 0.25.
    const auto toAtlasV = [&](float v) { return 1.0f - ((1.0f - v) * rows + offset) / height; };

    if (k < segmentMeshes.size() && k < vertexMaps.size() && catalogUv) {
      Mesh& segment = segmentMeshes[k];
      const float* uv = segment.EnsureTextureCoordinates();
      const std::vector<std::int32_t>& map = vertexMaps[k];
      const std::int32_t count = std::min<std::int32_t>(segment.GetVertexCount(),
                                                         static_cast<std::int32_t>(map.size()));
      for (std::int32_t j = 0; uv && j < count; ++j) {
        const std::int32_t target = map[j];
        // Entries that point outside the catalog mesh are skipped. If two segments map to the same
        // vertex, the later segment's coordinates stay.
        if (target < 0 || target >= catalogVertices) continue;
        catalogUv[2 * target] = std::min(toAtlasU(uv[2 * j]), kCatalogUvLimit);
        catalogUv[2 * target + 1] = std::min(toAtlasV(uv[2 * j + 1]), kCatalogUvLimit);
      }
    }
    if (k < holeMeshes.size() && holeMeshes[k].GetVertexCount() > 0) {
      Mesh& holes = holeMeshes[k];
      // Hole meshes have no map to the catalog and are rewritten in place, so this conversion must
      // run only once for each mesh.
      float* uv = holes.EnsureTextureCoordinates();
      for (std::int32_t j = 0; uv && j < holes.GetVertexCount(); ++j) {
        float u = toAtlasU(uv[2 * j]), v = toAtlasV(uv[2 * j + 1]);
        uv[2 * j] = u >= 1.0f ? kCatalogUvLimit : u;
        uv[2 * j + 1] = v >= 1.0f ? kCatalogUvLimit : v;
      }
    }
    offset += rows;
  }
  return 1;
}

void MeshTextureProcess::MergeHoleMeshes(std::vector<Mesh>& holeMeshes, int catalog, Mesh& merged) {
  merged.Clear();
  // Summed in 64 bits so that the limit check below sees the true total before it is narrowed to
  // 32 bits.
  std::int64_t vertices = 0, faces = 0;
  for (const Mesh& m : holeMeshes) {
    vertices += m.GetVertexCount();
    faces += m.GetFaceCount();
  }
  if (vertices > INT32_MAX || faces > INT32_MAX || !merged.SetVertices(static_cast<std::int32_t>(vertices), nullptr) ||
      !merged.SetFaces(static_cast<std::int32_t>(faces), nullptr)) {
    QLOG_WARN("TextureMapping::MergeHoleMeshes: no memory for {} hole vertices", vertices);
    // The mesh is left empty, but the lines at the end still run, so the store receives an empty
    // hole mesh.
    merged.Clear();
  } else if (vertices > 0) {
    float* positions = merged.GetVertices();
    float* uv = merged.EnsureTextureCoordinates();
    std::int32_t* out = merged.GetFaces();
    std::int32_t vertexBase = 0, faceBase = 0;
    for (const Mesh& m : holeMeshes) {
      const std::int32_t n = m.GetVertexCount(), f = m.GetFaceCount();
      if (n > 0) std::copy(m.GetVertices(), m.GetVertices() + 3 * static_cast<std::size_t>(n), positions + 3 * vertexBase);
      if (uv) {
        float* at = uv + 2 * static_cast<std::size_t>(vertexBase);
        // A mesh without coordinates gets 1.0 for both u and v, which keeps the array in step with
        // the vertices.
        if (m.GetTextureCoordinates()) std::copy(m.GetTextureCoordinates(), m.GetTextureCoordinates() + 2 * n, at);
        else std::fill(at, at + 2 * n, 1.0f);
      }
      // Indices are shifted by the vertices already copied: after a first mesh of 100 vertices,
      // index 5 of the second becomes 105.
      for (std::int32_t t = 0; t < 3 * f; ++t) out[3 * static_cast<std::size_t>(faceBase) + t] = m.GetFaces()[t] + vertexBase;
      vertexBase += n;
      faceBase += f;
    }
  }
  merged.SetTextureFile(CatalogName(catalog) + ".jpg");
  merged.ComputeNormals();
  if (store_) store_->SetHoleMesh(merged, catalog);
}

}  // namespace quarra
