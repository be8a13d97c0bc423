/*
 * Builds TIFF bytes by letting libtiff write a real file in a fresh folder, reading that file back
 * and then deleting the folder. FindEntryLE locates a directory entry in such bytes so that a test
 * can patch it, and ReadWithLibtiff decodes a file on disk without using the engine's own reader.
 * ReadFileBytes reports no error: a file it cannot open comes back as an empty string.
 */
#include "TiffFixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quarra::testing {

std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                    ("odx_imaging_" + std::to_string(::getpid()) + "_" + name);
  // Wipes what an earlier call with the same name left, so a name reused within one process loses
  // its first contents.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// `samples` must hold width * height values, as the index is not checked. An empty result means
// libtiff could not open the file.
std::vector<unsigned char> MakeTiff(const TiffSpec& spec, const std::vector<std::uint16_t>& samples) {
  static int serial = 0;
  const std::filesystem::path path = FreshFolder("fixture" + std::to_string(serial++)) / "f.tif";
  TIFF* tif = TIFFOpen(path.c_str(), spec.bigEndian ? "wb" : "wl");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(spec.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(spec.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(spec.bitsPerSample));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_MINISBLACK));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
  // Height 5 with 2 rows per strip gives 3 strips, hence a StripOffsets entry of count 3.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(spec.rowsPerStrip ? spec.rowsPerStrip : spec.height));
  const int bytes = spec.bitsPerSample / 8;
  std::vector<unsigned char> row(std::size_t(spec.width) * bytes);
  for (int r = 0; r < spec.height; ++r) {
    for (int c = 0; c < spec.width; ++c) {
      const std::uint16_t v = samples[std::size_t(r) * spec.width + c];
      if (bytes == 1) {
        row[c] = static_cast<unsigned char>(v);
      } else {
        std::memcpy(&row[2 * c], &v, 2);  // native order; libtiff swaps for "wb"
      }
    }
    TIFFWriteScanline(tif, row.data(), std::uint32_t(r), 0);
  }
  TIFFClose(tif);
  // Must follow TIFFClose, which writes out the directory.
  const std::string s = ReadFileBytes(path);
  std::filesystem::remove_all(path.parent_path());
  return std::vector<unsigned char>(s.begin(), s.end());
}

// Offsets are followed unchecked, so the file must be well formed. With the directory at 8, the
// third entry is at 8 + 2 + 2 * 12 = 34.
long FindEntryLE(const std::vector<unsigned char>& f, std::uint16_t tag) {
  auto u16 = [&](std::size_t at) { return std::uint16_t(f[at] | f[at + 1] << 8); };
  const std::size_t ifd = f[4] | f[5] << 8 | f[6] << 16 | std::size_t(f[7]) << 24;
  const int n = u16(ifd);
  for (int i = 0; i < n; ++i) {
    const std::size_t e = ifd + 2 + 12 * std::size_t(i);
    if (u16(e) == tag) return long(e);
  }
  return -1;
}

ReadBack ReadWithLibtiff(const std::filesystem::path& path) {
  ReadBack rb;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return rb;
  // A tag the file lacks leaves its field at 0.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &rb.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &rb.height);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &rb.samplesPerPixel);
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &rb.bitsPerSample);
  TIFFGetField(tif, TIFFTAG_ORIENTATION, &rb.orientation);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &rb.photometric);
  TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &rb.planar);
  const tmsize_t line = TIFFScanlineSize(tif);
  rb.pixels.resize(std::size_t(line) * rb.height);
  rb.ok = true;
  for (std::uint32_t r = 0; r < rb.height; ++r)
    rb.ok = rb.ok && TIFFReadScanline(tif, rb.pixels.data() + std::size_t(r) * line, r, 0) == 1;
  TIFFClose(tif);
  return rb;
}

}  // namespace quarra::testing
