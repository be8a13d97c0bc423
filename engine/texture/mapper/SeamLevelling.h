#pragma once
// The pieces of the seam colour levelling that need no mapper state: the seam-edge
// record, the fragments (connected faces of one target view) and their work areas,
// the face adjacency, the correction along the seams and its membrane fill.
#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/core/mesh/Mesh.h"

namespace quarra {

// One mesh edge between faces of different target views (or at the mesh boundary),
// seen from one side. Every field is -1 until set.
struct SeamEdge {
  enum Field : int {
    kId = 0,
    kOwnView = 1,
    kOwnA = 2,      // column, row of vertex A in the own view (2, 3)
    kOwnB = 4,      // (4, 5)
    kOtherView = 6, // -1 at the mesh boundary or towards an untextured face
    kOtherA = 7,    // (7, 8)
    kOtherB = 9,    // (9, 10)
    kOwnColourA = 11,    // channels 2, 1, 0 of the own image at A (11..13)
    kOwnColourB = 14,    // (14..16)
    kOtherColourA = 17,  // (17..19)
    kOtherColourB = 20,  // (20..22)
    kVertexA = 23,
    kVertexB = 24,
    kFace = 25,
    kNeighbour = 26,  // -2 at the mesh boundary
    kFieldCount = 27
  };
  std::array<std::int32_t, kFieldCount> v;
  SeamEdge() { v.fill(-1); }
  std::int32_t& operator[](int field) { return v[static_cast<std::size_t>(field)]; }
  std::int32_t operator[](int field) const { return v[static_cast<std::size_t>(field)]; }
};

struct TextureFragment {
  std::int32_t id = 0;
  std::int32_t view = -1;
  std::int32_t minColumn = 0, maxColumn = -1, minRow = 0, maxRow = -1;  // box of its vertices' pixels
  std::int32_t width = 0, height = 0;
  std::vector<std::int32_t> edges;  // seam edges taken from its faces, ascending
  std::vector<std::int32_t> faces;
};

// The byte grids of one fragment: (width + 64) x (height + 64) cells, image pixel
// (c, r) at cell (c - minColumn + 32, r - minRow + 32). The filters work on the box
// grown by 16 cells (`Area`) and keep the outer 16 cells as their margin.
struct FragmentWorkArea {
  static constexpr int kOffset = 32;
  static constexpr int kMargin = 16;
  explicit FragmentWorkArea(const TextureFragment& fragment);
  cv::Rect Area() const { return {kMargin, kMargin, seam.cols - 2 * kMargin, seam.rows - 2 * kMargin}; }
  cv::Mat seam, inside;
  std::array<cv::Mat, 3> planes;  // plane P corrects image channel 2 - P, biased by 127
};

// Neutral correction value.
inline constexpr int kCorrectionBias = 127;

// Three neighbours per face, -1 where none; neighbour k lies across the edge from
// vertex k to vertex (k + 1) mod 3. With more than two faces on an edge the last
// one found wins.
std::vector<std::array<std::int32_t, 3>> BuildFaceAdjacency(const Mesh& mesh);

// The correction planes and the seam mask of the fragment's seam edges, measured on
// `buffer` (the view image, 8-bit three-channel); the inside mask comes from
// `triangles` (the fragment's faces' pixel corners in its view). Seam steps run from
// A towards B whichever side B lies on.
void ComputeSeamCorrection(const TextureFragment& fragment, const std::vector<SeamEdge>& edges, const cv::Mat& buffer,
                           const std::vector<std::array<cv::Point, 3>>& triangles, FragmentWorkArea& work);

// Laplace fill of each 4-connected region of `inside` (8-bit, non-zero set) within
// `area`: the region's ring cells (a 4-neighbour outside it) keep `plane`, the
// interior is solved in fixed point (x 128, rounding down) by in-place passes until
// one changes nothing or after `maxPasses`. `output` (same size as `plane`) starts
// as a copy of it.
void MembraneFill(const cv::Mat& plane, const cv::Mat& inside, const cv::Rect& area, cv::Mat& output,
                  int maxPasses = 2000);

}  // namespace quarra
