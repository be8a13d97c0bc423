/*
 * Follows the engine log from standard error to an installed logger and back again, checking at
 * each stage where the line arrives.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "engine/core/util/Log.h"

TEST(Log, StandardErrorUntilSetThenWritesToInstalledLogger) {
  ::testing::internal::CaptureStderr();
  QLOG_ERROR("early {}", 1);  // must not throw or reach the default logger
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(", E, early 1\n"), std::string::npos);
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  auto logger = std::make_shared<spdlog::logger>("test", sink);
  // The message comes first, then the function name; GoogleTest places a test's code in a method
  // called TestBody.
  logger->set_pattern("%v|%!");
  quarra::log::Set(logger);
  QLOG_WARN("hello {}", 42);
  logger->flush();
  EXPECT_EQ(out.str().substr(0, 9), "hello 42|");
  EXPECT_NE(out.str().find("TestBody"), std::string::npos);
  // Null brings back the console logger, so the next line must miss the stream.
  quarra::log::Set(nullptr);
  ::testing::internal::CaptureStderr();
  QLOG_ERROR("after reset");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("after reset"), std::string::npos);
  EXPECT_EQ(out.str().find("after reset"), std::string::npos);
}
