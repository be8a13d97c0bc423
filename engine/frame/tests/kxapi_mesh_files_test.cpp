/*
 * Reads small STL and PLY files through the exported calls and sends a mesh through save and read
 * again, in binary and in text. Input files are written into a scratch folder by the fixtures or
 * by MeshWriter, and results come back as KXMesh records that the test has to delete. The reading
 * call works on the caller's pointer, so what it does to a mesh already held there is checked as
 * well. The saving test ends by comparing live heap blocks with its start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/mesh/KxMeshHandOver.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/core/mesh/tests/mesh_fixtures.h"
#include "engine/frame/Odontex.h"
#include "platform/Heap.h"

namespace {

using quarra::testing::ScratchFolder;

// Starting from null lets the caller tell a failed read by a null result. The caller owns the mesh
// and gives it back with KXDeleteSurface.
KXMesh* Read(const std::string& path) {
  KXMesh* mesh = nullptr;
  KXDebugAPI_ReadMesh(path.c_str(), &mesh);
  return mesh;
}

TEST(KXApiMeshFiles, ReadEachFixture) {
  ScratchFolder dir;
  quarra::testing::WriteBytes(dir / "t.stl", quarra::testing::TetraTextStl());
  quarra::testing::WriteBytes(dir / "b.stl", quarra::testing::TetraBinaryStl());
  quarra::Mesh plain;
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::int32_t f[3] = {0, 1, 2};
  plain.SetVertices(3, v);
  plain.SetFaces(1, f);
  ASSERT_TRUE(quarra::MeshWriter::WritePly(dir / "t.ply", plain, false));
  ASSERT_TRUE(quarra::MeshWriter::WritePly(dir / "b.ply", plain, true));
  struct Case {
    const char* name;
    int vertices, faces;
  };
  // The STL cases do not share corners between triangles: 4 faces * 3 corners = 12 vertices. The
  // PLY files keep the indexed form, so 3 vertices stay 3.
  for (const Case c : {Case{"t.stl", 12, 4}, Case{"b.stl", 12, 4}, Case{"t.ply", 3, 1},
                       Case{"b.ply", 3, 1}}) {
    KXMesh* mesh = Read((dir / c.name).string());
    ASSERT_NE(mesh, nullptr) << c.name;
    EXPECT_EQ(mesh->surface_id, 0) << c.name;
    EXPECT_EQ(mesh->vertex_count, c.vertices) << c.name;
    EXPECT_EQ(mesh->face_count, c.faces) << c.name;
    KXDeleteSurface(mesh);
  }
  // A missing file leaves the caller's pointer alone. A file that is no mesh gives
  // none (the held one is released); an empty text STL is an empty mesh.
  KXMesh* held = Read((dir / "b.ply").string());
  // The old address is kept because the next call gets the address of held and could change it.
  KXMesh* before = held;
  KXDebugAPI_ReadMesh((dir / "none.ply").c_str(), &held);
  EXPECT_EQ(held, before);
  quarra::testing::WriteBytes(dir / "bad.ply", "ply\nformat ascii 1.0\nelement vertex -1\n");
  KXDebugAPI_ReadMesh((dir / "bad.ply").c_str(), &held);
  EXPECT_EQ(held, nullptr);
  quarra::testing::WriteBytes(dir / "empty.stl", "solid e\nendsolid e\n");
  KXDebugAPI_ReadMesh((dir / "empty.stl").c_str(), &held);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->vertex_count, 0);
  EXPECT_EQ(held->vertices, nullptr);
  KXDeleteSurface(held);
  // After the delete above, held still has the old address, so a null path has to be turned down
  // before the call releases what the pointer refers to.
  KXDebugAPI_ReadMesh(nullptr, &held);
  KXDebugAPI_ReadMesh((dir / "b.ply").c_str(), nullptr);
}

TEST(KXApiMeshFiles, SaveThenReadGivesTheSameMesh) {
  ScratchFolder dir;
  const std::size_t live = odx::heap::LiveBlockCount();
  quarra::Mesh source;
  const float v[12] = {0.5f, 1, 2, 3, 4, 5, -1, 0.125f, 6, 7, 8, 9};
  const float c[12] = {1, 0.2f, 0, 0.4f, 0.6f, 0.8f, 0, 0, 1, 1, 1, 1};
  const float uv[8] = {0.25f, 0.75f, 0, 1, 0.5f, 0.5f, 1, 0};
  const std::int32_t f[6] = {0, 1, 2, 0, 2, 3};
  source.SetVertices(4, v);
  source.SetColors(c);
  source.SetTextureCoordinates(uv);
  source.SetFaces(2, f);
  source.SetTextureFile("atlas.png");
  KXMesh* saved = nullptr;
  // The return value is the vertex count. The id 80001 is not compared after reading, since a mesh
  // read from a file is expected to have id 0, as in the fixture test.
  ASSERT_EQ(quarra::CreateKxMesh(source, &saved, 80001), 4);
  for (const bool binary : {true, false}) {
    const std::string path = (dir / (binary ? "b.ply" : "t.ply")).string();
    KXDebugAPI_SaveMesh(path.c_str(), saved, binary);
    KXMesh* back = Read(path);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->texture_file, "atlas.png");
    ASSERT_EQ(back->vertex_count, 4);
    ASSERT_EQ(back->face_count, 2);
    ASSERT_NE(back->colors, nullptr);
    ASSERT_NE(back->tex_coords, nullptr);
    for (int i = 0; i < 12; ++i) {
      EXPECT_FLOAT_EQ(back->vertices[i], saved->vertices[i]);
      // PLY colours are stored as bytes, so the original float cannot be expected back. The
      // comparison is exact, which ties the reader to dividing the byte by 255 in float.
      EXPECT_EQ(back->colors[i], quarra::PlyColorByte(saved->colors[i]) / 255.0f);
    }
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(back->tex_coords[i], saved->tex_coords[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back->faces[i], saved->faces[i]);
    KXDeleteSurface(back);
  }

  // Nothing is written without triangles or without the arrays the counts promise; an
  // unterminated name is read within its 80 bytes.
  KXMesh copy = *saved;
  // Copying the struct copies only its pointers: copy shares the arrays of saved. It can be
  // changed freely field by field but must not be passed to KXDeleteSurface, or the arrays would
  // be released twice.
  copy.face_count = 0;
  KXDebugAPI_SaveMesh((dir / "none1.ply").c_str(), &copy, true);
  copy = *saved;
  copy.faces = nullptr;
  KXDebugAPI_SaveMesh((dir / "none2.ply").c_str(), &copy, true);
  EXPECT_FALSE(std::filesystem::exists(dir / "none1.ply"));
  EXPECT_FALSE(std::filesystem::exists(dir / "none2.ply"));
  copy = *saved;
  std::memset(copy.texture_file, 'n', KX_TEXTURE_FILE_SIZE);
  KXDebugAPI_SaveMesh((dir / "long.ply").c_str(), &copy, false);
  const std::string text = quarra::testing::ReadBytes(dir / "long.ply");
  // The newline straight after 80 letters proves that the name was cut at the field's size and
  // that no byte behind it was written.
  EXPECT_NE(text.find("comment TextureFile " + std::string(KX_TEXTURE_FILE_SIZE, 'n') + "\n"),
            std::string::npos);
  // Without colours and texture coordinates only positions are written.
  copy = *saved;
  copy.colors = nullptr;
  copy.tex_coords = nullptr;
  KXDebugAPI_SaveMesh((dir / "plain.ply").c_str(), &copy, false);
  const std::string plain = quarra::testing::ReadBytes(dir / "plain.ply");
  EXPECT_EQ(plain.find("property uchar red"), std::string::npos);
  // The record still names atlas.png here; without texture coordinates the name is left out of the
  // file too.
  EXPECT_EQ(plain.find("TextureFile"), std::string::npos);
  // A face line is the corner count 3 and the indices 0 1 2. The newline right after them shows
  // that no texture values follow.
  EXPECT_NE(plain.find("\n3 0 1 2\n"), std::string::npos);
  KXDebugAPI_SaveMesh(nullptr, saved, true);
  KXDebugAPI_SaveMesh((dir / "x.ply").c_str(), nullptr, true);

  // Only saved is left to delete, because each mesh read back was released inside the loop.
  KXDeleteSurface(saved);
  EXPECT_EQ(odx::heap::LiveBlockCount(), live);
}

}  // namespace
