// Bite registration and adjustment, neighbour images.
#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/frame/EngineBite.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::BitePoint;
using quarra::Guard;
using quarra::GuardVoid;
using quarra::Matrix4x4;
using quarra::NotAvailable;
using quarra::QuarraAlgorithm;
using quarra::WithEngine;

namespace {

// Computes bite registrations and bite adjustments for the host and looks up neighbour images. The
// registration and adjustment exports work on the one state behind engine.Bite() while holding its
// lock, collect their matrices in locals and pass them out through CopyOut, so each matrix buffer
// of the host needs room for 16 floats. KXBiteRecognize also holds the API mutex and does its work
// in a point cloud task. KXClearBiteRegistration and KXGetNeighborImages do not touch that state
// here.
void CopyOut(const Matrix4x4& m, float* out) {
  for (int i = 0; i < 16; ++i) out[i] = m[i];
}

}  // namespace

extern "C" {

ODONTEX_API KXBiteResult KXBiteRecognize(const int* catalogs, int count, float* bitePoses, float* poseA,
                                         float* poseB, bool realTime, bool option) {
  // A negative count has to leave here: converted to std::size_t for the pose list below it would
  // become a huge length.
  if (count < 0) return 0;
  return Guard("KXBiteRecognize", 0, [&] {
    return WithEngine("KXBiteRecognize", 0, [&](QuarraAlgorithm& engine) {
      std::lock_guard api(quarra::ApiMutex());
      std::vector<std::int32_t> bites;
      // Ids outside 101..103 are dropped and a null list counts as empty. From {5, 102, 103} the
      // list becomes {102, 103}.
      for (int i = 0; catalogs != nullptr && i < count; ++i)
        if (catalogs[i] >= 101 && catalogs[i] <= 103) bites.push_back(catalogs[i]);
      Matrix4x4 a, b;
      std::vector<Matrix4x4> poses(static_cast<std::size_t>(count));
      KXBiteResult result = 0;
      // The task writes result, a, b and poses by reference and they are read right after the
      // call, so it must have run by the time the call returns. The API mutex is taken before
      // bite.lock; keep that order.
      engine.TaskManager()->EnqueuePtCloudTaskSync(quarra::TaskPtCloud::Task::Custom, -1, [&] {
        quarra::EngineBite& bite = engine.Bite();
        std::lock_guard lock(bite.lock);
        // From count entries down to one per accepted bite. The registering branch has at least
        // one bite, so poses.front() exists there.
        poses.resize(bites.size());
        // Without a bite only a and b are computed. In real time the first accepted bite is
        // registered, 102 in the example above, and later ones are not looked at.
        if (bites.empty()) {
          result = bite.recognize->ComputeDirectionsOnly(bite.seam, a, b);
        } else if (realTime) {
          result = bite.recognize->RegisterSingleBite(bite.seam, bites.front(), a, b, poses.front(), option);
        }
      });
      if (poseA) CopyOut(a, poseA);
      if (poseB) CopyOut(b, poseB);
      // Just one pose is written, however large count is. If no id was accepted, it is a
      // default-constructed matrix.
      if (bitePoses && realTime && count >= 1) CopyOut(poses.empty() ? Matrix4x4() : poses.front(), bitePoses);
      return result;
    });
  });
}

ODONTEX_API bool KXGetInteractiveBiteAdjustmentMatrix(float* matrixA, float* matrixB, const KXBitePoint* points,
                                                      int count) {
  if (!matrixA || !matrixB) return false;
  return Guard("KXGetInteractiveBiteAdjustmentMatrix", false, [&] {
    return WithEngine("KXGetInteractiveBiteAdjustmentMatrix", false, [&](QuarraAlgorithm& engine) {
      std::vector<BitePoint> upper, lower;
      // Kind 1 goes to the upper jaw and kind 0 to the lower; points of another kind are ignored.
      // A null list leaves both sides empty, and these empty lists are still set below.
      for (int i = 0; points != nullptr && i < count; ++i) {
        if (points[i].kind == 1) upper.push_back({points[i].x, points[i].y, points[i].z});
        if (points[i].kind == 0) lower.push_back({points[i].x, points[i].y, points[i].z});
      }
      quarra::EngineBite& bite = engine.Bite();
      std::lock_guard lock(bite.lock);
      bite.conditioning->SetContactPoints(upper, quarra::BiteRecognize::kUpperJaw);
      bite.conditioning->SetContactPoints(lower, quarra::BiteRecognize::kLowerJaw);
      Matrix4x4 a, b;
      // Both host matrices stay untouched when the adjustment fails.
      if (!bite.conditioning->ComputeInteractiveAdjustment(a, b)) return false;
      CopyOut(a, matrixA);
      CopyOut(b, matrixB);
      return true;
    });
  });
}

ODONTEX_API void KXResetInteractiveBiteAdjustment(void) {
  GuardVoid("KXResetInteractiveBiteAdjustment", [&] {
    WithEngine("KXResetInteractiveBiteAdjustment", [&](QuarraAlgorithm& engine) {
      quarra::EngineBite& bite = engine.Bite();
      std::lock_guard lock(bite.lock);
      bite.conditioning->RestoreRecordedPoses(false);
    });
  });
}

ODONTEX_API bool KXGetOpenBiteUpdateMatrix(const int* values, int count, float* matrix) {
  if (!values || !matrix) return false;
  return Guard("KXGetOpenBiteUpdateMatrix", false, [&] {
    return WithEngine("KXGetOpenBiteUpdateMatrix", false, [&](QuarraAlgorithm& engine) {
      // A negative count is raised to 0, so -3 gives an empty id list instead of a reversed range.
      const std::vector<std::int32_t> ids(values, values + std::max(count, 0));
      quarra::EngineBite& bite = engine.Bite();
      std::lock_guard lock(bite.lock);
      Matrix4x4 a, b;
      if (!bite.conditioning->UpdateOpenBite(ids, a, b)) return false;
      // The host gets one matrix: the inverse of a combined with b. Invert changes a in place, so
      // it has to come before Multiply.
      a.Invert();
      a.Multiply(b);
      CopyOut(a, matrix);
      return true;
    });
  });
}

// Starts the refine state afresh (stop request, Output folder, statuses).
ODONTEX_API int KXClearBiteRegistration(void) {
  return quarra::Guard("KXClearBiteRegistration", 0, [] {
    std::lock_guard<std::recursive_mutex> lock(quarra::ApiMutex());
    return quarra::WithEngine("KXClearBiteRegistration", 0,
                              [](quarra::QuarraAlgorithm& engine) { return engine.InitRefine() ? 1 : 0; });
  });
}

ODONTEX_API int KXGetNeighborImages(const KXViewQuery* query, int maxCount, void* names) {
  return quarra::Guard("KXGetNeighborImages", 0, [&] {
    if (query == nullptr) return 0;
    return quarra::WithEngine("KXGetNeighborImages", 0, [&](quarra::QuarraAlgorithm& engine) {
      // An unknown catalog gives 0, the same answer as a null query.
      quarra::GroupedViews* views = engine.Catalogs().Find(query->catalog);
      if (views == nullptr) return 0;
      // No slots to fill: nothing to name.
      return views->GetNeighborImages(quarra::Matrix4x4(query->pose), query->range[0], query->range[1],
                                      names != nullptr ? maxCount : 0, static_cast<quarra::ImageNameSlot*>(names));
    });
  });
}

}  // extern "C"
