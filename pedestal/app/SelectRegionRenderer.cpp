/*
 * Requests an actor for each selected jaw between MarkActorsUnused and SweepActors, and keeps one
 * of them for GetModelActor. A refresh flag in the options then places the camera along one of six
 * axis directions.
 */
#include "pedestal/app/SelectRegionRenderer.h"

#include <vtkCamera.h>

void SelectRegionRenderer::Update()
{
    MarkActorsUnused();
    modelActor_ = nullptr;
    const int selection = options_ ? options_->jawSelection : 0;
    for (const bool upper : {true, false}) {
        if ((selection & (upper ? 1 : 2)) == 0 || !dataSet_) {
            continue;
        }
        auto jaw = dataSet_->GetJaw(upper);
        if (jaw && jaw->model) {
            // With both jaws selected the lower one comes last, so its actor is the one kept.
            if (auto actor = GetModelActor(*jaw->model, 1.0)) {
                modelActor_ = actor;
            }
        }
    }
    SweepActors();
    if (options_ && options_->refresh) {
        ResetView();
    }
}

void SelectRegionRenderer::ResetView()
{
    struct Preset {
        double direction[3];
        double up[3];
    };
    static const Preset presets[] = {
        {{-1, 0, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, 0, -1}}, {{0, 0, -1}, {0, 1, 0}},
        {{0, 0, 1}, {0, -1, 0}},  {{0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, -1}},
    };
    const int preset = options_ ? options_->cameraDirection : 0;
    const Preset none{{0, 0, 0}, {0, 0, 0}};
    // Presets count from 1: a value of 3 picks presets[2], seen from -z with y up.
    const Preset& p = preset >= 1 && preset <= 6 ? presets[preset - 1] : none;
    renderer_->ResetCamera();
    auto* camera = renderer_->GetActiveCamera();
    double focal[3];
    camera->GetFocalPoint(focal);
    // ResetCamera has just fitted this distance, so only the direction changes below.
    const double d = camera->GetDistance();
    camera->SetPosition(focal[0] + d * p.direction[0], focal[1] + d * p.direction[1], focal[2] + d * p.direction[2]);
    camera->SetViewUp(p.up);
    renderer_->ResetCameraClippingRange();
}
