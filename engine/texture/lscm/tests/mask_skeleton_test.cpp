#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>
#include <random>
#include <set>

#include "engine/texture/lscm/MaskComponents.h"
#include "engine/texture/lscm/SkeletonPath.h"
#include "engine/texture/lscm/tests/PaddedMask.h"

namespace quarra {
namespace {

using testing::PaddedMask;

const NeighbourTables& Tables() {
  static const BinaryMorphology morphology;
  return morphology.Neighbours();
}

std::vector<std::int32_t> PathOf(PaddedMask& skeleton) {
  std::vector<std::int32_t> path;
  MaskWork work;
  LongestSkeletonPath(Tables(), skeleton.data(), skeleton.w, skeleton.h, skeleton.margin, path, work);
  return path;
}

// Consecutive pixels are 4-neighbours and no pixel repeats.
void ExpectWalk(const PaddedMask& mask, const std::vector<std::int32_t>& path) {
  std::set<std::int32_t> seen(path.begin(), path.end());
  EXPECT_EQ(seen.size(), path.size());
  for (std::size_t i = 1; i < path.size(); ++i) {
    const int dc = std::abs(mask.Column(path[i]) - mask.Column(path[i - 1]));
    const int dr = std::abs(mask.Row(path[i]) - mask.Row(path[i - 1]));
    EXPECT_EQ(dc + dr, 1) << "step " << i;
  }
}

std::set<std::int32_t> Ends(const std::vector<std::int32_t>& path) { return {path.front(), path.back()}; }

TEST(SkeletonPath, LineRunsEndToEnd) {
  PaddedMask line(50, 20);
  for (int c = 5; c <= 40; ++c) line.at(c, 10) = 1;
  const std::vector<std::int32_t> path = PathOf(line);
  ASSERT_EQ(path.size(), 36u);
  ExpectWalk(line, path);
  EXPECT_EQ(Ends(path), (std::set{line.Position(5, 10), line.Position(40, 10)}));
}

TEST(SkeletonPath, LTakesBothLegs) {
  PaddedMask l(40, 40);
  for (int r = 3; r <= 30; ++r) l.at(6, r) = 1;
  for (int c = 6; c <= 25; ++c) l.at(c, 30) = 1;
  const std::vector<std::int32_t> path = PathOf(l);
  EXPECT_EQ(path.size(), 28u + 19u);
  ExpectWalk(l, path);
  EXPECT_EQ(Ends(path), (std::set{l.Position(6, 3), l.Position(25, 30)}));
}

// A 4-connected staircase needs no bridge: a bridge there would close a 2 x 2 block and
// fork the walk.
TEST(SkeletonPath, StaircaseIsNotBridged) {
  PaddedMask stairs(40, 40);
  for (int k = 0; k < 12; ++k) {
    stairs.at(5 + k, 5 + k) = 1;
    stairs.at(5 + k, 6 + k) = 1;
  }
  const std::vector<std::int32_t> path = PathOf(stairs);
  EXPECT_EQ(path.size(), 24u);
  ExpectWalk(stairs, path);
  EXPECT_EQ(Ends(path), (std::set{stairs.Position(5, 5), stairs.Position(16, 17)}));

  PaddedMask visited(40, 40), bridge(40, 40);
  std::vector<SkeletonBranch> branches;
  std::vector<PendingPixel> stack;
  TraceSkeleton(Tables(), stairs.data(), visited.data(), 40, 40, stairs.margin, stairs.Position(5, 5), branches,
                bridge.data(), stack);
  EXPECT_EQ(bridge.bytes, stairs.bytes);
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_EQ(branches[0].length, 24);
  EXPECT_EQ(branches[0].leaf, 1);
}

// Each diagonal step gets the pixel in the upper pixel's row and the lower one's column.
TEST(TraceSkeleton, BridgesDiagonalSteps) {
  PaddedMask skeleton(20, 20), visited(20, 20), bridge(20, 20);
  skeleton.at(5, 5) = skeleton.at(6, 6) = skeleton.at(7, 7) = skeleton.at(6, 9) = skeleton.at(5, 10) = 1;
  std::vector<SkeletonBranch> branches;
  std::vector<PendingPixel> stack;
  TraceSkeleton(Tables(), skeleton.data(), visited.data(), 20, 20, skeleton.margin, skeleton.Position(5, 5),
                branches, bridge.data(), stack);
  PaddedMask expected = skeleton;
  expected.at(6, 5) = expected.at(7, 6) = expected.at(5, 9) = 1;
  EXPECT_EQ(bridge.bytes, expected.bytes);
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_EQ(branches[0].pixels,
            (std::vector<std::int32_t>{skeleton.Position(5, 5), skeleton.Position(6, 5), skeleton.Position(6, 6),
                                       skeleton.Position(7, 6), skeleton.Position(7, 7)}));
}

// A T with three arms of equal length: the first dead end of the tree wins the tie, so
// the path is the bar, not bar and stem.
TEST(SkeletonPath, TieBetweenArmsGoesToTheFirstLeaf) {
  PaddedMask t(40, 30);
  for (int c = 10; c <= 30; ++c) t.at(c, 10) = 1;
  for (int r = 11; r <= 20; ++r) t.at(20, r) = 1;
  const std::vector<std::int32_t> path = PathOf(t);
  EXPECT_EQ(path.size(), 21u);
  EXPECT_EQ(Ends(path), (std::set{t.Position(10, 10), t.Position(30, 10)}));
}

// Diagonal arms are bridged into 4-connected walks; the path joins the two ends that
// lie farthest apart along the skeleton, not the short stem.
TEST(SkeletonPath, YJoinsTheTwoFarthestEnds) {
  PaddedMask y(64, 64);
  for (int r = 25; r <= 40; ++r) y.at(30, r) = 1;          // stem, 16 pixels
  for (int k = 1; k <= 15; ++k) y.at(30 - k, 25 - k) = 1;  // left arm, 15 diagonal steps
  for (int k = 1; k <= 20; ++k) y.at(30 + k, 25 - k) = 1;  // right arm, 20 diagonal steps
  const std::vector<std::int32_t> path = PathOf(y);
  ExpectWalk(y, path);
  EXPECT_EQ(Ends(path), (std::set{y.Position(15, 10), y.Position(50, 5)}));
  // Once bridged, each diagonal step costs two pixels; the two arms meet in the bridge
  // pixel above the stem's top: 15 + 14 bridges, 1, 20 + 19 bridges.
  EXPECT_EQ(path.size(), 15u + 14 + 1 + 20 + 19);
}

TEST(SkeletonPath, RingIsWalkedAround) {
  PaddedMask ring(60, 60);
  cv::Mat image(60, 60, CV_8U, cv::Scalar(0));
  cv::circle(image, {30, 30}, 20, cv::Scalar(1), 1, cv::LINE_8);
  ring.Set(image);
  const std::vector<std::int32_t> path = PathOf(ring);
  ExpectWalk(ring, path);
  // Bridging adds one pixel per diagonal step: the walk goes most of the way round.
  EXPECT_GT(static_cast<int>(path.size()), ring.Count());
}

TEST(SkeletonPath, EmptyMaskGivesNoPath) {
  PaddedMask empty(30, 20);
  EXPECT_TRUE(PathOf(empty).empty());
  std::vector<std::uint8_t> visited(empty.bytes.size());
  EXPECT_EQ(FindSkeletonEnd(Tables(), empty.data(), visited.data(), 30, 20, empty.margin), -1);
  PaddedMask scratch(30, 20);
  std::vector<std::int32_t> path{1, 2};
  MaskWork work;
  ThinMask(Tables(), empty.data(), 30, 20, empty.margin, scratch.data(), path, work);
  EXPECT_TRUE(path.empty());
}

cv::Mat Shapes(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> x(0, w - 1), y(0, h - 1), radius(2, 12);
  cv::Mat image(h, w, CV_8U, cv::Scalar(0));
  for (int k = 0; k < 6; ++k) cv::circle(image, {x(rng), y(rng)}, radius(rng), cv::Scalar(255), cv::FILLED);
  for (int k = 0; k < 3; ++k)
    cv::line(image, {x(rng), y(rng)}, {x(rng), y(rng)}, cv::Scalar(255), 1 + k * 3);
  cv::rectangle(image, {0, h / 3}, {w / 4, h / 3 + 8}, cv::Scalar(255), cv::FILLED);  // touches the border
  return image;
}

TEST(ThinMask, EqualsZhangSuenOfOpenCv) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const cv::Mat image = Shapes(90, 70, seed);
    cv::Mat expected;
    cv::ximgproc::thinning(image, expected, cv::ximgproc::THINNING_ZHANGSUEN);
    PaddedMask source(90, 70), scratch(90, 70);
    source.Set(image);
    std::vector<std::int32_t> path;
    MaskWork work;
    ThinMask(Tables(), source.data(), 90, 70, source.margin, scratch.data(), path, work);
    EXPECT_EQ(cv::countNonZero(scratch.Image(255) != expected), 0);
    EXPECT_FALSE(path.empty());
  }
}

// Two components are the same partition when labels map one to one.
void ExpectSamePartition(const PaddedMask& mask, const std::vector<std::int16_t>& labels, const cv::Mat& cvLabels) {
  std::map<int, int> ours, theirs;
  for (int r = 0; r < mask.h; ++r)
    for (int c = 0; c < mask.w; ++c) {
      const int a = labels[static_cast<std::size_t>(r + mask.margin) * mask.stride + c + mask.margin];
      const int b = cvLabels.at<int>(r, c);
      ASSERT_EQ(a == 0, b == 0);
      if (a == 0) continue;
      const auto [i, newA] = ours.emplace(a, b);
      const auto [j, newB] = theirs.emplace(b, a);
      ASSERT_EQ(i->second, b);
      ASSERT_EQ(j->second, a);
    }
}

TEST(LabelComponents, MatchesOpenCvForBothNeighbourhoods) {
  for (int neighbours : {4, 8})
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << neighbours << " neighbours, seed " << seed);
      const cv::Mat image = Shapes(80, 60, seed);
      cv::Mat cvLabels;
      const int cvCount = cv::connectedComponents(image, cvLabels, neighbours, CV_32S);
      PaddedMask mask(80, 60);
      mask.Set(image);
      std::vector<std::int16_t> labels(mask.bytes.size());
      MaskWork work;
      EXPECT_EQ(LabelComponents(Tables(), mask.data(), 80, 60, mask.stride, labels.data(), work, neighbours),
                cvCount - 1);
      ExpectSamePartition(mask, labels, cvLabels);
    }
}

// 305 components: the 310-pixel one comes after the cap, so the largest of the first
// 300 (component 150) is kept.
TEST(LabelComponents, StopsAfterThreeHundredComponents) {
  PaddedMask mask(400, 40);
  for (int k = 0; k < 305; ++k) mask.at(k % 100 * 4, k / 100 * 4) = 1;  // one pixel each, row-major
  for (int c = 0; c < 3; ++c) mask.at(149 % 100 * 4 + c, 149 / 100 * 4 + 1) = 1;      // component 150: 4 pixels
  for (int c = 0; c < 310; ++c) mask.at(c, 30) = 1;                                     // component 306
  std::vector<std::int16_t> labels(mask.bytes.size());
  MaskWork work;
  PaddedMask copy = mask;
  EXPECT_EQ(LabelComponents(Tables(), copy.data(), 400, 40, copy.stride, labels.data(), work, 8), 301);
  auto label = [&](int c, int r) { return labels[static_cast<std::size_t>(r + copy.margin) * copy.stride + c + copy.margin]; };
  EXPECT_EQ(label(0, 12), 301);  // the 301st component's first pixel only
  EXPECT_EQ(label(4, 12), 0);
  EXPECT_EQ(label(0, 30), 0);

  PaddedMask kept(400, 40);
  copy = mask;
  KeepLargestComponent(Tables(), copy.data(), 400, 40, copy.stride, kept.data(), work);
  EXPECT_EQ(kept.Count(), 4);
  EXPECT_EQ(kept.at(49 * 4, 4), 1);
  EXPECT_EQ(kept.at(49 * 4 + 2, 5), 1);
}

TEST(KeepLargestComponent, KeepsTheBiggerBlobAndTheFirstOnTies) {
  struct Case {
    int firstRadius, secondRadius;
    cv::Point kept;
  };
  for (const Case& c : {Case{5, 9, {45, 20}}, Case{9, 5, {15, 20}}, Case{7, 7, {15, 20}}}) {
    cv::Mat image(40, 60, CV_8U, cv::Scalar(0));
    cv::circle(image, {15, 20}, c.firstRadius, cv::Scalar(1), cv::FILLED);
    cv::circle(image, {45, 20}, c.secondRadius, cv::Scalar(1), cv::FILLED);
    PaddedMask source(60, 40), destination(60, 40);
    source.Set(image);
    destination.bytes.assign(destination.bytes.size(), 7);
    MaskWork work;
    KeepLargestComponent(Tables(), source.data(), 60, 40, source.stride, destination.data(), work);
    cv::Mat expected(40, 60, CV_8U, cv::Scalar(0));
    cv::circle(expected, c.kept, c.kept.x == 15 ? c.firstRadius : c.secondRadius, cv::Scalar(1), cv::FILLED);
    EXPECT_EQ(cv::countNonZero(destination.Image() != expected), 0);
    // The margin is cleared too.
    EXPECT_EQ(destination.bytes[0], 0);
  }
  PaddedMask empty(20, 20), destination(20, 20);
  MaskWork work;
  KeepLargestComponent(Tables(), empty.data(), 20, 20, empty.stride, destination.data(), work);
  EXPECT_EQ(destination.Count(), 0);
}

TEST(FillMaskHoles, MatchesFloodFillFromTheBorder) {
  for (int neighbours : {4, 8})
    for (unsigned seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << neighbours << " neighbours, seed " << seed);
      cv::Mat image = Shapes(80, 60, seed);
      cv::circle(image, {40, 30}, 15, cv::Scalar(255), 2);  // a ring with a hole
      // Oracle: flood the background from every border pixel; what is left unflooded is set.
      cv::Mat flooded = image.clone();
      for (int r = 0; r < 60; ++r)
        for (int c = 0; c < 80; ++c)
          if ((r == 0 || r == 59 || c == 0 || c == 79) && flooded.at<std::uint8_t>(r, c) == 0)
            cv::floodFill(flooded, {c, r}, cv::Scalar(128), nullptr, 0, 0, neighbours);
      const cv::Mat expected = flooded != 128;

      PaddedMask source(80, 60), destination(80, 60);
      source.Set(image);
      MaskWork work;
      FillMaskHoles(Tables(), source.data(), 80, 60, source.stride, destination.data(), work, neighbours);
      EXPECT_EQ(cv::countNonZero(destination.Image(255) != expected), 0);
      EXPECT_GT(destination.Count(), cv::countNonZero(image));
    }
}

}  // namespace
}  // namespace quarra
