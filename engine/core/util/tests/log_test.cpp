#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "engine/core/util/Log.h"

TEST(Log, SilentUntilSetThenWritesToInstalledLogger) {
  QLOG_ERROR("dropped {}", 1);  // must not throw or reach the default logger
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  auto logger = std::make_shared<spdlog::logger>("test", sink);
  logger->set_pattern("%v|%!");
  quarra::log::Set(logger);
  QLOG_WARN("hello {}", 42);
  logger->flush();
  EXPECT_EQ(out.str().substr(0, 9), "hello 42|");
  EXPECT_NE(out.str().find("TestBody"), std::string::npos);
  quarra::log::Set(nullptr);
  QLOG_ERROR("dropped again");
  EXPECT_EQ(out.str().find("dropped"), std::string::npos);
}
