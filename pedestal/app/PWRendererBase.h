#pragma once
#include <memory>
#include <string>

#include "pedestal/app/Renderer.h"
#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/PWScene.h"

// A renderer of the program's scene: actors rebuilt by mark and sweep over their
// names on every update, and shared with the scene's other renderers by name,
// so that actors, colours and cameras survive between updates.
template <typename TOptions>
class PWRendererBase : public Renderer<PWScene, PWDataSet>
{
public:
    void SetRenderOptions(std::shared_ptr<TOptions> options) { options_ = std::move(options); }
    const std::shared_ptr<TOptions>& GetRenderOptions() const { return options_; }

    void MarkActorsUnused()
    {
        for (auto& [name, actor] : actors_) {
            actor->used = false;
        }
    }

    void SweepActors()
    {
        for (auto it = actors_.begin(); it != actors_.end();) {
            if (!it->second->used) {
                if (it->second->prop) {
                    renderer_->RemoveViewProp(it->second->prop);
                }
                it = actors_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void AddActor(std::shared_ptr<ActorBase> actor) override
    {
        RendererBase::AddActor(actor);
        if (scene_ && actor) {
            scene_->ShareActor(actor->name, actor);
        }
    }

    std::shared_ptr<ActorBase> GetActor(const std::string& name) override
    {
        if (auto actor = RendererBase::GetActor(name)) {
            return actor;
        }
        auto shared = scene_ ? scene_->FindSharedActor(name) : nullptr;
        if (shared) {
            RendererBase::AddActor(shared);
        }
        return shared;
    }

    virtual void ResetView() {}
    // The actor of `model` drawn through the scene's shared mapper of its mesh;
    // empty while the scene has no mapper for it.
    virtual std::shared_ptr<ActorBase> GetModelActor(const PWModel& model, double opacity);

protected:
    std::shared_ptr<TOptions> options_;
};

// The colours of a model before its cell marks replace them.
void SetModelActorLook(vtkActor* actor, double opacity);

template <typename TOptions>
std::shared_ptr<ActorBase> PWRendererBase<TOptions>::GetModelActor(const PWModel& model, double opacity)
{
    const std::string name = std::to_string(model.id);
    auto record = scene_ ? scene_->FindMapper(PWScene::MapperKey(model.id)) : nullptr;
    if (!record) {
        return nullptr;
    }
    auto actor = GetActor(name);
    if (actor) {
        actor->used = true;
    } else {
        auto made = std::make_shared<Actor<vtkActor>>(name);
        SetModelActorLook(made->Get(), opacity);
        actor = made;
        AddActor(actor);
    }
    actor->SetMapper(*record);
    return actor;
}
