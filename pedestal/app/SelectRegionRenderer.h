#pragma once
#include <memory>

#include "pedestal/app/PWRendererBase.h"
#include "pedestal/app/RenderOptions.h"

// Draws the jaws that the options select, with their region marks, through the
// scene's shared mappers.
class SelectRegionRenderer : public PWRendererBase<SelectRegionRenderOptions>
{
public:
    SelectRegionRenderer() { renderer_->SetLayer(0); }

    void Update() override;
    // Looks at the jaw along the options' camera direction preset, all of it in view.
    void ResetView() override;
    // The actor of the jaw drawn by the last update; empty when there was none.
    const std::shared_ptr<ActorBase>& GetModelActor() const { return modelActor_; }
    using PWRendererBase::GetModelActor;

private:
    std::shared_ptr<ActorBase> modelActor_;
};
