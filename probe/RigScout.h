// RigScout: the installer's probe of the machine. Each function follows the
// installer's plug-in convention (InstallerPlugin.h), writes its answers into
// numbered user variables and returns nothing.
//
//   clDeviceNames     $0  names of the OpenCL GPU devices, or a message
//   isValidCLVersion  $1  highest OpenCL version ("3.000000") or a message
//                     $4  "true" (2 and above), "warn" (1.2 and above) or "false"
//                     $7  NVIDIA driver and CUDA verdict, only when it could be decided
//   isValidGLVersion  $2  OpenGL version ("4.5") or a message
//                     $5  "true" from 3.3 on, else "false"
//   getCpuBrand       $3  the processor's brand string
//   getSystemDriver   $2  the system drive ("C:") or a message, $3 "true" or "false"
#pragma once

#include "probe/InstallerPlugin.h"

#define RIGSCOUT_EXPORT __attribute__((visibility("default")))

extern "C" {
RIGSCOUT_EXPORT void clDeviceNames(void* parent, int string_size, char16_t* variables,
                                   InstallerStack** stacktop, InstallerExtra* extra);
RIGSCOUT_EXPORT void isValidCLVersion(void* parent, int string_size, char16_t* variables,
                                      InstallerStack** stacktop, InstallerExtra* extra);
RIGSCOUT_EXPORT void isValidGLVersion(void* parent, int string_size, char16_t* variables,
                                      InstallerStack** stacktop, InstallerExtra* extra);
RIGSCOUT_EXPORT void getCpuBrand(void* parent, int string_size, char16_t* variables,
                                 InstallerStack** stacktop, InstallerExtra* extra);
RIGSCOUT_EXPORT void getSystemDriver(void* parent, int string_size, char16_t* variables,
                                     InstallerStack** stacktop, InstallerExtra* extra);
}
