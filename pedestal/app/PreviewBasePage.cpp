#include "pedestal/app/PreviewBasePage.h"

#include <QCoreApplication>

PreviewBasePage::PreviewBasePage(PWMainWindow* mainWindow, PWDataSet* dataSet, std::shared_ptr<PWScene> scene)
    : RenderWidgetPage(mainWindow, dataSet, std::move(scene))
{
}

QString PreviewBasePage::GetTitle()
{
    return QCoreApplication::translate("Talvex", "Pedestal Creation");
}

void PreviewBasePage::CreatePage()
{
    viewGroups_["occlusion"].SetScene(scene_);
}

void PreviewBasePage::Activate()
{
    RenderWidgetPage::Activate();
    SetEventHandler(nullptr);
    ShowViewGroup("occlusion");
}
