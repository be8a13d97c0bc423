// The live mesh's three threads at once under the thread sanitizer: changes arriving,
// a refresh loop, and the locked regions replaced and cleared from a host thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/registration/livemesh/RealTimeMergingMesh.h"

namespace quarra {
namespace {

// One sheet of 60 x 60 = 3600 inserts at height z.
std::vector<ViewPointChange> Cap(float z, std::int32_t first) {
  std::vector<ViewPointChange> changes;
  for (int j = 0; j < 60; ++j) {
    for (int i = 0; i < 60; ++i) {
      ViewPointChange c;
      c.kind = 3;
      c.viewId = 1;
      // The size is read before the push, so slots run from `first` to `first` + 3599.
      c.index = first + static_cast<std::int32_t>(changes.size());
      c.value = Point(2.0f + 0.1f * i, 2.0f + 0.1f * j, z, 0, 0, 1, 100, 100, 100, 1.0f, -1);
      changes.push_back(c);
    }
  }
  return changes;
}

TEST(RealTimeMergingMeshThreads, RegionCallsDuringARefreshLoop) {
  RealTimeMergingMesh mesh{RtsMergingCatalogsParameters{}};
  // Atomic because all three threads use it; a plain bool would itself be reported as a race.
  std::atomic<bool> done{false};
  std::thread changes([&] {
    for (int round = 0; round < 12; ++round) {
      // Starts of 0, 4000 and 8000 keep the 3600-slot batches apart. From round 3 on they repeat,
      // so later batches also withdraw old records.
      const auto batch = Cap(5.0f + 0.01f * round, (round % 3) * 4000);
      mesh.ApplyChanges(batch.data(), static_cast<std::int32_t>(batch.size()));
    }
    done = true;
  });
  std::thread regions([&] {
    std::vector<PolygonRegion3D> list(1);
    list[0].polygon = {{3, 3}, {6, 3}, {6, 6}, {3, 6}};
    for (int round = 0; !done && round < 20000; ++round) {
      mesh.SetLockedRegions(list);
      // Moving a corner makes each call pass a different polygon.
      list[0].polygon[1].x += 0.01f;
      // Even rounds leave the region set for the refresh loop to meet.
      if (round % 2) mesh.ClearLockedRegions();
    }
  });
  std::int32_t refreshed = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    Mesh out;
    const std::int32_t index = mesh.RefreshSurface(out);
    if (index >= 0) ++refreshed;
    if (index < 0 && done) break;
  }
  // Both threads use the mesh by reference and must end before it is destroyed.
  changes.join();
  regions.join();
  EXPECT_GT(refreshed, 0);
}

}  // namespace
}  // namespace quarra
