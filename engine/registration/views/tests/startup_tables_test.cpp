// Start-up values of registration: the iteration constant and the matching engine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/registration/views/StartupTables.h"

namespace quarra {
namespace {

// Checks the iteration constant and the shared random engine, both for repeatability under a fixed
// seed and for a different seed in each process. A process is seeded once, so the latter needs new
// processes: the last test starts this same binary twice, running just the printing test, and
// compares the lines it prints.
TEST(StartupTables, IterationConstantIs800) { EXPECT_EQ(AllViewsIterationCount(), 800); }

TEST(StartupTables, ReseedRepeatsTheSequence) {
  internal::ReseedViewMatchingRandomEngine(42);
  // Declarators are evaluated left to right, so a is the first draw and b the second.
  const auto a = ViewMatchingRandomEngine()(), b = ViewMatchingRandomEngine()();
  internal::ReseedViewMatchingRandomEngine(42);
  EXPECT_EQ(ViewMatchingRandomEngine()(), a);
  EXPECT_EQ(ViewMatchingRandomEngine()(), b);
}

// Run in a fresh process by the test below: prints the first draws of the engine.
TEST(StartupTables, PrintFirstDraws) {
  if (!std::getenv("ODX_PRINT_DRAWS")) GTEST_SKIP() << "run by SeedDiffersBetweenProcesses";
  std::mt19937& e = ViewMatchingRandomEngine();
  const unsigned a = static_cast<unsigned>(e()), b = static_cast<unsigned>(e()), c = static_cast<unsigned>(e());
  std::printf("DRAWS %u %u %u\n", a, b, c);
}

std::string FirstDrawsOfANewProcess() {
  // The path uses this process's id, because /proc/self would name the process that the shell
  // starts.
  const std::string command = "ODX_PRINT_DRAWS=1 /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_filter=StartupTables.PrintFirstDraws 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out, line;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    line = buffer;
    // Keeps the draws and drops the test framework's own output.
    if (line.rfind("DRAWS ", 0) == 0) out = line;
  }
  ::pclose(pipe);
  return out;
}

TEST(StartupTables, SeedDiffersBetweenProcesses) {
  const std::string a = FirstDrawsOfANewProcess(), b = FirstDrawsOfANewProcess();
  // An empty result means that the child failed, and one empty string would pass the inequality
  // below.
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quarra
