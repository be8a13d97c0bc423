#pragma once
// Little-endian values of the catalog's cache files, and the 28-byte header that the
// view-match and view-image files share: int32 version (0, not checked), int32 record
// count, 16 reserved zero bytes, int32 offset of the records (written 256, the gap
// zero-filled).
#include <cstdint>
#include <cstdio>

namespace quarra::cache {

template <typename T>
bool Put(const T& value, std::FILE* file) {
  return std::fwrite(&value, sizeof value, 1, file) == 1;
}

template <typename T>
bool Get(T& value, std::FILE* file) {
  return std::fread(&value, sizeof value, 1, file) == 1;
}

// Writes the header and leaves the stream at offset 256.
bool WriteRecordHeader(std::FILE* file, std::int32_t records);
// Reads the header and moves to the records' offset; false (logged with `what`) for a
// short header or an offset inside it or beyond the stream.
bool ReadRecordHeader(std::FILE* file, std::int32_t& records, const char* what);

}  // namespace quarra::cache
