#pragma once
#include "pedestal/app/PWRendererBase.h"
#include "pedestal/app/RenderOptions.h"

// Drawn over the jaw of its view (layer 1): the brush disc under the mouse and
// the outline of the polygon being drawn, both in the overlay's own plane z = 0.
class SelectRegionOverlayRenderer : public PWRendererBase<SelectRegionRenderOptions>
{
public:
    SelectRegionOverlayRenderer() { renderer_->SetLayer(1); }

    void Update() override;
    void ResetView() override;

private:
    // The view's jaw: upper for the selection 1, lower for 2; none for both.
    bool ShowsJawOf(bool view) const;
    void DrawBrush();
    void DrawPolygon();
};
