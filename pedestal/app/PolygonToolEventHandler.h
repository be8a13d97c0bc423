#pragma once
#include "pedestal/app/SelectRegionEventHandler.h"

// The polygon tool of the design-region page: a left drag draws an outline in
// one view; releasing marks (mode 1) or unmarks (mode 2) the visible cells
// inside it. The camera does not move while it is active.
class PolygonToolEventHandler : public SelectRegionEventHandler
{
public:
    explicit PolygonToolEventHandler(int mode) : mode_(mode) {}

    bool OnMouseMove(InteractorEventState& state) override;
    bool OnLeftButtonDown(InteractorEventState& state) override;
    bool OnLeftButtonUp(InteractorEventState& state) override;
    bool OnMouseWheelForward(InteractorEventState&) override { return true; }
    bool OnMouseWheelBackward(InteractorEventState&) override { return true; }
    virtual bool AddPolygonPoint(InteractorEventState& state);

    int GetMode() const { return mode_; }

private:
    int mode_;
};
