/*
 * Turns a TIFF buffer into an image or just its dimensions. Each public function first runs
 * ParseDirectory, which checks the header, walks the directory entries once and fills a Directory
 * on the caller's stack; outputs are touched only after it succeeds. Reader does the byte-order
 * work but checks no bounds, so ParseDirectory has to prove a range lies inside the buffer before
 * reading it. ReadTiffImage then either points the image at the pixels or copies them out.
 */
#include "engine/imaging/tiff/ReadTiff.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/core/util/Log.h"

namespace quarra {
namespace {

constexpr std::uint16_t kImageWidth = 256;
constexpr std::uint16_t kImageLength = 257;
constexpr std::uint16_t kBitsPerSample = 258;
constexpr std::uint16_t kStripOffsets = 273;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint64_t kEntryBytes = 12;

// Fields stay 0 until an entry supplies a value. The offset is 64 bits wide so that range checks
// on it cannot wrap.
struct Directory {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint64_t pixelOffset = 0;
};

// Reads integers at a byte offset in the file's byte order: bytes 01 00 are 256 big-endian and 1
// little-endian. The caller must know that `at` and the bytes after it are inside the buffer.
class Reader {
 public:
  Reader(const unsigned char* data, bool bigEndian) : data_(data), big_(bigEndian) {}
  std::uint16_t U16(std::uint64_t at) const {
    const unsigned char* p = data_ + at;
    return big_ ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
  }
  std::uint32_t U32(std::uint64_t at) const {
    const unsigned char* p = data_ + at;
    return big_ ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
  }

 private:
  const unsigned char* data_;
  bool big_;
};

// The value of a one-valued SHORT or LONG field sitting in the entry's value field.
bool SingleValue(const Reader& r, std::uint64_t entry, std::uint32_t& value) {
  const std::uint16_t type = r.U16(entry + 2);
  const std::uint32_t count = r.U32(entry + 4);
  // With more values the field may hold an offset instead of the data, so `value` is left alone.
  if (count != 1) return false;
  if (type == kTypeShort) {
    // A SHORT fills the first two bytes of the 4-byte field in either byte order. Big-endian 640
    // is 02 80 00 00, which U32 would misread as 0x02800000.
    value = r.U16(entry + 8);
    return true;
  }
  if (type == kTypeLong) {
    value = r.U32(entry + 8);
    return true;
  }
  return false;
}

// Header and first directory. `needPixels` adds the fields and checks that only the
// full image read needs.
bool ParseDirectory(const unsigned char* buffer, std::size_t size, bool needPixels, Directory& dir) {
  if (!buffer || size == 0) {
    QLOG_ERROR("tiff: no buffer");
    return false;
  }
  if (size < 8) {
    QLOG_ERROR("tiff: {} bytes cannot hold a header", size);
    return false;
  }
  const bool little = buffer[0] == 'I' && buffer[1] == 'I';
  const bool big = buffer[0] == 'M' && buffer[1] == 'M';
  if (!little && !big) {
    QLOG_ERROR("tiff: unknown byte order");
    return false;
  }
  const Reader r(buffer, big);
  const std::uint64_t bytes = size;
  const std::uint64_t ifd = r.U32(4);
  // The first test keeps the subtraction from wrapping; the second leaves room for the 2-byte
  // entry count.
  if (ifd > bytes || bytes - ifd < 2) {
    QLOG_ERROR("tiff: directory offset {} outside {} bytes", ifd, bytes);
    return false;
  }
  const std::uint64_t count = r.U16(ifd);
  // Covers every entry read in the loop below. With 100 bytes and the directory at 8, 90 bytes
  // remain: 7 entries (84 bytes) fit, 8 (96) do not.
  if (count * kEntryBytes > bytes - ifd - 2) {
    QLOG_ERROR("tiff: {} directory entries do not fit in {} bytes", count, bytes);
    return false;
  }
  bool haveWidth = false, haveHeight = false, haveBits = false, haveOffset = false;
  bool badBits = false;
  // If a tag is repeated, the last entry decides its flag, so an unusable second width cancels a
  // good first one.
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + i * kEntryBytes;
    const std::uint16_t tag = r.U16(entry);
    std::uint32_t value = 0;
    switch (tag) {
      case kImageWidth:
        haveWidth = SingleValue(r, entry, value);
        dir.width = value;
        break;
      case kImageLength:
        haveHeight = SingleValue(r, entry, value);
        dir.height = value;
        break;
      case kStripOffsets:
        haveOffset = SingleValue(r, entry, value);
        dir.pixelOffset = value;
        break;
      case kBitsPerSample: {
        const std::uint16_t type = r.U16(entry + 2);
        const std::uint32_t n = r.U32(entry + 4);
        haveBits = false;
        badBits = false;
        if (n == 1 && (type == kTypeShort || type == kTypeLong)) {
          haveBits = SingleValue(r, entry, value);
          dir.bitsPerSample = value;
        } else if (n == 2 && type == kTypeShort) {
          // Two SHORTs just fill the value field, and their sum is kept: 8 and 8 give 16.
          haveBits = true;
          dir.bitsPerSample = std::uint32_t(r.U16(entry + 8)) + r.U16(entry + 10);
        } else {
          // Set only for counts other than 1 and 2. A count of 1 or 2 with an unsupported type is
          // still refused, but without the text on standard output.
          badBits = n != 1 && n != 2;
        }
        break;
      }
      default:
        break;
    }
  }
  if (!haveWidth || !haveHeight) {
    QLOG_ERROR("tiff: width or height missing or not a single SHORT/LONG");
    return false;
  }
  // Both sizes are later cast to signed 32-bit values, so anything above that range is refused
  // here.
  if (dir.width == 0 || dir.height == 0 ||
      dir.width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
      dir.height > std::uint32_t(std::numeric_limits<std::int32_t>::max())) {
    QLOG_ERROR("tiff: unusable size {} x {}", dir.width, dir.height);
    return false;
  }
  // A size-only read ends here, so it accepts files whose depth or strips the full read refuses.
  if (!needPixels) return true;
  if (!haveBits) {
    if (badBits) {
      // The camera tools look for this text on standard output.
      std::fputs("image read error!", stdout);
      std::fflush(stdout);
    }
    QLOG_ERROR("tiff: BitsPerSample cannot be read");
    return false;
  }
  if (!haveOffset) {
    // Several strips would come back as one run of garbage: only one is read.
    QLOG_ERROR("tiff: StripOffsets missing or not a single strip");
    return false;
  }
  const std::uint64_t sampleBytes = dir.bitsPerSample == 16 ? 2 : 1;
  // Two sizes below 2^31 times 2 bytes stay below 2^63, so the product cannot overflow.
  const std::uint64_t pixelBytes = std::uint64_t(dir.width) * dir.height * sampleBytes;
  if (dir.pixelOffset > bytes || pixelBytes > bytes - dir.pixelOffset) {
    QLOG_ERROR("tiff: {} pixel bytes at {} outside {} bytes", pixelBytes, dir.pixelOffset, bytes);
    return false;
  }
  return true;
}

}  // namespace

bool ReadTiffImage(unsigned char* buffer, std::size_t size, TImage<unsigned char, 2>& image,
                   bool inPlace) {
  Directory dir;
  if (!ParseDirectory(buffer, size, true, dir)) return false;
  const TImage<unsigned char, 2>::Dims dims{std::int32_t(dir.width), std::int32_t(dir.height)};
  // ParseDirectory has checked that the pixels from here on lie inside the buffer, for the view as
  // well as for the copy.
  unsigned char* pixels = buffer + dir.pixelOffset;
  if (inPlace) {
    if (!image.Allocate(dims, {1.0f, 1.0f}, pixels)) {
      QLOG_ERROR("tiff: the image cannot view the buffer");
      return false;
    }
    return true;
  }
  if (!image.Allocate(dims, {1.0f, 1.0f}) || !image.GetData()) {
    QLOG_ERROR("tiff: cannot allocate {} x {}", dir.width, dir.height);
    return false;
  }
  const std::size_t n = image.GetElementCount();
  unsigned char* out = image.GetData();
  if (dir.bitsPerSample == 8) {
    std::memcpy(out, pixels, n);
  } else if (dir.bitsPerSample == 16) {
    // Index of the low byte within each sample: 0x1234 is stored 12 34 big-endian and 34 12
    // little-endian, and both give 0x34. One letter is enough, as only "II" and "MM" get this far.
    const std::size_t low = buffer[0] == 'M' ? 1 : 0;
    for (std::size_t i = 0; i < n; ++i) out[i] = pixels[2 * i + low];
  } else {
    // A depth such as 12 yields a black image and still returns true.
    std::memset(out, 0, n);
  }
  return true;
}

bool ReadTiffSize(const unsigned char* buffer, std::size_t size, int& width, int& height) {
  Directory dir;
  if (!ParseDirectory(buffer, size, false, dir)) return false;
  width = int(dir.width);
  height = int(dir.height);
  return true;
}

bool ReadTiffSize(const unsigned char* buffer, std::size_t size, int& width, int& height, int& bitsPerSample) {
  Directory dir;
  if (!ParseDirectory(buffer, size, false, dir)) return false;
  width = int(dir.width);
  height = int(dir.height);
  // Stays 0 when no entry gave a depth, since the size-only parse does not require one.
  bitsPerSample = int(dir.bitsPerSample);
  return true;
}

}  // namespace quarra
