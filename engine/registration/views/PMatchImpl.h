#pragma once
// Frame matching of a catalog: which views a frame is registered against, the
// screening of the matches against the previous frame's pose and the scanner's own
// rotation, the resolution of matches that disagree, and whether the frame joins the
// winning view or starts one of its own. The catalog's views object owns one and
// calls it under its mutex.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/config/ParameterRecords.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/registration/graph/ViewMatchGraph.h"
#include "engine/registration/views/SingleView.h"
#include "engine/registration/views/ViewCloud.h"

namespace quarra {

using ViewMap = std::map<std::int32_t, std::unique_ptr<SingleView>>;

class PMatchImpl {
 public:
  PMatchImpl(bool matchAllRecent, const GroupedViewsParameters& parameters);

  // Re-derives the thresholds from the catalog's parameters; 4 candidates again.
  void ApplyParameters(const GroupedViewsParameters& parameters);
  // All views while there are at most `maxCandidates`; otherwise views seen from near
  // the last camera (when its view took a frame within `recentWindowMs`), one shuffled
  // extra of those, topped up with shuffled views.
  void SelectCandidateViews(const ViewMap& views, const ViewCloud& viewCloud);
  // Registers the frame against every candidate that has points.
  void MatchToInternal(const ViewMap& views, PtCloud& frameCloud, const FeatureCloud& frameFeatures,
                       ViewMatches& matches) const;
  // Registers the frame against the seven most recently fused, enabled, indexed views.
  void MatchRecentViews(const ViewMap& views, PtCloud& frameCloud, const FeatureCloud& frameFeatures,
                        ViewMatches& matches) const;
  // Prunes and screens the matches and picks the target view (-1 for none); true when
  // the frame must start a view of its own. Losing matches are reset in `matches`.
  bool SelectTargetView(std::int32_t frameNumber, const ViewMap& views, ViewMatches& matches, std::int32_t& target);
  // After a registered frame: its camera joins the view cloud under the view.
  void UpdateLastPose(ViewCloud& viewCloud, std::int32_t view, const Matrix4x4& pose);
  void ResetMatchState() { matchStreak = 0; }
  // The state of a cleared catalog.
  void Reset();

  bool matchAllRecent;
  std::int32_t maxCandidates = 4;
  double recentWindowMs = 500.0;
  Matrix4x4 lastPose;
  std::int32_t lastViewId = -1;
  std::int32_t matchStreak = 0;
  std::vector<std::int32_t> candidateViewIds;
  float rotationWeight = 0.0f;
  float translationWeight = 0.0f;
  float maxErrorPerInlier = 0.0f;
  float mergeErrorPerInlier = 0.0f;

 private:
  GroupedViewsParameters parameters_;
};

}  // namespace quarra
