#include "pedestal/app/PreviewBasePage.h"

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

#include "pedestal/app/PlacementMoves.h"
#include "pedestal/model/MeshBoundary.h"
#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/ZUDBasePlinthwright.h"

namespace {

QString Tr(const char* text)
{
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
    arrows_ = true;
    joined_ = false;
    BuildToolBar();
    mainWindow_->AddBottomToolBar(toolBar_, true);
    for (const bool upper : {true, false}) {
        for (const bool join : {true, false}) {
            auto builder = std::make_shared<ZUDBasePlinthwright>();
            builder->SetJoinJaw(join);
            builder->SetJaw(upper);
            builders_.push_back(builder);
        }
    }
    viewGroups_["occlusion"].SetScene(scene_);
    ShowHeight(height_);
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
    refresh_ = true;
    joined_ = false;
    arrows_ = true;
    buttons_[0]->setChecked(true);
    offsets_ = {-1.0, -1.0};
    SetEventHandler(nullptr);
    FitPlacement(false);
    GenerateBases(false, false);
    ShowViewGroup("occlusion");
}

bool PreviewBasePage::Deactivate(std::shared_ptr<IAppPage>)
{
    toolBar_->hide();
    for (auto& [name, group] : viewGroups_) {
        if (group.IsVisible()) {
            group.SetVisible(false);
        }
    }
    return true;
}

void PreviewBasePage::UpdateFromScene(DataChangeReasons reason)
{
    refresh_ = false;
    if (reason.testFlag(DataChangeReason::Placement)) {
        GenerateBases(joined_, true);
    } else {
        UpdateRenderers();
    }
}

void PreviewBasePage::OnTranslateChecked()
{
    StartArrowMode(nullptr);
}

void PreviewBasePage::OnRotateChecked()
{
    StartArrowMode(nullptr);
}

void PreviewBasePage::StartArrowMode(std::shared_ptr<InteractorEventHandler> handler)
{
    arrows_ = true;
    joined_ = false;
    SetEventHandler(std::move(handler));
    refresh_ = false;
    GenerateBases(false, true);
}

void PreviewBasePage::OnPreviewGumChecked()
{
    refresh_ = false;
    joined_ = true;
    arrows_ = false;
    SetEventHandler(nullptr);
    GenerateBases(true, true);
}

void PreviewBasePage::OnBaseHeightValueChanged(double value)
{
    height_ = value;
    ShowHeight(value);
    GenerateBases(joined_, true);
    UpdateRenderers();
}

void PreviewBasePage::OnBaseHeightEditReturnPressed()
{
    bool ok = false;
    const double x = heightField_->text().toDouble(&ok);
    if (!ok || !(x >= 6.0 && x <= 50.0)) {
        ShowHeight(height_);
        return;
    }
    // A new slider value builds with the whole millimetres first.
    heightSlider_->setValue(static_cast<int>(x));
    height_ = x;
    GenerateBases(joined_, true);
    UpdateRenderers();
}

void PreviewBasePage::ShowHeight(double value)
{
    heightField_->setText(QString::number(value, 'f', 1));
}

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

void PreviewBasePage::GenerateBases(bool joined, bool force)
{
    if (offsets_[0] < 0 && offsets_[1] < 0) {
        ComputeOffsets();
    }
    DataSetUpdateScope scope(*dataSet_);
    if (!dataSet_->placementValid) {
        return;
    }
    for (const bool upper : {true, false}) {
        if (!force && dataSet_->GetBase(upper, joined)) {
            continue;
        }
        auto builder = FindBuilder(upper, joined);
        auto region = dataSet_->GetRegion(upper);
        if (builder && region && region->model) {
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
                dataSet_->ClearBase(upper, joined);
            }
        } else {
            dataSet_->ClearBase(upper, joined);
        }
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
    auto meshOf = [](const std::shared_ptr<PWJaw>& region) -> vtkSmartPointer<vtkPolyData> {
        return region && region->model ? region->model->polyData : nullptr;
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
        if (model.boundary.empty()) {
            LongestBoundary(model.polyData, model.boundary);
        }
        offsets_[upper ? 0 : 1] = PedestalOffset(dataSet_->placement, model.polyData, model.boundary, upper);
    }
}

void PreviewBasePage::ResetPlacement()
{
    DataSetUpdateScope scope(*dataSet_);
    FitPlacement(true);
    GenerateBases(joined_, true);
    UpdateRenderers();
}
