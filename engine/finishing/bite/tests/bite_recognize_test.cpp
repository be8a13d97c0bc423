// The jaws' directions held by the bite registration object, and what a changed
// catalog clears of its state.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

#include "engine/finishing/bite/BiteRecognize.h"
#include "engine/finishing/tests/support/BiteWorld.h"
#include "engine/finishing/tests/support/SyntheticArch.h"

namespace quarra {
namespace {

// Catalogs as plain data: the views of each, and the directions stored into them.
class PlainCatalogs : public testing::BiteWorld {
 public:
  bool Exists(int id) const override { return views.count(id) > 0; }
  const ArchViewSource* DirectionViews(int id) override {
    // Counts each request, also one for a missing catalog, so the tests can tell a new computation
    // from a stored result.
    ++asked[id];
    const auto it = views.find(id);
    // The pointer leads into the map and holds until that catalog is erased or replaced.
    return it == views.end() ? nullptr : &it->second;
  }
  void SetDirection(int id, const Matrix4x4& m, float score) override {
    // A direction for a missing catalog is dropped, so stored lists only catalogs that exist.
    if (Exists(id)) stored[id] = {m, score};
  }
  std::map<int, testing::PlainArchViews> views;
  std::map<int, int> asked;
  std::map<int, std::pair<Matrix4x4, float>> stored;
};

float TeethZ(const Matrix4x4& t, const testing::Arch& arch) {
  float d[3];
  t.TransformDirection(arch.teeth[0], arch.teeth[1], arch.teeth[2], d);
  // The z part of the unit vector, that is the cosine of the angle between the turned teeth
  // direction and +z.
  return d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

TEST(BiteRecognize, DirectionsAreComputedOnceAndStoredInTheJawsAndTheirImplantCatalogs) {
  const testing::Arch upperArch = testing::MakeArch(false, 20.0f, 30.0f, 100000);
  const testing::Arch lowerArch = testing::MakeArch(true, -10.0f, 50.0f, 100000);
  PlainCatalogs catalogs;
  catalogs.views[1] = testing::PlainArchViews(testing::SplitIntoGroups(upperArch));
  catalogs.views[0] = testing::PlainArchViews(testing::SplitIntoGroups(lowerArch));
  // Naming the key is enough to create the catalog with empty views. It exists but has nothing to
  // compute a direction from.
  catalogs.views[4];  // an upper implant catalog, no lower one
  BiteRecognize bite;
  Matrix4x4 upperOut, lowerOut;
  // The result is a bit mask: 2 for the upper jaw and 1 for the lower, so 3 means that both
  // succeeded.
  ASSERT_EQ(bite.ComputeDirectionsOnly(catalogs, upperOut, lowerOut), 3);
  // Upper teeth onto -z, lower ones onto +z, within 1 degree.
  EXPECT_GT(-TeethZ(upperOut, upperArch), std::cos(1.0f * 3.14159265f / 180.0f));
  EXPECT_GT(TeethZ(lowerOut, lowerArch), std::cos(1.0f * 3.14159265f / 180.0f));
  EXPECT_EQ(upperOut, bite.upperDirection);
  EXPECT_GT(bite.upperDirectionScore, 0.0f);
  EXPECT_GT(bite.lowerDirectionScore, 0.0f);
  // Both jaws and the upper implant catalog; the missing lower implant catalog leaves no entry.
  ASSERT_EQ(catalogs.stored.size(), 3u);
  EXPECT_EQ(catalogs.stored.at(1).first, bite.upperDirection);
  EXPECT_EQ(catalogs.stored.at(4).first, bite.upperDirection);
  EXPECT_EQ(catalogs.stored.at(4).second, bite.upperDirectionScore);
  EXPECT_EQ(catalogs.stored.at(0).first, bite.lowerDirection);
  // Only the jaws are asked for views. The implant catalog takes over the upper jaw's direction
  // and score.
  EXPECT_EQ(catalogs.asked, (std::map<int, int>{{0, 1}, {1, 1}}));

  // Done: no new computation until it is asked for or a jaw changes.
  EXPECT_EQ(bite.ComputeDirections(catalogs), 3);
  EXPECT_EQ(catalogs.asked.at(1), 1);
  // Neither an implant catalog nor a bite has a part in the directions, so clearing one keeps
  // them.
  bite.ClearCatalog(3);
  bite.ClearCatalog(102);
  EXPECT_TRUE(bite.directionDone);
  bite.ClearCatalog(0);
  EXPECT_FALSE(bite.directionDone);
  EXPECT_EQ(bite.ComputeDirections(catalogs), 3);
  // Only the lower jaw was cleared, yet the upper one is asked again: one flag covers both
  // directions.
  EXPECT_EQ(catalogs.asked.at(1), 2);
}

TEST(BiteRecognize, AFailedJawClearsItsBitAMissingOneDoesNot) {
  const testing::Arch upperArch = testing::MakeArch(false, 20.0f, 30.0f, 20000);
  PlainCatalogs catalogs;
  catalogs.views[1] = testing::PlainArchViews(testing::SplitIntoGroups(upperArch), 0.0f);  // cell size 0 fails
  BiteRecognize bite;
  Matrix4x4 upperOut, lowerOut;
  // The mask starts at 3 and a failed jaw takes its bit away: 3 - 2 = 1. A missing jaw is passed
  // over and keeps its bit.
  EXPECT_EQ(bite.ComputeDirectionsOnly(catalogs, upperOut, lowerOut), 1) << "the missing lower jaw keeps bit 0";
  EXPECT_EQ(catalogs.stored.count(0), 0u);
  // Storing depends on the whole mask being above 0, not on the jaw's own bit, so the failed upper
  // jaw is stored too.
  EXPECT_EQ(catalogs.stored.count(1), 1u) << "a result above 0 is stored";
  catalogs.views[0] = testing::PlainArchViews(testing::SplitIntoGroups(upperArch), 0.0f);
  EXPECT_EQ(bite.ComputeDirectionsOnly(catalogs, upperOut, lowerOut), 0);
  // The first call left an entry for the upper jaw; without this the check for an empty map would
  // fail.
  catalogs.stored.clear();
  EXPECT_EQ(bite.ComputeDirectionsOnly(catalogs, upperOut, lowerOut), 0);
  EXPECT_TRUE(catalogs.stored.empty()) << "nothing is stored for result 0";
}

TEST(BiteRecognize, ClearingACatalogForgetsWhatWasMadeFromIt) {
  struct Case {
    // The id that is cleared, then what must still be there afterwards. The last column covers the
    // clouds as well as the grids.
    int id;
    bool directionDone, biteDone, grids;
  };
  // A jaw, 0 or 1, takes everything with it. An implant catalog, 3 or 4, takes nothing. Other ids
  // count as bites and only undo the bite result, since directions, grids and clouds come from the
  // jaws.
  const Case cases[] = {{0, false, false, false}, {1, false, false, false}, {3, true, true, true},
                        {4, true, true, true},   {101, true, false, true}, {7, true, false, true}};
  for (const Case& c : cases) {
    BiteRecognize bite;
    // Everything is set beforehand, so whatever is gone afterwards was removed by ClearCatalog.
    bite.directionDone = bite.biteDone = true;
    bite.upperGrid = std::make_unique<JawGrid>();
    bite.lowerGrid = std::make_unique<JawGrid>();
    bite.upperCloud = std::make_shared<PtCloud>(PtCloudParameters{0.05f, 5});
    bite.lowerCloud = std::make_shared<PtCloud>(PtCloudParameters{0.05f, 5});
    bite.ClearCatalog(c.id);
    EXPECT_EQ(bite.directionDone, c.directionDone) << c.id;
    EXPECT_EQ(bite.biteDone, c.biteDone) << c.id;
    // A false here could also mean that just one of the two is gone.
    EXPECT_EQ(bite.upperGrid != nullptr && bite.lowerGrid != nullptr, c.grids) << c.id;
    EXPECT_EQ(bite.upperCloud != nullptr && bite.lowerCloud != nullptr, c.grids) << c.id;
    // This check settles it: clearing one jaw drops the state of both.
    EXPECT_EQ(bite.upperGrid == nullptr && bite.lowerCloud == nullptr, !c.grids) << c.id;
  }
  BiteRecognize bite;
  bite.biteDone = true;
  // Forgets the finished registration, so that the next run does not take the fast path.
  bite.ResetBite();
  EXPECT_FALSE(bite.biteDone);
}

}  // namespace
}  // namespace quarra
