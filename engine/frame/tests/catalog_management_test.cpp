/*
 * Exercises a catalog manager that keys catalogs by integer id: creating, finding, swapping and
 * removing them, and keeping track of which catalog is a copy based on which other. The fixture
 * gives each test a new manager over the process-wide SystemParameters, plus a log capture whose
 * message counts tell one refusal from another. Tests hold the raw pointers returned by the create
 * calls and compare them with later lookups, so they check identity and not just presence. The
 * last two tests cover answers worked out from the catalogs present, their matrices, points and
 * scores.
 */
#include <gtest/gtest.h>

#include "engine/core/config/SystemParameters.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/frame/CatalogManagment.h"
#include "engine/frame/HybirdViews.h"
#include "engine/frame/tests/support/ViewPoints.h"

namespace {

using quarra::CatalogManagment;
using quarra::GroupedViews;
using quarra::HybirdViews;
using quarra::Matrix4x4;

class CatalogManagmentTest : public ::testing::Test {
 protected:
  // Declared before the manager, so it is built first and destroyed last, and is in place for the
  // manager's whole life.
  quarra::testing::LogCapture log_;
  CatalogManagment catalogs_{&quarra::SystemParameters::Instance()};
};

TEST_F(CatalogManagmentTest, CreatesTheKindOfEachDefaultIdOnce) {
  EXPECT_EQ(catalogs_.GetDefaultCatalogIds(), (std::vector<int>{0, 1, 3, 4, 6, 7, 101, 102, 103}));
  EXPECT_EQ(catalogs_.CountCatalogs(), 0);
  for (int id : catalogs_.GetDefaultCatalogIds()) {
    GroupedViews* catalog = catalogs_.CreateCatalog(id);
    ASSERT_NE(catalog, nullptr) << id;
    EXPECT_EQ(catalog->GetCatalogId(), id);
    // The range also spans 5, which is not a default id, so within this loop it picks out 3, 4, 6
    // and 7.
    const bool restorative = id >= 3 && id <= 7;
    EXPECT_EQ(dynamic_cast<HybirdViews*>(catalog) != nullptr, restorative) << id;
    EXPECT_EQ(catalog->IsHybrid(), restorative) << id;
    EXPECT_EQ(catalogs_.CreateCatalog(id), catalog) << "a second call returns the same catalog";
    EXPECT_EQ(catalogs_.Find(id), catalog);
  }
  // Each id was requested twice above, so 9 also shows that a repeated create adds nothing.
  EXPECT_EQ(catalogs_.CountCatalogs(), 9);

  // An id outside the default list is refused with one log line, and the refusal leaves no catalog
  // behind for Find.
  EXPECT_EQ(catalogs_.CreateCatalog(2), nullptr);
  EXPECT_EQ(log_.Count("Undefined Catalog : 2"), 1);
  EXPECT_EQ(catalogs_.Find(2), nullptr);

  catalogs_.ClearAll();
  EXPECT_EQ(catalogs_.CountCatalogs(), 0);
  EXPECT_TRUE(catalogs_.GetCatalogs().empty());
  EXPECT_NE(catalogs_.CreateCatalog(0), nullptr) << "entries stay after ClearAll";
}

TEST_F(CatalogManagmentTest, RootFolderReachesExistingAndNewCatalogs) {
  // Catalog 0 exists before the folder is set, while 1 and 3 are made afterwards, so both the
  // update of existing catalogs and the hand-over to new ones are covered. It also serves as the
  // non-empty base that the copy at 3 needs.
  GroupedViews* lower = catalogs_.CreateCatalog(0);
  catalogs_.SetRootFolder("/data/scan");
  EXPECT_EQ(lower->GetRootFolder(), "/data/scan");
  EXPECT_EQ(catalogs_.CreateCatalog(1)->GetRootFolder(), "/data/scan");
  EXPECT_EQ(catalogs_.CreateRestorativeCatalog(3, 0)->GetRootFolder(), "/data/scan");
}

TEST_F(CatalogManagmentTest, RestorativeCopiesNeedAnotherNonEmptyBase) {
  // Id 0 is a default id with no catalog yet, and 55 is not a default id at all. Both are reported
  // as an empty base.
  EXPECT_EQ(catalogs_.CreateRestorativeCatalog(3, 0), nullptr);
  EXPECT_EQ(log_.Count("Base catalog (0) is empty."), 1);
  EXPECT_EQ(catalogs_.CreateRestorativeCatalog(3, 55), nullptr);
  EXPECT_EQ(log_.Count("Base catalog (55) is empty."), 1);

  // With the base in place, the next refusal can only come from the target and base ids being
  // equal, which the separate message confirms.
  GroupedViews* base = catalogs_.CreateCatalog(0);
  EXPECT_EQ(catalogs_.CreateRestorativeCatalog(0, 0), nullptr);
  EXPECT_EQ(log_.Count("Catalog could not copy into itself : 0"), 1);

  auto* copy = dynamic_cast<HybirdViews*>(catalogs_.CreateRestorativeCatalog(3, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->BaseViews(), base);
  EXPECT_EQ(copy->ParametersBlock(), base->ParametersBlock()) << "all catalogs share the blocks";
  // Repeating the same id and base hands back the existing copy, which is why the count below is
  // 3: ids 0, 3 and 8.
  EXPECT_EQ(catalogs_.CreateRestorativeCatalog(3, 0), copy);
  EXPECT_TRUE(catalogs_.IsBaseOfRestorative(0));
  EXPECT_FALSE(catalogs_.IsBaseOfRestorative(3));

  // Any id may carry a copy, and it counts as a catalog.
  ASSERT_NE(catalogs_.CreateRestorativeCatalog(8, 3), nullptr);
  EXPECT_EQ(catalogs_.GetBaseCatalog(8), 3);
  EXPECT_EQ(catalogs_.CountCatalogs(), 3);
}

TEST_F(CatalogManagmentTest, RemovingABaseRemovesItsCopiesFirst) {
  catalogs_.CreateCatalog(0);
  catalogs_.CreateCatalog(1);
  catalogs_.CreateRestorativeCatalog(3, 0);
  catalogs_.CreateRestorativeCatalog(8, 3);
  // Plain auto makes this the test's own copy of the collection, so its entry for 8 can still be
  // read after the manager has dropped that catalog.
  const auto held = catalogs_.GetCatalogs();
  ASSERT_EQ(held.size(), 4u);

  EXPECT_FALSE(catalogs_.RemoveCatalog(55));
  // The bases form a chain, 8 on 3 on 0. Removing 0 must therefore take 8 as well, though 8 does
  // not name 0 as its base; 1 is outside the chain and stays.
  EXPECT_TRUE(catalogs_.RemoveCatalog(0));
  for (int id : {0, 3, 8}) EXPECT_EQ(catalogs_.Find(id), nullptr) << id;
  EXPECT_NE(catalogs_.Find(1), nullptr);
  EXPECT_FALSE(catalogs_.IsBaseOfRestorative(0));
  EXPECT_FALSE(catalogs_.IsBaseOfRestorative(3));
  // -1 is the answer for an id with no recorded base.
  EXPECT_EQ(catalogs_.GetBaseCatalog(3), -1);
  EXPECT_EQ(catalogs_.GetBaseCatalog(8), -1);
  EXPECT_EQ(held.at(8)->GetCatalogId(), 8) << "a holder keeps its catalog alive";

  // A copy's id cannot be made again without its base, and says nothing.
  log_.Clear();
  EXPECT_EQ(catalogs_.CreateCatalog(8), nullptr);
  EXPECT_EQ(log_.Lines().size(), 0u);
  EXPECT_TRUE(catalogs_.RemoveCatalog(8)) << "the emptied entry stays";
}

TEST_F(CatalogManagmentTest, SwapMovesCatalogsAndTheirRecords) {
  GroupedViews* upper = catalogs_.CreateCatalog(1);
  catalogs_.CreateCatalog(0);
  GroupedViews* copy = catalogs_.CreateRestorativeCatalog(3, 0);
  catalogs_.CreateRestorativeCatalog(8, 3);
  upper->SetDirectionScore(2.0f);
  copy->SetDirectionScore(3.0f);

  // Before the swap 3 is a copy of 0, 1 has no base, and 8 is a copy of 3. Afterwards the copy
  // sits at 1 and still has base 0, 3 has none, and 8 names 1. Both direction scores, 2 and 3,
  // return to 0.
  catalogs_.Swap(3, 1);
  EXPECT_EQ(catalogs_.Find(1), copy);
  EXPECT_EQ(catalogs_.Find(3), upper);
  EXPECT_EQ(copy->GetDirectionScore(), 0.0f);
  EXPECT_EQ(upper->GetDirectionScore(), 0.0f);
  EXPECT_EQ(catalogs_.GetBaseCatalog(1), 0);
  EXPECT_EQ(catalogs_.GetBaseCatalog(3), -1);
  EXPECT_EQ(catalogs_.GetBaseCatalog(8), 1) << "dependants follow their base";

  // Id 9 has no entry, so the swap is refused as a whole and catalog 0 and the recorded bases stay
  // as they were.
  catalogs_.Swap(0, 9);
  EXPECT_EQ(log_.Count("Catalog 0 or 9 cannot be addressed."), 1);
  EXPECT_NE(catalogs_.Find(0), nullptr);
  EXPECT_EQ(catalogs_.GetBaseCatalog(1), 0);

  // Two copies exchange their bases; removing after the swaps still ends.
  catalogs_.CreateRestorativeCatalog(4, 3);
  // Going in, 1 is based on 0 and 4 on 3; coming out, 1 is based on 3 and 4 on 0. That is why
  // removing 0 now takes 4.
  catalogs_.Swap(1, 4);
  EXPECT_EQ(catalogs_.GetBaseCatalog(1), 3);
  EXPECT_EQ(catalogs_.GetBaseCatalog(4), 0);
  EXPECT_TRUE(catalogs_.RemoveCatalog(0));
  EXPECT_EQ(catalogs_.Find(4), nullptr);
}

TEST_F(CatalogManagmentTest, RestorativeKindGoesByIdOnly) {
  catalogs_.CreateCatalog(0);
  // Id 8 really holds a copy here, yet it is answered false and logged as undefined below, while
  // 3, 4, 6 and 7 are answered true with no catalog made.
  catalogs_.CreateRestorativeCatalog(8, 0);
  const struct {
    int id;
    bool restorative;
  } cases[] = {{0, false}, {1, false}, {101, false}, {103, false}, {3, true}, {4, true}, {6, true}, {7, true}};
  for (const auto& c : cases) EXPECT_EQ(catalogs_.IsRestorativeCatalog(c.id), c.restorative) << c.id;
  EXPECT_EQ(log_.Count("Undefined Catalog"), 0);
  EXPECT_FALSE(catalogs_.IsRestorativeCatalog(8));
  EXPECT_EQ(log_.Count("Undefined Catalog : 8"), 1);
}

TEST_F(CatalogManagmentTest, JawAlignmentIsNeededUnlessBothJawsAndNoBite) {
  EXPECT_TRUE(catalogs_.NeedsJawAlignment());
  catalogs_.CreateCatalog(0);
  EXPECT_TRUE(catalogs_.NeedsJawAlignment());
  catalogs_.CreateCatalog(1);
  EXPECT_FALSE(catalogs_.NeedsJawAlignment());
  catalogs_.CreateCatalog(3);
  EXPECT_FALSE(catalogs_.NeedsJawAlignment()) << "restorative catalogs do not count";
  // Added last, when the answer is already false, so the change back to true is due to 102 alone.
  catalogs_.CreateCatalog(102);
  EXPECT_TRUE(catalogs_.NeedsJawAlignment());
}

TEST_F(CatalogManagmentTest, JawFrameComesFromTheBetterJawWithPoints) {
  // Elements 3, 7 and 11 are the translation column of a matrix stored row by row.
  auto translation = [](const Matrix4x4& m) { return std::array<float, 3>{m[3], m[7], m[11]}; };
  EXPECT_EQ(catalogs_.GetJawFrame(), Matrix4x4::Identity());

  // D rotates a quarter turn about z; R moves by 5 along x. D × R⁻¹ takes the
  // origin to (0, -5, 0) (R⁻¹ × D would give (-5, 0, 0)).
  Matrix4x4 direction;
  direction.Rotate(90.0f, 0.0f, 0.0f, 1.0f);
  Matrix4x4 registration;
  registration.Translate(5.0f, 0.0f, 0.0f);
  GroupedViews* upper = catalogs_.CreateCatalog(1);
  upper->SetDirectionMatrix(direction);
  upper->SetRegistrationMatrix(registration);
  EXPECT_EQ(catalogs_.GetJawFrame(), Matrix4x4::Identity()) << "no points yet";

  quarra::testing::AddViewPoints(*upper, 10);
  const auto t = translation(catalogs_.GetJawFrame());
  EXPECT_NEAR(t[0], 0.0f, 1e-5f);
  // R⁻¹ first moves the origin to (-5, 0, 0), then the quarter turn carries that to (0, -5, 0).
  // The comparison is approximate because the rotation goes through floating-point sine and
  // cosine.
  EXPECT_NEAR(t[1], -5.0f, 1e-5f);
  EXPECT_NEAR(t[2], 0.0f, 1e-5f);

  Matrix4x4 lowerDirection;
  lowerDirection.Translate(0.0f, 0.0f, 7.0f);
  GroupedViews* lower = catalogs_.CreateCatalog(0);
  lower->SetDirectionMatrix(lowerDirection);
  quarra::testing::AddViewPoints(*lower, 10);
  // Both jaws now have points, so the scores decide: 1 against 2 gives the lower's z of 7, and 2
  // against 2 gives the upper's y of -5.
  lower->SetDirectionScore(1.0f);
  upper->SetDirectionScore(2.0f);
  EXPECT_EQ(translation(catalogs_.GetJawFrame())[2], 7.0f) << "lower has the smaller score";
  lower->SetDirectionScore(2.0f);
  EXPECT_NEAR(translation(catalogs_.GetJawFrame())[1], -5.0f, 1e-5f) << "a tie takes the upper";
}

}  // namespace
