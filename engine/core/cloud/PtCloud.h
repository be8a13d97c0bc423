#pragma once
// The points of a view or a catalog: an octree over cells of a fixed edge in which
// every occupied leaf keeps one point and coincident points merge by weight. The
// points live in a block pool, so each keeps a stable slot index and consumers can
// fetch only what changed. Views of one catalog may share one point pool; indices are
// then pool-wide while each cloud keeps its own change statuses.
//
// No lock of its own: the owner serialises inserts, removals and reads. Only the
// rebuild of the point list runs inside the process-wide critical section, because
// several workers may ask for the list of one cloud at once.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/cloud/CircleRegion3D.h"
#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/core/cloud/Octree.h"
#include "engine/core/cloud/OctreeLeafIterator.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/memory/SlotStatuses.h"
#include "engine/core/memory/TImage.h"

namespace quarra {

// The cell size is `pointSpacing`; the second value is stored and not used.
using PtCloudParameters = PointCloudParameters;

using PointPool = TMemoryStatusPool<Point, 1024>;

// A point pool that lives while any holder (a catalog, its views) does.
std::shared_ptr<PointPool> CreatePointPool(PoolHeap* heap = nullptr);

// The device's scan volume as six slabs in camera z, each with symmetric x and y limits.
struct ScanVolumeSlabs {
  struct Slab {
    float zFrom, zTo, xLimit, yLimit;
  };
  static const std::array<Slab, 6> kSlabs;

  // floor(z / 3) + 3, clamped to the six slabs.
  static int SlabOf(float z);
  // Whether a ball of `radius` around camera position (x, y, z) lies wholly outside
  // the volume whose nearest depth is `minDepth`.
  static bool Rejects(float x, float y, float z, float radius, float minDepth);
};

struct DepthRemovalInput {
  float pixelScaleX = 1.0f, pixelScaleY = 1.0f;  // projected camera pixels to depth pixels
  float weightFactor = 1.0f;                     // removal budget per unit of pixel weight
  std::int32_t sizeThreshold = 0;                // larger nodes only meet the scan volume
  bool useVolumeLimit = true;                    // else the depth limit comes from the tiles
  const TImage<std::int32_t, 2>* tileTable = nullptr;  // one value per tile
  const TImage<Point, 2>* depthImage = nullptr;  // z: measured depth, weight: confidence
  float tileWidth = 1.0f, tileHeight = 1.0f;     // pixels per tile
};

class PtCloud {
 public:
  using Change = PointPool::Change;

  // Pool blocks from `heap` (null: the library heap).
  explicit PtCloud(const PtCloudParameters& parameters, PoolHeap* heap = nullptr);
  // Points in `pool`, shared with other clouds (null: a pool of its own).
  PtCloud(const PtCloudParameters& parameters, std::shared_ptr<PointPool> pool);
  ~PtCloud();
  PtCloud(const PtCloud&) = delete;
  PtCloud& operator=(const PtCloud&) = delete;

  const PtCloudParameters& Parameters() const { return parameters_; }
  const std::shared_ptr<PointPool>& Pool() const { return pool_; }
  Octree* Root() const { return root_; }
  const OctreeContext& Context() const { return context_; }

  // Makes a leaf root at the point's cell when there is no root.
  bool InitializeOctree(const Point& point);
  // Pool index of the new or merged point; -1 when nothing was stored.
  std::int32_t Insert(const Point& point);
  // False when the tree does not hold this point.
  bool Remove(Point* point);
  // Frees the cloud's points (only its own slots of a shared pool) and its tree.
  void Clear();
  // Clear for a cloud that is filled again at once: the blocks of the tree and of a pool
  // of its own stay (a shared pool gets its slots back as in Clear). A refill gives
  // the points the indices they get after Clear.
  void Recycle();

  std::int32_t GetPointCount() const { return count_; }
  Point* GetPoint(std::int32_t index) const { return pool_->At(index); }
  // Leaf order; rebuilt first when stale.
  const std::vector<Point*>& GetPoints();
  void CopyPoints(std::vector<Point*>& out);
  OctreeLeafIterator Begin() const { return OctreeLeafIterator::Begin(root_); }
  OctreeLeafIterator End() const { return OctreeLeafIterator::End(); }

  bool Search(OctreeQuery& query) const;

  void SetChangeTracking(bool on) { tracking_ = on; }
  // With tracking on, every stored point without an unreported change becomes changed.
  void MarkAllChanged();
  bool PopChange(Change& out);
  std::size_t GetPendingChangeCount() const { return statuses_.Pending(); }

  // Whether the centre of a node of at most 8 cells, placed by the pose, lies in the
  // circle regions.
  static bool AnyCellInRegions(const Octree* root, float cellSize, const Matrix4x4& pose,
                               const Circles3D& regions);
  // Whether the centre of a node of at most `level` cells, placed by the pose and
  // projected by the camera model, scaled and truncated, lands in the image.
  bool ProjectsIntoImage(const Matrix4x4& pose, int level, int width, int height, float scaleX,
                         float scaleY) const;
  // Carves away the points that a new depth image shows to lie behind its surface.
  void RemoveByDepthImage(const Matrix4x4& pose, const DepthRemovalInput& input);

  // The point section of a cache file. Read adds to the points already present.
  bool Write(std::FILE* file) const;
  bool Read(std::FILE* file);

 protected:
  // For clouds whose leaves hold records of their own kind (derived from Point):
  // inserts a copy of `point`. An occupied leaf merges it and its record is returned;
  // a new leaf takes the record `make(copy)` returns, and a null record undoes the
  // leaf. `created` tells a new record from a merged one; null when nothing was kept.
  template <typename Make>
  Point* InsertRecord(const Point& point, Make&& make, bool& created);

 private:
  // Unlinks a stored point and gives its slot back.
  bool Drop(Point* point);
  void SetStatus(std::int32_t index, std::uint8_t status);

  PtCloudParameters parameters_;
  Octree* root_ = nullptr;
  OctreeContext context_;
  std::int32_t count_ = 0;
  bool tracking_ = false;
  bool stale_ = true;
  std::vector<Point*> list_;
  std::shared_ptr<PointPool> pool_;
  // Per cloud, by pool-wide index: views on one pool report only their own points.
  TSlotStatuses<1024> statuses_;
};

template <typename Make>
Point* PtCloud::InsertRecord(const Point& point, Make&& make, bool& created) {
  created = false;
  OctreeCell cell;
  if (!context_.CellOf(point, cell)) {
    QLOG_ERROR("PtCloud::InsertRecord: point ({}, {}, {}) is not finite or lies beyond the cell range",
               point.x, point.y, point.z);
    return nullptr;
  }
  if (!root_ && !InitializeOctree(point)) return nullptr;
  Point copy = point;
  OctreeInsertSlot slot;
  Point* held = Octree::Insert(root_, cell, &copy, context_, slot);
  if (!held) return nullptr;
  if (held != &copy) return held;
  Point* stored = make(copy);
  if (!stored) {
    Octree::Remove(root_, &copy, context_);  // the leaf must not keep the temporary
    return nullptr;
  }
  *slot.leaf = stored;
  ++count_;
  stale_ = true;
  created = true;
  return stored;
}

}  // namespace quarra
