// GroupedViews: the catalog cache file. Write replaces each file atomically (changed
// view files, the match graph, the image entries, and last the catalog file), so a
// failure leaves the previous catalog file whole and readable. Once the new catalog
// file is in place, the view files that only the replaced one named go.
#include <mutex>
#include <new>
#include <set>
#include <system_error>

#include "engine/core/util/AtomicFile.h"
#include "engine/core/util/Log.h"
#include "engine/frame/GroupedViews.h"
#include "engine/registration/views/ViewIndex.h"

namespace quarra {
namespace {

// A function-local static is built on first call, so a catalog tracked during static
// initialisation still finds a working mutex. It guards LiveCatalogs.
std::mutex& LiveMutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<GroupedViews*>& LiveCatalogs() {
  static std::set<GroupedViews*> catalogs;
  return catalogs;
}

}  // namespace

// Adding a catalog twice or removing an unknown one changes nothing. A catalog has to be removed
// before it is destroyed, because HeldByAnotherCatalog dereferences these pointers under the same
// mutex.
void GroupedViews::TrackLiveCatalog(GroupedViews* catalog, bool live) {
  std::lock_guard guard(LiveMutex());
  if (live)
    LiveCatalogs().insert(catalog);
  else
    LiveCatalogs().erase(catalog);
}

// Tells whether a tracked catalog other than self has the view in memory; a null self exempts
// none. Callers must not hold their own catalog mutex: a search in another thread may own
// LiveMutex while waiting for it.
bool GroupedViews::HeldByAnotherCatalog(const GroupedViews* self, std::int32_t index) {
  std::lock_guard guard(LiveMutex());
  // One catalog mutex at a time, and never the caller's own: no lock order to keep.
  for (GroupedViews* catalog : LiveCatalogs()) {
    if (catalog == self) continue;
    std::lock_guard held(catalog->mutex_);
    if (catalog->FindView(index)) return true;
  }
  return false;
}

// Opens the replacement early but changes the target only at Commit. The lock is a unique_lock
// because it has to be released before the stale files are handled.
bool GroupedViews::Write(const std::filesystem::path& directory, int catalogId) {
  std::unique_lock guard(mutex_);
  const std::filesystem::path target = MakeGroupedViewsPath(directory, catalogId);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);

  // The views the file to be replaced names: their files may turn stale.
  std::vector<std::int32_t> named;
  // Has to run before Commit replaces the list. A missing or unreadable old file leaves named
  // empty, so nothing is deleted later.
  if (std::filesystem::exists(target, ec)) {
    CatalogFileHeader old;
    std::vector<CatalogViewRecord> records;
    if (ReadCatalogViewList(directory, catalogId, old, records))
      for (const CatalogViewRecord& r : records) named.push_back(r.index);
  }

  AtomicFile file;
  std::FILE* out = file.Open(target);
  if (!out) {
    QLOG_ERROR("GroupedViews: Failed to open {} for writing", target.string());
    return false;
  }
  // Views without points are left out, and so are their edges (on a copy of the graph).
  ViewMatchGraph graph;
  ViewMatchGraph::Snapshot(graph, *matchGraph_);
  std::vector<std::pair<std::int32_t, SingleView*>> toWrite;
  std::set<std::int32_t> skipped;
  for (const auto& [index, view] : views_) {
    if (view && view->GetPointCloud()->GetPointCount() > 0) {
      toWrite.emplace_back(index, view.get());
    } else {
      skipped.insert(index);
      graph.RemoveEdges(index, false);
    }
  }

  CatalogFileHeader header;
  // Counts the views with points, not views_, because ReadLocked reads exactly this many records:
  // of five views with two empty, the header says 3 and three records follow.
  header.viewCount = static_cast<std::int32_t>(toWrite.size());
  header.scanCount = scanCount_;
  header.contactCount = static_cast<std::int32_t>(contactPoints_.size());
  header.roiCount = static_cast<std::int32_t>(roiRegions_.size());
  header.hasRefinedMesh = refinementPack_->GetRefinedMesh() != nullptr;
  const CatalogOrientation orientation{biteOrientation_, directionMatrix_, directionScore_};
  if (!WriteCatalogHead(out, header, orientation)) {
    QLOG_ERROR("GroupedViews: Failed to write the header of {}", target.string());
    return false;
  }
  for (const auto& [index, view] : toWrite) {
    if (!view->Write(directory, index)) {
      QLOG_ERROR("GroupedViews: Failed to write SingleView[{}]. Exit writing.\n", index);
      return false;
    }
    // The pose travels in this record; ReadLocked sets it on the view after reading the view's own
    // file.
    if (!WriteCatalogViewRecord(out, {index, *view->GetPose()})) {
      QLOG_ERROR("GroupedViews: Failed to write the record of SingleView[{}]", index);
      return false;
    }
  }
  // Same order as ReadLocked reads them. Sections left out here must match the header, where
  // roiCount 0 or hasRefinedMesh false makes the reader skip them.
  if (!WriteCatalogContacts(out, contactPoints_) || (!roiRegions_.empty() && !WritePolygonRegions(roiRegions_, out)) ||
      (header.hasRefinedMesh && !refinementPack_->Write(out))) {
    QLOG_ERROR("GroupedViews: Failed to write the contact points, regions or refined mesh of {}", target.string());
    return false;
  }
  if (!graph.Write(directory, catalogId) || !viewImages_->Write(catalogId, skipped)) {
    QLOG_ERROR("GroupedViews: Failed to write the view matches or view images of catalog {}", catalogId);
    return false;
  }
  if (!file.Commit()) {
    QLOG_ERROR("GroupedViews: Failed to replace {}", target.string());
    return false;
  }

  // The replaced file's views that the new one leaves out: an empty view of this
  // catalog loses its file (and will write anew), a view of another catalog keeps it.
  std::set<std::int32_t> written;
  for (const auto& [index, view] : toWrite) written.insert(index);
  std::vector<std::int32_t> stale;
  // With 1, 2 and 3 in the replaced file and 1, 3 and 4 written now, only 2 is stale. If this
  // catalog still holds 2, that view has no points.
  for (std::int32_t index : named) {
    if (written.count(index)) continue;
    stale.push_back(index);
    if (SingleView* view = FindView(index)) view->MarkUnsaved();
  }
  // Two catalogs writing at once could each wait for the other's mutex in HeldByAnotherCatalog if
  // they kept their own here.
  guard.unlock();
  DeleteStaleViewFiles(directory, stale);
  return true;
}

void GroupedViews::DeleteStaleViewFiles(const std::filesystem::path& directory,
                                        const std::vector<std::int32_t>& stale) {
  // The path of a view file depends on directory and index, not on the catalog id, so another
  // catalog holding the index keeps the file.
  for (std::int32_t index : stale) {
    if (HeldByAnotherCatalog(this, index)) continue;
    std::error_code ec;
    std::filesystem::remove(MakeSingleViewCachePath(directory, index), ec);
    if (ec) QLOG_WARN("GroupedViews: stale view file {} stays: {}", index, ec.message());
  }
}

// Reads the view list first, because the catalog file that holds it is the first to be removed. If
// the list cannot be read, only the three catalog files go.
bool GroupedViews::EraseCache(const std::filesystem::path& directory, int catalogId) {
  std::vector<std::int32_t> named;
  CatalogFileHeader header;
  std::vector<CatalogViewRecord> records;
  std::error_code ec;
  const std::filesystem::path catalogFile = MakeGroupedViewsPath(directory, catalogId);
  if (std::filesystem::exists(catalogFile, ec) && ReadCatalogViewList(directory, catalogId, header, records))
    for (const CatalogViewRecord& r : records) named.push_back(r.index);
  bool erased = true;
  for (const std::filesystem::path& file :
       {catalogFile, MakeViewMatchesPath(directory, catalogId), MakeViewImagesPath(directory, catalogId)}) {
    // A failure turns the result false but does not stop the loops. A file that does not exist is
    // no error and counts as erased.
    std::filesystem::remove(file, ec);
    if (ec) {
      QLOG_ERROR("GroupedViews: {} stays: {}", file.string(), ec.message());
      erased = false;
    }
  }
  for (std::int32_t index : named) {
    if (HeldByAnotherCatalog(nullptr, index)) continue;
    std::filesystem::remove(MakeSingleViewCachePath(directory, index), ec);
    if (ec) {
      QLOG_ERROR("GroupedViews: view file {} stays: {}", index, ec.message());
      erased = false;
    }
  }
  return erased;
}

bool GroupedViews::Read(const std::filesystem::path& directory, int catalogId) {
  std::lock_guard guard(mutex_);
  // A pending view optimisation was taken on the views this replaces.
  optimizer_->WaitForTask();
  // bad_alloc derives from std::exception, so its handler must come first to be reached.
  try {
    return ReadLocked(directory, catalogId);
  } catch (const std::bad_alloc& e) {
    QLOG_ERROR("GroupedViews::Read: Unexpected failure allocation: {}", e.what());
  } catch (const std::exception& e) {
    QLOG_ERROR("GroupedViews::Read: Unexpected exception: {}", e.what());
  } catch (...) {
    QLOG_ERROR("GroupedViews::Read: Unexpected exception");
  }
  return false;
}

// Expects mutex_ to be held. Views are loaded by index: one already held is reset and refilled, a
// new one is made from the prototype. A failure part way leaves the orientation and the views read
// so far in place.
bool GroupedViews::ReadLocked(const std::filesystem::path& directory, int catalogId) {
  CatalogFileReader reader;
  const auto fail = [](const std::string& message) {
    QLOG_ERROR("GroupedViews::Read: {}", message);
    return false;
  };
  CatalogFileHeader header;
  CatalogOrientation orientation;
  if (!reader.Open(MakeGroupedViewsPath(directory, catalogId)) || !reader.ReadHeader(header) ||
      !reader.ReadOrientation(orientation))
    return fail(reader.Error());
  biteOrientation_ = orientation.bite;
  directionMatrix_ = orientation.direction;
  directionScore_ = orientation.score;
  if (!reader.SeekRecords()) return fail(reader.Error());

  for (std::int32_t i = 0; i < header.viewCount; ++i) {
    CatalogViewRecord record;
    if (!reader.ReadRecord(record)) return fail(reader.Error());
    SingleView* view = FindView(record.index);
    if (view) {
      view->Reset();
      // These edges belong to the points just dropped; the saved ones arrive with
      // matchGraph_->Read below.
      matchGraph_->RemoveEdges(record.index, false);
    } else {
      std::unique_ptr<SingleView> fresh = SingleView::CreateFrom(*prototypeView_);
      if (!fresh) return fail("Failed to create single view");
      view = fresh.get();
      InViewIndexLock([&] { views_[record.index] = std::move(fresh); });
    }
    bool read = false;
    // Caught here rather than in Read because only this scope knows which view is half read and
    // must be emptied.
    try {
      read = view->Read(directory, record.index);
    } catch (const std::bad_alloc& e) {
      view->Reset();
      return fail(fmt::format("Unexpected failure allocation when reading single view: {}", e.what()));
    } catch (...) {
      view->Reset();
      return fail("Unexpected exception when reading single view");
    }
    if (!read) {
      view->Reset();
      return fail("Failed to read single view");
    }
    view->SetPose(record.pose);
    // Indices are shared by the whole process, so views made later must be numbered past those
    // read, or two would claim one index.
    RaiseViewIndexAbove(record.index);
  }

  if (header.contactCount > 0 && !reader.ReadContacts(contactPoints_)) return fail(reader.Error());
  if (header.roiCount > 0) {
    // Read into a local first, so a failed read leaves roiRegions_ unchanged.
    std::vector<PolygonRegion3D> regions;
    if (!ReadPolygonRegions(regions, reader.Stream())) return fail("Failed to read roi info");
    roiRegions_ = std::move(regions);
  }
  if (header.hasRefinedMesh) {
    refinementPack_->Release();
    if (!refinementPack_->Read(reader.Stream())) return fail("Failed to read refined mesh");
  }
  if (!matchGraph_->Read(directory, catalogId)) return fail("Failed to read view match");
  if (!viewImages_->Read(catalogId)) return fail("Failed to read view images");

  // One view point per view at its pose; the per-frame view points of a scan are not kept.
  RemoveEmptyViews();
  viewCloud_->Clear();
  for (const auto& [index, view] : views_) {
    const Matrix4x4& pose = *view->GetPose();
    // The fourth column is the view's origin, the third its z axis: an unrotated pose at (10, 0,
    // 5) gives (10, 0, 5) and (0, 0, 1).
    viewCloud_->Insert(Point(pose(0, 3), pose(1, 3), pose(2, 3), pose(0, 2), pose(1, 2), pose(2, 2)), index);
  }
  if (header.hasRefinedMesh && header.roiCount > 0) refinementPack_->SetRefineRoi(roiRegions_);
  return true;
}

}  // namespace quarra
