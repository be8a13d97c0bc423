/*
 * Connects one VTK render window to a Qt widget and keeps the renderers, mappers and actors that
 * are looked up by name. BindWidget gives the window and its interaction style to the widget
 * stored by SetWidget, so it does nothing until a live widget has been set. Renderers and mappers
 * are held by shared ownership, while shared actors are held weakly and disappear with their last
 * outside owner.
 */
#include "pedestal/model/SceneBase.h"

#include <algorithm>

#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

SceneBase::SceneBase()
    : renderWindow_(vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New()),
      interactorStyle_(vtkSmartPointer<BasicInteractorStyle>::New()),
      mappers_(8),
      sharedActors_(8)
{
    mappers_.max_load_factor(1.0f);
    sharedActors_.max_load_factor(1.0f);
}

SceneBase::~SceneBase() = default;

void SceneBase::BindWidget()
{
    if (!widget_) {
        return;
    }
    widget_->setRenderWindow(renderWindow_);
    // The interactor is looked up only after the widget has received the window; without one the
    // style is not installed.
    if (auto* iren = renderWindow_->GetInteractor()) {
        iren->SetInteractorStyle(interactorStyle_);
    }
}

void SceneBase::UnbindWidget()
{
    if (widget_) {
        widget_->setRenderWindow(nullptr);
    }
}

bool SceneBase::IsBound() const
{
    // Comparing the windows also gives false when the widget has since been given another render
    // window.
    return widget_ && widget_->renderWindow() == renderWindow_;
}

void SceneBase::Render()
{
    if (renderWindow_) {
        renderWindow_->Render();
    }
}

void SceneBase::AddRenderer(const std::shared_ptr<RendererBase>& renderer)
{
    // Refusing null and repeated renderers keeps this list in step with the window's own, so one
    // removal undoes one addition.
    if (!renderer || std::find(renderers_.begin(), renderers_.end(), renderer) != renderers_.end()) {
        return;
    }
    renderWindow_->AddRenderer(renderer->GetRenderer());
    renderers_.push_back(renderer);
}

void SceneBase::RemoveRenderer(const std::shared_ptr<RendererBase>& renderer)
{
    auto it = std::find(renderers_.begin(), renderers_.end(), renderer);
    if (it == renderers_.end()) {
        return;
    }
    renderWindow_->RemoveRenderer(renderer->GetRenderer());
    renderers_.erase(it);
}

std::shared_ptr<RendererBase> SceneBase::FindRenderer(const std::string& name) const
{
    // AddRenderer does not check names for uniqueness; among equal names the one added first is
    // found.
    for (const auto& r : renderers_) {
        if (r->GetName() == name) {
            return r;
        }
    }
    return {};
}

std::shared_ptr<RendererBase> SceneBase::FindRendererOf(vtkRenderer* renderer) const
{
    for (const auto& r : renderers_) {
        if (r->GetRenderer() == renderer) {
            return r;
        }
    }
    return {};
}

void SceneBase::SetMapper(const std::shared_ptr<PolyDataMapper>& mapper)
{
    if (mapper) {
        // A mapper with the same name is replaced. The key is a copy, so renaming a mapper later
        // does not move its entry.
        mappers_[mapper->name] = mapper;
    }
}

std::shared_ptr<PolyDataMapper> SceneBase::FindMapper(const std::string& name) const
{
    auto it = mappers_.find(name);
    return it == mappers_.end() ? nullptr : it->second;
}

void SceneBase::ShareActor(const std::string& name, const std::shared_ptr<ActorBase>& actor)
{
    sharedActors_[name] = actor;
}

std::shared_ptr<ActorBase> SceneBase::FindSharedActor(const std::string& name)
{
    auto it = sharedActors_.find(name);
    if (it == sharedActors_.end()) {
        return {};
    }
    // Locking gives the caller an owning reference. An expired entry is dropped here, on lookup;
    // until then HasSharedActorEntry still reports it.
    auto actor = it->second.lock();
    if (!actor) {
        sharedActors_.erase(it);
    }
    return actor;
}

void SceneBase::OnDataChanged(DataChangeReasons) {}
