/*
 * Checks the log from banner text to rotation, and the message for a refused first call.
 * SetupLogging installs one logger for the whole process and puts the banner at the head of the
 * file; the QLOG macros then add prefixed lines and LogRaw adds bare ones. Tests shut the logger
 * down before they read a file, so that its text is complete. Since the logger is shared, the
 * fixture also shuts it down after each test, and the last test uses a child process.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "engine/frame/tests/support/TempFolder.h"
#include "engine/core/util/Log.h"
#include "engine/frame/Logging.h"
#include "engine/frame/Odontex.h"

namespace fs = std::filesystem;
using quarra::testing::MakeTempFolder;
using quarra::testing::ReadFile;

namespace {

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeTempFolder("log"); }
  // The logger goes first because it may still hold a file open in the folder that is removed
  // next.
  void TearDown() override {
    quarra::ShutdownLoggingForTesting();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// For a title of L = 12 letters the middle part is 12 + 18 = 30 wide and the upper rule 12 + 14 =
// 26. The line is 28 + 30 + 43 = 101 characters long.
const std::string kBanner =
    "\r\n\r\n" + std::string(30, ' ') + std::string(26, '_') + "\r\n" + std::string(28, ' ') +
    " _/ =====[NEW INSTANCE]===== \\" + std::string(43, '_') + "\r\n\r\n";

TEST_F(LoggingTest, BannerTextBytes) {
  EXPECT_EQ(quarra::BannerText("NEW INSTANCE", ""), kBanner);
  // Both bracket forms are L + 18 wide, so the rule keeps the line length.
  const std::string both = quarra::BannerText("TITLE", "SUB");
  // Here L counts both texts, 5 + 3 = 8: the middle part is 26 wide and the closing rule grows to
  // 47, so 28 + 26 + 47 is again 101. The upper rule is 8 + 14 = 22.
  EXPECT_NE(both.find(std::string(28, ' ') + " _/ ==[SUB]====[TITLE]== \\" + std::string(47, '_') + "\r\n"),
            std::string::npos);
  EXPECT_NE(both.find(std::string(30, ' ') + std::string(22, '_') + "\r\n"), std::string::npos);
}

TEST_F(LoggingTest, BannerFirstThenStandardLines) {
  const fs::path file = dir_ / "Algo.log";
  ASSERT_TRUE(quarra::SetupLogging(file));
  QLOG_INFO("after banner {}", 1);
  QLOG_WARN("warned");
  quarra::WriteBanner("", "ignored");  // an empty title writes nothing
  quarra::ShutdownLoggingForTesting();

  const std::string text = ReadFile(file);
  ASSERT_EQ(text.rfind(kBanner, 0), 0u) << text;  // raw: no prefix before the banner
  const std::string rest = text.substr(kBanner.size());
  // The pattern has to match all that follows the banner, so anything written for the empty title
  // would fail it. The leading newline is the one the logger puts after raw text.
  const std::regex lines(
      R"(\n\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}, +\d+, I, after banner 1\n)"
      R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}, +\d+, W, warned\n)");
  EXPECT_TRUE(std::regex_match(rest, lines)) << rest;
}

TEST_F(LoggingTest, SecondSetupWritesNothing) {
  ASSERT_TRUE(quarra::SetupLogging(dir_ / "first.log"));
  ASSERT_TRUE(quarra::SetupLogging(dir_ / "second.log"));
  QLOG_INFO("one line");
  quarra::ShutdownLoggingForTesting();
  EXPECT_FALSE(fs::exists(dir_ / "second.log"));
  const std::string text = ReadFile(dir_ / "first.log");
  // First and last position agree only if the title is not repeated, so the second setup added no
  // banner. It still reports success, and lines keep going to the first file.
  EXPECT_EQ(text.find("NEW INSTANCE"), text.rfind("NEW INSTANCE"));
  EXPECT_NE(text.find("one line"), std::string::npos);
}

TEST_F(LoggingTest, RawTextAtAnyTimeKeepsOtherLinesPrefixed) {
  ASSERT_TRUE(quarra::SetupLogging(dir_ / "Algo.log"));
  for (int i = 0; i < 200; ++i) {
    QLOG_INFO("line {}", i);
    if (i % 50 == 0) quarra::LogRaw(spdlog::level::info, "RAW");
  }
  quarra::ShutdownLoggingForTesting();
  const std::string text = ReadFile(dir_ / "Algo.log");
  std::size_t raws = 0;
  for (std::size_t at = text.find("RAW"); at != std::string::npos; at = text.find("RAW", at + 1)) ++raws;
  // Raw text is written at i = 0, 50, 100 and 150.
  EXPECT_EQ(raws, 4u);
  EXPECT_NE(text.find("\nRAW\n"), std::string::npos);
  EXPECT_EQ(text.find(", I, RAW"), std::string::npos);
  EXPECT_NE(text.find(", I, line 199\n"), std::string::npos);
}

TEST_F(LoggingTest, RotatesBySizeAndKeepsTheFileCount) {
  const fs::path file = dir_ / "Algo.log";
  // At most 2048 bytes per file and 3 rolled files beside the current one. Each message alone has
  // 59 characters, so 400 of them exceed 4 * 2048 = 8192 bytes and the oldest text must be
  // dropped.
  ASSERT_TRUE(quarra::SetupLogging(file, {2048, 3}));
  for (int i = 0; i < 400; ++i) QLOG_INFO("rotation line {:04d} {}", i, std::string(40, 'r'));
  quarra::ShutdownLoggingForTesting();
  for (const char* name : {"Algo.log", "Algo.1.log", "Algo.2.log", "Algo.3.log"}) {
    ASSERT_TRUE(fs::exists(dir_ / name)) << name;
    EXPECT_LE(fs::file_size(dir_ / name), 2048u) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "Algo.4.log"));
  EXPECT_NE(ReadFile(file).find("rotation line 0399"), std::string::npos);
}

TEST_F(LoggingTest, UnopenableFileFailsWithoutALogger) {
  // A regular file stands where the log's folder would have to be, so the path cannot be opened
  // whatever rights the user has.
  std::ofstream(dir_ / "blocker") << "x";
  EXPECT_FALSE(quarra::SetupLogging(dir_ / "blocker" / "Algo.log"));
  EXPECT_FALSE(quarra::IsLoggingSetUp());
  ASSERT_TRUE(quarra::SetupLogging(dir_ / "Algo.log"));  // a later good path still works
  EXPECT_TRUE(quarra::IsLoggingSetUp());
}

// A host whose very first call is refused still gets to read why: the refusal comes
// before any log file exists. A child process starts with no logger set up at all.
TEST(FirstCallLogging, WrongVersionFirstIsOnStandardError) {
  // The child starts the binary anew, so it inherits no logger from the tests above.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the returned error out of the child, and the pattern is searched in the
  // child's standard error.
  EXPECT_EXIT(std::_Exit(KXInitialize("/nonexistent-root", "1.4", true) == KX_ERR_VERSION ? 0 : 1),
              ::testing::ExitedWithCode(0), ", E, Version Mismatch, expected 1.4 . actual 1.5");
}

}  // namespace
