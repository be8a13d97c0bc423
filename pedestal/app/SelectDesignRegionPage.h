#pragma once
#include <memory>

#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/RenderWidgetPage.h"
#include "pedestal/app/SelectRegionRenderer.h"

// The first step, "Area Designation": both jaws side by side, the upper jaw on
// the left.
class SelectDesignRegionPage : public RenderWidgetPage<PWMainWindow, PWDataSet, PWScene>
{
    Q_OBJECT

public:
    SelectDesignRegionPage(PWMainWindow* mainWindow, PWDataSet* dataSet, std::shared_ptr<PWScene> scene);

    const char* GetStepName() override { return "SelectDesignRegion"; }
    QString GetTitle() override;
    void CreatePage() override;
    void Activate() override;

    const std::shared_ptr<SelectRegionRenderer>& GetRenderer(bool upper) const { return renderers_[upper ? 0 : 1]; }

private:
    std::shared_ptr<SelectRegionRenderer> renderers_[2];
};
