#pragma once
#include <functional>
#include <memory>

#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/RenderOptions.h"
#include "pedestal/app/RenderWidgetPage.h"
#include "pedestal/app/SelectRegionOverlayRenderer.h"
#include "pedestal/app/SelectRegionRenderer.h"

class QSlider;
class QToolBar;
class QToolButton;
class QWidget;

// The editing tools of the design-region page; the values are bits.
enum SelectionTool : int { NoTool = 0, SelectBrush = 1, InvertBrush = 2, SelectPolygon = 4, InvertPolygon = 8 };

// The first step, "Area Designation": the upper jaw, the lower jaw or both side
// by side, with brushes and polygons that mark or unmark the design region of a
// jaw, a slider per jaw that grows the region from the scan border and a reset.
// Leaving the page turns the marks into the jaws' region meshes.
class SelectDesignRegionPage : public RenderWidgetPage<PWMainWindow, PWDataSet, PWScene>
{
    Q_OBJECT

public:
    SelectDesignRegionPage(PWMainWindow* mainWindow, PWDataSet* dataSet, std::shared_ptr<PWScene> scene);

    const char* GetStepName() override { return "SelectDesignRegion"; }
    QString GetTitle() override;
    void CreatePage() override;
    void Activate() override;
    bool Deactivate(std::shared_ptr<IAppPage> next) override;
    void UpdateFromScene(DataChangeReasons reason) override;

    const std::shared_ptr<SelectRegionRenderer>& GetRenderer(bool upper) const { return models_[upper ? 0 : 1]; }
    const std::shared_ptr<SelectRegionOverlayRenderer>& GetOverlay(bool upper) const
    {
        return overlays_[upper ? 0 : 1];
    }
    QToolBar* GetToolBar() const { return toolBar_; }
    QToolButton* GetToolButton(int index) const { return toolButtons_[index]; }
    QSlider* GetRegionSlider(bool upper) const { return regionSliders_[upper ? 0 : 1]; }
    QWidget* GetRegionGroup(bool upper) const { return regionGroups_[upper ? 0 : 1]; }
    QSlider* GetRadiusSlider(int index) const { return radiusSliders_[index]; }
    int GetTool() const { return tool_; }
    JawTypes GetViewType() const { return viewType_; }
    const std::shared_ptr<SelectRegionRenderOptions>& GetRenderOptions() const { return options_; }

public Q_SLOTS:
    void OnSelectRegionSliderValueChanged(bool upper, int value);
    void OnViewTypeChanged(JawTypes type, bool checked);
    void OnResetSelectedRegion(bool upper);
    void OnSelectBrushClick(bool checked);
    void OnInvertBrushClick(bool checked);
    void OnSelectPolygonClick(bool checked);
    void OnInvertPolygonClick(bool checked);
    void OnSelectBrushRadiusSliderValueChanged(double value);
    void OnInvertBrushRadiusSliderValueChanged(double value);

protected:
    void AddViewTypeButtons(QToolBar* bar);
    void SetTool(int tool, bool checked);
    void UpdateRegionWidgets();

private:
    QWidget* MakeRegionGroup(bool upper);
    QToolButton* MakeToolButton(const QString& text, const QString& tip, void (SelectDesignRegionPage::*slot)(bool));
    void AddBrushMenu(QToolButton* button, int index);

    QSlider* regionSliders_[2] = {nullptr, nullptr};
    std::shared_ptr<SelectRegionRenderOptions> options_;
    std::function<void(JawTypes)> checkViewType_;
    QWidget* regionGroups_[2] = {nullptr, nullptr};
    QToolBar* toolBar_ = nullptr;
    JawTypes viewType_ = JawTypes::UpperLower;
    QToolButton* toolButtons_[4] = {nullptr, nullptr, nullptr, nullptr};
    QSlider* radiusSliders_[2] = {nullptr, nullptr};
    int tool_ = NoTool;
    std::shared_ptr<SelectRegionRenderer> models_[2];
    std::shared_ptr<SelectRegionOverlayRenderer> overlays_[2];
};
