// Single views: changes and exports in catalog coordinates, fusion, the view file and
// when it is (re)written, and the registration limits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/PointTransform.h"
#include "engine/registration/views/SingleView.h"
#include "platform/Os.h"

namespace quarra {
namespace {

using testing::FillCloud;
using testing::FillFeatureCloud;
using testing::Motion;

namespace fs = std::filesystem;

// Exercises one registration view from fusion through change reporting, export, saving, reading
// and ICP. The fixture gives each test an empty directory with a Cache folder and two samplings of
// one bumpy surface: one is fused into views, the other is registered against them. Expected
// values mostly come from a second route to the same result, such as transforming the stored
// points by hand, adding a frame instead of merging, or reading a saved file back. Several checks
// compare floats exactly, so they also hold the code to one order of arithmetic. The file-size
// test runs in a forked child, because the limit it sets applies to the whole process.
PtCloudParameters PointParameters() { return {0.05f, 5}; }

std::tuple<float, float, float> Key(const Point& p) { return {p.x, p.y, p.z}; }

// Keys are exact floats, so two clouds match only if every coordinate agrees without tolerance.
// Order and repeated positions are lost; where those matter, a test compares counts or walks the
// point lists by index.
std::set<std::tuple<float, float, float>> Positions(PtCloud& cloud) {
  std::set<std::tuple<float, float, float>> out;
  for (const Point* p : cloud.GetPoints()) out.insert(Key(*p));
  return out;
}

class SingleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep the directories of tests running at the same time
    // apart.
    dir = fs::temp_directory_path() / ("single_view_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    // Write does not create the Cache folder and fails without it, so it has to exist before a
    // test saves anything.
    fs::create_directories(dir / "Cache");
    frame = std::make_unique<PtCloud>(PointParameters());
    framePoints = testing::BumpyField(4.0f, 0.1f);
    FillCloud(*frame, framePoints);
    // Other samples of the same surface: a frame never repeats a view's points exactly.
    resampled = std::make_unique<PtCloud>(PointParameters());
    FillCloud(*resampled, testing::BumpyField(3.5f, 0.1f, 0.03f));
  }
  void TearDown() override { fs::remove_all(dir); }

  std::unique_ptr<SingleView> NewView(PtCloudParameters p = PointParameters()) {
    return std::make_unique<SingleView>(p, testing::GradeParameters(1), CreatePointPool());
  }
  // A view with the frame fused (its features described and indexed).
  std::unique_ptr<SingleView> FilledView(const Matrix4x4& pose = Matrix4x4()) {
    auto view = NewView();
    view->SetPose(pose);
    // Held by the fixture rather than as a local, so the cloud whose raw pointer goes to AddFrame
    // outlives this helper.
    frameFeatures = std::make_unique<FeatureCloud>(testing::GradeParameters(1));
    FillFeatureCloud(*frameFeatures, framePoints);
    // The frame pose is the identity, so the frame is already in catalog coordinates, and the view
    // stores it relative to its own pose. EXPECT is used because ASSERT does not compile in a
    // function that returns a value.
    EXPECT_TRUE(view->AddFrame(*frame, Matrix4x4(), frameFeatures.get()));
    view->UpdateFeatureIndex();
    return view;
  }

  fs::path dir;
  std::vector<Point> framePoints;
  std::unique_ptr<PtCloud> frame, resampled;
  std::unique_ptr<FeatureCloud> frameFeatures;
};

// The frame's points sit on a 0.1 grid over [-4, 4]^2: a point is known by its grid
// cell, and a point that went through a transform and back must land on its own.
using GridPoints = std::map<std::pair<long, long>, float>;

// Rounding to the nearest cell absorbs the float error of a round trip, and the EXPECT_NEAR lines
// then bound that error. For x = -3.7 the index is (−3.7 + 4) * 10 = 3, and -4 + 0.1 * 3 gives
// -3.7 back. Two points in one cell overwrite each other, so the map ends up smaller than the
// input.
GridPoints ByGridCell(const std::vector<Point>& points) {
  GridPoints out;
  for (const Point& p : points) {
    const long i = std::lround((p.x + 4.0f) * 10.0f), j = std::lround((p.y + 4.0f) * 10.0f);
    EXPECT_NEAR(p.x, -4.0f + 0.1f * i, 1e-4f);
    EXPECT_NEAR(p.y, -4.0f + 0.1f * j, 1e-4f);
    out[{i, j}] = p.z;
  }
  return out;
}

// Every point of `a` is the frame point of its grid cell, each cell at most once.
void ExpectFramePoints(const std::vector<Point>& a, const GridPoints& frame) {
  const GridPoints cells = ByGridCell(a);
  // A smaller map means that two points shared a cell, which is how a point reported twice shows
  // up.
  EXPECT_EQ(cells.size(), a.size());
  for (const auto& [cell, z] : cells) {
    const auto it = frame.find(cell);
    // ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_NE(it, frame.end());
    EXPECT_NEAR(z, it->second, 1e-4f);
  }
}

// Added points leave in catalog coordinates whatever the view's pose (the cloud
// reports one point per pair of cells); a removal reports the stored slot; a full
// resend reports every point again.
TEST_F(SingleViewTest, ChangesLeaveInCatalogCoordinates) {
  const Matrix4x4 pose = Motion(30.0f, {0.2f, 1.0f, 0.3f}, {5.0f, -2.0f, 1.0f});
  auto view = NewView();
  view->SetPose(pose);
  ASSERT_TRUE(view->AddFrame(*frame, Matrix4x4(), nullptr));
  const int count = view->GetPointCloud()->GetPointCount();
  // Equal counts show that no two frame points were merged on insertion, so later counts can be
  // derived from this one.
  ASSERT_EQ(count, static_cast<int>(framePoints.size()));
  EXPECT_EQ(view->FrameCount(), 1);
  const GridPoints onFrame = ByGridCell(framePoints);

  const int pending = view->GetPendingChangeCount();
  // Only a lower bound is checked, since adding may report fewer changes than there are points.
  // The exact number is tied to the drain below, which must yield as many changes as were pending.
  EXPECT_GT(pending, count / 2);
  std::vector<Point> popped;
  ViewPointChange change;
  // PopChange returns false once nothing is left, so the loop empties the queue and the removal
  // further down is the next change to come out.
  while (view->PopChange(change)) {
    EXPECT_EQ(change.kind, 3);
    popped.push_back(change.value);
  }
  EXPECT_EQ(static_cast<int>(popped.size()), pending);
  ExpectFramePoints(popped, onFrame);

  Point* stored = view->GetPointCloud()->GetPoints().front();
  // Value and slot are copied before the removal, because the pointer refers to pool memory that
  // may be reused afterwards.
  const Point local = *stored;
  const std::int32_t slot = stored->index;
  ASSERT_TRUE(view->RemovePoint(stored));
  ASSERT_TRUE(view->PopChange(change));
  EXPECT_EQ(change.kind, 4);
  EXPECT_EQ(change.index, slot);
  EXPECT_EQ(change.value.z, local.z);  // untransformed (the pool reuses the slot's first bytes)
  EXPECT_FALSE(view->PopChange(change));

  view->RequestFullResend();
  // After a resend request the pending count is an estimate: the points left divided by the second
  // cloud parameter, 5. With 6561 points at first, 6560 remain and the estimate is 6560 / 5 =
  // 1312, yet the loop below still pops all 6560. Callers must therefore drain until PopChange
  // returns false and not rely on this count.
  EXPECT_EQ(view->GetPendingChangeCount(), (count - 1) / 5);
  popped.clear();
  while (view->PopChange(change)) {
    EXPECT_EQ(change.kind, 3);
    popped.push_back(change.value);
  }
  EXPECT_EQ(static_cast<int>(popped.size()), count - 1);
  ExpectFramePoints(popped, onFrame);
}

TEST_F(SingleViewTest, FullResendEstimateWithASecondParameterOfZeroCountsEveryPoint) {
  // The second parameter is the divisor of the resend estimate. Zero has to bypass the division,
  // and the estimate then equals the point count.
  auto view = NewView({0.05f, 0});
  view->AddFrame(*frame, Matrix4x4(), nullptr);
  view->RequestFullResend();
  EXPECT_EQ(view->GetPendingChangeCount(), view->GetPointCloud()->GetPointCount());
}

TEST_F(SingleViewTest, ExportTakesOnePointOfEveryStepPlusOneInOctreeOrder) {
  const Matrix4x4 pose = Motion(-20.0f, {1.0f, 0.0f, 0.5f}, {0.0f, 3.0f, 0.0f});
  const Matrix4x4 transform = Motion(10.0f, {0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
  auto view = NewView();
  view->SetPose(pose);
  view->AddFrame(*frame, Matrix4x4(), nullptr);
  // The order is taken from the view's own cloud, because the export picks by position in this
  // list and not by location.
  const std::vector<Point*> order = view->GetPointCloud()->GetPoints();
  Matrix4x4 m = transform;
  // Stored points are in view coordinates, so the pose must bring them to the catalog before the
  // caller's transform applies. One combined matrix is used because two separate transforms would
  // round differently and break the exact comparison.
  m.Multiply(pose);
  for (unsigned step : {0u, 1u, 4u}) {
    for (bool colour : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "step " << step << " colour " << colour);
      PtCloud target(PointParameters());
      view->ExportPoints(target, transform, step, colour);
      std::set<std::tuple<float, float, float>> expected;
      // Step counts the points skipped between two exported ones: 0 takes every point, 1 takes
      // indices 0, 2, 4, and 4 takes 0, 5, 10.
      for (std::size_t i = 0; i < order.size(); i += step + 1) {
        Point p = *order[i];
        TransformPoint(p, m);
        expected.insert(Key(p));
      }
      EXPECT_EQ(Positions(target), expected);
      const Point* first = target.GetPoints().front();
      for (const Point* p : target.GetPoints()) {
        // With colour on, all exported points share one colour, whose value is not checked here;
        // with colour off they are white.
        if (colour) {
          EXPECT_EQ(std::tie(p->red, p->green, p->blue), std::tie(first->red, first->green, first->blue));
        } else {
          EXPECT_EQ(std::tie(p->red, p->green, p->blue), std::make_tuple(255, 255, 255));
        }
      }
    }
  }
}

// The two point transforms agree to the bit, and a view built on either is the same.
TEST_F(SingleViewTest, ScalarTransformEqualsTheVectorOne) {
  // A fixed seed makes a failing iteration, printed as i, repeatable.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-50.0f, 50.0f);
  for (int i = 0; i < 2000; ++i) {
    const Matrix4x4 m = Motion(u(rng) * 3.0f, {u(rng), u(rng), u(rng) + 0.1f}, {u(rng), u(rng), u(rng)});
    Point a(u(rng), u(rng), u(rng), u(rng), u(rng), u(rng)), b = a;
    // Both kernels are called directly, past the CPU feature check, so this part needs a processor
    // with AVX.
    point_kernels::TransformPointScalar(a, m);
    point_kernels::TransformPointAvx(b, m);
    // The whole struct is compared, so a kernel that disturbs a field outside position and normal
    // fails too.
    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
  }
  const Matrix4x4 pose = Motion(40.0f, {1.0f, 1.0f, 0.0f}, {2.0f, 0.0f, -1.0f});
  // Built before the override, so this view uses whichever kernel the processor's features select.
  auto vector = NewView();
  vector->SetPose(pose);
  vector->AddFrame(*frame, Matrix4x4(), nullptr);
  // A feature mask of 0 makes the next view fall back to the scalar kernel. It must be set before
  // that view fuses its frame.
  os::OverrideCpuFeaturesForTesting(0);
  auto scalar = NewView();
  scalar->SetPose(pose);
  scalar->AddFrame(*frame, Matrix4x4(), nullptr);
  os::DetectCpuFeatures();
  // Without the restore, the mask of 0 would carry over to tests that run later in this process.
  os::OverrideCpuFeaturesForTesting(os::CpuFeatures());
  const auto& pv = vector->GetPointCloud()->GetPoints();
  const auto& ps = scalar->GetPointCloud()->GetPoints();
  ASSERT_EQ(pv.size(), ps.size());
  // Comparing by index also requires both clouds to hold their points in the same order.
  for (std::size_t i = 0; i < pv.size(); ++i) {
    EXPECT_EQ(std::tie(pv[i]->x, pv[i]->y, pv[i]->z, pv[i]->nx), std::tie(ps[i]->x, ps[i]->y, ps[i]->z, ps[i]->nx));
  }
}

TEST_F(SingleViewTest, MergeEqualsAddFrame) {
  const Matrix4x4 otherPose = Motion(15.0f, {0.0f, 1.0f, 0.0f}, {1.0f, 2.0f, 0.0f});
  const Matrix4x4 pose = Motion(-25.0f, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 2.0f});
  for (bool withFeatures : {true, false}) {
    SCOPED_TRACE(withFeatures);
    auto other = NewView();
    other->SetPose(otherPose);
    FeatureCloud features(testing::GradeParameters(1));
    FillFeatureCloud(features, framePoints);
    other->AddFrame(*frame, otherPose, withFeatures ? &features : nullptr);
    other->UpdateFeatureIndex();
    // Fusing the same frame a second time brings the frame count to 2, which Merge must carry
    // over, and gives the weight comparison below more than single observations to work on.
    other->AddFrame(*frame, otherPose, withFeatures ? &features : nullptr);
    other->UpdateFeatureIndex();
    // A view fills its feature cloud even when no features are passed in, so it is emptied here.
    // Merge then has no features to take, which matches the null pointer given to AddFrame below.
    if (!withFeatures) other->GetFeatureCloud()->Clear();

    auto merged = NewView();
    merged->SetPose(pose);
    ASSERT_TRUE(merged->Merge(*other, otherPose));
    auto added = NewView();
    added->SetPose(pose);
    ASSERT_TRUE(added->AddFrame(*other->GetPointCloud(), otherPose,
                                withFeatures ? other->GetFeatureCloud() : nullptr));

    EXPECT_EQ(merged->FrameCount(), 2);
    const auto& a = merged->GetPointCloud()->GetPoints();
    const auto& b = added->GetPointCloud()->GetPoints();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(std::tie(a[i]->x, a[i]->y, a[i]->z, a[i]->weight), std::tie(b[i]->x, b[i]->y, b[i]->z, b[i]->weight));
    // This must hold in the case without features as well, so the merged view has to derive them
    // from the points.
    EXPECT_GT(merged->GetFeatureCloud()->GetPointCount(), 0);
    EXPECT_EQ(merged->GetFeatureCloud()->GetPointCount(), added->GetFeatureCloud()->GetPointCount());
    EXPECT_FALSE(merged->IsInSync());
  }
}

TEST_F(SingleViewTest, FileRoundTripRebuildsTheIndexAndLeavesThePose) {
  auto view = FilledView(Motion(30.0f, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}));
  ASSERT_TRUE(view->Write(dir, 7));
  EXPECT_TRUE(view->IsInSync());
  EXPECT_EQ(view->CachePath(), dir / "Cache" / "SingleView_7.bin");

  auto back = NewView();
  // The lock is set first so that the check below shows that Read clears it.
  back->SetPoseLocked(true);
  ASSERT_TRUE(back->Read(dir, 7));
  EXPECT_TRUE(back->IsInSync());
  EXPECT_FALSE(back->IsPoseLocked());
  // The view was saved with a rotated and shifted pose, and none of that reaches the reader.
  EXPECT_EQ(*back->GetPose(), Matrix4x4());
  EXPECT_EQ(Positions(*back->GetPointCloud()), Positions(*view->GetPointCloud()));
  EXPECT_EQ(back->GetFeatureCloud()->GetPointCount(), view->GetFeatureCloud()->GetPointCount());
  // Nobody calls UpdateFeatureIndex on this view, so Read itself must have built the index.
  EXPECT_TRUE(back->GetFeatureCloud()->HasIndex());

  auto missing = NewView();
  EXPECT_FALSE(missing->Read(dir, 8));
  EXPECT_FALSE(missing->IsInSync());
  EXPECT_EQ(missing->GetPointCloud()->GetPointCount(), 0);
}

// A replaced file gets another inode, so comparing two numbers tells a rewrite from a skipped
// write without relying on file times. 0 stands for a file that cannot be examined.
ino_t Inode(const fs::path& p) {
  struct stat s {};
  return ::stat(p.c_str(), &s) == 0 ? s.st_ino : 0;
}

// A view in sync skips only its own, still present file.
TEST_F(SingleViewTest, WriteSkipsOnlyTheUnchangedFileItLastWrote) {
  auto view = FilledView();
  const fs::path file = dir / "Cache" / "SingleView_3.bin";
  ASSERT_TRUE(view->Write(dir, 3));
  const ino_t first = Inode(file);
  ASSERT_TRUE(view->Write(dir, 3));
  EXPECT_EQ(Inode(file), first);  // not replaced

  // Lies far outside the field, so it cannot merge with a stored point and must count as a change.
  Point extra(100.0f, 100.0f, 100.0f, 0.0f, 0.0f, 1.0f);
  view->InsertPoint(extra);
  EXPECT_FALSE(view->IsInSync());
  ASSERT_TRUE(view->Write(dir, 3));
  EXPECT_NE(Inode(file), first);

  const fs::path other = dir / "other";
  fs::create_directories(other / "Cache");
  // The view is in sync here, but with a file in another directory, so being in sync alone must
  // not cause a skip.
  ASSERT_TRUE(view->Write(other, 3));
  EXPECT_TRUE(fs::exists(other / "Cache" / "SingleView_3.bin"));

  fs::remove(other / "Cache" / "SingleView_3.bin");
  // Nothing in the view has changed; the missing file alone has to trigger this write.
  ASSERT_TRUE(view->Write(other, 3));
  EXPECT_TRUE(fs::exists(other / "Cache" / "SingleView_3.bin"));

  EXPECT_FALSE(view->Write(dir / "absent", 3));  // no Cache folder there

  view.reset();
  EXPECT_TRUE(fs::exists(file));  // a destroyed view keeps its file
}

// A file-size limit stops the point section: the view stays out of sync and the next
// write, with room again, writes the file.
TEST_F(SingleViewTest, FailedPointSectionLeavesTheViewUnsynced) {
  auto view = FilledView();
  // The probe repeats the layout of a view file, 4 leading bytes, then features, then points, to
  // learn at which offset the points begin.
  std::FILE* probe = std::tmpfile();
  ASSERT_NE(probe, nullptr);
  const std::int32_t zero = 0;
  std::fwrite(&zero, 4, 1, probe);
  ASSERT_TRUE(view->GetFeatureCloud()->Write(probe));
  const long featureEnd = std::ftell(probe);
  ASSERT_TRUE(view->GetPointCloud()->Write(probe));
  const long total = std::ftell(probe);
  std::fclose(probe);
  // The limit is set 4096 bytes past the features. More than 8192 bytes of points ensure that it
  // falls inside the point section, with over 4096 bytes still to write.
  ASSERT_GT(total - featureEnd, 8192);

  // Buffered output is flushed before the fork, so the child inherits no copy that it could print
  // again.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit and the signal setting affect the whole process, hence the child. Ignoring SIGXFSZ
  // turns a write beyond the limit into an ordinary error; by default the signal would kill the
  // child.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Holds the soft limit in force before the change, despite its name. Only the soft limit is
    // lowered, so the child may raise it again without privileges.
    const rlim_t hard = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(featureEnd + 4096);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Test assertions in the child would not reach the parent, so each failed check sets one bit
    // of the exit code: 5 = 1 + 4 means that the first write succeeded and the second failed.
    // Leaving through _exit skips TearDown, which would delete the directory that the parent still
    // reads.
    int code = 0;
    if (view->Write(dir, 5)) code |= 1;
    if (view->IsInSync()) code |= 2;
    limit.rlim_cur = hard;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (!view->Write(dir, 5)) code |= 4;
    if (!view->IsInSync()) code |= 8;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto back = NewView();
  // The parent never saved its view, so this file can only come from the child's second write.
  EXPECT_TRUE(back->Read(dir, 5));
  EXPECT_EQ(back->GetPointCloud()->GetPointCount(), view->GetPointCloud()->GetPointCount());
}

// The ICP limits are inclusive; a view without points, or a match scoring 5, fails.
TEST_F(SingleViewTest, RegistrationLimitsAreInclusive) {
  auto view = FilledView();
  const Matrix4x4 offset = Motion(1.0f, {0.0f, 0.0f, 1.0f}, {0.05f, 0.0f, 0.0f});
  // ViewRegistration works both ways: it brings in the start pose and the limits, and takes back
  // the values reached. An error limit of 1e9 and 0 required inliers let practically any result
  // pass.
  ViewRegistration reached{offset, 1e9f, 0};
  ASSERT_TRUE(view->RefineByIcp(*resampled, reached, false, 1.0f, true));
  ASSERT_GT(reached.inlierCount, 0);

  // The reached values become the limits. This works because an identical run repeats its result
  // exactly, so error and inlier count land right on the boundary.
  ViewRegistration exact{offset, reached.rmsError, reached.inlierCount};
  EXPECT_TRUE(view->RefineByIcp(*resampled, exact, false, 1.0f, true));
  EXPECT_EQ(exact.inlierCount, reached.inlierCount);
  // The next float below the reached error is the smallest possible tightening.
  ViewRegistration tighterRms{offset, std::nextafter(reached.rmsError, 0.0f), 0};
  EXPECT_FALSE(view->RefineByIcp(*resampled, tighterRms, false, 1.0f, true));
  ViewRegistration moreInliers{offset, 1e9f, reached.inlierCount + 1};
  EXPECT_FALSE(view->RefineByIcp(*resampled, moreInliers, false, 1.0f, true));
  EXPECT_EQ(moreInliers.inlierCount, reached.inlierCount);  // written on failure too

  auto empty = NewView();
  // These limits would accept even zero inliers, so the failure comes from the view having no
  // points.
  ViewRegistration none{Matrix4x4(), 1e9f, 0};
  EXPECT_FALSE(empty->RefineByIcp(*resampled, none, false, 1.0f, true));
}

// A view whose feature match reports a fixed score.
class ScoredView : public SingleView {
 public:
  using SingleView::SingleView;
  float score = 0.0f;
  // Replaces real matching and reports success each time, so the score alone decides whether
  // Register goes on to ICP. The identity transform starts ICP from where the clouds already lie,
  // and the two optional outputs stay unwritten.
  bool MatchFeatures(const FeatureCloud&, Matrix4x4& transform, float& s, float*, float*) override {
    transform = Matrix4x4();
    s = score;
    return true;
  }
};

TEST_F(SingleViewTest, RegisterNeedsAMatchScoreAboveFive) {
  ScoredView view(PointParameters(), testing::GradeParameters(1), CreatePointPool());
  view.AddFrame(*frame, Matrix4x4(), nullptr);
  // Can stay empty, because the overridden match ignores it.
  FeatureCloud features(testing::GradeParameters(1));
  GroupedViewsParameters limits;
  const Matrix4x4 marker = Motion(5.0f, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
  // Recognisable values, so that any write to the result shows.
  ViewRegistration out{marker, 7.0f, 9};
  view.score = 5.0f;
  EXPECT_FALSE(view.Register(*resampled, features, out, limits, 1.0f, true));
  EXPECT_EQ(out.pose, marker);  // untouched
  EXPECT_EQ(out.inlierCount, 9);
  // The smallest float above 5, which shows that the limit itself is excluded.
  view.score = std::nextafter(5.0f, 6.0f);
  EXPECT_TRUE(view.Register(*resampled, features, out, limits, 1.0f, true));
  // The required count is truncated to an integer: 1000 points at a ratio of 0.25 would need 250
  // inliers.
  EXPECT_GE(out.inlierCount, static_cast<int>(resampled->GetPointCount() * limits.minInliersRatio));
  EXPECT_LE(out.rmsError, limits.maxDistance);

  // An ICP that misses the limits leaves an identity pose and no inliers.
  limits.maxDistance = -1.0f;
  // An RMS error cannot be negative, so no result meets the limit of -1. The marker is put back to
  // show that a failed ICP overwrites the result, whereas a low score leaves it alone.
  out = {marker, 7.0f, 9};
  EXPECT_FALSE(view.Register(*resampled, features, out, limits, 1.0f, true));
  EXPECT_EQ(out.pose, Matrix4x4());
  EXPECT_EQ(out.inlierCount, 0);
}

TEST(SingleViewClock, StartsAboutOneSecondAndGrows) {
  const double a = SingleView::SecondsSinceStart();
  EXPECT_GE(a, 1.0);
  // The clock counts from process start, so this bound expects the test to run within about a
  // minute of it.
  EXPECT_LT(a, 60.0);
  // Equality is allowed, since two quick readings may return the same value.
  EXPECT_GE(SingleView::SecondsSinceStart(), a);
}

}  // namespace
}  // namespace quarra
