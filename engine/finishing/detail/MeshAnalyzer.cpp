/*
 * Tags vertices and faces of a surface as bumps, hollows or undecided, then turns the tags into
 * extra sample points. Analyze runs in a fixed order, because vertex tags need the normals and
 * rings, and face tags need the vertex tags. AddDetailPoints reads tags and normals back through
 * the analyzer and hands neighbouring faces with equal tags to AddFoldPoints. The two share the
 * visited array, which keeps a face from yielding a second point.
 */
#include <CGAL/Polygon_mesh_processing/compute_normal.h>

#include "engine/core/util/Log.h"
#include "engine/finishing/detail/DetailSurface.h"

namespace quarra {

namespace PMP = CGAL::Polygon_mesh_processing;

namespace {

constexpr std::int32_t kBump = 1;
constexpr std::int32_t kHollow = 0;
constexpr std::int32_t kUndecided = 2;

}  // namespace

// A property map can be added only once under a given name, so a second call on a mesh that still
// carries these maps returns false. Face normals come first because the vertex normals are built
// from them.
bool MeshAnalyzer::CalculateNormals() {
  bool created = false;
  std::tie(faceNormals_, created) = mesh_->add_property_map<SurfaceFace, DetailVector>("f:normals", CGAL::NULL_VECTOR);
  if (!created) {
    QLOG_ERROR_IN("quarra::MeshAnalyzer::CalculateNormals", "Failed to create face normals");
    return false;
  }
  PMP::compute_face_normals(*mesh_, faceNormals_);
  std::tie(vertexNormals_, created) = mesh_->add_property_map<SurfaceVertex, DetailVector>("v:normal", CGAL::NULL_VECTOR);
  if (!created) {
    QLOG_ERROR_IN("quarra::MeshAnalyzer::CalculateNormals", "Failed to create vertex normals");
    return false;
  }
  PMP::compute_vertex_normals(*mesh_, vertexNormals_, CGAL::parameters::face_normal_map(faceNormals_));
  return true;
}

bool MeshAnalyzer::Analyze() {
  if (!CalculateNormals()) return false;
  BuildNeighbourhoods();
  ClassifyVertices();
  ClassifyFaces();
  return true;
}

// Entry 0 of a ring is the element itself and its neighbours start at 1; the classifiers rely on
// that layout. The tags are placeholders until then. Border edges add no neighbour, so a
// triangle's ring holds one to four entries.
void MeshAnalyzer::BuildNeighbourhoods() {
  vertexRings_.clear();
  faceRings_.clear();
  for (SurfaceVertex v : mesh_->vertices()) {
    Neighbourhood& ring = vertexRings_[static_cast<std::int32_t>(v)];
    ring.push_back({static_cast<std::int32_t>(v), kUndecided});
    const auto h = mesh_->halfedge(v);
    // An isolated vertex has no halfedge to circulate from; its ring stays at one entry and its
    // tag undecided.
    if (h == SurfaceMesh::null_halfedge()) continue;
    for (auto in : CGAL::halfedges_around_target(h, *mesh_))
      ring.push_back({static_cast<std::int32_t>(mesh_->source(in)), kUndecided});
  }
  for (SurfaceFace f : mesh_->faces()) {
    Neighbourhood& ring = faceRings_[static_cast<std::int32_t>(f)];
    ring.push_back({static_cast<std::int32_t>(f), kUndecided});
    for (auto h : CGAL::halfedges_around_face(mesh_->halfedge(f), *mesh_)) {
      const auto across = mesh_->opposite(h);
      if (!mesh_->is_border(across)) ring.push_back({static_cast<std::int32_t>(mesh_->face(across)), kUndecided});
    }
  }
}

void MeshAnalyzer::ClassifyVertices() {
  for (auto& [index, ring] : vertexRings_) {
    if (ring.size() <= 2) continue;
    const SurfaceVertex v(static_cast<SurfaceMesh::size_type>(index));
    double c[3] = {0, 0, 0};
    for (std::size_t k = 1; k < ring.size(); ++k) {
      const DetailPoint& q = mesh_->point(SurfaceVertex(static_cast<SurfaceMesh::size_type>(ring[k].first)));
      c[0] += q.x(), c[1] += q.y(), c[2] += q.z();
    }
    const double count = static_cast<double>(ring.size() - 1);
    const DetailPoint& p = mesh_->point(v);
    const DetailVector& n = vertexNormals_[v];
    // Projects the offset from the neighbours' mean onto the vertex normal. With p = (0,0,1), mean
    // (0,0,0) and normal (0,0,1), side is 1 and the vertex is a bump. A flat patch gives 0, which
    // also counts as a bump.
    const float side = static_cast<float>(p.x() - c[0] / count) * static_cast<float>(n.x()) +
                       static_cast<float>(p.y() - c[1] / count) * static_cast<float>(n.y()) +
                       static_cast<float>(p.z() - c[2] / count) * static_cast<float>(n.z());
    ring[0].second = side >= 0.0f ? kBump : kHollow;
  }
  // Copies the final tags to the neighbour entries. This needs its own pass, since during the
  // first loop a neighbour later in the map has no tag yet. The keys looked up all exist, so
  // operator[] inserts nothing while the map is iterated.
  for (auto& [index, ring] : vertexRings_)
    for (auto& pair : ring) pair.second = vertexRings_[pair.first][0].second;
}

void MeshAnalyzer::ClassifyFaces() {
  for (auto& [index, ring] : faceRings_) {
    const SurfaceFace f(static_cast<SurfaceMesh::size_type>(index));
    int bumps = 0, hollows = 0;
    for (SurfaceVertex v : CGAL::vertices_around_face(mesh_->halfedge(f), *mesh_)) {
      const std::int32_t tag = VertexTag(v);
      bumps += tag == kBump;
      hollows += tag == kHollow;
    }
    // The three corners must agree: two bumps and one hollow give an undecided face.
    ring[0].second = bumps == 3 ? kBump : hollows == 3 ? kHollow : kUndecided;
  }
  for (auto& [index, ring] : faceRings_)
    for (auto& pair : ring) pair.second = faceRings_[pair.first][0].second;
}

// Without a ring, as before Analyze has run, the answer is undecided rather than an error.
std::int32_t MeshAnalyzer::VertexTag(SurfaceVertex v) const {
  const auto found = vertexRings_.find(static_cast<std::int32_t>(v));
  return found == vertexRings_.end() ? kUndecided : found->second[0].second;
}

std::int32_t MeshAnalyzer::FaceTag(SurfaceFace f) const {
  const auto found = faceRings_.find(static_cast<std::int32_t>(f));
  return found == faceRings_.end() ? kUndecided : found->second[0].second;
}

std::array<double, 3> FaceCentroid(const SurfaceMesh& mesh, SurfaceFace f) {
  std::array<double, 3> c = {0, 0, 0};
  for (SurfaceVertex v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) {
    const DetailPoint& p = mesh.point(v);
    c[0] += p.x(), c[1] += p.y(), c[2] += p.z();
  }
  for (double& x : c) x /= 3.0;
  return c;
}

bool AddFoldPoints(const SurfaceMesh& mesh, const MeshAnalyzer& analyzer, SurfaceFace a, SurfaceFace b,
                   SurfaceVertex p0v, SurfaceVertex p1v, SurfaceVertex u0v, SurfaceVertex u1v, bool positive,
                   std::vector<std::uint8_t>& visited, DetailPointSet& points) {
  const DetailVector p0 = mesh.point(p0v) - CGAL::ORIGIN, p1 = mesh.point(p1v) - CGAL::ORIGIN;
  const DetailVector u0 = mesh.point(u0v) - CGAL::ORIGIN, u1 = mesh.point(u1v) - CGAL::ORIGIN;
  const DetailVector m1 = (p0 + p1) / 2.0, m2 = (u0 + u1) / 2.0;
  // Both the sum of normals and the midpoints are symmetric in the two faces, so the test below
  // gives the same answer whichever face is passed first.
  const DetailVector n = analyzer.FaceNormal(a) + analyzer.FaceNormal(b);
  const double lift = (m2 - m1) * n;
  // The negated comparisons also reject a lift of zero or NaN, so a coplanar pair adds no fold
  // point.
  if (positive ? !(lift > 0.0) : !(lift < 0.0)) return false;
  const DetailVector edge = p1 - p0;
  const DetailVector t = edge / std::sqrt(edge.squared_length());
  // The fold point's offset along the edge is taken in single precision.
  const DetailVector d(static_cast<float>(p0.x() - p1.x()), static_cast<float>(p0.y() - p1.y()),
                       static_cast<float>(p0.z() - p1.z()));
  const double l0 = static_cast<float>(p0.squared_length()), l1 = static_cast<float>(p1.squared_length());
  // Solves |x - p0| = |x - p1| for x = m2 + g * t. With p0 = (0,0,0), p1 = (2,0,0) and m2 =
  // (0.5,0,1), g = (0 - 4 + 2) / -4 = 0.5 and x = (1,0,1), level with the middle of the edge.
  const double g = static_cast<float>((l0 - l1 - 2.0 * (d * m2)) / (2.0 * (d * t)));
  const DetailVector x = m2 + g * t;
  // Two thirds of the way from the apex to the edge's midpoint would be the centroid, so the point
  // is the centroid moved by two thirds of x - m1.
  const DetailVector q0 = u0 + (2.0 / 3.0) * (x - u0);
  points.insert({q0.x(), q0.y(), q0.z()});
  visited[static_cast<std::size_t>(a)] = 1;
  // Face b may have received its point from an earlier pair; then only a gets one here.
  if (!visited[static_cast<std::size_t>(b)]) {
    const DetailVector q1 = u1 + (2.0 / 3.0) * (x - u1);
    points.insert({q1.x(), q1.y(), q1.z()});
    visited[static_cast<std::size_t>(b)] = 1;
  }
  return true;
}

void AddDetailPoints(const SurfaceMesh& mesh, const MeshAnalyzer& analyzer, DetailPointSet& points) {
  // Face indices also run over removed slots, so the array must cover those as well.
  std::vector<std::uint8_t> visited(mesh.number_of_faces() + mesh.number_of_removed_faces(), 0);
  for (SurfaceFace f : mesh.faces()) {
    if (visited[static_cast<std::size_t>(f)]) continue;
    const std::int32_t tag = analyzer.FaceTag(f);
    if (tag == kUndecided) {
      points.insert(FaceCentroid(mesh, f));
      visited[static_cast<std::size_t>(f)] = 1;
      continue;
    }
    auto h = mesh.halfedge(f);
    for (int k = 0; k < 3; ++k, h = mesh.next(h)) {
      const auto across = mesh.opposite(h);
      if (mesh.is_border(across)) continue;
      const SurfaceFace d = mesh.face(across);
      if (analyzer.FaceTag(d) != tag) continue;
      // The first neighbour that passes the fold test settles the face, and the remaining edges
      // are not tried.
      if (AddFoldPoints(mesh, analyzer, f, d, mesh.source(h), mesh.target(h), mesh.target(mesh.next(h)),
                        mesh.target(mesh.next(across)), tag == kBump, visited, points))
        break;
    }
  }
  // Left over are tagged faces for which no neighbour had both the same tag and a suitable fold.
  for (SurfaceFace f : mesh.faces())
    if (!visited[static_cast<std::size_t>(f)]) {
      points.insert(FaceCentroid(mesh, f));
      visited[static_cast<std::size_t>(f)] = 1;
    }
}

}  // namespace quarra
