#include <gtest/gtest.h>

#include <CGAL/Polygon_mesh_processing/compute_normal.h>

#include <cmath>
#include <vector>

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshPostProcessingPool.h"
#include "engine/core/mesh/tests/mesh_builders.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/finishing/detail/DetailSurface.h"
#include "engine/finishing/tests/support/CrownFixture.h"

namespace quarra {
namespace {

using testing::MeshBuilder;

PolygonRegion3D Rectangle(float x0, float y0, float x1, float y1) {
  PolygonRegion3D region;
  region.polygon = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return region;
}

std::vector<float> Positions(const Mesh& mesh) {
  return {mesh.GetVertices(), mesh.GetVertices() + 3 * static_cast<std::size_t>(mesh.GetVertexCount())};
}

SurfaceMesh Surface(const std::vector<std::array<double, 3>>& points, const std::vector<std::array<int, 3>>& faces) {
  SurfaceMesh mesh;
  for (const auto& p : points) mesh.add_vertex(DetailPoint(p[0], p[1], p[2]));
  for (const auto& f : faces)
    mesh.add_face(SurfaceVertex(f[0]), SurfaceVertex(f[1]), SurfaceVertex(f[2]));
  return mesh;
}

TEST(MeshDetailEnhancer, RegionsWithoutAWholeTriangleChangeNothing) {
  Mesh crown = testing::MakeCrown();
  const std::vector<float> before = Positions(crown);
  const std::int32_t faces = crown.GetFaceCount();
  // One empty list, one rectangle far off the crown, one around a single vertex.
  const float* p = crown.GetVertices();
  for (const auto& regions : {std::vector<PolygonRegion3D>{}, std::vector<PolygonRegion3D>{Rectangle(50, 50, 51, 51)},
                              std::vector<PolygonRegion3D>{Rectangle(p[0] - 0.01f, p[1] - 0.01f, p[0] + 0.01f,
                                                                     p[1] + 0.01f)}}) {
    MeshDetailEnhancer(&crown).Run(regions);
    EXPECT_EQ(Positions(crown), before);
    EXPECT_EQ(crown.GetFaceCount(), faces);
  }
}

TEST(MeshDetailEnhancer, ReconstructionWithoutFacesKeepsTheMesh) {
  // Collinear points give the reconstruction nothing to span: no face comes back.
  MeshBuilder line;
  for (int i = 0; i < 5; ++i) line.Add(0.1f * i, 0, 0);
  line.Triangle(0, 1, 3);
  line.Triangle(1, 2, 4);
  Mesh flat = line.Build();
  const std::vector<float> before = Positions(flat);
  testing::LogCapture log;
  MeshDetailEnhancer(&flat).Run({Rectangle(-1, -1, 2, 2)});
  EXPECT_EQ(Positions(flat), before);
  EXPECT_EQ(flat.GetFaceCount(), 2);
  EXPECT_EQ(log.Count("the reconstruction has no face; the mesh is kept"), 1);
}

// Two faces across the edge p0 = (0, 0, 0) - p1 = (1, 0, 0), apexes u0 = (0.2, -1, h)
// and u1 = (0.6, 1, h), both facing up: a valley for h > 0, a ridge for h < 0.
SurfaceMesh Hinge(double h) { return Surface({{0, 0, 0}, {1, 0, 0}, {0.2, -1, h}, {0.6, 1, h}}, {{0, 2, 1}, {0, 1, 3}}); }

TEST(AddFoldPoints, ValleyAddsTwoPointsTwoThirdsTowardTheFold) {
  for (double h : {0.3, -0.3}) {
    SurfaceMesh hinge = Hinge(h);
    MeshAnalyzer analyzer(hinge);
    ASSERT_TRUE(analyzer.Analyze());
    std::vector<std::uint8_t> visited(2, 0);
    DetailPointSet points;
    const SurfaceFace a(0), b(1);
    const bool added = AddFoldPoints(hinge, analyzer, a, b, SurfaceVertex(1), SurfaceVertex(0), SurfaceVertex(2),
                                     SurfaceVertex(3), true, visited, points);
    if (h < 0) {  // a ridge in the positive sense: nothing
      EXPECT_FALSE(added);
      EXPECT_TRUE(points.empty());
      EXPECT_EQ(visited, (std::vector<std::uint8_t>{0, 0}));
      // ... but the negative sense takes it.
      EXPECT_TRUE(AddFoldPoints(hinge, analyzer, a, b, SurfaceVertex(1), SurfaceVertex(0), SurfaceVertex(2),
                                SurfaceVertex(3), false, visited, points));
      continue;
    }
    ASSERT_TRUE(added);
    EXPECT_EQ(visited, (std::vector<std::uint8_t>{1, 1}));
    // X = (0.5, 0, h): the point over the edge's middle on the apexes' line.
    ASSERT_EQ(points.size(), 2u);
    const std::array<double, 3> q0 = {0.2 + 2.0 / 3.0 * 0.3, -1.0 / 3.0, h};
    const std::array<double, 3> q1 = {0.6 - 2.0 / 3.0 * 0.1, 1.0 / 3.0, h};
    const auto near = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
      return std::abs(a[0] - b[0]) < 1e-6 && std::abs(a[1] - b[1]) < 1e-6 && std::abs(a[2] - b[2]) < 1e-6;
    };
    EXPECT_TRUE(near(*points.begin(), q0));
    EXPECT_TRUE(near(*points.rbegin(), q1));
    // B already visited: only A's point.
    std::vector<std::uint8_t> seen = {0, 1};
    DetailPointSet one;
    EXPECT_TRUE(AddFoldPoints(hinge, analyzer, a, b, SurfaceVertex(1), SurfaceVertex(0), SurfaceVertex(2),
                              SurfaceVertex(3), true, seen, one));
    EXPECT_EQ(one.size(), 1u);
  }
}

TEST(MeshAnalyzer, PeakIsABumpAndPitAHollow) {
  for (double z : {0.5, -0.5}) {
    std::vector<std::array<double, 3>> points = {{0, 0, z}};
    std::vector<std::array<int, 3>> faces;
    for (int i = 0; i < 6; ++i) {
      points.push_back({std::cos(i * 3.14159265 / 3), std::sin(i * 3.14159265 / 3), 0});
      faces.push_back({0, 1 + i, 1 + (i + 1) % 6});
    }
    SurfaceMesh fan = Surface(points, faces);
    MeshAnalyzer analyzer(fan);
    ASSERT_TRUE(analyzer.Analyze());
    EXPECT_EQ(analyzer.VertexTag(SurfaceVertex(0)), z > 0 ? 1 : 0);
    EXPECT_EQ(analyzer.VertexNeighbourhoods().at(0).size(), 7u);
  }
}

TEST(AddDetailPoints, EveryRegionFaceAddsOnePoint) {
  // A bumpy grid: its faces take all three tags.
  MeshBuilder grid;
  grid.Grid(12, 12, 0.3f);
  for (int v = 0; v < grid.VertexCount(); ++v)
    grid.xyz[3 * v + 2] = 0.2f * std::sin(2.1f * grid.xyz[3 * v]) * std::cos(1.7f * grid.xyz[3 * v + 1]);
  SurfaceMesh mesh;
  for (int v = 0; v < grid.VertexCount(); ++v)
    mesh.add_vertex(DetailPoint(grid.xyz[3 * v], grid.xyz[3 * v + 1], grid.xyz[3 * v + 2]));
  for (std::size_t t = 0; t < grid.faces.size(); t += 3)
    mesh.add_face(SurfaceVertex(grid.faces[t]), SurfaceVertex(grid.faces[t + 1]), SurfaceVertex(grid.faces[t + 2]));
  MeshAnalyzer analyzer(mesh);
  ASSERT_TRUE(analyzer.Analyze());
  int tags[3] = {0, 0, 0};
  for (SurfaceFace f : mesh.faces()) ++tags[analyzer.FaceTag(f)];
  EXPECT_GT(tags[0], 0);
  EXPECT_GT(tags[1], 0);
  EXPECT_GT(tags[2], 0);
  DetailPointSet points;
  AddDetailPoints(mesh, analyzer, points);
  EXPECT_EQ(points.size(), mesh.number_of_faces());
  // A mixed face adds its centroid.
  for (SurfaceFace f : mesh.faces())
    if (analyzer.FaceTag(f) == 2) EXPECT_EQ(points.count(FaceCentroid(mesh, f)), 1u);
  // The normals are there once: a second analysis of the same mesh fails.
  MeshAnalyzer again(mesh);
  EXPECT_FALSE(again.CalculateNormals());
}

TEST(OrientLike, ReversesAnOpposedSurface) {
  const SurfaceMesh up = Surface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
  SurfaceMesh out;
  MeshDetailEnhancer::Pimpl::OrientLike(up, DetailVector(0, 0, 1), out);
  EXPECT_EQ(out.number_of_faces(), 2u);
  for (SurfaceFace f : out.faces()) EXPECT_GT(CGAL::Polygon_mesh_processing::compute_face_normal(f, out).z(), 0.0);
  MeshDetailEnhancer::Pimpl::OrientLike(up, DetailVector(0, 0.1, -1), out);
  EXPECT_EQ(out.number_of_faces(), 2u);
  EXPECT_EQ(out.number_of_vertices(), 4u);
  for (SurfaceFace f : out.faces()) EXPECT_LT(CGAL::Polygon_mesh_processing::compute_face_normal(f, out).z(), 0.0);
}

// Two triangles across the edge 0-1; the first is the one under test (equilateral with
// edge `longest`, or isosceles with long sides 0.5 and base 0.5 / ratio), the second a
// flat one below the edge. Taken first, the tested face goes when bad; the second then
// has no neighbour left and stays.
std::size_t TrimmedFaces(double longest, double ratio) {
  std::vector<std::array<double, 3>> points;
  if (ratio > 0) {
    const double base = 0.5 / ratio, height = std::sqrt(0.25 - base * base / 4);
    points = {{0, 0, 0}, {base, 0, 0}, {base / 2, height, 0}, {base / 2, -0.1, 0}};
  } else {
    const double height = longest * std::sqrt(3.0) / 2;
    points = {{0, 0, 0}, {longest, 0, 0}, {longest / 2, height, 0}, {longest / 2, -0.3 * longest, 0}};
  }
  SurfaceMesh mesh = Surface(points, {{0, 1, 2}, {1, 0, 3}});
  MeshDetailEnhancer::Pimpl::TrimBorder(mesh);
  return mesh.number_of_faces();
}

TEST(TrimBorder, PeelsLongOrThinBorderFacesAndGoesInward) {
  EXPECT_EQ(TrimmedFaces(0.81, 0), 1u);
  EXPECT_EQ(TrimmedFaces(0.79, 0), 2u);
  EXPECT_EQ(TrimmedFaces(0, 4.1), 1u);
  EXPECT_EQ(TrimmedFaces(0, 3.9), 2u);
  // An interior triangle with edges of about 1 and three ears on its edges: the first
  // ear goes and makes the interior face a candidate, which goes before the other ears
  // are looked at; those then have no neighbour and stay.
  SurfaceMesh ears = Surface({{0, 0, 0}, {1, 0, 0}, {0.5, 0.9, 0}, {0.5, -0.5, 0}, {1.1, 0.7, 0}, {-0.1, 0.7, 0}},
                             {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}, {0, 2, 5}});
  MeshDetailEnhancer::Pimpl::TrimBorder(ears);
  EXPECT_EQ(ears.number_of_faces(), 2u);
  // A lone triangle has no neighbour to go through: it stays.
  SurfaceMesh lone = Surface({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
  MeshDetailEnhancer::Pimpl::TrimBorder(lone);
  EXPECT_EQ(lone.number_of_faces(), 1u);
}

TEST(TransferColours, NearestInputVertexTiesToTheLowerIndex) {
  MeshBuilder b;
  b.Add(0, 0, 0);
  b.Add(1, 0, 0);
  b.Add(1, 0, 0);  // same place as vertex 1
  b.Add(0, 1, 0);
  b.Triangle(0, 1, 3);
  b.Triangle(2, 3, 1);
  Mesh mesh = b.Build();
  const float colours[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f};
  mesh.SetColors(colours);
  MeshDetailEnhancer::Pimpl pimpl(&mesh);
  pimpl.BuildRegionMesh({});
  const std::vector<float> out = pimpl.TransferColours({0.1f, 0, 0, 0.9f, 0.05f, 0, 0, 0.8f, 0});
  EXPECT_EQ(out, (std::vector<float>{1, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0.5f}));
  // Without colours: white.
  Mesh plain = b.Build();
  MeshDetailEnhancer::Pimpl bare(&plain);
  bare.BuildRegionMesh({});
  EXPECT_EQ(bare.TransferColours({0.1f, 0, 0}), (std::vector<float>{1, 1, 1}));
}

TEST(MeshDetailEnhancer, CrownKeepsItsOrientationAndStaysClose) {
  Mesh crown = testing::MakeCrown();
  crown.EnsureColors();
  Mesh input = crown;
  input.ComputeNormals();
  MeshDetailEnhancer(&crown).Run({Rectangle(-3.0f, -0.8f, 3.0f, 0.8f)});
  ASSERT_GT(crown.GetFaceCount(), input.GetFaceCount() / 2);
  double edges = 0;
  const float* p = input.GetVertices();
  const std::int32_t* f = input.GetFaces();
  for (std::int32_t t = 0; t < input.GetFaceCount(); ++t)
    for (int k = 0; k < 3; ++k) {
      const float* a = p + 3 * f[3 * t + k];
      const float* b = p + 3 * f[3 * t + (k + 1) % 3];
      edges += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
  const double meanEdge = edges / (3.0 * input.GetFaceCount());
  MeshPostProcessingPool pool(&input);
  std::vector<VertexMatch> matches;
  FindNearestVerticesOfMesh(pool, &crown, matches, 10.0f);
  float farthest = 0;
  for (const VertexMatch& m : matches) farthest = std::max(farthest, m.distance);
  EXPECT_EQ(matches.size(), static_cast<std::size_t>(crown.GetVertexCount()));
  EXPECT_LT(farthest, 2.0 * meanEdge);  // measured 0.032 against a mean edge of 0.061
  // Face normals agree with the input's normal at the nearest input vertex.
  std::vector<float> centroids;
  const float* q = crown.GetVertices();
  const std::int32_t* g = crown.GetFaces();
  std::int32_t agree = 0;
  std::vector<float> normals;
  for (std::int32_t t = 0; t < crown.GetFaceCount(); ++t) {
    float n[3];
    FaceVector(q + 3 * g[3 * t], q + 3 * g[3 * t + 1], q + 3 * g[3 * t + 2], n);
    normals.insert(normals.end(), n, n + 3);
    for (int c = 0; c < 3; ++c)
      centroids.push_back((q[3 * g[3 * t] + c] + q[3 * g[3 * t + 1] + c] + q[3 * g[3 * t + 2] + c]) / 3);
  }
  FindNearestVertices(pool, centroids.data(), crown.GetFaceCount(), matches, 10.0f);
  const float* in = input.GetNormals();
  for (const VertexMatch& m : matches) {
    const float* a = normals.data() + 3 * m.query;
    const float* b = in + 3 * m.vertex;
    agree += a[0] * b[0] + a[1] * b[1] + a[2] * b[2] > 0;
  }
  EXPECT_GT(agree, 0.99 * crown.GetFaceCount());
}

}  // namespace
}  // namespace quarra
