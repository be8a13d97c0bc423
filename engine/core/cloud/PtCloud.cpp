/*
 * Keeps one point per octree leaf, with the nodes in the cloud's own context and the records in a
 * pool that other clouds may share. Insert offers the tree a temporary and takes a pool slot only
 * when a new leaf results; Drop unlinks, marks, then frees. Gaining or losing a leaf sets stale_,
 * so the next GetPoints rebuilds its pointer list, and with tracking on the change waits in
 * statuses_ for PopChange. Image and region queries pose node centres and prune whole subtrees.
 * Read replays a cache file through Insert, so its points merge with those already held.
 */
#include "engine/core/cloud/PtCloud.h"

#include "engine/core/cloud/OctreeLeafIterator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/util/Log.h"
#include "engine/core/util/ProcessCritical.h"
#include "engine/core/config/SystemParameters.h"

namespace quarra {

// SlabOf computes the row from z and never reads zFrom or zTo, so the rows must stay in ascending
// z with the inner borders 3 apart. The outer two rows also serve whatever lies beyond them.
const std::array<ScanVolumeSlabs::Slab, 6> ScanVolumeSlabs::kSlabs = {{
    {-11.0f, -6.0f, 8.347f, 7.393f},
    {-6.0f, -3.0f, 8.173f, 7.196f},
    {-3.0f, 0.0f, 8.0f, 7.0f},
    {0.0f, 3.0f, 7.827f, 6.804f},
    {3.0f, 6.0f, 7.653f, 6.607f},
    {6.0f, 11.0f, 7.364f, 6.279f},
}};

int ScanVolumeSlabs::SlabOf(float z) {
  // z = 4 gives floor(1.33) + 3 = 4, the row from 3 to 6; z = 20 gives 9, clamped to 5. NaN passes
  // through the clamp and must be caught before the cast, which is undefined for it.
  const float s = std::clamp(std::floor(z / 3.0f) + 3.0f, 0.0f, 5.0f);
  return std::isnan(s) ? 0 : static_cast<int>(s);
}

bool ScanVolumeSlabs::Rejects(float x, float y, float z, float radius, float minDepth) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return true;
  if (minDepth > z + radius) return true;
  const Slab& slab = kSlabs[SlabOf(z)];
  // The radius widens the limits: at z = 1 the x limit is 7.827, so x = 9 is rejected with radius
  // 0.5 (8.5 is beyond it) and kept with radius 1.5 (7.5 is not).
  return x - radius > slab.xLimit || x + radius < -slab.xLimit || y - radius > slab.yLimit ||
         y + radius < -slab.yLimit;
}

std::shared_ptr<PointPool> CreatePointPool(PoolHeap* heap) {
  return std::make_shared<PointPool>("points", heap);
}

namespace {

struct Vec3 {
  float x, y, z;
};

Vec3 Transform(const Matrix4x4& m, float x, float y, float z) {
  float v[3];
  m.TransformPoint(x, y, z, v);
  return {v[0], v[1], v[2]};
}

// A node's centre in world units.
Vec3 Centre(const Octree& node, float cellSize) {
  // Node coordinates and size count cells from the low corner: x = 4, size = 2 and a cell size of
  // 0.5 put the centre at (4 + 1) * 0.5 = 2.5.
  const float h = node.size * 0.5f;
  return {(node.x + h) * cellSize, (node.y + h) * cellSize, (node.z + h) * cellSize};
}

Vec3 CameraCentre(const Octree& node, float cellSize, const Matrix4x4& pose) {
  const Vec3 c = Centre(node, cellSize);
  return Transform(pose, c.x, c.y, c.z);
}

// Camera position to a pixel: projected by the camera model, scaled, truncated.
bool ToPixel(const Vec3& c, float scaleX, float scaleY, int width, int height, int& u, int& w) {
  float column = 0.0f, row = 0.0f, code = 0.0f;
  SystemParameters::Instance().Calibration().Project(Point3f{c.x, c.y, c.z}, column, row, code);
  const float fu = std::trunc(column * scaleX), fw = std::trunc(row * scaleY);
  // Tested as floats, because casting NaN or an out-of-range value to int is undefined; the
  // negated form also turns NaN away. A column of -0.4 truncates to -0 and so counts as pixel 0.
  if (!(fu >= 0.0f && fu < static_cast<float>(width) && fw >= 0.0f && fw < static_cast<float>(height)))
    return false;
  u = static_cast<int>(fu);
  w = static_cast<int>(fw);
  return true;
}

// Asked of inner nodes too: the queries below take null content as an empty subtree and do not
// descend.
bool HasContent(const Octree& node) { return node.content != nullptr; }

}  // namespace

PtCloud::PtCloud(const PtCloudParameters& parameters, PoolHeap* heap)
    : parameters_(parameters), context_(parameters.pointSpacing, heap), pool_(CreatePointPool(heap)) {}

PtCloud::PtCloud(const PtCloudParameters& parameters, std::shared_ptr<PointPool> pool)
    : parameters_(parameters),
      context_(parameters.pointSpacing, nullptr),
      pool_(pool ? std::move(pool) : CreatePointPool()) {}

// Goes through Clear so that slots in a shared pool return to it; the other holders would
// otherwise keep them occupied.
PtCloud::~PtCloud() { Clear(); }

// Uses the point only for its cell: the new root is an empty one-cell leaf, and storing the point
// is left to the insert that follows.
bool PtCloud::InitializeOctree(const Point& point) {
  if (root_) return true;
  OctreeCell cell;
  if (!context_.CellOf(point, cell)) {
    QLOG_ERROR("PtCloud::InitializeOctree: point ({}, {}, {}) has no cell within 16-bit coordinates",
               point.x, point.y, point.z);
    return false;
  }
  Octree* node = context_.Cells().Allocate();
  if (!node) {
    QLOG_ERROR("failed to allocate octree");
    return false;
  }
  node->x = static_cast<std::int16_t>(cell[0]);
  node->y = static_cast<std::int16_t>(cell[1]);
  node->z = static_cast<std::int16_t>(cell[2]);
  node->size = 1;
  node->content = nullptr;
  root_ = node;
  return true;
}

std::int32_t PtCloud::Insert(const Point& point) {
  OctreeCell cell;
  if (!context_.CellOf(point, cell)) {
    // A non-finite position or one beyond 16-bit cells has no leaf to go to.
    QLOG_ERROR("PtCloud::Insert: point ({}, {}, {}) is not finite or lies beyond the cell range",
               point.x, point.y, point.z);
    return -1;
  }
  if (!root_ && !InitializeOctree(point)) return -1;
  Point copy = point;
  OctreeInsertSlot slot;
  // The returned pointer tells the cases apart: &copy means a new leaf now holds the temporary,
  // another address is the stored point it merged into, and null means nothing was kept.
  Point* held = Octree::Insert(root_, cell, &copy, context_, slot);
  if (!held) return -1;
  // Only the first occupied child of a 2-cell parent reports its changes.
  bool representative = true;
  // With child 2 occupied, an insert into child 5 goes unreported; with children 0 to 4 empty it
  // is reported. A leaf without a parent always reports.
  if (slot.parent)
    for (int i = 0; i < slot.index && representative; ++i)
      representative = !(slot.parent->child[i] && HasContent(*slot.parent->child[i]));

  // A merge takes no pool slot and leaves count_ and stale_ alone, since the listed pointers still
  // stand for the same leaves.
  if (held != &copy) {
    if (tracking_ && representative) SetStatus(held->index, kStatusChanged);
    return held->index;
  }
  Point* stored = pool_->Allocate();
  if (!stored) {
    QLOG_ERROR("failed to allocate memory pool points");
    Octree::Remove(root_, &copy, context_);  // the leaf must not keep the temporary
    return -1;
  }
  *stored = copy;
  ++count_;
  // Set after the record is copied, because the copy brings along whatever index the caller's
  // point had.
  stored->index = pool_->Index(stored);
  *slot.leaf = stored;
  if (tracking_ && representative) SetStatus(stored->index, kStatusAdded);
  stale_ = true;
  return stored->index;
}

void PtCloud::SetStatus(std::int32_t index, std::uint8_t status) {
  if (!statuses_.Cover(index) || !statuses_.Set(index, status))
    QLOG_ERROR("PtCloud: no status for point {}", index);
}

bool PtCloud::PopChange(Change& out) {
  if (!statuses_.Pop(out.kind, out.index)) return false;
  // The value is read now, not when the change was recorded, so several merges show up as their
  // latest result. Where the pool yields no point, a default one is returned and only kind and
  // index carry meaning.
  const Point* p = pool_->At(out.index);
  out.value = p ? *p : Point();
  return true;
}

bool PtCloud::Drop(Point* point) {
  if (!root_ || !point || !Octree::Remove(root_, point, context_)) return false;
  // Reported only once the tree let it go: a refused removal leaves a live point.
  if (tracking_) SetStatus(point->index, kStatusRemoved);
  // Freed last: the tree and the status both still need the point and its index.
  pool_->Free(point);
  --count_;
  stale_ = true;
  return true;
}

bool PtCloud::Remove(Point* point) { return Drop(point); }

void PtCloud::Clear() {
  // A pool no one else holds is emptied at once; a shared one gets back only this
  // cloud's slots.
  if (pool_.use_count() == 1) {
    pool_->Reset();
  } else {
    // Must run before the context is reset, since the walk goes through the tree's nodes. No
    // removal status is set for these points.
    for (auto it = Begin(); !(it == End()); it.Next()) pool_->Free(it.Current());
  }
  statuses_.Reset();
  if (root_) {
    context_.Reset();
    root_ = nullptr;
  }
  count_ = 0;
  list_.clear();
  stale_ = true;
}

void PtCloud::Recycle() {
  // Recycling a shared pool would take the other clouds' points with it, hence the fallback to
  // Clear.
  if (pool_.use_count() != 1) {
    Clear();
    return;
  }
  pool_->Recycle();
  statuses_.Recycle();
  context_.Recycle();
  root_ = nullptr;
  count_ = 0;
  list_.clear();
  stale_ = true;
}

const std::vector<Point*>& PtCloud::GetPoints() {
  InProcessCritical([this] {
    // Checked inside the critical section, so a worker that waited finds the list already rebuilt
    // and leaves it alone while others read it.
    if (!stale_) return;
    try {
      list_.clear();
      list_.reserve(static_cast<std::size_t>(count_));
      AppendLeafPoints(root_, list_);
      // Cleared only after a complete rebuild. When memory runs out the caller gets an empty list,
      // whatever count_ says, and the next call tries again.
      stale_ = false;
    } catch (const std::bad_alloc&) {
      QLOG_ERROR("PtCloud::GetPoints: no memory for the list of {} points", count_);
      list_.clear();
    }
  });
  return list_;
}

// Copies the pointers, not the points: the caller's list survives a later rebuild, but its entries
// still refer to pool slots.
void PtCloud::CopyPoints(std::vector<Point*>& out) { out = GetPoints(); }

bool PtCloud::Search(OctreeQuery& query) const {
  return root_ && Octree::Search(root_, query, context_);
}

void PtCloud::MarkAllChanged() {
  if (!tracking_) return;
  for (auto it = Begin(); !(it == End()); it.Next()) {
    const std::int32_t index = it.Current()->index;
    // Relies on the numeric order of the statuses: one at or above kStatusAdded is still pending
    // and must not be overwritten, or a new point would be reported as merely changed. Unlike
    // Insert, this does not skip points behind an occupied lower sibling.
    if (statuses_.Get(index) < kStatusAdded) SetStatus(index, kStatusChanged);
  }
}

bool PtCloud::AnyCellInRegions(const Octree* root, float cellSize, const Matrix4x4& pose,
                               const Circles3D& regions) {
  bool hit = false;
  Octree::Traverse(const_cast<Octree*>(root), [&](const Octree& node) {
    // Returning false keeps the traversal from descending, so after a hit the remaining nodes it
    // offers are turned away at once.
    if (hit || !HasContent(node)) return false;
    if (node.size > 8) return true;
    const Vec3 c = CameraCentre(node, cellSize, pose);
    const float p[3] = {c.x, c.y, c.z};
    hit = InCircleRegions(regions, p);
    return false;
  });
  return hit;
}

bool PtCloud::ProjectsIntoImage(const Matrix4x4& pose, int level, int width, int height, float scaleX,
                                float scaleY) const {
  const float cellSize = context_.CellSize();
  // Takes itself as a parameter because a lambda cannot name itself. With level 4, an 8-cell node
  // passes the question to its children and a 4-cell node answers by its own centre; the first
  // visible one ends the search.
  auto visible = [&](auto& self, const Octree& node) -> bool {
    if (!HasContent(node)) return false;
    if (node.size > level) {
      const OctreeChildren* children = node.Children();
      if (!children) return false;
      for (const Octree* child : children->child)
        if (child && self(self, *child)) return true;
      return false;
    }
    int u = 0, w = 0;
    return ToPixel(CameraCentre(node, cellSize, pose), scaleX, scaleY, width, height, u, w);
  };
  return root_ && visible(visible, *root_);
}

void PtCloud::RemoveByDepthImage(const Matrix4x4& pose, const DepthRemovalInput& input) {
  const TImage<Point, 2>* depth = input.depthImage;
  if (!root_ || count_ == 0 || !depth || !depth->GetData()) return;
  const int width = depth->GetDim(0), height = depth->GetDim(1);
  const float cellSize = context_.CellSize();
  const float tolerance = 8.0f * cellSize * 0.866f;
  const float minDepth = SystemParameters::Instance().Camera().zMin;

  // Collected first and dropped later, because Drop changes the tree that the traversal is still
  // walking.
  std::vector<Point*> doomed;
  Octree::Traverse(root_, [&](const Octree& node) {
    const float h = node.size * 0.5f * cellSize;
    const Vec3 c = CameraCentre(node, cellSize, pose);
    // Large nodes only steer the descent. The first node at or below the threshold is handled
    // whole, with the single pixel its centre falls on deciding for its subtree.
    if (node.size > input.sizeThreshold) return !ScanVolumeSlabs::Rejects(c.x, c.y, c.z, 1.414f * h, minDepth);

    int u = 0, w = 0;
    if (!ToPixel(c, input.pixelScaleX, input.pixelScaleY, width, height, u, w)) return false;
    const Point& pixel = depth->GetData()[u + static_cast<std::size_t>(width) * w];
    // Depth grows away from the camera: a node whose centre lies at least half its edge in front
    // of the measured surface is left alone, as is one whose pixel has no positive weight.
    if (!(pixel.weight > 0.0f) || c.z <= pixel.z - h) return false;
    float limit = minDepth;
    if (!input.useVolumeLimit) {
      const TImage<std::int32_t, 2>* tiles = input.tileTable;
      if (!tiles || !tiles->GetData() || !(input.tileWidth > 0.0f) || !(input.tileHeight > 0.0f)) return false;
      // With 64-pixel tiles, pixel (130, 70) falls in tile (2, 1); in a table 10 tiles wide that
      // is entry 2 + 10 * 1 = 12.
      const float tu = std::floor(u / input.tileWidth), tw = std::floor(w / input.tileHeight);
      if (!(tu >= 0.0f && tu < tiles->GetDim(0) && tw >= 0.0f && tw < tiles->GetDim(1))) return false;
      limit = static_cast<float>(
          tiles->GetData()[static_cast<std::size_t>(tu) + static_cast<std::size_t>(tiles->GetDim(0)) *
                                                               static_cast<std::size_t>(tw)]);
    }
    // Confidence buys removals: weight 3 times factor 2 gives 6. Points of weight 2.5 bring it to
    // 3.5, 1 and -1.5, so three go; the last may overspend.
    float budget = pixel.weight * input.weightFactor;
    if (!(budget > 0.0f)) return false;

    // Depth first through the node's subtree until the budget is spent.
    std::array<const Octree*, 8 * 16> stack;
    int top = 0;
    stack[top++] = &node;
    while (top > 0 && budget > 0.0f) {
      const Octree& n = *stack[--top];
      if (!n.IsLeaf()) {
        const float hn = n.size * 0.5f * cellSize;
        const Vec3 cn = CameraCentre(n, cellSize, pose);
        // Skips a subtree too near to qualify. With 0.1 cells the tolerance is about 0.69; for a
        // surface at 5, a 4-cell node centred at 5.3 reaches 5.5, short of 5.69.
        if (limit > hn + cn.z || hn + cn.z < pixel.z + tolerance ||
            ScanVolumeSlabs::Rejects(cn.x, cn.y, cn.z, 1.414f * hn, minDepth))
          continue;
        if (const OctreeChildren* children = n.Children())
          for (int i = 7; i >= 0; --i)
            if (children->child[i] && top < static_cast<int>(stack.size())) stack[top++] = children->child[i];
        continue;
      }
      Point* p = n.LeafPoint();
      if (!p) continue;
      // The decision uses the point's own position, not its cell's centre.
      const float z = Transform(pose, p->x, p->y, p->z).z;
      if (z >= limit && z >= pixel.z + tolerance) {
        doomed.push_back(p);
        budget -= p->weight;
      }
    }
    return false;  // handled: never descend below it
  });
  // Unlinked after the walk, so that no pruned node is visited again.
  for (Point* p : doomed) Drop(p);
}

bool PtCloud::Write(std::FILE* file) const {
  if (!file) return false;
  // The count goes out ahead of the records, so the walk must deliver exactly count_ of them; the
  // comparison after the loop catches a shortfall. A failure leaves a partial section in the file.
  const std::int32_t version = 1, count = count_;
  bool ok = std::fwrite(&version, 4, 1, file) == 1 && std::fwrite(&count, 4, 1, file) == 1;
  std::int32_t written = 0;
  for (auto it = Begin(); ok && !(it == End()); it.Next()) {
    ok = WritePoint(*it.Current(), file);
    written += ok ? 1 : 0;
  }
  const std::uint8_t end = 0;
  ok = ok && std::fwrite(&end, 1, 1, file) == 1;
  if (written != count_) {
    QLOG_ERROR("Failed to write point cloud!");
    return false;
  }
  return ok;
}

// A failure does not roll back: points inserted before it stay in the cloud.
bool PtCloud::Read(std::FILE* file) {
  if (!file) return false;
  std::int32_t version = 0;
  if (std::fread(&version, 4, 1, file) != 1 || version > 1) {
    QLOG_ERROR("The file is exported with newer point cloud version {} than current version {}", version, 1);
    return false;
  }
  std::int32_t count = 0;
  if (std::fread(&count, 4, 1, file) != 1) return false;
  if (count < 0) {
    QLOG_ERROR("PtCloud::Read: negative point count {}", count);
    return false;
  }
  const PointLayout layout = GetPointVersion(version);
  // Records are taken one at a time: the count is never trusted with memory.
  std::int64_t bad = 0;
  // Only the last record's fate decides the result. If the second of three is refused, the read
  // still succeeds once the third is inserted and the end byte is 0.
  bool lastRefused = false;
  for (std::int32_t i = 0; i < count; ++i) {
    Point p;
    if (!ReadPoint(p, file, layout)) {
      ++bad;  // the file ends here: the remaining records cannot be read either
      lastRefused = true;
      break;
    }
    const double n2 = static_cast<double>(p.nx) * p.nx + static_cast<double>(p.ny) * p.ny +
                      static_cast<double>(p.nz) * p.nz;
    // Compares the squared normal length: (0.6, 0.8, 0) gives 1.0 and passes, (0.8, 0.8, 0) gives
    // 1.28 and is refused. A zero normal passes.
    if (n2 >= 1.1) {
      ++bad;
      lastRefused = true;
      continue;
    }
    // NaN compares false here and is left for Insert to refuse.
    if (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) >= 1000000.0f) {
      QLOG_ERROR("PointCloud: Invalid point read ({}, {}, {})", p.x, p.y, p.z);
      lastRefused = true;
      continue;
    }
    // A merged point counts as accepted, so the cloud may grow by fewer points than the file's
    // count.
    lastRefused = Insert(p) < 0;
  }
  if (bad > 0) QLOG_WARN("PointCloud::Read, nBadPoints={}", bad);
  if (lastRefused) return false;
  std::uint8_t end = 1;
  return std::fread(&end, 1, 1, file) == 1 && end == 0;
}

}  // namespace quarra
