#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include <QString>

#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTextActor.h>

#include "pedestal/model/ActorBase.h"

// One vtkRenderer with a name and its named actors, as the pages and the scene
// see a renderer.
class RendererBase
{
public:
    RendererBase();
    virtual ~RendererBase() = default;

    // Brings the renderer's props up to date with the data set; nothing here.
    virtual void Update() {}
    virtual void Render() { renderer_->Render(); }
    virtual void ResetCamera() { renderer_->ResetCamera(); }
    // A caption in the viewport's corner; an empty text removes it.
    virtual void SetTitle(const QString& text);
    // Stores `actor` under its name (replacing an older one) and shows its prop.
    virtual void AddActor(std::shared_ptr<ActorBase> actor);
    virtual std::shared_ptr<ActorBase> GetActor(const std::string& name);

    vtkRenderer* GetRenderer() const { return renderer_; }
    const std::string& GetName() const { return name_; }
    vtkTextActor* GetTitleActor() const { return title_; }
    std::size_t ActorCount() const { return actors_.size(); }

protected:
    std::unordered_map<std::string, std::shared_ptr<ActorBase>> actors_;
    vtkSmartPointer<vtkRenderer> renderer_;
    vtkSmartPointer<vtkTextActor> title_;
    std::string tag_;  // free for a renderer's own use; empty in this program
    std::string name_;
};
