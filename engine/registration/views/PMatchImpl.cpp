/*
 * Decides which existing view a new scan frame belongs to, or that it needs a view of its own.
 * SelectCandidateViews picks a few views near the last pose or at random, and MatchToInternal
 * registers the frame against them; MatchRecentViews is the other route, trying the newest views
 * in parallel by features and then by ICP. Both fill a ViewMatches map, which SelectTargetView
 * screens, clusters and reduces to one target at most. UpdateLastPose stores the pose from which
 * the next selection and motion screening start.
 */
#include "engine/registration/views/PMatchImpl.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/core/geometry/MatrixDecomposition.h"
#include "engine/core/util/Log.h"
#include "engine/registration/imu/IMUHelper.h"
#include "engine/registration/imu/MatrixToQuaternion.h"
#include "engine/registration/views/MotionScores.h"
#include "engine/registration/views/StartupTables.h"

namespace quarra {
namespace {

// Views of at most this many points are not worth a spatial candidate slot.
constexpr std::int32_t kCandidatePoints = 4500;
constexpr float kCandidateRadius = 8.0f;
constexpr std::size_t kRecentViews = 7;

const SingleView* FindView(const ViewMap& views, std::int32_t index) {
  const auto it = views.find(index);
  return it == views.end() ? nullptr : it->second.get();
}

}  // namespace

PMatchImpl::PMatchImpl(bool recent, const GroupedViewsParameters& parameters) : matchAllRecent(recent) {
  ApplyParameters(parameters);
  Reset();
}

void PMatchImpl::ApplyParameters(const GroupedViewsParameters& p) {
  parameters_ = p;
  maxCandidates = 4;
  candidateViewIds.resize(4, -1);
  // A turn of 0.57 radians scores about 1, as does a shift of slot7 along one axis, so both share
  // the same limits.
  rotationWeight = static_cast<float>(1.0 / (1.0 - std::cos(0.57)));
  translationWeight = 1.0f / p.slot7;  // translationTolerance
  // With maxDistance 0.9 and minInliersRatio 0.2 this is 0.9 / 900 = 0.001. The merge limit is a
  // quarter of it when ratioForSingleViewSplitting is 1.
  maxErrorPerInlier = p.maxDistance / (p.minInliersRatio * 4500.0f);
  mergeErrorPerInlier = maxErrorPerInlier * p.ratioForSingleViewSplitting * 0.25f;
}

void PMatchImpl::Reset() {
  lastPose = Matrix4x4();
  lastViewId = -1;
  std::fill(candidateViewIds.begin(), candidateViewIds.end(), -1);
}

void PMatchImpl::SelectCandidateViews(const ViewMap& views, const ViewCloud& viewCloud) {
  candidateViewIds.clear();
  if (views.empty()) return;
  if (views.size() <= static_cast<std::size_t>(maxCandidates)) {
    for (const auto& [index, view] : views) candidateViewIds.push_back(index);
    return;
  }
  std::set<std::int32_t> chosen;
  std::mt19937& engine = ViewMatchingRandomEngine();
  const SingleView* last = FindView(views, lastViewId);
  if (last && recentWindowMs > (SingleView::SecondsSinceStart() - last->Timestamp()) * 1000.0) {
    // The pose's third column serves as the normal, the same layout that UpdateLastPose inserts. A
    // positive dot product below therefore means that the two z axes are less than 90 degrees
    // apart.
    const Point query(lastPose[3], lastPose[7], lastPose[11], lastPose[2], lastPose[6], lastPose[10]);
    ViewPointMatches near;
    viewCloud.Search(near, query, kCandidateRadius);
    std::vector<std::int32_t> overflow;
    for (const auto& [index, p] : near) {
      const float facing = query.nx * p->nx + query.ny * p->ny + query.nz * p->nz;
      SingleView* view = const_cast<SingleView*>(FindView(views, index));
      if (!(facing > 0.0f) || !view || view->GetPointCloud()->GetPointCount() <= kCandidatePoints) continue;
      if (chosen.size() < static_cast<std::size_t>(maxCandidates))
        chosen.insert(index);
      else
        overflow.push_back(index);
    }
    // One random view from the surplus joins the already full set, so with maxCandidates at 4
    // there are five candidates and the random fill below is skipped.
    if (!overflow.empty()) {
      std::shuffle(overflow.begin(), overflow.end(), engine);
      chosen.insert(overflow.front());
    }
  }
  if (chosen.size() < static_cast<std::size_t>(maxCandidates)) {
    std::vector<std::int32_t> all;
    for (const auto& [index, view] : views) all.push_back(index);
    std::shuffle(all.begin(), all.end(), engine);
    for (std::int32_t index : all) {
      if (chosen.size() >= static_cast<std::size_t>(maxCandidates)) break;
      chosen.insert(index);
    }
  }
  candidateViewIds.assign(chosen.begin(), chosen.end());
}

void PMatchImpl::MatchToInternal(const ViewMap& views, PtCloud& frameCloud, const FeatureCloud& frameFeatures,
                                 ViewMatches& matches) const {
  for (std::int32_t index : candidateViewIds) {
    if (index < 0) continue;
    const auto it = views.find(index);
    if (it == views.end() || !it->second) {
      QLOG_ERROR("GroupedViews: failed to get candidate single view");
      continue;
    }
    // Culling and trims can empty a view but leave its features: it must not win the
    // feature match and take the frame on nothing.
    if (it->second->GetPointCloud()->GetPointCount() == 0) continue;
    // Indexing creates the entry before Register runs, so a failed registration leaves one too;
    // SelectTargetView drops it if its inlier count is zero.
    it->second->Register(frameCloud, frameFeatures, matches[index], parameters_, 1.0f, true);
  }
}

void PMatchImpl::MatchRecentViews(const ViewMap& views, PtCloud& frameCloud, const FeatureCloud& frameFeatures,
                                  ViewMatches& matches) const {
  matches.clear();
  struct Recent {
    double timestamp;
    std::int32_t index;
    SingleView* view;
  };
  std::vector<Recent> recent;
  for (const auto& [index, view] : views)
    if (view && view->GetPointCloud()->GetPointCount() > 0 && view->IsEnabled() && view->GetFeatureCloud()->HasIndex())
      recent.push_back({view->Timestamp(), index, view.get()});
  std::stable_sort(recent.begin(), recent.end(),
                   [](const Recent& a, const Recent& b) { return a.timestamp < b.timestamp; });
  std::reverse(recent.begin(), recent.end());
  if (recent.size() > kRecentViews) recent.resize(kRecentViews);

  // One result slot per view, owned by this call.
  const int n = static_cast<int>(recent.size());
  std::vector<Matrix4x4> poses(recent.size());
  // Chars rather than bools: vector<bool> packs its flags into shared bytes, and threads writing
  // neighbouring flags would race.
  std::vector<char> kept(recent.size(), 0);
#pragma omp parallel for schedule(dynamic)
  for (int i = 0; i < n; ++i) {
    float score = 0.0f;
    if (recent[i].view->MatchFeatures(frameFeatures, poses[i], score, nullptr, nullptr) && score > 5.0f) kept[i] = 1;
  }
  const auto required =
      static_cast<std::int32_t>(static_cast<float>(frameCloud.GetPointCount()) * parameters_.minInliersRatio);
  std::vector<std::pair<SingleView*, ViewRegistration*>> entries;
  for (int i = 0; i < n; ++i)
    if (kept[i]) matches[recent[i].index] = {poses[i], parameters_.maxDistance, required};
  // Pointers are taken after the last insertion into matches. From then on each thread writes only
  // its own entry, never the map's structure.
  for (auto& [index, r] : matches) entries.emplace_back(const_cast<SingleView*>(FindView(views, index)), &r);
  const int m = static_cast<int>(entries.size());
#pragma omp parallel for schedule(dynamic)
  for (int i = 0; i < m; ++i) {
    ViewRegistration& r = *entries[i].second;
    // A failed refinement stays in the map with zero inliers, and SelectTargetView erases such
    // entries before it judges the rest.
    if (!entries[i].first->RefineByIcp(frameCloud, r, false, 1.0f, true)) {
      r.pose = Matrix4x4();
      r.inlierCount = 0;
    }
  }
  for (auto& [index, r] : matches) {
    MatrixDecompositionRigid rigid;
    if (rigid.Decompose(&r.pose)) rigid.Compose(&r.pose);
  }
}

bool PMatchImpl::SelectTargetView(std::int32_t frameNumber, const ViewMap& views, ViewMatches& matches,
                                  std::int32_t& target) {
  for (auto it = matches.begin(); it != matches.end();) it = it->second.inlierCount == 0 ? matches.erase(it) : ++it;
  target = -1;
  bool createNew = true;
  struct Accepted {
    float error;
    std::int32_t view;
    Matrix4x4 framePose;  // the frame's catalog pose if this match is right
  };
  std::vector<Accepted> accepted;
  // Screening against the last pose starts once the streak reaches 4. Until then motion and
  // imuError stay zero, and only the error per inlier decides whether a match is accepted.
  const bool screen = matchStreak >= 4;
  const Matrix4x4 inv = Inverse(lastPose);
  double imu[4] = {1, 0, 0, 0};
  const bool haveImu = screen && IMUHelper::Instance().GetRelativeRotation(frameNumber, imu);
  for (auto& [v, r] : matches) {
    const SingleView* view = FindView(views, v);
    if (!view) continue;
    const float e = r.ErrorPerInlier();
    const Matrix4x4 framePose = Product(*const_cast<SingleView*>(view)->GetPose(), r.pose);
    float motion = 0.0f;
    double imuError = 0.0;
    if (screen) {
      // This is the movement since the last pose. The rotation weight is 0, so a score below 2
      // means less than twice slot7 along each axis.
      const Matrix4x4 d = Product(framePose, inv);
      motion = MotionScore(d, 0.0f, translationWeight);
      if (haveImu) {
        double q[4];
        MatrixToQuaternion(d, q);
        // The weights make the 0.02 limit below mean a difference under 0.02 when w differs most,
        // and under 0.2 when x, y or z does.
        imuError = QuaternionDistance(q, imu, 1.0, 0.1);
      }
    }
    if (e < maxErrorPerInlier && imuError < 0.02 && motion < 2.0f) accepted.push_back({e, v, framePose});
  }

  std::size_t winner = accepted.size();
  if (accepted.size() == 1) {
    winner = 0;
  } else if (accepted.size() > 1) {
    // Consistency clusters: a later match joins the first open cluster whose opener
    // places the frame within the motion tolerance of it.
    std::vector<std::vector<std::size_t>> clusters;
    std::vector<char> assigned(accepted.size(), 0);
    for (std::size_t l = 0; l < accepted.size(); ++l) {
      if (assigned[l]) continue;
      assigned[l] = 1;
      clusters.push_back({l});
      const Matrix4x4 invL = Inverse(accepted[l].framePose);
      for (std::size_t i = l + 1; i < accepted.size(); ++i) {
        if (assigned[i]) continue;
        // The limit of 3 admits turns of up to about 58 degrees and shifts below three times slot7
        // per axis. Members are compared with the opener only, so two of them may lie further
        // apart.
        if (MotionScore(Product(accepted[i].framePose, invL), rotationWeight, translationWeight) < 3.0f) {
          clusters.back().push_back(i);
          assigned[i] = 1;
        }
      }
    }
    std::size_t largest = 0;
    for (const auto& c : clusters) largest = std::max(largest, c.size());
    std::vector<std::size_t> biggest;
    for (std::size_t c = 0; c < clusters.size(); ++c)
      if (clusters[c].size() == largest) biggest.push_back(c);
    std::size_t chosen = clusters.size();
    if (biggest.size() == 1) {
      chosen = biggest.front();
    } else {
      double best = 0.0;
      for (std::size_t c : biggest) {
        double frames = 0.0, margin = 0.0;
        for (std::size_t i : clusters[c]) {
          frames += FindView(views, accepted[i].view)->FrameCount();
          margin += maxErrorPerInlier - accepted[i].error;
        }
        const double size = static_cast<double>(clusters[c].size());
        // Members with 10 and 20 frames, a maximum of 30 and margins of 0.02 and 0.04 score 0.5 +
        // 0.03 = 0.53. On a tie the earlier cluster stays.
        const double score = frames / size / parameters_.maxNbPointCloudMerged + margin / size;
        if (score > best) {
          best = score;
          chosen = c;
        }
      }
    }
    // The matches of every other cluster are reset: they record no edge.
    for (std::size_t c = 0; c < clusters.size(); ++c) {
      if (c == chosen) continue;
      for (std::size_t i : clusters[c]) matches[accepted[i].view] = {Matrix4x4(), matches[accepted[i].view].rmsError, 0};
    }
    if (chosen < clusters.size()) {
      winner = clusters[chosen].front();
      for (std::size_t i : clusters[chosen])
        if (accepted[i].error < accepted[winner].error) winner = i;
    }
  }

  if (winner < accepted.size()) {
    target = accepted[winner].view;
    const SingleView* view = FindView(views, target);
    // The frame merges into the target only if all four conditions hold. The motion limit of 1.2
    // allows a turn of about 40 degrees and a shift below 6 per axis relative to that view.
    createNew = !(MotionScore(matches[target].pose, 5.0f, 0.2f) < 1.2f && !view->IsPoseLocked() &&
                  accepted[winner].error < mergeErrorPerInlier &&
                  view->FrameCount() < parameters_.maxNbPointCloudMerged);
  }
  // A frame without a target ends the streak, which turns the screening off until four more frames
  // succeed in a row.
  matchStreak = target == -1 ? 0 : matchStreak + 1;
  return createNew;
}

void PMatchImpl::UpdateLastPose(ViewCloud& viewCloud, std::int32_t view, const Matrix4x4& pose) {
  // The index stored with the point must be the view's key in ViewMap, because
  // SelectCandidateViews looks up search results by it.
  viewCloud.Insert(Point(pose[3], pose[7], pose[11], pose[2], pose[6], pose[10]), view);
  lastPose = pose;
  lastViewId = view;
}

}  // namespace quarra
