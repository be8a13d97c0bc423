/*
 * Routes mouse events to the installed handler first and moves the camera with what it leaves
 * over. Each event starts in Begin, which refreshes the shared state and the current renderer.
 * Button events just record what is held and where it was pressed; the camera drag itself is
 * decided in OnMouseMove from those flags.
 */
#include "pedestal/model/BasicInteractorStyle.h"

#include <cmath>

#include <vtkCallbackCommand.h>
#include <vtkObjectFactory.h>

vtkStandardNewMacro(BasicInteractorStyle);

BasicInteractorStyle::BasicInteractorStyle() : handler_(std::make_shared<InteractorEventHandler>()) {}

void BasicInteractorStyle::SetEventHandler(std::shared_ptr<InteractorEventHandler> handler)
{
    handler_ = handler ? std::move(handler) : std::make_shared<InteractorEventHandler>();
}

std::shared_ptr<InteractorEventHandler> BasicInteractorStyle::Begin()
{
    auto handler = handler_;
    handler->UpdateEvent(state_, this);
    return handler;
}

void BasicInteractorStyle::OnMouseMove()
{
    auto handler = Begin();
    // The renderer is tested after Begin because the handler's update may have changed it; it can
    // be null.
    if (handler->OnMouseMove(state_) || !CurrentRenderer) {
        return;
    }
    // With both buttons held, panning wins over rotating.
    if (state_.rightDown) {
        Pan();
    } else if (state_.leftDown) {
        Rotate();
    }
}

void BasicInteractorStyle::OnLeftButtonDown()
{
    // The handler runs before the press is recorded, so it still sees leftDown false and the
    // previous press position. The other buttons follow the same order.
    Begin()->OnLeftButtonDown(state_);
    state_.leftPressX = state_.x;
    state_.leftPressY = state_.y;
    state_.leftDown = true;
}

void BasicInteractorStyle::OnLeftButtonUp()
{
    // During this call leftDown is still true, which lets a handler recognise the end of a drag.
    Begin()->OnLeftButtonUp(state_);
    state_.leftDown = false;
}

void BasicInteractorStyle::OnMiddleButtonDown()
{
    Begin()->OnMiddleButtonDown(state_);
    state_.middleDown = true;
    state_.middlePressX = state_.x;
    state_.middlePressY = state_.y;
}

void BasicInteractorStyle::OnMiddleButtonUp()
{
    Begin()->OnMiddleButtonUp(state_);
    state_.middleDown = false;
}

void BasicInteractorStyle::OnRightButtonDown()
{
    Begin()->OnRightButtonDown(state_);
    state_.rightDown = true;
    state_.rightPressX = state_.x;
    state_.rightPressY = state_.y;
}

void BasicInteractorStyle::OnRightButtonUp()
{
    Begin()->OnRightButtonUp(state_);
    state_.rightDown = false;
}

void BasicInteractorStyle::Wheel(double direction)
{
    if (!CurrentRenderer) {
        return;
    }
    GrabFocus(EventCallbackCommand);
    StartDolly();
    // With VTK's default factors of 10 and 1 the exponent is 2 or -2: one notch forward dollies by
    // 1.21, one back by about 0.83, so the two cancel out.
    Dolly(std::pow(1.1, direction * 0.2 * MotionFactor * MouseWheelMotionFactor));
    EndDolly();
    ReleaseFocus();
}

void BasicInteractorStyle::OnMouseWheelForward()
{
    if (!Begin()->OnMouseWheelForward(state_)) {
        Wheel(1.0);
    }
}

void BasicInteractorStyle::OnMouseWheelBackward()
{
    if (!Begin()->OnMouseWheelBackward(state_)) {
        Wheel(-1.0);
    }
}
