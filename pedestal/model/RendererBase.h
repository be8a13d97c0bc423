#pragma once
#include <string>

#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

// One vtkRenderer with a name, as the scene sees the renderers that pages install.
class RendererBase
{
public:
    RendererBase();
    virtual ~RendererBase() = default;

    // Brings the renderer's props up to date with the data set; nothing here.
    virtual void Update() {}
    virtual void Render() { renderer_->Render(); }
    virtual void ResetCamera() { renderer_->ResetCamera(); }

    vtkRenderer* GetRenderer() const { return renderer_; }
    const std::string& GetName() const { return name_; }

protected:
    vtkSmartPointer<vtkRenderer> renderer_;
    std::string name_;
};
