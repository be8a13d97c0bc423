/*
 * Runs the wizard: it holds the pages, the render widget and the row of step buttons. A checked
 * button leads through OnStepChanged to the page switch, and SelectStep takes the same path by
 * checking a button from code. Data changes enable or disable the result step, while scene changes
 * and resizes go to the current page. The scene must be set before Setup, which dereferences it.
 */
#include "pedestal/app/PWMainWindow.h"

#include <QButtonGroup>
#include <QIcon>
#include <QMetaType>
#include <QToolBar>
#include <QToolButton>

#include "pedestal/app/PWApp.h"
#include "pedestal/app/PreviewBasePage.h"
#include "pedestal/app/ResultPage.h"
#include "pedestal/app/SelectDesignRegionPage.h"

PWMainWindow::PWMainWindow(QWidget* parent, Qt::WindowFlags flags) : MainWindow(parent, flags)
{
    qRegisterMetaType<std::string>("std::string");
    if (auto* app = PWApp::Instance()) {
        dataSet_ = app->dataSet;
    }
}

PWMainWindow::~PWMainWindow()
{
    // Pages may hold widgets that are not the central widget now; they go first,
    // while the window still exists.
    currentPage_.reset();
    pages_.clear();
    // Both functions hold raw pointers to buttons that die with the tool bar.
    checkStep_ = nullptr;
    enableStep_ = nullptr;
    // The render widget is taken out of the window while the finish page shows:
    // it is still this window's to delete.
    if (renderWidget_ && renderWidget_->parent() != this) {
        if (scene_ && scene_->GetWidget() == renderWidget_) {
            // Unbinding first keeps the scene from holding a pointer to a deleted widget.
            scene_->UnbindWidget();
        }
        delete renderWidget_;
    }
}

void PWMainWindow::Setup()
{
    setWindowTitle(QStringLiteral("Plinthwright"));
    setWindowIcon(QIcon(QStringLiteral(":/icon/favicon.ico")));
    if (auto* app = PWApp::Instance()) {
        dataSet_ = app->dataSet;
    } else if (scene_) {
        dataSet_ = scene_->GetDataSet();
    }
    renderWidget_ = CreateRenderWidget();
    renderWidget_->hide();
    scene_->SetWidget(renderWidget_);

    AddPage(std::make_shared<SelectDesignRegionPage>(this, dataSet_.get(), scene_));
    AddPage(std::make_shared<PreviewBasePage>(this, dataSet_.get(), scene_));
    AddPage(std::make_shared<ResultPage>(this, dataSet_.get()));

    // Comes after the pages, because an empty steps_ is filled from their titles and step names.
    stepToolBar_ = CreateStepToolBar();
    AddTopToolBar(stepToolBar_, true);
    stepToolBar_->setVisible(true);

    connect(dataSet_.get(), &DataSet::DataChanged, this, &PWMainWindow::OnDataChanged);
    connect(scene_.get(), &SceneBase::SceneChanged, this, &PWMainWindow::OnSceneChanged);
}

// Does nothing before Setup has built the step bar. An unknown step clears the buttons but leaves
// the current page in place, since OnStepChanged ignores unchecking.
void PWMainWindow::SelectStep(std::string step)
{
    if (checkStep_) {
        checkStep_(step);
    }
}

void PWMainWindow::AddPage(std::shared_ptr<IAppPage> page)
{
    page->CreatePage();
    pages_.push_back(std::move(page));
}

QToolBar* PWMainWindow::CreateStepToolBar()
{
    QToolBar* bar = CreateTopToolBar(80);
    // Parented to the bar so that it goes with it.
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    if (steps_.empty()) {
        for (const auto& page : pages_) {
            steps_.push_back({page->GetTitle(), page->GetStepName()});
        }
    }
    std::vector<QToolButton*> buttons;
    for (const auto& entry : steps_) {
        auto* button = new QToolButton;
        button->setText(entry.title);
        button->setFixedSize(120, 70);
        button->setCheckable(true);
        const std::string step = entry.step;
        connect(button, &QToolButton::toggled, this, [this, step](bool checked) { OnStepChanged(step, checked); });
        group->addButton(button, -1);
        bar->addWidget(button);
        buttons.push_back(button);
    }
    stepButtons_ = buttons;
    // steps[i] and buttons[i] belong together, and the lambdas keep their own copies of both
    // lists.
    const std::vector<StepEntry> steps = steps_;
    checkStep_ = [steps, buttons, group](const std::string& step) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (step == steps[i].step) {
                buttons[i]->setChecked(true);
                return;
            }
        }
        // An exclusive group keeps one button checked: lift that while clearing.
        group->setExclusive(false);
        for (auto* b : buttons) {
            b->setChecked(false);
        }
        group->setExclusive(true);
    };
    enableStep_ = [steps, buttons](const std::string& step, bool enable) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (step == steps[i].step) {
                buttons[i]->setEnabled(enable);
                return;
            }
        }
    };
    return bar;
}

void PWMainWindow::OnStepChanged(std::string step, bool checked)
{
    // In the exclusive group the old button reports false when a new one is checked; the switch is
    // handled on the new one's signal.
    if (!checked) {
        return;
    }
    if (!currentPage_ || step != currentPage_->GetStepName()) {
        std::shared_ptr<IAppPage> next;
        for (const auto& page : pages_) {
            if (step == page->GetStepName()) {
                next = page;
                break;
            }
        }
        if (next) {
            DataSetUpdateScope scope(*dataSet_);
            bool switched = true;
            if (currentPage_) {
                if (currentPage_->Deactivate(next)) {
                    currentPage_.reset();
                } else {
                    switched = false;
                }
            }
            if (switched) {
                // Set before Activate, so scene changes raised while the page activates go to the
                // new page.
                currentPage_ = next;
                currentPage_->Activate();
                return;
            }
        }
    }
    // Reached when the page refuses to leave, the step has no page, or it is already current. If
    // page A refuses B, A's button is checked again; that signal comes back here with A, and
    // checking a checked button emits nothing, so the recursion ends.
    if (currentPage_) {
        checkStep_(currentPage_->GetStepName());
    }
}

void PWMainWindow::OnDataChanged(DataChangeReasons)
{
    // Starts true, so with no jaw mesh loaded the step is enabled. One jaw that has a mesh but no
    // base is enough to disable it.
    bool result = true;
    for (const bool upper : {true, false}) {
        if (dataSet_->HasJawMesh(upper) && !dataSet_->HasBaseMesh(upper, true)) {
            result = false;
            break;
        }
    }
    if (enableStep_) {
        // The text must equal the step name of the result page; enableStep_ ignores names it does
        // not know.
        enableStep_("Result", result);
    }
}

void PWMainWindow::OnSceneChanged(DataChangeReasons reason)
{
    if (currentPage_) {
        currentPage_->UpdateFromScene(reason);
    }
}

void PWMainWindow::resizeEvent(QResizeEvent*)
{
    // No page is current until a step is first chosen, yet the window can be resized before that.
    if (currentPage_) {
        currentPage_->OnResize();
    }
}
