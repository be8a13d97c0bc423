/*
 * Splits a calibration file into blank-separated tokens and turns them into numbers under strict
 * rules. Searching, matching and number reading all go through Next, so each call consumes tokens
 * and the following one carries on from there. Only Rewind goes back to the start. Open must
 * succeed before anything can be read.
 */
#include "engine/core/calibration/CalibrationTokenReader.h"

#include <charconv>
#include <system_error>

namespace quarra {
namespace {

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// from_chars takes no leading '+': drop one, but never in front of another sign.
bool DropPlus(std::string_view& text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  // "+5" has become "5" here, while a lone "+" is now empty and refused.
  return !text.empty();
}

}  // namespace

bool CalibrationTokenReader::Open(const std::filesystem::path& path) {
  std::error_code error;
  // A folder or a device would "open" and then read as nothing (or forever).
  if (!std::filesystem::is_regular_file(path, error)) return false;
  in_.open(path, std::ios::in);
  if (!in_.is_open()) return false;
  const auto end = in_.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
  if (end < 0) return false;
  size_ = static_cast<std::uint64_t>(end);
  Rewind();
  return true;
}

void CalibrationTokenReader::Rewind() {
  in_.clear();
  in_.rdbuf()->pubseekpos(0, std::ios::in);
  token_.clear();
}

bool CalibrationTokenReader::Next(std::string& token) {
  token_.clear();
  std::streambuf* buffer = in_.rdbuf();
  constexpr int kEnd = std::char_traits<char>::eof();
  int c = buffer->sgetc();
  while (c != kEnd && IsBlank(c)) c = buffer->snextc();
  // A run longer than kMaxTokenLength is cut, and its rest comes back as the next token. The blank
  // after a token stays unread, so Remaining still counts it.
  while (c != kEnd && !IsBlank(c) && token_.size() < kMaxTokenLength) {
    token_.push_back(static_cast<char>(c));
    c = buffer->snextc();
  }
  token = token_;
  return !token_.empty();
}

// The key must be a whole token: "CCM:1" does not match "CCM:". After a match the next read gives
// the key's first value.
bool CalibrationTokenReader::SkipTo(std::string_view key) {
  std::string token;
  while (Next(token)) {
    if (token == key) return true;
  }
  return false;
}

// The token is consumed even when it does not match.
bool CalibrationTokenReader::Expect(std::string_view key) {
  std::string token;
  return Next(token) && token == key;
}

bool CalibrationTokenReader::NextInt(int& value) {
  std::string token;
  return Next(token) && ParseCalibrationInt(token, value);
}

bool CalibrationTokenReader::NextReal(float& value) {
  std::string token;
  return Next(token) && ParseCalibrationReal(token, value);
}

std::uint64_t CalibrationTokenReader::Remaining() {
  const auto here = in_.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
  if (here < 0 || static_cast<std::uint64_t>(here) > size_) return 0;
  return size_ - static_cast<std::uint64_t>(here);
}

bool ParseCalibrationInt(std::string_view text, int& value) {
  if (!DropPlus(text)) return false;
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole token must be used up, so "12.5" is refused as an int. An out-of-range number fails
  // too, and value changes only on success.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

bool ParseCalibrationReal(std::string_view text, float& value) {
  if (!DropPlus(text)) return false;
  // Looks past a minus sign, so "-.5" is accepted; a lone "." gets through the check below but
  // from_chars then refuses it.
  const std::size_t first = text.front() == '-' ? 1 : 0;
  // Digits or a point must start the number: this shuts out "inf" and "nan".
  if (first >= text.size() || !(IsDigit(text[first]) || text[first] == '.')) return false;
  float parsed = 0.0f;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

}  // namespace quarra
