#pragma once
// A fresh folder per test, removed afterwards.
#include <filesystem>
#include <string>

namespace quarra::testing {

std::filesystem::path MakeTempFolder(const std::string& tag);
// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace quarra::testing
