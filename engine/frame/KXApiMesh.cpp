// Meshes handed to the host: copy, read, write.
#include "engine/core/KxMeshHandOver.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

using quarra::Guard;
using quarra::GuardVoid;
using quarra::NotAvailable;

extern "C" {

ODONTEX_API void KXDebugAPI_CopyMesh(const KXMesh* source, KXMesh** copy) {
  GuardVoid("KXDebugAPI_CopyMesh", [&] { quarra::CopyKxMesh(source, copy); });
}

ODONTEX_API void KXDebugAPI_ReadMesh(const char*, KXMesh**) {
  GuardVoid("KXDebugAPI_ReadMesh", [] { NotAvailable("KXDebugAPI_ReadMesh"); });
}

ODONTEX_API void KXDebugAPI_SaveMesh(const char*, const KXMesh*, bool) {
  GuardVoid("KXDebugAPI_SaveMesh", [] { NotAvailable("KXDebugAPI_SaveMesh"); });
}

}  // extern "C"
