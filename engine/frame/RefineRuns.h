#pragma once
// What the refine tasks of one process share beyond the engine object: the status of
// every catalog's last refine, the locks around the steps only one task may run at a
// time, the catalogs of the current run, the refined meshes kept for the host (they
// outlive the engine) and the parameter record of each refine type.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/core/config/ParameterRecords.h"
#include "engine/core/mesh/Mesh.h"

namespace quarra {

inline constexpr int kRefineStatusCount = 300;
// A status entry's value while its catalog waits for or runs a refine.
inline constexpr std::int32_t kRefinePending = 5;

// Catalog ids that have a status entry (0..299); the others cannot be refined.
bool HasRefineStatusEntry(int catalog);
// The entry of a valid id (atomic load), or -1 for an id without one.
std::int32_t RefineStatus(int catalog);
// Atomic exchange; ids without an entry are ignored.
void SetRefineStatus(int catalog, std::int32_t value);
void SetAllRefineStatus(std::int32_t value);

// The locks around the refine steps that share process-wide state (the two
// reconstructions hold their own).
struct RefineLocks {
  std::mutex configuration;  // the configuration reload
  std::mutex enhancement;    // the detail enhancement
};
RefineLocks& SharedRefineLocks();
// One lock per catalog id with a status entry: a catalog listed twice in a run is
// refined once after the other, never twice at once into one pack and one file.
std::mutex& CatalogRefineLock(int catalog);

// The catalogs of the refine run now going (empty between runs): a restorative
// catalog waits for its jaw only when the jaw is refined in the same run.
void SetRefineRunCatalogs(const std::vector<int>& catalogs);
bool IsInRefineRun(int catalog);

// The hole colour the host set; refines copy it into their parameters.
void SetRefineHoleColor(const std::array<std::uint8_t, 3>& colour);
std::array<std::uint8_t, 3> RefineHoleColor();

// The refine parameters of a refine type: 1, 2 and 3 have records of their own, every
// other value the base record.
RefineParameters RefineParametersForType(int type);

// The refined meshes of the last run, by catalog id, for the host. Library-wide: the
// host may fetch them after the engine is released.
class RefinedMeshStore {
 public:
  void Clear();
  // False (nothing changed) when the id already holds a mesh: the first one stays.
  bool Insert(int catalog, const Mesh& mesh);
  // A copy of the stored mesh, or nothing.
  std::optional<Mesh> Copy(int catalog) const;
  // Replaces a stored mesh (after the jaw alignment); false without one.
  bool Replace(int catalog, const Mesh& mesh);
  std::vector<int> Catalogs() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, Mesh> meshes_;
};
RefinedMeshStore& RefinedMeshes();


}  // namespace quarra
