/*
 * Exercises the PLY writer, the PLY and STL readers and the mesh block format, through files in a
 * scratch folder and through memory streams. Writer tests compare exact text, header lines and
 * body sizes, or read the file back. Damaged input is a table of byte strings run through one
 * loop, each with the message its reader must print to stdout. The tests that lower process limits
 * do so inside EXPECT_EXIT, so the limits end with the child process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/mesh/MeshBlock.h"
#include "engine/core/mesh/MeshReader.h"
#include "engine/core/mesh/MeshWriter.h"
#include "engine/core/mesh/tests/mesh_fixtures.h"

namespace quarra {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// One vertex (0.5, 1, 2) with colour (1, 0.5, 0) and texture coordinates (0.25, 0.75),
// and two more to make a triangle.
Mesh ColouredTriangle() {
  Mesh m;
  // Positions and texture coordinates are short binary fractions, which survive both the text and
  // the binary form unchanged. Some colours, such as 0.999, are not multiples of 1/255 and show
  // the truncation.
  const float v[9] = {0.5f, 1, 2, 3, 4, 5, -1, 0.125f, 6};
  const float c[9] = {1, 0.5f, 0, 0.999f, 0.2f, 0.4f, 0, 0, 1};
  const float uv[6] = {0.25f, 0.75f, 0, 1, 0.5f, 0.5f};
  const std::int32_t f[3] = {0, 1, 2};
  // Vertices go first: the colour and texture coordinate setters take no count, so their length
  // has to come from the vertex count.
  m.SetVertices(3, v);
  m.SetColors(c);
  m.SetTextureCoordinates(uv);
  m.SetFaces(1, f);
  m.SetTextureFile("tex.png");
  return m;
}

// Reads the bytes the way the readers see a file: as a memory stream.
template <typename Read>
bool ReadFromMemory(const std::string& bytes, Read read) {
  // fmemopen wants a writable buffer. The copy outlives the stream, which is closed before
  // returning.
  std::string copy = bytes;
  std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return false;
  const bool ok = read(f);
  std::fclose(f);
  return ok;
}

TEST(MeshWriter, TextFileWithColoursAndTextureCoordinates) {
  ScratchFolder dir;
  Mesh m = ColouredTriangle();
  ASSERT_TRUE(MeshWriter::WritePly(dir / "t.ply", m, false, kPlyColors | kPlyTextureCoordinates));
  // In the second vertex 0.999 · 255 = 254.745 is written as 254, and 0.2 and 0.4 become 51 and
  // 102.
  EXPECT_EQ(ReadBytes(dir / "t.ply"),
            "ply\nformat ascii 1.0\ncomment TextureFile tex.png\nelement vertex 3\n"
            "property float x\nproperty float y\nproperty float z\n"
            "property uchar red\nproperty uchar green\nproperty uchar blue\n"
            "property float texture_u\nproperty float texture_v\n"
            "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
            "0.5 1 2 255 127 0 0.25 0.75\n"
            "3 4 5 254 51 102 0 1\n"
            "-1 0.125 6 0 0 255 0.5 0.5\n"
            "3 0 1 2\n");
}

TEST(MeshWriter, HeaderFollowsTheContentBits) {
  struct Case {
    int content;
    bool colours, uv;
  };
  for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true},
                       Case{3, true, true}}) {
    ScratchFolder dir;
    Mesh m = ColouredTriangle();
    ASSERT_TRUE(MeshWriter::WritePly(dir / "h.ply", m, true, c.content));
    const std::string file = ReadBytes(dir / "h.ply");
    const std::string header = file.substr(0, file.find("end_header\n"));
    // Offset 4 is just past "ply\n", so the format has to be the second line.
    EXPECT_EQ(header.find("format binary_little_endian 1.0\n"), 4u);
    EXPECT_EQ(header.find("property uchar red\n") != std::string::npos, c.colours) << c.content;
    EXPECT_EQ(header.find("property float texture_u\n") != std::string::npos, c.uv) << c.content;
    // The texture file is named only where texture coordinates are written.
    EXPECT_EQ(header.find("comment TextureFile tex.png\n") != std::string::npos, c.uv) << c.content;
    // Three vertices and one 13-byte face: 3 · 12 + 13 = 49 bytes with no optional property, 3 ·
    // 23 + 13 = 82 with both.
    const std::size_t body = 3 * (12 + (c.colours ? 3 : 0) + (c.uv ? 8 : 0)) + 13;
    // `header` stops in front of the end_header line, so that line is subtracted separately.
    EXPECT_EQ(file.size() - header.size() - std::string("end_header\n").size(), body);
  }
}

TEST(MeshWriter, ColourBytesTruncate) {
  struct Case {
    float value;
    int byte;
  };
  // Rounding would turn 254.745 into 255 and 127.5 into 128; the integer part gives 254 and 127.
  for (const Case c : {Case{1.0f, 255}, Case{0.999f, 254}, Case{0.5f, 127}, Case{0, 0},
                       Case{2.0f, 254}})  // 510 keeps its low byte
    EXPECT_EQ(PlyColorByte(c.value), c.byte) << c.value;
}

TEST(MeshWriter, ContentZeroReadsBackWhite) {
  for (const bool binary : {true, false}) {
    ScratchFolder dir;
    Mesh m = ColouredTriangle();
    // The mesh does have colours, texture coordinates and a texture name, but none of them reaches
    // the file, so the reader's defaults show: 1.0 and an empty name.
    ASSERT_TRUE(MeshWriter::WritePly(dir / "z.ply", m, binary, 0));
    Mesh back;
    ASSERT_TRUE(MeshReader::ReadPly(dir / "z.ply", back));
    ASSERT_EQ(back.GetVertexCount(), 3);
    ASSERT_EQ(back.GetFaceCount(), 1);
    for (int i = 0; i < 9; ++i) {
      EXPECT_FLOAT_EQ(back.GetVertices()[i], m.GetVertices()[i]);
      EXPECT_EQ(back.GetColors()[i], 1.0f);
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.GetTextureCoordinates()[i], 1.0f);
    EXPECT_EQ(back.GetTextureFile(), "");
  }
}

TEST(MeshWriter, BinaryRoundTripKeepsEverything) {
  ScratchFolder dir;
  Mesh m = ColouredTriangle();
  m.SetTextureFile("my texture.png");  // a blank ends the name in the file
  ASSERT_TRUE(MeshWriter::WritePly(dir / "b.ply", m, true, 3));
  Mesh back;
  back.SetVertices(3, nullptr);
  back.EnsureNormals();  // nothing of the old mesh survives the read
  ASSERT_TRUE(MeshReader::Read(dir / "b.ply", back));
  EXPECT_EQ(back.GetNormals(), nullptr);
  EXPECT_EQ(back.GetTextureFile(), "my");
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(back.GetVertices()[i], m.GetVertices()[i]);
    // Colours pass through a byte and lose precision: 0.5 is stored as 127 and returns as 127/255,
    // about 0.498. Positions and texture coordinates are stored as floats and must match exactly.
    EXPECT_EQ(back.GetColors()[i], PlyColorByte(m.GetColors()[i]) / 255.0f);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.GetTextureCoordinates()[i], m.GetTextureCoordinates()[i]);
  EXPECT_EQ(back.GetFaces()[2], 2);
}

// Writes a large mesh with the file size capped (in a child process): the write fails
// part-way.
bool WriteBeyondFileSizeLimit(const std::filesystem::path& path) {
  Mesh big;
  // With the default content each vertex takes 20 bytes, so the body alone is 2,000,000 bytes
  // against a limit of 4096.
  big.SetVertices(100000, nullptr);
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error, which is the
  // path under test.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  // The limit holds for the whole process from here on, hence the child process.
  setrlimit(RLIMIT_FSIZE, &limit);
  return MeshWriter::WritePly(path, big, true);
}

TEST(MeshWriter, ReplacesTheTargetOnlyWhenComplete) {
  ScratchFolder dir;
  Mesh m = ColouredTriangle();
  // A missing target folder is an error; the writer does not create it.
  EXPECT_FALSE(MeshWriter::WritePly(dir / "missing" / "x.ply", m, true));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

  WriteBytes(dir / "old.ply", "old content");
  // A file-size limit makes the write of a large mesh fail part-way.
  EXPECT_EXIT(_exit(WriteBeyondFileSizeLimit(dir / "old.ply") ? 1 : 0),
              ::testing::ExitedWithCode(0), "");
  // The child works on the same folder, so the parent can look at what the failed write left
  // behind.
  EXPECT_EQ(ReadBytes(dir / "old.ply"), "old content");
  // No temporary is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  ASSERT_TRUE(MeshWriter::WritePly(dir / "old.ply", m, false));
  EXPECT_EQ(ReadBytes(dir / "old.ply").substr(0, 4), "ply\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(MeshReader, StlFormsAndTheCombinedReader) {
  ScratchFolder dir;
  WriteBytes(dir / "text.stl", testing::TetraTextStl());
  WriteBytes(dir / "bin.stl", testing::TetraBinaryStl());
  for (const char* name : {"text.stl", "bin.stl"}) {
    Mesh m;
    ASSERT_TRUE(MeshReader::Read(dir / name, m)) << name;
    // Corners are not merged: 4 facets give 12 vertices, and the face indices simply run from 0 to
    // 11.
    ASSERT_EQ(m.GetVertexCount(), 12);
    ASSERT_EQ(m.GetFaceCount(), 4);
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 9; ++k) EXPECT_EQ(m.GetVertices()[9 * t + k], testing::kTetraCorners[t][k]);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.GetFaces()[i], i);
    // The normals array is present but holds zeros, three for each of the 12 vertices.
    ASSERT_NE(m.GetNormals(), nullptr);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(m.GetNormals()[i], 0.0f);
  }
  Mesh m;
  EXPECT_FALSE(MeshReader::ReadStl(dir / "text.stl", m, true));  // text is not binary
  EXPECT_TRUE(MeshReader::ReadStl(dir / "text.stl", m, false));

  // Empty forms succeed with an empty mesh.
  std::string none(80, ' ');
  // An 80-byte header and a zero count, 84 bytes in all, form a complete binary STL without
  // triangles.
  none.append(4, '\0');
  EXPECT_TRUE(ReadFromMemory(none, [&](std::FILE* f) { return MeshReader::ReadStl(f, m, true); }));
  // `m` still held the tetrahedron from the read above, so this also shows that old content is
  // cleared.
  EXPECT_EQ(m.GetVertexCount(), 0);
  EXPECT_TRUE(ReadFromMemory("solid x\nendsolid x\n",
                             [&](std::FILE* f) { return MeshReader::ReadStl(f, m, false); }));
  EXPECT_EQ(m.GetFaceCount(), 0);

  // A vertex line longer than any line buffer is still one line; a facet with a
  // missing corner does not count.
  const std::string longLine = "solid long\nouter loop\nvertex 1 2 3" + std::string(300, ' ') +
                               "\nvertex 4 5 6\nvertex 7 8 9\nendloop\n"
                               "outer loop\nvertex 1 1 1\nvertex 2 2 2\nendloop\n";
  ASSERT_TRUE(ReadFromMemory(longLine, [&](std::FILE* f) { return MeshReader::ReadStl(f, m, false); }));
  EXPECT_EQ(m.GetFaceCount(), 1);
  // The ninth float is the z of the third corner, which proves that the corners after the long
  // line were read in their places.
  EXPECT_EQ(m.GetVertices()[8], 9.0f);

  // Text that is neither PLY nor STL is no mesh, for the combined reader too.
  WriteBytes(dir / "notes.txt", "just some notes\nouter loop\n");
  EXPECT_FALSE(MeshReader::Read(dir / "notes.txt", m));
  // No bytes at all is a failure, whereas a "solid" line without facets, as in none.stl below, is
  // a valid empty mesh.
  WriteBytes(dir / "empty.stl", "");
  EXPECT_FALSE(MeshReader::Read(dir / "empty.stl", m));
  WriteBytes(dir / "none.stl", "  solid nothing\nendsolid nothing\n");
  EXPECT_TRUE(MeshReader::Read(dir / "none.stl", m));
  EXPECT_EQ(m.GetFaceCount(), 0);
}

// Each case fails with its message and leaves an empty mesh.
struct Rejection {
  const char* name;
  // A std::string, because the binary cases contain zero bytes that would end a C string.
  std::string bytes;
  enum Reader { kPly, kStlBinary, kStlText, kBlock } reader;
  // Looked up with strstr, so a fragment such as "failed.\n" is enough.
  const char* message;
};

// `counts` holds all element and property lines, each with its own line end.
std::string PlyHeader(const std::string& format, const std::string& counts) {
  return "ply\nformat " + format + " 1.0\n" + counts + "end_header\n";
}

// The explicit length of 4 keeps zero bytes: Int32(1) is 01 00 00 00 on a little-endian machine.
std::string Int32(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Float32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

std::vector<Rejection> Rejections() {
  const std::string ascii = "ascii";
  const std::string bin = "binary_little_endian";
  const std::string tri = "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                          "element face 1\nproperty list uchar int vertex_indices\n";
  const std::string xyz = "0 0 0\n1 0 0\n0 1 0\n";
  std::string binXyz;
  for (int i = 0; i < 9; ++i) binXyz += Float32(static_cast<float>(i));
  // The list length that precedes the indices of a binary face.
  const std::string face = std::string(1, '\3');
  std::string stlHuge(80, ' ');
  // Claims 20,000,000 triangles, a billion bytes at 50 each, but carries the bytes of just one.
  stlHuge += Int32(20000000) + std::string(50, '\0');
  std::string stlShort(80, ' ');
  // Two triangles need 100 bytes; only 60 follow the count.
  stlShort += Int32(2) + std::string(60, '\0');
  // A block starts with the name length, the name, the vertex count and the face count. The length
  // counts the terminator, so 1 is an empty name.
  const std::string block = Int32(1) + std::string(1, '\0') + Int32(20000000) + Int32(0);
  const std::string blockNegative = Int32(1) + std::string(1, '\0') + Int32(-1) + Int32(0);
  std::string blockIndex = Int32(1) + std::string(1, '\0') + Int32(1) + Int32(1);
  // One vertex takes 44 bytes, here all zero: 36 plus the first two integers. The face after it is
  // (1, 0, 0), and index 1 is out of range with a single vertex.
  blockIndex += std::string(44 - 8, '\0') + Int32(0) + Int32(0) + Int32(1) + std::string(8, '\0');
  // The same block with its last index cut off: 52 of the 56 body bytes remain.
  const std::string blockShort = blockIndex.substr(0, blockIndex.size() - 4);
  // In "count beyond int", 4294967299 is 2^32 + 3, which would pass for a plausible 3 if it were
  // cut to 32 bits.
  return {
      {"negative vertex count", PlyHeader(ascii, "element vertex -1\nelement face 0\n"), Rejection::kPly,
       "Invalid ply header.\n"},
      {"negative face count", PlyHeader(bin, "element vertex 0\nelement face -5\n"), Rejection::kPly,
       "Invalid ply header.\n"},
      {"count beyond int", PlyHeader(ascii, "element vertex 4294967299\nelement face 0\n"),
       Rejection::kPly, "Invalid ply header.\n"},
      {"text vertices beyond the file",
       PlyHeader(ascii, "element vertex 20000000\nelement face 0\n") + xyz, Rejection::kPly,
       "Invalid ply header.\n"},
      {"binary faces beyond the file",
       PlyHeader(bin, "element vertex 3\nelement face 20000000\n") + binXyz, Rejection::kPly,
       "Invalid ply header.\n"},
      {"one element only", PlyHeader(ascii, "element vertex 3\n") + xyz, Rejection::kPly,
       "Invalid ply header.\n"},
      {"no end of header", "ply\nformat ascii 1.0\nelement vertex 3\n", Rejection::kPly,
       "Invalid ply header.\n"},
      {"not ply", "solid x\n", Rejection::kPly, "Not a valid ascii ply file.\n"},
      {"text index n", PlyHeader(ascii, tri) + xyz + "3 0 1 3\n", Rejection::kPly,
       "[Error] read face failed.\n"},
      {"text index -1", PlyHeader(ascii, tri) + xyz + "3 -1 1 2\n", Rejection::kPly,
       "[Error] read face failed.\n"},
      {"binary index n", PlyHeader(bin, tri) + binXyz + face + Int32(0) + Int32(1) + Int32(3),
       Rejection::kPly, "[Error] read face failed.\n"},
      {"binary index -1", PlyHeader(bin, tri) + binXyz + face + Int32(-1) + Int32(1) + Int32(2),
       Rejection::kPly, "[Error] read face failed.\n"},
      // Text bodies are bounded by two bytes a number; padding gets these past that.
      {"truncated text vertex", PlyHeader(ascii, tri) + "0 0 0\n1 0 0\n0 1" + std::string(20, ' '),
       Rejection::kPly, "[Error] read xyz failed.\n"},
      {"truncated text face", PlyHeader(ascii, tri) + xyz + "3 0 1" + std::string(20, ' '),
       Rejection::kPly, "failed.\n"},
      {"truncated binary face", PlyHeader(bin, tri) + binXyz + face + Int32(0) + Int32(1),
       Rejection::kPly, "Invalid ply header.\n"},
      {"stl count beyond the file", stlHuge, Rejection::kStlBinary, "triangles do not fit the file"},
      {"stl truncated", stlShort, Rejection::kStlBinary, "triangles do not fit the file"},
      {"stl negative count", std::string(80, ' ') + Int32(-3), Rejection::kStlBinary,
       "triangles do not fit the file"},
      {"stl shorter than its header", std::string(40, ' '), Rejection::kStlBinary, "too short"},
      {"text stl without solid", "outer loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n",
       Rejection::kStlText, "a text STL starts with \"solid\""},
      {"text without solid", "hello\n", Rejection::kStlText, "a text STL starts with \"solid\""},
      {"block counts beyond the data", block, Rejection::kBlock, "counts beyond the end of the data"},
      {"block negative count", blockNegative, Rejection::kBlock, "negative vertex or face count"},
      {"block name beyond the data", Int32(1000) + "abc", Rejection::kBlock, "invalid name length"},
      {"block index n", blockIndex, Rejection::kBlock, "face index out of range"},
      {"block truncated", blockShort, Rejection::kBlock, "counts beyond the end of the data"},
      {"block without length", "ab", Rejection::kBlock, "no name length"},
  };
}

// Runs every rejection with the address space capped a little above what the
// process already uses, so that no case can allocate for the counts it claims.
// Returns the number of cases that misbehaved (and says which on stderr).
#if defined(__SANITIZE_ADDRESS__)
#define ODX_ADDRESS_SANITIZER 1  // its shadow memory needs more address space than a cap allows
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// `__has_feature` needs an #if of its own: a preprocessor that lacks it cannot parse the call,
// even behind a `defined` test in the same condition.
#define ODX_ADDRESS_SANITIZER 1
#endif
#endif

int RunRejections() {
#if !defined(ODX_ADDRESS_SANITIZER)
  long pages = 0;
  // The first number in statm is the total size of the process in pages, the same quantity that
  // RLIMIT_AS limits.
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // Leaves 96 MiB of headroom. The positions of 20,000,000 vertices alone would need 240,000,000
  // bytes, so allocating by the claimed count cannot succeed.
  const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (96u << 20);
  const rlimit limit{cap, cap};
  // If the size could not be read, the cases still run, only without the cap.
  if (pages > 0) setrlimit(RLIMIT_AS, &limit);
#endif
  int bad = 0;
  for (const Rejection& r : Rejections()) {
    Mesh mesh;
    // The mesh starts out filled and named, so an empty mesh afterwards shows that the reader
    // cleared it.
    const float old[3] = {1, 2, 3};
    mesh.SetVertices(1, old);
    mesh.SetTextureFile("old");
    std::fflush(stdout);
    char captured[512] = {};
    // The stream gets one byte less than the zeroed buffer, so `captured` stays terminated for
    // strstr.
    std::FILE* out = fmemopen(captured, sizeof captured - 1, "w");
    std::FILE* saved = stdout;
    // The readers print to stdout; pointing it at the memory stream catches their message.
    stdout = out;
    const bool ok = ReadFromMemory(r.bytes, [&](std::FILE* f) {
      switch (r.reader) {
        case Rejection::kPly: return MeshReader::ReadPly(f, mesh);
        case Rejection::kStlBinary: return MeshReader::ReadStl(f, mesh, true);
        case Rejection::kStlText: return MeshReader::ReadStl(f, mesh, false);
        case Rejection::kBlock: return ReadMeshBlock(f, mesh);
      }
      // Returning success makes an unknown reader count as a misbehaving case.
      return true;
    });
    // The text reaches `captured` only on a flush. stdout is then restored before the stream
    // closes, so it does not refer to a closed stream.
    std::fflush(stdout);
    stdout = saved;
    std::fclose(out);
    const bool empty = mesh.GetVertexCount() == 0 && mesh.GetFaceCount() == 0 &&
                       mesh.GetVertices() == nullptr && mesh.GetFaces() == nullptr;
    // Only the PLY and block readers are held to clearing the texture name.
    const bool named = r.reader != Rejection::kPly && r.reader != Rejection::kBlock
                           ? true
                           : mesh.GetTextureFile().empty();
    if (ok || !empty || !named || !std::strstr(captured, r.message)) {
      // Goes to stderr, which EXPECT_EXIT captures and shows when the exit code is not the
      // expected one.
      std::fprintf(stderr, "case '%s': ok=%d empty=%d printed '%s'\n", r.name, ok, empty, captured);
      ++bad;
    }
  }
  // Becomes the exit status, of which eight bits survive; the table has far fewer than 256 cases,
  // so a failure cannot wrap round to 0.
  return bad;
}

TEST(MeshReader, RejectsDamagedFilesWithoutAllocatingForThem) {
  EXPECT_EXIT(_exit(RunRejections()), ::testing::ExitedWithCode(0), "");
}

TEST(MeshBlock, RoundTripFillsTheOptionalArrays) {
  Mesh m = ColouredTriangle();
  char buffer[512];
  std::FILE* f = fmemopen(buffer, sizeof buffer, "w+b");
  ASSERT_NE(f, nullptr);
  Mesh plain;
  const float v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::int32_t faces[3] = {2, 1, 0};
  plain.SetVertices(3, v);
  plain.SetFaces(1, faces);
  plain.SetTextureFile("block.png");
  ASSERT_TRUE(WriteMeshBlock(f, plain));
  ASSERT_TRUE(WriteMeshBlock(f, m));
  const long written = std::ftell(f);
  // Name length, name with terminator, two counts, 44 bytes per vertex and one face: 166 + 164 =
  // 330 bytes, within the 512-byte buffer.
  EXPECT_EQ(written, (4 + 10 + 8 + 3 * 44 + 12) + (4 + 8 + 8 + 3 * 44 + 12));
  // C requires repositioning between writing and reading one stream; this also returns to the
  // first block.
  std::rewind(f);
  Mesh a, b;
  // Two reads in a row succeed only if the first one consumes exactly its own block.
  ASSERT_TRUE(ReadMeshBlock(f, a));
  ASSERT_TRUE(ReadMeshBlock(f, b));
  std::fclose(f);
  EXPECT_EQ(a.GetTextureFile(), "block.png");
  EXPECT_EQ(b.GetTextureFile(), "tex.png");
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(a.GetVertices()[i], v[i]);
    // `plain` was given only vertices and faces, so these are the fill values: 0 for normals, 1
    // for colours and texture coordinates.
    EXPECT_EQ(a.GetNormals()[i], 0.0f);
    EXPECT_EQ(a.GetColors()[i], 1.0f);
    // Exact equality, since a block stores colours as floats and not as bytes as PLY does.
    EXPECT_EQ(b.GetColors()[i], m.GetColors()[i]);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.GetTextureCoordinates()[i], 1.0f);
  EXPECT_EQ(a.GetFaces()[0], 2);
}

}  // namespace
}  // namespace quarra
