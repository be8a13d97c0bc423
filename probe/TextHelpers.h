// Small text operations of the probe. All of them are independent of the C locale:
// the installer's process may run under any.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rigscout {

// The pieces between single blanks, in order: two blanks in a row give an empty
// piece, an empty text gives no pieces.
std::vector<std::string> split_on_spaces(std::string_view text);

// ASCII letters to upper case; every other byte stays as it is.
std::string to_upper_ascii(std::string_view text);

// The decimal number the text begins with (leading blanks skipped), or nothing when it
// does not begin with one.
std::optional<double> parse_leading_decimal(std::string_view text);

// The number with six digits after the point: 3.0 gives "3.000000".
std::string format_fixed6(double value);

}  // namespace rigscout
