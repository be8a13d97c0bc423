// View assignment: which one view colours each face of the structure.
#include <algorithm>
#include <array>
#include <set>

#include <opencv2/imgproc.hpp>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/util/Log.h"
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"

namespace quarra {
namespace {

// Gives the earliest entry for the view, or null when the face has none. The pointer leads into
// the caller's list and lasts only as long as that entry.
const FaceCandidate* FirstCandidateOf(const std::list<FaceCandidate>& candidates, std::int32_t view) {
  for (const FaceCandidate& c : candidates)
    if (c.view == view) return &c;
  return nullptr;
}

}  // namespace

// The square loses its four corners: a cell is set when its distances to the nearest horizontal
// and vertical border add up to at least 8. Row 0 thus keeps columns 8 to last - 8. The table is
// built on the first call and shared by later ones.
const std::uint8_t* RegionElement31() {
  static const std::array<std::uint8_t, kRegionElementSide * kRegionElementSide> element = [] {
    std::array<std::uint8_t, kRegionElementSide * kRegionElementSide> e{};
    const int last = kRegionElementSide - 1;
    for (int r = 0; r < kRegionElementSide; ++r)
      for (int c = 0; c < kRegionElementSide; ++c)
        e[static_cast<std::size_t>(r * kRegionElementSide + c)] =
            std::min(r, last - r) + std::min(c, last - c) >= 8 ? 1 : 0;
    return e;
  }();
  return element.data();
}

// Narrows selectedViews_, in order, to the views whose image matches its recorded size and is
// 8-bit with three channels. It has to run before the other steps: they look up sizes and index
// pixels for the remaining views without checking again.
bool MeshTextureProcessInnerCore::PreloadViewImages() {
  std::vector<std::int32_t> usable;
  usable.reserve(selectedViews_.size());
  for (const std::int32_t view : selectedViews_) {
    const cv::Mat image = imageCache_->Get(ImageFileName(view));
    const auto w = imageWidths_.find(view);
    const auto h = imageHeights_.find(view);
    // Later steps index the image at candidate pixels measured for the recorded size.
    if (image.empty() || w == imageWidths_.end() || h == imageHeights_.end() || image.cols != w->second ||
        image.rows != h->second || image.type() != CV_8UC3) {
      QLOG_WARN("view {}: image {} is unreadable or not of its recorded size ({} x {}); the view is left out",
                view, ImageFileName(view), w == imageWidths_.end() ? -1 : w->second,
                h == imageHeights_.end() ? -1 : h->second);
      continue;
    }
    usable.push_back(view);
  }
  selectedViews_ = std::move(usable);
  return !selectedViews_.empty();
}

cv::Mat MeshTextureProcessInnerCore::BuildHighlightMask(const cv::Mat& image) {
  cv::Mat mask = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
  for (int r = 0; r < image.rows; ++r) {
    const cv::Vec3b* row = image.ptr<cv::Vec3b>(r);
    std::uint8_t* out = mask.ptr<std::uint8_t>(r);
    // All three channels must exceed 240, so a strong but tinted pixel such as (255, 255, 200) is
    // not marked.
    for (int c = 0; c < image.cols; ++c)
      if (row[c][0] > 240 && row[c][1] > 240 && row[c][2] > 240) out[c] = 1;
  }
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  // Each pass widens the marks by one pixel per side, so after five a lone bright pixel covers 11
  // x 11. The zero border keeps the image edge from adding marks.
  for (int i = 0; i < 5; ++i)
    cv::dilate(mask, mask, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  return mask;
}

// Lowers candidate weights in place, so the initial choice, the smoothing and the region growth
// all compare the reduced values. A second call on the same candidates would reduce them again.
void MeshTextureProcessInnerCore::PenalizeHighlights() {
  std::map<std::int32_t, cv::Mat> masks;
  for (const std::int32_t view : selectedViews_) masks[view];  // keys exist before the loop
  const std::int32_t viewCount = static_cast<std::int32_t>(selectedViews_.size());
  // Images are all in the cache, so the loop only reads it; each view writes its own entry.
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int32_t i = 0; i < viewCount; ++i) {
    const std::int32_t view = selectedViews_[static_cast<std::size_t>(i)];
    masks.find(view)->second = BuildHighlightMask(imageCache_->Get(ImageFileName(view)));
  }

  const std::int32_t faceCount = static_cast<std::int32_t>(faceCandidates_.size());
#pragma omp parallel for schedule(dynamic, 1024) if (faceCount > 8192)
  for (std::int32_t t = 0; t < faceCount; ++t) {
    for (FaceCandidate& c : faceCandidates_[static_cast<std::size_t>(t)]) {
      const auto it = masks.find(c.view);
      // The lists can still hold views that are not selected; InitTargetViews removes those
      // entries afterwards.
      if (it == masks.end()) continue;
      const cv::Mat& mask = it->second;
      const std::int32_t xs[3] = {c.x0, c.x1, c.x2};
      const std::int32_t ys[3] = {c.y0, c.y1, c.y2};
      // The factor applies once per corner: a weight of 0.5 falls to 5e-4 with one corner in a
      // highlight and to 5e-10 with three. It stays positive, so such a view can still win a face
      // that has nothing better.
      for (int k = 0; k < 3; ++k)
        if (mask.at<std::uint8_t>(ys[k], xs[k]) != 0) c.weight *= 0.001f;
    }
  }
}

void MeshTextureProcessInnerCore::InitTargetViews() {
  const std::set<std::int32_t> selected(selectedViews_.begin(), selectedViews_.end());
  targetViews_.clear();
  for (std::size_t t = 0; t < faceCandidates_.size(); ++t) {
    std::list<FaceCandidate>& candidates = faceCandidates_[t];
    candidates.remove_if([&](const FaceCandidate& c) { return !selected.count(c.view); });
    // Starting below zero lets a weight of 0 win, and the strict comparison keeps the first of
    // equal weights. A face left without candidates is stored as -1.
    float best = -1.0f;
    std::int32_t view = -1;
    for (const FaceCandidate& c : candidates)
      if (c.weight > best) {
        best = c.weight;
        view = c.view;
      }
    targetViews_[static_cast<std::int32_t>(t)] = view;
  }
}

// Splits the textured faces into connected groups of one target view by breadth-first search.
// Faces that share a single vertex already count as connected, and faces with a negative view join
// no patch.
std::list<FacePatch> MeshTextureProcessInnerCore::BuildPatches(Mesh& mesh) {
  std::list<FacePatch> patches;
  MeshPostProcessingPool pool(&mesh);
  const ConnectionLists* incident = pool.GetTrConnections();
  const std::int32_t faceCount = mesh.GetFaceCount();
  const std::int32_t* f = mesh.GetFaces();
  if (!incident || !f) return patches;
  std::vector<std::uint8_t> done(static_cast<std::size_t>(faceCount), 0);
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(mesh.GetVertexCount()), 0);
  std::int32_t nextId = 0;
  for (std::int32_t s = 0; s < faceCount; ++s) {
    const std::int32_t view = TargetView(s);
    if (done[static_cast<std::size_t>(s)] || view < 0) continue;
    FacePatch patch;
    patch.id = nextId++;
    patch.view = view;
    patch.faces.push_back(s);
    // Vertices are marked per patch, while faces are marked for the whole run: a vertex on a
    // border belongs to several patches, a face to at most one.
    std::fill(marked.begin(), marked.end(), 0);
    for (int k = 0; k < 3; ++k) {
      const std::int32_t v = f[3 * static_cast<std::size_t>(s) + k];
      if (!marked[static_cast<std::size_t>(v)]) {
        marked[static_cast<std::size_t>(v)] = 1;
        patch.vertices.push_back(v);
      }
    }
    done[static_cast<std::size_t>(s)] = 1;
    // The face list doubles as the search queue and grows inside the loop, hence the index:
    // push_back may reallocate and would invalidate iterators.
    for (std::size_t i = 0; i < patch.faces.size(); ++i) {
      const std::int32_t face = patch.faces[i];
      for (int k = 0; k < 3; ++k) {
        for (const std::int32_t p : (*incident)[f[3 * static_cast<std::size_t>(face) + k]]) {
          // Marking a face as soon as it is queued keeps it from entering twice when it is reached
          // through two of its vertices.
          if (done[static_cast<std::size_t>(p)] || TargetView(p) != view) continue;
          patch.faces.push_back(p);
          done[static_cast<std::size_t>(p)] = 1;
          for (int j = 0; j < 3; ++j) {
            const std::int32_t v = f[3 * static_cast<std::size_t>(p) + j];
            if (!marked[static_cast<std::size_t>(v)]) {
              marked[static_cast<std::size_t>(v)] = 1;
              patch.vertices.push_back(v);
            }
          }
        }
      }
    }
    patches.push_back(std::move(patch));
  }
  return patches;
}

// Dissolves small patches into the views around them, working inwards from the rim. The patches
// describe the views at the time BuildPatches ran, but neighbours are read live, so a patch sees
// what earlier ones in the list have changed.
void MeshTextureProcessInnerCore::ReassignSmallPatches(Mesh& mesh, const std::list<FacePatch>& patches) {
  MeshPostProcessingPool pool(&mesh);
  const ConnectionLists* incident = pool.GetTrConnections();
  const std::int32_t* f = mesh.GetFaces();
  if (!incident || !f) return;
  for (const FacePatch& patch : patches) {
    if (patch.faces.size() > kSmallPatchFaces) continue;
    const std::size_t count = patch.faces.size();
    std::vector<std::vector<std::int32_t>> neighbours(count);
    std::vector<std::set<std::int32_t>> votes(count);
    std::vector<std::uint8_t> processed(count, 0);
    std::size_t processedCount = 0;
    // Each round first gathers votes for all remaining faces and only then changes views, so the
    // result does not depend on face order within a round. Faces changed in one round differ from
    // patch.view and give votes to the inner faces in the next.
    while (processedCount < count) {
      std::vector<std::size_t> fresh;
      for (std::size_t i = 0; i < count; ++i) {
        if (processed[i]) continue;
        const std::int32_t face = patch.faces[i];
        if (neighbours[i].empty())
          for (int k = 0; k < 3; ++k)
            for (const std::int32_t p : (*incident)[f[3 * static_cast<std::size_t>(face) + k]])
              neighbours[i].push_back(p);
        for (const std::int32_t p : neighbours[i]) {
          const std::int32_t view = TargetView(p);
          if (view != patch.view && view != -1) votes[i].insert(view);
        }
        if (!votes[i].empty()) fresh.push_back(i);
      }
      // No remaining face touches another view, as when the patch is a whole component or borders
      // only untextured faces. Without this exit the loop would never end.
      if (fresh.empty()) break;
      for (const std::size_t i : fresh) {
        const std::int32_t face = patch.faces[i];
        const std::list<FaceCandidate>& candidates = faceCandidates_[static_cast<std::size_t>(face)];
        float best = -1000000.0f;
        std::int32_t chosen = -1;
        // Votes are a set, so how many neighbours carry a view does not matter, only this face's
        // own weight for it. With neighbours in views 5 and 8 and weights 0.2 and 0.6 the face
        // goes to 8; on a tie the lower view number wins.
        for (const std::int32_t view : votes[i]) {
          const FaceCandidate* c = FirstCandidateOf(candidates, view);
          if (c && c->weight > best) {
            best = c->weight;
            chosen = view;
          }
        }
        // A face that has no candidate for a neighbouring view keeps its own, but still counts as
        // processed so that the rounds can finish.
        if (chosen >= 0) targetViews_[face] = chosen;
        processed[i] = 1;
      }
      processedCount += fresh.size();
    }
  }
}

// Patches are rebuilt on each call, because GrowViewRegions changes target views between the two
// smoothing passes.
void MeshTextureProcessInnerCore::SmoothTargetViews(Mesh& mesh) {
  const std::list<FacePatch> patches = BuildPatches(mesh);
  ReassignSmallPatches(mesh, patches);
}

// For each selected view, marks the corners of the faces it colours, closes the gaps between them
// and hands it further faces that touch the closed region. Views are handled in turn, so a later
// one can take faces from an earlier one and starts from the targets left by it.
void MeshTextureProcessInnerCore::GrowViewRegions(const TextureViews& views) {
  if (maxImageWidth_ <= 0 || maxImageHeight_ <= 0) return;
  const int margin = kMaskMargin;
  const std::size_t planeBytes = static_cast<std::size_t>(maxImageHeight_ + 2 * margin) *
                                 static_cast<std::size_t>(maxImageWidth_ + 2 * margin);
  // One buffer for all views: the region mask and the dilated plane.
  std::vector<std::uint8_t> buffer(2 * planeBytes);
  std::uint8_t* region = buffer.data();
  std::uint8_t* dilated = buffer.data() + planeBytes;
  const std::set<std::int32_t> selected(selectedViews_.begin(), selectedViews_.end());
  const std::uint8_t* element = RegionElement31();

  for (const auto& [groupId, records] : views.images) {
    const TextureViewGroup* group = views.Find(groupId);
    if (!group || group->pointCount <= 0) continue;
    for (const TextureViewRecord& record : records) {
      const std::int32_t b = record.viewId;
      if (!selected.count(b)) continue;
      const auto facesOfView = viewFaces_.find(b);
      if (facesOfView == viewFaces_.end()) continue;
      // Both lookups succeed because PreloadViewImages kept only views with a recorded size. The
      // planes are packed to this view's own stride, so its size must not exceed the maxima the
      // buffer was allocated for.
      const std::int32_t w = imageWidths_.at(b), h = imageHeights_.at(b);
      const int stride = w + 2 * margin;
      const std::size_t bytes = static_cast<std::size_t>(h + 2 * margin) * static_cast<std::size_t>(stride);
      std::fill(region, region + bytes, 0);
      auto at = [&](std::uint8_t* plane, std::int32_t x, std::int32_t y) -> std::uint8_t& {
        return plane[static_cast<std::size_t>(y + margin) * static_cast<std::size_t>(stride) +
                     static_cast<std::size_t>(x + margin)];
      };
      for (const std::int32_t face : facesOfView->second) {
        const FaceCandidate* c = FirstCandidateOf(faceCandidates_[static_cast<std::size_t>(face)], b);
        if (!c || TargetView(face) != b) continue;
        at(region, c->x0, c->y0) = 1;
        at(region, c->x1, c->y1) = 1;
        at(region, c->x2, c->y2) = 1;
      }
      // Dilating and then eroding with the same element fills gaps between nearby corners without
      // pushing the outer outline outwards much. The result lands back in region, which the next
      // loop reads.
      morphology_->Dilate(region, element, w, h, stride, kRegionElementSide, kRegionElementSide, dilated, nullptr);
      morphology_->Erode(dilated, element, w, h, stride, kRegionElementSide, kRegionElementSide, region, nullptr);
      for (const std::int32_t face : facesOfView->second) {
        const FaceCandidate* c = FirstCandidateOf(faceCandidates_[static_cast<std::size_t>(face)], b);
        // One corner inside the region is enough, but the weight must exceed the threshold, so a
        // view does not take over faces it sees poorly or with highlights.
        if (!c || c->weight <= kRegionMinWeight) continue;
        if (at(region, c->x0, c->y0) || at(region, c->x1, c->y1) || at(region, c->x2, c->y2))
          targetViews_[face] = b;
      }
    }
  }
}

// A stop request skips the steps that remain, while the bookkeeping at the end still runs. The
// return value tells only whether a usable image was found, not whether all steps ran.
bool MeshTextureProcessInnerCore::AssignTargetView(const TextureViews& views, Mesh& mesh) {
  const bool usable = PreloadViewImages();
  if (usable) {
    PenalizeHighlights();
    if (!StopRequested()) InitTargetViews();
    if (!StopRequested()) SmoothTargetViews(mesh);
    if (!StopRequested()) GrowViewRegions(views);
    if (!StopRequested()) SmoothTargetViews(mesh);
  }
  // Faces listed on entry lose their view only now, after smoothing and growth may have given them
  // one. The list is then rebuilt in face order from every face whose target is -1, including
  // those that had no candidate.
  for (const std::int32_t face : untexturedFaces_) targetViews_[face] = -1;
  untexturedFaces_.clear();
  for (std::int32_t t = 0; t < mesh.GetFaceCount(); ++t)
    if (TargetView(t) == -1) untexturedFaces_.push_back(t);
  if (!usable) QLOG_WARN("no selected view has a usable image; the structure is not textured");
  return usable;
}

}  // namespace quarra
