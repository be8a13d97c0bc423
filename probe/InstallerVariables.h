// The installer's user variables as the probe sees them: the arguments of the latest
// plug-in call and the one way texts get into the block.
#pragma once

#include "probe/InstallerPlugin.h"

#include <string>

namespace rigscout {

// Remembers the variable size, the variable block and the stack of the current call.
// Every export does this first; the stack is kept but never used.
void store_installer_args(int string_size, char16_t* variables, InstallerStack** stacktop);

// Copies an 8-bit text into variable n, widening every byte as an unsigned value
// (so 0xE9 becomes U+00E9). At most string_size - 1 units are copied, then a zero.
// Does nothing for a null text, a variable number outside 0..24, a null block or a
// variable size below 1.
void set_installer_var(int n, const char* text);
inline void set_installer_var(int n, const std::string& text) { set_installer_var(n, text.c_str()); }

}  // namespace rigscout
