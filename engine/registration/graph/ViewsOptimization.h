#pragma once
// The view optimisation of a catalog: pose averaging over the match graph, then the
// repair of parts registered in a wrong place, written back into the views. Optimize
// works on the live catalog (scanning thread); OptimizeAsync on a snapshot of poses,
// graph and view table (worker thread), whose poses Apply later writes back.
#include <cstdint>
#include <map>

#include "engine/core/config/ParameterRecords.h"
#include "engine/registration/graph/AllViewsOptimize.h"
#include "engine/registration/graph/AmbiguityResolver.h"
#include "engine/registration/graph/ViewMatchGraph.h"
#include "engine/registration/graph/ViewTable.h"

namespace quarra {

// What the optimisation needs of the catalog that owns it.
class ViewPoseOwner {
 public:
  virtual ~ViewPoseOwner() = default;
  // One entry per existing view.
  virtual void GetViewPoses(ViewPoseMap& out) const = 0;
  virtual ViewTable GetViewTable() const = 0;
  virtual ViewMatchGraph& OptimizationGraph() = 0;
  // Writes optimised poses into the views; `motions` receives how far each moved.
  virtual void ApplyViewPoses(const ViewPoseMap& poses, std::map<std::int32_t, float>& motions,
                              float threshold) = 0;
};

class ViewsOptimization {
 public:
  // A view that moves further than this (a motion score) is sent to the live mesh again.
  static constexpr float kResendMotion = 0.04f;

  ViewsOptimization(ViewPoseOwner& owner, const GroupedViewsParameters& parameters);
  virtual ~ViewsOptimization() = default;
  ViewsOptimization(const ViewsOptimization&) = delete;
  ViewsOptimization& operator=(const ViewsOptimization&) = delete;

  virtual void Optimize();
  // Nothing of the live catalog is read or written.
  virtual void OptimizeAsync(ViewPoseMap& poses, ViewMatchGraph& graph, const ViewTable& views);
  // An empty table changes nothing.
  virtual void Apply(const ViewPoseMap& poses);

  // Not while an asynchronous run is under way.
  void SetParameters(const GroupedViewsParameters& parameters) { parameters_ = parameters; }

 protected:
  ViewPoseOwner& owner_;
  GroupedViewsParameters parameters_;
  AllViewsOptimize averaging_;
  AmbiguityResolver resolver_;
};

}  // namespace quarra
