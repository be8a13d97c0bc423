/*
 * Builds the region-editing page: a toolbar, two renderers per jaw and three view groups that show
 * the jaws alone or side by side. Clicks on the tool buttons go through SetTool, which keeps at
 * most one tool on, drops leftover brush or polygon state and installs the matching event handler.
 * Sliders write to the data set, and UpdateFromScene brings data set changes back into the widgets
 * and renderers. CreatePage has to run before the other page methods, since they use the widgets,
 * options and renderers it makes.
 */
#include "pedestal/app/SelectDesignRegionPage.h"

#include <vector>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "pedestal/app/BrushEventHandler.h"
#include "pedestal/app/PolygonToolEventHandler.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("Talvex", text); }

struct ViewTypeEntry {
    QString text;
    JawTypes type;
};

// Made on first use, so the texts are those of the translation loaded by then.
const std::vector<ViewTypeEntry>& ViewTypeEntries()
{
    static const std::vector<ViewTypeEntry> entries{
        {Tr("Split View"), JawTypes::UpperLower}, {Tr("Maxilla"), JawTypes::Upper}, {Tr("Mandible"), JawTypes::Lower}};
    return entries;
}

// Brush radii are set in steps of 0.02 (slider 2 to 10).
int RadiusToSlider(double radius) { return static_cast<int>(radius / 0.02); }

}  // namespace

SelectDesignRegionPage::SelectDesignRegionPage(PWMainWindow* mainWindow, PWDataSet* dataSet,
                                               std::shared_ptr<PWScene> scene)
    : RenderWidgetPage(mainWindow, dataSet, std::move(scene))
{
}

QString SelectDesignRegionPage::GetTitle() { return Tr("Area Designation"); }

void SelectDesignRegionPage::CreatePage()
{
    toolBar_ = mainWindow_->CreateBottomToolBar(70);
    AddViewTypeButtons(toolBar_);
    toolBar_->addSeparator();
    toolBar_->addWidget(MakeRegionGroup(true));
    toolBar_->addSeparator();
    // The positions in toolButtons_ must match buttonTools in SetTool, which finds the buttons to
    // uncheck by index.
    toolButtons_[0] = MakeToolButton(Tr("Brush(+)"), Tr("Brush tool to mark new area"),
                                     &SelectDesignRegionPage::OnSelectBrushClick);
    // The index picks the entry of brushRadius: 0 for the marking brush, 1 for the unmarking one.
    AddBrushMenu(toolButtons_[0], 0);
    toolButtons_[1] = MakeToolButton(Tr("Brush(-)"), Tr("Brush tool to reduce the area"),
                                     &SelectDesignRegionPage::OnInvertBrushClick);
    AddBrushMenu(toolButtons_[1], 1);
    toolButtons_[2] = MakeToolButton(Tr("Polygon(+)"), Tr("Polygon tool to mark new area"),
                                     &SelectDesignRegionPage::OnSelectPolygonClick);
    toolButtons_[3] = MakeToolButton(Tr("Polygon(-)"), Tr("Polygon tool to reduce the area"),
                                     &SelectDesignRegionPage::OnInvertPolygonClick);
    for (auto* button : toolButtons_) {
        toolBar_->addWidget(button);
    }
    toolBar_->addSeparator();
    toolBar_->addWidget(MakeRegionGroup(false));
    mainWindow_->AddBottomToolBar(toolBar_, true);
    toolBar_->hide();

    options_ = std::make_shared<SelectRegionRenderOptions>();
    // Index 0 is the upper jaw and 1 the lower, here and in the slider and group arrays. The
    // single and the split views share these renderers.
    models_[0] = scene_->CreateRenderer<SelectRegionRenderer>();
    overlays_[0] = scene_->CreateRenderer<SelectRegionOverlayRenderer>();
    models_[1] = scene_->CreateRenderer<SelectRegionRenderer>();
    overlays_[1] = scene_->CreateRenderer<SelectRegionOverlayRenderer>();

    auto addView = [this](RenderViewGroup& group, bool upper, float left, float right, float marginLeft,
                          float marginRight) {
        auto view = group.AddView();
        const int side = upper ? 0 : 1;
        view->AddRenderer(models_[side]);
        view->AddRenderer(overlays_[side]);
        view->SetViewport(left, right, 0.0f, 1.0f);
        view->SetMargins(marginLeft, 0.0f, marginRight, 0.0f);
        // All views share one options object, so each callback writes its own jaw and camera
        // values before handing it to its two renderers. Without this a view could draw with the
        // values the other jaw's view left behind.
        view->SetUpdateCallback([this, upper, side] {
            options_->jawSelection = upper ? 1 : 2;
            options_->cameraDirection = upper ? 3 : 4;
            models_[side]->SetRenderOptions(options_);
            overlays_[side]->SetRenderOptions(options_);
        });
    };
    for (const char* name : {"upper", "lower", "upper-lower"}) {
        viewGroups_[name].SetScene(scene_);
    }
    addView(viewGroups_["upper"], true, 0.0f, 1.0f, 0.0f, 0.0f);
    addView(viewGroups_["lower"], false, 0.0f, 1.0f, 0.0f, 0.0f);
    // Side by side with 1.5 pixels between the two jaws.
    addView(viewGroups_["upper-lower"], true, 0.0f, 0.5f, 0.0f, 0.75f);
    addView(viewGroups_["upper-lower"], false, 0.5f, 1.0f, 0.75f, 0.0f);
}

void SelectDesignRegionPage::AddViewTypeButtons(QToolBar* bar)
{
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    std::vector<QToolButton*> buttons;
    for (const auto& entry : ViewTypeEntries()) {
        auto* button = new QToolButton(bar);
        button->setText(entry.text);
        button->setFixedSize(80, 50);
        button->setCheckable(true);
        group->addButton(button);
        const JawTypes type = entry.type;
        // In an exclusive group one click toggles two buttons; OnViewTypeChanged ignores the call
        // from the button being switched off.
        connect(button, &QToolButton::toggled, this, [this, type](bool checked) { OnViewTypeChanged(type, checked); });
        bar->addWidget(button);
        buttons.push_back(button);
    }
    // Checks the button of the given type, or clears all of them when no entry matches. The
    // captured buttons and group are children of the bar, so the function may be called only while
    // the bar exists.
    checkViewType_ = [buttons, group](JawTypes type) {
        const auto& entries = ViewTypeEntries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].type == type) {
                buttons[i]->setChecked(true);
                return;
            }
        }
        // An exclusive group keeps one button checked; lift that to clear all.
        group->setExclusive(false);
        for (auto* b : buttons) {
            b->setChecked(false);
        }
        group->setExclusive(true);
    };
}

QWidget* SelectDesignRegionPage::MakeRegionGroup(bool upper)
{
    auto* widget = new QWidget(toolBar_);
    auto* row = new QHBoxLayout(widget);
    auto* column = new QVBoxLayout;
    auto* label = new QLabel(upper ? Tr("Expand Maxillary Selection") : Tr("Expand Mandibular Selection"), widget);
    auto* slider = new QSlider(Qt::Horizontal, widget);
    slider->setRange(0, 100);
    slider->setFixedWidth(100);
    slider->setValue(0);
    // Connected after setValue(0), so building the page does not call ExpandRegion.
    connect(slider, &QSlider::valueChanged, this,
            [this, upper](int value) { OnSelectRegionSliderValueChanged(upper, value); });
    column->addWidget(label);
    column->addWidget(slider);
    row->addLayout(column);
    auto* reset = new QToolButton(widget);
    reset->setText(Tr("Reset"));
    reset->setFixedSize(50, 50);
    reset->setToolTip(Tr("Reset the area to the original state"));
    connect(reset, &QToolButton::clicked, this, [this, upper] { OnResetSelectedRegion(upper); });
    row->addWidget(reset);
    regionSliders_[upper ? 0 : 1] = slider;
    regionGroups_[upper ? 0 : 1] = widget;
    return widget;
}

QToolButton* SelectDesignRegionPage::MakeToolButton(const QString& text, const QString& tip,
                                                    void (SelectDesignRegionPage::*slot)(bool))
{
    auto* button = new QToolButton(toolBar_);
    button->setText(text);
    button->setIconSize(QSize(50, 50));
    button->setFixedHeight(50);
    button->setCheckable(true);
    button->setToolTip(tip);
    // Uses clicked rather than toggled because setChecked does not emit clicked: SetTool can
    // uncheck the other buttons without calling their slots.
    connect(button, &QToolButton::clicked, this, slot);
    return button;
}

void SelectDesignRegionPage::AddBrushMenu(QToolButton* button, int index)
{
    button->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(button);
    auto* holder = new QWidget(menu);
    auto* layout = new QHBoxLayout(holder);
    auto* slider = new QSlider(Qt::Horizontal, holder);
    slider->setFixedWidth(100);
    slider->setRange(2, 10);
    // Set before the connect below, so filling in the stored radius does not write it back. A
    // radius of 0.08 puts the slider at 4.
    slider->setValue(RadiusToSlider(dataSet_->brushRadius[static_cast<std::size_t>(index)]));
    layout->addWidget(slider);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(holder);
    menu->addAction(action);
    button->setMenu(menu);
    connect(slider, &QSlider::valueChanged, this, [this, index](int value) {
        if (index == 0) {
            OnSelectBrushRadiusSliderValueChanged(value);
        } else {
            OnInvertBrushRadiusSliderValueChanged(value);
        }
    });
    radiusSliders_[index] = slider;
}

void SelectDesignRegionPage::Activate()
{
    RenderWidgetPage::Activate();
    // The brush disc follows the mouse with no button held.
    scene_->GetWidget()->setMouseTracking(true);
    {
        // One scope covers both jaws, so their changes form a single update. Either of a jaw's two
        // base meshes is enough to clear its bases, and a jaw without one adds no reason.
        DataSetUpdateScope scope(*dataSet_);
        for (const bool upper : {true, false}) {
            if (dataSet_->HasBaseMesh(upper, false) || dataSet_->HasBaseMesh(upper, true)) {
                dataSet_->ClearBases(upper);
                dataSet_->AddReasons(DataChangeReason::Models);
            }
        }
    }
    SetTool(NoTool, true);
    toolBar_->show();
    options_->refresh = true;
    checkViewType_(JawTypes::UpperLower);
    // Called directly because setChecked emits nothing when the split button is already checked,
    // as on a return to the page in that view. Deactivate has hidden the groups by then, and this
    // call shows one again.
    OnViewTypeChanged(JawTypes::UpperLower, true);
}

bool SelectDesignRegionPage::Deactivate(std::shared_ptr<IAppPage>)
{
    // Regions are built before anything is hidden, so a failure returns false with the toolbar and
    // the view still in place.
    if (!dataSet_->BuildRegions()) {
        return false;
    }
    toolBar_->hide();
    for (auto& [name, group] : viewGroups_) {
        if (group.IsVisible()) {
            group.SetVisible(false);
        }
    }
    return true;
}

void SelectDesignRegionPage::UpdateFromScene(DataChangeReasons reason)
{
    // The overlay renderer resets its camera when refresh is set, so it is set only when the
    // models change. A change of brush radius alone leaves the user's zoom and position as they
    // are.
    if (reason.testFlag(DataChangeReason::Models)) {
        options_->refresh = true;
        UpdateRegionWidgets();
    } else {
        options_->refresh = false;
    }
    if (reason.testFlag(DataChangeReason::Selection)) {
        for (int i = 0; i < 2; ++i) {
            // Without the blocker, setValue would call the radius slot, which writes the radius
            // and raises Selection again from inside the update.
            QSignalBlocker block(radiusSliders_[i]);
            radiusSliders_[i]->setValue(RadiusToSlider(dataSet_->brushRadius[static_cast<std::size_t>(i)]));
        }
    }
    UpdateRenderers();
}

void SelectDesignRegionPage::OnSelectRegionSliderValueChanged(bool upper, int value)
{
    // The slider's 0 to 100 becomes a fraction of 0 to 1, so 40 passes 0.4.
    dataSet_->ExpandRegion(upper, value / 100.0);
}

void SelectDesignRegionPage::OnViewTypeChanged(JawTypes type, bool checked)
{
    if (!checked) {
        return;
    }
    viewType_ = type;
    UpdateRegionWidgets();
    options_->refresh = false;
    // Changing the view switches the tool off, which also discards a brush disc or unfinished
    // polygon belonging to the previous view.
    SetTool(NoTool, true);
    const char* name = nullptr;
    switch (type) {
    case JawTypes::Upper: name = "upper"; break;
    case JawTypes::Lower: name = "lower"; break;
    case JawTypes::UpperLower: name = "upper-lower"; break;
    }
    if (name) {
        ShowViewGroup(name);
    }
}

void SelectDesignRegionPage::OnResetSelectedRegion(bool upper)
{
    // The slider's setValue(0) calls ExpandRegion a second time through its slot when it was not
    // at 0. The direct call is still needed: with the slider already at 0 no signal comes. The
    // scope joins both into one update.
    DataSetUpdateScope scope(*dataSet_);
    dataSet_->ExpandRegion(upper, 0.0);
    regionSliders_[upper ? 0 : 1]->setValue(0);
}

void SelectDesignRegionPage::OnSelectBrushClick(bool checked) { SetTool(SelectBrush, checked); }
void SelectDesignRegionPage::OnInvertBrushClick(bool checked) { SetTool(InvertBrush, checked); }
void SelectDesignRegionPage::OnSelectPolygonClick(bool checked) { SetTool(SelectPolygon, checked); }
void SelectDesignRegionPage::OnInvertPolygonClick(bool checked) { SetTool(InvertPolygon, checked); }

void SelectDesignRegionPage::OnSelectBrushRadiusSliderValueChanged(double value)
{
    DataSetUpdateScope scope(*dataSet_, DataChangeReason::Selection);
    // The inverse of RadiusToSlider: the slider range 2 to 10 gives radii from 0.04 to 0.2.
    dataSet_->brushRadius[0] = value * 0.02;
}

void SelectDesignRegionPage::OnInvertBrushRadiusSliderValueChanged(double value)
{
    DataSetUpdateScope scope(*dataSet_, DataChangeReason::Selection);
    dataSet_->brushRadius[1] = value * 0.02;
}

// Switches a tool on or off and makes the data set and the event handler follow. With Brush(+) on
// (tool_ 1), a click on Polygon(-) sets tool_ to 8 and unchecks the brush button; a second click
// clears that bit, leaving 0, which is NoTool. NoTool with checked true unchecks all four buttons.
void SelectDesignRegionPage::SetTool(int tool, bool checked)
{
    static const int buttonTools[4] = {SelectBrush, InvertBrush, SelectPolygon, InvertPolygon};
    if (checked) {
        tool_ = tool;
        for (int i = 0; i < 4; ++i) {
            if (buttonTools[i] != tool && toolButtons_[i]) {
                toolButtons_[i]->setChecked(false);
            }
        }
    } else {
        tool_ &= ~tool;
    }
    DataSetUpdateScope scope(*dataSet_);
    // State is dropped only when neither brush is active, so changing between Brush(+) and
    // Brush(-) keeps the disc. The polygon below follows the same rule.
    if (tool_ != SelectBrush && tool_ != InvertBrush && dataSet_->brushState) {
        dataSet_->brushState.reset();
        dataSet_->AddReasons(DataChangeReason::Selection);
    }
    if (tool_ != SelectPolygon && tool_ != InvertPolygon && dataSet_->polygon) {
        dataSet_->polygon.reset();
        dataSet_->AddReasons(DataChangeReason::Selection);
    }
    std::shared_ptr<SelectRegionEventHandler> handler;
    switch (tool_) {
    // The handler's argument is the mode, 1 to mark and 2 to unmark, as in MarkCells. With no tool
    // the plain handler is installed.
    case SelectBrush: handler = std::make_shared<BrushEventHandler>(1); break;
    case InvertBrush: handler = std::make_shared<BrushEventHandler>(2); break;
    case SelectPolygon: handler = std::make_shared<PolygonToolEventHandler>(1); break;
    case InvertPolygon: handler = std::make_shared<PolygonToolEventHandler>(2); break;
    default: handler = std::make_shared<SelectRegionEventHandler>(); break;
    }
    // Renderers go in before the handler is installed, because it reaches the scene and the data
    // set only through them.
    handler->SetRenderers(models_[0], overlays_[0], models_[1], overlays_[1]);
    SetEventHandler(handler);
}

void SelectDesignRegionPage::UpdateRegionWidgets()
{
    // A jaw's slider and reset work only while its mesh is loaded and the current view shows it.
    regionGroups_[0]->setEnabled(dataSet_->HasJawMesh(true) && IncludesUpper(viewType_));
    regionGroups_[1]->setEnabled(dataSet_->HasJawMesh(false) && IncludesLower(viewType_));
}
