/*
 * Encodes a grey image with libtiff into a byte vector instead of a file. The callbacks give
 * libtiff a growable stream with a position, passed as the client handle; EncodeGrayTiff owns that
 * stream and takes its bytes once the handle is closed.
 */
#include "tools/framegen/MemoryTiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace quarra::framegen {
namespace {

struct Stream {
  std::vector<unsigned char> bytes;
  toff_t position = 0;
};

tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size) {
  auto* s = static_cast<Stream*>(h);
  // Also keeps the unsigned subtraction below from wrapping when a seek has moved past the end.
  if (s->position >= s->bytes.size()) return 0;
  const tmsize_t n = std::min<tmsize_t>(size, static_cast<tmsize_t>(s->bytes.size() - s->position));
  std::memcpy(data, s->bytes.data() + s->position, static_cast<std::size_t>(n));
  s->position += static_cast<toff_t>(n);
  return n;
}

tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size) {
  auto* s = static_cast<Stream*>(h);
  const std::size_t end = static_cast<std::size_t>(s->position) + static_cast<std::size_t>(size);
  // Only grows the buffer: libtiff also seeks back to overwrite earlier bytes, such as the
  // directory offset in the header, and what follows them must survive.
  if (s->bytes.size() < end) s->bytes.resize(end);
  std::memcpy(s->bytes.data() + s->position, data, static_cast<std::size_t>(size));
  s->position = end;
  return size;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<Stream*>(h);
  toff_t base = 0;
  if (whence == SEEK_CUR) base = s->position;
  if (whence == SEEK_END) base = s->bytes.size();
  // The offset type is unsigned, so a step back arrives as a wrapped value and the sum wraps to
  // the right place: 100 with -20 gives 80. SEEK_SET keeps the base at 0.
  s->position = base + offset;
  return s->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Stream*>(h)->bytes.size(); }
// Zero tells libtiff that the stream cannot be mapped, so it uses ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

}  // namespace

std::vector<unsigned char> EncodeGrayTiff(const std::vector<std::uint8_t>& pixels, int width, int height) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height) return {};
  Stream stream;
  TIFF* tif = TIFFClientOpen("frame", "w", &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                             UnmapProc);
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(height));
  bool ok = true;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  for (int r = 0; ok && r < height; ++r) {
    // libtiff takes a non-const buffer, so it gets a copy of the row.
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(r) * width, width, row.begin());
    ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(r), 0) == 1;
  }
  // Closing writes out pending data and the directory through the callbacks, so the bytes are
  // complete only after it. It also frees the handle when a row has failed.
  TIFFClose(tif);
  if (!ok) return {};
  return std::move(stream.bytes);
}

}  // namespace quarra::framegen
