// Meshes handed to the host: copy, read, write.
#include <cstring>
#include <string_view>

#include "engine/core/mesh/KxMeshHandOver.h"
#include "engine/core/util/Log.h"
#include "engine/core/mesh/MeshReader.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/frame/ExportGuard.h"
#include "engine/frame/Odontex.h"
#include "platform/Os.h"

using quarra::GuardVoid;

extern "C" {

// Copies host meshes, reads them from a file and writes them as PLY. No engine and no API mutex is
// involved. A mesh slot filled by reading belongs to the library's heap: its old content is
// deleted first, so it must hold a mesh that came from the library.
ODONTEX_API void KXDebugAPI_CopyMesh(const KXMesh* source, KXMesh** copy) {
  GuardVoid("KXDebugAPI_CopyMesh", [&] { quarra::CopyKxMesh(source, copy); });
}

ODONTEX_API void KXDebugAPI_ReadMesh(const char* path, KXMesh** mesh) {
  GuardVoid("KXDebugAPI_ReadMesh", [&] {
    if (!path || !mesh || !os::FileExists(path)) return;
    // The old mesh goes only after the path was checked: a missing file leaves it in place, while
    // a file that cannot be read leaves null.
    quarra::DeleteKxMesh(*mesh);
    *mesh = nullptr;
    quarra::Mesh read;
    if (quarra::MeshReader::Read(path, read)) quarra::CreateKxMesh(read, mesh, 0);
  });
}

ODONTEX_API void KXDebugAPI_SaveMesh(const char* path, const KXMesh* mesh, bool binary) {
  GuardVoid("KXDebugAPI_SaveMesh", [&] {
    // An empty mesh writes no file and logs nothing.
    if (!path || !mesh || mesh->vertex_count <= 0 || mesh->face_count <= 0 || !mesh->vertices ||
        !mesh->faces)
      return;
    quarra::PlyArrays arrays;
    arrays.vertexCount = mesh->vertex_count;
    arrays.faceCount = mesh->face_count;
    arrays.vertices = mesh->vertices;
    arrays.faces = mesh->faces;
    arrays.colors = mesh->colors;
    // Colours and texture coordinates are optional; each is written only if its array exists.
    arrays.writeColors = mesh->colors != nullptr;
    arrays.texCoords = mesh->tex_coords;
    arrays.writeTexCoords = mesh->tex_coords != nullptr;
    // The name is read within its 80 bytes, terminated or not.
    arrays.textureFile =
        std::string_view(mesh->texture_file, strnlen(mesh->texture_file, KX_TEXTURE_FILE_SIZE));
    if (!quarra::WritePlyArrays(path, arrays, binary))
      QLOG_ERROR("KXDebugAPI_SaveMesh: {} could not be written", path);
  });
}

}  // extern "C"
