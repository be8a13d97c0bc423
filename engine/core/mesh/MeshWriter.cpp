/*
 * Turns mesh arrays into a PLY file. WritePly gathers counts, pointers and content flags from a
 * Mesh, WritePlyArrays checks them, and header and body then go through one BlockWriter into the
 * stream that an AtomicFile opened. Both parts test the same flags, which keeps the declared
 * properties and the written values in step. Write errors are not reported where they happen: they
 * gather in the BlockWriter and are asked for once, before Commit.
 */
#include "engine/core/mesh/MeshWriter.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/util/AtomicFile.h"

namespace quarra {
namespace {

static_assert(std::endian::native == std::endian::little,
              "binary PLY bodies are written straight from memory");

// Collects output in a block and hands whole blocks to stdio; remembers a failure.
class BlockWriter {
 public:
  // The 256 spare bytes are there because a piece is inserted before the size is tested, so the
  // block can run past kBlock; a longer piece just makes the vector grow.
  explicit BlockWriter(std::FILE* file) : file_(file) { block_.reserve(kBlock + 256); }

  void Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    block_.insert(block_.end(), p, p + size);
    if (block_.size() >= kBlock) Flush();
  }
  void Byte(std::uint8_t b) { Bytes(&b, 1); }
  void Text(std::string_view text) { Bytes(text.data(), text.size()); }
  // Numbers as "%g" and "%d" print them in the C locale, whatever locale the host set.
  void Float(float value) {
    char digits[32];
    // Widening to double is exact and matches what printf does with a float. Six significant
    // digits with sign and exponent fit easily in 32 characters, so the error code is not looked
    // at.
    const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                                 std::chars_format::general, 6);
    Bytes(digits, static_cast<std::size_t>(r.ptr - digits));
  }
  void Int(std::int32_t value) {
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    Bytes(digits, static_cast<std::size_t>(r.ptr - digits));
  }
  // Has to be called last: there is no flush on destruction, so a final block shorter than kBlock
  // would otherwise be lost.
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;
  void Flush() {
    // A failure is sticky: the block is dropped, later blocks are still tried, and `ok_` does not
    // return to true.
    if (!block_.empty() && std::fwrite(block_.data(), 1, block_.size(), file_) != block_.size())
      ok_ = false;
    block_.clear();
  }

  std::FILE* file_;
  std::vector<char> block_;
  bool ok_ = true;
};

void WriteHeader(BlockWriter& out, const PlyArrays& a, bool binary) {
  out.Text("ply\n");
  out.Text(binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n");
  if (a.writeTexCoords && !a.textureFile.empty()) {
    out.Text("comment TextureFile ");
    out.Text(a.textureFile);
    out.Text("\n");
  }
  out.Text("element vertex ");
  out.Int(a.vertexCount);
  out.Text("\n");
  out.Text("property float x\nproperty float y\nproperty float z\n");
  if (a.writeColors) out.Text("property uchar red\nproperty uchar green\nproperty uchar blue\n");
  if (a.writeTexCoords) out.Text("property float texture_u\nproperty float texture_v\n");
  out.Text("element face ");
  out.Int(a.faceCount);
  out.Text("\n");
  out.Text("property list uchar int vertex_indices\n");
  out.Text("end_header\n");
}

void WriteBody(BlockWriter& out, const PlyArrays& a, bool binary) {
  const std::size_t n = a.vertexCount > 0 ? static_cast<std::size_t>(a.vertexCount) : 0;
  const std::size_t m = a.faceCount > 0 ? static_cast<std::size_t>(a.faceCount) : 0;
  for (std::size_t v = 0; v < n; ++v) {
    const float* p = a.vertices + 3 * v;
    std::uint8_t rgb[3] = {0, 0, 0};
    if (a.writeColors)
      for (int c = 0; c < 3; ++c) rgb[c] = PlyColorByte(a.colors[3 * v + c]);
    // From here on a non-null `uv` doubles as the flag for texture coordinates.
    const float* uv = a.writeTexCoords ? a.texCoords + 2 * v : nullptr;
    if (binary) {
      // Binary records have no padding: 12 bytes of position, then 3 of colour and 8 of texture
      // coordinates if enabled, 23 at most.
      out.Bytes(p, 3 * sizeof(float));
      if (a.writeColors) out.Bytes(rgb, 3);
      if (uv) out.Bytes(uv, 2 * sizeof(float));
    } else {
      for (int k = 0; k < 3; ++k) {
        if (k) out.Text(" ");
        out.Float(p[k]);
      }
      if (a.writeColors)
        for (int c = 0; c < 3; ++c) {
          out.Text(" ");
          out.Int(rgb[c]);
        }
      if (uv)
        for (int k = 0; k < 2; ++k) {
          out.Text(" ");
          out.Float(uv[k]);
        }
      out.Text("\n");
    }
  }
  for (std::size_t t = 0; t < m; ++t) {
    const std::int32_t* f = a.faces + 3 * t;
    if (binary) {
      // The list length as one uchar, then three ints: 13 bytes per face.
      out.Byte(3);
      out.Bytes(f, 3 * sizeof(std::int32_t));
    } else {
      out.Text("3");
      for (int k = 0; k < 3; ++k) {
        out.Text(" ");
        out.Int(f[k]);
      }
      out.Text("\n");
    }
  }
}

}  // namespace

std::uint8_t PlyColorByte(float c) {
  const float scaled = 255.0f * c;
  // Out-of-range values (and NaN) have no integer part to take: saturate instead.
  int whole = 0;
  // 2147483520 is the largest float below 2^31, so the cast stays defined. NaN fails all three
  // comparisons and leaves 0.
  if (scaled >= -2147483520.0f && scaled <= 2147483520.0f) whole = static_cast<int>(scaled);
  else if (scaled > 0) whole = INT_MAX;
  else if (scaled < 0) whole = INT_MIN;
  // Wraps rather than clamps: -0.5 gives -127.5, then -127, and is stored as 129.
  return static_cast<std::uint8_t>(static_cast<unsigned>(whole) & 0xffu);
}

bool WritePlyArrays(const std::filesystem::path& path, const PlyArrays& arrays, bool binary) {
  // Checked before anything is opened. Null arrays are fine while their count is zero, so an empty
  // mesh still yields a file with a header.
  if (arrays.vertexCount > 0 &&
      (!arrays.vertices || (arrays.writeColors && !arrays.colors) ||
       (arrays.writeTexCoords && !arrays.texCoords)))
    return false;
  if (arrays.faceCount > 0 && !arrays.faces) return false;
  AtomicFile file;
  std::FILE* stream = file.Open(path);
  if (!stream) return false;
  BlockWriter out(stream);
  WriteHeader(out, arrays, binary);
  WriteBody(out, arrays, binary);
  if (!out.Finish()) return false;  // the temporary goes with `file`
  return file.Commit();
}

bool MeshWriter::WritePly(const std::filesystem::path& path, Mesh& mesh, bool binary,
                          int content) {
  PlyArrays arrays;
  arrays.vertexCount = mesh.GetVertexCount();
  arrays.faceCount = mesh.GetFaceCount();
  arrays.vertices = mesh.GetVertices();
  arrays.faces = mesh.GetFaces();
  arrays.writeColors = (content & kPlyColors) != 0;
  arrays.writeTexCoords = (content & kPlyTextureCoordinates) != 0;
  if (arrays.writeColors) arrays.colors = mesh.EnsureColors();
  if (arrays.writeTexCoords) arrays.texCoords = mesh.EnsureTextureCoordinates();
  // `textureFile` is only a view, so this local string must live until WritePlyArrays returns.
  const std::string name = mesh.GetTextureFile();
  arrays.textureFile = name;
  return WritePlyArrays(path, arrays, binary);
}

}  // namespace quarra
