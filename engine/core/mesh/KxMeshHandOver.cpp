/*
 * Moves a Mesh's arrays into a host record, copies records deeply and frees them. Creation takes
 * over the pointers and empties the mesh, while copying allocates each array anew. Both start from
 * a zeroed record, so a pointer not yet filled is null and a half-made copy can go through
 * DeleteKxMesh like a finished one.
 */
#include "engine/core/mesh/KxMeshHandOver.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/core/memory/LibraryHeap.h"
#include "engine/core/util/Log.h"

namespace quarra {
namespace {

KXMesh* NewRecord() {
  auto* record = static_cast<KXMesh*>(LibraryAllocate(sizeof(KXMesh)));
  if (!record) return nullptr;
  std::memset(record, 0, sizeof *record);
  record->surface_id = -1;
  return record;
}

// A copy of count elements, or null when there is nothing to read.
template <typename T>
bool CopyArray(const T* source, int count, int per, T*& out) {
  out = nullptr;
  // An absent array counts as success; false means only that memory ran out.
  if (!source || count <= 0) return true;
  const std::size_t n = static_cast<std::size_t>(count) * per;
  out = LibraryAllocateArray<T>(n);
  if (!out) return false;
  std::memcpy(out, source, n * sizeof(T));
  return true;
}

}  // namespace

int CreateKxMesh(Mesh& mesh, KXMesh** out, int surfaceId) {
  if (!out) return 0;
  const int n = mesh.GetVertexCount();
  // With a surface id other than -1 an empty mesh still gets a record, and the return value is
  // then 0 although *out is set.
  if (surfaceId == -1 && n == 0) return 0;
  KXMesh* record = NewRecord();
  *out = record;
  // Nothing has been taken from the mesh yet, so a failure here leaves it intact.
  if (!record) return 0;
  record->surface_id = surfaceId;
  if (n > 0) {
    record->vertex_count = record->vertex_count_initial = n;
    // Nulling the mesh's pointers as they are taken keeps Clear below from freeing arrays the
    // record now owns.
    record->vertices = std::exchange(mesh.VertexArrayRef(), nullptr);
    record->colors = std::exchange(mesh.ColorArrayRef(), nullptr);
    record->face_count = mesh.GetFaceCount();
    if (record->face_count != 0) record->faces = std::exchange(mesh.FaceArrayRef(), nullptr);
    record->face_count_initial = record->face_count;
    const std::string name = mesh.GetTextureFile();
    if (!name.empty() && mesh.TextureCoordinateArrayRef()) {
      record->tex_coords = std::exchange(mesh.TextureCoordinateArrayRef(), nullptr);
      // A name of 79 characters just fits with its terminator; from 80 on the record's name stays
      // empty, but the coordinates are still handed over.
      if (name.size() >= KX_TEXTURE_FILE_SIZE)
        QLOG_WARN("CreateKxMesh, texture_file length over 80");
      else
        std::memcpy(record->texture_file, name.c_str(), name.size() + 1);
    }
  }
  // The mesh gave up its buffers: it must not keep counts for arrays it no longer has.
  mesh.Clear();
  return n;
}

void CopyKxMesh(const KXMesh* source, KXMesh** copy) {
  if (!source || !copy) return;
  // The old record goes only after the copy is made: the host may pass its source.
  KXMesh* const old = *copy;
  *copy = nullptr;
  KXMesh* record = NewRecord();
  if (!record) {
    DeleteKxMesh(old);
    return;
  }
  // The name is taken as its fixed 80 bytes, so an unterminated one is never overread.
  std::memcpy(record->texture_file, source->texture_file, KX_TEXTURE_FILE_SIZE);
  record->texture_file[KX_TEXTURE_FILE_SIZE - 1] = '\0';
  record->surface_id = source->surface_id;
  record->catalog = source->catalog;
  record->vertex_count_initial = source->vertex_count_initial;
  record->face_count_initial = source->face_count_initial;
  const int n = source->vertices ? source->vertex_count : 0;
  const int m = source->faces ? source->face_count : 0;
  bool ok = true;
  if (n > 0) {
    record->vertex_count = n;
    // The chain stops at the first failed allocation, and the pointers after it keep their null
    // from NewRecord.
    ok = CopyArray(source->vertices, n, 3, record->vertices) &&
         CopyArray(source->colors, n, 3, record->colors) &&
         CopyArray(source->tex_coords, n, 2, record->tex_coords);
  }
  if (ok && m > 0) {
    record->face_count = m;
    ok = CopyArray(source->faces, m, 3, record->faces);
  }
  if (!ok) {
    QLOG_ERROR("KXDebugAPI_CopyMesh: out of memory for {} vertices and {} triangles", n, m);
    DeleteKxMesh(record);
    record = nullptr;
  }
  DeleteKxMesh(old);
  *copy = record;
}

void DeleteKxMesh(KXMesh* mesh) {
  if (!mesh) return;
  // The array pointers live in the record, so the record goes last.
  LibraryRelease(mesh->vertices);
  LibraryRelease(mesh->faces);
  LibraryRelease(mesh->colors);
  LibraryRelease(mesh->tex_coords);
  LibraryRelease(mesh);
}

}  // namespace quarra
