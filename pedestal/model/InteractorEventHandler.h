#pragma once

class vtkInteractorStyle;
class BasicInteractorStyle;

// Buttons held and press positions, kept by the interaction style and handed to
// its handler with every mouse event (display pixels, VTK convention).
struct InteractorEventState {
    bool middleDown = false;
    bool leftDown = false;
    bool rightDown = false;
    int x = 0;
    int y = 0;
    int middlePressX = 0;
    int middlePressY = 0;
    int leftPressX = 0;
    int leftPressY = 0;
    int rightPressX = 0;
    int rightPressY = 0;
    BasicInteractorStyle* style = nullptr;
};

// What a page's tool does with the mouse before the camera gets the event. This
// plain handler consumes nothing, which leaves only the camera interaction.
class InteractorEventHandler
{
public:
    virtual ~InteractorEventHandler() = default;

    // Takes the event position into `state` and makes the renderer under it the
    // style's current renderer.
    virtual void UpdateEvent(InteractorEventState& state, BasicInteractorStyle* style);
    // Each returns true when it consumed the event.
    virtual bool OnMouseMove(InteractorEventState&) { return false; }
    virtual bool OnLeftButtonDown(InteractorEventState&) { return false; }
    virtual bool OnLeftButtonUp(InteractorEventState&) { return false; }
    virtual bool OnMiddleButtonDown(InteractorEventState&) { return false; }
    virtual bool OnMiddleButtonUp(InteractorEventState&) { return false; }
    virtual bool OnRightButtonDown(InteractorEventState&) { return false; }
    virtual bool OnRightButtonUp(InteractorEventState&) { return false; }
    virtual bool OnMouseWheelForward(InteractorEventState&) { return false; }
    virtual bool OnMouseWheelBackward(InteractorEventState&) { return false; }
};
