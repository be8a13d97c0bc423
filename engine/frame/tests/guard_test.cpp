/*
 * Checks that exceptions thrown inside guarded bodies turn into the caller's failure value plus
 * one error line, and that a missing engine is reported likewise. The fixture routes the log into
 * a string stream, so each test compares results and exact log text.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <new>
#include <sstream>
#include <stdexcept>

#include "engine/core/util/Log.h"
#include "engine/frame/ExportGuard.h"

namespace {

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(out_);
    // Level and message only, with no timestamp, so whole lines can be compared.
    sink->set_pattern("%l|%v");
    auto logger = std::make_shared<spdlog::logger>("guard-test", sink);
    quarra::log::Set(logger);
  }
  // The sink refers to out_, which dies with the fixture.
  void TearDown() override { quarra::log::Set(nullptr); }
  std::string Lines() const { return out_.str(); }
  std::ostringstream out_;
};

[[noreturn]] void Throw(int which) {
  switch (which) {
    case 0:
      throw std::bad_alloc();
    case 1:
      throw std::runtime_error("disk gone");
    default:
      // An int has no what(), which exercises the "unknown exception" text.
      throw 42;
  }
}

TEST_F(GuardTest, EveryKindOfResultGetsItsFailureValue) {
  // The bad_alloc text varies by standard library, so it is asked for here.
  const std::string what[] = {std::bad_alloc().what(), "disk gone", "unknown exception"};
  for (int which = 0; which < 3; ++which) {
    out_.str("");
    EXPECT_EQ(quarra::Guard("IntExport", -1, [&]() -> int { Throw(which); }), -1);
    EXPECT_FALSE(quarra::Guard("BoolExport", false, [&]() -> bool { Throw(which); }));
    bool ranAfter = false;
    quarra::GuardVoid("VoidExport", [&] { Throw(which); });
    ranAfter = true;
    EXPECT_TRUE(ranAfter);
    EXPECT_EQ(Lines(), "error|IntExport: " + what[which] + "\nerror|BoolExport: " + what[which] +
                           "\nerror|VoidExport: " + what[which] + "\n");
  }
}

TEST_F(GuardTest, BodiesThatSucceedPassTheirResultThrough) {
  EXPECT_EQ(quarra::Guard("Ok", 0, [] { return 7; }), 7);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(GuardTest, NoEngineMeansNotAvailable) {
  quarra::ExchangeEngine(nullptr);
  bool ran = false;
  const int result = quarra::Guard("KXSomething", 0, [&] {
    return quarra::WithEngine("KXSomething", 0, [&](quarra::QuarraAlgorithm&) {
      ran = true;
      return 1;
    });
  });
  // The body would return 1; 0 is the inner fallback passed through Guard.
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(ran);
  EXPECT_EQ(Lines(), "error|KXSomething is not available\n");
}

}  // namespace
