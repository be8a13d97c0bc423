#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/Heap.h"

namespace {

TEST(Heap, MimallocServesWithoutBecomingTheProcessMalloc) {
  ASSERT_TRUE(odx::heap::Attach());
  EXPECT_STREQ(odx::heap::BackendName(), "mimalloc");
  Dl_info info{};
  ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "malloc"), &info), 0);
  // The C library's, or the sanitizer runtime that wraps it in a checked build.
  EXPECT_EQ(std::strstr(info.dli_fname, "mimalloc"), nullptr) << info.dli_fname;
  EXPECT_TRUE(std::strstr(info.dli_fname, "libc.so") != nullptr || std::strstr(info.dli_fname, "libasan") != nullptr)
      << info.dli_fname;
  odx::heap::Detach();
}

TEST(Heap, BlocksOutliveTheThreadAndTheHeapThatMadeThem) {
  float* block = nullptr;
  std::thread([&] {
    ASSERT_TRUE(odx::heap::Attach());
    block = odx::heap::AllocArray<float>(1000);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 1000; ++i) block[i] = static_cast<float>(i);
    odx::heap::Detach();
  }).join();
  EXPECT_EQ(block[999], 999.0f);
  odx::heap::Free(block);
}

TEST(Heap, FailsCleanlyOnImpossibleSizes) {
  const std::size_t huge = SIZE_MAX / 2;
  EXPECT_EQ(odx::heap::AllocArray<double>(SIZE_MAX / 4), nullptr);
  EXPECT_EQ(odx::heap::Calloc(huge, 4), nullptr);
  auto* zeros = static_cast<unsigned char*>(odx::heap::Calloc(64, 4));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(zeros[i], 0);
  odx::heap::Free(zeros);
  void* empty = odx::heap::Alloc(0);  // freeable either way
  EXPECT_NE(empty, nullptr);
  odx::heap::Free(empty);
  odx::heap::Free(nullptr);
}

}  // namespace
