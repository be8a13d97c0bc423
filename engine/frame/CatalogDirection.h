#pragma once
// The standard pose of a jaw catalog (its direction matrix and score), computed from
// the catalog's grouped views by the direction adjustment of the finishing stage.
#include <memory>

#include "engine/finishing/direction/ArchViewSource.h"
#include "engine/frame/CatalogManagment.h"
#include "engine/frame/GroupedViews.h"

namespace quarra {

// The grouped views as the direction adjustment reads them: a group per view, the
// view's camera records (camera relative to the view) as its view records.
class GroupedViewsArchSource final : public ArchViewSource {
 public:
  explicit GroupedViewsArchSource(GroupedViews& views) : views_(views) {}
  Registration RegistrationData() const override;
  Groups ViewGroups() const override;
  void InsertPoints(PtCloud& target, unsigned skip) const override;

 private:
  GroupedViews& views_;
};

// Nothing when the catalog is missing or its stored score is above 0. Jaws 0 and 1
// are computed from their own views; the implant catalogs 3 and 4 take the result of
// their jaw (0 or 1), computing it there first (with the implant type) when the jaw
// has none, and nothing when the jaw is missing; any other catalog gets the identity
// and score 0.
void ComputeCatalogDirection(CatalogManagment& catalogs, int id);

}  // namespace quarra
