// Scanning and the live surface.
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/core/mesh/KxMeshHandOver.h"
#include "engine/core/util/Log.h"
#include "engine/frame/CatalogDisplayName.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"
#include "engine/imaging/RangeImaging.h"

using quarra::Guard;
using quarra::NotAvailable;

extern "C" {

// Feeds camera frames to the engine, starts and stops scanning, and hands the live or complete
// surface to the host as a KXMesh. Except for the grey value, which works on its own frame list,
// engine calls run under the API mutex because they share the engine's state, such as the frame
// buffers filled in KXScan. Surfaces are fetched into a local mesh under that mutex and converted
// for the host after it is released.
ODONTEX_API KXReturnType KXScan(const KXImage* images, const KXFrameInfo* info, float* pose) {
  return Guard("KXScan", 0, [&]() -> KXReturnType {
    std::lock_guard lock(quarra::ApiMutex());
    // The images are checked before the pose: if both are bad the host gets -1, not -2. The count
    // must match exactly, since the loop below reads KX_FRAME_IMAGE_COUNT entries.
    if (images == nullptr || info == nullptr || info->image_count != KX_FRAME_IMAGE_COUNT) {
      QLOG_ERROR("Input image error !");
      return -1;
    }
    if (pose == nullptr) return -2;
    return quarra::WithEngine("KXScan", 0, [&](quarra::QuarraAlgorithm& engine) -> KXReturnType {
      // This list belongs to the engine and is reused from frame to frame, so every entry is
      // overwritten below.
      quarra::FrameBuffers& frame = engine.FrameImages();
      frame.resize(KX_FRAME_IMAGE_COUNT);
      for (int i = 0; i < KX_FRAME_IMAGE_COUNT; ++i) {
        // A zero or negative size becomes 0 and its pointer null, so the engine never sees a
        // pointer without a length. Without the test, -1 would turn into a huge std::size_t.
        const std::size_t size = images[i].size > 0 ? static_cast<std::size_t>(images[i].size) : 0;
        frame[i] = {size > 0 ? images[i].data : nullptr, size};
      }
      quarra::Matrix4x4 framePose;
      int result = engine.Scan(frame, info->catalog, framePose);
      // The host's pose is written for result 1 only and otherwise keeps its old content.
      if (result == 1) {
        std::memcpy(pose, framePose.Data(), 16 * sizeof(float));
        const std::int64_t memory = engine.AvailableMemoryInMB();
        // Checked after the frame was scanned: with 1000 MB left the host gets -13, yet the pose
        // has already been written and is that of this frame.
        if (memory < 1024) {
          QLOG_WARN("available physical memory ({} MB) is not enough", memory);
          result = -13;
        }
      }
      return result;
    });
  });
}

ODONTEX_API void KXStartScan(int catalog) {
  quarra::GuardVoid("KXStartScan", [&] {
    std::lock_guard lock(quarra::ApiMutex());
    quarra::WithEngine("KXStartScan", [&](quarra::QuarraAlgorithm& engine) {
      engine.StartScan(catalog);
      QLOG_INFO("Start scan {}", quarra::CatalogDisplayName(catalog));
    });
  });
}

ODONTEX_API void KXStopScan(int catalog) {
  quarra::GuardVoid("KXStopScan", [&] {
    std::lock_guard lock(quarra::ApiMutex());
    quarra::WithEngine("KXStopScan", [&](quarra::QuarraAlgorithm& engine) {
      engine.StopScan(catalog);
      QLOG_INFO("Stop scan {}", quarra::CatalogDisplayName(catalog));
    });
  });
}

ODONTEX_API void KXRefreshSurface(int catalog, KXMesh** mesh) {
  quarra::GuardVoid("KXRefreshSurface", [&] {
    if (mesh == nullptr) return;
    // The old mesh goes first, so each later exit, such as a missing engine, leaves the slot null.
    quarra::DeleteKxMesh(*mesh);
    *mesh = nullptr;
    std::shared_ptr<quarra::Mesh> surface = std::make_shared<quarra::Mesh>();
    int id = -1;
    {
      // The block ends the lock before the conversion, so building the host mesh does not hold up
      // other exports.
      std::lock_guard lock(quarra::ApiMutex());
      std::shared_ptr<quarra::QuarraAlgorithm> engine = quarra::CurrentEngine();
      if (!engine) return quarra::NotAvailable("KXRefreshSurface");
      id = engine->RefreshSurface(catalog, surface);
    }
    // The engine receives the pointer itself and may leave it empty; there is then nothing to
    // convert.
    if (!surface) return;
    quarra::CreateKxMesh(*surface, mesh, id);
    // An id of -1 leaves the catalog field as CreateKxMesh set it. The slot is tested too, since
    // no mesh may have been made.
    if (id != -1 && *mesh != nullptr) (*mesh)->catalog = catalog;
  });
}

ODONTEX_API int KXDebugAPI_GetCompleteMesh(int catalog, KXMesh** mesh) {
  return Guard("KXDebugAPI_GetCompleteMesh", 0, [&] {
    quarra::Mesh surface;
    {
      std::lock_guard lock(quarra::ApiMutex());
      std::shared_ptr<quarra::QuarraAlgorithm> engine = quarra::CurrentEngine();
      if (!engine) return NotAvailable("KXDebugAPI_GetCompleteMesh", 0);
      // A null slot is tested first, which spares the engine the work. On failure the host keeps
      // its previous mesh, unlike in KXRefreshSurface, because the old one is deleted only further
      // down.
      if (mesh == nullptr || engine->GetCompleteMesh(catalog, surface) != 1) {
        QLOG_ERROR("Failed to get complete mesh");
        return 0;
      }
    }
    quarra::DeleteKxMesh(*mesh);
    *mesh = nullptr;
    quarra::CreateKxMesh(surface, mesh, KX_SURFACE_CATALOG);
    return 1;
  });
}

// Rebuilding the surfaces runs beside the workers and the other exports: under the
// API mutex.
ODONTEX_API void KXSetHoleColor(int r, int g, int b) {
  quarra::GuardVoid("KXSetHoleColor", [&] {
    std::lock_guard lock(quarra::ApiMutex());
    quarra::WithEngine("KXSetHoleColor", [&](quarra::QuarraAlgorithm& engine) { engine.SetHoleColor(r, g, b); });
  });
}

// Takes no API mutex: the frame list is this call's own.
ODONTEX_API int KXCalculateImageGrayValue(const KXImage* images, const KXFrameInfo* info, int* gray) {
  return Guard("KXCalculateImageGrayValue", 0, [&] {
    if (images == nullptr || info == nullptr || gray == nullptr) return 0;
    const int count = info->image_count;
    // Fewer images than a full frame are allowed here, unlike in KXScan. The upper bound keeps the
    // loop from reading past a frame's worth of host images.
    if (count < 0 || count > KX_FRAME_IMAGE_COUNT) {
      QLOG_ERROR("KXCalculateImageGrayValue: image count {} outside 0..{}", count, KX_FRAME_IMAGE_COUNT);
      return 0;
    }
    // The engine is not used, but there has to be one for the value to be computed.
    return quarra::WithEngine("KXCalculateImageGrayValue", 0, [&](quarra::QuarraAlgorithm&) {
      quarra::FrameBuffers frame(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        // The same rule as in KXScan: no positive size, no data pointer.
        const std::size_t size = images[i].size > 0 ? static_cast<std::size_t>(images[i].size) : 0;
        frame[i] = {size > 0 ? images[i].data : nullptr, size};
      }
      *gray = frame.empty() ? 0 : static_cast<int>(quarra::RangeImaging::CalculateGrayValue(frame));
      return 1;
    });
  });
}

}  // extern "C"
