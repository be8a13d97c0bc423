#include "engine/imaging/preparation/PreparePatternImages.h"

#include <cstring>

#include "engine/core/util/Log.h"
#include "engine/imaging/preparation/PatternFilters.h"

namespace quarra {
namespace {

constexpr float kFactor = 1.0f;

bool InputsAgree(PatternImages& im, const char* what) {
  const int w = im.pattern[0].GetDim(0), h = im.pattern[0].GetDim(1);
  bool ok = w > 0 && h > 0;
  for (int i = 0; i < 3; ++i)
    ok = ok && im.pattern[i].GetData() && im.pattern[i].GetDim(0) == w && im.pattern[i].GetDim(1) == h;
  for (auto& q : im.pairs) ok = ok && q.GetData() && q.GetDim(0) == w && q.GetDim(1) == h;
  if (!ok) QLOG_ERROR("{}: the pattern and pair images are not all one size", what);
  return ok;
}

template <typename T>
bool Copy(const TImage<T, 2>& from, TImage<T, 2>& to) {
  if (!to.Allocate(from.GetDims(), from.GetSpacing())) {
    QLOG_ERROR("PreparePatternImages: cannot allocate {} x {}", from.GetDim(0), from.GetDim(1));
    return false;
  }
  std::memcpy(to.GetData(), from.GetData(), from.GetElementCount() * sizeof(T));
  return true;
}

// Steps shared by both element types. P are the six pattern images, Q the four pair
// images, S the scratch image.
template <typename Image>
bool Separate(Image* P, Image* Q, Image& S) {
  SuppressPair(Q[0], Q[1], kFactor);
  SuppressPair(Q[2], Q[3], kFactor);

  // P3..P5: each pattern's excess over the neighbourhood of each of the other two,
  // cleaned of specks, the two excesses added.
  const int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    Image& out = P[3 + i];
    if (!Copy(P[i], out) || !Copy(P[i], S)) return false;
    SubtractDilated(out, P[others[i][0]], kFactor);
    RemoveSpecks(out);
    SubtractDilated(S, P[others[i][1]], kFactor);
    RemoveSpecks(S);
    AddSaturated(out, S);
  }
  // P0..P2: those results less the neighbourhoods of the other two results.
  for (int i = 0; i < 3; ++i) {
    if (!Copy(P[3 + i], P[i])) return false;
    SubtractDilated(P[i], P[3 + others[i][0]], kFactor);
    SubtractDilated(P[i], P[3 + others[i][1]], kFactor);
  }
  return true;
}

bool Convert(PatternImages& im, int patterns) {
  for (int i = 0; i < patterns; ++i) {
    ToFloat(im.pattern[i], im.patternFloat[i]);
    if (!im.patternFloat[i].GetData()) return false;
  }
  for (int k = 0; k < 4; ++k) {
    ToFloat(im.pairs[k], im.pairsFloat[k]);
    if (!im.pairsFloat[k].GetData()) return false;
  }
  return true;
}

}  // namespace

bool PreparePatternImagesByte(PatternImages& images) {
  if (!InputsAgree(images, "PreparePatternImagesByte")) return false;
  return Separate(images.pattern, images.pairs, images.scratch) && Convert(images, 6);
}

bool PreparePatternImagesFloat(PatternImages& images) {
  if (!InputsAgree(images, "PreparePatternImagesFloat")) return false;
  // The working images 3..5 are rebuilt from 0..2 by the steps, so only the inputs
  // are converted.
  return Convert(images, 3) && Separate(images.patternFloat, images.pairsFloat, images.scratchFloat);
}

}  // namespace quarra
