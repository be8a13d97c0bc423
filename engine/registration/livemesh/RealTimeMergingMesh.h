#pragma once
// The live surface of one catalog while it is scanned. Point changes of the catalog's
// views are spread over cubic blocks of a fixed working volume (a point near a block
// face goes to both blocks), each block fuses its points in a volumetric merging of
// its own, and the host is handed one block surface per refresh: the pair (block
// index, surface), an empty surface telling it to drop the block.
//
// Threads: changes arrive on the point-cloud worker (ApplyChanges, RemoveView), the
// refreshes on the prepare-mesh worker or the host's refresh call, region calls on a
// host thread. The surface lock serialises refreshes, Clear and the region swap; the
// active-block lock guards the block list and the creation of blocks in the grid.
// ExtractSurface, GetHoleFillingMesh and GetCompleteMesh take no surface lock: the
// caller runs them while no refresh of the same mesh runs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/registration/fusion/VolumetricMerging.h"
#include "engine/registration/views/ViewRegistration.h"

namespace quarra {

// One element of the block grid and of the active-block list. Copies share the block.
struct VoxelType {
  std::int32_t index = 0;          // position of the block in the active-block list
  std::uint8_t refreshFirst = 0;   // refreshed before any other block
  std::shared_ptr<VolumetricMerging> merging;
};

// Fills the holes of a finished live surface: `surface` is the cleaned merged mesh,
// `out` and `out2` receive the large and the small hole patches. False when the hole
// search has nothing to work on (the outputs then stay as they were). The hole filler
// belongs to mesh finishing, which the engine wires in; until it does, the stand-in
// finds no hole: true with two empty meshes.
using LiveHoleFiller = std::function<bool(Mesh& surface, const float colour[3],
                                          const std::vector<PolygonRegion3D>* regions, Mesh& out, Mesh& out2)>;
void SetLiveHoleFiller(LiveHoleFiller filler);

class RealTimeMergingMesh {
 public:
  static constexpr float kNegligibleWeight = 1.1920929e-7f;
  static constexpr std::int32_t kChunkSize = 1024;
  // Colour of vertices inside a locked region.
  static constexpr float kLockedColour[3] = {0.4f, 0.6f, 1.0f};

  explicit RealTimeMergingMesh(const RtsMergingCatalogsParameters& parameters);
  virtual ~RealTimeMergingMesh();
  RealTimeMergingMesh(const RealTimeMergingMesh&) = delete;
  RealTimeMergingMesh& operator=(const RealTimeMergingMesh&) = delete;

  // Codes 3 (insert or change: the old record is withdrawn first), 4 (remove),
  // 5 (Clear), 6 (RemoveView); other codes are ignored.
  virtual void ApplyChanges(const ViewPointChange* changes, std::int32_t count);
  // The index of the block whose surface `out` now holds, or -1 with `out` untouched
  // when nothing is to be done. Dropped blocks come first (empty `out`), then flagged
  // blocks, then the block with the largest backlog of points.
  virtual std::int32_t RefreshSurface(Mesh& out);
  // Brings every block up to date, extracts the merged surface, cleans it and fills
  // its holes into `out` (large patches) and `out2` (small ones).
  virtual void GetHoleFillingMesh(Mesh& out, Mesh& out2, std::uint8_t red, std::uint8_t green,
                                  std::uint8_t blue, const std::vector<PolygonRegion3D>& regions);
  // Withdraws every stored record of the view and forgets the view.
  virtual void RemoveView(std::int32_t viewId);
  // One seamless surface of all blocks; with toWorld in catalog coordinates, else
  // from the corner of the working volume.
  virtual void ExtractSurface(Mesh& out, bool toWorld);

  // Drops every block and point record; each dropped block is handed out once, empty.
  void Clear();
  bool SetLockedRegions(const std::vector<PolygonRegion3D>& regions);
  bool ClearLockedRegions();
  // Every block's current surface, concatenated in catalog coordinates, without
  // integrating pending points.
  void GetCompleteMesh(Mesh& out);
  std::int32_t ActiveBlockCount() const;

  const RtsMergingCatalogsParameters& Parameters() const { return params_; }
  float Origin() const { return origin_; }
  std::int32_t BlocksPerAxis() const { return blocksPerAxis_; }
  // A copy of the block list entry at `position` (empty when there is none).
  VoxelType BlockAt(std::int32_t position) const;
  // Grid element of block (i, j, k), for inspection.
  VoxelType GridElement(std::int32_t i, std::int32_t j, std::int32_t k) const;

 protected:
  using Chunk = std::unique_ptr<Point[]>;
  using ChunkList = std::vector<Chunk>;

  // The stored record of (view, point index), growing the view's chunks as needed;
  // null for a negative index.
  Point* GetPointSlot(std::int32_t viewId, std::int32_t pointIndex);
  // The stored record when its chunk exists, else null; never grows.
  Point* FindPointSlot(std::int32_t viewId, std::int32_t pointIndex);
  // Whether a record may enter the volume at all: finite position and weight (the
  // block choice truncates the position), weight not negligible.
  static bool IsUsable(const Point& point);
  // The stored records of another mesh (a hybrid copy reads its source's).
  static const std::map<std::int32_t, ChunkList>& StoredRecords(const RealTimeMergingMesh& mesh) {
    return mesh.pointRecords_;
  }
  // The candidate with the most pending points, the latest of equal ones; null when
  // there is none.
  static const VoxelType* LargestBacklog(const std::vector<VoxelType>& candidates);
  // Under the surface lock: the next dropped block's index with `out` emptied, or -1.
  std::int32_t PopClearedBlock(Mesh& out);
  // Copies of the active entries that have a block, in list order.
  std::vector<VoxelType> ActiveEntries() const;
  std::shared_ptr<const std::vector<PolygonRegion3D>> LockedRegions() const { return lockedRegions_; }
  // Paints (0.4, 0.6, 1.0): every vertex, or only those inside the locked regions.
  void PaintLockedVertices(Mesh& out, bool all) const;
  // Smoothing, small-fragment removal against the block box, degenerate triangles.
  void CleanBlockSurface(Mesh& out, const VoxelType* entry);
  // Where the records of one batch go: the block grid here; the hybrid mesh routes
  // them to its slots.
  virtual std::int32_t RoutingTarget() const { return 0; }
  virtual void AddRecord(const Point& point, std::int32_t target);
  // Code 4: withdraws the stored record and zeroes its weight.
  virtual void RemoveRecord(std::int32_t viewId, std::int32_t pointIndex, std::int32_t target);
  // Runs the process-wide hole filler over `surface`.
  static bool FillHoles(Mesh& surface, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        const std::vector<PolygonRegion3D>& regions, Mesh& out, Mesh& out2);

  RtsMergingCatalogsParameters params_;
  std::vector<VoxelType> blockGrid_;  // i + W (j + H k); blocks created under activeMutex_
  std::vector<VoxelType> activeBlocks_;
  mutable std::mutex activeMutex_;
  std::vector<std::int32_t> clearedBlocks_;
  std::map<std::int32_t, ChunkList> pointRecords_;
  float origin_ = 0.0f;
  float inverseBlockSize_ = 1.0f;
  std::int32_t blocksPerAxis_ = 0;
  // Replaced whole under the surface lock, so a refresh paints with one list from
  // start to end and the old list lives as long as a refresh still holds it.
  std::shared_ptr<const std::vector<PolygonRegion3D>> lockedRegions_;
  std::mutex surfaceMutex_;

 private:
  void AddPointToBlocks(const Point& point);
  std::int32_t RefreshBlock(Mesh& out, const VoxelType& entry, bool flagged);
  // Flags the blocks whose current surface meets the regions (every fifth vertex).
  void MarkBlocksInRegions(const std::vector<PolygonRegion3D>& regions);
  void ClearUnlocked();
};

}  // namespace quarra
