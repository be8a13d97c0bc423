/*
 * Lets MeshDirectionAdjust read a catalog's grouped views through the ArchViewSource interface and
 * stores the resulting score and matrix in the catalog. The stored score also acts as the done
 * mark: ComputeCatalogDirection returns early when it is above 0, and CatalogManagment::Swap sets
 * it back to 0 to have the work repeated.
 */
#include "engine/frame/CatalogDirection.h"

#include "engine/finishing/direction/MeshDirectionAdjust.h"

namespace quarra {

ArchViewSource::Registration GroupedViewsArchSource::RegistrationData() const {
  Registration out;
  for (const auto& [view, entries] : views_.GetViewImages()->Entries()) {
    std::vector<ViewRecord>& records = out[view];
    records.reserve(entries.size());
    for (const ViewImageEntry& entry : entries) records.push_back({entry.imageId, entry.pose});
  }
  return out;
}

ArchViewSource::Groups GroupedViewsArchSource::ViewGroups() const {
  Groups out;
  for (const auto& [index, view] : views_.Views()) {
    // An index that holds no view gets no group at all, rather than an empty one.
    if (!view) continue;
    PtCloud* cloud = view->GetPointCloud();
    out[index] = {*view->GetPose(), cloud->GetPointCount(), cloud->Parameters().pointSpacing};
  }
  return out;
}

void GroupedViewsArchSource::InsertPoints(PtCloud& target, unsigned skip) const {
  views_.ExportViewPoints(target, false, skip, false);
}

namespace {

void Adjust(GroupedViews& catalog, int type, Matrix4x4& matrix, float& score) {
  GroupedViewsArchSource source(catalog);
  MeshDirectionAdjust adjust;
  adjust.Compute(type, &source, matrix, score);
}

}  // namespace

void ComputeCatalogDirection(CatalogManagment& catalogs, int id) {
  GroupedViews* catalog = catalogs.Find(id);
  if (catalog == nullptr || catalog->GetDirectionScore() > 0.0f) return;
  Matrix4x4 matrix;
  float score = 0.0f;
  if (id == 0 || id == 1) {
    Adjust(*catalog, id, matrix, score);
  } else if (id == 3 || id == 4) {
    GroupedViews* jaw = catalogs.Find(id == 3 ? 0 : 1);
    if (jaw == nullptr) return;
    // The jaw keeps the result too, so catalog 3 coming after catalog 0 copies jaw 0's matrix
    // without computing again, provided that jaw's score is above 0.
    if (jaw->GetDirectionScore() <= 0.0f) {
      Adjust(*jaw, id, matrix, score);
      jaw->SetDirectionScore(score);
      jaw->SetDirectionMatrix(matrix);
    } else {
      score = jaw->GetDirectionScore();
      matrix = jaw->GetDirectionMatrix();
    }
  }
  catalog->SetDirectionScore(score);
  catalog->SetDirectionMatrix(matrix);
}

}  // namespace quarra
