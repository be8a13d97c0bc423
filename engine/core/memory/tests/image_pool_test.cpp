/*
 * Checks plain and pooled images against the process-wide block recycler, using block addresses,
 * contents and the manager's counters as evidence. A released block is expected back at the same
 * address when a request of equal byte size follows. The manager's state outlives a single test,
 * so the counts are exact only when the free lists start empty and no earlier test has left a
 * block held.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/memory/ImageTypes.h"
#include "engine/core/tests/support/LogCapture.h"

namespace quarra {
namespace {

const TImage<float, 2>::Spacing kUnit{1.0f, 1.0f};

class ImagePool : public ::testing::Test {
 protected:
  void SetUp() override { MemoryManager::Instance().ReleaseFreeMemory(); }
  void TearDown() override { MemoryManager::Instance().ReleaseFreeMemory(); }
};

TEST_F(ImagePool, SameByteSizeSharesOneBlock) {
  ImageRgb_pool a;
  ASSERT_TRUE(a.Allocate({640, 480}, {1, 1}));
  Rgb* const block = a.GetData();
  a.Free();
  EXPECT_EQ(MemoryManager::Instance().FreeBlockCount(), 1u);
  ImageRgb_pool b;
  // Both shapes need 640 * 480 * 3 = 921600 bytes, and the free list is keyed by that size, not by
  // the extents.
  ASSERT_TRUE(b.Allocate({480, 640}, {1, 1}));
  EXPECT_EQ(b.GetData(), block);
  // The pooled image hands its block to the base class as a caller's buffer, so the base never
  // calls delete[] on it.
  EXPECT_TRUE(b.IsExternal());
}

TEST_F(ImagePool, ReshapeOfEqualByteSizeKeepsBlockAndContents) {
  Imagefloat_pool img;
  ASSERT_TRUE(img.Allocate({200, 20}, kUnit));
  float* const block = img.GetData();
  for (int i = 0; i < 4000; ++i) block[i] = float(i);
  // 200 * 20 and 100 * 40 floats are both 16000 bytes, so only extents and spacing change and the
  // manager is not called.
  ASSERT_TRUE(img.Allocate({100, 40}, {0.5f, 2.0f}));
  EXPECT_EQ(img.GetData(), block);
  EXPECT_EQ(img.GetDim(0), 100);
  EXPECT_EQ(img.GetDim(1), 40);
  EXPECT_EQ(img.GetSpacing()[1], 2.0f);
  EXPECT_EQ(block[3999], 3999.0f);

  ASSERT_TRUE(img.Allocate({10, 10}, kUnit));  // another size: the old block is pooled
  // The 400-byte block is obtained while the old one is still held, so the addresses must differ.
  EXPECT_NE(img.GetData(), block);
  EXPECT_EQ(MemoryManager::Instance().FreeBlockCount(), 1u);
}

TEST_F(ImagePool, NegativeExtentAndCallerBuffer) {
  ImageRgb plain;
  EXPECT_TRUE(plain.Allocate({-3, 5}, {1, 1}));
  EXPECT_EQ(plain.GetDim(0), 0);
  EXPECT_EQ(plain.GetDim(1), 0);
  EXPECT_EQ(plain.GetData(), nullptr);

  Imagechar_pool pooled;
  // A plain image turns a negative extent into an empty image and succeeds; the pooled one fails
  // before asking the manager.
  EXPECT_FALSE(pooled.Allocate({-3, 5}, {1, 1}));
  EXPECT_EQ(pooled.GetData(), nullptr);

  unsigned char buffer[16] = {};
  EXPECT_FALSE(pooled.Allocate({4, 4}, {1, 1}, buffer));
  Image2c wrapped;
  ASSERT_TRUE(wrapped.Allocate({4, 4}, {1, 1}, buffer));
  EXPECT_EQ(wrapped.GetData(), buffer);
  EXPECT_TRUE(wrapped.IsExternal());
  wrapped.Free();  // not deleted: the buffer stays the caller's
}

TEST_F(ImagePool, PlainImageOwnsZeroedStorageAndKeepsItForEqualExtents) {
  Image2c img;
  EXPECT_TRUE(img.IsExternal());
  ASSERT_TRUE(img.Allocate({8, 2}, {1, 1}));
  EXPECT_FALSE(img.IsExternal());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(img.GetData()[i], 0);
  img.GetData()[3] = 7;
  unsigned char* const data = img.GetData();
  ASSERT_TRUE(img.Allocate({8, 2}, {3, 3}));
  EXPECT_EQ(img.GetData(), data);
  EXPECT_EQ(img.GetData()[3], 7);
  EXPECT_EQ(img.GetSpacing()[0], 1);  // returned at once: spacing stays too
}

TEST_F(ImagePool, HeldBlocksSurviveReleaseFreeMemoryAndFreeAll) {
  MemoryManager& mm = MemoryManager::Instance();
  Imageint_pool held, dropped;
  ASSERT_TRUE(held.Allocate({64, 64}, kUnit));
  ASSERT_TRUE(dropped.Allocate({64, 64}, kUnit));
  dropped.Free();
  mm.ReleaseFreeMemory();
  EXPECT_EQ(mm.FreeBlockCount(), 0u);
  held.GetData()[4095] = 42;  // still valid

  {
    testing::LogCapture log;
    mm.FreeAll();  // as at engine destruction, with a module-wide image alive
    // The number covers the whole process, so another live pooled image would break this match.
    EXPECT_EQ(log.Count("1 blocks are still held"), 1);
  }
  held.GetData()[0] = 1;  // the sanitizer build catches a freed block here
  EXPECT_EQ(held.GetData()[4095], 42);
  const std::size_t heldBefore = mm.HeldBlockCount();
  held.Free();
  EXPECT_EQ(mm.HeldBlockCount(), heldBefore - 1);
  Imageint_pool again;
  ASSERT_TRUE(again.Allocate({64, 64}, kUnit));  // the block that came back
}

TEST_F(ImagePool, ManagerRefusesForeignAndDoubleReleases) {
  MemoryManager& mm = MemoryManager::Instance();
  testing::LogCapture log;
  int local = 0;
  mm.Release(&local, sizeof local);
  void* block = mm.Allocate(2);  // smaller than the list link: enlarged
  ASSERT_NE(block, nullptr);
  mm.Release(block, 2);
  // The block is already marked as not held; linking it a second time would make it its own
  // successor in the free list.
  mm.Release(block, 2);
  EXPECT_EQ(log.Count("is not held from this manager"), 2);
  EXPECT_EQ(mm.Allocate(2), block);
  mm.Release(block, 2);
  EXPECT_EQ(mm.Allocate(0), nullptr);
}

TEST_F(ImagePool, ThreadsShareTheManager) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        ImageRgb_pool img;
        // Heights 16, 17 and 18 give 1536, 1632 and 1728 bytes, so the threads compete for three
        // free lists.
        ASSERT_TRUE(img.Allocate({32, 16 + i % 3}, {1, 1}));
        img.GetData()[0].r = 1;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(MemoryManager::Instance().HeldBlockCount(), 0u);
}

}  // namespace
}  // namespace quarra
