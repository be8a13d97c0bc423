// Giving back what the library handed to the host: every array inside a KXMesh or a
// KXPointValue came from the library's heap and returns there.
#include "engine/core/mesh/KxMeshHandOver.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"
#include "platform/Heap.h"

extern "C" {

ODONTEX_API void KXDeleteSurface(KXMesh* mesh) {
  quarra::GuardVoid("KXDeleteSurface", [&] {
    quarra::DeleteKxMesh(mesh);
  });
}

ODONTEX_API void KXFreePointValue(KXPointValue* values) {
  quarra::GuardVoid("KXFreePointValue", [&] {
    if (values == nullptr || values->count <= 0) return;
    odx::heap::Free(values->indices);
    odx::heap::Free(values->values);
  });
}

}  // extern "C"
