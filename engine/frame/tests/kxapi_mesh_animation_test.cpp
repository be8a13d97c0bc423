/*
 * Checks two groups of host exports: copying and deleting a mesh record, and blending two
 * matrices. KXInitializeAnimationMatrix takes the two end poses and KXComputeAnimationMatrix uses
 * them in a later call, so they share state held between calls and the initialising one must come
 * first. The mesh test compares the heap's live block count before and after, and the last test
 * makes its calls in a child process.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/mesh/KxMeshHandOver.h"
#include "engine/frame/Odontex.h"
#include "platform/Heap.h"
#include "platform/Os.h"

namespace {

TEST(KXApiMesh, CopyWithoutColoursAndDeleteBoth) {
  const std::size_t live = odx::heap::LiveBlockCount();
  quarra::Mesh mesh;
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t f[3] = {0, 1, 2};
  mesh.SetVertices(3, v);
  mesh.SetFaces(1, f);
  KXMesh* made = nullptr;
  ASSERT_EQ(quarra::CreateKxMesh(mesh, &made, 99999), 3);
  KXMesh* copy = nullptr;
  KXDebugAPI_CopyMesh(made, &copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->colors, nullptr);
  EXPECT_EQ(copy->tex_coords, nullptr);
  EXPECT_EQ(copy->face_count, 1);
  EXPECT_EQ(copy->surface_id, 99999);
  KXDeleteSurface(copy);
  KXDeleteSurface(made);
  KXDeleteSurface(nullptr);
  EXPECT_EQ(odx::heap::LiveBlockCount(), live);
  KXDebugAPI_CopyMesh(nullptr, nullptr);
}

TEST(KXApiAnimation, HalfWayBetweenIdentityAndAQuarterTurn) {
  float out[16] = {};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // 90° about z with translation (2, 4, 6), row-major.
  const float turn[16] = {0, -1, 0, 2, 1, 0, 0, 4, 0, 0, 1, 6, 0, 0, 0, 1};
  // Needs a process in which no earlier test has initialised the matrices; the death test below
  // does so only in its child.
  EXPECT_EQ(KXComputeAnimationMatrix(0.5, out), 0);  // nothing set yet
  EXPECT_FALSE(KXInitializeAnimationMatrix(nullptr, turn));
  ASSERT_TRUE(KXInitializeAnimationMatrix(identity, turn));
  EXPECT_EQ(KXComputeAnimationMatrix(0.5, nullptr), 0);
  ASSERT_EQ(KXComputeAnimationMatrix(0.5, out), 1);
  const float c = std::sqrt(0.5f);
  // Half of 90° is 45°, so c = cos 45° = sin 45° = 0.7071, and the translation halves to (1, 2,
  // 3). Averaging the entries would give 0.5 where c stands, which is no rotation.
  const float expected[16] = {c, -c, 0, 1, c, c, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], expected[i], 1e-5f) << i;
}

// A host may animate before it initialises an engine. In a fresh process that first
// matrix export must not pin every later product to the scalar path.
[[noreturn]] void AnimateFirstThenExitWithTheChosenPath() {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float turn[16] = {0, -1, 0, 2, 1, 0, 0, 4, 0, 0, 1, 6, 0, 0, 0, 1};
  float out[16] = {};
  (void)KXInitializeAnimationMatrix(identity, turn);
  (void)KXComputeAnimationMatrix(0.5, out);
  std::_Exit(os::HasAvx() == static_cast<bool>(__builtin_cpu_supports("avx")) ? 0 : 1);
}

TEST(KXApiAnimation, FirstCallOfAFreshProcessKeepsTheVectorPath) {
  // The threadsafe style starts the test binary anew for the child. A plain fork would inherit the
  // state left by the tests that ran before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(AnimateFirstThenExitWithTheChosenPath(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
