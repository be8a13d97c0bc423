#pragma once
// What the direction adjustment reads of a catalog's registered views: the view groups
// (pose in catalog coordinates, point count, cell size of their clouds), the view
// records of each group (a view id and the view's matrix relative to its group) and
// the thinned points of all groups. The engine frame answers it from its grouped
// views; this library knows nothing of them.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

class ArchViewSource {
 public:
  struct ViewRecord {
    std::int32_t viewId = -1;
    Matrix4x4 matrix;  // the view relative to its group
  };
  struct Group {
    Matrix4x4 pose;    // the group in catalog coordinates
    std::int32_t pointCount = 0;
    float cellSize = 0.0f;
  };
  using Registration = std::map<std::int32_t, std::vector<ViewRecord>>;
  using Groups = std::map<std::int32_t, Group>;

  virtual ~ArchViewSource() = default;

  // Group id -> the group's view records, in stored order.
  virtual Registration RegistrationData() const = 0;
  // Every group the catalog holds, by group id.
  virtual Groups ViewGroups() const = 0;
  // Inserts the points of every group, group ids ascending, each placed by its group's
  // pose only: one point is taken, then `skip` points are passed over.
  virtual void InsertPoints(PtCloud& target, unsigned skip) const = 0;
};

}  // namespace quarra
