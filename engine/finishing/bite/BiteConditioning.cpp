/*
 * Carries the display through a change of bite: the transform and pose recorded for a catalog are
 * what a later registration is measured against. A registration writes new poses into the
 * catalogs; Corrections then combines them with the stored hand-over transforms, so it has to run
 * before RestoreRecordedPoses puts the old poses back. The catalogs and the recognizer are
 * references that must outlive this object.
 */
#include "engine/finishing/bite/BiteConditioning.h"

namespace quarra {

void BiteConditioning::SetBiteMatrix(const Matrix4x4& transform, int id) {
  handoverTransforms[id] = transform;
  // Without the catalog an older recorded pose stays, while the hand-over transform is already
  // replaced.
  if (catalogs_.Exists(id)) recordedPoses[id] = catalogs_.GetPose(id);
}

void BiteConditioning::RestoreRecordedPoses(bool keepContacts) {
  for (const auto& [id, pose] : recordedPoses) {
    if (!catalogs_.Exists(id)) continue;
    catalogs_.SetPose(id, pose);
    if (!keepContacts) catalogs_.SetContactPoints(id, {});
  }
}

void BiteConditioning::SetContactPoints(const std::vector<BitePoint>& points, int id) {
  if (!catalogs_.Exists(id)) return;
  Matrix4x4 m = handoverTransforms[id];
  m.Invert();
  std::vector<BitePoint> moved;
  moved.reserve(points.size());
  for (const BitePoint& p : points) {
    BitePoint q;
    m.TransformPoint(p[0], p[1], p[2], q.data());
    moved.push_back(q);
  }
  catalogs_.SetContactPoints(id, moved);
}

bool BiteConditioning::Corrections(Matrix4x4& upperOut, Matrix4x4& lowerOut) {
  const Matrix4x4 r = catalogs_.JawFrame();
  auto correction = [&](int id) {
    // Read right to left: a displayed point returns to catalog coordinates, takes the new pose,
    // then enters the display frame.
    Matrix4x4 m = r;
    m.Multiply(catalogs_.GetPose(id));
    Matrix4x4 handover = handoverTransforms[id];
    handover.Invert();
    m.Multiply(handover);
    return m;
  };
  if (!catalogs_.Exists(BiteRecognize::kUpperJaw)) return false;
  upperOut = correction(BiteRecognize::kUpperJaw);
  if (!catalogs_.Exists(BiteRecognize::kLowerJaw)) return false;
  lowerOut = correction(BiteRecognize::kLowerJaw);
  return true;
}

bool BiteConditioning::ComputeInteractiveAdjustment(Matrix4x4& upperOut, Matrix4x4& lowerOut) {
  // Drops the done flag, otherwise an earlier success would skip the registration.
  recognizer_.ResetBite();
  Matrix4x4 upper, lower;
  if (recognizer_.RunGlobalBite(catalogs_, {101, 102, 103}, upper, lower, true) != 3) {
    RestoreRecordedPoses(false);
    return false;
  }
  return Corrections(upperOut, lowerOut);
}

bool BiteConditioning::UpdateOpenBite(const std::vector<std::int32_t>& biteIds, Matrix4x4& upperOut,
                                      Matrix4x4& lowerOut) {
  // A separate recognizer keeps the shared one's flags, clouds and grids untouched; the catalogs
  // are shared, so their poses are restored below.
  BiteRecognize once;
  Matrix4x4 upper, lower;
  if (once.RunGlobalBite(catalogs_, biteIds, upper, lower, false) != 3) {
    RestoreRecordedPoses(true);
    return false;
  }
  if (!Corrections(upperOut, lowerOut)) return false;
  RestoreRecordedPoses(true);
  return true;
}

}  // namespace quarra
