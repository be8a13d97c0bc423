/*
 * Writes 8-bit grey or RGB images as TIFF files through libtiff. Both public functions pass their
 * raw pixels to WriteTiff, which writes a temporary file next to the target and renames it over
 * the target only once every row and the directory are out. A failed write therefore leaves an
 * existing target as it was, and the temporary is removed.
 */
#include "engine/imaging/tiff/WriteTiff.h"

#include <tiffio.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "engine/core/util/Log.h"

namespace quarra {
namespace {

// libtiff's complaints about our file go to the engine log, not to the process-wide
// handlers (which belong to the host).
int LogTiffError(TIFF*, void*, const char* module, const char* format, va_list args) {
  char text[512];
  // Longer messages are cut to 511 characters and the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  QLOG_ERROR("libtiff {}: {}", module ? module : "", text);
  // A non-zero result tells libtiff not to call the process-wide handler as well.
  return 1;
}
int LogTiffWarning(TIFF*, void*, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  QLOG_WARN("libtiff {}: {}", module ? module : "", text);
  return 1;
}

// Stays in the target's folder so that the rename does not cross file systems. The process id and
// the atomic counter keep concurrent writers apart: a.tif may become a.tif.tmp812-0.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path tmp = path;
  tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return tmp;
}

// Expects rows packed without padding, `samples` bytes per pixel. `what` names the caller in the
// log.
bool WriteTiff(const unsigned char* pixels, int width, int height, int samples,
               const std::filesystem::path& path, const char* what) {
  if (!pixels || width <= 0 || height <= 0) {
    QLOG_ERROR("{}: the image has no pixels", what);
    return false;
  }
  if (path.empty()) {
    QLOG_ERROR("{}: no path", what);
    return false;
  }
  const std::filesystem::path tmp = TemporaryBeside(path);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    QLOG_ERROR("{}: no memory for libtiff options", what);
    return false;
  }
  // Set before opening, so that errors from the open itself are logged too.
  TIFFOpenOptionsSetErrorHandlerExtR(options, LogTiffError, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, LogTiffWarning, nullptr);
  TIFF* tif = TIFFOpenExt(tmp.c_str(), "w", options);
  TIFFOpenOptionsFree(options);
  if (!tif) {
    QLOG_ERROR("{}: cannot open {} for writing", what, tmp.string());
    return false;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(samples));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
  TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(ORIENTATION_TOPLEFT));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               std::uint16_t(samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));

  const std::size_t rowBytes = std::size_t(width) * samples;
  std::vector<unsigned char> row(rowBytes);  // libtiff takes a writable row
  bool ok = true;
  for (int r = 0; r < height && ok; ++r) {
    std::memcpy(row.data(), pixels + std::size_t(r) * rowBytes, rowBytes);
    ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(r), 0) == 1;
    if (!ok) QLOG_ERROR("{}: row {} of {} refused", what, r, path.string());
  }
  // TIFFClose returns nothing, so flushing first is what reveals a failed write of the last data
  // or the directory.
  if (ok && TIFFFlush(tif) != 1) {
    QLOG_ERROR("{}: flushing {} failed", what, path.string());
    ok = false;
  }
  // Runs on failure too, and before the rename, so the file is complete when it takes the target's
  // name.
  TIFFClose(tif);
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
      QLOG_ERROR("{}: cannot replace {}: {}", what, path.string(), ec.message());
      ok = false;
    }
  }
  // The error code overload keeps a failed removal from throwing; its result is ignored.
  if (!ok) std::filesystem::remove(tmp, ec);
  return ok;
}

}  // namespace

bool WriteGrayTiff(const TImage<unsigned char, 2>& image, const std::filesystem::path& path) {
  return WriteTiff(image.GetData(), image.GetDim(0), image.GetDim(1), 1, path, "WriteGrayTiff");
}

// The cast relies on Rgb being exactly three bytes in red, green, blue order, as WriteTiff steps 3
// * width bytes per row.
bool WriteColorTiff(const TImage<Rgb, 2>& image, const std::filesystem::path& path) {
  return WriteTiff(reinterpret_cast<const unsigned char*>(image.GetData()), image.GetDim(0),
                   image.GetDim(1), 3, path, "WriteColorTiff");
}

}  // namespace quarra
