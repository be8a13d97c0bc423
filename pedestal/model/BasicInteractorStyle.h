#pragma once
#include <memory>

#include <vtkInteractorStyleTrackballCamera.h>

#include "pedestal/model/InteractorEventHandler.h"

// The scene's interaction style: a trackball camera that first offers every
// mouse event to the handler the current page installed.
class BasicInteractorStyle : public vtkInteractorStyleTrackballCamera
{
public:
    static BasicInteractorStyle* New();
    vtkTypeMacro(BasicInteractorStyle, vtkInteractorStyleTrackballCamera);

    // Installs `handler`; an empty pointer installs a plain handler (camera only).
    void SetEventHandler(std::shared_ptr<InteractorEventHandler> handler);
    const std::shared_ptr<InteractorEventHandler>& GetEventHandler() const { return handler_; }
    const InteractorEventState& GetEventState() const { return state_; }

    void OnMouseMove() override;
    void OnLeftButtonDown() override;
    void OnLeftButtonUp() override;
    void OnMiddleButtonDown() override;
    void OnMiddleButtonUp() override;
    void OnRightButtonDown() override;
    void OnRightButtonUp() override;
    void OnMouseWheelForward() override;
    void OnMouseWheelBackward() override;

protected:
    BasicInteractorStyle();
    ~BasicInteractorStyle() override = default;

private:
    // The handler in use for one event: a handler that replaces itself from
    // inside an event stays alive until that event is done.
    std::shared_ptr<InteractorEventHandler> Begin();
    void Wheel(double direction);

    std::shared_ptr<InteractorEventHandler> handler_;
    InteractorEventState state_;
};
