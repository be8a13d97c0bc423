/*
 * Splits, upper-cases, parses and formats short texts without consulting the locale; the number
 * functions get this from from_chars and to_chars, which use a point in any locale.
 */
#include "probe/TextHelpers.h"

#include <charconv>
#include <system_error>

namespace rigscout {

std::vector<std::string> split_on_spaces(std::string_view text) {
  std::vector<std::string> pieces;
  if (text.empty()) {
    return pieces;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t blank = text.find(' ', start);
    if (blank == std::string_view::npos) {
      // The rest after the last blank is a piece even when empty: "a " gives "a" and "".
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

std::string to_upper_ascii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

std::optional<double> parse_leading_decimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
    ++i;
  }
  double value = 0.0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // The fixed format reads no exponent, so "1e3" gives 1. Text behind the number is ignored: "2.1
  // X" gives 2.1.
  const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
  if (result.ec != std::errc{} || result.ptr == first) {
    return std::nullopt;
  }
  return value;
}

std::string format_fixed6(double value) {
  // Room for the largest finite double written out in full.
  char buffer[512];
  // The longest finite value needs a sign, 309 digits, a point and 6 decimals: 317 characters.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc{}) {
    return {};
  }
  return std::string(buffer, result.ptr);
}

}  // namespace rigscout
