#pragma once
// What the view optimisation needs of a catalog's views, taken once per run: which
// views exist, which are locked in place, how many frames each merged, and the stored
// pose of each. The optimisation reads this table, never the live views, so a run on
// the worker thread is not disturbed by views the scanning thread adds meanwhile.
#include <cstdint>
#include <map>

#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

struct ViewEntry {
  bool poseLocked = false;
  std::int32_t frameCount = 0;
  Matrix4x4 storedPose;
};

using ViewTable = std::map<std::int32_t, ViewEntry>;

// The pose table passed between the stages: view index to pose in catalog coordinates.
using ViewPoseMap = std::map<std::int32_t, Matrix4x4>;

// max(a (1 - cos θ), b max |t|) of a relative transform: 5 and 0.2 weigh a rotation of
// about 20° like a translation component of 1.5.
inline float MotionScore(const Matrix4x4& m, float a, float b) { return m.MotionMagnitude(a, b); }

// The view whose stored pose the table keeps: the first locked view, else the first.
// Null for an empty table.
const std::int32_t* FindAnchorView(const ViewTable& views);

}  // namespace quarra
