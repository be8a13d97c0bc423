#include "pedestal/app/SelectRegionRenderer.h"

#include <vtkCamera.h>
#include <vtkProperty.h>

void SelectRegionRenderer::Update()
{
    std::shared_ptr<PolyDataMapper> record;
    std::uint64_t modelId = 0;
    if (auto jaw = dataSet_ ? dataSet_->GetJaw(upper_) : nullptr; jaw && jaw->model && scene_) {
        modelId = jaw->model->id;
        record = scene_->FindMapper(PWScene::MapperKey(modelId));
    }
    if (!record) {
        if (actor_) {
            renderer_->RemoveActor(actor_);
            actor_ = nullptr;
        }
        shownModel_ = 0;
        return;
    }
    if (!actor_) {
        actor_ = vtkSmartPointer<vtkActor>::New();
        auto* p = actor_->GetProperty();
        p->SetColor(191 / 255.0, 191 / 255.0, 95 / 255.0);
        p->SetAmbient(0.5);
        p->SetDiffuse(0.4);
        p->SetSpecular(0.1);
        p->SetSpecularPower(100);
        p->SetSpecularColor(1.0, 1.0, 1.0);
        renderer_->AddActor(actor_);
    }
    // Mappers are rebuilt when the models change: always draw the current one.
    actor_->SetMapper(record->mapper);
    if (shownModel_ != modelId) {
        shownModel_ = modelId;
        ResetView();
    }
}

void SelectRegionRenderer::ResetView()
{
    renderer_->ResetCamera();
    auto* camera = renderer_->GetActiveCamera();
    double focal[3];
    camera->GetFocalPoint(focal);
    const double d = camera->GetDistance();
    // The marked side of a jaw faces the teeth: -z for the upper jaw, +z for the lower.
    const double dz = upper_ ? -1.0 : 1.0;
    camera->SetPosition(focal[0], focal[1], focal[2] + d * dz);
    camera->SetViewUp(0.0, upper_ ? 1.0 : -1.0, 0.0);
    renderer_->ResetCameraClippingRange();
}
