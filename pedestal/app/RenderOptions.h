#pragma once

// What a page tells the renderers of the design-region views.
struct SelectRegionRenderOptions {
    int jawSelection = 0;     // JawTypes: 1 upper, 2 lower, 3 both
    bool refresh = false;     // reset the view at the end of Update
    int cameraDirection = 0;  // preset of SelectRegionRenderer::ResetView
};

// What the pedestal creation page tells its renderer.
struct PreviewBaseRenderOptions {
    int jawSelection = 0;
    bool refresh = false;
    int cameraDirection = 0;  // written by the page, not read by the renderer
    bool joined = false;      // draw the joined pedestals instead of the free ones
    bool arrows = false;      // show the placement frame (axes and planes)
};
