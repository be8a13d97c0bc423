// The catalog cache file: a scanned catalog written and read back by a fresh process,
// the file's own cases (empty views, version, rereading, offsets), atomic replacement
// and the stale-file rule, and a table of unsound files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/config/LockedRecord.h"
#include "engine/core/tests/support/LogCapture.h"
#include "engine/frame/CatalogCacheFile.h"
#include "engine/frame/GroupedViews.h"
#include "engine/frame/tests/support/CatalogFixtures.h"
#include "engine/frame/tests/support/ChildProcess.h"
#include "engine/frame/tests/support/TempFolder.h"
#include "engine/registration/views/ViewIndex.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra {
namespace {

namespace fs = std::filesystem;
using scanharness::RenderFrame;
using scanharness::ScanPath;
using scanharness::ScanSurface;

// The written half uses path poses 0 to 11 and the reading half poses 12 to 15, so ScanPath must
// give at least 16 poses.
constexpr int kScanned = 12;  // frames of the written catalog
constexpr int kResumed = 4;   // frames the reading process adds
// This variable tells the two halves apart: the reading test skips when it is unset, and the
// writing test skips when it is set, so a child never starts another child.
constexpr const char* kChildFolder = "ODX_CATALOG_CACHE_CHILD";

// The corners go round the rectangle from (x0, -1) to (x0, 1). Describe prints polygon[1].x, which
// is x1 here, so boxes with different x1 give different texts.
PolygonRegion3D Box(float x0, float x1, bool exclusive) {
  PolygonRegion3D r;
  r.polygon = {{x0, -1}, {x1, -1}, {x1, 1}, {x0, 1}};
  r.exclusive = exclusive;
  return r;
}

Matrix4x4 Shift(float x) {
  Matrix4x4 m;
  m.Translate(x, 0.0f, 0.0f);
  return m;
}

// Everything the file keeps, as text: equal texts, equal catalogs.
std::string Describe(GroupedViews& c) {
  // Nine significant digits tell any two different floats apart, so poses, scores and contacts are
  // compared exactly.
  std::ostringstream s;
  s.precision(9);
  for (const auto& [index, view] : c.Views()) {
    double sx = 0, sy = 0, sz = 0, sw = 0;
    // Points enter the text only as a count and four sums, so their order in the cloud does not
    // matter. The sums are printed with 6 digits to keep small rounding differences of the
    // additions out of the comparison.
    for (const Point* p : view->GetPointCloud()->GetPoints()) sx += p->x, sy += p->y, sz += p->z, sw += p->weight;
    s << "view " << index << " points " << view->GetPointCloud()->GetPointCount() << " features "
      << view->GetFeatureCloud()->GetPointCount();
    s.precision(6);
    s << " sums " << sx << ' ' << sy << ' ' << sz << ' ' << sw;
    s.precision(9);
    s << " pose";
    for (int k = 0; k < 16; ++k) s << ' ' << (*view->GetPose())[k];
    s << '\n';
  }
  // Of each edge's pose only element 3 is printed. A change confined to the other elements would
  // not show in the text.
  for (const auto& [a, edges] : c.GetMatchGraph()->Nodes())
    for (const auto& [b, r] : edges) s << "edge " << a << ' ' << b << ' ' << r.inlierCount << ' ' << r.rmsError << ' ' << r.pose[3] << '\n';
  for (const auto& [view, entries] : c.GetViewImages()->Entries())
    for (const ViewImageEntry& e : entries) s << "image " << view << ' ' << e.imageId << ' ' << e.brightness << ' ' << e.pose[7] << '\n';
  // A catalog without a refined mesh gets no mesh line. A mesh that is present must have at least
  // one vertex, because element 2 of the vertex array is read.
  if (const Mesh* mesh = c.GetRefinedMesh()) s << "mesh " << mesh->GetVertexCount() << ' ' << mesh->GetVertices()[2] << '\n';
  for (const PolygonRegion3D& r : c.GetRoiRegions()) s << "roi " << r.polygon.size() << ' ' << r.polygon[1].x << ' ' << r.exclusive << '\n';
  std::vector<GroupedViews::ContactPoint> contacts;
  c.GetContactPoints(contacts);
  for (const auto& p : contacts) s << "contact " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  s << "bite";
  for (int k = 0; k < 16; ++k) s << ' ' << c.GetBiteOrientation()[k];
  s << "\ndirection " << c.GetDirectionScore();
  for (int k = 0; k < 16; ++k) s << ' ' << c.GetDirectionMatrix()[k];
  s << '\n';
  return s.str();
}

std::string Bytes(const fs::path& file) { return testing::ReadFile(file); }
// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller reads it. Existing content is replaced, not extended.
void Put(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
template <typename T>
void Poke(std::string& bytes, std::size_t at, T value) {
  // The copy works at unaligned offsets and writes the value in the machine's byte order. It never
  // grows the string: at + sizeof value must not exceed its size.
  std::memcpy(&bytes[at], &value, sizeof value);
}
// The inode serves as the identity of a file: it stays while the file is left alone and differs
// once another file has been put in its place. A failed stat gives 0.
ino_t Inode(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

class CatalogCacheTest : public ::testing::Test {
 protected:
  // Catalogs are handed pointers to these three records. The tests keep their catalogs in local
  // variables, which go before the fixture's members do.
  CatalogCacheTest() : points_(PointCloudParameters{}), features_(FeatureCloudParameters{}),
                       parameters_(GroupedViewsParameters{}) {}
  // The id given here need not be the one used in a later Write or Read. The stale-file test
  // writes catalog 3 as 4, and catalog 5 as 3.
  std::unique_ptr<GroupedViews> NewCatalog(int id, const fs::path& dir) {
    return std::make_unique<GroupedViews>(id, nullptr, &points_, &features_, &parameters_, dir);
  }
  // A view at `pose` with `n` points 0.1 apart on a line.
  static std::int32_t AddView(GroupedViews& c, int n, const Matrix4x4& pose = Matrix4x4()) {
    // CreateSingleView fills in the index, which callers use to find the view, its edges and its
    // cache file again.
    std::int32_t index = -1;
    SingleView* view = c.CreateSingleView(index);
    view->SetPose(pose);
    for (int i = 0; i < n; ++i) view->InsertPoint(Point(0.1f * i, 0.0f, 0.0f, 0, 0, 1));
    return index;
  }
  // Everything the file holds beside the views.
  static void Furnish(GroupedViews& c) {
    // Image entries are made for the views present at this moment, so the views must be added
    // before this call.
    for (const auto& [index, view] : c.Views()) {
      ViewImageEntry e;
      e.imageId = 5000 + index;
      e.brightness = 0.25f;
      e.pose = Shift(1.5f);
      c.GetViewImages()->AddImageRef(index, e);
    }
    c.GetRefinementPack()->SetRefinedMesh(testing::OneTriangle(3.0f));
    c.SetRoiRegions({Box(0, 4, false), Box(-2, 9, true)});
    c.SetContactPoints({{1, 2, 3}, {4, 5, 6}});
    Matrix4x4 bite;
    bite.Rotate(30.0f, 0, 0, 1);
    c.SetBiteOrientation(bite);
    c.SetDirectionMatrix(Shift(7.0f));
    c.SetDirectionScore(0.75f);
  }
  LockedRecord<PointCloudParameters> points_;
  LockedRecord<FeatureCloudParameters> features_;
  LockedRecord<GroupedViewsParameters> parameters_;
};

// The reading half of the end-to-end test, run in a fresh process by the test below.
TEST_F(CatalogCacheTest, ResumedInFreshProcess) {
  // In an ordinary run the variable is unset and this test only skips. The parent passes the
  // folder that holds its written catalog.
  const char* folder = std::getenv(kChildFolder);
  if (!folder) GTEST_SKIP() << "run by WrittenCatalogResumesInAFreshProcess";
  const fs::path dir = folder;
  auto catalog = NewCatalog(7, dir);
  ASSERT_TRUE(catalog->Read(dir, 7));
  // The text is taken before the scan below goes on, because the parent compares it with the
  // catalog as it was written.
  Put(dir / "read.txt", Describe(*catalog));
  // A fresh process knows no view indices, so Read must move the next index past the ones it read.
  // The path of a view's cache file is made from folder and index without a catalog id, so a
  // repeated index in another catalog would lead to the same file.
  std::int32_t highest = -1;
  for (const auto& [index, view] : catalog->Views()) highest = std::max(highest, index);
  EXPECT_GT(PeekNextViewIndex(), highest);
  auto other = NewCatalog(8, dir);
  std::int32_t fresh = -1;
  ASSERT_NE(other->CreateSingleView(fresh), nullptr);
  EXPECT_GT(fresh, highest);

  // The scan goes on against the read views.
  const std::vector<Matrix4x4> path = ScanPath();
  // Frame numbers go on where the writing process stopped, so the first frame here is 12 and has
  // to find its place among views that were read, not scanned.
  for (int k = kScanned; k < kScanned + kResumed; ++k) {
    scanharness::SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
    Matrix4x4 pose;
    ASSERT_TRUE(catalog->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
    const scanharness::PoseError e = scanharness::ComparePose(pose, path[0], path[static_cast<std::size_t>(k)]);
    EXPECT_LT(e.translation, 2e-3f) << k;
    EXPECT_LT(e.degrees, 5e-3f) << k;
  }
}

TEST_F(CatalogCacheTest, WrittenCatalogResumesInAFreshProcess) {
  if (std::getenv(kChildFolder)) GTEST_SKIP();
  const fs::path dir = testing::MakeTempFolder("catalog-cache");
  auto catalog = NewCatalog(7, dir);
  const std::vector<Matrix4x4> path = ScanPath();
  for (int k = 0; k < kScanned; ++k) {
    scanharness::SyntheticFrame f = RenderFrame(ScanSurface(), path[static_cast<std::size_t>(k)]);
    Matrix4x4 pose;
    ASSERT_TRUE(catalog->Scan(k, f.points.get(), f.features.get(), &pose, nullptr, nullptr, nullptr)) << k;
  }
  // The scan must have given several views and some edges; otherwise the comparison below would
  // say little about the view records and the match graph.
  ASSERT_GE(catalog->Views().size(), 2u);
  ASSERT_GT(catalog->GetMatchGraph()->Nodes().size(), 0u);
  Furnish(*catalog);
  ASSERT_TRUE(catalog->Write(dir, 7));
  const std::string written = Describe(*catalog);

  // Exit code 0 stands for the child's own checks, and the text it left in the folder is compared
  // here. The folder must therefore stay until both are done.
  EXPECT_EQ(testing::RunTestInChild("CatalogCacheTest.ResumedInFreshProcess", kChildFolder, dir.string()), 0);
  EXPECT_EQ(Bytes(dir / "read.txt"), written);
  fs::remove_all(dir);
}

TEST_F(CatalogCacheTest, FileCases) {
  const fs::path dir = testing::MakeTempFolder("catalog-file");
  // Views without points: no records, and the graph file keeps only the other edges.
  {
    auto catalog = NewCatalog(1, dir);
    std::int32_t e1 = -1, e2 = -1;
    catalog->CreateSingleView(e1);
    catalog->CreateSingleView(e2);
    // Both ends of this edge are views without points, so the written graph must come out with no
    // nodes at all.
    catalog->GetMatchGraph()->SetEdge(e1, e2, {Shift(1.0f), 0.1f, 50});
    ASSERT_TRUE(catalog->Write(dir, 1));
    CatalogFileHeader header;
    std::vector<CatalogViewRecord> records;
    ASSERT_TRUE(ReadCatalogViewList(dir, 1, header, records));
    EXPECT_EQ(header.viewCount, 0);
    EXPECT_TRUE(records.empty());
    ViewMatchGraph graph;
    ASSERT_TRUE(graph.Read(dir, 1));
    EXPECT_TRUE(graph.Nodes().empty());
    // One SetEdge gives two nodes, one for each end.
    EXPECT_EQ(catalog->GetMatchGraph()->Nodes().size(), 2u);  // the catalog's own graph is untouched
    // Only an edge to a view known to be empty is left out. The edge to e1 goes, while the one to
    // full + 100, an index this catalog has no view for, is kept.
    const std::int32_t full = AddView(*catalog, 30);
    catalog->GetMatchGraph()->SetEdge(full, e1, {Shift(2.0f), 0.1f, 40});
    catalog->GetMatchGraph()->SetEdge(full, full + 100, {Shift(2.0f), 0.1f, 40});
    ASSERT_TRUE(catalog->Write(dir, 1));
    ASSERT_TRUE(graph.Read(dir, 1));
    EXPECT_EQ(graph.FindEdge(full, e1), nullptr);
    EXPECT_NE(graph.FindEdge(full, full + 100), nullptr);
  }

  auto source = NewCatalog(2, dir);
  const std::int32_t a = AddView(*source, 40, Shift(1.0f));
  const std::int32_t b = AddView(*source, 25, Shift(-3.0f));
  source->GetMatchGraph()->SetEdge(a, b, {Shift(4.0f), 0.01f, 20});
  Furnish(*source);
  ASSERT_TRUE(source->Write(dir, 2));
  const std::string expected = Describe(*source);
  const fs::path file = MakeGroupedViewsPath(dir, 2);
  const std::string bytes = Bytes(file);
  // The records start at 1024 and take 68 bytes each, so two of them end at 1160 and the file
  // cannot be shorter.
  ASSERT_GE(bytes.size(), 1024u + 2 * 68u);
  std::int32_t field[12];
  // The first 48 bytes are looked at as twelve 32-bit integers, so field[k] lies at byte 4 * k:
  // the offsets in field 10 and 11 are the ones at bytes 40 and 44 that are changed further down.
  std::memcpy(field, bytes.data(), 48);
  EXPECT_EQ(field[0], 0);
  EXPECT_EQ(field[1], 2);
  EXPECT_EQ(field[3], 2);
  EXPECT_EQ(field[4], 2);
  EXPECT_EQ(bytes[20], 1);
  EXPECT_EQ(field[10], 256);
  EXPECT_EQ(field[11], 1024);
  // Bytes 48 to 255 must be zero. The search stops exactly at 256 because the 30 degree rotation
  // starts with a float whose lowest byte is not zero. An identity would start with 1.0f, stored
  // as 00 00 80 3F on a little-endian machine, and the search would give 258.
  EXPECT_EQ(bytes.find_first_not_of('\0', 48), 256u);

  // Read twice: the second read resets and rereads the same views.
  source.reset();
  auto back = NewCatalog(2, dir);
  ASSERT_TRUE(back->Read(dir, 2));
  EXPECT_EQ(Describe(*back), expected);
  // A read refined mesh goes with the read ROI regions.
  const std::vector<PolygonRegion3D>* roi = back->GetRefinementPack()->GetRefineRoi();
  // The pointer is null when no region was set for the refinement, so it is checked before its
  // size is read.
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->size(), 2u);
  ASSERT_TRUE(back->Read(dir, 2));
  EXPECT_EQ(back->Views().size(), 2u);
  // Anything left over from the first read would show here as extra views, points or contacts.
  EXPECT_EQ(back->FindView(a)->GetPointCloud()->GetPointCount(), 40);
  EXPECT_EQ(back->FindView(b)->GetPointCloud()->GetPointCount(), 25);
  EXPECT_EQ(*back->FindView(b)->GetPose(), Shift(-3.0f));
  EXPECT_EQ(back->GetContactPointCount(), 2);
  EXPECT_EQ(back->GetViewCloud()->GetCloud().GetPointCount(), 2);

  // Version 1 is refused before anything changes.
  {
    std::string newer = bytes;
    Poke<std::int32_t>(newer, 0, 1);
    Put(file, newer);
    auto target = NewCatalog(2, dir);
    // The target gets content of its own, so that a read which reset the catalog before looking at
    // the version would change the text and lose this view.
    const std::int32_t own = AddView(*target, 5, Shift(9.0f));
    target->SetDirectionScore(0.5f);
    const std::string before = Describe(*target);
    testing::LogCapture log;
    EXPECT_FALSE(target->Read(dir, 2));
    EXPECT_EQ(log.Count("File version is higher than supported version"), 1);
    EXPECT_EQ(Describe(*target), before);
    EXPECT_NE(target->FindView(own), nullptr);
  }

  // The header's offsets are honoured: the blocks moved to 300 and 2048.
  {
    // The header is copied first and its two offsets are changed after that; the other way round
    // the copy would bring the old offsets back. Replacing 132 bytes by 132 keeps the length at
    // 2048, so the appended records start exactly at the new offset.
    std::string moved(2048, '\0');
    moved.replace(0, 48, bytes, 0, 48);
    Poke<std::int32_t>(moved, 40, 300);
    Poke<std::int32_t>(moved, 44, 2048);
    moved.replace(300, 132, bytes, 256, 132);
    moved += bytes.substr(1024);
    Put(file, moved);
    auto target = NewCatalog(2, dir);
    ASSERT_TRUE(target->Read(dir, 2));
    EXPECT_EQ(Describe(*target), expected);
  }
  fs::remove_all(dir);
}

TEST_F(CatalogCacheTest, FailedWriteLeavesTheOldCatalogAndStaleFilesGo) {
  const fs::path dir = testing::MakeTempFolder("catalog-atomic");
  auto catalog = NewCatalog(3, dir);
  // The three views have different parts below: a stays as written, b is emptied and dropped, and
  // c gets one more point.
  const std::int32_t a = AddView(*catalog, 400, Shift(1.0f));
  const std::int32_t b = AddView(*catalog, 300, Shift(2.0f));
  const std::int32_t c = AddView(*catalog, 200, Shift(3.0f));
  catalog->SetContactPoints({{1, 2, 3}});
  ASSERT_TRUE(catalog->Write(dir, 3));
  const std::string old = Describe(*catalog);
  const fs::path viewA = MakeSingleViewCachePath(dir, a);
  const std::uintmax_t viewBytes = fs::file_size(viewA);

  // A limit on the file size stops the write inside a grown view file, or, with the
  // views unchanged, inside the catalog file.
  struct Case {
    const char* name;
    bool growView;
    rlim_t limit;
  };
  // The grown view file passes its old size by more than 64 bytes, so the limit strikes while it
  // is written. The catalog file needs 1024 + 3 * 68 = 1228 bytes for its records alone, so a
  // limit of 1100 ends it 8 bytes into the second record.
  const Case cases[] = {{"view file", true, static_cast<rlim_t>(viewBytes + 64)}, {"catalog file", false, 1100}};
  for (const Case& k : cases) {
    // The child works on its own copy of the catalog and its own limits, so neither the changes
    // nor the lowered limit reach the parent or the next case.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
      // process, so Write gets the chance to answer false.
      if (k.growView)
        for (int i = 0; i < 400; ++i) catalog->FindView(a)->InsertPoint(Point(0.1f * i, 1.0f, 0.0f, 0, 0, 1));
      // The new contacts differ from the old ones, so a catalog file that was replaced in spite of
      // the failure would show in the comparison with the old text.
      catalog->SetContactPoints(std::vector<GroupedViews::ContactPoint>(40, {7, 8, 9}));
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = k.limit;
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::_exit(catalog->Write(dir, 3) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal fails here, before its exit code is looked at.
    ASSERT_TRUE(WIFEXITED(status)) << k.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << k.name;  // Write answered false
    auto back = NewCatalog(3, dir);
    ASSERT_TRUE(back->Read(dir, 3)) << k.name;
    EXPECT_EQ(Describe(*back), old) << k.name;
  }

  // Unchanged views are not rewritten; a dropped view's file goes, the others stay.
  const ino_t inodeA = Inode(viewA), inodeC = Inode(MakeSingleViewCachePath(dir, c));
  // All of b's points are removed first, because RemoveEmptyViews drops only views that have none
  // left.
  catalog->FindView(b)->RemovePoints(catalog->FindView(b)->GetPointCloud()->GetPoints());
  catalog->RemoveEmptyViews();
  catalog->FindView(c)->InsertPoint(Point(5, 5, 5, 0, 0, 1));
  ASSERT_TRUE(catalog->Write(dir, 3));
  // The catalog file being replaced named b and no catalog holds it now, so its file is removed.
  EXPECT_FALSE(fs::exists(MakeSingleViewCachePath(dir, b)));
  EXPECT_EQ(Inode(viewA), inodeA);
  EXPECT_NE(Inode(MakeSingleViewCachePath(dir, c)), inodeC);
  EXPECT_TRUE(fs::exists(MakeSingleViewCachePath(dir, c)));
  for (const auto& entry : fs::directory_iterator(dir / "Cache"))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();  // no temporary left

  // After a swap the other catalog holds the views the replaced file named: they stay.
  auto other = NewCatalog(4, dir);
  const std::int32_t d = AddView(*other, 50);
  ASSERT_TRUE(other->Write(dir, 4));
  // The replaced file named d, which this catalog does not have. The other catalog still holds
  // that view, and this alone keeps its file.
  ASSERT_TRUE(catalog->Write(dir, 4));  // catalog now in the other's place
  EXPECT_TRUE(fs::exists(MakeSingleViewCachePath(dir, d)));
  other.reset();
  ASSERT_TRUE(catalog->Write(dir, 4));  // the replaced file names a, c only now
  auto lone = NewCatalog(5, dir);
  AddView(*lone, 10);
  // The file replaced here named a and c, which lone does not have. They belong to a catalog that
  // is still alive, so their files must stay.
  ASSERT_TRUE(lone->Write(dir, 3));  // replaces catalog 3's file; a and c are still held
  EXPECT_TRUE(fs::exists(viewA));
  EXPECT_TRUE(fs::exists(MakeSingleViewCachePath(dir, c)));
  fs::remove_all(dir);
}

#if defined(__SANITIZE_ADDRESS__)
#define ODX_ADDRESS_SANITIZER 1  // its shadow memory needs more address space than a cap allows
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own, since a preprocessor without __has_feature could not
// parse it in one condition with defined().
#define ODX_ADDRESS_SANITIZER 1
#endif
#endif

// The address space capped a little above what the process uses, while it lives.
class AddressSpaceCap {
 public:
  AddressSpaceCap() {
#if !defined(ODX_ADDRESS_SANITIZER)
    long pages = 0;
    // The first number in statm is the total size of the process in pages. If it cannot be read,
    // pages stays 0 and no cap is set, so the test runs without one.
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages <= 0 || ::getrlimit(RLIMIT_AS, &saved_) != 0) return;
    rlimit cap = saved_;
    // With 50000 pages of 4096 bytes the cap is 204800000 + 134217728 = 339017728 bytes. The
    // 50000000 contacts claimed by one case below would need 600 MB at 12 bytes each and cannot
    // fit.
    cap.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (128u << 20);
    active_ = ::setrlimit(RLIMIT_AS, &cap) == 0;
#endif
  }
  ~AddressSpaceCap() {
    // Only the soft limit was lowered, so the process may raise it again. saved_ is put back only
    // if the cap was really set.
    if (active_) ::setrlimit(RLIMIT_AS, &saved_);
  }

 private:
  rlimit saved_{};
  bool active_ = false;
};

// Counts beyond the file, negative counts and a cut inside every block: each read
// fails with its step's message and allocates nothing for what the counts claim.
TEST_F(CatalogCacheTest, UnsoundFilesAreRefusedByTheirStep) {
  const fs::path dir = testing::MakeTempFolder("catalog-reject");
  {
    auto source = NewCatalog(6, dir);
    const std::int32_t a = AddView(*source, 40, Shift(1.0f));
    const std::int32_t b = AddView(*source, 25, Shift(-3.0f));
    source->GetMatchGraph()->SetEdge(a, b, {Shift(4.0f), 0.01f, 20});
    Furnish(*source);
    ASSERT_TRUE(source->Write(dir, 6));
  }
  CatalogFileHeader header;
  std::vector<CatalogViewRecord> records;
  ASSERT_TRUE(ReadCatalogViewList(dir, 6, header, records));
  ASSERT_EQ(records.size(), 2u);
  const fs::path catalogFile = MakeGroupedViewsPath(dir, 6);
  const fs::path graphFile = dir / "Cache" / "ViewMatches_6.bin";
  const fs::path imagesFile = dir / "Cache" / "ViewImages_6.bin";
  const fs::path viewFile = MakeSingleViewCachePath(dir, records[1].index);
  // The four files are kept as written, so that each case can start from the same sound set.
  const std::map<fs::path, std::string> original = {
      {catalogFile, Bytes(catalogFile)}, {graphFile, Bytes(graphFile)}, {imagesFile, Bytes(imagesFile)},
      {viewFile, Bytes(viewFile)}};
  const std::string& bytes = original.at(catalogFile);
  // Contacts start at 1024 + 136 = 1160 and regions at 1160 + 24 = 1184. Each region takes 64 + 4
  // + 32 + 1 = 101 bytes, with 8 for each of its 4 corners, so the pack starts at 1184 + 4 + 202 =
  // 1390. A change of the layout or of Furnish moves these numbers.
  const std::size_t contacts = 1024 + 2 * 68, regions = contacts + 2 * 12;
  const std::size_t pack = regions + 4 + 2 * (64 + 4 + 4 * 8 + 1);
  ASSERT_GT(bytes.size(), pack);

  struct Case {
    const char* name;
    fs::path file;
    std::function<void(std::string&)> change;
    const char* message;
    // The flag is set for failures in the header, orientation, records and contacts. Failures in
    // the later blocks and in the other files leave it false, and nothing is claimed there about
    // the catalog's state.
    bool untouched = false;  // refused before the catalog changes
  };
  // These helpers return a change to be run later, so the inner lambda captures position and value
  // by copy.
  const auto poke = [](std::size_t at, std::int32_t v) { return [=](std::string& b) { Poke(b, at, v); }; };
  // Taking the smaller size keeps resize from lengthening a file that is already shorter than the
  // cut.
  const auto cut = [](std::size_t at) { return [=](std::string& b) { b.resize(std::min(at, b.size())); }; };
  const auto cutEnd = [](std::size_t by) { return [=](std::string& b) { b.resize(b.size() - by); }; };
  const Case cases[] = {
      {"short header", catalogFile, cut(30), "Failed to read header", true},
      {"view count beyond the file", catalogFile, poke(4, 0x7fffffff), "Failed to read stitch data", true},
      {"negative view count", catalogFile, poke(4, -1), "Failed to read stitch data", true},
      {"contact count beyond the file", catalogFile, poke(12, 50000000), "Failed to read contact points", true},
      {"negative contact count", catalogFile, poke(12, -3), "Failed to read contact points", true},
      {"negative region count", catalogFile, poke(16, -1), "Failed to read roi info", true},
      {"orientation beyond the file", catalogFile, poke(40, 1 << 30), "Failed to read bite orientation matrix", true},
      {"negative orientation offset", catalogFile, poke(40, -5), "Failed to seek bite orientation data", true},
      {"negative record offset", catalogFile, poke(44, -1), "Failed to seek stitch data", true},
      {"cut in the orientation", catalogFile, cut(300), "Failed to read bite orientation matrix", true},
      {"cut in the records", catalogFile, cut(1024 + 68 + 20), "Failed to read stitch data", true},
      {"cut in the contacts", catalogFile, cut(contacts + 6), "Failed to read contact points", true},
      {"cut in the regions", catalogFile, cut(regions + 50), "Failed to read roi info"},
      {"region block count beyond the file", catalogFile, poke(regions, 1000000000), "Failed to read roi info"},
      {"cut in the refinement pack", catalogFile, cutEnd(10), "Failed to read refined mesh"},
      {"cut in the match graph", graphFile, cutEnd(10), "Failed to read view match"},
      {"cut in the image entries", imagesFile, cutEnd(10), "Failed to read view images"},
      {"cut in a view file", viewFile, cutEnd(10), "Failed to read single view"},
      {"view file missing", viewFile, nullptr, "Failed to read single view"},
  };
  for (const Case& c : cases) {
    // All files are restored, not just the last one changed, so exactly one thing is wrong in each
    // case. This also brings back the removed view file.
    for (const auto& [file, content] : original) Put(file, content);
    // An empty function stands for a missing file.
    if (c.change) {
      std::string changed = original.at(c.file);
      c.change(changed);
      Put(c.file, changed);
    } else {
      fs::remove(c.file);
    }
    auto target = NewCatalog(6, dir);
    testing::LogCapture log;
    bool read = true;
    {
      // The cap covers the read alone. It is lifted at the end of this block, before the checks
      // below build their messages.
      AddressSpaceCap cap;
      read = target->Read(dir, 6);
    }
    EXPECT_FALSE(read) << c.name;
    EXPECT_EQ(log.Count(c.message), 1) << c.name;
    EXPECT_EQ(log.Count("Unexpected"), 0) << c.name;
    if (c.untouched) {
      EXPECT_TRUE(target->Views().empty()) << c.name;
      // The source was written with a score of 0.75, so 0 shows that nothing from the file reached
      // the catalog.
      EXPECT_EQ(target->GetDirectionScore(), 0.0f) << c.name;
    }
  }
  for (const auto& [file, content] : original) Put(file, content);
  // The sound files must still read, which shows that the refusals above came from the changes
  // made to them.
  auto target = NewCatalog(6, dir);
  EXPECT_TRUE(target->Read(dir, 6));  // the restored files read
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quarra
