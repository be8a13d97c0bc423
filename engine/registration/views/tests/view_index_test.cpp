// The process-wide view counter: distinct indices across catalogs and threads, raised
// above what a read catalog holds, never lowered.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/ViewIndex.h"

namespace quarra {
namespace {

using testing::NewTestView;

TEST(ViewIndex, DistinctAcrossCatalogsAndThreads) {
  ViewMap a, b;
  const std::int32_t first = PeekNextViewIndex();
  std::thread t([&] {
    for (int i = 0; i < 200; ++i) InsertNewView(a, NewTestView());
  });
  for (int i = 0; i < 200; ++i) InsertNewView(b, NewTestView());
  t.join();
  std::set<std::int32_t> all;
  for (const auto& [i, v] : a) all.insert(i);
  for (const auto& [i, v] : b) all.insert(i);
  EXPECT_EQ(all.size(), 400u);
  EXPECT_EQ(*all.begin(), first);
  EXPECT_EQ(*all.rbegin(), first + 399);
}

TEST(ViewIndex, RaisedAboveAReadCatalogNeverLowered) {
  const std::int32_t next = PeekNextViewIndex();
  RaiseViewIndexAbove(next + 50);
  EXPECT_EQ(PeekNextViewIndex(), next + 51);
  RaiseViewIndexAbove(next);  // lower: no change
  EXPECT_EQ(PeekNextViewIndex(), next + 51);
  ViewMap views;
  EXPECT_EQ(InsertNewView(views, NewTestView()), next + 51);
  ASSERT_NE(views.at(next + 51), nullptr);
}

}  // namespace
}  // namespace quarra
