#pragma once
#include <filesystem>
#include <string>

// The program's per-machine folders. Each helper creates its folder (with its
// parents) when missing and returns it; creation errors are ignored.

// The shared documents folder: $ODONTEX_COMMON_DOCUMENTS, else $XDG_DATA_HOME,
// else ~/.local/share; the empty path when none of them is known.
std::filesystem::path CommonDocumentsDir();
// CommonDocumentsDir()/"Corvane"
std::filesystem::path CompanyDataDir();
// CompanyDataDir()/"Talvex"
std::filesystem::path ProductDataDir();
// ProductDataDir()/name
std::filesystem::path ProductSubDir(const std::string& name);
// ProductSubDir("Log")
std::filesystem::path LogDir();

// Creates `path` and its parents; true when it exists as a directory afterwards.
bool EnsureDirectory(const std::filesystem::path& path);

extern const char* const productName;       // "Talvex"
extern const char* const organisationName;  // "Corvane"
