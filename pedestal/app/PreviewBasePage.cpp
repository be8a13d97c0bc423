/*
 * Runs the pedestal step: it fits a placement to the marked regions, lets arrow presses or the
 * reset button change it, and builds a pedestal per jaw at the chosen height. A press goes from
 * the event handler to RotateByArrow or TranslateByArrow, which change the data set's placement
 * under the Placement reason; UpdateFromScene answers that reason with GenerateBases, which stores
 * the results in the data set. CreatePage must run first, since it makes the options, tool bar and
 * builders the other methods use. The options' joined flag decides which kind of pedestal a
 * rebuild makes.
 */
#include "pedestal/app/PreviewBasePage.h"

#include <optional>

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <vtkAssemblyNode.h>
#include <vtkAssemblyPath.h>
#include <vtkCellPicker.h>
#include <vtkPropPicker.h>

#include "pedestal/app/PlacementMoves.h"
#include "pedestal/model/MeshBoundary.h"
#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/ZUDBasePlinthwright.h"

namespace {

QString Tr(const char* text)
{
    // The context name is part of the lookup key: under another name, existing translations would
    // not be found.
    return QCoreApplication::translate("Talvex", text);
}

QToolButton* MakeModeButton(const char* text, const char* tip)
{
    auto* button = new QToolButton;
    button->setText(Tr(text));
    button->setToolTip(Tr(tip));
    button->setFixedSize(80, 50);
    button->setCheckable(true);
    return button;
}

}  // namespace

PreviewBasePage::PreviewBasePage(PWMainWindow* mainWindow, PWDataSet* dataSet, std::shared_ptr<PWScene> scene)
    : RenderWidgetPage(mainWindow, dataSet, std::move(scene))
{
}

PreviewBasePage::~PreviewBasePage() = default;

QString PreviewBasePage::GetTitle()
{
    return Tr("Pedestal Creation");
}

void PreviewBasePage::CreatePage()
{
    options_ = std::make_shared<PreviewBaseRenderOptions>();
    options_->arrows = true;
    options_->joined = false;
    BuildToolBar();
    mainWindow_->AddBottomToolBar(toolBar_, true);
    // One builder for each pair of jaw and joined flag, four in all, so FindBuilder can choose by
    // both without reconfiguring any.
    for (const bool upper : {true, false}) {
        for (const bool join : {true, false}) {
            auto builder = std::make_shared<ZUDBasePlinthwright>();
            builder->SetJoinJaw(join);
            builder->SetJaw(upper);
            builders_.push_back(builder);
        }
    }
    renderer_ = scene_->CreateRenderer<PreviewBaseRenderer>();
    RenderViewGroup& group = viewGroups_["occlusion"];
    group.SetScene(scene_);
    auto view = group.AddView();
    view->AddRenderer(renderer_);
    view->SetViewport(0.0f, 1.0f, 0.0f, 1.0f);
    view->SetUpdateCallback([this] {
        options_->jawSelection = static_cast<int>(JawTypes::UpperLower);
        options_->cameraDirection = 5;
        renderer_->SetRenderOptions(options_);
    });
    ShowHeight(height_);
    // BuildToolBar already gave the slider this value, and QSlider signals only a change, so no
    // build starts here.
    heightSlider_->setValue(static_cast<int>(height_));
}

void PreviewBasePage::BuildToolBar()
{
    toolBar_ = mainWindow_->CreateBottomToolBar(80);

    auto* heightWidget = new QWidget;
    auto* heightLayout = new QHBoxLayout(heightWidget);
    auto* sliderLayout = new QVBoxLayout;
    sliderLayout->addWidget(new QLabel(Tr("Pedestal Height")));
    heightSlider_ = new QSlider(Qt::Horizontal);
    heightSlider_->setMouseTracking(false);
    heightSlider_->setRange(6, 50);
    // Set before the connection below; a change of value after it would call GenerateBases while
    // the page is still being made.
    heightSlider_->setValue(static_cast<int>(height_));
    heightSlider_->setFixedWidth(100);
    connect(heightSlider_, &QSlider::valueChanged, this, [this](int value) { OnBaseHeightValueChanged(value); });
    sliderLayout->addWidget(heightSlider_);
    heightLayout->addLayout(sliderLayout);
    auto* fieldLayout = new QHBoxLayout;
    heightField_ = new QLineEdit;
    heightField_->setFixedSize(100, 60);
    connect(heightField_, &QLineEdit::returnPressed, this, &PreviewBasePage::OnBaseHeightEditReturnPressed);
    fieldLayout->addWidget(heightField_);
    fieldLayout->addWidget(new QLabel(Tr("mm")));
    heightLayout->addLayout(fieldLayout);
    toolBar_->addWidget(heightWidget);
    toolBar_->addSeparator();

    // Only the three modes exclude one another. Reset stays out of the group because it is an
    // action that leaves the mode as it is.
    auto* group = new QButtonGroup(toolBar_);
    group->setExclusive(true);
    buttons_[0] = MakeModeButton("Translate", "Left/right click on the arrows to move the pedestal");
    buttons_[1] = MakeModeButton("Rotate", "Left/right click on the arrows to rotate the pedestal");
    buttons_[2] = MakeModeButton("Generate", "Generate the pedestal");
    connect(buttons_[0], &QToolButton::clicked, this, &PreviewBasePage::OnTranslateChecked);
    connect(buttons_[1], &QToolButton::clicked, this, &PreviewBasePage::OnRotateChecked);
    connect(buttons_[2], &QToolButton::clicked, this, &PreviewBasePage::OnPreviewGumChecked);
    for (int i = 0; i < 3; ++i) {
        group->addButton(buttons_[i]);
        toolBar_->addWidget(buttons_[i]);
    }
    toolBar_->addSeparator();

    buttons_[3] = new QToolButton;
    buttons_[3]->setText(Tr("Reset"));
    buttons_[3]->setToolTip(Tr("Reset the pedestal to the original position"));
    buttons_[3]->setFixedSize(50, 50);
    connect(buttons_[3], &QToolButton::clicked, this, [this] { ResetPlacement(); });
    toolBar_->addWidget(buttons_[3]);
}

void PreviewBasePage::Activate()
{
    RenderWidgetPage::Activate();
    toolBar_->show();
    options_->refresh = true;
    options_->joined = false;
    options_->arrows = true;
    // setChecked does not emit clicked, so OnTranslateChecked does not run and Activate sets the
    // options and handler itself.
    buttons_[0]->setChecked(true);
    // A negative offset means not measured yet, which PedestalOffset cannot return as its least
    // value is 15. Resetting both makes each visit to the page measure the regions afresh.
    offsets_ = {-1.0, -1.0};
    SetEventHandler(std::make_shared<TranslateEventHandler>(this));
    // The fit comes first because GenerateBases builds nothing without a valid placement and
    // measures the offsets against it. Passing false to both keeps a placement already adjusted
    // and pedestals already built.
    FitPlacement(false);
    GenerateBases(false, false);
    ShowViewGroup("occlusion");
}

bool PreviewBasePage::Deactivate(std::shared_ptr<IAppPage>)
{
    toolBar_->hide();
    // Only the display is switched off; placement, height and pedestals stay for the next
    // Activate.
    for (auto& [name, group] : viewGroups_) {
        if (group.IsVisible()) {
            group.SetVisible(false);
        }
    }
    return true;
}

void PreviewBasePage::UpdateFromScene(DataChangeReasons reason)
{
    options_->refresh = false;
    // Pedestals are built for one placement, so a change of it rebuilds them in the kind now on
    // show. GenerateBases adds the Models reason, not Placement, so its own result does not ask
    // for another build.
    if (reason.testFlag(DataChangeReason::Placement)) {
        GenerateBases(options_->joined, true);
    } else {
        UpdateRenderers();
    }
}

void PreviewBasePage::OnTranslateChecked()
{
    StartArrowMode(std::make_shared<TranslateEventHandler>(this));
}

void PreviewBasePage::OnRotateChecked()
{
    StartArrowMode(std::make_shared<RotateEventHandler>(this));
}

void PreviewBasePage::StartArrowMode(std::shared_ptr<InteractorEventHandler> handler)
{
    options_->arrows = true;
    options_->joined = false;
    SetEventHandler(std::move(handler));
    options_->refresh = false;
    // Coming from the joined preview, this returns to the unjoined pedestals, forced so that they
    // match the current placement and height.
    GenerateBases(false, true);
}

void PreviewBasePage::OnPreviewGumChecked()
{
    options_->refresh = false;
    options_->joined = true;
    options_->arrows = false;
    // With no handler set, presses cannot change the placement while the joined result is shown.
    SetEventHandler(nullptr);
    GenerateBases(true, true);
}

void PreviewBasePage::OnBaseHeightValueChanged(double value)
{
    height_ = value;
    ShowHeight(value);
    GenerateBases(options_->joined, true);
    UpdateRenderers();
}

void PreviewBasePage::OnBaseHeightEditReturnPressed()
{
    bool ok = false;
    const double x = heightField_->text().toDouble(&ok);
    // Same range as the slider. The negated test also turns away NaN, for which both comparisons
    // are false; the field then goes back to the height in use.
    if (!ok || !(x >= 6.0 && x <= 50.0)) {
        ShowHeight(height_);
        return;
    }
    // A new slider value builds with the whole millimetres first.
    heightSlider_->setValue(static_cast<int>(x));
    // Typing 12.5 with the slider elsewhere moves it to 12, and its signal stores and builds 12 at
    // once. The exact height must therefore be assigned after setValue, or the half millimetre
    // would be lost.
    height_ = x;
    GenerateBases(options_->joined, true);
    UpdateRenderers();
}

void PreviewBasePage::ShowHeight(double value)
{
    heightField_->setText(QString::number(value, 'f', 1));
}

// Returns null when no builder matches; GenerateBases then clears that jaw's pedestal.
std::shared_ptr<IBasePlinthwright> PreviewBasePage::FindBuilder(bool upper, bool joined) const
{
    for (const auto& builder : builders_) {
        if (std::string_view(builder->GetName()) == "ZUD" && builder->GetJaw() == upper &&
            builder->GetJoinJaw() == joined) {
            return builder;
        }
    }
    return nullptr;
}

namespace {

// A region with cells to build on: one whose marks left nothing is no region.
bool HasRegionCells(const std::shared_ptr<PWJaw>& region)
{
    // Tested from the outside in, so a null at any level ends the check before it is followed.
    return region && region->model && region->model->polyData && region->model->polyData->GetNumberOfCells() > 0;
}

// The wait cursor from the first build to the last; the window is painted
// before the work starts and between the jaws, since the builds run on this thread.
class BusyScope
{
public:
    BusyScope()
    {
        // Override cursors stack, so each one set needs exactly one restore; the deleted copies
        // keep a second destructor from restoring too often.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Paint();
    }
    ~BusyScope() { QApplication::restoreOverrideCursor(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    // Leaving out user input keeps a click or key from starting a second build in the middle of
    // this one; Qt holds such events for a later pass of the event loop.
    static void Paint() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
};

}  // namespace

void PreviewBasePage::GenerateBases(bool joined, bool force)
{
    // A jaw without a region keeps its -1, so testing for both avoids measuring again on every
    // call when only one jaw is in use.
    if (offsets_[0] < 0 && offsets_[1] < 0) {
        ComputeOffsets();
    }
    DataSetUpdateScope scope(*dataSet_);
    if (!dataSet_->placementValid) {
        return;
    }
    // Filled at the first real build, so a call that reuses both pedestals shows no wait cursor.
    // Its destructor restores the cursor on leaving the function, after any message box.
    std::optional<BusyScope> busy;
    for (const bool upper : {true, false}) {
        // Activate passes force as false to keep existing pedestals; the other callers here force
        // a rebuild because placement, height or mode may have changed.
        if (!force && dataSet_->GetBase(upper, joined)) {
            continue;
        }
        auto builder = FindBuilder(upper, joined);
        auto region = dataSet_->GetRegion(upper);
        if (builder && HasRegionCells(region)) {
            if (busy) {
                BusyScope::Paint();
            } else {
                busy.emplace();
            }
            builder->SetJawModel(region->model);
            builder->SetPlacement(dataSet_->placement);
            builder->SetOffset(offsets_[upper ? 0 : 1]);
            builder->SetHeight(height_);
            if (builder->Build()) {
                auto base = std::make_shared<PWBase>();
                base->upper = upper;
                base->model = builder->GetResult();
                base->joined = joined;
                dataSet_->SetBase(base);
            } else {
                QMessageBox::warning(
                    nullptr, Tr("Warrning"),
                    upper ? Tr("Fail to generate the maxillary pedestal. Please redesignate the area or adjust the "
                               "direction of pedestal!")
                          : Tr("Fail to generate the mandibular pedestal. Please redesignate the area or adjust "
                               "the direction of pedestal!"),
                    QMessageBox::Ok);
                // Removing the old pedestal keeps one built for another placement or height from
                // passing as the current one.
                dataSet_->ClearBase(upper, joined);
            }
        } else {
            // A jaw whose marks left no region cannot be joined: say what is missing.
            if (joined && region && dataSet_->HasJawMesh(upper)) {
                QMessageBox::warning(
                    nullptr, Tr("Warrning"),
                    upper ? Tr("No region is marked on the maxillary jaw. Please go back to the design step and mark "
                               "a region.")
                          : Tr("No region is marked on the mandibular jaw. Please go back to the design step and "
                               "mark a region."),
                    QMessageBox::Ok);
            }
            dataSet_->ClearBase(upper, joined);
        }
        // Added for a cleared pedestal as well as a new one, since both change what there is to
        // draw.
        dataSet_->AddReasons(DataChangeReason::Models);
    }
}

void PreviewBasePage::FitPlacement(bool force)
{
    if (!force && dataSet_->placementValid) {
        return;
    }
    auto upper = dataSet_->GetRegion(true);
    auto lower = dataSet_->GetRegion(false);
    // A region without cells has nothing to fit: the other jaw's region alone places the pedestals.
    auto meshOf = [](const std::shared_ptr<PWJaw>& region) -> vtkSmartPointer<vtkPolyData> {
        return HasRegionCells(region) ? region->model->polyData : nullptr;
    };
    // The fits swap in reduced copies: hand them our own references.
    vtkSmartPointer<vtkPolyData> upperMesh = meshOf(upper);
    vtkSmartPointer<vtkPolyData> lowerMesh = meshOf(lower);
    PedestalPlacement fitted;
    bool ok = false;
    if (upperMesh && lowerMesh) {
        ok = FitTwoJawPlacement(upperMesh, lowerMesh, fitted);
    } else if (upperMesh) {
        ok = FitOneJawPlacement(upperMesh, true, fitted);
    } else if (lowerMesh) {
        ok = FitOneJawPlacement(lowerMesh, false, fitted);
    }
    // The fit wrote to a local, so a failure leaves the data set's placement and its valid flag as
    // they were.
    if (!ok) {
        return;
    }
    DataSetUpdateScope scope(*dataSet_, DataChangeReason::Placement);
    dataSet_->placement = fitted;
    dataSet_->placementValid = true;
}

void PreviewBasePage::ComputeOffsets()
{
    for (const bool upper : {true, false}) {
        if (!dataSet_->HasJawMesh(upper)) {
            continue;
        }
        auto region = dataSet_->GetRegion(upper);
        if (!region || !region->model || !region->model->polyData) {
            continue;
        }
        auto& model = *region->model;
        // The loop is kept in the region's own model, so once found it is reused instead of
        // searched for again.
        if (model.boundary.empty()) {
            LongestBoundary(model.polyData, model.boundary);
        }
        // Index 0 is the upper jaw and 1 the lower, as GenerateBases reads them; a jaw skipped
        // above keeps the value it had.
        offsets_[upper ? 0 : 1] = PedestalOffset(dataSet_->placement, model.polyData, model.boundary, upper);
    }
}

void PreviewBasePage::ResetPlacement()
{
    DataSetUpdateScope scope(*dataSet_);
    // Forced, so the fit from the regions replaces all turns and moves made with the arrows; the
    // height and the mode stay.
    FitPlacement(true);
    GenerateBases(options_->joined, true);
    UpdateRenderers();
}

namespace {

// Which of the preview's arrows (0 x, 1 y, 2 z) a pick went to, or -1. The tips
// are parts of the frame's assembly, so every node of the picked path counts.
int PickedArrow(const PreviewBaseRenderer& preview, vtkAbstractPropPicker& picker)
{
    const auto& arrows = preview.GetArrows();
    auto indexOf = [&](vtkProp* prop) {
        for (int k = 0; k < 3; ++k) {
            if (prop && arrows[static_cast<std::size_t>(k)].GetPointer() == prop) {
                return k;
            }
        }
        return -1;
    };
    if (vtkAssemblyPath* path = picker.GetPath()) {
        vtkCollectionSimpleIterator it;
        path->InitTraversal(it);
        while (vtkAssemblyNode* node = path->GetNextNode(it)) {
            if (const int k = indexOf(node->GetViewProp()); k >= 0) {
                return k;
            }
        }
    }
    // Tried when no node of the path matched or there is no path. A result of -1 tells the caller
    // to leave the placement alone.
    return indexOf(picker.GetViewProp());
}

void AddArrowsToPickList(const PreviewBaseRenderer& preview, vtkAbstractPicker& picker)
{
    // With a pick list the picker considers just the arrows, so a jaw or pedestal in front of one
    // cannot take the press.
    picker.PickFromListOn();
    picker.InitializePickList();
    for (const auto& arrow : preview.GetArrows()) {
        if (arrow) {
            picker.AddPickList(arrow);
        }
    }
}

}  // namespace

void PreviewBasePage::RotateByArrow(const InteractorEventState& event, bool positive)
{
    auto preview = std::dynamic_pointer_cast<PreviewBaseRenderer>(scene_->FindRenderer("PreviewBaseRenderer"));
    if (!preview || !event.style) {
        return;
    }
    auto picker = vtkSmartPointer<vtkCellPicker>::New();
    AddArrowsToPickList(*preview, *picker);
    // The renderer under the cursor comes from the interactor style, which is why an event without
    // a style is turned away above.
    vtkRenderer* under = event.style->GetCurrentRenderer();
    if (!under || !picker->Pick(event.x, event.y, 0.0, under)) {
        return;
    }
    const int k = PickedArrow(*preview, *picker);
    if (k < 0) {
        return;
    }
    // Opened only once an arrow is known to be hit, so a press beside the arrows reports no change
    // and starts no rebuild.
    DataSetUpdateScope scope(*dataSet_, DataChangeReason::Placement);
    TurnPlacement(dataSet_->placement, k, positive);
}

void PreviewBasePage::TranslateByArrow(const InteractorEventState& event, bool positive)
{
    auto preview = std::dynamic_pointer_cast<PreviewBaseRenderer>(scene_->FindRenderer("PreviewBaseRenderer"));
    if (!preview) {
        return;
    }
    // This pick goes through the preview's own renderer, so unlike RotateByArrow it needs no
    // interactor style.
    auto picker = vtkSmartPointer<vtkPropPicker>::New();
    AddArrowsToPickList(*preview, *picker);
    if (!picker->Pick(event.x, event.y, 0.0, preview->GetRenderer())) {
        return;
    }
    const int k = PickedArrow(*preview, *picker);
    if (k < 0) {
        return;
    }
    // A right press on the x arrow arrives with k = 0 and positive true: at the identity
    // orientation, position (2, 0, 0) becomes (3, 0, 0). The Placement reason is the one
    // UpdateFromScene answers with a forced rebuild.
    DataSetUpdateScope scope(*dataSet_, DataChangeReason::Placement);
    MovePlacement(dataSet_->placement, k, positive);
}
