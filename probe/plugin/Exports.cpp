// The five functions the installer calls. Each stores the installer's arguments,
// then answers through the user variables; nothing thrown may reach the installer.
#include "probe/RigScout.h"

#include "probe/CpuInfo.h"
#include "probe/GlProbe.h"
#include "probe/InstallerVariables.h"
#include "probe/OpenClProbe.h"
#include "probe/SystemDrive.h"

namespace {

// Keeps exceptions from crossing the C interface. The failure handler gets its own try block,
// since an exception leaving a noexcept function would end the installer's process.
template <typename Probe, typename OnFailure>
void run_guarded(Probe probe, OnFailure on_failure) noexcept {
  try {
    probe();
  } catch (...) {
    try {
      on_failure();
    } catch (...) {
    }
  }
}

}  // namespace

extern "C" {

void clDeviceNames(void*, int string_size, char16_t* variables, InstallerStack** stacktop, InstallerExtra*) {
  // This has to come before the probe: the answers, including those of the failure handler, go
  // through the stored block.
  rigscout::store_installer_args(string_size, variables, stacktop);
  run_guarded(rigscout::probe_cl_device_names, [] { rigscout::set_installer_var(0, "init failed"); });
}

void isValidCLVersion(void*, int string_size, char16_t* variables, InstallerStack** stacktop, InstallerExtra*) {
  rigscout::store_installer_args(string_size, variables, stacktop);
  // The handler leaves $7 alone, so a verdict written before the exception stays.
  run_guarded(rigscout::probe_cl_version, [] {
    rigscout::set_installer_var(1, "init failed");
    rigscout::set_installer_var(4, "false");
  });
}

void isValidGLVersion(void*, int string_size, char16_t* variables, InstallerStack** stacktop, InstallerExtra*) {
  rigscout::store_installer_args(string_size, variables, stacktop);
  // Only the flag is forced to "false"; $2 keeps whatever it held when the exception came.
  run_guarded(rigscout::probe_gl_version, [] { rigscout::set_installer_var(5, "false"); });
}

void getCpuBrand(void*, int string_size, char16_t* variables, InstallerStack** stacktop, InstallerExtra*) {
  rigscout::store_installer_args(string_size, variables, stacktop);
  // The processor was read at load time, so this only copies the text. A processor without brand
  // leaves gives an empty $3.
  run_guarded([] { rigscout::set_installer_var(3, rigscout::loaded_cpu_info().brand()); }, [] {});
}

void getSystemDriver(void*, int string_size, char16_t* variables, InstallerStack** stacktop, InstallerExtra*) {
  rigscout::store_installer_args(string_size, variables, stacktop);
  // As with the OpenGL probe, the handler resets the flag and leaves $2 as it is.
  run_guarded(rigscout::probe_system_drive, [] { rigscout::set_installer_var(3, "false"); });
}

}  // extern "C"
