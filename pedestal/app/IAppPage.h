#pragma once
#include <memory>

#include <QString>

#include "pedestal/model/DataSet.h"

// One step of the wizard. The main window registers the pages, makes one of
// them current when its step button is toggled on and forwards resizes and
// scene changes to the current page.
class IAppPage
{
public:
    virtual ~IAppPage() = default;

    // The key of the page's step button; constant.
    virtual const char* GetStepName() = 0;
    // The translated text of the step button.
    virtual QString GetTitle() = 0;
    // Builds widgets, tool bar, renderers and view groups; called once.
    virtual void CreatePage() = 0;
    virtual void Activate() = 0;
    // False refuses the switch to `next`.
    virtual bool Deactivate(std::shared_ptr<IAppPage> next) = 0;
    virtual void OnResize() = 0;
    virtual void UpdateFromScene(DataChangeReasons reason) = 0;
};
