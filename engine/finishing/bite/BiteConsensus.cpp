/*
 * Refines the relation between the two jaws by solving attached equation systems over one shared
 * parameter vector. The three entry points differ in which systems they attach and how often they
 * solve, but follow the same order: configure the solver, attach the systems, initialize it with
 * the vector's length, solve, then fold the two jaw corrections into d. The solver gets raw
 * pointers, so the list that owns the systems has to live through the fold, which reads the
 * parameters from the first system.
 */
#include "engine/finishing/bite/BiteConsensus.h"

#include "engine/finishing/bite/BiteColourFilter.h"
#include "engine/finishing/bite/ContactEquations.h"
#include "engine/finishing/bite/JawIntersectionEquations.h"

namespace quarra {
namespace {

void SetUp(TSolverBFGS& solver, std::int32_t iterations, double tolerance, std::int32_t trials) {
  solver.maxIterations = iterations;
  solver.tolerance = tolerance;
  solver.costTargetRatio = 0.0;
  solver.stepFactor = 0.5;
  solver.maxLineSearchIterations = trials;
  solver.lineSearchType = LINE_SEARCH_INTERPOLATION_WOLFE;
  solver.memorySize = 8;
  solver.restart = true;
}

void Configure(BiteEquations& e, double regularization, double weight) {
  e.regularizationType = 0;
  e.regularizationWeight = regularization;
  e.Invalidate();
  // The step that ComputeDataGradient adds to one parameter at a time for its forward differences.
  e.eps = 0.01;
  e.Invalidate();
  e.SetWeight(weight);
}

// One solve from a fresh history; the relative decrease of the cost, or `last` when
// the cost was 0 before.
double SolveOnce(TSolverBFGS& solver, double last) {
  solver.InvalidateAll();
  // A cost falling from 4 to 3 returns 0.25; a cost that rises returns a negative value, which
  // fails the callers' 1 % test.
  const double c0 = solver.Cost();
  solver.Reset();
  solver.InvalidateAll();
  solver.Solve();
  const double c1 = solver.Cost();
  return c0 != 0.0 ? (c0 - c1) / c0 : last;
}

Matrix4x4 Inverted(Matrix4x4 m) {
  m.Invert();
  return m;
}

}  // namespace

void AddBiteEquations(const std::vector<BitePairEntries>& pairs, const BiteCatalogEntry& upper,
                      const BiteCatalogEntry& lower, double weight, TSolverBFGS& solver, BiteSystems& systems) {
  const std::size_t first = systems.size();
  for (const BitePairEntries& p : pairs) {
    systems.push_back(std::make_unique<BiteEquations>(p.toUpper, upper));
    systems.push_back(std::make_unique<BiteEquations>(p.toLower, lower));
  }
  // Starts at the first system appended here, so that systems already in the list are not attached
  // a second time.
  for (std::size_t i = first; i < systems.size(); ++i) {
    Configure(*systems[i], 0.0, weight);
    solver.Attach(systems[i].get());
  }
}

void FoldJawCorrections(const TSolverBFGS& solver, const BiteCatalogEntry& upper, const BiteCatalogEntry& lower,
                        Matrix4x4& d) {
  const TEquations<double>* first = solver.GetEquations(0);
  if (first == nullptr) return;
  // d takes lower jaw points into the upper jaw's frame, so the lower correction acts after d. The
  // inverse of the upper correction then moves the result back, which leaves the upper jaw as the
  // fixed reference.
  Matrix4x4 fold = Inverted(BuildTransform(first->x, upper));
  fold.Multiply(BuildTransform(first->x, lower));
  fold.Multiply(d);
  d = fold;
}

bool ComputeConsensusOpenBite(const BiteCatalogEntry& upper, const BiteCatalogEntry& lower,
                              const std::vector<BitePairEntries>& pairs, Matrix4x4& d) {
  TSolverBFGS solver;
  SetUp(solver, 10, 0.002, 3);
  BiteSystems systems;
  AddBiteEquations(pairs, upper, lower, 1.0, solver, systems);
  solver.restart = true;
  // Six parameters per block: 12 for the two jaws and 6 for a bite, so three pairs give 30.
  solver.Initialize(static_cast<uint32_t>(6 * pairs.size() + 12));
  solver.Reset();
  solver.Solve();
  FoldJawCorrections(solver, upper, lower, d);
  return true;
}

bool ComputeConsensusMinimizingContact(const BiteCatalogEntry& upper, const BiteCatalogEntry& lower,
                                       const std::vector<BitePairEntries>& pairs, std::int32_t biteIdCount,
                                       JawGrid& lowerGrid, const BiteGridParameters& gridParameters, Matrix4x4& d) {
  TSolverBFGS solver;
  SetUp(solver, 100, 1e-6, 4);
  BiteSystems systems;
  AddBiteEquations(pairs, upper, lower, 1.0, solver, systems);
  // Taken before the intersection system joins the list; at this point there are two systems per
  // pair, so 6 systems mean 3 pairs.
  const std::size_t pairCount = systems.size() / 2;
  if (!lowerGrid.IsReady()) BuildJawGrid(lower.cloud, &lowerGrid, gridParameters);
  if (upper.cloud != nullptr) RemoveDominantRedPoints(*upper.cloud);
  auto owned = std::make_unique<JawIntersectionEquations>(upper, lower, &lowerGrid);
  // The plain pointer stays valid after ownership moves into the list, because moving a unique_ptr
  // does not move the object.
  JawIntersectionEquations* intersection = owned.get();
  float weight = static_cast<float>(biteIdCount);
  Configure(*intersection, 0.0, weight);
  solver.Attach(intersection);
  systems.push_back(std::move(owned));
  solver.restart = true;
  solver.Initialize(static_cast<uint32_t>(6 * pairCount + 12));
  solver.Reset();
  double quantile = 0.0, decrease = 0.0;
  std::int32_t count = 0;
  for (int pass = 0; pass < 5; ++pass) {
    for (int inner = 0; inner < 5; ++inner) {
      // The flag is tested after the solve, so a pass solves at least once even when nothing is
      // deep.
      const bool deep = intersection->UpdatePenetrationMask(quantile, count);
      decrease = SolveOnce(solver, decrease);
      if (!deep) break;
    }
    // With three bite ids the passes solve at weights of about 3, 9.5, 30, 95 and 300, unless the
    // test below ends them sooner.
    weight *= 3.1622777f;
    intersection->SetWeight(weight);
    // Written as a negated comparison so that a NaN decrease ends the passes too.
    if (!(decrease > static_cast<double>(0.01f))) break;
  }
  intersection->UpdatePenetrationMask(quantile, count);
  FoldJawCorrections(solver, upper, lower, d);
  return true;
}

bool ComputeConsensusUsingInteractiveContact(const BiteCatalogEntry& upper, const BiteCatalogEntry& lower,
                                             JawGrid& upperGrid, JawGrid& lowerGrid,
                                             const BiteGridParameters& gridParameters, Matrix4x4& d) {
  TSolverBFGS solver;
  SetUp(solver, 100, 1e-6, 4);
  const bool upperContacts = !upper.contactPoints.empty(), lowerContacts = !lower.contactPoints.empty();
  // The upper jaw's contact points are measured in the lower jaw's grid and the other way round,
  // so a grid is built just when the opposite jaw has points.
  if (!lowerGrid.IsReady() && upperContacts) BuildJawGrid(lower.cloud, &lowerGrid, gridParameters);
  if (!upperGrid.IsReady() && lowerContacts) BuildJawGrid(upper.cloud, &upperGrid, gridParameters);
  BiteSystems systems;
  auto contact = [&](const BiteCatalogEntry& first, const BiteCatalogEntry& second, JawGrid& grid) {
    auto e = std::make_unique<ContactEquations>(first, second, &grid);
    Configure(*e, 0.01, 1.0);
    const bool none = e->HasNoContact();
    solver.Attach(e.get());
    systems.push_back(std::move(e));
    return none;
  };
  const bool a = upperContacts ? contact(upper, lower, lowerGrid) : true;
  const bool b = lowerContacts ? contact(lower, upper, upperGrid) : true;
  // A jaw without points counts as having no contact; one jaw with contact is enough to go on.
  // Leaving here, before the solver is initialized, keeps d as it was.
  if (a && b) return false;
  solver.restart = true;
  // Two jaw blocks of six parameters; no bite takes part.
  solver.Initialize(12);
  solver.Reset();
  double decrease = 0.0;
  for (int solve = 0; solve < 5; ++solve) {
    decrease = SolveOnce(solver, decrease);
    if (decrease <= 0.01) break;
  }
  FoldJawCorrections(solver, upper, lower, d);
  return true;
}

}  // namespace quarra
