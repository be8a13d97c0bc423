/*
 * Turns collected border loops into patches and splices those patches into the caller's mesh. A
 * fill first recomputes the mesh normals and collects the loops, then works through patches_ one
 * by one, and finally builds a complete copy of the mesh that replaces the old one only once the
 * copy has taken vertices, faces and colours. Patch triangles name mesh vertices by their mesh
 * index and new vertices by numbers counted on from the old vertex count, so the merge shifts only
 * the latter. patches_ outlives the fill, because the split into two separate meshes reads it
 * afterwards.
 */
#include "engine/finishing/holes/HoleFiller.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "engine/core/util/Log.h"
#include "engine/finishing/holes/BoundaryLoopCollector.h"
#include "engine/finishing/holes/HoleFairing.h"
#include "engine/finishing/holes/HoleTriangulator.h"
#include "engine/finishing/holes/PatchGeometry.h"
#include "engine/refine/RefineRunState.h"

namespace quarra {

// The common start of both fills; the collector's vertex-triangle lists serve the
// triangulators while it lives.
class HoleFiller::Start {
 public:
  // The comma expression recomputes the normals before the collector is constructed, since the
  // triangle weights later read them through the patches.
  Start(HoleFiller& filler, bool skipShapeFilter, const std::vector<PolygonRegion3D>* regions)
      : collector_((filler.mesh_->ComputeNormals(), filler.mesh_), false, skipShapeFilter) {
    filler.patches_.clear();
    collector_.CollectHoles(filler.patches_, regions);
    // AssembleMesh refuses an empty list, so a mesh without holes gets one patch with no loop and
    // no triangles; the merge then adds nothing and the fill can still return true.
    if (filler.patches_.empty()) {
      HolePatch empty;
      empty.mesh = filler.mesh_;
      empty.baseVertexCount = filler.mesh_->GetVertexCount();
      filler.patches_.push_back(std::move(empty));
    }
  }
  const ConnectionLists* VertexTriangles() const { return collector_.VertexTriangles(); }

 private:
  BoundaryLoopCollector collector_;
};

bool HoleFiller::FillHolesRefined(float size, bool skipShapeFilter, const std::vector<PolygonRegion3D>* regions) {
  if (!mesh_) return false;
  Start start(*this, skipShapeFilter, regions);
  std::vector<float> colours;
  for (HolePatch& patch : patches_) {
    // A stop leaves the later patches as the collector made them, and control still reaches the
    // merge below.
    if (IsRefineStopRequested(__FILE__, __LINE__)) break;
    HoleTriangulator triangulator(&patch, start.VertexTriangles());
    triangulator.SetWeightMode(2);
    HoleSmoother smoother(&patch, 0.2f, 0.4f, 10);
    HoleFairing fairing(&patch);
    triangulator.Run(-1.0f);
    if (patch.TriangleCount() == 0) continue;
    fairing.Run();
    const float target = TargetEdgeLength(patch, size);
    // Splitting starts at twice the target, so a halved edge is still longer than the target
    // itself. Flips and smoothing follow each split so that the next pass measures improved
    // triangles. With size -0.15 and a mean loop edge of 0.5 the target is 1.0, and only edges
    // above 2.0 are split.
    for (int pass = 0; pass < kRefinePasses; ++pass) {
      const std::int32_t before = patch.NewVertexCount();
      triangulator.Run(2.0f * target);
      fairing.Run();
      smoother.Run();
      if (patch.NewVertexCount() == before) break;
    }
    // Colours go in patch by patch, in the order of the new vertices, because AssembleMesh matches
    // them to vertices by position in the list alone.
    if (patch.NewVertexCount() >= kUniformColourVertices) {
      for (std::int32_t i = 0; i < patch.NewVertexCount(); ++i) colours.insert(colours.end(), colour_, colour_ + 3);
    } else {
      const std::vector<float> interpolated = InterpolatePatchColours(patch);
      colours.insert(colours.end(), interpolated.begin(), interpolated.end());
    }
  }
  return AssembleMesh(&colours);
}

float HoleFiller::TargetEdgeLength(const HolePatch& patch, float size) {
  const float target = 2.0f * size;
  const std::size_t n = patch.loop.size();
  // A size of zero or more is used directly, 0.5 giving 1.0. An empty loop has no mean edge, and
  // leaving here avoids dividing by zero.
  if (target >= 0.0f || n == 0) return target;
  double length = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    length += patch::Distance(patch.Position(patch.loop[i]), patch.Position(patch.loop[(i + 1) % n]));
  // The second term is a floor for finely meshed borders: a mean edge of 0.1 with size -0.15 gives
  // max(0.2, 0.3) = 0.3.
  return std::max(static_cast<float>(2.0 * length / static_cast<double>(n)), 2.0f * std::fabs(size));
}

bool HoleFiller::FillHolesFlat(bool skipShapeFilter, const std::vector<PolygonRegion3D>* regions) {
  if (!mesh_) return false;
  Start start(*this, skipShapeFilter, regions);
  for (HolePatch& patch : patches_) {
    HoleTriangulator triangulator(&patch, start.VertexTriangles());
    triangulator.SetWeightMode(0);
    triangulator.Run(-1.0f);
  }
  return AssembleMesh(nullptr);
}

std::vector<float> HoleFiller::InterpolatePatchColours(const HolePatch& patch) const {
  std::vector<float> out;
  const float* meshColours = patch.mesh ? patch.mesh->GetColors() : nullptr;
  out.reserve(3 * static_cast<std::size_t>(patch.NewVertexCount()));
  for (std::int32_t k = 0; k < patch.NewVertexCount(); ++k) {
    const float* p = &patch.newVertices[6 * static_cast<std::size_t>(k)];
    std::vector<float> weights;
    weights.reserve(patch.loop.size());
    float total = 0.0f;
    for (std::int32_t v : patch.loop) {
      const float d = patch::Distance(p, patch.Position(v));
      // Loop vertices at distances 1 and 2 weigh 1 and 0.25, which become shares of 0.8 and 0.2
      // once divided by the total; channel values 1.0 and 0.5 then blend to 0.9.
      weights.push_back(1.0f / (d * d));
      total += weights.back();
    }
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (std::size_t j = 0; j < patch.loop.size(); ++j) {
      const float* c = meshColours ? meshColours + 3 * static_cast<std::size_t>(patch.loop[j]) : nullptr;
      for (int a = 0; a < 3; ++a) sum[a] += weights[j] / total * (c ? c[a] : 1.0f);
    }
    for (int a = 0; a < 3; ++a) out.push_back(std::min(sum[a], 1.0f));
  }
  return out;
}

bool HoleFiller::AssembleMesh(const std::vector<float>* colours) {
  if (patches_.empty() || !patches_.front().mesh) return false;
  const std::int32_t nV = mesh_->GetVertexCount(), nT = mesh_->GetFaceCount();
  std::int64_t added = 0, addedTriangles = 0;
  for (const HolePatch& p : patches_) {
    added += p.NewVertexCount();
    addedTriangles += p.TriangleCount();
  }
  try {
    // All work goes into a copy, so a failed allocation or a refused setter leaves the caller's
    // mesh as it was.
    Mesh copy(*mesh_);
    std::vector<float> positions(mesh_->GetVertices(), mesh_->GetVertices() + 3 * static_cast<std::size_t>(nV));
    positions.reserve(3 * static_cast<std::size_t>(nV + added));
    std::vector<std::int32_t> faces(mesh_->GetFaces(), mesh_->GetFaces() + 3 * static_cast<std::size_t>(nT));
    faces.reserve(3 * static_cast<std::size_t>(nT + addedTriangles));
    const float* own = mesh_->GetColors();
    std::vector<float> vertexColours = own ? std::vector<float>(own, own + 3 * static_cast<std::size_t>(nV))
                                           : std::vector<float>(3 * static_cast<std::size_t>(nV), 1.0f);
    std::int32_t offset = 0;
    for (const HolePatch& p : patches_) {
      for (std::int32_t k = 0; k < p.NewVertexCount(); ++k)
        positions.insert(positions.end(), &p.newVertices[6 * static_cast<std::size_t>(k)],
                         &p.newVertices[6 * static_cast<std::size_t>(k)] + 3);
      for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
        const std::int32_t* c = p.Triangle(t);
        // Each patch numbers its new vertices from nV, so the counts of the patches before it must
        // be added. With nV = 100 and 3 new vertices in the first patch, index 101 of the second
        // patch becomes 104.
        for (int a = 0; a < 3; ++a) faces.push_back(c[a] < nV ? c[a] : c[a] + offset);
      }
      offset += p.NewVertexCount();
    }
    if (colours) {
      vertexColours.insert(vertexColours.end(), colours->begin(), colours->end());
    }
    // Brings the colours to exactly three floats per vertex; a list that is too short is padded
    // with black. Without a list, the zeros added here are overwritten by the uniform colour next.
    vertexColours.resize(3 * static_cast<std::size_t>(nV + added), 0.0f);
    if (!colours) {
      for (std::size_t i = 3 * static_cast<std::size_t>(nV); i < vertexColours.size(); i += 3)
        std::copy_n(colour_, 3, &vertexColours[i]);
    }
    const std::int32_t total = static_cast<std::int32_t>(nV + added);
    if (!copy.SetVertices(total, positions.data()) ||
        !copy.SetFaces(static_cast<std::int32_t>(nT + addedTriangles), faces.data()) ||
        !copy.SetColors(vertexColours.data())) {
      QLOG_ERROR("quarra::HoleFiller::AssembleMesh: Memory allocation failed");
      return false;
    }
    copy.ComputeNormals();
    *mesh_ = std::move(copy);
  } catch (const std::bad_alloc&) {
    QLOG_ERROR("quarra::HoleFiller::AssembleMesh: Memory allocation failed");
    return false;
  }
  return true;
}

void HoleFiller::SplitPatches(Mesh& large, Mesh& small, std::int32_t threshold) {
  // Entry 0 gathers the large patches and entry 1 the small ones. The map takes a patch vertex
  // index to its index in the output mesh.
  struct Output {
    std::vector<float> positions, colours;
    std::vector<std::int32_t> faces;
    std::unordered_map<std::int32_t, std::int32_t> map;
    std::int32_t next = 0;
  } out[2];
  for (const HolePatch& p : patches_) {
    Output& o = out[static_cast<std::int32_t>(p.loop.size()) >= threshold ? 0 : 1];
    o.positions.reserve(o.positions.size() + 3 * p.loop.size());
  }
  for (const HolePatch& p : patches_) {
    const bool isLarge = static_cast<std::int32_t>(p.loop.size()) >= threshold;
    Output& o = out[isLarge ? 0 : 1];
    const std::vector<float> interpolated = isLarge ? std::vector<float>() : InterpolatePatchColours(p);
    const std::int32_t nV = p.MeshVertexCount();
    const float* meshColours = p.mesh ? p.mesh->GetColors() : nullptr;
    for (std::int32_t v : p.loop) {
      const float* position = p.Position(v);
      o.positions.insert(o.positions.end(), position, position + 3);
      if (isLarge) {
        o.colours.insert(o.colours.end(), colour_, colour_ + 3);
      } else if (v < nV) {
        const float white[3] = {1.0f, 1.0f, 1.0f};
        const float* c = meshColours ? meshColours + 3 * static_cast<std::size_t>(v) : white;
        o.colours.insert(o.colours.end(), c, c + 3);
      } else {
        const float* c = &interpolated[3 * static_cast<std::size_t>(v - nV)];
        o.colours.insert(o.colours.end(), c, c + 3);
      }
      // A vertex on two loops is written twice and the map keeps the later copy. Faces are
      // therefore translated right after their own loop, before another patch can replace the
      // entry.
      o.map[v] = o.next++;
    }
    for (std::int32_t t = 0; t < p.TriangleCount(); ++t) {
      const std::int32_t* c = p.Triangle(t);
      for (int a = 0; a < 3; ++a) {
        auto found = o.map.find(c[a]);
        o.faces.push_back(found == o.map.end() ? 0 : found->second);
      }
    }
  }
  Mesh* targets[2] = {&large, &small};
  for (int i = 0; i < 2; ++i) {
    Mesh& m = *targets[i];
    m.Clear();
    const std::int32_t vertices = static_cast<std::int32_t>(out[i].positions.size() / 3);
    // SetColors is skipped for an output without vertices. If a setter fails, that mesh is emptied
    // and the other one is still built.
    if (!m.SetVertices(vertices, out[i].positions.data()) ||
        !m.SetFaces(static_cast<std::int32_t>(out[i].faces.size() / 3), out[i].faces.data()) ||
        (vertices > 0 && !m.SetColors(out[i].colours.data()))) {
      QLOG_ERROR("quarra::HoleFiller::SplitPatches: Memory allocation failed");
      m.Clear();
    }
  }
}

}  // namespace quarra
