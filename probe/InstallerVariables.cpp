/*
 * Keeps the arguments of the latest plug-in call in one static record and writes texts through it,
 * so store_installer_args() has to run before set_installer_var() can have an effect.
 */
#include "probe/InstallerVariables.h"

#include <cstddef>
#include <cstring>

namespace rigscout {
namespace {

struct InstallerArgs {
  int string_size = 0;
  char16_t* variables = nullptr;
  InstallerStack** stacktop = nullptr;
};

InstallerArgs g_args;

}  // namespace

void store_installer_args(int string_size, char16_t* variables, InstallerStack** stacktop) {
  g_args = {string_size, variables, stacktop};
}

void set_installer_var(int n, const char* text) {
  if (text == nullptr || n < 0 || n >= kInstallerVariableCount || g_args.variables == nullptr ||
      g_args.string_size < 1) {
    return;
  }
  const std::size_t size = static_cast<std::size_t>(g_args.string_size);
  // With 1024 units per variable, variable 2 starts at unit 2048.
  char16_t* var = g_args.variables + static_cast<std::size_t>(n) * size;
  // One unit is held back for the closing zero; longer texts are cut.
  const std::size_t count = strnlen(text, size - 1);
  for (std::size_t i = 0; i < count; ++i) {
    var[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  }
  var[count] = u'\0';
}

}  // namespace rigscout
