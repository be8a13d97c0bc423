/*
 * Resolves the program's data folders as a chain, each helper appending one name to the folder of
 * the one before and creating it on the way. The result of EnsureDirectory is dropped by the
 * helpers, so a returned path may not exist.
 */
#include "pedestal/app/ProductDirs.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

const char* const productName = "Talvex";
const char* const organisationName = "Corvane";

namespace {
const char* NonEmptyEnv(const char* name)
{
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, so the search goes on to the next one.
    return v && *v ? v : nullptr;
}
}  // namespace

fs::path CommonDocumentsDir()
{
    if (const char* dir = NonEmptyEnv("ODONTEX_COMMON_DOCUMENTS")) {
        return dir;
    }
    if (const char* dir = NonEmptyEnv("XDG_DATA_HOME")) {
        return dir;
    }
    if (const char* home = NonEmptyEnv("HOME")) {
        return fs::path(home) / ".local" / "share";
    }
    return {};
}

bool EnsureDirectory(const fs::path& path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return true;
    }
    fs::create_directories(path, ec);
    // A file in the way of `path` gives false here, not an exception.
    return !ec && fs::is_directory(path, ec);
}

fs::path CompanyDataDir()
{
    fs::path dir = CommonDocumentsDir() / organisationName;
    EnsureDirectory(dir);
    return dir;
}

fs::path ProductDataDir()
{
    fs::path dir = CompanyDataDir() / productName;
    EnsureDirectory(dir);
    return dir;
}

fs::path ProductSubDir(const std::string& name)
{
    fs::path dir = ProductDataDir() / name;
    EnsureDirectory(dir);
    return dir;
}

fs::path LogDir()
{
    return ProductSubDir("Log");
}
