#pragma once
// A synthetic tooth arch as a catalog would give it to the direction adjustment: its
// thinned points and its view rays, in a known pose.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/finishing/direction/ArchViewSource.h"
#include "engine/finishing/direction/MeshDirectionAdjust.h"

namespace quarra::testing {

struct Arch {
  MeshDirectionAdjust::Rays rays;
  std::vector<Point> points;
  std::array<float, 3> teeth;  // where the tooth tips point
  std::array<float, 3> incisor, molarLeft, molarRight;
};

// A horseshoe band y = 0.04 x² (x in -20..20, 6 wide, up to 8 high with tooth bumps),
// turned by a tilt about x and a heading about z and moved away from the origin,
// scanned every 4 along the arch from 10 above the teeth. The rays' directions are
// what the catalog gives: towards the scanner for upper arches, the opposite for lower.
Arch MakeArch(bool lower, float tiltDegrees, float headingDegrees, int pointCount);

}  // namespace quarra::testing

namespace quarra::testing {

// The arch as a catalog's registered views hold it: one group per view ray, each
// placed by its own turned and shifted pose, holding its share of the arch points in
// group coordinates and one camera record (relative to the group) at the ray's
// position whose z axis points where the teeth do.
struct ArchGroup {
  std::int32_t id = -1;
  Matrix4x4 pose;
  std::vector<Point> points;
  ArchViewSource::ViewRecord camera;
};
std::vector<ArchGroup> SplitIntoGroups(const Arch& arch);

// Plain data behind the direction adjustment's view seam. InsertPoints takes the
// groups in id order, places each point by its group's pose and keeps one point, then
// skips `skip`; it records the skip and the target's cell size it was given.
class PlainArchViews : public ArchViewSource {
 public:
  PlainArchViews() = default;
  explicit PlainArchViews(const std::vector<ArchGroup>& groups, float cellSize = 0.05f);
  Registration RegistrationData() const override { return registration; }
  Groups ViewGroups() const override { return groups; }
  void InsertPoints(PtCloud& target, unsigned skip) const override;

  Registration registration;
  Groups groups;
  std::map<std::int32_t, std::vector<Point>> points;
  mutable unsigned lastSkip = 0;
  mutable float lastCellSize = -1.0f;
};

}  // namespace quarra::testing
