#pragma once
// A fresh folder per test, removed afterwards.
#include <filesystem>
#include <string>

namespace quarra::testing {

std::filesystem::path MakeTempFolder(const std::string& tag);
// The smallest calibration an engine starts with: root/"Calib"/"calibration.txt"
// holding a "TBD" text file that keeps the model's default optics.
void WriteCalibration(const std::filesystem::path& root);
// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

}  // namespace quarra::testing
