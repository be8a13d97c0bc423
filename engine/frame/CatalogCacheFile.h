#pragma once
// The layout of a catalog's own cache file "Cache/GroupedViews_<id>.bin", little-endian:
// a 48-byte header at 0 (version 0, view record count, scan count, contact point count,
// ROI region count, refined-mesh flag, 19 reserved zeros, orientation block offset
// 256, view record offset 1024); the orientation block (bite orientation and direction
// adjustment as 16 row-major floats each, direction score); then the view records
// (index, pose), the contact points, the ROI regions and the refinement pack.
//
// The reader is given bytes from outside: every count of the header is checked against
// the file's length before anything is read or reserved for it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"

namespace quarra {

// <directory>/Cache/GroupedViews_<catalog id>.bin
std::filesystem::path MakeGroupedViewsPath(const std::filesystem::path& directory, int catalogId);

constexpr long long kCatalogHeaderBytes = 48;
constexpr long long kCatalogOrientationBytes = 132;
constexpr long long kCatalogViewRecordBytes = 68;
constexpr long long kCatalogContactBytes = 12;
constexpr std::int32_t kCatalogOrientationOffset = 256;
constexpr std::int32_t kCatalogRecordsOffset = 1024;

struct CatalogFileHeader {
  std::int32_t version = 0;
  std::int32_t viewCount = 0;
  std::int32_t scanCount = 0;
  std::int32_t contactCount = 0;
  std::int32_t roiCount = 0;
  bool hasRefinedMesh = false;
  std::int32_t orientationOffset = kCatalogOrientationOffset;
  std::int32_t recordsOffset = kCatalogRecordsOffset;
};

struct CatalogOrientation {
  Matrix4x4 bite;
  Matrix4x4 direction;
  float score = 0.0f;
};

struct CatalogViewRecord {
  std::int32_t index = -1;
  Matrix4x4 pose;
};

// Three 32-bit values, kept as they are held.
struct CatalogContactPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Header at 0, zeros, the orientation block at 256, zeros; the stream is left at 1024.
bool WriteCatalogHead(std::FILE* file, const CatalogFileHeader& header, const CatalogOrientation& orientation);
bool WriteCatalogViewRecord(std::FILE* file, const CatalogViewRecord& record);
bool WriteCatalogContacts(std::FILE* file, const std::vector<CatalogContactPoint>& contacts);

// Steps through one catalog file. Each step answers false with `Error()` holding the
// step's message (and what was wrong), the stream then being of no further use.
class CatalogFileReader {
 public:
  CatalogFileReader() = default;
  CatalogFileReader(const CatalogFileReader&) = delete;
  CatalogFileReader& operator=(const CatalogFileReader&) = delete;
  ~CatalogFileReader();

  bool Open(const std::filesystem::path& file);
  // The header, its version (1 or more is refused) and every count and offset in it,
  // checked against the file's length.
  bool ReadHeader(CatalogFileHeader& header);
  bool ReadOrientation(CatalogOrientation& orientation);
  // Moves to the view records.
  bool SeekRecords();
  bool ReadRecord(CatalogViewRecord& record);
  // The header's contact points, after the last view record.
  bool ReadContacts(std::vector<CatalogContactPoint>& contacts);

  // The stream, for the blocks that read themselves (regions, refinement pack).
  std::FILE* Stream() const { return file_; }
  const std::string& Error() const { return error_; }
  long long FileBytes() const { return fileBytes_; }

 private:
  bool Fail(std::string message);

  std::FILE* file_ = nullptr;
  long long fileBytes_ = 0;
  CatalogFileHeader header_;
  std::string error_;
};

// The header and the view records of a catalog file, nothing else; false (logged) when
// the file is missing or unsound.
bool ReadCatalogViewList(const std::filesystem::path& directory, int catalogId, CatalogFileHeader& header,
                         std::vector<CatalogViewRecord>& records);

}  // namespace quarra
