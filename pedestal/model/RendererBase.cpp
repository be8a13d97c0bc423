/*
 * Keeps a VTK renderer in step with a map of named actors and an optional caption: replacing
 * either also takes the old prop out of the renderer.
 */
#include "pedestal/model/RendererBase.h"

#include <filesystem>

#include <QCoreApplication>

#include <vtkTextProperty.h>

RendererBase::RendererBase() : renderer_(vtkSmartPointer<vtkRenderer>::New())
{
    actors_.max_load_factor(1.0f);
    actors_.rehash(8);
    // Renderers of a view draw over each other's depth, not over a cleared one.
    renderer_->PreserveDepthBufferOn();
}

void RendererBase::SetTitle(const QString& text)
{
    // The caption is rebuilt on each call, so the old prop has to leave the renderer first.
    if (title_) {
        renderer_->RemoveViewProp(title_);
        title_ = nullptr;
    }
    if (text.isEmpty()) {
        return;
    }
    title_ = vtkSmartPointer<vtkTextActor>::New();
    auto* property = title_->GetTextProperty();
    const std::string font =
        (QCoreApplication::applicationDirPath() + "/fonts/NotoSansHans-Regular.otf").toStdString();
    // With an error code, a failed lookup does not throw; the caption then keeps its default font.
    std::error_code ec;
    if (std::filesystem::exists(font, ec)) {
        property->SetFontFamily(VTK_FONT_FILE);
        property->SetFontFile(font.c_str());
    }
    title_->GetPositionCoordinate()->SetCoordinateSystemToNormalizedViewport();
    title_->SetInput(text.toUtf8().constData());
    property->SetFontSize(18);
    property->SetColor(10 / 255.0, 10 / 255.0, 10 / 255.0);
    property->SetBackgroundColor(135 / 255.0, 206 / 255.0, 235 / 255.0);
    renderer_->AddViewProp(title_);
}

void RendererBase::AddActor(std::shared_ptr<ActorBase> actor)
{
    if (!actor) {
        return;
    }
    // A new name creates an empty slot, hence the null test below. An actor without a prop is
    // stored but draws nothing.
    auto& slot = actors_[actor->name];
    if (slot && slot != actor && slot->prop) {
        renderer_->RemoveViewProp(slot->prop);
    }
    slot = actor;
    if (actor->prop) {
        renderer_->AddViewProp(actor->prop);
    }
}

std::shared_ptr<ActorBase> RendererBase::GetActor(const std::string& name)
{
    // A lookup with [] would add an empty entry for an unknown name and raise ActorCount.
    auto it = actors_.find(name);
    return it == actors_.end() ? nullptr : it->second;
}
