#include "pedestal/model/BasicInteractorStyle.h"

#include <vtkObjectFactory.h>

vtkStandardNewMacro(BasicInteractorStyle);

BasicInteractorStyle::BasicInteractorStyle() : handler_(std::make_shared<InteractorEventHandler>()) {}

void BasicInteractorStyle::SetEventHandler(std::shared_ptr<InteractorEventHandler> handler)
{
    handler_ = handler ? std::move(handler) : std::make_shared<InteractorEventHandler>();
}
