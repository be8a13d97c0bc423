#pragma once
// Removes from a catalog's views the scan points behind small detached pieces of its
// surface. The surface is welded and split into connected components; a component
// smaller than ratio x the largest one floats when it has at most 100 vertices or its
// shape is not that of a surface patch. Every point of an unlocked view whose nearest
// surface vertex (within 0.9) lies on a floating component is removed.
#include <functional>

#include "engine/core/mesh/Mesh.h"
#include "engine/registration/views/ViewSetOperations.h"

namespace quarra {

class FloatingMeshCut {
 public:
  // Removes one point from one view; the catalog's own removal keeps locked points.
  using PointRemoval = std::function<bool(SingleView* view, Point* point)>;

  // `surface` is the catalog's current live surface (left as it is). No other work may
  // change the views meanwhile. Always true.
  static bool Run(const Mesh& surface, float ratio, const ViewMap& views, const PointRemoval& remove);
};

}  // namespace quarra
