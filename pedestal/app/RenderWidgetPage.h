/*
 * Gives the 3D pages their common behaviour: putting the shared render widget into the main window
 * and switching between named view groups. Changes of the data, of the window size or of the group
 * shown all end in a scene render after the visible group has been updated. Hidden groups are left
 * alone and catch up when they are shown, since RenderViewGroup::SetVisible updates their views.
 */
#pragma once
#include <map>
#include <memory>
#include <string>

#include <QObject>

#include "pedestal/app/IAppPage.h"
#include "pedestal/app/RenderViewGroup.h"
#include "pedestal/model/InteractorEventHandler.h"

// A page that shows the scene's render widget as the window's central widget
// and divides the render window into named view groups, one visible at a time.
template <typename TMainWindow, typename TDataSet, typename TScene>
class RenderWidgetPage : public QObject, public IAppPage
{
public:
    RenderWidgetPage(TMainWindow* mainWindow, TDataSet* dataSet, std::shared_ptr<TScene> scene)
        : scene_(std::move(scene)), mainWindow_(mainWindow), dataSet_(dataSet)
    {
    }

    void Activate() override
    {
        // A scene that is still bound already has its widget in place, as when going from one 3D
        // page to another. ResultPage unbinds the scene, so coming back from there takes the full
        // path.
        if (scene_->IsBound()) {
            return;
        }
        scene_->BindWidget();
        // The widget that was central (the finish page's panel) stays alive.
        mainWindow_->takeCentralWidget();
        mainWindow_->setCentralWidget(scene_->GetWidget());
        scene_->GetWidget()->show();
    }

    bool Deactivate(std::shared_ptr<IAppPage>) override
    {
        // Hiding takes this page's renderers out of the shared scene, so they do not show behind
        // those of the next page. This base version never refuses the change.
        for (auto& [name, group] : viewGroups_) {
            if (group.IsVisible()) {
                group.SetVisible(false);
            }
        }
        return true;
    }

    void OnResize() override
    {
        for (auto& [name, group] : viewGroups_) {
            if (group.IsVisible()) {
                group.Update();
            }
        }
        scene_->Render();
    }

    void UpdateFromScene(DataChangeReasons) override { UpdateRenderers(); }

    virtual void UpdateRenderers()
    {
        for (auto& [name, group] : viewGroups_) {
            if (group.IsVisible()) {
                group.Update();
            }
        }
        scene_->Render();
    }

    virtual void ShowViewGroup(const std::string& name)
    {
        auto it = viewGroups_.find(name);
        // An unknown name leaves the current group on screen and renders nothing.
        if (it == viewGroups_.end()) {
            return;
        }
        // Showing the visible group again only updates it. Going through SetVisible(true) would
        // also refit its cameras and lose the user's zoom.
        if (it->second.IsVisible()) {
            it->second.Update();
        } else {
            // The old group goes first, so the renderers of two groups are not in the window
            // together.
            for (auto& [other, group] : viewGroups_) {
                if (group.IsVisible()) {
                    group.SetVisible(false);
                }
            }
            it->second.SetVisible(true);
        }
        scene_->Render();
    }

    virtual void SetEventHandler(std::shared_ptr<InteractorEventHandler> handler)
    {
        scene_->GetInteractorStyle()->SetEventHandler(std::move(handler));
    }

    const std::map<std::string, RenderViewGroup>& GetViewGroups() const { return viewGroups_; }

protected:
    // Must not be null, as the methods use it unchecked.
    std::shared_ptr<TScene> scene_;
    // Neither the window nor the data set is owned here; both must outlive the page.
    TMainWindow* mainWindow_;
    TDataSet* dataSet_;
    std::map<std::string, RenderViewGroup> viewGroups_;
};
