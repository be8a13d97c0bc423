#pragma once
// TIFF fixtures made with libtiff, and small helpers to edit and read them.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quarra::testing {

struct TiffSpec {
  int width = 0;
  int height = 0;
  bool bigEndian = false;
  int bitsPerSample = 8;
  int rowsPerStrip = 0;  // 0: one strip of all rows
};

// A grey, uncompressed TIFF file's bytes; samples are 8- or 16-bit values row by row.
std::vector<unsigned char> MakeTiff(const TiffSpec& spec, const std::vector<std::uint16_t>& samples);

// Byte offset of the 12-byte directory entry of `tag` in a little-endian file, or -1.
long FindEntryLE(const std::vector<unsigned char>& file, std::uint16_t tag);

struct ReadBack {
  std::uint32_t width = 0, height = 0;
  std::uint16_t samplesPerPixel = 0, bitsPerSample = 0, orientation = 0, photometric = 0, planar = 0;
  std::vector<unsigned char> pixels;  // rows in order, samples interleaved
  bool ok = false;
};
ReadBack ReadWithLibtiff(const std::filesystem::path& path);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder of this process under the test temporary directory.
std::filesystem::path FreshFolder(const std::string& name);

}  // namespace quarra::testing
