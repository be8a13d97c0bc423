/*
 * Checks point merging, the two point record layouts and the block pools that hand out slots. The
 * pool tests build on slot order: a fresh pool gives slots in index order, starting at 0, so
 * expected indices can be written as plain numbers. Statuses are set by hand, because allocating
 * or freeing a slot does not touch them, and popping turns them into reports. The last test ties a
 * pool to a worker heap and balances the live blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/core/memory/MemoryPool.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/tests/support/LogCapture.h"

namespace quarra {
namespace {

using PointPool = TMemoryStatusPool<Point, 1024>;

TEST(Point, MergeWeightsOneAndZero) {
  Point a(0, 0, 0, 1, 0, 0, 100, 0, 10, 1, 5), b(2, 4, 6, 0, 1, 0, 201, 50, 10, 1, 9);
  a.label = 3;
  a.Merge(b);
  EXPECT_FLOAT_EQ(a.x, 1);
  EXPECT_FLOAT_EQ(a.y, 2);
  EXPECT_FLOAT_EQ(a.z, 3);
  // An average alone would give 0.5; the merged normal is brought back to unit length, hence
  // sqrt(0.5).
  EXPECT_NEAR(a.nx, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(a.ny, std::sqrt(0.5f), 1e-6);
  EXPECT_EQ(a.red, 150);  // integer part of 150.5
  EXPECT_EQ(a.green, 25);
  EXPECT_FLOAT_EQ(a.weight, 2);
  EXPECT_EQ(a.label, 3);
  EXPECT_EQ(a.index, 5);

  Point c(0, 0, 0, 1, 0, 0, 0, 0, 0, 0, -1), d(2, 2, 2, -1, 0, 0, 0, 0, 0, 0, -1);
  c.Merge(d);  // weights 0: midpoint; opposite normals cancel to zero, not NaN
  EXPECT_FLOAT_EQ(c.x, 1);
  EXPECT_FLOAT_EQ(c.weight, 0);
  EXPECT_EQ(c.nx, 0);
  EXPECT_FALSE(std::isnan(c.ny));
}

TEST(PointRecord, VersionsZeroAndOneReadIntoTheSamePoint) {
  testing::LogCapture log;
  EXPECT_EQ(GetPointVersion(1), PointLayout::V1);
  EXPECT_EQ(GetPointVersion(0), PointLayout::V0);
  EXPECT_EQ(GetPointVersion(7), PointLayout::V0);
  EXPECT_EQ(log.Count("Unexpected PointCloudVersion 7"), 1);

  const Point p(1.5f, -2, 3, 0, 0, 1, 10, 20, 30, 4.25f, 17);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(f);
  ASSERT_TRUE(WritePoint(p, f.get()));
  EXPECT_EQ(std::ftell(f.get()), long(kPointRecordBytesV1));
  // The same point as a version-0 record: 12 ignored bytes before the weight.
  unsigned char v1[31];
  std::rewind(f.get());
  ASSERT_EQ(std::fread(v1, 1, 31, f.get()), 31u);
  unsigned char v0[43];
  // Both layouts share the first 27 bytes and end with the 4-byte weight: 27 + 4 = 31 and 27 + 12
  // + 4 = 43.
  std::memcpy(v0, v1, 27);
  std::memset(v0 + 27, 0xAB, 12);
  std::memcpy(v0 + 39, v1 + 27, 4);
  ASSERT_EQ(std::fwrite(v0, 1, 43, f.get()), 43u);

  std::rewind(f.get());
  Point r1, r0;
  ASSERT_TRUE(ReadPoint(r1, f.get(), PointLayout::V1));
  ASSERT_TRUE(ReadPoint(r0, f.get(), PointLayout::V0));
  for (const Point& r : {r1, r0}) {
    // The comparison stops at label because a record carries neither label nor index; they read
    // back as 0 and -1, although the point was written with index 17.
    EXPECT_EQ(std::memcmp(&r, &p, offsetof(Point, label)), 0);
    EXPECT_EQ(r.label, 0);
    EXPECT_FLOAT_EQ(r.weight, 4.25f);
    EXPECT_EQ(r.index, -1);
  }
  Point truncated;
  EXPECT_FALSE(ReadPoint(truncated, f.get(), PointLayout::V1));  // at end of file
}

TEST(TMemoryStatusPool, SecondBlockAndSlotReuse) {
  PointPool pool("points");
  std::vector<Point*> slots;
  // One more than a block of 1024 holds, which forces a second block.
  for (int i = 0; i < 1025; ++i) slots.push_back(pool.Allocate());
  EXPECT_EQ(pool.Info().blockCount, 2u);
  EXPECT_EQ(pool.Info().usedCount, 1025u);
  EXPECT_EQ(pool.Info().blockSize, 36864u);
  EXPECT_EQ(pool.Index(slots[0]), 0);
  EXPECT_EQ(pool.Index(slots[1023]), 1023);
  EXPECT_EQ(pool.Index(slots[1024]), 1024);
  EXPECT_EQ(pool.At(1024), slots[1024]);
  // Two blocks cover indices 0 to 2047, so 2048 is the first one outside.
  EXPECT_EQ(pool.At(1024 * 2), nullptr);
  pool.Free(slots[1024]);
  // The free list is last in, first out, so the slot just freed comes back before the 1023
  // untouched ones.
  EXPECT_EQ(pool.Allocate(), slots[1024]);
  EXPECT_EQ(slots[0]->red, 255);  // slots hold default points

  testing::LogCapture log;
  Point foreign;
  EXPECT_EQ(pool.Index(&foreign), -1);
  EXPECT_EQ(log.Count("Invalid parameter"), 1);

  pool.Reset();
  EXPECT_EQ(pool.Info().blockCount, 0u);
  EXPECT_EQ(pool.Info().usedCount, 0u);
  EXPECT_EQ(pool.Info().name, "points");
  EXPECT_EQ(TMemoryPool<Point>().Info().name, "unnamed");
}

TEST(TMemoryStatusPool, PendingChangesAndWrappingCursor) {
  PointPool pool;
  for (int i = 0; i < 2048; ++i) pool.Allocate()->x = float(i);
  pool.SetStatus(5, kStatusAdded);
  // The slot already has an unreported status, so only the kind is replaced and the pending count
  // stays.
  pool.SetStatus(5, kStatusChanged);  // still one pending change
  EXPECT_EQ(pool.GetPendingCount(), 1u);
  pool.SetStatus(2047, kStatusRemoved);
  EXPECT_EQ(pool.GetPendingCount(), 2u);

  PointChange c;
  ASSERT_TRUE(pool.PopChange(c));
  EXPECT_EQ(c.kind, 3);
  EXPECT_EQ(c.index, 5);
  EXPECT_FLOAT_EQ(c.value.x, 5);
  EXPECT_EQ(pool.GetStatus(5), kStatusReported);
  ASSERT_TRUE(pool.PopChange(c));  // last slot of the last block
  EXPECT_EQ(c.kind, 4);
  EXPECT_EQ(c.index, 2047);
  EXPECT_EQ(pool.GetStatus(2047), kStatusNone);

  pool.SetStatus(3, kStatusChanged);  // the cursor wrapped to 0 with the last slot
  ASSERT_TRUE(pool.PopChange(c));
  EXPECT_EQ(c.index, 3);
  EXPECT_FALSE(pool.PopChange(c));
  EXPECT_EQ(pool.GetPendingCount(), 0u);

  // The scan itself wraps: after slot 5 the cursor is at 6, and slot 3 behind it is
  // only found by running past the last block and round to the first.
  pool.SetStatus(5, kStatusChanged);
  // The previous report left the cursor at 4, so slot 5 is reached without wrapping.
  ASSERT_TRUE(pool.PopChange(c));
  EXPECT_EQ(c.index, 5);
  pool.SetStatus(3, kStatusChanged);
  ASSERT_TRUE(pool.PopChange(c));
  EXPECT_EQ(c.index, 3);
  EXPECT_EQ(pool.GetStatus(3), kStatusReported);
  EXPECT_EQ(pool.GetPendingCount(), 0u);
}

TEST(TMemoryPool, BlocksComeFromTheGivenHeapOnItsThreadOnly) {
  odx::heap::WorkerHeap* heap = odx::heap::NewWorkerHeap();
  if (!heap) GTEST_SKIP() << "no allocator heaps: " << odx::heap::BackendName();
  const std::size_t live = odx::heap::LiveBlockCount();
  {
    // Destroyed at the end of this scope, before the heap it draws from is deleted.
    TMemoryPool<Point> cells("cells", heap);
    Point* p = nullptr;
    {
      testing::LogCapture log;
      std::thread other([&] { p = cells.Allocate(); });
      other.join();
      // The refusal comes before a block is recorded, so the pool stays empty and can still grow
      // on the owning thread.
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(log.Count("Pool 'cells': block requested off the thread that owns its heap"), 1);
    }
    for (int i = 0; i < 1500; ++i) ASSERT_NE(cells.Allocate(), nullptr);
    EXPECT_EQ(odx::heap::LiveBlockCount(), live + 2);
    // The join matters: the pool has no lock, so Reset must finish before the destructor runs on
    // this thread.
    std::thread([&] { cells.Reset(); }).join();  // blocks go back from any thread
  }
  EXPECT_EQ(odx::heap::LiveBlockCount(), live);
  odx::heap::DeleteWorkerHeap(heap);
}

}  // namespace
}  // namespace quarra
