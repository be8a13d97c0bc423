#pragma once
#include <memory>

#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/RenderWidgetPage.h"

// The second step, "Pedestal Creation"; its view group "occlusion" has no
// views yet.
class PreviewBasePage : public RenderWidgetPage<PWMainWindow, PWDataSet, PWScene>
{
    Q_OBJECT

public:
    PreviewBasePage(PWMainWindow* mainWindow, PWDataSet* dataSet, std::shared_ptr<PWScene> scene);

    const char* GetStepName() override { return "PreviewBase"; }
    QString GetTitle() override;
    void CreatePage() override;
    void Activate() override;
};
