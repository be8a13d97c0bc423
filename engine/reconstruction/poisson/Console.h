#pragma once
// The reconstruction's console lines ("Processing depth: 3", allocator errors, ...).
// They keep their exact text and go to standard output or standard error through this
// one sink, so tests can capture them and concurrent writers do not interleave lines.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <utility>

namespace quarra::poisson {

enum class ConsoleStream { Out, Err };

// Writes the text as it stands (no newline added).
void ConsoleWrite(ConsoleStream stream, const std::string& text);

template <typename... Args>
void ConsoleOut(fmt::format_string<Args...> format, Args&&... args) {
  ConsoleWrite(ConsoleStream::Out, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void ConsoleErr(fmt::format_string<Args...> format, Args&&... args) {
  ConsoleWrite(ConsoleStream::Err, fmt::format(format, std::forward<Args>(args)...));
}

// Test seam: while set, every line goes to the capture instead of the streams.
using ConsoleCapture = std::function<void(ConsoleStream, const std::string&)>;
void SetConsoleCaptureForTesting(ConsoleCapture capture);

}  // namespace quarra::poisson
