/*
 * Rebuilds a mesh with additional sample points taken from the triangles inside the selected
 * regions. Run first collects the input positions and the selection, then reconstructs one surface
 * over the old and new points, orients and trims it, and finally writes it back with colours. The
 * mesh is changed only in that last step, so the early returns leave it as it was. The positions
 * saved in allVertices_ serve twice, as input to the reconstruction and as the key for finding
 * colours, so BuildRegionMesh has to run first.
 */
#include "engine/finishing/detail/MeshDetailEnhancer.h"

#include <CGAL/Advancing_front_surface_reconstruction.h>
#include <CGAL/boost/graph/Euler_operations.h>
#include <CGAL/Orthogonal_k_neighbor_search.h>
#include <CGAL/Polygon_mesh_processing/compute_normal.h>
#include <CGAL/Search_traits_3.h>

#include <iterator>
#include <limits>
#include <unordered_map>

#include "engine/core/util/Log.h"
#include "engine/finishing/detail/DetailSurface.h"

namespace quarra {

namespace PMP = CGAL::Polygon_mesh_processing;

namespace {

constexpr double kRadiusRatioBound = 5.0;
constexpr double kBeta = 0.52;
constexpr double kTrimLongestEdge = 0.8;
constexpr double kTrimEdgeRatio = 4.0;

using SearchTraits = CGAL::Search_traits_3<DetailKernel>;
using NeighbourSearch = CGAL::Orthogonal_k_neighbor_search<SearchTraits>;

// The standard library has no hash for std::array. The multipliers make the order of coordinates
// count, so (1,2,3) and (3,2,1) do not collide by construction.
struct ArrayHash {
  std::size_t operator()(const std::array<double, 3>& a) const {
    const std::hash<double> h;
    return h(a[0]) ^ (h(a[1]) * 31) ^ (h(a[2]) * 961);
  }
};

}  // namespace

MeshDetailEnhancer::MeshDetailEnhancer(Mesh* mesh) : pimpl_(std::make_shared<Pimpl>(mesh)) {}

void MeshDetailEnhancer::Run(const std::vector<PolygonRegion3D>& regions) { pimpl_->Run(regions); }

void MeshDetailEnhancer::Pimpl::Run(const std::vector<PolygonRegion3D>& regions) {
  if (!mesh_) return;
  BuildRegionMesh(regions);
  // Besides skipping useless work, this keeps Enhance from dividing by a face count of zero.
  if (regionMesh_.number_of_faces() == 0) return;
  SurfaceMesh output;
  Enhance(output);
  // A reconstruction without faces would leave the mesh without triangles.
  if (output.number_of_faces() == 0) {
    QLOG_WARN("quarra::MeshDetailEnhancer::Run: the reconstruction has no face; the mesh is kept");
    return;
  }
  WriteBack(output);
}

// Starts from empty containers so that a repeated run does not mix in the previous selection.
// Positions of the whole mesh are kept, while the region mesh receives only corners of selected
// triangles.
void MeshDetailEnhancer::Pimpl::BuildRegionMesh(const std::vector<PolygonRegion3D>& regions) {
  regionMesh_.clear();
  allVertices_.clear();
  const std::int32_t n = mesh_->GetVertexCount();
  const float* p = mesh_->GetVertices();
  allVertices_.reserve(static_cast<std::size_t>(n));
  for (std::int32_t v = 0; v < n; ++v) allVertices_.push_back({p[3 * v], p[3 * v + 1], p[3 * v + 2]});
  // Maps a mesh vertex to its one surface vertex. Triangles sharing a corner must share that
  // vertex, or they would have no neighbours across their edges and no folds could be found.
  std::unordered_map<std::int32_t, SurfaceVertex> added;
  const std::int32_t* f = mesh_->GetFaces();
  for (std::int32_t t = 0; t < mesh_->GetFaceCount(); ++t) {
    const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
    if (!InPolygonRegions(regions, p + 3 * static_cast<std::size_t>(c[0])) ||
        !InPolygonRegions(regions, p + 3 * static_cast<std::size_t>(c[1])) ||
        !InPolygonRegions(regions, p + 3 * static_cast<std::size_t>(c[2])))
      continue;
    SurfaceVertex corner[3];
    for (int k = 0; k < 3; ++k) {
      auto found = added.find(c[k]);
      if (found == added.end()) {
        const auto& q = allVertices_[static_cast<std::size_t>(c[k])];
        // The corner is added before the face is tried, so a rejected triangle can leave an
        // isolated vertex, which the analyzer tags as undecided.
        found = added.emplace(c[k], regionMesh_.add_vertex(DetailPoint(q[0], q[1], q[2]))).first;
      }
      corner[k] = found->second;
    }
    // A triangle the surface mesh cannot take (a non-manifold configuration) is left
    // out of the selection.
    regionMesh_.add_face(corner[0], corner[1], corner[2]);
  }
}

void MeshDetailEnhancer::Pimpl::Enhance(SurfaceMesh& output) {
  MeshAnalyzer analyzer(regionMesh_);
  analyzer.Analyze();
  // The set merges input vertices at the same position, so the output can have fewer vertices than
  // the input even before trimming.
  DetailPointSet points(allVertices_.begin(), allVertices_.end());
  AddDetailPoints(regionMesh_, analyzer, points);

  SurfaceMesh surface;
  std::vector<DetailPoint> ordered;
  std::vector<SurfaceVertex> vertices;
  ordered.reserve(points.size());
  vertices.reserve(points.size());
  // Fills both vectors in step: entry i of each stands for the same point, which lets the facet
  // indices below address the surface vertices.
  for (const auto& q : points) {
    ordered.emplace_back(q[0], q[1], q[2]);
    vertices.push_back(surface.add_vertex(ordered.back()));
  }
  std::vector<std::array<std::size_t, 3>> facets;
  CGAL::advancing_front_surface_reconstruction(ordered.begin(), ordered.end(), std::back_inserter(facets),
                                               kRadiusRatioBound, kBeta);
  for (const auto& t : facets) surface.add_face(vertices[t[0]], vertices[t[1]], vertices[t[2]]);

  // The normals have unit length, so a small triangle weighs as much as a large one in this mean.
  DetailVector mean = CGAL::NULL_VECTOR;
  for (SurfaceFace f : regionMesh_.faces()) mean = mean + analyzer.FaceNormal(f);
  mean = mean / static_cast<double>(regionMesh_.number_of_faces());
  OrientLike(surface, mean, output);
  TrimBorder(output);
}

void MeshDetailEnhancer::Pimpl::OrientLike(const SurfaceMesh& surface, const DetailVector& meanNormal,
                                           SurfaceMesh& output) {
  DetailVector average = CGAL::NULL_VECTOR;
  for (SurfaceFace f : surface.faces()) {
    DetailVector n = PMP::compute_face_normal(f, surface);
    const double length = std::sqrt(n.squared_length());
    // A degenerate face has a zero normal; it is added as it is instead of being divided by zero.
    if (length != 0.0) n = n / length;
    average = average + n;
  }
  if (surface.number_of_faces() > 0) average = average / static_cast<double>(surface.number_of_faces());
  // Only a clearly opposite direction reverses the surface: an average of (0,0,0.9) against
  // (0,0,-1) gives -0.9. A product of zero keeps the orientation.
  if (!(average * meanNormal < 0.0)) {
    output = surface;
    return;
  }
  output.clear();
  // Vertices are added in index order so that the surface's own indices can be used in the output.
  // That holds as long as the surface has no removed vertices.
  for (SurfaceVertex v : surface.vertices()) output.add_vertex(surface.point(v));
  for (SurfaceFace f : surface.faces()) {
    std::vector<SurfaceVertex> corners;
    for (SurfaceVertex v : CGAL::vertices_around_face(surface.halfedge(f), surface)) corners.push_back(v);
    std::reverse(corners.begin(), corners.end());
    output.add_face(corners);
  }
}

// Works through a set of face indices, lowest first. Only a removal queues further faces, and a
// face is removed at most once, so the loop ends. A kept face may be looked at again when another
// neighbour goes, with the same result, since no point moves.
void MeshDetailEnhancer::Pimpl::TrimBorder(SurfaceMesh& output) {
  std::set<std::uint32_t> candidates;
  for (SurfaceFace f : output.faces())
    for (auto h : CGAL::halfedges_around_face(output.halfedge(f), output))
      if (output.is_border(output.opposite(h))) {
        candidates.insert(static_cast<std::uint32_t>(f));
        break;
      }
  while (!candidates.empty()) {
    const SurfaceFace f(*candidates.begin());
    candidates.erase(candidates.begin());
    double longest = 0.0, shortest = std::numeric_limits<double>::max();
    for (auto h : CGAL::halfedges_around_face(output.halfedge(f), output)) {
      const double l = std::sqrt(CGAL::squared_distance(output.point(output.source(h)), output.point(output.target(h))));
      longest = std::max(longest, l);
      shortest = std::min(shortest, l);
    }
    // Edges of 0.5, 0.5 and 0.1 have a ratio of 5, so the face goes although it is short; 0.7, 0.7
    // and 0.3 stay. A zero edge beside a longer one gives an infinite ratio and goes too.
    if (!(longest / shortest > kTrimEdgeRatio || longest > kTrimLongestEdge)) continue;
    SurfaceMesh::Halfedge_index through = SurfaceMesh::null_halfedge();
    for (auto h : CGAL::halfedges_around_face(output.halfedge(f), output)) {
      const auto across = output.opposite(h);
      if (output.is_border(across)) continue;
      // Neighbours are queued before the removal, while they can still be reached from this face;
      // afterwards they lie on the border themselves.
      candidates.insert(static_cast<std::uint32_t>(output.face(across)));
      through = h;
    }
    // A face with no neighbour at all stays.
    if (through == SurfaceMesh::null_halfedge()) continue;
    CGAL::Euler::remove_face(through, output);
  }
  // Removal only marks elements as deleted. Compacting renumbers them without gaps, and WriteBack
  // depends on that when it uses vertex indices as positions in its array.
  output.collect_garbage();
}

void MeshDetailEnhancer::Pimpl::WriteBack(const SurfaceMesh& output) {
  std::vector<float> vertices;
  vertices.reserve(3 * output.number_of_vertices());
  for (SurfaceVertex v : output.vertices()) {
    const DetailPoint& p = output.point(v);
    vertices.insert(vertices.end(), {static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z())});
  }
  std::vector<std::int32_t> faces;
  faces.reserve(3 * output.number_of_faces());
  for (SurfaceFace f : output.faces()) {
    const auto h = output.halfedge(f);
    faces.insert(faces.end(), {static_cast<std::int32_t>(output.source(h)), static_cast<std::int32_t>(output.target(h)),
                               static_cast<std::int32_t>(output.target(output.next(h)))});
  }
  // Must precede the setters: it reads the mesh's present colours, which belong to the old
  // vertices.
  const std::vector<float> colours = TransferColours(vertices);
  const auto count = static_cast<std::int32_t>(vertices.size() / 3);
  // The setters run from left to right, and the first to return false stops the rest. With no
  // vertices there are no colours to set.
  if (!mesh_->SetVertices(count, vertices.data()) ||
      !mesh_->SetFaces(static_cast<std::int32_t>(faces.size() / 3), faces.data()) ||
      (count > 0 && !mesh_->SetColors(colours.data())))
    QLOG_ERROR("quarra::MeshDetailEnhancer::WriteBack: Memory allocation failed");
}

// An input vertex that survives finds itself at distance zero and keeps its colour, unless a lower
// index shares its position. New points take the colour of the closest input vertex.
std::vector<float> MeshDetailEnhancer::Pimpl::TransferColours(const std::vector<float>& vertices) const {
  std::vector<float> colours(vertices.size(), 1.0f);
  const float* input = mesh_->GetColors();
  if (!input || allVertices_.empty()) return colours;
  std::vector<DetailPoint> tree;
  tree.reserve(allVertices_.size());
  std::unordered_map<std::array<double, 3>, std::size_t, ArrayHash> firstIndex;
  for (std::size_t i = 0; i < allVertices_.size(); ++i) {
    const auto& q = allVertices_[i];
    tree.emplace_back(q[0], q[1], q[2]);
    firstIndex.emplace(q, i);  // keeps the lowest index of equal positions
  }
  const NeighbourSearch::Tree search(tree.begin(), tree.end());
  for (std::size_t v = 0; 3 * v + 2 < vertices.size(); ++v) {
    const DetailPoint query(vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]);
    const NeighbourSearch nearest(search, query, 1);
    if (nearest.begin() == nearest.end()) continue;
    // The search's iterator hands out its (point, distance) pairs by value.
    const DetailPoint found = (*nearest.begin()).first;
    // Exact comparison works because the tree was filled with the same doubles that serve as keys.
    const auto index = firstIndex.find({found.x(), found.y(), found.z()});
    if (index == firstIndex.end()) continue;
    // Colours are three floats per vertex: index 4 copies input entries 12 to 14.
    std::copy(input + 3 * index->second, input + 3 * index->second + 3, colours.begin() + 3 * v);
  }
  return colours;
}

}  // namespace quarra
