/*
 * Sends each text, under one mutex, to the installed capture or else to a standard stream.
 */
#include "engine/reconstruction/poisson/Console.h"

#include <cstdio>
#include <mutex>

namespace quarra::poisson {
namespace {
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
ConsoleCapture& Capture() {
  static ConsoleCapture c;
  return c;
}
}  // namespace

void ConsoleWrite(ConsoleStream stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (Capture()) {
    // Runs with the non-recursive mutex held, so a capture must not itself call ConsoleWrite or
    // SetConsoleCaptureForTesting.
    Capture()(stream, text);
    return;
  }
  std::FILE* f = stream == ConsoleStream::Out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

void SetConsoleCaptureForTesting(ConsoleCapture capture) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  // An empty function makes the test in ConsoleWrite false and so restores stream output.
  Capture() = std::move(capture);
}

}  // namespace quarra::poisson
