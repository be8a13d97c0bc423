#pragma once
// The registrations between the views of a catalog as a graph: edge (a, b) holds the
// transform from a's coordinates to b's with the ICP error and inlier count behind
// it, and every edge is kept in both directions ((b, a) holds the inverse pose). An
// edge with no inliers is a failed one. The view optimisation uses it as its pose
// graph; the catalog saves it as "ViewMatches_<id>.bin".
//
// No lock: the catalog's mutex covers it, and a snapshot serves an optimisation that
// runs meanwhile.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/registration/views/ViewRegistration.h"

namespace quarra {

// A frame's registrations by view index.
using ViewMatches = std::map<std::int32_t, ViewRegistration>;

// <directory>/Cache/ViewMatches_<catalog id>.bin
std::filesystem::path MakeViewMatchesPath(const std::filesystem::path& directory, std::int32_t catalogId);

class ViewMatchGraph {
 public:
  using EdgeMap = std::map<std::int32_t, ViewRegistration>;
  using NodeMap = std::map<std::int32_t, EdgeMap>;

  // Forgets a's failed edges, then adds every successful match (b, R) with b != a as
  // edge (a, b) = R.pose x toView; toView maps a's coordinates into the frame's.
  void RecordMatches(std::int32_t a, const ViewMatches& matches, const Matrix4x4& toView);
  // A new edge is stored; an existing one is blended towards a successful R (the more,
  // the worse the stored edge's error per inlier was) or marked failed by a failed R.
  // The mirror edge follows.
  void SetEdge(std::int32_t a, std::int32_t b, const ViewRegistration& r);
  // Erases every edge that touches a (only failed ones with onlyFailed), then the
  // nodes left without edges.
  void RemoveEdges(std::int32_t a, bool onlyFailed);
  // Erases every failed edge, then the nodes left without edges.
  void RemoveFailedEdges();

  ViewRegistration* FindEdge(std::int32_t a, std::int32_t b);
  const ViewRegistration* FindEdge(std::int32_t a, std::int32_t b) const;
  EdgeMap* FindNode(std::int32_t a);
  // Stored directed edges, both directions counted.
  void CountEdges(std::int32_t& matched, std::int32_t& failed) const;
  // target := a deep copy of source.
  static void Snapshot(ViewMatchGraph& target, const ViewMatchGraph& source);

  const NodeMap& Nodes() const { return nodes_; }
  void Clear() { nodes_.clear(); }

  // The file, replaced whole. Read adds to (and overwrites edges of) what is held.
  bool Write(const std::filesystem::path& directory, std::int32_t catalogId) const;
  bool Read(const std::filesystem::path& directory, std::int32_t catalogId);
  bool WriteTo(std::FILE* file) const;
  bool ReadFrom(std::FILE* file);

 private:
  template <typename Erase>
  void EraseEdgesWhere(Erase&& erase);

  NodeMap nodes_;
};

}  // namespace quarra
