#pragma once
// Small mesh files for the reader and export tests: a tetrahedron as text STL
// (indented, CR LF) and as binary STL, and a scratch folder that goes away with the
// test.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace quarra::testing {

// The four triangles of a tetrahedron, three corners each.
inline const std::array<std::array<float, 9>, 4> kTetraCorners = {{
    {0, 0, 0, 0, 1, 0, 1, 0, 0},
    {0, 0, 0, 0, 0, 1, 0, 1, 0},
    {0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 1, 0, 0, 0, 1.5f},
}};

inline std::string TetraTextStl() {
  std::string s = "solid tetra\r\n";
  for (const auto& t : kTetraCorners) {
    s += "  facet normal 0 0 0\r\n    outer loop\r\n";
    for (int c = 0; c < 3; ++c)
      s += "\t      vertex " + std::to_string(t[3 * c]) + " " + std::to_string(t[3 * c + 1]) + " " +
           std::to_string(t[3 * c + 2]) + "\r\n";
    s += "    endloop\r\n  endfacet\r\n";
  }
  return s + "endsolid tetra\r\n";
}

inline std::string TetraBinaryStl() {
  std::string s(80, ' ');
  const std::int32_t count = static_cast<std::int32_t>(kTetraCorners.size());
  s.append(reinterpret_cast<const char*>(&count), 4);
  for (const auto& t : kTetraCorners) {
    const float normal[3] = {0, 0, 1};
    s.append(reinterpret_cast<const char*>(normal), 12);
    s.append(reinterpret_cast<const char*>(t.data()), 36);
    s.append(2, '\0');
  }
  return s;
}

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("odx-mesh-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quarra::testing
