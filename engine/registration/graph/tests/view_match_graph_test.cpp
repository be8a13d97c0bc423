// The view match graph: recording, blending, mirroring, erasing, snapshots and the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/core/tests/support/LogCapture.h"
#include "engine/registration/graph/ViewMatchGraph.h"
#include "engine/registration/tests/support/FeatureFixtures.h"

namespace quarra {
namespace {

namespace fs = std::filesystem;
using testing::AngleBetween;
using testing::Motion;
using testing::TranslationBetween;

// Compares all 16 elements with one absolute tolerance, for rotation and translation alike; a
// failure prints the element's index.
void ExpectNearPose(const Matrix4x4& a, const Matrix4x4& b, float tol = 1e-4f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}

TEST(ViewMatchGraph, RecordingSkipsTheOwnViewAndFailedMatchesAndMirrors) {
  ViewMatchGraph graph;
  const Matrix4x4 toView = Motion(10.0f, {0, 0, 1}, {1, 0, 0});
  const Matrix4x4 r1 = Motion(5.0f, {1, 0, 0}, {0, 2, 0});
  ViewMatches matches{{4, {Motion(3.0f, {0, 1, 0}, {0, 0, 1}), 0.01f, 100}},  // the view itself
                      {5, {r1, 0.02f, 200}},
                      {6, {Matrix4x4(), 0.0f, 0}}};  // failed
  graph.RecordMatches(4, matches, toView);
  EXPECT_EQ(graph.FindEdge(4, 4), nullptr);
  EXPECT_EQ(graph.FindEdge(4, 6), nullptr);
  const ViewRegistration* e = graph.FindEdge(4, 5);
  ASSERT_NE(e, nullptr);
  // The recorded pose is the match's pose combined with toView, not the match's pose alone.
  Matrix4x4 expected = r1;
  expected.Multiply(toView);
  ExpectNearPose(e->pose, expected);
  const ViewRegistration* m = graph.FindEdge(5, 4);
  ASSERT_NE(m, nullptr);
  // The mirror holds the inverse pose but the same error and inlier count.
  ExpectNearPose(m->pose, Inverse(expected));
  EXPECT_EQ(std::make_pair(m->rmsError, m->inlierCount), std::make_pair(0.02f, 200));
  std::int32_t matched = 0, failed = 0;
  graph.CountEdges(matched, failed);
  // Edges are counted per direction, so the single pair 4-5 gives 2. The failed match with view 6
  // was never stored, so it is not counted as failed.
  EXPECT_EQ(std::make_pair(matched, failed), std::make_pair(2, 0));
}

// Error per inlier 1 stored against 3 new: w = 0.25 towards the new edge.
TEST(ViewMatchGraph, BlendWeighsTheNewEdgeByTheStoredError) {
  ViewMatchGraph graph;
  const Matrix4x4 oldPose = Motion(0.0f, {0, 0, 1}, {0, 0, 0});
  const Matrix4x4 newPose = Motion(8.0f, {0, 0, 1}, {4, 0, 0});
  graph.SetEdge(1, 2, {oldPose, 100.0f, 100});  // 1 per inlier
  graph.SetEdge(1, 2, {newPose, 600.0f, 200});  // 3 per inlier
  const ViewRegistration* e = graph.FindEdge(1, 2);
  ASSERT_NE(e, nullptr);
  // The weight is 1 / (1 + 3) = 0.25, so the pose goes a quarter of the way: 1 of the 4 units here
  // and 2 of the 8 degrees below.
  EXPECT_NEAR(TranslationBetween(oldPose, e->pose), 1.0f, 1e-4f);
  EXPECT_NEAR(AngleBetween(oldPose, e->pose), 2.0f, 1e-3f);
  EXPECT_NEAR(e->rmsError, 0.25f * 600.0f + 0.75f * 100.0f, 1e-3f);
  // 0.25 * 200 + 0.75 * 100 = 125 inliers; the error above blends to 225 in the same way.
  EXPECT_EQ(e->inlierCount, static_cast<int>(0.25f * 200 + 0.75f * 100));
  // The mirror follows the blended pose, not the new one that was passed in.
  ExpectNearPose(graph.FindEdge(2, 1)->pose, Inverse(e->pose));

  // Two noise-free edges (0 / 0) meet half way, with finite figures.
  ViewMatchGraph exact;
  exact.SetEdge(1, 2, {oldPose, 0.0f, 300});
  exact.SetEdge(1, 2, {newPose, 0.0f, 100});
  const ViewRegistration* h = exact.FindEdge(1, 2);
  // With equal weights the pose moves 2 of the 4 units, and the inliers become (300 + 100) / 2 =
  // 200.
  EXPECT_NEAR(TranslationBetween(oldPose, h->pose), 2.0f, 1e-4f);
  EXPECT_EQ(h->inlierCount, 200);
  EXPECT_EQ(h->rmsError, 0.0f);

  // A failed registration of an existing edge marks it failed, keeping its error.
  graph.SetEdge(1, 2, {newPose, 9.0f, 0});
  EXPECT_EQ(graph.FindEdge(1, 2)->inlierCount, 0);
  // The pose falls back to a default matrix, so a failed edge carries no usable transform.
  EXPECT_EQ(graph.FindEdge(1, 2)->pose, Matrix4x4());
  EXPECT_NEAR(graph.FindEdge(2, 1)->rmsError, e->rmsError, 0.0f);
  std::int32_t matched = 0, failed = 0;
  graph.CountEdges(matched, failed);
  EXPECT_EQ(std::make_pair(matched, failed), std::make_pair(0, 2));
}

TEST(ViewMatchGraph, RemovalErasesEveryQualifyingEdgeAndEmptyNodes) {
  // Leaves 1-2 and 2-3 matched, and 1-3 and 1-4 failed. The failed ones are recorded as matches
  // first and then again with no inliers.
  auto build = [] {
    ViewMatchGraph g;
    g.SetEdge(1, 2, {Matrix4x4(), 0.1f, 10});
    g.SetEdge(1, 3, {Matrix4x4(), 0.1f, 10});
    g.SetEdge(1, 4, {Matrix4x4(), 0.1f, 10});
    g.SetEdge(2, 3, {Matrix4x4(), 0.1f, 10});
    g.SetEdge(1, 3, {Matrix4x4(), 0.1f, 0});  // failed now, both ways
    g.SetEdge(1, 4, {Matrix4x4(), 0.1f, 0});
    return g;
  };
  ViewMatchGraph all = build();
  // With false, the edges of view 1 go whether matched or failed, together with their mirrors.
  all.RemoveEdges(1, false);
  EXPECT_EQ(all.FindNode(1), nullptr);
  EXPECT_EQ(all.FindNode(4), nullptr);  // its only edge was to 1
  EXPECT_EQ(all.FindEdge(2, 1), nullptr);
  EXPECT_NE(all.FindEdge(2, 3), nullptr);

  ViewMatchGraph failedOnly = build();
  // With true, only the failed edges of view 1 go, so 1-2 has to survive.
  failedOnly.RemoveEdges(1, true);
  EXPECT_NE(failedOnly.FindEdge(1, 2), nullptr);
  EXPECT_EQ(failedOnly.FindEdge(1, 3), nullptr);
  EXPECT_EQ(failedOnly.FindEdge(1, 4), nullptr);  // the second failed edge of node 1 too
  EXPECT_EQ(failedOnly.FindNode(4), nullptr);

  ViewMatchGraph clean = build();
  clean.RemoveFailedEdges();
  std::int32_t matched = 0, failed = 0;
  clean.CountEdges(matched, failed);
  // The pairs 1-2 and 2-3 remain, counted in both directions.
  EXPECT_EQ(std::make_pair(matched, failed), std::make_pair(4, 0));
  EXPECT_EQ(clean.FindNode(4), nullptr);
}

TEST(ViewMatchGraph, SnapshotIsIndependent) {
  ViewMatchGraph graph, snapshot;
  snapshot.SetEdge(8, 9, {Matrix4x4(), 1.0f, 1});
  graph.SetEdge(1, 2, {Motion(4.0f, {0, 1, 0}, {1, 1, 1}), 0.5f, 50});
  ViewMatchGraph::Snapshot(snapshot, graph);
  // Taking a snapshot replaces what the target held; it does not merge.
  EXPECT_EQ(snapshot.FindNode(8), nullptr);
  // Failing and then removing the edge in the source graph must not reach the copy, which keeps
  // its 50 inliers.
  graph.SetEdge(1, 2, {Matrix4x4(), 0.5f, 0});
  graph.RemoveEdges(2, false);
  ASSERT_NE(snapshot.FindEdge(1, 2), nullptr);
  EXPECT_EQ(snapshot.FindEdge(1, 2)->inlierCount, 50);
}

// Gives each test an empty directory of its own, and raw access to the file of index 3, so that
// tests can check or damage single bytes. Bytes and Put use that index only, so a test has to
// write its graph with it.
class ViewMatchGraphFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files;
    // remains under the same name are cleared first.
    dir = fs::temp_directory_path() / ("view_match_graph_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Cache");
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<char> Bytes() const {
    std::FILE* f = std::fopen(MakeViewMatchesPath(dir, 3).c_str(), "rb");
    std::vector<char> b(static_cast<std::size_t>(fs::file_size(MakeViewMatchesPath(dir, 3))));
    EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
    return b;
  }
  void Put(const std::vector<char>& b) const {
    std::FILE* f = std::fopen(MakeViewMatchesPath(dir, 3).c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  fs::path dir;
};

TEST_F(ViewMatchGraphFile, RoundTripAndLayout) {
  ViewMatchGraph graph;
  graph.SetEdge(2, 7, {Motion(12.0f, {1, 1, 0}, {0.5f, -1, 2}), 0.013f, 321});
  // An edge without inliers is written as well, so failed registrations survive a round trip.
  graph.SetEdge(2, 9, {Motion(-3.0f, {0, 0, 1}, {0, 0, 0.1f}), 0.02f, 0});
  ASSERT_TRUE(graph.Write(dir, 3));
  EXPECT_EQ(MakeViewMatchesPath(dir, 3), dir / "Cache" / "ViewMatches_3.bin");
  const std::vector<char> b = Bytes();
  // Header: version 0, 3 nodes, 16 zeros, offset 256; then nodes of 8 + 76 per edge.
  std::int32_t head[7];
  std::memcpy(head, b.data(), sizeof head);
  EXPECT_EQ(head[0], 0);
  // The nodes are 2, 7 and 9.
  EXPECT_EQ(head[1], 3);
  EXPECT_EQ(head[6], 256);
  // Two pairs stored in both directions make 4 edges: 256 + 24 + 304 = 584 bytes.
  EXPECT_EQ(b.size(), 256u + 3 * 8 + 4 * 76);

  ViewMatchGraph back;
  ASSERT_TRUE(back.Read(dir, 3));
  EXPECT_EQ(back.Nodes().size(), graph.Nodes().size());
  for (const auto& [a, edges] : graph.Nodes())
    for (const auto& [other, r] : edges) {
      const ViewRegistration* e = back.FindEdge(a, other);
      ASSERT_NE(e, nullptr);
      // Exact comparison is right here: the floats are stored in binary, so nothing is rounded.
      EXPECT_EQ(e->pose, r.pose);
      EXPECT_EQ(std::make_pair(e->rmsError, e->inlierCount), std::make_pair(r.rmsError, r.inlierCount));
    }

  // Reading adds to what the graph holds.
  ViewMatchGraph more;
  more.SetEdge(40, 41, {Matrix4x4(), 1.0f, 1});
  ASSERT_TRUE(more.Read(dir, 3));
  EXPECT_NE(more.FindEdge(40, 41), nullptr);
  EXPECT_NE(more.FindEdge(7, 2), nullptr);
}

TEST_F(ViewMatchGraphFile, CountsBeyondTheBytesLeftAreRefused) {
  ViewMatchGraph graph;
  graph.SetEdge(2, 7, {Matrix4x4(), 0.013f, 321});
  ASSERT_TRUE(graph.Write(dir, 3));
  const std::vector<char> good = Bytes();
  // One damaged field: the four bytes at `at` are replaced by `value`, and Read has to fail and
  // log the given text once.
  struct Case {
    const char* name;
    std::size_t at;
    std::int32_t value;
    const char* log;
  };
  // The intact file has 256 + 2 * 8 + 2 * 76 = 424 bytes. The large counts are chosen so that a
  // size computed in 32 bits would overflow: 2^28 edges of 76 bytes are about 20 billion bytes.
  // Byte 256 + 4 is the edge count of the first node, view 2.
  const Case cases[] = {
      {"node count", 4, 0x7fffffff, "nodes do not fit"},
      {"negative node count", 4, -1, "nodes do not fit"},
      {"edge count", 256 + 4, 1 << 28, "edges of view 2 do not fit"},
      {"offset past the end", 24, 1 << 20, "do not fit"},
      {"offset inside the header", 24, 8, "is not inside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the intact bytes, so only one field is wrong at a time.
    std::vector<char> b = good;
    std::memcpy(b.data() + c.at, &c.value, 4);
    Put(b);
    testing::LogCapture log;
    ViewMatchGraph back;
    EXPECT_FALSE(back.Read(dir, 3));
    EXPECT_EQ(log.Count(c.log), 1);
  }
  // Cut inside the last edge: the earlier node stays, the read fails.
  std::vector<char> cut(good.begin(), good.end() - 10);
  // The record of node 2 ends at byte 340 and the file now ends at 414, inside the edge of node 7.
  // A failed Read can therefore leave a partly filled graph.
  Put(cut);
  ViewMatchGraph back;
  EXPECT_FALSE(back.Read(dir, 3));
  EXPECT_NE(back.FindNode(2), nullptr);
  EXPECT_FALSE(ViewMatchGraph().Read(dir, 4));  // no file
}

}  // namespace
}  // namespace quarra
