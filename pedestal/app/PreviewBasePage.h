#pragma once
#include <array>
#include <memory>
#include <vector>

#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QToolBar>

#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/PlacementEventHandlers.h"
#include "pedestal/app/PreviewBaseRenderer.h"
#include "pedestal/app/RenderOptions.h"
#include "pedestal/app/RenderWidgetPage.h"
#include "pedestal/model/IBasePlinthwright.h"

class QToolButton;

// The second step, "Pedestal Creation": both region meshes with their pedestals
// in the view group "occlusion", the pedestal height, the placement handles and
// "Generate", which joins the pedestals to the regions.
class PreviewBasePage : public RenderWidgetPage<PWMainWindow, PWDataSet, PWScene>, public IArrowPlacement
{
    Q_OBJECT

public:
    PreviewBasePage(PWMainWindow* mainWindow, PWDataSet* dataSet, std::shared_ptr<PWScene> scene);
    ~PreviewBasePage() override;

    const char* GetStepName() override { return "PreviewBase"; }
    QString GetTitle() override;
    void CreatePage() override;
    void Activate() override;
    bool Deactivate(std::shared_ptr<IAppPage> next) override;
    void UpdateFromScene(DataChangeReasons reason) override;

    // Builds the pedestals of the given join mode for both jaws; without
    // `force` only those missing in the data set.
    void GenerateBases(bool joined, bool force);
    void ShowHeight(double value);

    // Fits the placement from the region meshes, unless it is valid and `force`
    // is false. Without any region the previous placement stays.
    void FitPlacement(bool force);
    // The offsets of both pedestal tops below the placement plane.
    void ComputeOffsets();
    // Refits the placement and rebuilds the pedestals shown.
    void ResetPlacement();
    // A press on one of the frame's arrows turns the placement by 5 degrees
    // about that axis, or moves it one millimetre along it; elsewhere nothing.
    void RotateByArrow(const InteractorEventState& event, bool positive) override;
    void TranslateByArrow(const InteractorEventState& event, bool positive) override;

    double GetHeight() const { return height_; }
    double GetOffset(bool upper) const { return offsets_[upper ? 0 : 1]; }
    const std::shared_ptr<PreviewBaseRenderOptions>& GetRenderOptions() const { return options_; }
    const std::shared_ptr<PreviewBaseRenderer>& GetRenderer() const { return renderer_; }
    QToolBar* GetToolBar() const { return toolBar_; }
    QSlider* GetHeightSlider() const { return heightSlider_; }
    QLineEdit* GetHeightField() const { return heightField_; }
    // 0 "Translate", 1 "Rotate", 2 "Generate", 3 "Reset".
    QToolButton* GetButton(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    const std::vector<std::shared_ptr<IBasePlinthwright>>& GetBuilders() const { return builders_; }

public Q_SLOTS:
    void OnTranslateChecked();
    void OnRotateChecked();
    void OnPreviewGumChecked();
    void OnBaseHeightValueChanged(double value);
    void OnBaseHeightEditReturnPressed();

private:
    void BuildToolBar();
    // "Translate" and "Rotate": the free pedestals with the frame's handles.
    void StartArrowMode(std::shared_ptr<InteractorEventHandler> handler);
    std::shared_ptr<IBasePlinthwright> FindBuilder(bool upper, bool joined) const;

    std::shared_ptr<PreviewBaseRenderOptions> options_;
    std::shared_ptr<PreviewBaseRenderer> renderer_;

    QPointer<QToolBar> toolBar_;
    QPointer<QSlider> heightSlider_;
    QPointer<QLineEdit> heightField_;
    std::array<QToolButton*, 4> buttons_{};
    double height_ = 6.0;
    std::vector<std::shared_ptr<IBasePlinthwright>> builders_;
    std::array<double, 2> offsets_{-1.0, -1.0};
};
