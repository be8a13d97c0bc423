/*
 * Owns the engine's catalogs in a map from id to shared pointer, where a key with a null pointer
 * is a known id that holds nothing. A second map records the base each restorative copy came from;
 * it drives the cascade in RemoveCatalog and has to be rewritten together with the first map in
 * Swap. Keys are never erased from the catalog map, so code that walks it must check the pointer
 * as well as the key.
 */
#include "engine/frame/CatalogManagment.h"

#include "engine/core/util/Log.h"
#include "engine/frame/HybirdViews.h"

namespace quarra {

namespace {

bool IsPlainId(int id) { return id == 0 || id == 1 || (id >= 101 && id <= 103); }
bool IsHybridId(int id) { return id == 3 || id == 4 || id == 6 || id == 7; }

}  // namespace

CatalogManagment::CatalogManagment(SystemParameters* system)
    : system_(system), defaultIds_{0, 1, 3, 4, 6, 7, 101, 102, 103} {
  for (int id : defaultIds_) catalogs_[id] = nullptr;
}

CatalogManagment::~CatalogManagment() = default;

GroupedViews* CatalogManagment::CreateCatalog(int id) {
  auto entry = catalogs_.find(id);
  if (entry == catalogs_.end()) {
    QLOG_ERROR("Undefined Catalog : {}", id);
    return nullptr;
  }
  // A held catalog is returned as it is, so a repeated call never replaces it.
  if (entry->second) return entry->second.get();
  if (IsPlainId(id)) {
    entry->second = std::make_shared<GroupedViews>(id, system_, &pointCloudParameters_, &featureCloudParameters_,
                                                   &groupedViewsParameters_, rootFolder_);
  } else if (IsHybridId(id)) {
    entry->second = std::make_shared<HybirdViews>(id, system_, &pointCloudParameters_, &featureCloudParameters_,
                                                  &groupedViewsParameters_, rootFolder_);
  }
  // Any other id was first used by a restorative copy: without its base it cannot
  // be made again here.
  return entry->second.get();
}

GroupedViews* CatalogManagment::CreateRestorativeCatalog(int id, int baseId) {
  GroupedViews* base = Find(baseId);
  if (base == nullptr) {
    QLOG_ERROR("Base catalog ({}) is empty.", baseId);
    return nullptr;
  }
  if (id == baseId) {
    QLOG_ERROR("Catalog could not copy into itself : {}", id);
    return nullptr;
  }
  // An existing catalog wins: no copy is made and the recorded base stays as it was, even when
  // baseId differs.
  if (GroupedViews* existing = Find(id)) return existing;
  auto copy = std::make_shared<HybirdViews>(base, id, system_, rootFolder_);
  // Adds the key when the id is new, after which CreateCatalog no longer reports it as undefined.
  catalogs_[id] = copy;
  restorative_[id] = baseId;
  return copy.get();
}

bool CatalogManagment::RemoveCatalog(int id) {
  auto entry = catalogs_.find(id);
  if (entry == catalogs_.end()) return false;
  // Gathered first because the loop below erases from restorative_, which would invalidate an
  // iterator still walking it.
  std::vector<int> dependants;
  for (const auto& [restorativeId, baseId] : restorative_) {
    if (baseId == id) dependants.push_back(restorativeId);
  }
  for (int dependant : dependants) {
    // The record goes first, so records that name each other end the recursion.
    restorative_.erase(dependant);
    RemoveCatalog(dependant);
  }
  // Only this pointer is dropped; the object lives on while a map returned by GetCatalogs still
  // shares it.
  entry->second.reset();
  return true;
}

GroupedViews* CatalogManagment::Find(int id) const {
  auto entry = catalogs_.find(id);
  return entry == catalogs_.end() ? nullptr : entry->second.get();
}

std::map<int, std::shared_ptr<GroupedViews>> CatalogManagment::GetCatalogs() const {
  std::map<int, std::shared_ptr<GroupedViews>> held;
  for (const auto& [id, catalog] : catalogs_) {
    if (catalog) held.emplace(id, catalog);
  }
  return held;
}

int CatalogManagment::CountCatalogs() const {
  int count = 0;
  for (const auto& [id, catalog] : catalogs_) count += catalog ? 1 : 0;
  return count;
}

bool CatalogManagment::IsBaseOfRestorative(int id) const {
  for (const auto& [restorativeId, baseId] : restorative_) {
    if (baseId == id) return true;
  }
  return false;
}

bool CatalogManagment::IsRestorativeCatalog(int id) const {
  if (IsPlainId(id)) return false;
  if (IsHybridId(id)) return true;
  // Also reached for an id that CreateRestorativeCatalog added outside the default ones.
  QLOG_ERROR("Undefined Catalog : {}", id);
  return false;
}

int CatalogManagment::GetBaseCatalog(int id) const {
  auto record = restorative_.find(id);
  return record == restorative_.end() ? -1 : record->second;
}

void CatalogManagment::SetRootFolder(const std::filesystem::path& folder) {
  rootFolder_ = folder;
  for (const auto& [id, catalog] : catalogs_) {
    if (catalog) catalog->SetRootFolder(folder);
  }
}

void CatalogManagment::Swap(int a, int b) {
  auto first = catalogs_.find(a);
  auto second = catalogs_.find(b);
  if (first == catalogs_.end() || second == catalogs_.end()) {
    QLOG_ERROR("Catalog {} or {} cannot be addressed.", a, b);
    return;
  }
  first->second.swap(second->second);
  // Their direction is computed again for the new place.
  if (first->second) first->second->SetDirectionScore(0.0f);
  if (second->second) second->second->SetDirectionScore(0.0f);

  // The records follow the catalogs to their new ids. With 3 recorded as made from 0 and no record
  // for 4, Swap(3, 4) leaves 4 recorded as made from 0.
  auto recordA = restorative_.find(a);
  auto recordB = restorative_.find(b);
  const bool hasA = recordA != restorative_.end();
  const bool hasB = recordB != restorative_.end();
  if (hasA && hasB) {
    std::swap(recordA->second, recordB->second);
  } else if (hasB) {
    restorative_[a] = recordB->second;
    restorative_.erase(b);
  } else if (hasA) {
    restorative_[b] = recordA->second;
    restorative_.erase(a);
  }
  // The bases are renamed as well: after Swap(0, 1) a copy made from 0 is recorded as made from 1,
  // where its base now sits. The else keeps a changed value from being changed straight back.
  for (auto& [restorativeId, baseId] : restorative_) {
    if (baseId == a) {
      baseId = b;
    } else if (baseId == b) {
      baseId = a;
    }
  }
}

void CatalogManagment::Sync(int id) {
  if (auto* hybrid = dynamic_cast<HybirdViews*>(Find(id))) hybrid->Sync();
}

void CatalogManagment::SyncAll() {
  for (const auto& [id, catalog] : catalogs_) {
    if (auto* hybrid = dynamic_cast<HybirdViews*>(catalog.get())) hybrid->Sync();
  }
}

// The keys stay, so CreateCatalog can fill the default ids again.
void CatalogManagment::ClearAll() {
  for (auto& [id, catalog] : catalogs_) catalog.reset();
}

// False only when both jaws are held and no bite catalog is.
bool CatalogManagment::NeedsJawAlignment() const {
  if (Find(0) == nullptr || Find(1) == nullptr) return true;
  for (const auto& [id, catalog] : catalogs_) {
    if (IsBiteCatalogId(id) && catalog) return true;
  }
  return false;
}

Matrix4x4 CatalogManagment::GetJawFrame() const {
  auto withPoints = [this](int id) -> GroupedViews* {
    GroupedViews* catalog = Find(id);
    return catalog != nullptr && catalog->GetPointCount() > 0 ? catalog : nullptr;
  };
  GroupedViews* lower = withPoints(0);
  GroupedViews* upper = withPoints(1);
  GroupedViews* chosen = nullptr;
  if (lower != nullptr && upper != nullptr) {
    // With points in both jaws, the one with the smaller direction score is taken, so 0.2 against
    // 0.5 picks the lower jaw; on a tie the upper is used.
    chosen = lower->GetDirectionScore() < upper->GetDirectionScore() ? lower : upper;
  } else {
    chosen = lower != nullptr ? lower : upper;
  }
  if (chosen == nullptr) return Matrix4x4::Identity();
  // Both matrices are copies, so inverting and multiplying them leaves the catalog's own ones
  // unchanged.
  Matrix4x4 registrationInverse = chosen->GetRegistrationMatrix();
  registrationInverse.Invert();
  Matrix4x4 frame = chosen->GetDirectionMatrix();
  frame.Multiply(registrationInverse);
  return frame;
}

void CatalogManagment::Update() {
  for (const auto& [id, catalog] : catalogs_) {
    if (catalog) catalog->OnParametersChanged();
  }
}

}  // namespace quarra
