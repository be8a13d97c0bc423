#include "pedestal/app/SelectDesignRegionPage.h"

#include <QCoreApplication>

SelectDesignRegionPage::SelectDesignRegionPage(PWMainWindow* mainWindow, PWDataSet* dataSet,
                                               std::shared_ptr<PWScene> scene)
    : RenderWidgetPage(mainWindow, dataSet, std::move(scene))
{
}

QString SelectDesignRegionPage::GetTitle()
{
    return QCoreApplication::translate("Talvex", "Area Designation");
}

void SelectDesignRegionPage::CreatePage()
{
    for (const bool upper : {true, false}) {
        auto renderer = scene_->CreateRenderer<SelectRegionRenderer>();
        renderer->SetJaw(upper);
        renderers_[upper ? 0 : 1] = renderer;
    }
    RenderViewGroup& group = viewGroups_["upper-lower"];
    group.SetScene(scene_);
    // Side by side with 1.5 pixels between them.
    auto upperView = group.AddView();
    upperView->AddRenderer(renderers_[0]);
    upperView->SetViewport(0.0f, 0.5f, 0.0f, 1.0f);
    upperView->SetMargins(0.0f, 0.0f, 0.75f, 0.0f);
    auto lowerView = group.AddView();
    lowerView->AddRenderer(renderers_[1]);
    lowerView->SetViewport(0.5f, 1.0f, 0.0f, 1.0f);
    lowerView->SetMargins(0.75f, 0.0f, 0.0f, 0.0f);
}

void SelectDesignRegionPage::Activate()
{
    RenderWidgetPage::Activate();
    SetEventHandler(nullptr);
    ShowViewGroup("upper-lower");
}
