#pragma once
#include <filesystem>

#include <nlohmann/json.hpp>

namespace quarra {

class JsonFile {
 public:
  // Replaces `document` with the first JSON value of the file (a UTF-8 byte-order
  // mark is skipped, comments are rejected, text after the value is ignored).
  // Returns false, with one error line, when the file cannot be opened or parsed.
  static bool Load(nlohmann::json& document, const std::filesystem::path& path);
};

}  // namespace quarra
