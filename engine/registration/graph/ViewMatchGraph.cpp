/*
 * Keeps pairwise registrations in nested maps, one entry per direction. New results pass through
 * SetEdge, which blends or fails the stored edge and rewrites its mirror from it; removals share
 * one sweep over all directed entries. The file holds that same directed form, so reading it back
 * fills the maps directly.
 */
#include "engine/registration/graph/ViewMatchGraph.h"

#include <cmath>
#include <string>

#include "engine/core/geometry/PoseAverage.h"
#include "engine/core/util/AtomicFile.h"
#include "engine/core/util/Log.h"
#include "engine/core/util/StreamBytes.h"
#include "engine/registration/views/CacheValues.h"

namespace quarra {
namespace {

using cache::Get;
using cache::Put;

// Sizes on disk, 4 + 4 and 4 + 16 × 4 + 4 + 4 bytes. ReadFrom tests its counts against them, so
// they have to follow any change to what is written per node or edge.
constexpr long long kNodeBytes = 8;    // index, edge count
constexpr long long kEdgeBytes = 76;   // other index, 16 floats, rms, count

bool PutRegistration(const ViewRegistration& r, std::FILE* file) {
  return std::fwrite(r.pose.Data(), sizeof(float), 16, file) == 16 && Put(r.rmsError, file) &&
         Put(r.inlierCount, file);
}

bool GetRegistration(ViewRegistration& r, std::FILE* file) {
  return std::fread(r.pose.Data(), sizeof(float), 16, file) == 16 && Get(r.rmsError, file) &&
         Get(r.inlierCount, file);
}

}  // namespace

std::filesystem::path MakeViewMatchesPath(const std::filesystem::path& directory, std::int32_t catalogId) {
  return directory / "Cache" / ("ViewMatches_" + std::to_string(catalogId) + ".bin");
}

void ViewMatchGraph::RecordMatches(std::int32_t a, const ViewMatches& matches, const Matrix4x4& toView) {
  // A failed edge holds an identity pose. Dropping it first lets a new success be stored as it is
  // instead of being blended with that identity.
  RemoveEdges(a, true);
  for (const auto& [b, r] : matches) {
    // A failed match is passed over here, so it does not mark an existing good edge as failed.
    if (r.inlierCount == 0 || b == a) continue;
    ViewRegistration edge = r;
    // toView acts first: a's coordinates go into the frame's, then through the match into b's.
    edge.pose.Multiply(toView);
    SetEdge(a, b, edge);
  }
}

void ViewMatchGraph::SetEdge(std::int32_t a, std::int32_t b, const ViewRegistration& r) {
  EdgeMap& edges = nodes_[a];
  auto it = edges.find(b);
  if (it == edges.end()) {
    it = edges.emplace(b, r).first;
  } else if (r.inlierCount != 0) {
    ViewRegistration& stored = it->second;
    const float fo = stored.ErrorPerInlier();
    const float fn = r.ErrorPerInlier();
    // The weight of the new registration grows with the stored edge's error: fo = 0.03 and fn =
    // 0.01 give w = 0.75, so the new pose counts three quarters.
    float w = fo / (fn + fo);
    // Two noise-free registrations (0 / 0) weigh the same.
    if (!std::isfinite(w)) w = 0.5f;
    PoseAverage average;
    Matrix4x4 blended;
    if (average.Add(&stored.pose, 1.0f - w) && average.Add(&r.pose, w) && average.Get(&blended))
      stored.pose = blended;
    else
      QLOG_ERROR("ViewMatchGraph::SetEdge: edge ({}, {}) keeps its pose, the blend failed", a, b);
    // Error and count take the same weight as the pose: with w = 0.75, 300 new and 100 stored
    // inliers become 250. The count is cut to a whole number.
    stored.rmsError = w * r.rmsError + (1.0f - w) * stored.rmsError;
    stored.inlierCount = static_cast<std::int32_t>(static_cast<float>(r.inlierCount) * w +
                                                   static_cast<float>(stored.inlierCount) * (1.0f - w));
  } else {
    // The edge stays in the graph as a marker with zero inliers until one of the removal methods
    // erases it.
    it->second.pose = Matrix4x4::Identity();
    it->second.inlierCount = 0;
  }
  // The mirror is derived from the final edge, never blended on its own, so the two directions
  // cannot drift apart.
  ViewRegistration mirror = it->second;
  mirror.pose = Inverse(mirror.pose);
  nodes_[b][a] = mirror;
}

// The predicate sees each direction separately and must answer alike for (a, b) and (b, a), or
// half an edge would remain. Stepping on through the iterator that erase returns keeps both loops
// valid.
template <typename Erase>
void ViewMatchGraph::EraseEdgesWhere(Erase&& erase) {
  for (auto node = nodes_.begin(); node != nodes_.end();) {
    EdgeMap& edges = node->second;
    for (auto e = edges.begin(); e != edges.end();) e = erase(node->first, e->first, e->second) ? edges.erase(e) : ++e;
    node = edges.empty() ? nodes_.erase(node) : ++node;
  }
}

void ViewMatchGraph::RemoveEdges(std::int32_t a, bool onlyFailed) {
  // Every qualifying edge goes at once: callers forget whole views.
  EraseEdgesWhere([&](std::int32_t n, std::int32_t b, const ViewRegistration& r) {
    // Testing both ends also catches the mirrors stored under a's neighbours.
    return (n == a || b == a) && (!onlyFailed || r.inlierCount == 0);
  });
}

void ViewMatchGraph::RemoveFailedEdges() {
  EraseEdgesWhere([](std::int32_t, std::int32_t, const ViewRegistration& r) { return r.inlierCount == 0; });
}

// Writing through the result changes one direction only; SetEdge is the way to change an edge
// together with its mirror.
ViewRegistration* ViewMatchGraph::FindEdge(std::int32_t a, std::int32_t b) {
  return const_cast<ViewRegistration*>(static_cast<const ViewMatchGraph*>(this)->FindEdge(a, b));
}

const ViewRegistration* ViewMatchGraph::FindEdge(std::int32_t a, std::int32_t b) const {
  const auto node = nodes_.find(a);
  if (node == nodes_.end()) return nullptr;
  const auto edge = node->second.find(b);
  return edge == node->second.end() ? nullptr : &edge->second;
}

ViewMatchGraph::EdgeMap* ViewMatchGraph::FindNode(std::int32_t a) {
  const auto node = nodes_.find(a);
  return node == nodes_.end() ? nullptr : &node->second;
}

void ViewMatchGraph::CountEdges(std::int32_t& matched, std::int32_t& failed) const {
  matched = failed = 0;
  for (const auto& [a, edges] : nodes_)
    for (const auto& [b, r] : edges) ++(r.inlierCount != 0 ? matched : failed);
}

void ViewMatchGraph::Snapshot(ViewMatchGraph& target, const ViewMatchGraph& source) {
  if (&target != &source) target.nodes_ = source.nodes_;
}

// Layout: the record header with the node count, then per node its index, its edge count and its
// edges. The first failed write ends both loops.
bool ViewMatchGraph::WriteTo(std::FILE* file) const {
  bool ok = cache::WriteRecordHeader(file, static_cast<std::int32_t>(nodes_.size()));
  for (auto node = nodes_.begin(); ok && node != nodes_.end(); ++node) {
    ok = Put(node->first, file) && Put(static_cast<std::int32_t>(node->second.size()), file);
    for (auto e = node->second.begin(); ok && e != node->second.end(); ++e)
      ok = Put(e->first, file) && PutRegistration(e->second, file);
  }
  return ok;
}

bool ViewMatchGraph::Write(const std::filesystem::path& directory, std::int32_t catalogId) const {
  AtomicFile file;
  std::FILE* out = file.Open(MakeViewMatchesPath(directory, catalogId));
  if (!out) return false;
  // Commit is reached only once every record has been written.
  return WriteTo(out) && file.Commit();
}

// Nodes read before an error stay in the graph when this returns false.
bool ViewMatchGraph::ReadFrom(std::FILE* file) {
  std::int32_t count = 0;
  if (!cache::ReadRecordHeader(file, count, "ViewMatchGraph")) return false;
  long long left = RemainingBytes(file);
  // Checked before the loop, so a damaged count is refused at once: 100 nodes need at least 800
  // bytes. The constants are long long, which keeps the product from overflowing.
  if (count < 0 || left < 0 || count * kNodeBytes > left) {
    QLOG_ERROR("ViewMatchGraph: {} nodes do not fit in the {} bytes left", count, left);
    return false;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t a = 0, edges = 0;
    if (!Get(a, file) || !Get(edges, file)) {
      QLOG_ERROR("ViewMatchGraph: the file ends inside node {} of {}", i, count);
      return false;
    }
    // Measured again for each node, because the edges read so far have used up part of the file.
    left = RemainingBytes(file);
    if (edges < 0 || left < 0 || edges * kEdgeBytes > left) {
      QLOG_ERROR("ViewMatchGraph: {} edges of view {} do not fit in the {} bytes left", edges, a, left);
      return false;
    }
    EdgeMap& node = nodes_[a];
    for (std::int32_t k = 0; k < edges; ++k) {
      std::int32_t b = 0;
      ViewRegistration r;
      if (!Get(b, file) || !GetRegistration(r, file)) {
        QLOG_ERROR("ViewMatchGraph: the file ends inside an edge of view {}", a);
        return false;
      }
      // Assigned directly, not through SetEdge: the file already holds both directions, and
      // blending would alter the saved values.
      node[b] = r;
    }
  }
  return true;
}

bool ViewMatchGraph::Read(const std::filesystem::path& directory, std::int32_t catalogId) {
  std::FILE* in = std::fopen(MakeViewMatchesPath(directory, catalogId).c_str(), "rb");
  if (!in) return false;
  const bool ok = ReadFrom(in);
  std::fclose(in);
  return ok;
}

}  // namespace quarra
