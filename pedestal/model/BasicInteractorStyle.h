#pragma once
#include <memory>

#include <vtkInteractorStyleTrackballCamera.h>

#include "pedestal/model/InteractorEventHandler.h"

// The scene's interaction style: a trackball camera, and the event handler that
// the current page installed.
class BasicInteractorStyle : public vtkInteractorStyleTrackballCamera
{
public:
    static BasicInteractorStyle* New();
    vtkTypeMacro(BasicInteractorStyle, vtkInteractorStyleTrackballCamera);

    // Installs `handler`; an empty pointer installs a plain handler (camera only).
    void SetEventHandler(std::shared_ptr<InteractorEventHandler> handler);
    const std::shared_ptr<InteractorEventHandler>& GetEventHandler() const { return handler_; }

protected:
    BasicInteractorStyle();
    ~BasicInteractorStyle() override = default;

private:
    std::shared_ptr<InteractorEventHandler> handler_;
    InteractorEventState state_;
};
