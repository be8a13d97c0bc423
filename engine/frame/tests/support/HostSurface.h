#pragma once
// The surfaces the host fetches from the engine, one call at a time. Header only.
#include <utility>

#include "engine/frame/Odontex.h"

namespace quarra::testing {

// The next surface KXRefreshSurface hands for the catalog: (surface id, vertex
// count), or (-1, 0) when none comes.
inline std::pair<int, int> NextHostSurface(int catalog) {
  KXMesh* handed = nullptr;
  KXRefreshSurface(catalog, &handed);
  const std::pair<int, int> got =
      handed ? std::make_pair(handed->surface_id, handed->vertex_count) : std::make_pair(-1, 0);
  KXDeleteSurface(handed);
  return got;
}

}  // namespace quarra::testing
