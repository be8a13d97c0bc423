// Seam colour levelling: along every seam between target views both sides are pulled
// to their mean, the correction is spread over each fragment by a membrane fill and
// written into the cached view images (never into the files).
#include "engine/texture/mapper/SeamLevelling.h"

#include <algorithm>
#include <cmath>

#include <omp.h>
#include <opencv2/imgproc.hpp>

#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/util/Log.h"
#include "engine/texture/mapper/MeshTextureProcessInnerCore.h"

namespace quarra {
namespace {

// 7 x 7, the corners cut; rows 1 and 5 hold columns 1 to 4 only.
cv::Mat SpreadElement() {
  static const char* const kRows[7] = {"..###..", ".####..", "#######", "#######", "#######", ".####..", "..###.."};
  cv::Mat element(7, 7, CV_8UC1);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) element.at<std::uint8_t>(r, c) = kRows[r][c] == '#' ? 1 : 0;
  return element;
}

// Clamped before the cast, because converting a float outside the byte's range is undefined. The
// fraction is cut off: 254.9 gives 254.
std::uint8_t ClampByte(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); }

}  // namespace

// All planes have the size of the fragment's box plus kOffset cells on each side, so box cell (r,
// c) lies at (r + kOffset, c + kOffset). A negative box size counts as 0 and leaves just the
// margin.
FragmentWorkArea::FragmentWorkArea(const TextureFragment& fragment) {
  const int rows = std::max(fragment.height, 0) + 2 * kOffset;
  const int cols = std::max(fragment.width, 0) + 2 * kOffset;
  seam = cv::Mat::zeros(rows, cols, CV_8UC1);
  inside = cv::Mat::zeros(rows, cols, CV_8UC1);
  for (cv::Mat& p : planes) p = cv::Mat::zeros(rows, cols, CV_8UC1);
}

// Entry [i][k] is the face across the edge from corner k to corner k + 1 of face i, or -1 for an
// open edge. Faces must be wound alike, since the shared edge is taken to run the other way in the
// neighbour. With faces (0,1,2) and (2,1,3), edge 1 of the first runs 1 to 2; the second holds
// vertex 2 at corner 0, so [0][1] = 1 and [1][0] = 0.
std::vector<std::array<std::int32_t, 3>> BuildFaceAdjacency(const Mesh& mesh) {
  const std::int32_t faceCount = mesh.GetFaceCount();
  std::vector<std::array<std::int32_t, 3>> neighbours(static_cast<std::size_t>(std::max(faceCount, 0)),
                                                      std::array<std::int32_t, 3>{-1, -1, -1});
  const std::int32_t* f = mesh.GetFaces();
  const std::int32_t vertexCount = mesh.GetVertexCount();
  if (!f || faceCount <= 0) return neighbours;
  // Lists the faces around each vertex, so that a neighbour is sought among a few faces and not in
  // the whole mesh.
  std::vector<std::vector<std::int32_t>> around(static_cast<std::size_t>(std::max(vertexCount, 0)));
  for (std::int32_t t = 0; t < faceCount; ++t)
    for (int k = 0; k < 3; ++k) {
      const std::int32_t v = f[3 * static_cast<std::size_t>(t) + k];
      if (v >= 0 && v < vertexCount) around[static_cast<std::size_t>(v)].push_back(t);
    }
  for (std::int32_t i = 0; i < faceCount; ++i) {
    const std::int32_t* fi = f + 3 * static_cast<std::size_t>(i);
    for (int k = 0; k < 3; ++k) {
      // Already filled from the other side when an earlier face found this edge.
      if (neighbours[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] != -1) continue;
      const std::int32_t a = fi[k], b = fi[(k + 1) % 3];
      // Only a is used as an index and needs the range check; b is merely compared.
      if (a < 0 || a >= vertexCount) continue;
      for (const std::int32_t p : around[static_cast<std::size_t>(a)]) {
        if (p == i) continue;
        const std::int32_t* fp = f + 3 * static_cast<std::size_t>(p);
        // Face p contains a, so finding b in it as well means the edge is shared. The corner of b
        // is also the number of that edge in p, because there the edge starts at b.
        const int at = fp[0] == b ? 0 : fp[1] == b ? 1 : fp[2] == b ? 2 : -1;
        if (at < 0) continue;
        neighbours[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = p;
        neighbours[static_cast<std::size_t>(p)][static_cast<std::size_t>(at)] = i;
      }
    }
  }
  return neighbours;
}

// Fills the work area in three steps: the biased correction along the seam edges, the mask of the
// fragment's faces, and a spread of the seam values to the cells close by. A plane cell holds the
// wanted colour minus the present one plus kCorrectionBias, so negative corrections fit into a
// byte too; what lies beyond the byte's range is clamped. Plane p belongs to image channel 2 - p.
void ComputeSeamCorrection(const TextureFragment& fragment, const std::vector<SeamEdge>& edges, const cv::Mat& buffer,
                           const std::vector<std::array<cv::Point, 3>>& triangles, FragmentWorkArea& work) {
  constexpr int o = FragmentWorkArea::kOffset;
  // The inside mask is not reset here, so each fragment needs a work area fresh from the
  // constructor, as BlendViewFragments gives it.
  work.seam.setTo(0);
  for (cv::Mat& p : work.planes) p.setTo(0);
  for (const std::int32_t id : fragment.edges) {
    // Edge ids are positions in edges; CollectSeamEdges numbers them that way.
    if (id < 0 || static_cast<std::size_t>(id) >= edges.size()) continue;
    const SeamEdge& e = edges[static_cast<std::size_t>(id)];
    if (e[SeamEdge::kOwnView] != fragment.view) continue;
    // A negative field means unknown. Without this view's own pixels and colours there is neither
    // a place nor a starting value for a correction.
    if (e[SeamEdge::kOwnA] < 0 || e[SeamEdge::kOwnB] < 0 || e[SeamEdge::kOwnColourA] < 0 ||
        e[SeamEdge::kOwnColourB] < 0)
      continue;
    // Without a usable other side the edge keeps its own colour as the goal. This still matters,
    // as it holds the correction close to zero there while other seams pull on the fragment.
    const bool other = e[SeamEdge::kOtherView] >= 0 && e[SeamEdge::kOtherColourA] >= 0 && e[SeamEdge::kOtherColourB] >= 0;
    // Wanted colour per image channel ch at A and at B; the record holds channels 2, 1, 0.
    float wantA[3], wantB[3];
    // Both sides meet halfway: own 100 and other 140 want 120 here, and the record made from the
    // other side wants 120 as well.
    for (int ch = 0; ch < 3; ++ch) {
      const float ownA = static_cast<float>(e[SeamEdge::kOwnColourA + 2 - ch]);
      const float ownB = static_cast<float>(e[SeamEdge::kOwnColourB + 2 - ch]);
      wantA[ch] = other ? (ownA + static_cast<float>(e[SeamEdge::kOtherColourA + 2 - ch])) * 0.5f : ownA;
      wantB[ch] = other ? (ownB + static_cast<float>(e[SeamEdge::kOtherColourB + 2 - ch])) * 0.5f : ownB;
    }
    // Columns and rows relative to the fragment's box.
    const int ac = e[SeamEdge::kOwnA] - fragment.minColumn, ar = e[SeamEdge::kOwnA + 1] - fragment.minRow;
    const int bc = e[SeamEdge::kOwnB] - fragment.minColumn, br = e[SeamEdge::kOwnB + 1] - fragment.minRow;
    const int dx = std::abs(ac - bc), dy = std::abs(ar - br);
    // Both ends fall on one pixel; the slope below would be 0 divided by 0.
    if (dx == 0 && dy == 0) continue;
    // Writes one seam cell, with t running from 0 at A to 1 at B. With 120 wanted at A and 100 at
    // B, t = 0.25 wants 115; over a pixel of 110 the cell becomes 5 plus the bias. Cells outside
    // the image or the work area are skipped. Where edges overlap, the last one written stays.
    const auto put = [&](int col, int row, float t) {
      const int x = col + fragment.minColumn, y = row + fragment.minRow;
      const int cx = col + o, cy = row + o;
      if (x < 0 || y < 0 || x >= buffer.cols || y >= buffer.rows || cx < 0 || cy < 0 || cx >= work.seam.cols ||
          cy >= work.seam.rows)
        return;
      const cv::Vec3b& pixel = buffer.at<cv::Vec3b>(y, x);
      for (int plane = 0; plane < 3; ++plane) {
        const int ch = 2 - plane;
        const float wanted = (1.0f - t) * wantA[ch] + t * wantB[ch];
        work.planes[static_cast<std::size_t>(plane)].at<std::uint8_t>(cy, cx) =
            ClampByte(wanted - static_cast<float>(pixel[ch]) + static_cast<float>(kCorrectionBias));
      }
      work.seam.at<std::uint8_t>(cy, cx) = 1;
    };
    // Steps run from A towards B, so B left of or above A is reached too.
    if (dy < dx) {
      // Walks along the longer axis so that the line has no gaps: from (0,0) to (4,2) the slope is
      // 0.5 and columns 0 to 4 get rows 0, 0, 1, 1, 2.
      const int step = bc > ac ? 1 : -1;
      const float slope = static_cast<float>(br - ar) / static_cast<float>(bc - ac);
      // The loop ends only after B itself has been written, which works for either direction of
      // step.
      for (int col = ac;; col += step) {
        const int row = static_cast<int>(static_cast<float>(col - ac) * slope + static_cast<float>(ar));
        put(col, row, static_cast<float>(std::abs(col - ac)) / static_cast<float>(dx));
        if (col == bc) break;
      }
    } else {
      // Equal extents come here too; dy is at least 1, since a single-pixel edge was skipped
      // above.
      const int step = br > ar ? 1 : -1;
      const float slope = static_cast<float>(bc - ac) / static_cast<float>(br - ar);
      for (int row = ar;; row += step) {
        const int col = static_cast<int>(slope * static_cast<float>(row - ar) + static_cast<float>(ac));
        put(col, row, static_cast<float>(std::abs(row - ar)) / static_cast<float>(dy));
        if (row == br) break;
      }
    }
  }

  // The fragment's faces, drawn in box coordinates (the same pixels as on the whole
  // image, without a mask of the image's size per fragment).
  cv::Mat box = work.inside(cv::Rect(o, o, std::max(fragment.width, 0), std::max(fragment.height, 0)));
  // box shares its pixels with work.inside, so drawing fills the mask directly. fillConvexPoly
  // clips whatever reaches over the box.
  for (const std::array<cv::Point, 3>& t : triangles) {
    const cv::Point corners[3] = {t[0] - cv::Point(fragment.minColumn, fragment.minRow),
                                  t[1] - cv::Point(fragment.minColumn, fragment.minRow),
                                  t[2] - cv::Point(fragment.minColumn, fragment.minRow)};
    cv::fillConvexPoly(box, corners, 3, cv::Scalar(1), cv::LINE_8, 0);
  }

  // Off the seam every cell takes the largest value near it, the margin replicated.
  static const cv::Mat element = SpreadElement();
  const cv::Rect area = work.Area();
  for (cv::Mat& plane : work.planes) {
    // The clone matters: on a part of a larger matrix OpenCV filters read the real pixels around
    // it, so the border would not be replicated.
    cv::Mat centre = plane(area).clone();
    cv::Mat spread;
    cv::dilate(centre, spread, element, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    cv::Mat target = plane(area);
    // Seam cells keep their exact values; the spread goes only to cells that no edge wrote. Cells
    // with no seam value within reach stay 0.
    spread.copyTo(target, work.seam(area) == 0);
  }
}

// Interpolates a plane smoothly across each connected region of the inside mask. Cells on a
// region's rim keep their value, and the inner cells are averaged from their four neighbours, pass
// after pass, until nothing changes or maxPasses is reached. The arithmetic is in integers scaled
// by 128, so fractions survive between passes.
void MembraneFill(const cv::Mat& plane, const cv::Mat& inside, const cv::Rect& area, cv::Mat& output, int maxPasses) {
  // Rim cells and everything outside the regions are never written below and keep this copy.
  plane.copyTo(output);
  // Labels inside the area with a one-cell outside frame (stats in frame coordinates).
  cv::Mat mask = cv::Mat::zeros(area.height + 2, area.width + 2, CV_8UC1);
  // Shares its pixels with mask, so the copy below lands inside the frame. Area cell (x, y) is
  // therefore label cell (x + 1, y + 1).
  cv::Mat centre = mask(cv::Rect(1, 1, area.width, area.height));
  const cv::Mat set = inside(area) != 0;
  set.copyTo(centre);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S);
  // Label 0 is the background.
  for (int region = 1; region < count; ++region) {
    // Box in area coordinates grown by one, clamped to the area.
    const int x0 = std::max(stats.at<int>(region, cv::CC_STAT_LEFT) - 2, 0);
    // One of the two subtracted cells takes off the frame, the other grows the box. A region in
    // area rows 3 to 5 has top 4 and height 3, which gives 4 - 2 = 2 and 4 + 3 - 1 = 6.
    const int y0 = std::max(stats.at<int>(region, cv::CC_STAT_TOP) - 2, 0);
    const int x1 = std::min(stats.at<int>(region, cv::CC_STAT_LEFT) + stats.at<int>(region, cv::CC_STAT_WIDTH) - 1, area.width - 1);
    const int y1 = std::min(stats.at<int>(region, cv::CC_STAT_TOP) + stats.at<int>(region, cv::CC_STAT_HEIGHT) - 1, area.height - 1);
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    // A position outside the area belongs to no region, so region cells on the area's edge become
    // rim cells.
    const auto inRegion = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < area.width && y < area.height && labels.at<int>(y + 1, x + 1) == region;
    };
    // 1 interior, 2 ring, 0 elsewhere.
    std::vector<std::uint8_t> kind(static_cast<std::size_t>(w) * h, 0);
    std::int64_t ringSum = 0, ringCount = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        if (!inRegion(x, y)) continue;
        // An interior cell has all four neighbours in its region and so inside the box. The
        // relaxation below can read them without a bounds check.
        const bool interior = inRegion(x - 1, y) && inRegion(x + 1, y) && inRegion(x, y - 1) && inRegion(x, y + 1);
        kind[static_cast<std::size_t>(y - y0) * w + (x - x0)] = interior ? 1 : 2;
        if (!interior) {
          ringSum += plane.at<std::uint8_t>(area.y + y, area.x + x);
          ++ringCount;
        }
      }
    // Starting from the mean of the rim takes fewer passes than starting from 0. The mean is cut
    // to a whole number first: a sum of 1003 over 10 cells gives 100, stored as 12800.
    const std::int32_t start = ringCount > 0 ? static_cast<std::int32_t>(ringSum / ringCount) * 128 : 0;
    std::vector<std::int32_t> value(kind.size(), 0);
    for (std::size_t i = 0; i < kind.size(); ++i) value[i] = kind[i] == 1 ? start : 0;
    // Rim values come straight from the plane and never change, which makes them the fixed
    // boundary of the fill.
    const auto term = [&](int x, int y) -> std::int32_t {
      const std::size_t i = static_cast<std::size_t>(y - y0) * w + (x - x0);
      if (kind[i] == 1) return value[i];
      return static_cast<std::int32_t>(plane.at<std::uint8_t>(area.y + y, area.x + x)) * 128;
    };
    for (int pass = 0; pass < maxPasses; ++pass) {
      bool changed = false;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const std::size_t i = static_cast<std::size_t>(y - y0) * w + (x - x0);
          if (kind[i] != 1) continue;
          // Values are updated in place, so later cells of a pass already use the new ones.
          // Neighbours 100, 100, 100 and 101 give (3 * 12800 + 12928) / 4 = 12832, which is 100.25
          // with its fraction kept.
          const std::int32_t next = (term(x - 1, y) + term(x + 1, y) + term(x, y - 1) + term(x, y + 1)) / 4;
          if (next != value[i]) {
            value[i] = next;
            changed = true;
          }
        }
      // A pass without a change would only repeat itself.
      if (!changed) break;
    }
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t i = static_cast<std::size_t>(y - y0) * w + (x - x0);
        if (kind[i] == 1)
          output.at<std::uint8_t>(area.y + y, area.x + x) =
              value[i] > 32767 ? 255 : static_cast<std::uint8_t>(std::min(value[i] / 128, 255));
      }
  }
}

// Takes every candidate and not just the target views, because a seam also needs the pixel of its
// vertices in the view across it. If several faces give the same vertex and view, the last one
// stays.
void MeshTextureProcessInnerCore::CollectVertexPixels(const Mesh& mesh, VertexPixels& pixels) const {
  pixels.clear();
  const std::int32_t* f = mesh.GetFaces();
  if (!f) return;
  for (std::size_t t = 0; t < faceCandidates_.size() && t < static_cast<std::size_t>(mesh.GetFaceCount()); ++t)
    for (const FaceCandidate& c : faceCandidates_[t]) {
      pixels[f[3 * t]][c.view] = {c.x0, c.y0};
      pixels[f[3 * t + 1]][c.view] = {c.x1, c.y1};
      pixels[f[3 * t + 2]][c.view] = {c.x2, c.y2};
    }
}

// An inner seam gives two records, one per face, with A and B swapped where the faces are wound
// alike; an open edge of a face gives one. Edges between two faces that both lack a target view
// give none, since -1 equals -1.
void MeshTextureProcessInnerCore::CollectSeamEdges(const Mesh& mesh, std::vector<SeamEdge>& edges,
                                                   const VertexPixels& pixels) {
  edges.clear();
  const std::vector<std::array<std::int32_t, 3>> neighbours = BuildFaceAdjacency(mesh);
  const std::int32_t* f = mesh.GetFaces();
  if (!f) return;
  std::size_t count = 0;
  for (std::size_t t = 0; t < neighbours.size(); ++t) {
    const std::int32_t view = TargetView(static_cast<std::int32_t>(t));
    // The same condition as in the loop below, so the reservation fits exactly.
    for (const std::int32_t n : neighbours[t]) count += n < 0 || TargetView(n) != view;
  }
  edges.reserve(count);
  // Pixel and colour of a vertex in a view: false when either is not known.
  const auto fill = [&](std::int32_t vertex, std::int32_t view, SeamEdge& e, int pixelField, int colourField) {
    const auto byVertex = pixels.find(vertex);
    if (byVertex == pixels.end()) return;
    const auto at = byVertex->second.find(view);
    if (at == byVertex->second.end()) return;
    // The pixel is stored before the image is checked, so a record can have a pixel without a
    // colour. Fields that are not reached keep their initial values.
    e[pixelField] = at->second.first;
    e[pixelField + 1] = at->second.second;
    const cv::Mat image = imageCache_->Get(ImageFileName(view));
    const int x = at->second.first, y = at->second.second;
    if (image.type() != CV_8UC3 || x < 0 || y < 0 || x >= image.cols || y >= image.rows) return;
    const cv::Vec3b& p = image.at<cv::Vec3b>(y, x);
    // The image holds channels in the order 0, 1, 2 and the record in the order 2, 1, 0;
    // ComputeSeamCorrection turns them back.
    for (int k = 0; k < 3; ++k) e[colourField + k] = p[2 - k];
  };
  for (std::size_t t = 0; t < neighbours.size(); ++t) {
    const std::int32_t face = static_cast<std::int32_t>(t);
    const std::int32_t view = TargetView(face);
    for (int k = 0; k < 3; ++k) {
      const std::int32_t n = neighbours[t][static_cast<std::size_t>(k)];
      if (n >= 0 && TargetView(n) == view) continue;
      SeamEdge e;
      // The id has to equal the position in edges, because fragments refer to their edges by it.
      e[SeamEdge::kId] = static_cast<std::int32_t>(edges.size());
      e[SeamEdge::kFace] = face;
      // An open edge is marked with -2 here and with -1 as its other view, which
      // ComputeSeamCorrection reads as no other side.
      e[SeamEdge::kNeighbour] = n < 0 ? -2 : n;
      e[SeamEdge::kVertexA] = f[3 * t + static_cast<std::size_t>(k)];
      e[SeamEdge::kVertexB] = f[3 * t + static_cast<std::size_t>((k + 1) % 3)];
      e[SeamEdge::kOwnView] = view;
      e[SeamEdge::kOtherView] = n < 0 ? -1 : TargetView(n);
      if (view >= 0) {
        fill(e[SeamEdge::kVertexA], view, e, SeamEdge::kOwnA, SeamEdge::kOwnColourA);
        fill(e[SeamEdge::kVertexB], view, e, SeamEdge::kOwnB, SeamEdge::kOwnColourB);
      }
      if (e[SeamEdge::kOtherView] >= 0) {
        fill(e[SeamEdge::kVertexA], e[SeamEdge::kOtherView], e, SeamEdge::kOtherA, SeamEdge::kOtherColourA);
        fill(e[SeamEdge::kVertexB], e[SeamEdge::kOtherView], e, SeamEdge::kOtherB, SeamEdge::kOtherColourB);
      }
      edges.push_back(e);
    }
  }
}

// Turns each patch that has a target view into a fragment with its bounding box in that view's
// image, its faces and its seam edges. Patches are rebuilt here, so the target views must be
// final.
void MeshTextureProcessInnerCore::BuildFragments(const VertexPixels& pixels, Mesh& mesh,
                                                 const std::vector<SeamEdge>& edges,
                                                 std::vector<TextureFragment>& fragments) {
  fragments.clear();
  const std::list<FacePatch> patches = BuildPatches(mesh);
  std::vector<std::int32_t> patchOf(static_cast<std::size_t>(std::max(mesh.GetFaceCount(), 0)), -1);
  for (const FacePatch& p : patches)
    for (const std::int32_t face : p.faces) patchOf[static_cast<std::size_t>(face)] = p.id;
  // Each edge belongs to the patch of the face it was recorded from, so the two records of an
  // inner seam go to the patches on either side.
  std::map<std::int32_t, std::vector<std::int32_t>> edgesOfPatch;
  for (const SeamEdge& e : edges) {
    const std::int32_t face = e[SeamEdge::kFace];
    if (face >= 0 && static_cast<std::size_t>(face) < patchOf.size() && patchOf[static_cast<std::size_t>(face)] >= 0)
      edgesOfPatch[patchOf[static_cast<std::size_t>(face)]].push_back(e[SeamEdge::kId]);
  }
  for (const FacePatch& p : patches) {
    // Skipped patches make fragment ids differ from patch ids, which is why the edges below are
    // looked up by p.id.
    if (p.view < 0) continue;
    TextureFragment fragment;
    fragment.id = static_cast<std::int32_t>(fragments.size());
    fragment.view = p.view;
    const auto w = imageWidths_.find(p.view);
    const auto h = imageHeights_.find(p.view);
    // The minimum starts at the image width, so the first known pixel inside the image lowers it.
    fragment.minColumn = w == imageWidths_.end() ? 0 : w->second;
    fragment.minRow = h == imageHeights_.end() ? 0 : h->second;
    for (const std::int32_t v : p.vertices) {
      const auto byVertex = pixels.find(v);
      if (byVertex == pixels.end()) continue;
      const auto at = byVertex->second.find(p.view);
      if (at == byVertex->second.end()) continue;
      fragment.minColumn = std::min(fragment.minColumn, at->second.first);
      fragment.maxColumn = std::max(fragment.maxColumn, at->second.first);
      fragment.minRow = std::min(fragment.minRow, at->second.second);
      fragment.maxRow = std::max(fragment.maxRow, at->second.second);
    }
    // Both bounds are included: columns 10 to 14 make a width of 5.
    fragment.width = fragment.maxColumn - fragment.minColumn + 1;
    fragment.height = fragment.maxRow - fragment.minRow + 1;
    // A patch without any seam gets an empty list here.
    fragment.edges = edgesOfPatch[p.id];
    std::sort(fragment.edges.begin(), fragment.edges.end());
    fragment.faces = p.faces;
    fragments.push_back(std::move(fragment));
  }
}

// Gathers the fragment's triangles in image coordinates and passes them on. The break keeps it to
// one triangle per face, even if a face lists the view twice.
void MeshTextureProcessInnerCore::ComputeFragmentCorrection(const TextureFragment& fragment,
                                                            const std::vector<SeamEdge>& edges,
                                                            const cv::Mat& buffer, FragmentWorkArea& work) const {
  std::vector<std::array<cv::Point, 3>> triangles;
  triangles.reserve(fragment.faces.size());
  for (const std::int32_t face : fragment.faces) {
    if (face < 0 || static_cast<std::size_t>(face) >= faceCandidates_.size()) continue;
    for (const FaceCandidate& c : faceCandidates_[static_cast<std::size_t>(face)])
      if (c.view == fragment.view) {
        triangles.push_back({cv::Point(c.x0, c.y0), cv::Point(c.x1, c.y1), cv::Point(c.x2, c.y2)});
        break;
      }
  }
  ComputeSeamCorrection(fragment, edges, buffer, triangles, work);
}

void MeshTextureProcessInnerCore::BlendViewFragments(std::int32_t view, const std::vector<std::size_t>& indices,
                                                     const std::vector<TextureFragment>& fragments,
                                                     const std::vector<SeamEdge>& edges, cv::Mat image) {
  const auto w = imageWidths_.find(view);
  const auto h = imageHeights_.find(view);
  // The copies below take the recorded size: an image of any other shape is left alone.
  if (w == imageWidths_.end() || h == imageHeights_.end() || image.type() != CV_8UC3 || image.cols != w->second ||
      image.rows != h->second) {
    QLOG_WARN("view {}: image is not of its recorded size; its colours are not levelled", view);
    return;
  }
  // The fragments are corrected one after the other on this copy. Where two overlap, the later one
  // measures its correction against pixels the earlier one has already changed.
  cv::Mat buffer = image.clone();
  // Initialised once even when several threads arrive together, and only read afterwards.
  static const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
  for (const std::size_t index : indices) {
    const TextureFragment& fragment = fragments[index];
    if (fragment.width <= 0 || fragment.height <= 0) continue;
    FragmentWorkArea work(fragment);
    // Has to come before the fill, which reads both the planes and the inside mask written here.
    ComputeFragmentCorrection(fragment, edges, buffer, work);
    const cv::Rect area = work.Area();
    std::array<cv::Mat, 3> filled;
    for (std::size_t p = 0; p < 3; ++p) MembraneFill(work.planes[p], work.inside, area, filled[p]);
    cv::Mat apply;
    // Widens the faces by one cell in the four directions, so that seam pixels just outside the
    // drawn triangles are corrected too. Those cells take the plane's own value, as the fill
    // leaves cells outside the mask alone.
    cv::dilate(work.inside, apply, cross);
    constexpr int o = FragmentWorkArea::kOffset;
    for (int r = 0; r < fragment.height; ++r) {
      const int y = fragment.minRow + r;
      if (y < 0 || y >= buffer.rows) continue;
      for (int c = 0; c < fragment.width; ++c) {
        const int x = fragment.minColumn + c;
        if (x < 0 || x >= buffer.cols || !apply.at<std::uint8_t>(r + o, c + o)) continue;
        cv::Vec3b& pixel = buffer.at<cv::Vec3b>(y, x);
        for (std::size_t p = 0; p < 3; ++p) {
          const int ch = 2 - static_cast<int>(p);
          // Takes the bias off again: a cell of bias + 20 turns a pixel of 100 into 120.
          pixel[ch] = ClampByte(static_cast<float>(pixel[ch]) + static_cast<float>(filled[p].at<std::uint8_t>(r + o, c + o)) -
                                static_cast<float>(kCorrectionBias));
        }
      }
    }
  }
  // Size and type match after the check at the top, so copyTo writes into the existing pixels,
  // which the cache shares. With another shape it would allocate a new image and the cache would
  // not see the result.
  buffer.copyTo(image);
}

bool MeshTextureProcessInnerCore::TextureFragmentColorBlend(const std::vector<TextureFragment>& fragments,
                                                            const std::vector<SeamEdge>& edges) {
  // Every image is looked up before the loop: the cache's map is only read inside it.
  std::vector<cv::Mat> images;
  images.reserve(selectedViews_.size());
  // Copies only the matrix headers; the pixels stay shared with the cache. The index matches that
  // of selectedViews_.
  for (const std::int32_t view : selectedViews_) images.push_back(imageCache_->Get(ImageFileName(view)));
  const int n = static_cast<int>(selectedViews_.size());
#pragma omp parallel for schedule(dynamic)
  // Views differ widely in how many fragments they have, hence the dynamic schedule. No two
  // iterations may write the same image, so selectedViews_ must not repeat a view.
  for (int i = 0; i < n; ++i) {
    const std::int32_t view = selectedViews_[static_cast<std::size_t>(i)];
    std::vector<std::size_t> indices;
    for (std::size_t k = 0; k < fragments.size(); ++k)
      if (fragments[k].view == view) indices.push_back(k);
    if (!indices.empty()) BlendViewFragments(view, indices, fragments, edges, images[static_cast<std::size_t>(i)]);
  }
  return true;
}

bool MeshTextureProcessInnerCore::BrightnessNormalize(const TextureViews&, Mesh& mesh) {
  VertexPixels pixels;
  CollectVertexPixels(mesh, pixels);
  std::vector<SeamEdge> edges;
  std::vector<TextureFragment> fragments;
  // The seam colours have to be read before the blend, which overwrites the cached images they
  // come from.
  if (!StopRequested()) CollectSeamEdges(mesh, edges, pixels);
  if (!StopRequested()) BuildFragments(pixels, mesh, edges, fragments);
  if (!StopRequested()) TextureFragmentColorBlend(fragments, edges);
  // A stop during any step makes the result false, even if the images were already changed.
  return !StopRequested();
}

}  // namespace quarra
