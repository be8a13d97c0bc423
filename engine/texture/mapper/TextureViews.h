#pragma once
// What the texture mapper reads of a catalog's views: the view groups (point count,
// cloud and pose in the mesh frame), the colour-image records of each group (pose
// relative to the group, quality, image size, the record's own cloud) and the camera
// matrix handed to the parameterisation. The catalog fills it from its grouped views;
// the clouds stay the catalog's (not owned here) and are only read.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

struct TextureViewGroup {
  std::int32_t pointCount = 0;  // 0: the group takes no part
  PtCloud* cloud = nullptr;
  Matrix4x4 pose;               // the group in the mesh frame
};

struct TextureViewRecord {
  std::int32_t viewId = -1;
  Matrix4x4 pose;               // the camera relative to its group
  float quality = 0.0f;
  std::int32_t width = -1;      // negative: the record carries no size
  std::int32_t height = -1;
  PtCloud* cloud = nullptr;     // may be absent
};

struct TextureViews {
  std::map<std::int32_t, TextureViewGroup> groups;                   // group id -> group
  std::map<std::int32_t, std::vector<TextureViewRecord>> images;     // group id -> records
  Matrix4x4 cameraMatrix;

  // The group, or null when the views hold none of that id.
  const TextureViewGroup* Find(std::int32_t groupId) const {
    const auto it = groups.find(groupId);
    return it == groups.end() ? nullptr : &it->second;
  }
  // Every record's view id, groups ascending, records in stored order.
  void GetViewIds(std::vector<std::int32_t>& out) const {
    out.clear();
    for (const auto& [group, records] : images)
      for (const TextureViewRecord& r : records) out.push_back(r.viewId);
  }
  // Every record's quality by view id.
  void GetViewQualities(std::map<std::int32_t, float>& out) const {
    out.clear();
    for (const auto& [group, records] : images)
      for (const TextureViewRecord& r : records) out[r.viewId] = r.quality;
  }
};

}  // namespace quarra
