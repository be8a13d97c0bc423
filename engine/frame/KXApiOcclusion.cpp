// Occlusion analysis of jaw meshes: the pressure map between two jaws and the undercut
// of one jaw along an insertion direction.
#include <memory>
#include <mutex>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/util/Log.h"
#include "engine/finishing/occlusion/PressureMap.h"
#include "engine/finishing/occlusion/Undercut.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"

namespace {

// The object of the last call stays alive until the next call replaces it.
std::mutex lastMutex;
std::shared_ptr<quarra::PressureMap> lastPressureMap;
std::shared_ptr<quarra::Undercut> lastUndercut;

template <typename T>
std::shared_ptr<T> Replace(std::shared_ptr<T>& slot) {
  auto made = std::make_shared<T>();
  std::lock_guard<std::mutex> lock(lastMutex);
  slot = made;
  return made;
}

}  // namespace

extern "C" {

ODONTEX_API int KXPressureMap(const KXMesh* meshA, const KXMesh* meshB, KXPointValue* valuesA,
                              KXPointValue* valuesB) {
  return quarra::Guard("KXPressureMap", 0, [&] {
    auto map = Replace(lastPressureMap);
    return map->Compute(meshA, meshB, valuesA, valuesB) ? 1 : 0;
  });
}

ODONTEX_API int KXUndercut(const KXMesh* mesh, const KXUndercutView* view, KXPointValue* values) {
  return quarra::Guard("KXUndercut", 0, [&] {
    if (!view || !values) {
      QLOG_ERROR("KXUndercut: no parameter or result record");
      return 0;
    }
    auto undercut = Replace(lastUndercut);
    undercut->Reset();
    undercut->SetCircle(view->a, view->b, view->c);
    const quarra::Matrix4x4 transform(view->view);
    double direction[3];
    quarra::Undercut::Direction(transform, direction);
    if (!undercut->Compute(mesh, transform, direction)) return 0;
    return undercut->GetResult(values) ? 1 : 0;
  });
}

}  // extern "C"
