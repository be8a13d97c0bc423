// Floating fragments: which components float (size against the largest, the small
// rule, the shape test), which points go (nearest vertex within 0.9, unlocked views).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/registration/views/FloatingMeshCut.h"
#include "engine/registration/views/SingleView.h"

namespace quarra {
namespace {

// Builds one mesh of several pieces; each piece starts at a new x offset.
class Pieces {
 public:
  // A flat strip of `count` vertices (zigzag, 0.02 along, 0.1 across) at height z.
  float Strip(std::int32_t count, float z = 0.0f) {
    const float x0 = next_;
    const std::int32_t first = mesh_.VertexCount();
    for (std::int32_t i = 0; i < count; ++i)
      mesh_.Add(x0 + 0.02f * static_cast<float>(i / 2), 0.1f * static_cast<float>(i % 2), z);
    for (std::int32_t i = 0; i + 2 < count; ++i) mesh_.Triangle(first + i, first + i + 1, first + i + 2);
    next_ = x0 + 0.01f * static_cast<float>(count) + 5.0f;
    return x0;
  }
  // An n x n grid (spacing 0.25) bent round a cylinder of radius r about the x axis.
  float Curved(std::int32_t n, float r) {
    const float x0 = next_;
    const std::int32_t first = mesh_.Grid(n, n, 0.25f, x0, 0.0f, 0.0f);
    for (std::int32_t v = first; v < mesh_.VertexCount(); ++v) {
      float* p = &mesh_.xyz[3 * static_cast<std::size_t>(v)];
      const float a = p[1] / r;
      p[1] = r * std::sin(a);
      p[2] = r - r * std::cos(a);
    }
    next_ = x0 + 0.25f * static_cast<float>(n) + 5.0f;
    return x0;
  }
  Mesh Build() const { return mesh_.Build(); }

 private:
  testing::MeshBuilder mesh_;
  float next_ = 0.0f;
};

std::unique_ptr<SingleView> ViewWith(const std::vector<Point>& points, const Matrix4x4& pose = Matrix4x4()) {
  auto view = std::make_unique<SingleView>(PtCloudParameters{0.05f, 5}, FeatureCloudParameters{}, nullptr);
  view->SetPose(pose);
  for (const Point& p : points) view->InsertPoint(p);
  return view;
}

const FloatingMeshCut::PointRemoval kRemove = [](SingleView* view, Point* point) { return view->RemovePoint(point); };

// One view with a point on each piece; which pieces lose their point.
TEST(FloatingMeshCut, ComponentsFloatBySizeAndShape) {
  struct Case {
    const char* name;
    std::int32_t small;  // vertex count of the other piece (negative: curved, that size squared)
    bool floats;
  };
  const Case cases[] = {
      {"1499 of 10000: candidate, flat", 1499, true},
      {"1500 of 10000: not a candidate", 1500, false},
      {"100: always floating", 100, true},
      {"101: the shape test rejects it", 101, true},
      {"499: the shape test rejects it", 499, true},
      {"a curved 25 x 25 patch below the threshold", -25, false},
      {"a flat 625-vertex strip below the threshold", 625, true},
  };
  for (const Case& c : cases) {
    Pieces pieces;
    const float big = pieces.Strip(10000);
    const float small = c.small > 0 ? pieces.Strip(c.small) : pieces.Curved(-c.small, 3.0f);
    ViewMap views;
    views[1] = ViewWith({Point(big + 1.0f, 0.0f, 0.05f), Point(small + 0.2f, 0.0f, 0.05f)});
    EXPECT_TRUE(FloatingMeshCut::Run(pieces.Build(), 0.15f, views, kRemove));
    const std::vector<Point*>& left = views[1]->GetPointCloud()->GetPoints();
    ASSERT_EQ(left.size(), c.floats ? 1u : 2u) << c.name;
    EXPECT_LT(left.front()->x, small) << c.name;  // the big piece keeps its point
  }
}

TEST(FloatingMeshCut, WhatStays) {
  // One piece only: nothing changes.
  {
    Pieces pieces;
    pieces.Strip(50);
    ViewMap views;
    views[1] = ViewWith({Point(0.1f, 0.0f, 0.0f)});
    EXPECT_TRUE(FloatingMeshCut::Run(pieces.Build(), 0.15f, views, kRemove));
    EXPECT_EQ(views[1]->GetPointCloud()->GetPointCount(), 1);
  }
  Pieces pieces;
  pieces.Strip(2000);
  const float blob = pieces.Strip(50);
  const Mesh mesh = pieces.Build();
  ViewMap views;
  // Near the blob, 0.5 above it, 1.0 above it (beyond 0.9), and the same point seen by a
  // moved view whose pose brings it onto the blob.
  Matrix4x4 lift;
  lift.Translate(0.0f, 0.0f, 3.0f);
  views[1] = ViewWith({Point(blob + 0.1f, 0.0f, 0.0f), Point(blob + 0.2f, 0.1f, 0.5f), Point(blob + 0.2f, 0.0f, 1.0f)});
  views[2] = ViewWith({Point(blob + 0.1f, 0.0f, -3.0f)}, lift);
  views[3] = ViewWith({Point(blob + 0.1f, 0.0f, 0.0f)});
  views[3]->SetPoseLocked(true);
  views[4] = nullptr;
  FloatingMeshCut::Run(mesh, 0.15f, views, kRemove);
  ASSERT_EQ(views[1]->GetPointCloud()->GetPointCount(), 1);
  EXPECT_EQ(views[1]->GetPointCloud()->GetPoints().front()->z, 1.0f);
  EXPECT_EQ(views[2]->GetPointCloud()->GetPointCount(), 0);
  EXPECT_EQ(views[3]->GetPointCloud()->GetPointCount(), 1);  // a locked view keeps its points
}

}  // namespace
}  // namespace quarra
