/*
 * Turns presses into calls on the arrow placement, with opposite signs per mode: left is positive
 * when rotating and negative when translating. The handlers return true even without a placement,
 * so the result does not tell whether anything moved.
 */
#include "pedestal/app/PlacementEventHandlers.h"

bool RotateEventHandler::OnLeftButtonDown(InteractorEventState& state)
{
    if (placement_) {
        placement_->RotateByArrow(state, true);
    }
    return true;
}

bool RotateEventHandler::OnRightButtonDown(InteractorEventState& state)
{
    if (placement_) {
        placement_->RotateByArrow(state, false);
    }
    return true;
}

bool TranslateEventHandler::OnLeftButtonDown(InteractorEventState& state)
{
    if (placement_) {
        placement_->TranslateByArrow(state, false);
    }
    return true;
}

bool TranslateEventHandler::OnRightButtonDown(InteractorEventState& state)
{
    if (placement_) {
        placement_->TranslateByArrow(state, true);
    }
    return true;
}
