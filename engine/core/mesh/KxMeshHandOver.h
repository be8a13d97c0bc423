#pragma once
// Meshes crossing to the host as KXMesh records. Every array and record comes from
// the library heap, so a Mesh's buffers move into the record without a copy and the
// host gives them back through the library.
#include "engine/core/mesh/Mesh.h"
#include "engine/frame/Odontex.h"

namespace quarra {

// Hands the mesh's vertex, colour, face and (with a texture name) texture-coordinate
// arrays over to a new record stored in *out; the mesh is left empty. Returns the
// vertex count; 0 when nothing is made (surface id -1 with no vertices, no output, or
// no memory), with *out then untouched or null.
int CreateKxMesh(Mesh& mesh, KXMesh** out, int surfaceId);

// Deep copy of a record into *copy, after freeing what *copy held. Counts that are
// negative, or positive with a null array, are not read: that part stays empty.
void CopyKxMesh(const KXMesh* source, KXMesh** copy);

// Frees a record made by the library and its arrays; null is ignored.
void DeleteKxMesh(KXMesh* mesh);

}  // namespace quarra
