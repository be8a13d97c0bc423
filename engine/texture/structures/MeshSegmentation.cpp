/*
 * Divides a catalog mesh into labelled pieces and hands them out one at a time. Segment works on a
 * copy: cuts are recorded as zeros in uncut_, the copy loses the triangles at those vertices, and
 * the islands that remain become the labels in vertexLabels_. Results come back to the catalog
 * mesh by vertex position, since the reduced meshes have their own numbering. For implants the
 * catalog mesh itself is then rebuilt, which invalidates the cached pool and every array indexed
 * by vertex. ExtractSegment and FaceLabel read the labels afterwards, through a face table built
 * on first use.
 */
#include "engine/texture/structures/MeshSegmentation.h"

#include <algorithm>

#include "engine/core/mesh/MeshGeometry.h"
#include "engine/core/mesh/MeshRepairs.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/scanbody/ScanBodyDetector.h"

namespace quarra {
namespace {

// Gives `labels` one entry per vertex and returns the number of islands. The entries stay -1 if
// the pool has no labels to give, and an empty mesh returns 0. The labels are copied out because
// the pool lives only as long as this call.
std::int32_t IslandLabelsOf(Mesh& mesh, std::vector<std::int32_t>& labels) {
  labels.assign(static_cast<std::size_t>(std::max(mesh.GetVertexCount(), 0)), -1);
  if (mesh.GetVertexCount() <= 0) return 0;
  MeshPostProcessingPool pool(&mesh);
  pool.LabelIslands();
  const std::int32_t* islands = pool.GetIslandLabels();
  if (islands) std::copy(islands, islands + labels.size(), labels.begin());
  return pool.GetIslandCount();
}

}  // namespace

MeshSegmentation::MeshSegmentation(Mesh* mesh, float neckDistance, float neckArcFactor)
    : mesh_(mesh), neckDistance_(neckDistance), neckArcFactor_(neckArcFactor) {
  // A null mesh is accepted and gives empty arrays. Otherwise every vertex starts uncut,
  // unlabelled and off any scan body.
  const std::size_t n = static_cast<std::size_t>(mesh_ ? std::max(mesh_->GetVertexCount(), 0) : 0);
  scanBody_.assign(n, 0);
  uncut_.assign(n, 1);
  vertexLabels_.assign(n, -1);
}

MeshSegmentation::~MeshSegmentation() = default;

// Built on first use and then kept, so that repeated queries share its tables. It describes the
// content mesh_ had at that time and must be dropped whenever that content is replaced, as
// RegroupBySegment does.
MeshPostProcessingPool& MeshSegmentation::CatalogPool() {
  if (!pool_) pool_ = std::make_unique<MeshPostProcessingPool>(mesh_);
  return *pool_;
}

std::vector<std::int32_t> MeshSegmentation::MatchPositions(const Mesh& other) {
  std::vector<std::int32_t> match(static_cast<std::size_t>(std::max(other.GetVertexCount(), 0)), -1);
  std::vector<VertexMatch> matches;
  // The search tree is the catalog's and the queries are the vertices of `other`. Each query has
  // one slot in the result, so where several catalog vertices share a position only one of them is
  // reported.
  FindNearestVerticesOfMesh(CatalogPool(), &other, matches, kSamePosition);
  for (const VertexMatch& m : matches) match[static_cast<std::size_t>(m.query)] = m.vertex;
  return match;
}

void MeshSegmentation::Segment(bool implant) {
  if (!mesh_ || mesh_->GetVertexCount() <= 0) return;
  // A copy is needed because LabelPieces removes triangles from it. The steps depend on their
  // order: FindCuts resets all uncut flags and would erase the rings that MarkScanBodies adds, and
  // RegroupBySegment needs finished labels.
  Mesh work(*mesh_);
  FindCuts(work);
  if (implant) {
    MarkScanBodies(work);
    LabelPieces(work);
    RegroupBySegment();
  } else {
    LabelPieces(work);
  }
}

void MeshSegmentation::FindCuts(Mesh& work) {
  const std::int32_t n = work.GetVertexCount();
  if (n <= 0) return;
  std::vector<float> distances(static_cast<std::size_t>(n), kNoDistance);
  std::vector<std::int32_t> predecessors(static_cast<std::size_t>(n), -1);
  candidates_.clear();
  {
    HoleBoundaryClean search(&work);
    search.SetParameters(neckDistance_, neckArcFactor_, kUpperArcFactor);
    // Here uncut_ serves as scratch space: it comes back marking the paths of all candidates, not
    // just those that will become cuts.
    search.RunOnAllLoops(uncut_.data(), candidates_, 1, distances.data(), predecessors.data());
  }

  // Neck regions: the faces touching a vertex of a candidate path.
  Mesh regions;
  MeshPostProcessingPool(&work).KeepTrianglesByVertexFlags(uncut_.data(), &regions, true);
  std::vector<std::int32_t> regionOfRegionVertex;
  const std::int32_t regionCount = IslandLabelsOf(regions, regionOfRegionVertex);
  // Neck region of each catalog vertex, -1 outside of any. Candidates name their ends by vertex
  // index, while the region mesh has its own numbering, hence the way back through positions.
  std::vector<std::int32_t> region(static_cast<std::size_t>(n), -1);
  const std::vector<std::int32_t> match = MatchPositions(regions);
  for (std::size_t k = 0; k < match.size(); ++k)
    if (match[k] >= 0) region[static_cast<std::size_t>(match[k])] = regionOfRegionVertex[k];

  // The marks of all candidates have served to form the regions. From here on only the chosen cuts
  // are cleared.
  std::fill(uncut_.begin(), uncut_.end(), 1);

  // One cut per region: its shortest candidate (the first of equal ones).
  std::vector<float> best(static_cast<std::size_t>(std::max(regionCount, 0)), neckDistance_);
  // The best distances start at the neck distance and the comparison below is strict, so a
  // candidate of just that length is never chosen and a region can end up with -1, no cut. With a
  // limit of 5 and candidates of 4, 3 and 3, the second one wins.
  std::vector<std::int32_t> chosen(best.size(), -1);
  for (std::size_t c = 0; c < candidates_.size(); ++c) {
    const BoundaryCut& cut = candidates_[c];
    const std::int32_t r = region[static_cast<std::size_t>(cut.seed)];
    // Both ends must lie in the same valid region. A candidate that joins two regions, or has an
    // end outside of them, competes nowhere.
    if (r < 0 || r >= regionCount || region[static_cast<std::size_t>(cut.target)] != r) continue;
    if (cut.distance < best[static_cast<std::size_t>(r)]) {
      best[static_cast<std::size_t>(r)] = cut.distance;
      chosen[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(c);
    }
  }
  MeshPostProcessingPool& pool = CatalogPool();
  for (const std::int32_t c : chosen) {
    if (c < 0) continue;
    const BoundaryCut& cut = candidates_[static_cast<std::size_t>(c)];
    // The path of a chosen candidate is computed again from its seed, since the shared buffers do
    // not keep one path per candidate. It runs on the whole catalog mesh, so cuts made earlier in
    // this loop do not block it.
    std::fill(distances.begin(), distances.end(), kNoDistance);
    distances[static_cast<std::size_t>(cut.seed)] = 0.0f;
    PropagateDistances(pool, distances.data(), neckDistance_, predecessors.data(), &cut.seed, 1);
    // Follows the predecessors back from the target and clears each vertex on the way. With 9
    // reached from 7 and 7 from the seed 4, the vertices 9, 7 and 4 become the cut.
    for (std::int32_t w = cut.target; w != -1; w = predecessors[static_cast<std::size_t>(w)])
      uncut_[static_cast<std::size_t>(w)] = 0;
    uncut_[static_cast<std::size_t>(cut.seed)] = 0;
  }
}

void MeshSegmentation::MarkScanBodies(Mesh& work) {
  const std::size_t n = static_cast<std::size_t>(std::max(work.GetVertexCount(), 0));
  if (n == 0) return;
  std::vector<std::int32_t> labels;
  {
    ScanBodyDetector detector(work);
    detector.Detect();
    detector.LabelMeshVertices(labels);
  }
  // Every positive detector label counts as scan body, whichever body it stands for. Vertices
  // beyond the end of a shorter label list keep their flag.
  for (std::size_t v = 0; v < n && v < labels.size(); ++v) scanBody_[v] = labels[v] > 0 ? 1 : 0;
  MeshPostProcessingPool pool(&work);
  // Six passes of each mode in total, with the six of mode 0 placed between two groups of three of
  // mode 1.
  for (const int mode : {1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1}) MorphVertexFlags(pool, scanBody_.data(), mode);
  const ConnectionLists* neighbours = pool.GetVtConnections();
  if (!neighbours) return;
  for (std::size_t v = 0; v < n; ++v) {
    // The ring lies outside the scan body, whose own vertices stay uncut and so survive as a
    // piece. The test looks at scan-body flags and not at cut flags, which keeps the ring one
    // vertex wide: with flags 0 0 1 1 along a line, only the second vertex is cut.
    if (scanBody_[v] || !uncut_[v]) continue;
    for (const std::int32_t w : (*neighbours)[static_cast<std::int32_t>(v)])
      if (scanBody_[static_cast<std::size_t>(w)]) {
        uncut_[v] = 0;
        break;
      }
  }
}

void MeshSegmentation::LabelPieces(Mesh& work) {
  const std::int32_t n = mesh_ ? mesh_->GetVertexCount() : 0;
  if (n <= 0 || work.GetVertexCount() <= 0) return;
  // Writes the result back into `work`, whose vertices then no longer follow the catalog order.
  // That is why the labels return through MatchPositions below.
  MeshPostProcessingPool(&work).KeepTrianglesByVertexFlags(uncut_.data(), &work, false);
  std::vector<std::int32_t> pieceOfWorkVertex;
  segmentCount_ = IslandLabelsOf(work, pieceOfWorkVertex);
  vertexLabels_.assign(static_cast<std::size_t>(n), -1);
  const std::vector<std::int32_t> match = MatchPositions(work);
  for (std::size_t k = 0; k < match.size(); ++k)
    if (match[k] >= 0) vertexLabels_[static_cast<std::size_t>(match[k])] = pieceOfWorkVertex[k];

  const ConnectionLists* neighbours = CatalogPool().GetVtConnections();
  for (std::int32_t v = 0; v < n; ++v) {
    if (vertexLabels_[static_cast<std::size_t>(v)] != -1) continue;
    // Label 0 is never taken over: such a vertex stays apart (and its faces untextured).
    std::int32_t label = kNoNeighbourLabel;
    bool found = false;
    if (neighbours)
      for (const std::int32_t w : (*neighbours)[v]) {
        const std::int32_t l = vertexLabels_[static_cast<std::size_t>(w)];
        // Takes the lowest positive label around the vertex: neighbours with 0, 3 and 2 give 2,
        // neighbours with only 0 and -1 give kNoNeighbourLabel. `found` lets the first label in
        // whatever its size. Labels are written in place, so a vertex handled later can take over
        // one given in this same loop, and the vertex order matters.
        if (l > 0 && (!found || l < label)) {
          label = l;
          found = true;
        }
      }
    vertexLabels_[static_cast<std::size_t>(v)] = label;
  }
  // The face table was derived from the old vertex labels and is rebuilt on the next request.
  faceLabelsBuilt_ = false;
}

void MeshSegmentation::RegroupBySegment() {
  if (!mesh_ || mesh_->GetVertexCount() <= 0 || !mesh_->GetFaces()) return;
  const std::int32_t faces = mesh_->GetFaceCount();
  const std::int32_t* f = mesh_->GetFaces();
  std::vector<std::int32_t> group(static_cast<std::size_t>(faces));
  for (std::int32_t t = 0; t < faces; ++t) {
    // With three segments, the labels 2, 1, 2 put a face in group 1, and three times
    // kNoNeighbourLabel gives 3, the extra group. LabelPieces must have run before: a label of -1
    // would give a group that the loop below never visits, and the face would be dropped.
    std::int32_t lowest = segmentCount_;  // the lowest label, limited by the count
    for (int k = 0; k < 3; ++k)
      lowest = std::min(lowest, vertexLabels_[static_cast<std::size_t>(f[3 * static_cast<std::size_t>(t) + k])]);
    group[static_cast<std::size_t>(t)] = lowest;
  }

  Mesh regrouped;
  MeshPostProcessingPool source(mesh_);
  bool first = true;
  // Segments in order, then the faces no segment takes (all three labels at least the
  // count): they stay in the mesh as a piece of their own instead of being lost.
  for (std::int32_t s = 0; s <= segmentCount_; ++s) {
    std::vector<std::uint8_t> take(static_cast<std::size_t>(faces), 0);
    bool any = false;
    for (std::int32_t t = 0; t < faces; ++t)
      if (group[static_cast<std::size_t>(t)] == s) {
        take[static_cast<std::size_t>(t)] = 1;
        any = true;
      }
    if (!any) continue;
    Mesh piece;
    // Each piece gets vertices of its own, so a vertex on the border of two groups appears once in
    // each. This is what separates the segments.
    source.KeepTrianglesByFlags(take.data(), &piece, false);
    if (first) {
      regrouped = std::move(piece);
      first = false;
    } else {
      // `regrouped` changes with every append, so a new pool is made each time and none is kept.
      MeshPostProcessingPool(&regrouped).AppendMesh(&piece);
    }
  }
  regrouped.SetTextureFile(mesh_->GetTextureFile());

  // Scan-body flags follow the positions; the old mesh's tree answers the matches.
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(std::max(regrouped.GetVertexCount(), 0)), 0);
  {
    const std::vector<std::int32_t> match = MatchPositions(regrouped);
    for (std::size_t k = 0; k < match.size(); ++k)
      if (match[k] >= 0) flags[k] = scanBody_[static_cast<std::size_t>(match[k])];
  }
  // The pool was built on the old content, and mesh_ keeps the same address, so nothing else would
  // reveal that its tables are out of date. It has to go after the matching above and before the
  // next use.
  pool_.reset();
  *mesh_ = std::move(regrouped);
  scanBody_ = std::move(flags);
  // The flags now follow the new vertices. The cuts have done their work, because the segments no
  // longer share vertices.
  uncut_.assign(scanBody_.size(), 1);
  // The labels are numbered afresh from the islands of the rebuilt mesh. The returned count is not
  // used: segmentCount_ keeps the value from LabelPieces.
  IslandLabelsOf(*mesh_, vertexLabels_);
  faceLabelsBuilt_ = false;
}

void MeshSegmentation::BuildFaceLabels() {
  const std::int32_t faces = mesh_ && mesh_->GetFaces() ? mesh_->GetFaceCount() : 0;
  faceLabels_.assign(static_cast<std::size_t>(std::max(faces, 0)), -1);
  const std::int32_t* f = faces > 0 ? mesh_->GetFaces() : nullptr;
  for (std::int32_t t = 0; t < faces; ++t) {
    const std::int32_t* c = f + 3 * static_cast<std::size_t>(t);
    const std::int32_t a = vertexLabels_[static_cast<std::size_t>(c[0])];
    // The labels 2, 2, 2 give the face 2, while 2, 2, 5 leave it at -1, so a face across a border
    // belongs to no segment. Three vertices with kNoNeighbourLabel do agree, and the face takes
    // that value.
    if (a == vertexLabels_[static_cast<std::size_t>(c[1])] && a == vertexLabels_[static_cast<std::size_t>(c[2])])
      faceLabels_[static_cast<std::size_t>(t)] = a;
  }
  faceLabelsBuilt_ = true;
}

std::int32_t MeshSegmentation::FaceLabel(std::int32_t face) {
  if (!faceLabelsBuilt_) BuildFaceLabels();
  // An index out of range gives -1, the same answer as for a face with mixed labels.
  return face >= 0 && static_cast<std::size_t>(face) < faceLabels_.size() ? faceLabels_[static_cast<std::size_t>(face)]
                                                                          : -1;
}

bool MeshSegmentation::ExtractSegment(int i, std::vector<std::int32_t>& vertexMap, Mesh& segment) {
  // Both outputs are emptied before any early return, so a caller never sees the previous segment.
  // False means either that no scan body is touched or that nothing was extracted, and the vertex
  // count of `segment` tells which.
  segment.Clear();
  vertexMap.clear();
  if (!mesh_ || mesh_->GetVertexCount() <= 0) return false;
  if (!faceLabelsBuilt_) BuildFaceLabels();
  std::vector<std::uint8_t> take(faceLabels_.size(), 0);
  for (std::size_t t = 0; t < faceLabels_.size(); ++t) take[t] = faceLabels_[t] == i ? 1 : 0;
  CatalogPool().KeepTrianglesByFlags(take.data(), &segment, false);
  if (segment.GetVertexCount() > 0) {
    MeshPostProcessingPool pool(&segment);
    RemoveNonManifoldVertices(pool);
  }
  // Read only after the non-manifold vertices were dealt with, since that step can change the
  // vertices and the map must fit the final mesh.
  const std::int32_t count = segment.GetVertexCount();
  vertexMap.assign(static_cast<std::size_t>(std::max(count, 0)), 0);
  if (count <= 0) return false;

  // Regrouped meshes hold several vertices at one position (one per segment): the
  // catalog vertex must be the one of this segment, not merely the nearest.
  const auto* points = reinterpret_cast<const float(*)[3]>(segment.GetVertices());
  std::vector<VertexMatch> near(30);
  bool scanBody = false;
  for (std::int32_t v = 0; v < count; ++v) {
    std::int32_t found = 0;
    FindVerticesNearPoints(CatalogPool(), points + v, 1, near.data(), found, kSamePosition);
    std::int32_t best = -1;
    float bestDistance = 0.0f;
    for (std::int32_t k = 0; k < found; ++k) {
      const VertexMatch& m = near[static_cast<std::size_t>(k)];
      if (vertexLabels_[static_cast<std::size_t>(m.vertex)] != i) continue;
      // The nearest vertex wins, and at equal distance the lowest index, so the result does not
      // depend on the order in which matches arrive. Vertex 12 at 0.0002, 7 at 0.0002 and 3 at
      // 0.0005 give 7.
      if (best < 0 || m.distance < bestDistance || (m.distance == bestDistance && m.vertex < best)) {
        best = m.vertex;
        bestDistance = m.distance;
      }
    }
    // The map entry keeps its 0 and the vertex has no say in the scan-body result.
    if (best < 0) continue;
    vertexMap[static_cast<std::size_t>(v)] = best;
    // One vertex on a scan body is enough to mark the whole segment.
    scanBody = scanBody || scanBody_[static_cast<std::size_t>(best)];
  }
  return scanBody;
}

}  // namespace quarra
