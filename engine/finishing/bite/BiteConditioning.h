#pragma once
// What the host needs when the bite changes after it was shown a jaw: per catalog the
// transform under which its mesh was handed over and the catalog's pose then; after a
// new registration the corrections to apply to what the host shows, or the recorded
// poses put back.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/finishing/bite/BiteRecognize.h"

namespace quarra {

class BiteConditioning {
 public:
  BiteConditioning(BiteCatalogs& catalogs, BiteRecognize& recognizer) : catalogs_(catalogs), recognizer_(recognizer) {}

  // Records the hand-over transform of the catalog and, when it exists, its pose.
  void SetBiteMatrix(const Matrix4x4& transform, int id);
  // Every recorded catalog that exists gets its recorded pose back, and an empty list
  // of contact points unless keepContacts.
  void RestoreRecordedPoses(bool keepContacts);
  // The host's points (display coordinates) taken back through the catalog's hand-over
  // transform become its contact points; nothing without the catalog.
  void SetContactPoints(const std::vector<BitePoint>& points, int id);
  // A full registration with the three bites and contact; the corrections
  // (R · new pose) · inverse(hand-over) of both jaws. On failure the recorded poses
  // come back without contacts.
  bool ComputeInteractiveAdjustment(Matrix4x4& upperOut, Matrix4x4& lowerOut);
  // A registration of its own over the given bites without contact; the corrections
  // as above, then the recorded poses come back (contacts kept).
  bool UpdateOpenBite(const std::vector<std::int32_t>& biteIds, Matrix4x4& upperOut, Matrix4x4& lowerOut);

  // A missing id reads as the identity.
  std::map<int, Matrix4x4> handoverTransforms;
  std::map<int, Matrix4x4> recordedPoses;

 private:
  // False when a jaw is missing (upper out written when only the lower one is).
  bool Corrections(Matrix4x4& upperOut, Matrix4x4& lowerOut);

  BiteCatalogs& catalogs_;
  BiteRecognize& recognizer_;
};

}  // namespace quarra
