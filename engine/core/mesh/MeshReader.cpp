/*
 * Loads triangle meshes from PLY and STL, in text or binary form, from an open stream or a path.
 * The path overloads open the file and forward to the stream overloads, which empty the mesh, read
 * from the start of the stream and empty the mesh again on failure. Array sizes come from counts
 * checked against the bytes left in the stream or, for text STL, from a counting pass. PLY bodies
 * are decoded straight into the mesh's arrays, while STL data fills separate arrays that are
 * exchanged into the mesh once complete. The combined reader tries PLY, binary STL and text STL in
 * turn.
 */
#include "engine/core/mesh/MeshReader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/memory/LibraryHeap.h"
#include "engine/core/util/StreamBytes.h"

namespace quarra {
namespace {

static_assert(std::endian::native == std::endian::little,
              "binary mesh bodies are decoded straight into memory");

// Closes a file opened by path on every way out.
struct FileCloser {
  std::FILE* file;
  // Null is accepted, so the result of fopen can be wrapped before it is tested.
  ~FileCloser() {
    if (file) std::fclose(file);
  }
};

// Takes count·each bytes from the budget; false when they are not there.
bool Take(std::uint64_t count, std::uint64_t each, std::uint64_t& budget) {
  if (count == 0 || each == 0) return true;
  // Dividing avoids the overflow that count * each could have. With a budget of 100 and 15 bytes
  // each, 6 records fit and leave 10; 7 are refused and the budget stays at 100.
  if (count > budget / each) return false;
  budget -= count * each;
  return true;
}

// A buffer of the library heap that is freed unless handed on.
template <typename T>
struct HeapArray {
  // Open to callers so that a mesh swap can exchange the pointer in place; the destructor then
  // frees whatever array came back. Copying is disabled because two owners would release the same
  // array.
  T* data = nullptr;
  explicit HeapArray(std::size_t count) : data(LibraryAllocateArray<T>(count)) {}
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;
  ~HeapArray() { LibraryRelease(data); }
};

// ---- numbers in text bodies ------------------------------------------------------

// Whitespace-separated words of a text body, read straight from the stream.
class WordReader {
 public:
  explicit WordReader(std::FILE* stream) : stream_(stream) {}

  // from_chars takes no leading plus sign, so one is removed first. The whole word has to be
  // consumed: "1.5x" fails instead of yielding 1.5.
  bool Float(float& value) {
    std::string_view word;
    if (!Next(word)) return false;
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
  }

  // Follows the rules of Float. "3.0" is refused because parsing stops at the dot, and so is a
  // value beyond 32 bits.
  bool Int(std::int32_t& value) {
    std::string_view word;
    if (!Next(word)) return false;
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
  }

 private:
  // Collects characters up to the next whitespace, which is consumed too; a last word that ends
  // with the stream still counts. The view points into word_ and holds until the next call. The
  // unlocked reads take no stream lock, so no other thread may use the stream meanwhile.
  bool Next(std::string_view& word) {
    int c;
    do {
      c = getc_unlocked(stream_);
    } while (c != EOF && std::isspace(static_cast<unsigned char>(c)));
    if (c == EOF) return false;
    std::size_t n = 0;
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
      if (n == sizeof word_) return false;  // no number is this long
      word_[n++] = static_cast<char>(c);
      c = getc_unlocked(stream_);
    }
    word = std::string_view(word_, n);
    return true;
  }

  std::FILE* stream_;
  char word_[128];
};

// ---- PLY -----------------------------------------------------------------------

struct PlyHeader {
  bool binary = false;
  std::int32_t vertexCount = 0;
  std::int32_t faceCount = 0;
  int elements = 0;
  // Numbers of matching property lines; ReadPlyStream derives the vertex layout from them.
  long long colorProperties = 0;
  long long texProperties = 0;
  bool hasName = false;
  std::string textureFile;
};

// The count after `key` in the line: digits only, within 0 … INT32_MAX.
bool ParseCount(const char* line, const char* key, std::int32_t& count) {
  // The key must occur in the line, which the callers test beforehand, as strstr would otherwise
  // return null. "12x" is refused because parsing stops before the x, and a number above INT32_MAX
  // because from_chars reports it as out of range.
  const char* p = std::strstr(line, key) + std::strlen(key);
  while (*p == ' ' || *p == '\t') ++p;
  const char* end = p;
  while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
  const auto [stop, ec] = std::from_chars(p, end, count);
  return ec == std::errc() && stop == end && stop != p && count >= 0;
}

bool Contains(const char* line, const char* text) { return std::strstr(line, text) != nullptr; }

// Recognises lines by the text they contain and stops after the one with end_header, which leaves
// the stream where the body readers begin. Lines that match nothing are passed over. At most 255
// characters are fetched at a time, so a longer line is examined in pieces.
bool ReadPlyHeader(std::FILE* stream, PlyHeader& h) {
  char line[256];
  char second[256];
  if (!std::fgets(line, sizeof line, stream) || !Contains(line, "ply") ||
      !std::fgets(second, sizeof second, stream)) {
    std::printf("Not a valid ascii ply file.\n");
    return false;
  }
  if (Contains(second, "format ascii 1.0")) {
    h.binary = false;
  } else if (Contains(second, "format binary_little_endian 1.0")) {
    h.binary = true;
  } else {
    std::printf("Not a valid ascii ply file.\n");
    return false;
  }
  for (;;) {
    if (!std::fgets(line, sizeof line, stream)) {
      std::printf("Invalid ply header.\n");
      return false;
    }
    if (Contains(line, "end_header")) break;
    if (Contains(line, "comment TextureFile")) {
      const char* p = std::strstr(line, "comment TextureFile") + std::strlen("comment TextureFile");
      while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
      const char* end = p;
      while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
      h.textureFile.assign(p, end);
      h.hasName = true;
    } else if (Contains(line, "element vertex")) {
      ++h.elements;
      if (!ParseCount(line, "element vertex", h.vertexCount)) {
        std::printf("Invalid ply header.\n");
        return false;
      }
    } else if (Contains(line, "element face")) {
      ++h.elements;
      if (!ParseCount(line, "element face", h.faceCount)) {
        std::printf("Invalid ply header.\n");
        return false;
      }
    } else if (Contains(line, "property uchar red") || Contains(line, "property uchar green") ||
               Contains(line, "property uchar blue") || Contains(line, "property uchar alpha")) {
      ++h.colorProperties;
    } else if (Contains(line, "property float texture_u") ||
               Contains(line, "property float texture_v")) {
      ++h.texProperties;
    }
  }
  // Vertex and face lines share this counter, so a header with just one of them is refused here.
  if (h.elements != 2) {
    std::printf("Invalid ply header.\n");
    return false;
  }
  return true;
}

// What one vertex holds in the body, as the header declares it.
struct PlyVertexLayout {
  long long colorValues = 0;  // colour values per vertex (0, or ≥ 3)
  bool uv = false;
};

// Relies on ReadPlyStream having sized the arrays for the header's counts. A vertex record is
// three floats, the colour bytes and two texture floats. With three colours and texture
// coordinates the stride is 12 + 3 + 8 = 23, and a batch of 65536 bytes takes 2849 vertices.
bool ReadPlyBinaryBody(std::FILE* stream, const PlyHeader& h, const PlyVertexLayout& layout,
                       Mesh& mesh) {
  const std::size_t n = static_cast<std::size_t>(h.vertexCount);
  const std::size_t m = static_cast<std::size_t>(h.faceCount);
  const std::size_t stride = 12 + static_cast<std::size_t>(layout.colorValues) + (layout.uv ? 8 : 0);
  float* xyz = mesh.GetVertices();
  float* rgb = mesh.GetColors();
  float* uv = mesh.EnsureTextureCoordinates();
  // Vertex records are decoded in batches; the record layout decides which message a
  // short read earns.
  constexpr std::size_t kBatchBytes = 1 << 16;
  // Holds at least one record even when many declared colour values push the stride past the batch
  // size; otherwise perBatch would be 0 and the loop would not advance.
  std::vector<unsigned char> batch(std::max(kBatchBytes, stride));
  const std::size_t perBatch = batch.size() / stride;
  for (std::size_t first = 0; first < n; first += perBatch) {
    const std::size_t count = std::min(perBatch, n - first);
    const std::size_t got = std::fread(batch.data(), 1, count * stride, stream);
    for (std::size_t i = 0; i < count; ++i) {
      // Bytes that arrived, counted from the start of record i. With a stride of 23 and 40 bytes
      // read, record 1 has 17: enough for position and three colours (15) but not for texture
      // coordinates (23), so the UV message is printed. Complete records before it are decoded
      // first.
      const std::size_t have = got > i * stride ? got - i * stride : 0;
      const unsigned char* r = batch.data() + i * stride;
      const std::size_t v = first + i;
      if (have < 12) {
        std::printf("[Error] read xyz failed.\n");
        return false;
      }
      std::memcpy(xyz + 3 * v, r, 12);
      std::size_t at = 12;
      if (layout.colorValues > 0) {
        if (have < at + static_cast<std::size_t>(layout.colorValues)) {
          std::printf("[Error] read color failed.\n");
          return false;
        }
        // The first three bytes are scaled so that 255 becomes 1.0; the step below passes over any
        // further ones, such as alpha.
        for (int c = 0; c < 3; ++c) rgb[3 * v + c] = r[at + c] / 255.0f;
        at += static_cast<std::size_t>(layout.colorValues);
      }
      if (layout.uv) {
        if (have < at + 8) {
          std::printf("[Error] read UV failed.\n");
          return false;
        }
        std::memcpy(uv + 2 * v, r + at, 8);
      }
    }
  }
  std::int32_t* faces = mesh.GetFaces();
  const std::int32_t limit = h.vertexCount;
  // One byte of list length and three 32-bit corners.
  constexpr std::size_t kFaceBytes = 13;
  const std::size_t facesPerBatch = batch.size() / kFaceBytes;
  for (std::size_t first = 0; first < m; first += facesPerBatch) {
    const std::size_t count = std::min(facesPerBatch, m - first);
    if (std::fread(batch.data(), kFaceBytes, count, stream) != count) {
      std::printf("[Error] read face failed.\n");
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::int32_t* f = faces + 3 * (first + i);
      std::memcpy(f, batch.data() + i * kFaceBytes + 1, 12);  // the list length is not used
      // Corners are checked on load because later code, such as
      // MeshPostProcessingPool::RemoveUnreferencedVertices, uses them as array indexes without a
      // test.
      if (f[0] < 0 || f[0] >= limit || f[1] < 0 || f[1] >= limit || f[2] < 0 || f[2] >= limit) {
        std::printf("[Error] read face failed.\n");
        return false;
      }
    }
  }
  return true;
}

// Takes the values in the same order as the binary body, one word per number. Line breaks carry no
// meaning, since WordReader treats them like any other whitespace.
bool ReadPlyTextBody(std::FILE* stream, const PlyHeader& h, const PlyVertexLayout& layout,
                     Mesh& mesh) {
  WordReader in(stream);
  float* xyz = mesh.GetVertices();
  float* rgb = mesh.GetColors();
  float* uv = mesh.EnsureTextureCoordinates();
  const int colorWords = layout.colorValues == 3 ? 3 : 4;
  for (std::int32_t v = 0; v < h.vertexCount; ++v) {
    float* p = xyz + 3 * static_cast<std::size_t>(v);
    if (!in.Float(p[0]) || !in.Float(p[1]) || !in.Float(p[2])) {
      std::printf("[Error] read xyz failed.\n");
      return false;
    }
    if (layout.colorValues > 0) {
      std::int32_t c[4];
      // Conversion stops at the first word that is not an integer, so a vertex with fewer colours
      // than declared fails the test below.
      int converted = 0;
      while (converted < colorWords && in.Int(c[converted])) ++converted;
      if (converted != layout.colorValues) {
        std::printf("[Error] read color failed.\n");
        return false;
      }
      for (int k = 0; k < 3; ++k) rgb[3 * static_cast<std::size_t>(v) + k] = c[k] / 255.0f;
    }
    if (layout.uv) {
      float* t = uv + 2 * static_cast<std::size_t>(v);
      if (!in.Float(t[0]) || !in.Float(t[1])) {
        std::printf("failed.\n");
        return false;
      }
    }
  }
  std::int32_t* faces = mesh.GetFaces();
  for (std::int32_t t = 0; t < h.faceCount; ++t) {
    std::int32_t listLength;
    std::int32_t* f = faces + 3 * static_cast<std::size_t>(t);
    // The list length is read to get past it; the next three words are the corners.
    if (!in.Int(listLength) || !in.Int(f[0]) || !in.Int(f[1]) || !in.Int(f[2])) {
      std::printf("failed.\n");
      return false;
    }
    for (int k = 0; k < 3; ++k) {
      if (f[k] < 0 || f[k] >= h.vertexCount) {
        std::printf("[Error] read face failed.\n");
        return false;
      }
    }
  }
  return true;
}

// The order matters: the header gives the layout, the layout gives the record size, and the size
// check must pass before anything is allocated. A false result can leave the mesh partly filled,
// which ReadPly then resets.
bool ReadPlyStream(std::FILE* stream, Mesh& mesh) {
  PlyHeader h;
  if (!ReadPlyHeader(stream, h)) return false;

  PlyVertexLayout layout;
  // Fewer than three colour properties count as no colour, and texture coordinates need both of
  // theirs.
  if (h.colorProperties >= 3) layout.colorValues = h.colorProperties;
  layout.uv = h.texProperties == 2;

  // Nothing is allocated for more than the rest of the file can describe: binary
  // records have exact sizes, and every number of a text body takes at least one
  // character and one separator.
  const long long remaining = RemainingBytes(stream);
  if (remaining < 0) {
    std::printf("Invalid ply header.\n");
    return false;
  }
  std::uint64_t budget = static_cast<std::uint64_t>(remaining);
  bool fits;
  if (h.binary) {
    const std::uint64_t vertexBytes = 12 + static_cast<std::uint64_t>(layout.colorValues) +
                                      (layout.uv ? 8 : 0);
    // Vertices draw on the budget first, and the faces have to fit into what is left.
    fits = Take(static_cast<std::uint64_t>(h.vertexCount), vertexBytes, budget) &&
           Take(static_cast<std::uint64_t>(h.faceCount), 13, budget);
  } else {
    budget += 1;  // the last number needs no separator after it
    // A lone vertex written as "1 2 3" takes 5 bytes: the budget of 6 just covers its three words
    // at 2 bytes each.
    const std::uint64_t vertexWords =
        3 + (layout.colorValues == 0 ? 0 : layout.colorValues == 3 ? 3 : 4) + (layout.uv ? 2 : 0);
    fits = Take(static_cast<std::uint64_t>(h.vertexCount), 2 * vertexWords, budget) &&
           Take(static_cast<std::uint64_t>(h.faceCount), 2 * 4, budget);
  }
  if (!fits) {
    std::printf("Invalid ply header.\n");
    return false;
  }

  // Colours and texture coordinates are requested even when the file has neither, because the body
  // readers fetch both pointers up front. With zero vertices or faces, null arrays are accepted.
  if (!mesh.SetVertices(h.vertexCount, nullptr) || !mesh.SetFaces(h.faceCount, nullptr) ||
      (h.vertexCount > 0 && (!mesh.EnsureTextureCoordinates() || !mesh.EnsureColors())) ||
      (h.faceCount > 0 && !mesh.GetFaces())) {
    std::printf("[Error] not enough memory for %d vertices and %d faces.\n", h.vertexCount,
                h.faceCount);
    return false;
  }
  if (h.hasName) mesh.SetTextureFile(h.textureFile);

  return h.binary ? ReadPlyBinaryBody(stream, h, layout, mesh)
                  : ReadPlyTextBody(stream, h, layout, mesh);
}

// ---- STL -----------------------------------------------------------------------

// Arrays of an STL read: three vertices of its own per triangle, zero normals.
struct StlArrays {
  HeapArray<std::int32_t> faces;
  HeapArray<float> vertices;
  HeapArray<float> normals;
  explicit StlArrays(std::size_t triangles)
      : faces(3 * triangles), vertices(9 * triangles), normals(9 * triangles) {}
  bool ok() const { return faces.data && vertices.data && normals.data; }

  // Needs 3 * triangles to fit 32 bits, which both callers check. Corners simply count up, so
  // triangle 2 uses vertices 6, 7 and 8. Vertices go in before normals, because a new vertex count
  // drops the per-vertex arrays. Afterwards the members hold the mesh's former arrays and free
  // them.
  void HandTo(Mesh& mesh, std::int32_t triangles) {
    std::memset(normals.data, 0, 9 * static_cast<std::size_t>(triangles) * sizeof(float));
    for (std::int32_t i = 0; i < 3 * triangles; ++i) faces.data[i] = i;
    mesh.SwapVertices(3 * triangles, vertices.data);
    mesh.SwapNormals(normals.data);
    mesh.SwapFaces(triangles, faces.data);
  }
};

// Expects 80 header bytes, a 32-bit triangle count and then the records. The header bytes are not
// examined, so the count against the file size is what decides whether the file is taken as binary
// STL. A count of 0 succeeds and leaves the mesh empty.
bool ReadStlBinaryStream(std::FILE* stream, Mesh& mesh) {
  if (fseeko(stream, 0, SEEK_SET) != 0) {
    std::printf("MeshReader::ReadStl: the stream cannot be read.\n");
    return false;
  }
  const long long size = RemainingBytes(stream);
  std::int32_t triangles = 0;
  if (size < 84 || fseeko(stream, 80, SEEK_SET) != 0 ||
      std::fread(&triangles, 4, 1, stream) != 1) {
    std::printf("MeshReader::ReadStl: the file is too short for a binary STL.\n");
    return false;
  }
  // Every triangle is a 50-byte record, and each gets three vertices of its own.
  if (triangles < 0 || triangles > INT32_MAX / 3 || triangles > (size - 84) / 50) {
    // A file of 184 bytes has room for (184 - 84) / 50 = 2 triangles, so a count of 3 ends here. A
    // smaller count passes, and bytes after the last record are ignored.
    std::printf("MeshReader::ReadStl: %d triangles do not fit the file.\n", triangles);
    return false;
  }
  if (triangles == 0) return true;
  StlArrays arrays(static_cast<std::size_t>(triangles));
  if (!arrays.ok()) {
    std::printf("MeshReader::ReadStl: not enough memory for %d triangles.\n", triangles);
    return false;
  }
  // A record is 12 bytes of normal, 36 bytes for nine corner floats and 2 attribute bytes; the
  // offset 12 and length 36 below pick out the corners.
  constexpr std::size_t kRecord = 50;
  constexpr std::size_t kPerBatch = 1024;
  std::vector<unsigned char> batch(kRecord * kPerBatch);
  const std::size_t total = static_cast<std::size_t>(triangles);
  for (std::size_t first = 0; first < total; first += kPerBatch) {
    const std::size_t count = std::min(kPerBatch, total - first);
    if (std::fread(batch.data(), kRecord, count, stream) != count) {
      std::printf("MeshReader::ReadStl: the file ends inside triangle data.\n");
      return false;
    }
    for (std::size_t i = 0; i < count; ++i)  // the facet normal and attribute bytes are skipped
      std::memcpy(arrays.vertices.data + 9 * (first + i), batch.data() + i * kRecord + 12, 36);
  }
  // Reached once all records are in, so a short file leaves the mesh without any of them.
  arrays.HandTo(mesh, triangles);
  return true;
}

// One whole line without its end; false at the end of the stream.
bool ReadLine(std::FILE* stream, std::string& line) {
  // A carriage return before the newline stays in the line. It does no harm, since callers compare
  // prefixes or stop after the third number. A last line without a newline is still delivered.
  line.clear();
  int c;
  while ((c = getc_unlocked(stream)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  return c != EOF || !line.empty();
}

// The result is a view into `line` and holds until that string changes.
std::string_view Keyword(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return std::string_view(line).substr(i);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The three numbers after "vertex".
bool ParseVertex(std::string_view s, float out[3]) {
  // The caller has already matched the prefix. Each number ends at the first character that cannot
  // belong to it, the next one starts from there, and text after the third is ignored.
  s.remove_prefix(std::strlen("vertex"));
  for (int k = 0; k < 3; ++k) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    s.remove_prefix(i);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out[k]);
    if (ec != std::errc()) return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  }
  return true;
}

// One pass over a text STL: counts the facets, and stores them when `vertices` is given
// (room for `capacity` facets).
long long ScanTextStl(std::FILE* stream, float* vertices, long long capacity) {
  // Rewinding also clears the stream's error indicator, so the ferror test at the end speaks for
  // this pass alone.
  std::rewind(stream);
  long long facets = 0;
  bool inFacet = false;
  int corners = 0;
  bool cornersOk = true;
  float corner[9];
  std::string line;
  // A facet counts when "outer loop" is followed directly by exactly three readable vertex lines
  // and then "endloop". Any other sequence drops that facet without failing the read.
  while (ReadLine(stream, line)) {
    const std::string_view word = Keyword(line);
    if (inFacet) {
      if (StartsWith(word, "vertex")) {
        // Vertex lines past the third are counted but not parsed: `corner` has room for nine
        // floats, and a count of 4 makes the facet fail the test at "endloop".
        if (corners < 3 && !ParseVertex(word, corner + 3 * corners)) cornersOk = false;
        ++corners;
        continue;
      }
      // A line other than a vertex closes the loop. Control still goes on to the "outer loop" test
      // below, because the same line may open the next one.
      inFacet = false;
      if (StartsWith(word, "endloop") && corners == 3 && cornersOk) {
        if (vertices) {
          // Keeps the storing pass inside the array if the file has gained facets since the
          // counting pass.
          if (facets >= capacity) return -1;
          std::memcpy(vertices + 9 * facets, corner, sizeof corner);
        }
        ++facets;
      }
    }
    if (StartsWith(word, "outer loop")) {
      inFacet = true;
      corners = 0;
      cornersOk = true;
    }
  }
  return std::ferror(stream) ? -1 : facets;
}

// A text STL opens with its "solid" line. Without that test any text at all would
// read as an STL without facets, and the combined reader would call it a mesh.
bool StartsAsTextStl(std::FILE* stream) {
  // Leaves the stream behind the first line; ScanTextStl rewinds for itself.
  std::rewind(stream);
  std::string line;
  return ReadLine(stream, line) && StartsWith(Keyword(line), "solid");
}

// Goes over the text twice: the first pass counts, so that the arrays can be sized exactly, and
// the second fills them. If the second count differs, the arrays are freed and the mesh receives
// nothing.
bool ReadStlTextStream(std::FILE* stream, Mesh& mesh) {
  if (!StartsAsTextStl(stream)) {
    std::printf("MeshReader::ReadStl: a text STL starts with \"solid\".\n");
    return false;
  }
  const long long facets = ScanTextStl(stream, nullptr, 0);
  if (facets < 0) {
    std::printf("MeshReader::ReadStl: the stream cannot be read.\n");
    return false;
  }
  // A text with its "solid" line but no complete facet is a success with an empty mesh.
  if (facets == 0) return true;
  if (facets > INT32_MAX / 3) {
    std::printf("MeshReader::ReadStl: too many facets (%lld).\n", facets);
    return false;
  }
  StlArrays arrays(static_cast<std::size_t>(facets));
  if (!arrays.ok()) {
    std::printf("MeshReader::ReadStl: not enough memory for %lld facets.\n", facets);
    return false;
  }
  if (ScanTextStl(stream, arrays.vertices.data, facets) != facets) {
    std::printf("MeshReader::ReadStl: the file changed while it was read.\n");
    return false;
  }
  arrays.HandTo(mesh, static_cast<std::int32_t>(facets));
  return true;
}

}  // namespace

// The position of the stream on entry does not matter. ReadPlyStream writes into the mesh
// directly, so a failure halfway needs the second reset.
bool MeshReader::ReadPly(std::FILE* stream, Mesh& mesh) {
  // Nothing of what the mesh held before survives, on success or failure.
  mesh = Mesh();
  if (!stream || std::fseek(stream, 0, SEEK_SET) != 0) {
    std::printf("Not a valid ascii ply file.\n");
    return false;
  }
  if (ReadPlyStream(stream, mesh)) return true;
  mesh = Mesh();
  return false;
}

bool MeshReader::ReadPly(const std::filesystem::path& path, Mesh& mesh) {
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (!file.file) {
    // The stream overload, which would reset the mesh, is not reached on this way out.
    mesh = Mesh();
    std::printf("MeshReader::ReadPly: Failed to read %s.\n", path.c_str());
    return false;
  }
  return ReadPly(file.file, mesh);
}

// The format is the caller's choice through `binary`; nothing is detected here. The mesh is
// cleared even for a null stream.
bool MeshReader::ReadStl(std::FILE* stream, Mesh& mesh, bool binary) {
  mesh.Clear();
  if (!stream) return false;
  if (binary ? ReadStlBinaryStream(stream, mesh) : ReadStlTextStream(stream, mesh)) return true;
  mesh.Clear();
  return false;
}

bool MeshReader::ReadStl(const std::filesystem::path& path, Mesh& mesh, bool binary) {
  mesh.Clear();
  FileCloser file{std::fopen(path.c_str(), "rb")};
  if (!file.file) {
    std::printf("MeshReader::ReadStl: Failed to read %s.\n", path.c_str());
    return false;
  }
  return ReadStl(file.file, mesh, binary);
}

// Each attempt opens the file anew and prints its own message on failure, so messages can appear
// although a later attempt succeeds. Text STL is normally turned away by the binary reader's size
// test: four spaces at offset 80 read as 538976288 triangles, about 27 GB of records.
bool MeshReader::Read(const std::filesystem::path& path, Mesh& mesh) {
  if (ReadPly(path, mesh) || ReadStl(path, mesh, true) || ReadStl(path, mesh, false)) return true;
  mesh.Clear();
  return false;
}

}  // namespace quarra
