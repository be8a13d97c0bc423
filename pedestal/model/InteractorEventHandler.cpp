/*
 * Refreshes the event state from the style's interactor before a handler acts on it.
 */
#include "pedestal/model/InteractorEventHandler.h"

#include <vtkRenderWindowInteractor.h>

#include "pedestal/model/BasicInteractorStyle.h"

void InteractorEventHandler::UpdateEvent(InteractorEventState& state, BasicInteractorStyle* style)
{
    state.style = style;
    auto* iren = style ? style->GetInteractor() : nullptr;
    // Without an interactor the last position and renderer stay, though the style is already
    // stored.
    if (!iren) {
        return;
    }
    const int* position = iren->GetEventPosition();
    state.x = position[0];
    state.y = position[1];
    style->FindPokedRenderer(state.x, state.y);
}
