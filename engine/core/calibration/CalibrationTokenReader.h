#pragma once
// Token stream over a text calibration file: runs of non-blank characters, at most
// 255 to a token (a longer run yields several tokens), any white space between.
// Numbers are whole tokens; a token with anything after the number is malformed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quarra {

class CalibrationTokenReader {
 public:
  static constexpr std::size_t kMaxTokenLength = 255;

  // False when the path is not a regular file that can be opened for reading.
  bool Open(const std::filesystem::path& path);
  // Back to the start of the file.
  void Rewind();
  // The next token; false at the end of the file.
  bool Next(std::string& token);
  // Skips tokens up to and including one equal to `key`; false when the file ends first.
  bool SkipTo(std::string_view key);
  // Reads the next token and tells whether it equals `key`.
  bool Expect(std::string_view key);
  bool NextInt(int& value);
  bool NextReal(float& value);
  // Bytes between the current position and the end of the file.
  std::uint64_t Remaining();

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::string token_;
};

// Optionally signed decimal integer filling the whole text and fitting an int.
bool ParseCalibrationInt(std::string_view text, int& value);
// Optionally signed decimal real (fraction and exponent optional) filling the whole
// text and fitting a float; no infinities, NaNs or hexadecimal forms.
bool ParseCalibrationReal(std::string_view text, float& value);

}  // namespace quarra
