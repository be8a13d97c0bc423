/*
 * Writes and reads the binary cache file of one catalog as a fixed sequence of blocks. The write
 * functions put bytes at the stream's current position and never seek, so the head, the view
 * records and the contacts must be written in that order. Reading goes through CatalogFileReader:
 * Open learns the file length, ReadHeader checks counts and offsets against it and keeps the
 * header, and the later steps rely on that kept header. A failing step stores a message and
 * returns false; ReadCatalogViewList chains the steps and logs that message.
 */
#include "engine/frame/CatalogCacheFile.h"

#include <array>
#include <new>
#include <string>

#include "engine/core/util/Log.h"
#include "engine/core/util/StreamBytes.h"
#include "engine/registration/views/CacheValues.h"

namespace quarra {
namespace {

using cache::Get;
using cache::Put;

// Sixteen 4-byte values, 64 bytes in all; a short write or read gives a smaller count and so
// false.
bool PutMatrix(const Matrix4x4& m, std::FILE* file) { return std::fwrite(m.Data(), 4, 16, file) == 16; }
bool GetMatrix(Matrix4x4& m, std::FILE* file) { return std::fread(m.Data(), 4, 16, file) == 16; }

// Fills the gaps between blocks. A count of 0 writes nothing and succeeds; a negative count or one
// above the 1024-byte buffer is refused, so a larger gap needs a larger buffer.
bool PutZeros(std::FILE* file, long long count) {
  static const std::array<char, 1024> zeros{};
  return count >= 0 && count <= static_cast<long long>(zeros.size()) &&
         std::fwrite(zeros.data(), 1, static_cast<std::size_t>(count), file) == static_cast<std::size_t>(count);
}

}  // namespace

std::filesystem::path MakeGroupedViewsPath(const std::filesystem::path& directory, int catalogId) {
  return directory / "Cache" / ("GroupedViews_" + std::to_string(catalogId) + ".bin");
}

// The offsets written are the constants, not the ones held in header, because the padding is
// computed from those constants. The gaps are 256 - 48 = 208 zeros before the orientation block
// and 1024 - 388 = 636 after it.
bool WriteCatalogHead(std::FILE* file, const CatalogFileHeader& header, const CatalogOrientation& orientation) {
  const std::uint8_t meshFlag = header.hasRefinedMesh ? 1 : 0;
  const bool head = Put(header.version, file) && Put(header.viewCount, file) && Put(header.scanCount, file) &&
                    Put(header.contactCount, file) && Put(header.roiCount, file) && Put(meshFlag, file) &&
                    PutZeros(file, 19) && Put(kCatalogOrientationOffset, file) && Put(kCatalogRecordsOffset, file);
  const long long afterOrientation = kCatalogOrientationOffset + kCatalogOrientationBytes;
  return head && PutZeros(file, kCatalogOrientationOffset - kCatalogHeaderBytes) &&
         PutMatrix(orientation.bite, file) && PutMatrix(orientation.direction, file) &&
         Put(orientation.score, file) && PutZeros(file, kCatalogRecordsOffset - afterOrientation);
}

// Must stay at 4 + 64 = 68 bytes, since ReadHeader works out the end of the records from
// kCatalogViewRecordBytes.
bool WriteCatalogViewRecord(std::FILE* file, const CatalogViewRecord& record) {
  return Put(record.index, file) && PutMatrix(record.pose, file);
}

// No count is written here: the number of points must equal the contactCount already put in the
// head. An empty list writes nothing and succeeds.
bool WriteCatalogContacts(std::FILE* file, const std::vector<CatalogContactPoint>& contacts) {
  for (const CatalogContactPoint& c : contacts)
    if (!Put(c.x, file) || !Put(c.y, file) || !Put(c.z, file)) return false;
  return true;
}

CatalogFileReader::~CatalogFileReader() {
  if (file_) std::fclose(file_);
}

bool CatalogFileReader::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool CatalogFileReader::Open(const std::filesystem::path& file) {
  file_ = std::fopen(file.c_str(), "rb");
  if (!file_) return Fail("Failed to open file");
  fileBytes_ = RemainingBytes(file_);
  if (fileBytes_ < 0) return Fail("Failed to open file: its length cannot be told");
  return true;
}

bool CatalogFileReader::ReadHeader(CatalogFileHeader& header) {
  if (std::fseek(file_, 0, SEEK_SET) != 0) return Fail("Failed to seek header");
  std::uint8_t meshFlag = 0;
  char reserved[19];
  if (!Get(header.version, file_) || !Get(header.viewCount, file_) || !Get(header.scanCount, file_) ||
      !Get(header.contactCount, file_) || !Get(header.roiCount, file_) || !Get(meshFlag, file_) ||
      std::fread(reserved, 1, sizeof reserved, file_) != sizeof reserved || !Get(header.orientationOffset, file_) ||
      !Get(header.recordsOffset, file_))
    return Fail("Failed to read header");
  header.hasRefinedMesh = meshFlag == 1;
  if (header.version >= 1) return Fail("File version is higher than supported version. Exit reading.\n");

  // Every block must fit in the file before anything is read for it.
  const long long size = fileBytes_;
  if (header.orientationOffset < 0) return Fail("Failed to seek bite orientation data");
  if (header.orientationOffset + kCatalogOrientationBytes > size)
    return Fail(fmt::format("Failed to read bite orientation matrix: the block at {} ends beyond the {} bytes of the file",
                            header.orientationOffset, size));
  if (header.recordsOffset < 0) return Fail("Failed to seek stitch data");
  if (header.viewCount < 0) return Fail(fmt::format("Failed to read stitch data: view record count {}", header.viewCount));
  // The long long byte constants widen the products, so a huge count cannot overflow 32 bits and
  // slip past the size check. With 3 views at 1024 and 2 contacts, the records end at 1228 and the
  // contacts at 1252.
  const long long afterRecords = header.recordsOffset + header.viewCount * kCatalogViewRecordBytes;
  if (afterRecords > size)
    return Fail(fmt::format("Failed to read stitch data: {} view records at {} do not fit in the {} bytes of the file",
                            header.viewCount, header.recordsOffset, size));
  if (header.contactCount < 0)
    return Fail(fmt::format("Failed to read contact points: contact point count {}", header.contactCount));
  const long long afterContacts = afterRecords + header.contactCount * kCatalogContactBytes;
  if (afterContacts > size)
    return Fail(fmt::format("Failed to read contact points: {} contact points do not fit in the {} bytes left",
                            header.contactCount, size - afterRecords));
  if (header.roiCount < 0) return Fail(fmt::format("Failed to read roi info: region count {}", header.roiCount));
  // With regions declared, at least 4 more bytes must follow, so 1256 in that example.
  if (header.roiCount > 0 && afterContacts + 4 > size)
    return Fail(fmt::format("Failed to read roi info: the file ends after the contact points"));
  // Kept only once every check has passed; ReadOrientation, SeekRecords and ReadContacts take
  // their offsets and counts from this copy.
  header_ = header;
  return true;
}

bool CatalogFileReader::ReadOrientation(CatalogOrientation& orientation) {
  if (std::fseek(file_, header_.orientationOffset, SEEK_SET) != 0) return Fail("Failed to seek bite orientation data");
  // Read into a local so that a short block leaves the caller's orientation unchanged.
  CatalogOrientation read;
  if (!GetMatrix(read.bite, file_) || !GetMatrix(read.direction, file_) || !Get(read.score, file_))
    return Fail("Failed to read bite orientation matrix");
  orientation = read;
  return true;
}

bool CatalogFileReader::SeekRecords() {
  if (std::fseek(file_, header_.recordsOffset, SEEK_SET) != 0) return Fail("Failed to seek stitch data");
  return true;
}

// Does not seek: call it after SeekRecords, once per view record, since each call just moves on by
// 68 bytes.
bool CatalogFileReader::ReadRecord(CatalogViewRecord& record) {
  if (!Get(record.index, file_) || !GetMatrix(record.pose, file_)) return Fail("Failed to read stitch data");
  return true;
}

bool CatalogFileReader::ReadContacts(std::vector<CatalogContactPoint>& contacts) {
  // The count was checked against the file by ReadHeader.
  std::vector<CatalogContactPoint> read(static_cast<std::size_t>(header_.contactCount));
  // Reading starts where the stream stands, so all viewCount records must have been read first,
  // with no ReadOrientation in between.
  for (CatalogContactPoint& c : read)
    if (!Get(c.x, file_) || !Get(c.y, file_) || !Get(c.z, file_)) return Fail("Failed to read contact points");
  contacts = std::move(read);
  return true;
}

bool ReadCatalogViewList(const std::filesystem::path& directory, int catalogId, CatalogFileHeader& header,
                         std::vector<CatalogViewRecord>& records) {
  records.clear();
  CatalogFileReader reader;
  bool ok = reader.Open(MakeGroupedViewsPath(directory, catalogId)) && reader.ReadHeader(header) && reader.SeekRecords();
  try {
    // The count was checked against the file's length.
    if (ok) records.reserve(static_cast<std::size_t>(header.viewCount));
  } catch (const std::bad_alloc& e) {
    QLOG_ERROR("ReadCatalogViewList: no memory for {} view records: {}", header.viewCount, e.what());
    return false;
  }
  // Records read before a failure stay in the list, so the caller must check the result before
  // using them.
  for (std::int32_t i = 0; ok && i < header.viewCount; ++i) {
    CatalogViewRecord record;
    ok = reader.ReadRecord(record);
    if (ok) records.push_back(record);
  }
  if (!ok) QLOG_ERROR("ReadCatalogViewList: {}", reader.Error());
  return ok;
}

}  // namespace quarra
