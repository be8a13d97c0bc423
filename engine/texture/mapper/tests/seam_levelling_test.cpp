// The seam colour levelling's pieces on small fixtures: the correction along seam
// edges (table), the write-back of a fragment at the image border, the image check
// before the copies, and the membrane fill against the exact discrete Laplace solve.
#include <gtest/gtest.h>

#include <Eigen/Sparse>
#include <Eigen/SparseLU>

#include <random>

#include <opencv2/imgproc.hpp>

#include "engine/texture/mapper/SeamLevelling.h"
#include "engine/texture/mapper/tests/MapperFixtures.h"

namespace quarra {
namespace {

// A seam edge of view 1 from A to B (image pixels) with own and other colours at both
// ends (all three channels alike); other view -1 without other colours.
SeamEdge Edge(int id, cv::Point a, cv::Point b, int ownA, int ownB, int otherView, int otherA, int otherB) {
  SeamEdge e;
  e[SeamEdge::kId] = id;
  e[SeamEdge::kOwnView] = 1;
  e[SeamEdge::kOwnA] = a.x;
  e[SeamEdge::kOwnA + 1] = a.y;
  e[SeamEdge::kOwnB] = b.x;
  e[SeamEdge::kOwnB + 1] = b.y;
  e[SeamEdge::kOtherView] = otherView;
  for (int k = 0; k < 3; ++k) {
    e[SeamEdge::kOwnColourA + k] = ownA;
    e[SeamEdge::kOwnColourB + k] = ownB;
    if (otherView >= 0) {
      e[SeamEdge::kOtherColourA + k] = otherA;
      e[SeamEdge::kOtherColourB + k] = otherB;
    }
  }
  e[SeamEdge::kFace] = 0;
  e[SeamEdge::kNeighbour] = otherView >= 0 ? 1 : -2;
  return e;
}

TextureFragment Box(int minColumn, int minRow, int maxColumn, int maxRow) {
  TextureFragment f;
  f.view = 1;
  f.minColumn = minColumn;
  f.minRow = minRow;
  f.maxColumn = maxColumn;
  f.maxRow = maxRow;
  f.width = maxColumn - minColumn + 1;
  f.height = maxRow - minRow + 1;
  f.edges = {0};
  return f;
}

// Seam cells of plane 0 as (image column, row) -> value.
std::map<std::pair<int, int>, int> SeamCells(const TextureFragment& f, const FragmentWorkArea& work) {
  std::map<std::pair<int, int>, int> cells;
  for (int r = 0; r < work.seam.rows; ++r)
    for (int c = 0; c < work.seam.cols; ++c)
      if (work.seam.at<std::uint8_t>(r, c))
        cells[{c - FragmentWorkArea::kOffset + f.minColumn, r - FragmentWorkArea::kOffset + f.minRow}] =
            work.planes[0].at<std::uint8_t>(r, c);
  return cells;
}

TEST(SeamCorrection, ValuesAlongTheSeam) {
  struct Case {
    const char* name;
    cv::Point a, b;
    int ownA, ownB, otherView, otherA, otherB, image;
    std::size_t cells;   // seam cells set
    int first, last;     // plane values at A and at B
  };
  const Case cases[] = {
      {"darker side of 100 | 140", {12, 20}, {28, 20}, 100, 100, 2, 140, 140, 100, 17, 147, 147},
      {"brighter side", {12, 20}, {28, 20}, 140, 140, 2, 100, 100, 140, 17, 107, 107},
      {"mesh boundary or untextured neighbour", {12, 20}, {28, 20}, 100, 100, -1, 0, 0, 100, 17, 127, 127},
      {"both ends on one pixel", {15, 15}, {15, 15}, 100, 100, 2, 140, 140, 100, 0, 0, 0},
      {"clamped above", {12, 20}, {28, 20}, 255, 255, 2, 255, 255, 0, 17, 255, 255},
      {"clamped below", {12, 20}, {28, 20}, 0, 0, 2, 0, 0, 255, 17, 0, 0},
      // B left of and above A: the steps run from A to B; A's end keeps A's colour.
      {"B left of A", {28, 20}, {12, 20}, 100, 140, -1, 0, 0, 100, 17, 127, 167},
      {"B above A", {20, 28}, {20, 12}, 100, 140, -1, 0, 0, 100, 17, 127, 167},
      {"B right of and below A, steep", {14, 12}, {18, 28}, 100, 140, -1, 0, 0, 100, 17, 127, 167},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TextureFragment f = Box(10, 10, 30, 30);
    FragmentWorkArea work(f);
    const cv::Mat buffer(64, 64, CV_8UC3, cv::Scalar::all(c.image));
    const std::vector<SeamEdge> edges{Edge(0, c.a, c.b, c.ownA, c.ownB, c.otherView, c.otherA, c.otherB)};
    ComputeSeamCorrection(f, edges, buffer, {}, work);
    const auto cells = SeamCells(f, work);
    ASSERT_EQ(cells.size(), c.cells);
    if (c.cells == 0) {
      // Nothing on the seam, and nothing spread from it.
      EXPECT_EQ(cv::countNonZero(work.planes[0]), 0);
      continue;
    }
    EXPECT_EQ(cells.at({c.a.x, c.a.y}), c.first);
    EXPECT_EQ(cells.at({c.b.x, c.b.y}), c.last);
    for (int p = 1; p < 3; ++p)
      EXPECT_EQ(work.planes[static_cast<std::size_t>(p)].at<std::uint8_t>(c.a.y - 10 + 32, c.a.x - 10 + 32), c.first);
  }
}

// The work area of a fragment in the image corner keeps its margin; the blend writes
// only the box's pixels back, and an image of another size is not touched.
TEST(SeamCorrection, BorderFragmentWritesOnlyItsBox) {
  std::shared_ptr<CalibrationParameters> camera;
  testing::StateCore core(camera, std::filesystem::temp_directory_path());
  core.imageWidths_[1] = 40;
  core.imageHeights_[1] = 40;
  core.faceCandidates_.assign(1, {});
  core.faceCandidates_[0].push_back(FaceCandidate{1, 1.0f, 0, 9, 0, 0, 0, 9});
  TextureFragment f = Box(0, 0, 9, 9);
  f.faces = {0};
  FragmentWorkArea work(f);
  EXPECT_EQ(work.Area(), cv::Rect(16, 16, 10 + 32, 10 + 32));
  EXPECT_EQ(work.seam.size(), cv::Size(10 + 64, 10 + 64));
  const std::vector<SeamEdge> edges{Edge(0, {0, 0}, {9, 0}, 100, 100, 2, 140, 140)};

  cv::Mat image(40, 40, CV_8UC3, cv::Scalar::all(100));
  const cv::Mat before = image.clone();
  core.BlendViewFragments(1, {0}, {f}, edges, image);
  EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b(120, 120, 120));
  int changed = 0;
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 40; ++c) {
      const bool inBox = r <= 9 && c <= 9;
      if (!inBox) ASSERT_EQ(image.at<cv::Vec3b>(r, c), before.at<cv::Vec3b>(r, c)) << c << ", " << r;
      changed += image.at<cv::Vec3b>(r, c) != before.at<cv::Vec3b>(r, c);
    }
  EXPECT_GT(changed, 20);

  // Smaller than recorded: no copy of the recorded rows is made from it.
  cv::Mat small(20, 20, CV_8UC3, cv::Scalar::all(100));
  core.BlendViewFragments(1, {0}, {f}, edges, small);
  EXPECT_EQ(cv::countNonZero(small.reshape(1) != 100), 0);
}

// The exact discrete Laplace solution on the interior cells, the ring (and any other
// non-interior cell) fixed at its plane value.
cv::Mat ExactFill(const cv::Mat& plane, const cv::Mat& inside, const cv::Rect& area) {
  cv::Mat exact;
  plane.convertTo(exact, CV_64F);
  const auto in = [&](int x, int y) {
    return x >= area.x && y >= area.y && x < area.br().x && y < area.br().y && inside.at<std::uint8_t>(y, x);
  };
  std::map<std::pair<int, int>, int> index;
  for (int y = area.y; y < area.br().y; ++y)
    for (int x = area.x; x < area.br().x; ++x)
      if (in(x, y) && in(x - 1, y) && in(x + 1, y) && in(x, y - 1) && in(x, y + 1)) {
        const int next = static_cast<int>(index.size());
        index[{x, y}] = next;
      }
  const int n = static_cast<int>(index.size());
  if (n == 0) return exact;
  Eigen::SparseMatrix<double> A(n, n);
  Eigen::VectorXd b = Eigen::VectorXd::Zero(n);
  std::vector<Eigen::Triplet<double>> t;
  for (const auto& [cell, i] : index) {
    t.emplace_back(i, i, 4.0);
    for (const cv::Point d : {cv::Point(1, 0), cv::Point(-1, 0), cv::Point(0, 1), cv::Point(0, -1)}) {
      const std::pair<int, int> q{cell.first + d.x, cell.second + d.y};
      const auto j = index.find(q);
      if (j != index.end()) t.emplace_back(i, j->second, -1.0);
      else b[i] += plane.at<std::uint8_t>(q.second, q.first);
    }
  }
  A.setFromTriplets(t.begin(), t.end());
  Eigen::SparseLU<Eigen::SparseMatrix<double>> solver(A);
  const Eigen::VectorXd x = solver.solve(b);
  for (const auto& [cell, i] : index) exact.at<double>(cell.second, cell.first) = x[i];
  return exact;
}

TEST(MembraneFill, MatchesTheExactLaplaceSolution) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(60, 200);
  struct Case {
    const char* name;
    cv::Size size;
    std::vector<cv::Rect> regions, holes;
  };
  const Case cases[] = {
      {"one box", {30, 24}, {{5, 4, 18, 14}}, {}},
      {"box with a hole", {40, 32}, {{4, 4, 30, 24}}, {{14, 10, 6, 5}}},
      {"several regions", {48, 40}, {{3, 3, 12, 10}, {20, 5, 20, 28}, {3, 20, 10, 15}}, {{28, 12, 4, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat inside = cv::Mat::zeros(c.size, CV_8UC1);
    for (const cv::Rect& r : c.regions) inside(r).setTo(1);
    for (const cv::Rect& r : c.holes) inside(r).setTo(0);
    cv::Mat plane(c.size, CV_8UC1);
    for (int y = 0; y < plane.rows; ++y)
      for (int x = 0; x < plane.cols; ++x) plane.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(value(random));
    const cv::Rect area(1, 1, c.size.width - 2, c.size.height - 2);
    cv::Mat filled;
    MembraneFill(plane, inside, area, filled);
    const cv::Mat exact = ExactFill(plane, inside, area);
    double worst = 0;
    for (int y = 0; y < plane.rows; ++y)
      for (int x = 0; x < plane.cols; ++x)
        worst = std::max(worst, std::fabs(filled.at<std::uint8_t>(y, x) - exact.at<double>(y, x)));
    std::printf("%s: largest difference %.3f\n", c.name, worst);
    // The fixed point rounds down at every step.
    EXPECT_LE(worst, 2.0);
  }
}

TEST(MembraneFill, PassCapAndRingless) {
  // A large region, ring at 200 and the interior starting from the ring mean: one
  // pass changes little, the full run reaches the ring value everywhere.
  cv::Mat inside = cv::Mat::zeros(130, 130, CV_8UC1);
  inside(cv::Rect(2, 2, 126, 126)).setTo(1);
  cv::Mat plane(130, 130, CV_8UC1, cv::Scalar(200));
  plane(cv::Rect(3, 3, 124, 124)).setTo(0);
  plane(cv::Rect(2, 2, 126, 1)).setTo(20);  // one ring side darker
  const cv::Rect area(1, 1, 128, 128);
  cv::Mat one, full;
  MembraneFill(plane, inside, area, one, 1);
  MembraneFill(plane, inside, area, full);
  // Ring mean: 374 cells of 200 and 126 of 20 -> 154 (a pass rounds down).
  EXPECT_NEAR(one.at<std::uint8_t>(65, 65), 154, 2);
  EXPECT_NEAR(full.at<std::uint8_t>(120, 65), 200, 12);
  EXPECT_NEAR(full.at<std::uint8_t>(4, 65), 20, 12);
  EXPECT_GT(cv::norm(one, full, cv::NORM_INF), 20);

  // A region filling the whole area: its edge cells are its ring (nothing outside the
  // area is read), so it keeps the plane there.
  cv::Mat all(12, 12, CV_8UC1, cv::Scalar(1));
  cv::Mat flat(12, 12, CV_8UC1, cv::Scalar(90));
  cv::Mat out;
  MembraneFill(flat, all, cv::Rect(2, 2, 8, 8), out);
  EXPECT_EQ(cv::countNonZero(out != 90), 0);
}

TEST(FaceAdjacency, NeighboursAcrossEdges) {
  // Two triangles sharing the edge 1-2 and a third hanging on 2-3 of the second.
  Mesh mesh;
  mesh.SetVertices(5, nullptr);
  const std::int32_t faces[] = {0, 1, 2, 2, 1, 3, 3, 4, 2};
  mesh.SetFaces(3, faces);
  const auto n = BuildFaceAdjacency(mesh);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0], (std::array<std::int32_t, 3>{-1, 1, -1}));
  EXPECT_EQ(n[1], (std::array<std::int32_t, 3>{0, -1, 2}));
  EXPECT_EQ(n[2], (std::array<std::int32_t, 3>{-1, -1, 1}));
}

}  // namespace
}  // namespace quarra
