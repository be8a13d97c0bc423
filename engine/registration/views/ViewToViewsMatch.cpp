/*
 * Finds the one view among others that a given view registers to best. Candidates without a result
 * in matches are scored by features, and only the highest score goes on to ICP. Each candidate
 * tried gets an entry, mostly a failed one, which keeps a later call with the same matches from
 * trying it again.
 */
#include "engine/registration/views/ViewToViewsMatch.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "engine/registration/views/SingleView.h"
#include "engine/registration/views/StartupTables.h"

namespace quarra {

std::int32_t MatchViewToViews(const ViewMap& others, const GroupedViewsParameters& limits, SingleView& view,
                              ViewMatches& matches, std::int32_t maxCandidates) {
  std::vector<std::int32_t> candidates;
  for (const auto& [index, other] : others)
    if (other && other->GetPointCloud()->GetPointCount() > 0 && !matches.count(index)) candidates.push_back(index);
  // A negative limit means no limit. Views cut off by the random draw get no entry, so they stay
  // open for a later call.
  if (maxCandidates >= 0 && static_cast<std::size_t>(maxCandidates) < candidates.size()) {
    std::shuffle(candidates.begin(), candidates.end(), ViewMatchingRandomEngine());
    candidates.resize(static_cast<std::size_t>(maxCandidates));
  }

  const ViewRegistration failed{Matrix4x4(), 0.0f, 0};
  std::vector<std::tuple<float, std::int32_t, Matrix4x4>> scored;
  for (std::int32_t index : candidates) {
    Matrix4x4 pose;
    float score = 0.0f;
    if (others.at(index)->MatchFeatures(*view.GetFeatureCloud(), pose, score, nullptr, nullptr) && score > 5.0f)
      scored.emplace_back(score, index, pose);
    else
      matches[index] = failed;
  }
  if (scored.empty()) return 0;
  // Highest score first; equal scores by index, so the order does not depend on the draw.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    return std::get<0>(a) > std::get<0>(b) || (std::get<0>(a) == std::get<0>(b) && std::get<1>(a) < std::get<1>(b));
  });
  const auto& [score, best, pose] = scored.front();
  // Seeds the refinement with the distance limit as error and a share of the expected inliers as
  // count.
  ViewRegistration entry{pose, limits.maxDistance,
                         static_cast<std::int32_t>(static_cast<float>(kViewToViewsExpectedInliers) * limits.minInliersRatio)};
  if (!others.at(best)->RefineByIcp(*view.GetPointCloud(), entry, false, 1.0f, true)) entry = failed;
  matches[best] = entry;
  for (std::size_t k = 1; k < scored.size(); ++k) matches[std::get<1>(scored[k])] = failed;
  // Means that a refinement was tried; the entry for the best view tells whether it succeeded.
  return 1;
}

}  // namespace quarra
