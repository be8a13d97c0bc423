/*
 * Writes and reads the header that precedes cache records, leaving the stream at the first record
 * on success.
 */
#include "engine/registration/views/CacheValues.h"

#include "engine/core/util/Log.h"

namespace quarra::cache {
namespace {
constexpr std::int32_t kRecordOffset = 256;
constexpr std::int32_t kHeaderBytes = 28;
}  // namespace

bool WriteRecordHeader(std::FILE* file, std::int32_t records) {
  const std::int32_t version = 0;
  const char zeros[kRecordOffset] = {};
  // The four fields take 4 + 4 + 16 + 4 = 28 bytes, so 228 zeros follow to reach offset 256. A
  // reader must seek by the stored offset, not assume this gap.
  return Put(version, file) && Put(records, file) && std::fwrite(zeros, 1, 16, file) == 16 &&
         Put(kRecordOffset, file) &&
         std::fwrite(zeros, 1, kRecordOffset - kHeaderBytes, file) == kRecordOffset - kHeaderBytes;
}

bool ReadRecordHeader(std::FILE* file, std::int32_t& records, const char* what) {
  std::int32_t version = 0, offset = 0;
  char reserved[16];
  if (!Get(version, file) || !Get(records, file) || std::fread(reserved, 1, 16, file) != 16 || !Get(offset, file)) {
    QLOG_ERROR("{}: the file ends inside its header", what);
    return false;
  }
  if (offset < kHeaderBytes || std::fseek(file, offset, SEEK_SET) != 0) {
    QLOG_ERROR("{}: record offset {} is not inside the file", what, offset);
    return false;
  }
  return true;
}

}  // namespace quarra::cache
