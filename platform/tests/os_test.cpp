#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/Os.h"
#include "platform/tests/support/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

class OsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("odx-os-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Touch(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }
  std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(OsTest, CreateDirectoriesCases) {
  Touch(dir_ / "file");
  fs::create_directories(dir_ / "a");
  struct Case {
    fs::path path;
    bool result;
    bool isDir;
  } cases[] = {
      {dir_ / "a" / "b" / "c", true, true},  // nested, only the first level exists
      {dir_ / "a", true, true},              // existing
      {dir_ / "d" / "", true, true},         // trailing separator is harmless
      {"", false, false},                    // empty
      {dir_ / "file", false, false},         // a file stands at the path
      {dir_ / "file" / "sub", false, false}, // a file stands in the way of a parent
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::CreateDirectories(c.path), c.result) << c.path;
    std::error_code ec;
    EXPECT_EQ(fs::is_directory(c.path, ec), c.isDir) << c.path;
  }
}

TEST_F(OsTest, DeleteFilesMatchesAnywhereIgnoringCase) {
  Touch(dir_ / "Image_0001.png");
  Touch(dir_ / "view.bin");
  Touch(dir_ / "oldSingleView12.bin");
  fs::create_directories(dir_ / "sub");
  Touch(dir_ / "sub" / "image_inner.png");  // no recursion
  os::DeleteFiles(dir_, {"image_", "singleview"});
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"sub", "view.bin"}));
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "image_inner.png"));
}

TEST_F(OsTest, DeleteFilesLeavesEverythingOnBadInput) {
  Touch(dir_ / "image_1.png");
  EXPECT_NO_THROW(os::DeleteFiles(dir_ / "missing", {"image_"}));
  EXPECT_NO_THROW(os::DeleteFiles(dir_ / "image_1.png", {"image_"}));
  // The first pattern would match, but the bad second one stops the call first.
  EXPECT_THROW(os::DeleteFiles(dir_, {"image_", "([unclosed"}), std::regex_error);
  EXPECT_TRUE(fs::exists(dir_ / "image_1.png"));
}

TEST_F(OsTest, DeleteFilesReportsAnEntryItCannotRemove) {
  fs::create_directories(dir_ / "image_dir");
  Touch(dir_ / "image_dir" / "keep");
  EXPECT_THROW(os::DeleteFiles(dir_, {"image_"}), fs::filesystem_error);
}

TEST_F(OsTest, ListFolderSkipsDotNamesAndAppends) {
  Touch(dir_ / "A.bin");
  Touch(dir_ / "b.BIN");
  Touch(dir_ / ".hidden.bin");
  Touch(dir_ / "c.txt");
  fs::create_directories(dir_ / "folder.bin");
  std::vector<std::string> names{"kept"};
  os::ListFolder(dir_, "*.bin", names);
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "A.bin", "b.BIN", "folder.bin"}));

  std::vector<std::string> all;
  os::ListFolder(dir_, "*", all);
  EXPECT_EQ(all.size(), 4u);  // files and folders, no dot names
  std::vector<std::string> none;
  os::ListFolder(dir_ / "missing", "*", none);
  EXPECT_TRUE(none.empty());
}

TEST_F(OsTest, CopyAndExistence) {
  Touch(dir_ / "src", "new");
  Touch(dir_ / "dst", "old");
  EXPECT_TRUE(os::CopyFileTo(dir_ / "src", dir_ / "dst"));
  std::ifstream in(dir_ / "dst");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(os::CopyFileTo(dir_ / "missing", dir_ / "dst2"));
  EXPECT_TRUE(os::FileExists(dir_));
  EXPECT_TRUE(os::FileExists(dir_ / "src"));
  EXPECT_FALSE(os::FileExists(dir_ / "missing"));
  EXPECT_FALSE(os::FileExists(""));
}

TEST_F(OsTest, CopyReplacesReadOnlyDestinationsAndLeavesNothingBehind) {
  Touch(dir_ / "src", "new");
  Touch(dir_ / "dst", "old");
  fs::create_directories(dir_ / "folder");
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dir_ / "src", readOnly);
  fs::permissions(dir_ / "dst", readOnly);
  fs::permissions(dir_, fs::perms::all);
  // File modes do not bind root: the copies run as an unprivileged user when this is root.
  const int result = quarra::testing::RunUnprivileged([this] {
    // Twice: the first copy leaves a read-only file (the source's mode) in place.
    const bool ok = os::CopyFileTo(dir_ / "src", dir_ / "dst") && os::CopyFileTo(dir_ / "src", dir_ / "dst");
    const bool refused = !os::CopyFileTo(dir_ / "src", dir_ / "folder") && !os::CopyFileTo(dir_ / "folder", dir_ / "x");
    return ok && refused ? 0 : 1;
  });
  if (result == -1) GTEST_SKIP() << "cannot run as an unprivileged user here";
  EXPECT_EQ(result, 0);
  std::ifstream in(dir_ / "dst");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  EXPECT_EQ(fs::status(dir_ / "dst").permissions(), readOnly);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"dst", "folder", "src"}));
}

TEST(OsThread, NamesAreCutTo15Bytes) {
  struct Case {
    std::string given, expected;
  } cases[] = {{"algo_PrepareMesh", "algo_PrepareMes"}, {"algo_Short", "algo_Short"}, {"", ""}};
  for (const Case& c : cases) {
    std::string seen;
    std::thread([&] {
      os::SetThreadName(c.given);
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      seen = buf;
    }).join();
    EXPECT_EQ(seen, c.expected);
  }
}

TEST(OsSystem, MemoryFiguresAndEnvironment) {
  EXPECT_GT(os::GetAvailableMemoryInMB(), 0);
  EXPECT_GT(os::GetMemoryUsageInGB(), 0.0f);
  EXPECT_GT(os::GetCommittedMemoryInMB(), 0.0);
  os::SetEnvironment("ODX_OS_TEST_VARIABLE", "42");
  ASSERT_NE(std::getenv("ODX_OS_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(std::getenv("ODX_OS_TEST_VARIABLE"), "42");
  os::SetEnvironment("BAD=NAME", "1");  // refused, logged, nothing set
  EXPECT_EQ(std::getenv("BAD"), nullptr);
  EXPECT_NO_FATAL_FAILURE(os::EnableHighPerformance());
}

TEST(OsCpu, HasAvxFollowsTheSeamAndStaysCached) {
  os::DetectCpuFeatures();
  const int detected = os::CpuFeatures();
  EXPECT_EQ(detected & ~7, 0);
  EXPECT_TRUE(detected == 0 || detected == 1 || detected == 3 || detected == 7) << detected;
  os::OverrideCpuFeaturesForTesting(0);
  EXPECT_FALSE(os::HasAvx());
  os::OverrideCpuFeaturesForTesting(3);
  EXPECT_TRUE(os::HasAvx());
  EXPECT_EQ(os::CpuFeatures(), 3);
  os::DetectCpuFeatures();  // a later detection does not change the cached answer
  EXPECT_TRUE(os::HasAvx());
}

}  // namespace
