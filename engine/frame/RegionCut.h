#pragma once
// Cuts of drawn polygons through a catalog's scanned points, with an undo history per
// catalog and the list of the polygons cut. Runs on the point-cloud worker: no other
// work may change the catalog's views meanwhile.
#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/geometry/Point.h"

namespace quarra {

class CatalogManagment;

class RegionCut {
 public:
  explicit RegionCut(CatalogManagment& catalogs) : catalogs_(catalogs) {}

  // Removes every point of the catalog's views that the polygon encloses (seen through
  // the region's projection); true when one went. The polygon is then recorded.
  bool Cut(int catalog, const PolygonRegion3D& region);
  // The selection and removal of Cut within the outline's box; a cut that removes
  // nothing leaves no step behind.
  bool CutPoints(int catalog, const PolygonRegion3D& region, const Box2D& box);
  // Puts back what the newest cut removed; false without history or catalog.
  bool Undo(int catalog);
  int CutCount(int catalog);
  // Appends the catalog's recorded polygons, oldest first.
  void GetCutRegions(int catalog, std::vector<PolygonRegion3D>& out) const;
  // Forgets the steps and polygons; the points stay cut.
  void ClearHistory(int catalog);
  // Every catalog's history and polygons.
  void ClearAll();

 private:
  struct Removal {
    std::int32_t view = -1;
    std::vector<Point> points;  // in selection order
  };
  using Step = std::vector<Removal>;

  CatalogManagment& catalogs_;
  std::map<int, std::vector<Step>> history_;
  std::map<int, std::vector<PolygonRegion3D>> polygons_;
};

}  // namespace quarra
