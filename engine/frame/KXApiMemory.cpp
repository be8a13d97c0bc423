// Giving back what the library handed to the host: every array inside a KXMesh or a
// KXPointValue came from the library's heap and returns there.
#include "engine/core/mesh/KxMeshHandOver.h"
#include "engine/core/mesh/KxPointValueHandOver.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

extern "C" {

ODONTEX_API void KXDeleteSurface(KXMesh* mesh) {
  quarra::GuardVoid("KXDeleteSurface", [&] {
    quarra::DeleteKxMesh(mesh);
  });
}

ODONTEX_API void KXFreePointValue(KXPointValue* values) {
  quarra::GuardVoid("KXFreePointValue", [&] {
    // The record keeps its pointers: only arrays still out are given back, so a record
    // freed twice, or freed and then filled again, frees nothing twice.
    if (values != nullptr) quarra::ReleaseHandedOutPointValues(*values);
  });
}

}  // extern "C"
