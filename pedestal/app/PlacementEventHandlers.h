#pragma once
#include "pedestal/model/InteractorEventHandler.h"

// Turns or moves the pedestal placement by the arrow handle under a press;
// implemented by the pedestal creation page.
class IArrowPlacement
{
public:
    virtual ~IArrowPlacement() = default;
    // Turns the placement by +5 degrees (positive) or -5 about the picked axis.
    virtual void RotateByArrow(const InteractorEventState& event, bool positive) = 0;
    // Moves the placement one millimetre along (positive) or against the picked axis.
    virtual void TranslateByArrow(const InteractorEventState& event, bool positive) = 0;
};

// Rotate mode of the pedestal page: a left press turns forward, a right press
// back. Mouse moves stay with the camera.
class RotateEventHandler : public InteractorEventHandler
{
public:
    // `placement` is not owned; without one the presses change nothing.
    explicit RotateEventHandler(IArrowPlacement* placement) : placement_(placement) {}
    bool OnLeftButtonDown(InteractorEventState& state) override;
    bool OnRightButtonDown(InteractorEventState& state) override;

private:
    IArrowPlacement* placement_;
};

// Translate mode of the pedestal page: a left press moves back along the
// picked axis, a right press forward.
class TranslateEventHandler : public InteractorEventHandler
{
public:
    explicit TranslateEventHandler(IArrowPlacement* placement) : placement_(placement) {}
    bool OnLeftButtonDown(InteractorEventState& state) override;
    bool OnRightButtonDown(InteractorEventState& state) override;

private:
    IArrowPlacement* placement_;
};
