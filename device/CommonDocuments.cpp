/*
 * Picks a base folder from the environment, then from the user's home, with the working directory
 * as last resort.
 */
#include "device/CommonDocuments.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace RV {

namespace {
const char* env_value(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}
}  // namespace

std::filesystem::path common_documents_folder()
{
    if (const char* v = env_value("ODONTEX_COMMON_DOCUMENTS"))
        return v;
    if (const char* v = env_value("XDG_DATA_HOME"))
        return v;
    std::filesystem::path home;
    // pw_dir is tested as well as pw, since building a path from a null pointer is undefined.
    if (const char* v = env_value("HOME"))
        home = v;
    else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        home = pw->pw_dir;
    else
        home = std::filesystem::current_path();
    return home / ".local" / "share";
}

}  // namespace RV
