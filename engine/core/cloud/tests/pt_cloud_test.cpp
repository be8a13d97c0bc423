/*
 * Checks PtCloud, which merges points that share an octree cell, draws its points from a pool that
 * several clouds may share, and keeps a queue of status changes once tracking is on. The file
 * tests assemble cache files byte by byte with PutPoint and CacheFile, then compare what Read
 * stores through Stored and ExpectSamePoints. The CloudCamera tests project the cloud into the
 * image of the default calibration, and carve away points that lie behind a depth surface. Indices
 * returned by Insert name points within the pool, so they stay distinct across clouds on one pool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/cloud/PtCloud.h"
#include "engine/core/config/SystemParameters.h"
#include "engine/core/tests/support/LogCapture.h"

namespace quarra {
namespace {

// The spacing is the edge length of an octree cell and thereby the distance within which points
// may merge. The other parameters keep their defaults.
PtCloudParameters Cell(float size) {
  PtCloudParameters p;
  p.pointSpacing = size;
  return p;
}

// An in-memory file holding the given bytes, rewound.
std::FILE* FileWith(const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);  // data() of an empty vector may be null
  std::rewind(f);
  return f;
}

// Takes the current position as the size, so it must be called right after writing. It leaves the
// position at the end, and a caller that wants to read the file again has to rewind it.
std::vector<unsigned char> Contents(std::FILE* f) {
  std::vector<unsigned char> out(static_cast<std::size_t>(std::ftell(f)));
  std::rewind(f);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  return out;
}

template <typename T>
void Put(std::vector<unsigned char>& out, T value) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

// A point record of the given layout.
void PutPoint(std::vector<unsigned char>& out, const Point& p, bool v0) {
  // Written field by field, because the record has no padding while the struct may have some.
  // Version 1 takes 24 + 3 + 4 = 31 bytes. The point's index is not stored.
  for (float f : {p.x, p.y, p.z, p.nx, p.ny, p.nz}) Put(out, f);
  for (std::uint8_t c : {p.red, p.green, p.blue}) Put(out, c);
  // Version 0 carries 12 more bytes between colours and weight. The filler is not zero, so a
  // reader that fails to skip them gets a wrong weight.
  if (v0) out.insert(out.end(), 12, 0xAB);
  Put(out, p.weight);
}

// Lays out version, point count, the records and a closing 0 byte. The count always matches the
// records here; tests that need a wrong one build the bytes themselves.
std::vector<unsigned char> CacheFile(std::int32_t version, const std::vector<Point>& points,
                                     bool endByte = true) {
  std::vector<unsigned char> out;
  Put(out, version);
  Put(out, static_cast<std::int32_t>(points.size()));
  for (const Point& p : points) PutPoint(out, p, version == 0);
  if (endByte) out.push_back(0);
  return out;
}

// The points lie far apart, so none merge at the spacings used here, and the normals have unit
// length, which Read requires.
std::vector<Point> Sample() {
  return {Point(0.1f, 0.2f, 0.3f, 0, 0, 1, 10, 20, 30, 1.5f, -1),
          Point(1.1f, -2.2f, 3.3f, 1, 0, 0, 40, 50, 60, 2.0f, -1),
          Point(-4.0f, 5.0f, -6.0f, 0, 0.6f, 0.8f, 70, 80, 90, 0.5f, -1)};
}

// Copies the points, in the order of GetPoints, so the result does not depend on the cloud any
// longer.
std::vector<Point> Stored(PtCloud& cloud) {
  std::vector<Point> out;
  for (const Point* p : cloud.GetPoints()) out.push_back(*p);
  return out;
}

// Order matters, and the floats must match exactly because the file holds their raw bytes. One
// field each stands for position, normal and colour. The size check comes first since the loop
// indexes both lists.
void ExpectSamePoints(const std::vector<Point>& a, const std::vector<Point>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].nz, b[i].nz);
    EXPECT_EQ(a[i].green, b[i].green);
    EXPECT_EQ(a[i].weight, b[i].weight);
  }
}

TEST(PtCloud, CoincidentPointsMergeIntoOneIndex) {
  PtCloud cloud(Cell(0.05f));
  const int first = cloud.Insert(Point(1, 2, 3));
  const int second = cloud.Insert(Point(1, 2, 3));
  EXPECT_GE(first, 0);
  // The second insert returns the index of the point it merged into, whose weight becomes 1 + 1 =
  // 2.
  EXPECT_EQ(first, second);
  EXPECT_EQ(cloud.GetPointCount(), 1);
  EXPECT_FLOAT_EQ(cloud.GetPoint(first)->weight, 2.0f);
  EXPECT_EQ(cloud.GetPoint(first)->index, first);
}

// A negative weight takes a contribution back out. Red becomes (250 * 1 + 0 * -0.5) / (1 - 0.5) =
// 500 and has to be limited before it goes into a byte, as converting a float outside the byte's
// range is undefined. Green stays (10 - 5) / 0.5 = 10.
TEST(PtCloud, AWithdrawingMergeKeepsColoursInRange) {
  PtCloud cloud(Cell(0.05f));
  const int i = cloud.Insert(Point(1, 2, 3, 0, 0, 1, 250, 10, 0, 1.0f, -1));
  cloud.Insert(Point(1, 2, 3, 0, 0, 1, 0, 10, 0, -0.5f, -1));  // blends to 500, 10, 0
  EXPECT_EQ(cloud.GetPoint(i)->red, 255);
  EXPECT_EQ(cloud.GetPoint(i)->green, 10);
  cloud.Insert(Point(1, 2, 3, 0, 0, 1, 0, 0, 0, -0.5f, -1));  // weights cancel: not a number
  EXPECT_EQ(cloud.GetPoint(i)->red, 0);
}

TEST(PtCloud, RefusesPointsWithoutACell) {
  testing::LogCapture log;
  PtCloud cloud(Cell(0.05f));
  // The last point is 5000 / 0.05 = 100000 cells from the origin, more than the 16-bit corner
  // coordinates of an octree node can express.
  for (const Point& p : {Point(NAN, 0, 0), Point(0, INFINITY, 0), Point(0, 0, 5000.0f)})
    EXPECT_EQ(cloud.Insert(p), -1) << p.x << " " << p.y << " " << p.z;
  EXPECT_EQ(log.Count("PtCloud::Insert"), 3);
  EXPECT_EQ(cloud.GetPointCount(), 0);
  // The refusal comes before a root is made, so the cloud is still truly empty.
  EXPECT_EQ(cloud.Root(), nullptr);
}

TEST(PtCloud, RemoveAndIterationOrder) {
  PtCloud cloud(Cell(0.5f));
  for (int i = 0; i < 200; ++i) cloud.Insert(Point(std::sin(i * 1.3f) * 9, std::cos(i * 0.7f) * 9, i * 0.05f));
  std::vector<Point*> viaIterator;
  for (auto it = cloud.Begin(); !(it == cloud.End()); it.Next()) viaIterator.push_back(it.Current());
  EXPECT_EQ(viaIterator, cloud.GetPoints());
  // Compared with the cloud's own count and not with 200, since inserted points may have merged.
  EXPECT_EQ(static_cast<int>(viaIterator.size()), cloud.GetPointCount());

  Point* victim = viaIterator[17];
  EXPECT_TRUE(cloud.Remove(victim));
  // The cloud no longer holds the point, so a second removal reports false and leaves the count
  // alone.
  EXPECT_FALSE(cloud.Remove(victim));
  // The list was already requested before the removal, so it must not be answered from an older
  // state.
  EXPECT_EQ(static_cast<int>(cloud.GetPoints().size()), cloud.GetPointCount());
  EXPECT_EQ(cloud.GetPointCount(), static_cast<int>(viaIterator.size()) - 1);

  cloud.Clear();
  EXPECT_EQ(cloud.GetPointCount(), 0);
  EXPECT_TRUE(cloud.GetPoints().empty());
  EXPECT_GE(cloud.Insert(Point(1, 1, 1)), 0);  // usable again
}

TEST(PtCloud, ChangeTracking) {
  PtCloud cloud(Cell(1.0f));
  // Switched on before the first insert, so that this insert is recorded too.
  cloud.SetChangeTracking(true);
  const int a = cloud.Insert(Point(0.5f, 0.5f, 0.5f));  // child 0 of its 2-cell parent
  EXPECT_EQ(cloud.GetPendingChangeCount(), 1u);
  PtCloud::Change change;
  ASSERT_TRUE(cloud.PopChange(change));
  EXPECT_EQ(change.kind, kStatusChanged);
  EXPECT_EQ(change.index, a);

  // Its sibling cell: the lower sibling is occupied, so neither the new point nor a
  // merge into it changes a status.
  cloud.Insert(Point(1.5f, 0.5f, 0.5f));
  cloud.Insert(Point(1.5f, 0.5f, 0.5f));
  EXPECT_EQ(cloud.GetPendingChangeCount(), 0u);
  cloud.Insert(Point(0.5f, 0.5f, 0.5f));  // a merge into the representative
  EXPECT_EQ(cloud.GetPendingChangeCount(), 1u);
  ASSERT_TRUE(cloud.PopChange(change));

  // The points are two cells apart, from cell 4 on, so each is child 0 of a 2-cell parent of its
  // own. The queue is then emptied to leave nothing but what MarkAllChanged adds.
  for (int i = 0; i < 40; ++i) cloud.Insert(Point(i * 2.0f + 4.5f, 0.5f, 0.5f));
  while (cloud.PopChange(change)) {
  }
  cloud.MarkAllChanged();
  std::set<int> seen;
  while (cloud.PopChange(change)) EXPECT_TRUE(seen.insert(change.index).second);
  // Together with the check on insert, this shows that each point is reported exactly once.
  EXPECT_EQ(static_cast<int>(seen.size()), cloud.GetPointCount());

  ASSERT_TRUE(cloud.Remove(cloud.GetPoint(a)));
  // The removal is the first entry, and it carries the index the point had.
  ASSERT_TRUE(cloud.PopChange(change));
  EXPECT_EQ(change.kind, kStatusRemoved);
  EXPECT_EQ(change.index, a);
}

TEST(PtCloud, CloudsOnOneSharedPool) {
  auto pool = CreatePointPool();
  PtCloud one(Cell(1.0f), pool), two(Cell(1.0f), pool);
  EXPECT_EQ(one.Pool(), pool);
  one.SetChangeTracking(true);
  two.SetChangeTracking(true);
  std::set<int> ofOne, ofTwo;
  // Steps of two cells give every point its own 2-cell parent, so none merge and each insert
  // queues a change. The two clouds take 1400 indices together.
  for (int i = 0; i < 700; ++i) {  // together past one block of 1024
    ofOne.insert(one.Insert(Point(i * 2 + 0.5f, 0.5f, 0.5f)));
    ofTwo.insert(two.Insert(Point(i * 2 + 0.5f, 4.5f, 0.5f)));
  }
  // An index belongs to one cloud alone, although both draw from the same pool.
  for (int i : ofOne) EXPECT_EQ(ofTwo.count(i), 0u);
  EXPECT_GT(*ofTwo.rbegin(), 1023);

  PtCloud::Change change;
  std::set<int> reported;
  while (one.PopChange(change)) reported.insert(change.index);
  EXPECT_EQ(reported, ofOne);

  one.Clear();
  // Clearing one cloud returns its own points to the pool and nothing of the other's.
  EXPECT_EQ(pool->Info().usedCount, ofTwo.size());
  for (int i : ofTwo) EXPECT_FLOAT_EQ(two.GetPoint(i)->y, 4.5f);
  // Each cloud has its own queue: draining and clearing the first left the second's changes
  // pending.
  EXPECT_EQ(two.GetPendingChangeCount(), ofTwo.size());
}

// A recycled cloud keeps its blocks and, refilled, holds what a cleared or a new cloud
// holds, indices included; on a shared pool it gives back only its own points.
TEST(PtCloud, RecycleKeepsTheBlocksAndRefillsAsAfterClear) {
  PtCloudParameters parameters;
  parameters.pointSpacing = 0.1f;
  std::vector<Point> first, second;
  // The x step of 0.13 exceeds the cell size of 0.1, so no points merge and 2500 are stored, which
  // takes three blocks of 1024. The 1800 points of the second set fit into those.
  for (int i = 0; i < 2500; ++i) first.emplace_back(0.13f * i, 0.07f * (i % 40), 0.0f);
  for (int i = 0; i < 1800; ++i) second.emplace_back(-0.11f * i, 0.5f, 0.09f * (i % 25));
  PtCloud recycled(parameters), cleared(parameters);
  for (const Point& p : first) {
    recycled.Insert(p);
    cleared.Insert(p);
  }
  const std::size_t blocks = recycled.Pool()->Info().blockCount;
  recycled.Recycle();
  cleared.Clear();
  EXPECT_EQ(recycled.GetPointCount(), 0);
  EXPECT_TRUE(recycled.GetPoints().empty());
  EXPECT_EQ(recycled.Pool()->Info().blockCount, blocks);
  EXPECT_EQ(recycled.Pool()->Info().usedCount, 0u);
  PtCloud fresh(parameters);
  for (const Point& p : second) {
    const std::int32_t index = recycled.Insert(p);
    // All three clouds must hand out the same index for the same insert, so a recycled pool has to
    // give out its slots in the order of a new one.
    EXPECT_EQ(index, cleared.Insert(p));
    EXPECT_EQ(index, fresh.Insert(p));
  }
  EXPECT_EQ(recycled.Pool()->Info().blockCount, blocks);
  ExpectSamePoints(Stored(recycled), Stored(fresh));

  auto pool = CreatePointPool();
  PtCloud mine(parameters, pool), other(parameters, pool);
  mine.Insert(Point(0, 0, 0));
  other.Insert(Point(1, 0, 0));
  mine.Recycle();
  EXPECT_EQ(mine.GetPointCount(), 0);
  // The one point still in use is that of the other cloud.
  EXPECT_EQ(pool->Info().usedCount, 1u);
  ASSERT_EQ(other.GetPoints().size(), 1u);
  EXPECT_EQ(other.GetPoints()[0]->x, 1.0f);
}

TEST(PtCloud, PoolOutlivesTheFactoryHolder) {
  std::unique_ptr<PtCloud> view;
  {
    auto pool = CreatePointPool();
    // The local holder ends with this block, so the cloud must keep its own share of the pool for
    // the insert below to work.
    view = std::make_unique<PtCloud>(Cell(1.0f), pool);
  }
  const int i = view->Insert(Point(3, 3, 3));
  EXPECT_FLOAT_EQ(view->GetPoint(i)->x, 3.0f);
}

TEST(PtCloud, WriteAndReadBack) {
  PtCloud empty(Cell(0.05f));
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(empty.Write(f));
  EXPECT_EQ(Contents(f), CacheFile(1, {}));  // version, count 0, end byte: 9 bytes
  std::fclose(f);

  PtCloud cloud(Cell(0.05f));
  for (const Point& p : Sample()) cloud.Insert(p);
  f = std::tmpfile();
  ASSERT_TRUE(cloud.Write(f));
  const auto bytes = Contents(f);
  // 4 bytes of version, 4 of count and the end byte make 9.
  EXPECT_EQ(bytes.size(), 9u + 3 * kPointRecordBytesV1);
  // Contents left the position at the end of the file.
  std::rewind(f);
  PtCloud back(Cell(0.05f));
  EXPECT_TRUE(back.Read(f));
  std::fclose(f);
  ExpectSamePoints(Stored(back), Stored(cloud));
}

// The two layouts differ in the 12 extra bytes alone, so the stored points must be identical.
TEST(PtCloud, VersionZeroAndOneReadTheSamePoints) {
  PtCloud v0(Cell(0.05f)), v1(Cell(0.05f));
  std::FILE* f0 = FileWith(CacheFile(0, Sample()));
  std::FILE* f1 = FileWith(CacheFile(1, Sample()));
  EXPECT_TRUE(v0.Read(f0));
  EXPECT_TRUE(v1.Read(f1));
  std::fclose(f0);
  std::fclose(f1);
  EXPECT_EQ(v1.GetPointCount(), 3);
  ExpectSamePoints(Stored(v0), Stored(v1));
}

TEST(PtCloud, ReadRefusals) {
  // The normal has length 2, and Read accepts unit normals.
  const Point longNormal(1, 1, 1, 2, 0, 0);
  const Point far(900000, 900000, 0);
  auto truncated = CacheFile(1, Sample());
  // Drops the end byte and 9 bytes of the third record, leaving 22 of its 31 bytes.
  truncated.resize(truncated.size() - 10);
  auto badEnd = CacheFile(1, Sample());
  badEnd.back() = 7;
  std::vector<unsigned char> negative;
  Put(negative, std::int32_t{1});
  Put(negative, std::int32_t{-3});
  std::vector<unsigned char> huge;
  Put(huge, std::int32_t{1});
  // One record follows a count of 2147483647. Reading has to stop at the first record that the
  // file cannot supply, as the single bad point logged shows, and not run through the claimed
  // count.
  Put(huge, std::int32_t{0x7fffffff});
  PutPoint(huge, Sample()[0], false);

  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    // Points stored before the failure remain in the cloud although Read returns false, so a
    // caller that wants none of them has to clear it.
    int pointsAfter;
    const char* logged;
  } cases[] = {
      {"newer version", CacheFile(2, Sample()), 0, "newer point cloud version 2 than current version 1"},
      {"long normal last", CacheFile(1, {Sample()[0], Sample()[1], longNormal}), 2, "nBadPoints=1"},
      {"far point last", CacheFile(1, {Sample()[0], far}), 1, "Invalid point read"},
      {"truncated", truncated, 2, "nBadPoints=1"},
      {"end byte not 0", badEnd, 3, nullptr},
      {"no end byte", CacheFile(1, Sample(), false), 3, nullptr},
      {"negative count", negative, 0, "negative point count"},
      {"count beyond the file", huge, 1, "nBadPoints=1"},
      {"empty file", {}, 0, "newer point cloud version"},
  };
  for (const Case& c : cases) {
    // Captured anew for each case, so that a message is counted for the case that caused it.
    testing::LogCapture log;
    PtCloud cloud(Cell(0.05f));
    std::FILE* f = FileWith(c.bytes);
    EXPECT_FALSE(cloud.Read(f)) << c.name;
    std::fclose(f);
    EXPECT_EQ(cloud.GetPointCount(), c.pointsAfter) << c.name;
    if (c.logged) {
      EXPECT_EQ(log.Count(c.logged), 1) << c.name;
    }
  }

  // A bad record that is not the last one only counts.
  PtCloud cloud(Cell(0.05f));
  std::FILE* f = FileWith(CacheFile(1, {longNormal, Sample()[0]}));
  // The record after the bad one is good, so Read still succeeds and stores that one point.
  EXPECT_TRUE(cloud.Read(f));
  std::fclose(f);
  EXPECT_EQ(cloud.GetPointCount(), 1);
}

TEST(PtCloud, GetPointsFromSeveralThreads) {
  PtCloud cloud(Cell(0.1f));
  for (int i = 0; i < 5000; ++i) cloud.Insert(Point(i * 0.37f - 900, (i % 71) * 0.3f, (i % 13) * 0.2f));
  // Sized before the threads start, so each thread writes an element of its own and the vector
  // never reallocates. GetPoints has not been called yet, which lets the first calls run at the
  // same time.
  std::vector<std::size_t> sizes(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < sizes.size(); ++t)
    threads.emplace_back([&, t] { sizes[t] = cloud.GetPoints().size(); });
  // Joining first makes the sizes visible to this thread.
  for (auto& t : threads) t.join();
  for (std::size_t s : sizes) EXPECT_EQ(s, static_cast<std::size_t>(cloud.GetPointCount()));
}

// Camera coordinates = world coordinates; the default calibration's camera image.
class CloudCamera : public ::testing::Test {
 protected:
  // Tells whether a point falls on the 544 x 480 image under the default calibration. The tests
  // assert it for the positions they choose, so that a changed calibration fails there and not in
  // the check that follows.
  static bool InImage(float x, float y, float z) {
    float column = 0, row = 0, code = 0;
    SystemParameters::Instance().Calibration().Project(Point3f{x, y, z}, column, row, code);
    return column >= 0 && column < 544 && row >= 0 && row < 480;
  }
  Matrix4x4 identity;
};

TEST_F(CloudCamera, ProjectsIntoImage) {
  PtCloud cloud(Cell(0.1f));
  cloud.Insert(Point(0.3f, -0.2f, 1.0f));
  // The middle of the point's cell, which spans 0.1 from (0.3, -0.2, 1.0).
  ASSERT_TRUE(InImage(0.35f, -0.15f, 1.05f));
  EXPECT_TRUE(cloud.ProjectsIntoImage(identity, 32, 544, 480, 1.0f, 1.0f));
  Matrix4x4 aside;
  // Moves the cloud far to the side, out of the camera's view.
  aside.Translate(200.0f, 0.0f, 0.0f);
  EXPECT_FALSE(cloud.ProjectsIntoImage(aside, 32, 544, 480, 1.0f, 1.0f));
  PtCloud empty(Cell(0.1f));
  EXPECT_FALSE(empty.ProjectsIntoImage(identity, 32, 544, 480, 1.0f, 1.0f));
}

TEST_F(CloudCamera, AnyCellInRegionsWithOneCircle) {
  PtCloud cloud(Cell(0.1f));
  cloud.Insert(Point(0.02f, 0.03f, 0.0f));
  // These reach cell 99, so the root has to span 128 cells and the search must descend to find the
  // small node at the origin.
  for (int i = 0; i < 50; ++i) cloud.Insert(Point(5.0f + i * 0.1f, 5.0f, 0.0f));  // a larger tree
  CircleRegion3D circle;  // holds the centre (0.4, 0.4) of the 8-cell node at the origin
  // The centre keeps its default, the origin. The node centre (0.4, 0.4) has a squared distance of
  // 0.32, which is below 1.
  circle.squaredRadius = 1.0f;
  const Circles3D regions{circle};
  EXPECT_TRUE(PtCloud::AnyCellInRegions(cloud.Root(), 0.1f, identity, regions));
  Matrix4x4 away;
  away.Translate(-40.0f, 0.0f, 0.0f);
  EXPECT_FALSE(PtCloud::AnyCellInRegions(cloud.Root(), 0.1f, away, regions));
  EXPECT_FALSE(PtCloud::AnyCellInRegions(cloud.Root(), 0.1f, identity, {}));
}

TEST_F(CloudCamera, RemoveByDepthImageCarvesBehindTheSurface) {
  // A depth surface at z = 0 over the whole image; points 3 behind it go, points 3
  // in front of it stay.
  TImage<Point, 2> depth;
  ASSERT_TRUE(depth.Allocate({544, 480}, {1.0f, 1.0f}));
  for (std::size_t i = 0; i < depth.GetElementCount(); ++i) depth.GetData()[i] = Point(0, 0, 0);
  PtCloud cloud(Cell(0.1f));
  cloud.SetChangeTracking(true);
  for (int i = -5; i <= 5; ++i)
    for (int j = -5; j <= 5; ++j) {
      // A point that misses the image has no depth pixel to be compared with, so the carving needs
      // this.
      ASSERT_TRUE(InImage(i * 0.2f, j * 0.2f, 3.0f));
      // The extra 0.05 puts the points in the middle of their cells, away from the borders where
      // rounding could merge neighbours. Each side of the surface gets 11 * 11 = 121 points.
      cloud.Insert(Point(i * 0.2f + 0.05f, j * 0.2f + 0.05f, 3.05f));
      cloud.Insert(Point(i * 0.2f + 0.05f, j * 0.2f + 0.05f, -2.95f));
    }
  PtCloud::Change change;
  // Empties the queue of the inserts, so that the removals can be counted alone.
  while (cloud.PopChange(change)) {
  }

  DepthRemovalInput input;
  input.depthImage = &depth;
  input.sizeThreshold = 1;  // each leaf meets its own pixel
  // A budget well above the weight 1 of a single leaf, so weight does not limit the removal here.
  input.weightFactor = 10.0f;
  cloud.RemoveByDepthImage(identity, input);
  EXPECT_EQ(cloud.GetPointCount(), 121);
  for (const Point* p : cloud.GetPoints()) EXPECT_LT(p->z, 0.0f);
  int removed = 0;
  while (cloud.PopChange(change)) removed += change.kind == kStatusRemoved;
  // Carving reports every point it takes, just as Remove does.
  EXPECT_EQ(removed, 121);

  // The whole tree against one pixel: a budget of weight 2 takes two unit points.
  PtCloud budget(Cell(0.1f));
  for (int i = 0; i < 6; ++i) budget.Insert(Point(i * 0.1f + 0.05f, 0.05f, 3.05f));
  // Large enough for the root to be compared as a whole, so its six points share one budget and 6
  // - 2 = 4 are left.
  input.sizeThreshold = 1 << 15;
  input.weightFactor = 2.0f;
  budget.RemoveByDepthImage(identity, input);
  EXPECT_EQ(budget.GetPointCount(), 4);

  // Tile limits beyond every point keep them all.
  TImage<std::int32_t, 2> tiles;
  // 17 x 15 tiles of 32 pixels cover exactly 544 x 480.
  ASSERT_TRUE(tiles.Allocate({17, 15}, {1.0f, 1.0f}));
  for (std::size_t i = 0; i < tiles.GetElementCount(); ++i) tiles.GetData()[i] = 100;
  input.useVolumeLimit = false;
  input.tileTable = &tiles;
  input.tileWidth = input.tileHeight = 32.0f;
  // The budget would now allow all four points to go, so it is the tile limit of 100, far beyond
  // their depth of about 3, that keeps them.
  input.weightFactor = 100.0f;
  budget.RemoveByDepthImage(identity, input);
  EXPECT_EQ(budget.GetPointCount(), 4);
}

}  // namespace
}  // namespace quarra
