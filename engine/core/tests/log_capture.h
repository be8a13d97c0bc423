/*
 * Routes the engine logger into a string stream while a LogCapture lives, and hands the engine a
 * null logger when it ends. Lines and Count read the whole stream again on each call, so they
 * cover everything since construction or the last Reset.
 */
#pragma once
// Collects the engine's log lines (message text only) while a test runs.
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Log.h"

class LogCapture {
 public:
  LogCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    logger_ = std::make_shared<spdlog::logger>("capture", sink);
    logger_->set_pattern("%l|%v");
    logger_->set_level(spdlog::level::trace);
    quarra::log::Set(logger_);
  }
  ~LogCapture() { quarra::log::Set(nullptr); }

  // "level|message" per line.
  std::vector<std::string> Lines() {
    logger_->flush();
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Counts lines, not occurrences: a line holding the text twice adds one.
  int Count(const std::string& text) {
    auto lines = Lines();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  void Reset() {
    logger_->flush();
    out_.str({});
  }

 private:
  // Declared before logger_ so that it is destroyed after it: the sink refers to this stream.
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
};
