#pragma once
#include <array>
#include <memory>

#include <vtkIdList.h>

#include "pedestal/app/SelectRegionOverlayRenderer.h"
#include "pedestal/app/SelectRegionRenderer.h"
#include "pedestal/model/InteractorEventHandler.h"

// The jaw view under the mouse on the design-region page: its model renderer,
// its overlay and whether it is the upper jaw's.
struct RegionView {
    bool upper = true;
    std::shared_ptr<SelectRegionRenderer> model;
    std::shared_ptr<SelectRegionOverlayRenderer> overlay;
};

// The design-region page's plain handler: it makes the jaw's model renderer the
// style's current renderer when the pick finds the overlay drawn above it, and
// leaves the camera interaction alone.
class SelectRegionEventHandler : public InteractorEventHandler
{
public:
    void SetRenderers(std::shared_ptr<SelectRegionRenderer> upperModel,
                      std::shared_ptr<SelectRegionOverlayRenderer> upperOverlay,
                      std::shared_ptr<SelectRegionRenderer> lowerModel,
                      std::shared_ptr<SelectRegionOverlayRenderer> lowerOverlay);
    void UpdateEvent(InteractorEventState& state, BasicInteractorStyle* style) override;

protected:
    // The view of the style's current renderer; false when it is none of ours.
    bool FindView(const InteractorEventState& state, RegionView& view) const;
    // Display (x, y) to the overlay's world plane z = 0, and back.
    static std::array<double, 3> DisplayToWorld(const RegionView& view, int x, int y);
    static std::array<int, 2> WorldToDisplay(const RegionView& view, const double world[3]);
    // Marks (mode 1) or unmarks (mode 2) every cell around the points `ids` of
    // the view's jaw, in one change of that jaw.
    void MarkCells(const RegionView& view, int mode, vtkIdList* ids) const;
    // The jaw mesh of `view` when it carries its cell marks.
    vtkPolyData* MarkedMesh(const RegionView& view) const;
    PWDataSet* DataSet() const;

    std::shared_ptr<SelectRegionRenderer> upperModel_;
    std::shared_ptr<SelectRegionOverlayRenderer> upperOverlay_;
    std::shared_ptr<SelectRegionRenderer> lowerModel_;
    std::shared_ptr<SelectRegionOverlayRenderer> lowerOverlay_;
};
