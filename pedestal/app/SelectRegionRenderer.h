#pragma once
#include <vtkActor.h>
#include <vtkSmartPointer.h>

#include "pedestal/app/Renderer.h"
#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/PWScene.h"

// Draws one jaw through the scene's shared mapper of its mesh, seen from the
// side its design region is marked on (upper jaw from below, lower from above).
class SelectRegionRenderer : public Renderer<PWScene, PWDataSet>
{
public:
    SelectRegionRenderer() { renderer_->SetLayer(0); }

    void SetJaw(bool upper) { upper_ = upper; }
    bool IsUpper() const { return upper_; }
    void Update() override;
    // Looks at the jaw along its preset direction, the whole jaw in view.
    void ResetView();
    vtkActor* GetModelActor() const { return actor_; }

private:
    bool upper_ = true;
    vtkSmartPointer<vtkActor> actor_;
    std::uint64_t shownModel_ = 0;
};
