#pragma once
#include "pedestal/app/SelectRegionEventHandler.h"

// The brush of the design-region page: a disc under the mouse that marks
// (mode 1) or unmarks (mode 2) the visible cells it is dragged over; the wheel
// sizes it. The camera does not move while it is active.
class BrushEventHandler : public SelectRegionEventHandler
{
public:
    explicit BrushEventHandler(int mode) : mode_(mode) {}

    bool OnMouseMove(InteractorEventState& state) override;
    bool OnLeftButtonDown(InteractorEventState& state) override;
    bool OnMouseWheelForward(InteractorEventState& state) override;
    bool OnMouseWheelBackward(InteractorEventState& state) override;
    virtual void Paint(InteractorEventState& state);

    int GetMode() const { return mode_; }

private:
    int mode_;
};
