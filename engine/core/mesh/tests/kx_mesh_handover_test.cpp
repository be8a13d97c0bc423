/*
 * Checks how a Mesh is turned into a KXMesh record and how such records are copied and deleted.
 * The record takes over the mesh's own arrays, so ownership is tested by comparing pointers and by
 * counting live heap blocks before and after. The other tests cover the limit on the texture name,
 * empty meshes, and records whose counts and pointers disagree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/mesh/KxMeshHandOver.h"
#include "platform/Heap.h"
#include "engine/core/tests/support/LogCapture.h"

namespace quarra {
namespace {

Mesh Textured(const std::string& name) {
  Mesh m;
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t f[3] = {0, 1, 2};
  m.SetVertices(3, v);
  m.SetFaces(1, f);
  m.EnsureColors();
  m.EnsureNormals();
  m.EnsureTextureCoordinates();
  m.SetTextureFile(name);
  return m;
}

TEST(CreateKxMesh, HandsTheArraysOverWithoutCopying) {
  // Counted outside the inner scope, so that the mesh's destructor has also run when the counts
  // are compared.
  const std::size_t live = odx::heap::LiveBlockCount();
  {
    Mesh mesh = Textured("atlas.png");
    // The pointers have to be noted before the call, since the mesh no longer has its arrays
    // afterwards.
    const float* vertices = mesh.GetVertices();
    const float* colors = mesh.GetColors();
    const std::int32_t* faces = mesh.GetFaces();
    const float* uv = mesh.GetTextureCoordinates();
    KXMesh* km = nullptr;
    ASSERT_EQ(CreateKxMesh(mesh, &km, 80001), 3);
    ASSERT_NE(km, nullptr);
    EXPECT_EQ(km->vertices, vertices);
    EXPECT_EQ(km->colors, colors);
    EXPECT_EQ(km->faces, faces);
    EXPECT_EQ(km->tex_coords, uv);
    EXPECT_EQ(km->surface_id, 80001);
    EXPECT_EQ(km->vertex_count_initial, 3);
    EXPECT_EQ(km->face_count_initial, 1);
    EXPECT_EQ(km->catalog, 0);
    EXPECT_STREQ(km->texture_file, "atlas.png");
    EXPECT_EQ(mesh.GetVertexCount(), 0);  // the source is left empty
    EXPECT_EQ(mesh.GetFaceCount(), 0);
    EXPECT_EQ(mesh.GetNormals(), nullptr);

    KXMesh* copy = nullptr;
    CopyKxMesh(km, &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->vertices, km->vertices);
    EXPECT_EQ(copy->vertices[3], 1.0f);
    EXPECT_EQ(copy->faces[2], 2);
    EXPECT_STREQ(copy->texture_file, "atlas.png");
    CopyKxMesh(copy, &copy);  // its own source: copied before the old one goes
    ASSERT_NE(copy, nullptr);
    // The last of six values, still the 1.0 that EnsureTextureCoordinates filled in, after two
    // copies.
    EXPECT_EQ(copy->tex_coords[5], 1.0f);
    DeleteKxMesh(copy);
    DeleteKxMesh(km);
  }
  EXPECT_EQ(odx::heap::LiveBlockCount(), live);
}

TEST(CreateKxMesh, TextureNameLengthLimit) {
  struct Case {
    std::size_t length;
    bool kept;
  };
  // 79 characters and a terminator make 80 bytes; one more character no longer fits. The name is
  // then dropped whole rather than cut, while the texture coordinates are still handed over.
  for (const Case c : {Case{79, true}, Case{80, false}}) {
    testing::LogCapture log;
    Mesh mesh = Textured(std::string(c.length, 'a'));
    KXMesh* km = nullptr;
    ASSERT_EQ(CreateKxMesh(mesh, &km, 0), 3);
    EXPECT_EQ(std::string(km->texture_file).size(), c.kept ? c.length : 0u);
    EXPECT_NE(km->tex_coords, nullptr);
    EXPECT_EQ(log.Count("CreateKxMesh, texture_file length over 80"), c.kept ? 0 : 1);
    DeleteKxMesh(km);
  }
}

TEST(CreateKxMesh, EmptyMeshes) {
  Mesh empty;
  KXMesh* km = nullptr;
  // With id -1 an empty mesh produces no record at all.
  EXPECT_EQ(CreateKxMesh(empty, &km, -1), 0);
  EXPECT_EQ(km, nullptr);
  EXPECT_EQ(CreateKxMesh(empty, &km, 30000), 0);  // another id: an empty record
  ASSERT_NE(km, nullptr);
  EXPECT_EQ(km->surface_id, 30000);
  EXPECT_EQ(km->vertices, nullptr);
  DeleteKxMesh(km);

  Mesh plain = Textured("");  // no name: texture coordinates stay with the mesh
  ASSERT_EQ(CreateKxMesh(plain, &km, 0), 3);
  EXPECT_EQ(km->tex_coords, nullptr);
  DeleteKxMesh(km);
}

TEST(CopyKxMesh, HostRecordsAreReadOnlyAsFarAsTheyHold) {
  float vertices[6] = {1, 2, 3, 4, 5, 6};
  // Value initialisation leaves the arrays not set below null, which the checks on `colors` and
  // `tex_coords` rely on.
  KXMesh host{};
  std::memset(host.texture_file, 'x', sizeof host.texture_file);  // no terminator
  host.surface_id = 7;
  host.catalog = 1;
  host.vertices = vertices;
  host.vertex_count = 2;
  host.faces = nullptr;
  host.face_count = 5;  // positive with a null array: not read
  KXMesh* copy = nullptr;
  CopyKxMesh(&host, &copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->colors, nullptr);
  EXPECT_EQ(copy->tex_coords, nullptr);
  EXPECT_EQ(copy->faces, nullptr);
  EXPECT_EQ(copy->face_count, 0);
  EXPECT_EQ(copy->vertices[5], 6);
  EXPECT_EQ(copy->catalog, 1);
  // All bytes were 'x', so 79 shows that the copy gives up the last one for a terminator.
  EXPECT_EQ(std::string(copy->texture_file).size(), 79u);

  host.vertex_count = -4;  // negative: not read
  // The earlier copy is passed in as the destination, to be replaced by the call.
  CopyKxMesh(&host, &copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->vertices, nullptr);
  EXPECT_EQ(copy->vertex_count, 0);
  DeleteKxMesh(copy);
  CopyKxMesh(nullptr, &copy);  // nothing happens
}

}  // namespace
}  // namespace quarra
