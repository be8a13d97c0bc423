#pragma once
// Textures one structure of a catalog: measures the view images, finds for every face
// the views that see it (with its pixels and a weight per view), reduces the views to
// a covering set, then lets the assignment, colour levelling and drawing stages colour
// the structure image, while a second thread computes the structure's texture
// parameterisation. Made per structure; all state lives only as long as that one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/core/calibration/CalibrationParameters.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/texture/lscm/BinaryMorphology.h"
#include "engine/texture/lscm/MeshParameterizer.h"
#include "engine/texture/mapper/SeamLevelling.h"
#include "engine/texture/mapper/SelectViewsGreedy.h"
#include "engine/texture/mapper/TextureViews.h"
#include "engine/texture/mapper/ViewImageCache.h"

namespace quarra {

// One view that sees one face: its weight and the pixels of the face's three vertices.
struct FaceCandidate {
  std::int32_t view = -1;
  float weight = 0.0f;
  std::int32_t x0 = 0, x1 = 0, x2 = 0;  // columns of vertices 0, 1, 2
  std::int32_t y0 = 0, y1 = 0, y2 = 0;  // rows
};

// Faces with one target view that are connected through shared vertices.
struct FacePatch {
  std::int32_t id = 0;                  // creation order
  std::vector<std::int32_t> faces;      // in the order of discovery
  std::vector<std::int32_t> vertices;   // each once, in the order of discovery
  std::int32_t view = -1;
};

// Integer triangle corners (column, row).
struct PixelTriangle {
  std::int32_t x[3] = {0, 0, 0};
  std::int32_t y[3] = {0, 0, 0};
};

// The rectangle around a triangle with up to 4 pixels of margin on each side, the
// margin cut so that the rectangle stays inside a limit-width x limit-height image.
// On success the triangle's points are made relative to `origin`; false for an empty
// rectangle (nothing changed then).
bool TriangleBoundingRect(PixelTriangle& triangle, std::int32_t limitWidth, std::int32_t limitHeight,
                          cv::Point& origin, cv::Size& size);

// The closing element of the view regions: 31 x 31, the four corners cut off.
inline constexpr int kRegionElementSide = 31;
const std::uint8_t* RegionElement31();

class MeshTextureProcessInnerCore {
 public:
  using ParameterizerFactory = std::function<std::unique_ptr<MeshParameterizer>()>;

  // Faces whose view-frame normal lies within these angles (degrees, both included)
  // of the viewing axis get a candidate.
  static constexpr double kMinViewAngle = 1.0;
  static constexpr double kMaxViewAngle = 85.0;

  MeshTextureProcessInnerCore(std::shared_ptr<CalibrationParameters> calibration,
                              const std::filesystem::path& root);
  virtual ~MeshTextureProcessInnerCore();
  MeshTextureProcessInnerCore(const MeshTextureProcessInnerCore&) = delete;
  MeshTextureProcessInnerCore& operator=(const MeshTextureProcessInnerCore&) = delete;

  // Asked before every stage after the first and twice after the parameterisation.
  void SetStopCheck(TextureStopCheck stop) { stop_ = std::move(stop); }
  // The parameterisation the second thread runs; LSCM unless set.
  void SetParameterizerFactory(ParameterizerFactory factory) { makeParameterizer_ = std::move(factory); }

  // Untextured faces := the faces whose three vertex colours all lie within 1e-6 of
  // `colour` (R, G, B in 0..1) in every channel.
  void CollectHoleFaces(const Mesh& mesh, const float colour[3]);

  // The whole texturing of the structure. `atlas` shares its pixels with the caller's
  // image. On success the mesh becomes the parameterised copy (same faces in the same
  // order, with texture coordinates). False, with the mesh unchanged, when the output
  // folder is missing, there is no view group, a stage fails, the parameterisation
  // fails or a stop is requested. An exception of a stage reaches the caller after
  // the parameterisation thread has been joined.
  bool Run(const TextureViews* views, Mesh& mesh, cv::Mat atlas);

  // The hole mesh: the faces of `mesh` whose three vertices all belong to listed faces.
  void ExtractUntexturedFaces(const Mesh& mesh, const std::vector<std::int32_t>& faces, Mesh& holeMesh);

  // "image_<id>.tif": a view's colour image in the cache folder.
  static std::string ImageFileName(std::int32_t viewId);

  // Stages of Run, in order.
  // The size of every view image of the groups that take part. A size the camera
  // model does not know is refused with a warning: that view stays out of every later
  // stage. False when an image file is missing or unreadable, or no size is left.
  bool CollectImageSizes(const TextureViews& views);
  // Selects the views by cloud coverage, then fills the face candidates and view faces.
  bool SetupVisibilityTable(const TextureViews& views, const Mesh& mesh);
  // The covering views of the voxels of all view clouds (at least 4 new voxels each).
  bool SelectViewsByCoverage(const TextureViews& views);
  // The faces' target views and the final untextured faces. False only when no
  // selected view has a usable image.
  virtual bool AssignTargetView(const TextureViews& views, Mesh& mesh);
  // Steps of AssignTargetView, in order. The image check drops (with a warning) every
  // selected view whose decoded image is empty or not of the size measured for it;
  // false when none is left.
  bool PreloadViewImages();
  void PenalizeHighlights();
  void InitTargetViews();
  void SmoothTargetViews(Mesh& mesh);
  std::list<FacePatch> BuildPatches(Mesh& mesh);
  void ReassignSmallPatches(Mesh& mesh, const std::list<FacePatch>& patches);
  void GrowViewRegions(const TextureViews& views);
  // 1 where all three channels exceed 240, grown five times by a 3 x 3 square.
  static cv::Mat BuildHighlightMask(const cv::Mat& image);
  // Patches of at most this many faces are handed to their neighbouring views.
  static constexpr std::size_t kSmallPatchFaces = 50;
  // A region only takes faces whose candidate weight exceeds this.
  static constexpr float kRegionMinWeight = 0.2f;
  // Levels the colours of the cached view images along the seams between target
  // views (SeamLevelling.cpp); false only when a stop is requested.
  virtual bool BrightnessNormalize(const TextureViews& views, Mesh& mesh);
  // Steps of BrightnessNormalize, in order.
  // Vertex -> (view -> (column, row)) of every candidate of every face.
  using VertexPixels = std::map<std::int32_t, std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>>>;
  void CollectVertexPixels(const Mesh& mesh, VertexPixels& pixels) const;
  // Every edge of a face towards a face of another target view (or none), from each
  // side, with the uncorrected colours at its ends.
  void CollectSeamEdges(const Mesh& mesh, std::vector<SeamEdge>& edges, const VertexPixels& pixels);
  // One fragment per patch of the final target views.
  void BuildFragments(const VertexPixels& pixels, Mesh& mesh, const std::vector<SeamEdge>& edges,
                      std::vector<TextureFragment>& fragments);
  // BlendViewFragments for every selected view, in parallel (each writes its own image).
  bool TextureFragmentColorBlend(const std::vector<TextureFragment>& fragments, const std::vector<SeamEdge>& edges);
  // Corrects the view's cached image (shared pixels) fragment by fragment on a copy,
  // then copies it back; an image not of its recorded size is left alone.
  void BlendViewFragments(std::int32_t view, const std::vector<std::size_t>& indices,
                          const std::vector<TextureFragment>& fragments, const std::vector<SeamEdge>& edges,
                          cv::Mat image);
  // The fragment's seam correction; its triangles are each face's first candidate of
  // the fragment's view.
  void ComputeFragmentCorrection(const TextureFragment& fragment, const std::vector<SeamEdge>& edges,
                                 const cv::Mat& buffer, FragmentWorkArea& work) const;
  // Draws the faces of the parameterised mesh from their target views into the atlas.
  virtual void GenerateTextureImage(Mesh& parameterised, cv::Mat& atlas);

  const std::vector<std::int32_t>& SelectedViews() const { return selectedViews_; }
  const std::map<std::int32_t, std::vector<std::int32_t>>& ViewFaces() const { return viewFaces_; }
  const std::vector<std::list<FaceCandidate>>& FaceCandidates() const { return faceCandidates_; }
  const std::map<std::int32_t, std::int32_t>& ImageWidths() const { return imageWidths_; }
  const std::map<std::int32_t, std::int32_t>& ImageHeights() const { return imageHeights_; }
  std::int32_t MaxImageWidth() const { return maxImageWidth_; }
  std::int32_t MaxImageHeight() const { return maxImageHeight_; }
  const std::vector<std::int32_t>& UntexturedFaces() const { return untexturedFaces_; }
  const std::map<std::int32_t, std::int32_t>& TargetViews() const { return targetViews_; }
  // The target view of a face, -1 when it has none.
  std::int32_t TargetView(std::int32_t face) const {
    const auto it = targetViews_.find(face);
    return it == targetViews_.end() ? -1 : it->second;
  }
  const std::set<std::int32_t>& RejectedViews() const { return rejectedViews_; }
  ViewImageCache& ImageCache() { return *imageCache_; }
  const std::filesystem::path& OutputDirectory() const { return outputDirectory_; }
  const std::filesystem::path& CacheDirectory() const { return cacheDirectory_; }

 protected:
  bool StopRequested() const { return stop_ && stop_(); }
  bool RunStages(const TextureViews& views, Mesh& mesh);
  // Width and height from the TIFF header of a cached image; false when the file
  // cannot be read or its header names no size.
  static bool ReadImageFileSize(const std::filesystem::path& file, std::int32_t& width, std::int32_t& height);

  std::shared_ptr<CalibrationParameters> calibration_;
  std::filesystem::path rootDirectory_;
  std::filesystem::path outputDirectory_;
  std::filesystem::path cacheDirectory_;
  std::int32_t maxImageHeight_ = -1;
  std::int32_t maxImageWidth_ = -1;
  std::map<std::int32_t, std::int32_t> imageHeights_;
  std::map<std::int32_t, std::int32_t> imageWidths_;
  std::vector<std::int32_t> untexturedFaces_;
  std::unique_ptr<ViewImageCache> imageCache_;
  std::unique_ptr<BinaryMorphology> morphology_;
  std::vector<std::int32_t> selectedViews_;
  std::map<std::int32_t, std::vector<std::int32_t>> viewFaces_;
  std::vector<std::list<FaceCandidate>> faceCandidates_;
  std::map<std::int32_t, std::int32_t> targetViews_;
  // Views whose image size the camera model does not know: left out of every stage.
  std::set<std::int32_t> rejectedViews_;

  TextureStopCheck stop_;
  ParameterizerFactory makeParameterizer_;
};

}  // namespace quarra
