// The occlusion exports as a host calls them: records handed out, given back with
// KXFreePointValue and passed in again.
#include <gtest/gtest.h>

#include <limits>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/finishing/occlusion/PressureMap.h"
#include "engine/finishing/tests/support/MeshRecords.h"
#include "engine/frame/Odontex.h"
#include "platform/Heap.h"

namespace {

using quarra::testing::Grid;
using quarra::testing::MeshRecord;

struct Jaws {
  MeshRecord lower = Grid(21, 21, 0.2f, -2.0f, -2.0f, 0.0f);
  MeshRecord upper = Grid(21, 21, 0.2f, -2.0f, -2.0f, 0.5f, true);
};

TEST(KXOcclusion, FreeThenCallAgainWithTheSameRecordsFreesNothingTwice) {
  // Cached results outlive a test, so the cache is emptied to make the first round compute its
  // answer.
  quarra::PressureMap::ClearCache();
  Jaws jaws;
  // Counted after the jaws are built, so that only blocks from the calls below can move the
  // number.
  const std::size_t live = odx::heap::LiveBlockCount();
  KXPointValue a{}, b{};
  for (int round = 0; round < 3; ++round) {
    // The second and third rounds are answered from the cache into the freed records.
    ASSERT_EQ(KXPressureMap(jaws.lower.get(), jaws.upper.get(), &a, &b), 1);
    ASSERT_GT(a.count, 0);
    ASSERT_GT(b.count, 0);
    // Each record owns two arrays, so two filled records add 2 * 2 = 4 blocks.
    EXPECT_EQ(odx::heap::LiveBlockCount(), live + 4) << "round " << round;
    KXFreePointValue(&a);
    KXFreePointValue(&b);
    EXPECT_EQ(odx::heap::LiveBlockCount(), live);
    KXFreePointValue(&a);  // a second free of the same record gives back nothing
    EXPECT_EQ(odx::heap::LiveBlockCount(), live);
  }
  // Calling again without freeing replaces the arrays: nothing leaks.
  ASSERT_EQ(KXPressureMap(jaws.lower.get(), jaws.upper.get(), &a, &b), 1);
  ASSERT_EQ(KXPressureMap(jaws.lower.get(), jaws.upper.get(), &a, &b), 1);
  // Still 4 blocks and not 8: the second call released the arrays of the first before it handed
  // out new ones.
  EXPECT_EQ(odx::heap::LiveBlockCount(), live + 4);
  KXFreePointValue(&a);
  KXFreePointValue(&b);

  const MeshRecord plate = [] {
    MeshRecord p = Grid(5, 5, 1.0f, 0.0f, 0.0f, 0.0f);
    // The plate has points at 0 to 4 in x and y. The piece above it spans 0.5 to 2.5, so it covers
    // those at 1 and 2 in both directions: 2 * 2 = 4 points, the first with index 1 * 5 + 1 = 6.
    quarra::testing::Append(p, Grid(2, 2, 2.0f, 0.5f, 0.5f, 2.0f, true));
    return p;
  }();
  KXUndercutView view{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 2.0f, 2.0f, 10.0f};
  KXPointValue u{};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(KXUndercut(plate.get(), &view, &u), 1);
    ASSERT_EQ(u.count, 4);
    EXPECT_EQ(u.indices[0], 6);
    KXFreePointValue(&u);
    KXFreePointValue(&u);
  }
  EXPECT_EQ(odx::heap::LiveBlockCount(), live);
}

TEST(KXOcclusion, UnreadableRecordsGiveZeroAndOneErrorLine) {
  quarra::PressureMap::ClearCache();
  Jaws jaws;
  auto nanVertex = jaws.upper;
  // Entry 7 is the y of vertex 2 (3 * 2 + 1). The value is infinity, so a test for NaN alone would
  // miss it.
  nanVertex.vertices[7] = std::numeric_limits<float>::infinity();
  auto corner = jaws.upper;
  // Far beyond the last vertex index, 21 * 21 - 1 = 440.
  corner.faces[2] = 100000;
  auto negative = jaws.upper;
  negative.record.face_count = -1;
  auto noFaces = jaws.upper;
  noFaces.record.faces = nullptr;
  KXUndercutView view{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0.0f, 0.0f, 10.0f};
  for (const MeshRecord* bad : {&nanVertex, &corner, &negative, &noFaces}) {
    quarra::testing::LogCapture log;
    // The counts 3 and 4 are marks: a refused call must leave the caller's records as they were,
    // neither cleared nor filled.
    KXPointValue a{3, nullptr, nullptr}, b{4, nullptr, nullptr};
    EXPECT_EQ(KXPressureMap(bad->get(), jaws.lower.get(), &a, &b), 0);
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(b.count, 4);
    EXPECT_EQ(KXUndercut(bad->get(), &view, &a), 0);
    EXPECT_EQ(a.count, 3);
    // Two refused calls, one line each. The capture is made anew for every bad record, so lines do
    // not add up across cases.
    EXPECT_EQ(log.Lines().size(), 2u);
  }
  quarra::testing::LogCapture log;
  KXPointValue a{};
  EXPECT_EQ(KXPressureMap(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(KXUndercut(jaws.lower.get(), nullptr, &a), 0);
  EXPECT_EQ(KXUndercut(nullptr, &view, &a), 0);
  EXPECT_EQ(log.Lines().size(), 3u);
}

}  // namespace
