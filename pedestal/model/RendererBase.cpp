#include "pedestal/model/RendererBase.h"

RendererBase::RendererBase() : renderer_(vtkSmartPointer<vtkRenderer>::New())
{
    // Renderers of a view draw over each other's depth, not over a cleared one.
    renderer_->PreserveDepthBufferOn();
}
