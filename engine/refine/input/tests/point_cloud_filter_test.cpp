/*
 * Runs the outlier filter on sets whose result is known beforehand: one far point in a dense cube,
 * an even grid, and sets below the size the filter needs. Besides the surviving points, the checks
 * cover the colours and weights that must move with them and the storage that must stay put when
 * nothing is rejected.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/refine/input/MeshingPoints.h"
#include "engine/refine/input/PointCloudFilter.h"

namespace quarra {
namespace {

// The tag fills the three colour channels.
void Add(MeshingPoints& set, float x, float y, float z, std::uint8_t tag, float weight) {
  set.points.insert(set.points.end(), {x, y, z, 0.0f, 0.0f, 1.0f});
  set.colors.insert(set.colors.end(), {tag, tag, tag});
  set.weights.push_back(weight);
}

TEST(PointCloudFilter, AFarPointGoesWithItsColourAndWeight) {
  MeshingPoints set;
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < 300; ++i) {
    // Goes in ahead of sample 137 and so takes index 137 itself, making 301 points.
    if (i == 137) Add(set, 40.0f, 40.0f, 40.0f, 255, 9.0f);  // the outlier, in the middle of the list
    Add(set, unit(random), unit(random), unit(random), static_cast<std::uint8_t>(i % 200), 1.0f + i);
  }
  MeshingPoints before = set;
  PointCloudFilter().RemoveStatisticalOutliers(set);
  ASSERT_EQ(set.Size(), 300);
  ASSERT_EQ(set.colors.size(), 900u);
  ASSERT_EQ(set.weights.size(), 300u);
  // Here i walks the original and j the filtered set; beyond the outlier j is one behind i.
  for (int i = 0, j = 0; i < 301; ++i) {
    if (i == 137) continue;
    EXPECT_EQ(set.points[6 * j], before.points[6 * i]);
    EXPECT_EQ(set.colors[3 * j], before.colors[3 * i]);
    EXPECT_EQ(set.weights[j], before.weights[i]);
    ++j;
  }
}

TEST(PointCloudFilter, AnEvenGridLosesNothingAndKeepsItsStorage) {
  MeshingPoints set;
  for (int x = 0; x < 7; ++x)
    for (int y = 0; y < 7; ++y)
      for (int z = 0; z < 6; ++z) Add(set, x * 0.05f, y * 0.05f, z * 0.05f, 1, 1.0f);
  // Unchanged addresses prove that no array was rebuilt, which equal contents would not.
  const float* points = set.points.data();
  const std::uint8_t* colors = set.colors.data();
  const float* weights = set.weights.data();
  PointCloudFilter().RemoveStatisticalOutliers(set);
  EXPECT_EQ(set.Size(), 294);
  EXPECT_EQ(set.points.data(), points);
  EXPECT_EQ(set.colors.data(), colors);
  EXPECT_EQ(set.weights.data(), weights);
}

TEST(PointCloudFilter, SetsTooSmallForTheNeighbourCountStay) {
  for (int n : {0, 3, 5}) {
    MeshingPoints set;
    // The first point is far off, so only the size limit of six can save it.
    for (int i = 0; i < n; ++i) Add(set, i == 0 ? 1000.0f : 0.01f * i, 0, 0, 1, 1.0f);
    PointCloudFilter().RemoveStatisticalOutliers(set);
    EXPECT_EQ(set.Size(), n);
  }
}

}  // namespace
}  // namespace quarra
