/*
 * Swaps the engine logger for one that writes bare messages into a string stream, and reads them
 * back as lines. The stream and logger sit behind a pointer, so the header needs nothing from
 * spdlog.
 */
#include "LogCapture.h"

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "engine/core/util/Log.h"

namespace quarra::testing {

struct LogCapture::State {
  // Must outlive the logger, whose sink refers to it; members are destroyed in reverse order.
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> logger;
};

LogCapture::LogCapture() : state_(new State) {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(state_->out);
  state_->logger = std::make_shared<spdlog::logger>("capture", sink);
  state_->logger->set_pattern("%v");
  state_->logger->set_level(spdlog::level::trace);
  quarra::log::Set(state_->logger);
}

LogCapture::~LogCapture() {
  // The engine lets go of this logger before its stream is deleted.
  quarra::log::Set(nullptr);
  delete state_;
}

std::vector<std::string> LogCapture::Lines() const {
  state_->logger->flush();
  std::vector<std::string> lines;
  std::istringstream in(state_->out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int LogCapture::Count(const std::string& text) const {
  int n = 0;
  for (const auto& line : Lines()) n += line.find(text) != std::string::npos;
  return n;
}

void LogCapture::Clear() { state_->out.str({}); }

}  // namespace quarra::testing
