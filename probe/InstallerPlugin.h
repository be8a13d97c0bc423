// The calling convention the product's installer uses for plug-in functions, written
// down here so the probe builds and can be exercised on any platform.
//
// Every plug-in function receives:
//   parent       the installer's window handle (opaque; the probe never touches it),
//   string_size  the size of one user variable in UTF-16 code units,
//   variables    the block of the installer's user variables; variable n starts
//                n * string_size units into the block,
//   stacktop     the installer's string stack,
//   extra        further installer services.
// The installer is a Unicode build, so texts are UTF-16: char16_t, never wchar_t
// (which is 32 bits wide here).
#pragma once

#include <cstddef>

extern "C" {

// One entry of the installer's string stack: a linked list of texts whose last
// member is really string_size units long.
struct InstallerStack {
  InstallerStack* next;
  char16_t text[1];
};

// Services the installer offers its plug-ins. The probe uses none of them; the
// layout only has to match what the installer passes.
struct InstallerExtra {
  void* exec_flags;
  int (*execute_code_segment)(int position, void* parent);
  void (*validate_filename)(char16_t* path);
  int (*register_plugin_callback)(void* module, void* callback);
};

// The signature of every exported plug-in function.
using InstallerPluginFunction = void (*)(void* parent, int string_size, char16_t* variables,
                                         InstallerStack** stacktop, InstallerExtra* extra);

}  // extern "C"

// The installer has 25 user variables, numbered 0 to 24.
inline constexpr int kInstallerVariableCount = 25;
