#pragma once
// The least-squares corrections of a blended jaw relation d (the lower jaw's pose in
// the upper jaw's frame), over one parameter vector: block 0 the upper jaw, block 1 the
// lower jaw, block 2 + j the j-th bite catalog used. Each builds its equation systems,
// solves with L-BFGS and folds the two jaw corrections into d:
// d := inverse(upper correction) · lower correction · d.
//
// The callers prepare the entries (clouds in the common frame, centres, contact
// points); the grids are the caller's and kept: a missing one (not ready) is built
// here from the other jaw's cloud, which loses its dominant reddish points for good.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/numerics/TSolverBFGS.h"
#include "engine/finishing/bite/BiteEquations.h"
#include "engine/finishing/bite/JawGrid.h"

namespace quarra {

// One bite catalog registered to both jaws: the same block and cloud, its pose to the
// upper jaw in the first entry and to the lower jaw in the second.
struct BitePairEntries {
  BiteCatalogEntry toUpper;
  BiteCatalogEntry toLower;
};

// The systems attached to a solver, owned until the solve is done.
using BiteSystems = std::vector<std::unique_ptr<BiteEquations>>;

// Two systems per pair (the bite to the upper, then to the lower jaw), each with no
// regularisation, step 0.01 and the weight, attached in that order.
void AddBiteEquations(const std::vector<BitePairEntries>& pairs, const BiteCatalogEntry& upper,
                      const BiteCatalogEntry& lower, double weight, TSolverBFGS& solver, BiteSystems& systems);

// The fold from the first attached system's parameters; nothing without systems.
void FoldJawCorrections(const TSolverBFGS& solver, const BiteCatalogEntry& upper, const BiteCatalogEntry& lower,
                        Matrix4x4& d);

// Bite equations only, one solve of at most 10 iterations. True.
bool ComputeConsensusOpenBite(const BiteCatalogEntry& upper, const BiteCatalogEntry& lower,
                              const std::vector<BitePairEntries>& pairs, Matrix4x4& d);

// Bite equations and the jaw intersection in the lower jaw's grid, whose weight starts
// at the number of bite ids and grows by sqrt(10) after each outer pass (at most 5
// passes of at most 5 solves; another solve while the penetration is deep, another
// pass while the last solve lowered the cost by more than 1 %). True.
bool ComputeConsensusMinimizingContact(const BiteCatalogEntry& upper, const BiteCatalogEntry& lower,
                                       const std::vector<BitePairEntries>& pairs, std::int32_t biteIdCount,
                                       JawGrid& lowerGrid, const BiteGridParameters& gridParameters, Matrix4x4& d);

// Contact equations for the jaws that hold contact points, each in the other jaw's
// grid; false (d unchanged) when no contact sample lies near the other jaw.
bool ComputeConsensusUsingInteractiveContact(const BiteCatalogEntry& upper, const BiteCatalogEntry& lower,
                                             JawGrid& upperGrid, JawGrid& lowerGrid,
                                             const BiteGridParameters& gridParameters, Matrix4x4& d);

}  // namespace quarra
