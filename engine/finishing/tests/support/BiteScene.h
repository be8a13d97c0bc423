#pragma once
// Two curved jaws in occlusion and three buccal bites as the bite refinement gets them:
// the upper jaw is the common frame, the lower one is placed by a start relation (its
// catalog pose), each bite holds a band of both jaws as it saw them (the lower jaw by
// the true relation) placed by its catalog pose, with its registrations to both jaws.
#include <array>
#include <memory>
#include <vector>

#include "engine/finishing/bite/BiteConsensus.h"
#include "engine/finishing/tests/support/PlainBiteCatalog.h"

namespace quarra::testing {

Matrix4x4 Motion(float degrees, std::array<float, 3> axis, std::array<float, 3> shift);

struct BiteScene {
  // The upper jaw meets the lower one 0.02 above it at the jaws' centre and rises to
  // 0.12 above it at the corners of a 6 × 6 square; `side` points a row, 0.1 apart.
  explicit BiteScene(const Matrix4x4& start, int side = 60);

  const Matrix4x4 truth;
  PlainBiteCatalog upperCatalog, lowerCatalog;
  std::array<PlainBiteCatalog, 3> biteCatalogs;
  std::unique_ptr<PtCloud> upperCloud, lowerCloud;
  std::array<std::unique_ptr<PtCloud>, 3> biteClouds;
  BiteCatalogEntry upper, lower;
  std::vector<BitePairEntries> pairs;
};

}  // namespace quarra::testing
