// Writes one synthetic frame to a folder: entry0.tif .. entry6.tif, entry7.bin (the
// colour block) and truth.csv (column, raw row, code, x, y, z of every seen pixel).
//   framegen <folder> plane [z] | tilted [degrees] | sphere [radius]
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/config/SystemParameters.h"
#include "tools/framegen/FrameGenerator.h"

namespace {

// Writes to a neighbour with .tmp added and then renames it, replacing any file of the final name.
// The inner scope closes the stream before the rename. A failed open is caught by the same stream
// test as a failed write.
bool WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  const std::filesystem::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

int Usage() {
  std::fprintf(stderr, "usage: framegen <folder> plane [z] | tilted [degrees] | sphere [radius]\n");
  // Bad arguments exit with 2, failures to encode or write with 1.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarra::framegen;
  if (argc < 3) return Usage();
  const std::filesystem::path folder = argv[1];
  const std::string kind = argv[2];
  float value = 0.0f;
  if (argc > 3) {
    try {
      // Throws on text that does not start with a number and on values out of range.
      value = std::stof(argv[3]);
    } catch (...) {
      return Usage();
    }
  }
  Surface surface;
  if (kind == "plane") {
    surface = Plane{{0.0f, 0.0f, value}, {0.0f, 0.0f, 1.0f}};
  } else if (kind == "tilted") {
    // Testing argc rather than the value lets an explicit 0 mean no tilt. The default of 20
    // degrees gives a normal of about (0.342, 0, 0.940), a plane through the origin turned about
    // the y axis.
    const float a = (argc > 3 ? value : 20.0f) * 3.14159265f / 180.0f;
    surface = Plane{{0.0f, 0.0f, 0.0f}, {std::sin(a), 0.0f, std::cos(a)}};
  } else if (kind == "sphere") {
    const float r = argc > 3 ? value : 12.0f;
    // The centre lies one radius below the origin, so the top of the sphere touches z = 0 at any
    // radius.
    surface = Sphere{{0.0f, 0.0f, -r}, r};
  } else {
    return Usage();
  }
  Frame frame;
  // Default options paint without noise or ambient light, and every seen point gets the kept
  // colour.
  if (!RenderFrame(surface, quarra::SystemParameters::Instance().Calibration(), FrameOptions{}, frame)) {
    std::fprintf(stderr, "framegen: the frame could not be encoded\n");
    return 1;
  }
  std::error_code error;
  // The error is not examined here: a folder that could not be made shows up when the first entry
  // fails to write.
  std::filesystem::create_directories(folder, error);
  for (int e = 0; e < kEntries; ++e) {
    const std::string name = e < 7 ? "entry" + std::to_string(e) + ".tif" : "entry7.bin";
    if (!WriteBytes(folder / name, frame.entries[e])) {
      std::fprintf(stderr, "framegen: cannot write %s\n", (folder / name).string().c_str());
      return 1;
    }
  }
  std::string csv = "column,row,code,x,y,z\n";
  char line[160];
  for (int row = 0; row < kHeight; ++row)
    for (int col = 0; col < kWidth; ++col) {
      // Unseen pixels get no line, so the number of rows in the table varies with the surface.
      if (!frame.truth.Seen(col, row)) continue;
      const auto& p = frame.truth.PointAt(col, row);
      std::snprintf(line, sizeof line, "%d,%d,%.5f,%.5f,%.5f,%.5f\n", col, row, frame.truth.CodeAt(col, row), p.x,
                    p.y, p.z);
      csv += line;
    }
  if (!WriteBytes(folder / "truth.csv", std::vector<unsigned char>(csv.begin(), csv.end()))) {
    std::fprintf(stderr, "framegen: cannot write truth.csv\n");
    return 1;
  }
  return 0;
}
