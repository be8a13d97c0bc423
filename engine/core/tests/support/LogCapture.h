#pragma once
// Installs an engine logger that keeps each message (without pattern decoration) for
// the life of the object, then restores the silent logger.
#include <string>
#include <vector>

namespace quarra::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // Lines that contain `text`.
  int Count(const std::string& text) const;
  void Clear();

 private:
  struct State;
  State* state_;
};

}  // namespace quarra::testing
