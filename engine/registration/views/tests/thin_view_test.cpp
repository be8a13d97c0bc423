// Thin views: reads forwarded to the source, edits refused, and the file written
// without the source points inside the restorative circles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>

#include "engine/core/tests/support/Circles.h"
#include "engine/registration/tests/support/FeatureFixtures.h"
#include "engine/registration/views/ThinView.h"

namespace quarra {
namespace {

namespace fs = std::filesystem;

// Checks a view that owns no points but stands in for a source view and saves a filtered copy of
// it. The fixture links source, thin view and circle list by pointer, so a test can change the
// circles or the source after construction and the next Write picks it up. Saved files are judged
// by reading them back as plain views, by comparing bytes with the source's own file, or by inode
// to see whether a write took place.
PtCloudParameters PointParameters() { return {0.05f, 5}; }

std::set<std::tuple<float, float, float>> Positions(PtCloud& cloud) {
  std::set<std::tuple<float, float, float>> out;
  for (const Point* p : cloud.GetPoints()) out.insert({p->x, p->y, p->z});
  return out;
}

// A file that cannot be opened gives an empty string.
std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ino_t Inode(const fs::path& p) {
  struct stat s {};
  return ::stat(p.c_str(), &s) == 0 ? s.st_ino : 0;
}

CircleRegion3D Circle(float cx, float cy, float squaredRadius) {
  return testing::PlaneCircle(cx, cy, squaredRadius);
}

// The source sits 10 along x in catalog coordinates; its points lie on the x axis of
// its own frame, plus one far point.
class ThinViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("thin_view_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "Cache");
    // A separate folder for the source's own file, so it cannot mix with those of the thin view.
    fs::create_directories(dir / "own" / "Cache");
    source = std::make_unique<SingleView>(PointParameters(), testing::GradeParameters(1), CreatePointPool());
    Matrix4x4 pose;
    pose.Translate(10.0f, 0.0f, 0.0f);
    source->SetPose(pose);
    for (float x : {0.0f, 0.5f, 1.0f, 3.0f}) source->InsertPoint(Point(x, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
    source->InsertPoint(Point(5.0f, 5.0f, 0.0f, 0.0f, 0.0f, 1.0f));
    source->UpdateFeatureIndex();
    // The circle list is still empty here; tests fill it later through the same pointer.
    thin = std::make_unique<ThinView>(*source, source.get(), &circles);
  }
  void TearDown() override { fs::remove_all(dir); }

  // What the thin view's file holds, read back as a plain view.
  std::unique_ptr<SingleView> ReadBack(std::int32_t index) {
    auto back = std::make_unique<SingleView>(PointParameters(), testing::GradeParameters(1), CreatePointPool());
    EXPECT_TRUE(back->Read(dir, index));
    return back;
  }

  fs::path dir;
  // Members are destroyed in reverse order, so the thin view goes before the source and the
  // circles it points to.
  Circles3D circles;
  std::unique_ptr<SingleView> source;
  std::unique_ptr<ThinView> thin;
};

TEST_F(ThinViewTest, WithoutCirclesInsideTheFileIsTheSourcesOwn) {
  ASSERT_TRUE(source->Write(dir / "own", 0));
  const std::string own = Bytes(dir / "own" / "Cache" / "SingleView_0.bin");
  struct Case {
    const char* name;
    Circles3D circles;
  } cases[] = {
      {"no circle", {}},
      {"a circle far from every cell", {Circle(-50.0f, -50.0f, 1.0f)}},
      {"a circle in view coordinates, not placed by the pose", {Circle(0.0f, 0.0f, 1.0f)}},
  };
  std::int32_t index = 1;
  for (const Case& c : cases) {
    circles = c.circles;
    // A new view for each case has no earlier write that could make it skip this one.
    ThinView view(*source, source.get(), &circles);
    ASSERT_TRUE(view.Write(dir, index)) << c.name;
    // The index differs from the source's 0, so equal bytes also show that it appears in the file
    // name and not in the content.
    EXPECT_EQ(Bytes(dir / "Cache" / ("SingleView_" + std::to_string(index) + ".bin")), own) << c.name;
    ++index;
  }
}

// Inside is strict: the point on the rim is written. Points keep view coordinates.
TEST_F(ThinViewTest, WritesTheSourceWithoutThePointsInsideTheCircles) {
  // The pose moves the four points on the axis to catalog x = 10, 10.5, 11 and 13. Their squared
  // distances from the centre are 0, 0.25, 1 and 9, so with a squared radius of 1 the first two
  // are dropped. The far point at (15, 5) has 50 and stays.
  circles = {Circle(10.0f, 0.0f, 1.0f)};
  ASSERT_TRUE(thin->Write(dir, 2));
  auto back = ReadBack(2);
  const std::set<std::tuple<float, float, float>> kept{{1.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 0.0f}};
  EXPECT_EQ(Positions(*back->GetPointCloud()), kept);
  // Features are filtered along with the points.
  EXPECT_EQ(back->GetFeatureCloud()->GetPointCount(), 3);
  EXPECT_EQ(source->GetPointCloud()->GetPointCount(), 5);  // the source keeps its points

  // An inverse first circle keeps only what lies inside it.
  CircleRegion3D keep = Circle(10.0f, 0.0f, 1.0f);
  keep.exclusive = true;
  circles = {keep};
  ThinView inverse(*source, source.get(), &circles);
  ASSERT_TRUE(inverse.Write(dir, 3));
  // The rim point counts as outside here too, so the inverse circle drops it.
  const std::set<std::tuple<float, float, float>> inside{{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}};
  EXPECT_EQ(Positions(*ReadBack(3)->GetPointCloud()), inside);
}

TEST_F(ThinViewTest, WritesAgainOnlyWhenTheSourceChanged) {
  circles = {Circle(10.0f, 0.0f, 1.0f)};
  const fs::path file = dir / "Cache" / "SingleView_4.bin";
  ASSERT_TRUE(thin->Write(dir, 4));
  EXPECT_TRUE(thin->IsInSync());
  const ino_t first = Inode(file);
  ASSERT_TRUE(thin->Write(dir, 4));
  EXPECT_EQ(Inode(file), first);

  // Lands at catalog x = 17, outside the circle, so the source grows to 6 points and the file to
  // 4.
  source->InsertPoint(Point(7.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  ASSERT_TRUE(thin->Write(dir, 4));
  const ino_t second = Inode(file);
  EXPECT_NE(second, first);
  // This is the source's point count at the time of the write, not the number of points saved; a
  // later write compares against it.
  EXPECT_EQ(thin->WrittenPointCount(), 6);
  EXPECT_EQ(ReadBack(4)->GetPointCloud()->GetPointCount(), 4);

  // A frame that moved the source's timestamp without changing its count.
  while (SingleView::SecondsSinceStart() == source->Timestamp()) {
  }
  // The loop above waits until the clock has moved on. Otherwise Touch could store the same
  // timestamp again, and with an unchanged count the thin view would see no reason to write.
  source->Touch();
  ASSERT_TRUE(thin->Write(dir, 4));
  EXPECT_NE(Inode(file), second);

  EXPECT_FALSE(thin->Write(dir / "absent", 4));
  thin.reset();
  EXPECT_TRUE(fs::exists(file));  // a destroyed thin view deletes no file
}

TEST_F(ThinViewTest, ReadsComeFromTheSourceAndEditsAreRefused) {
  EXPECT_EQ(thin->GetPointCloud(), source->GetPointCloud());
  EXPECT_EQ(thin->GetFeatureCloud(), source->GetFeatureCloud());
  EXPECT_EQ(thin->GetPose(), source->GetPose());
  EXPECT_TRUE(thin->IsPoseLocked());
  // Reports one frame although the fixture inserted points and never added a frame.
  EXPECT_EQ(thin->FrameCount(), 1);
  EXPECT_EQ(thin->Timestamp(), source->Timestamp());

  thin->SetPoseLocked(false);
  EXPECT_TRUE(thin->IsPoseLocked());
  const Matrix4x4 before = *source->GetPose();
  thin->SetPose(Matrix4x4());
  EXPECT_EQ(*source->GetPose(), before);

  PtCloud frame(PointParameters());
  // The points offered here and below lie away from all the source's points, so one that slipped
  // through would raise the final count above 5.
  frame.Insert(Point(20.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FALSE(thin->AddFrame(frame, Matrix4x4(), nullptr));
  SingleView other(PointParameters(), testing::GradeParameters(1), CreatePointPool());
  other.InsertPoint(Point(30.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FALSE(thin->Merge(other, Matrix4x4()));
  // InsertPoint gives no result to test, so a refusal shows only in the final count.
  thin->InsertPoint(Point(40.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  std::vector<Point*> all = source->GetPointCloud()->GetPoints();
  EXPECT_EQ(thin->RemovePoints(all), 0);
  EXPECT_FALSE(thin->RemovePoint(all.front()));
  // A valid file is put in place first, so the failed Read is a refusal and not a missing file.
  ASSERT_TRUE(source->Write(dir, 5));
  EXPECT_FALSE(thin->Read(dir, 5));
  EXPECT_EQ(source->GetPointCloud()->GetPointCount(), 5);

  ViewPointChange change;
  // The source does have changes waiting, so the empty answers below show that the thin view does
  // not pass them on.
  EXPECT_GT(source->GetPendingChangeCount(), 0);
  EXPECT_FALSE(thin->PopChange(change));
  EXPECT_EQ(thin->GetPendingChangeCount(), 0);

  PtCloud exported(PointParameters());
  thin->ExportPoints(exported, Matrix4x4(), 0, false);
  EXPECT_EQ(exported.GetPointCount(), 5);
  // The point at x = 3 in view coordinates moves by the pose's 10 to 13, while the transform
  // passed in is the identity.
  EXPECT_TRUE(Positions(exported).count({13.0f, 0.0f, 0.0f}));  // placed by the source's pose
}

}  // namespace
}  // namespace quarra
