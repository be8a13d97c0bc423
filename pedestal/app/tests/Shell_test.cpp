// Runs the program in this process through its start-up hook and drives the
// window with real clicks (needs a display: run under xvfb-run).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkRenderWindowInteractor.h>

#include "pedestal/app/PWApp.h"
#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/ProductDirs.h"
#include "pedestal/app/ResultPage.h"
#include "pedestal/app/RunApplication.h"
#include "pedestal/app/SelectDesignRegionPage.h"
#include "pedestal/app/tests/support/ProgramRun.h"
#include "pedestal/model/tests/support/JawFixtures.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace fs = std::filesystem;

namespace {

const auto* const gRoot = ::testing::AddGlobalTestEnvironment(new DataRootEnvironment);

std::vector<QString> StepTexts(const PWMainWindow& window)
{
    std::vector<QString> texts;
    for (auto* b : window.GetStepButtons()) {
        texts.push_back(b->text());
    }
    return texts;
}

QToolButton* StepButton(const PWMainWindow& window, int index)
{
    return window.GetStepButtons().at(static_cast<std::size_t>(index));
}

std::string LogText()
{
    return ReadBytes(LogDir() / "apps" / (QCoreApplication::applicationName().toStdString() + ".log"));
}

TEST(Shell, ChineseRunShowsTheWindowAndOneChangeForTheJawPair)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    std::unique_ptr<QSignalSpy> spy;
    const int rc = RunProgram(
        dir, "Chinese",
        [&](PWApp& app, PWMainWindow& window) {
            EXPECT_EQ(window.windowTitle(), "Plinthwright");
            EXPECT_TRUE(window.windowState().testFlag(Qt::WindowMaximized));
            EXPECT_FALSE(window.windowIcon().isNull());
            EXPECT_EQ(StepTexts(window), (std::vector<QString>{"区域设计", "底座创建", "完成"}));
            ASSERT_EQ(spy->count(), 1);
            EXPECT_EQ(spy->at(0).at(0).value<DataChangeReasons>(),
                      DataChangeReason::Models | DataChangeReason::UpperJaw | DataChangeReason::LowerJaw);
            // Both jaws, no pedestal yet: the finish step waits.
            EXPECT_FALSE(StepButton(window, 2)->isEnabled());
            EXPECT_TRUE(StepButton(window, 0)->isChecked());
            EXPECT_EQ(window.centralWidget(), app.scene->GetWidget());
            EXPECT_NE(LogText().find("loaded translator 'Chinese'"), std::string::npos);
        },
        [&](PWApp& app, PWMainWindow&) {
            spy = std::make_unique<QSignalSpy>(app.dataSet.get(), &DataSet::DataChanged);
        });
    EXPECT_EQ(rc, 0);
}

TEST(Shell, MissingTranslationRunsInEnglishAndOnlyLowerJawLoads)
{
    TempDir dir;
    WriteJawPair(dir, false, true);
    std::unique_ptr<QSignalSpy> spy;
    const int rc = RunProgram(
        dir, "Missing",
        [&](PWApp&, PWMainWindow& window) {
            EXPECT_EQ(StepTexts(window), (std::vector<QString>{"Area Designation", "Pedestal Creation", "Finish"}));
            EXPECT_NE(LogText().find("load translator 'Missing' failed"), std::string::npos);
            ASSERT_EQ(spy->count(), 1);
            EXPECT_EQ(spy->at(0).at(0).value<DataChangeReasons>(),
                      DataChangeReason::Models | DataChangeReason::LowerJaw);
        },
        [&](PWApp& app, PWMainWindow&) {
            spy = std::make_unique<QSignalSpy>(app.dataSet.get(), &DataSet::DataChanged);
        });
    EXPECT_EQ(rc, 0);
}

TEST(Shell, TranslationNamesAreBaseNamesOnly)
{
    TempDir dir;
    WriteJawPair(dir, false, true);
    const int rc = RunProgram(dir, "../qm/Chinese", [&](PWApp&, PWMainWindow& window) {
        EXPECT_EQ(StepTexts(window), (std::vector<QString>{"Area Designation", "Pedestal Creation", "Finish"}));
        EXPECT_NE(LogText().find("translation name refused"), std::string::npos);
    });
    EXPECT_EQ(rc, 0);
}

TEST(Shell, FailedUpperPreprocessingLeavesTheLowerJawAlone)
{
    TempDir dir;
    WritePly(dir / "upper.ply", MakeClosedMesh());
    WriteJawPair(dir, false, true);
    std::shared_ptr<PWDataSet> dataSet;
    const int rc = RunProgram(
        dir, nullptr, [](PWApp&, PWMainWindow&) { ADD_FAILURE() << "the event loop must not start"; },
        [&](PWApp& app, PWMainWindow&) { dataSet = app.dataSet; });
    EXPECT_EQ(rc, 1);
    ASSERT_TRUE(dataSet && dataSet->GetJaw(false));
    EXPECT_EQ(dataSet->GetJaw(false)->model->polyData->GetCellData()->GetArray("colors"), nullptr);
    EXPECT_NE(LogText().find("preprocess upper jaw failed"), std::string::npos);
}

// Where a world box lands on the screen, in image pixels (y from the top).
QRect ProjectedBounds(vtkRenderer* renderer, const double b[6], int imageHeight)
{
    double xmin = 1e9, xmax = -1e9, ymin = 1e9, ymax = -1e9;
    for (int i = 0; i < 8; ++i) {
        renderer->SetWorldPoint(b[i & 1], b[2 + ((i >> 1) & 1)], b[4 + ((i >> 2) & 1)], 1.0);
        renderer->WorldToDisplay();
        const double* d = renderer->GetDisplayPoint();
        xmin = std::min(xmin, d[0]);
        xmax = std::max(xmax, d[0]);
        ymin = std::min(ymin, d[1]);
        ymax = std::max(ymax, d[1]);
    }
    return QRect(QPoint(int(xmin), imageHeight - 1 - int(ymax)), QPoint(int(xmax), imageHeight - 1 - int(ymin)));
}

TEST(Shell, FirstPictureShowsBothJawsOverTheBackground)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(
        dir, nullptr,
        [](PWApp& app, PWMainWindow& window) {
        auto* widget = app.scene->GetWidget();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        const QImage image = widget->grabFramebuffer();
        ASSERT_FALSE(image.isNull());
        image.save("pedestal_app_first_picture.png");
        auto* page = dynamic_cast<SelectDesignRegionPage*>(window.GetCurrentPage().get());
        ASSERT_TRUE(page);
        for (const bool upper : {true, false}) {
            vtkRenderer* r = page->GetRenderer(upper)->GetRenderer();
            const QRect box = ProjectedBounds(r, app.dataSet->GetJaw(upper)->model->polyData->GetBounds(),
                                              image.height()) & image.rect();
            ASSERT_FALSE(box.isEmpty());
            int jawPixels = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    jawPixels += c.blue() - c.red() > 40 ? 1 : 0;
                }
            }
            // The marked region (light blue) covers much of the jaw's box.
            EXPECT_GT(jawPixels, box.width() * box.height() / 10) << (upper ? "upper" : "lower");
            // The upper jaw is drawn on the left half, the lower on the right.
            EXPECT_EQ(box.center().x() < image.width() / 2, upper);
        }
        for (const QPoint corner : {QPoint(1, 1), QPoint(image.width() - 2, image.height() - 2)}) {
            const QColor c = image.pixelColor(corner);
            EXPECT_NEAR(c.red(), 242, 3);
            EXPECT_NEAR(c.green(), 242, 3);
            EXPECT_NEAR(c.blue(), 242, 3);
        }
        },
        // Xvfb has no window manager to maximise the window: give it a desktop's size.
        [](PWApp&, PWMainWindow& window) { window.resize(1024, 768); });
    EXPECT_EQ(rc, 0);
}

void Drag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to)
{
    QTest::mousePress(w, button, Qt::NoModifier, from);
    for (int i = 1; i <= 5; ++i) {
        QTest::mouseMove(w, from + (to - from) * i / 5);
    }
    QTest::mouseRelease(w, button, Qt::NoModifier, to);
}

struct CameraState {
    double position[3];
    double focal[3];
    double distance;
};

CameraState Camera(vtkRenderer* r)
{
    CameraState s{};
    r->GetActiveCamera()->GetPosition(s.position);
    r->GetActiveCamera()->GetFocalPoint(s.focal);
    s.distance = r->GetActiveCamera()->GetDistance();
    return s;
}

double Distance(const double a[3], const double b[3])
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST(Shell, MouseInputReachesTheCameraInVtkCoordinates)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        auto* widget = app.scene->GetWidget();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* page = dynamic_cast<SelectDesignRegionPage*>(window.GetCurrentPage().get());
        ASSERT_TRUE(page);
        vtkRenderer* upper = page->GetRenderer(true)->GetRenderer();
        const QPoint centre(widget->width() / 4, widget->height() / 2);  // over the upper view

        // An observer sees the press where VTK counts it: device pixels from the bottom row.
        std::vector<std::array<int, 2>> presses;
        auto observer = vtkSmartPointer<vtkCallbackCommand>::New();
        observer->SetClientData(&presses);
        observer->SetCallback([](vtkObject* caller, unsigned long, void* data, void*) {
            const int* p = static_cast<vtkRenderWindowInteractor*>(caller)->GetEventPosition();
            static_cast<std::vector<std::array<int, 2>>*>(data)->push_back({p[0], p[1]});
        });
        widget->interactor()->AddObserver(vtkCommand::LeftButtonPressEvent, observer);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
        widget->interactor()->RemoveObserver(observer);
        const double ratio = widget->devicePixelRatioF();
        ASSERT_EQ(presses.size(), 1u);
        EXPECT_EQ(presses[0][0], int(10 * ratio));
        EXPECT_EQ(presses[0][1], int(widget->height() * ratio) - 1 - int(20 * ratio));

        // Keys arrive with VTK's key symbol and character.
        std::vector<std::string> keys;
        auto keyObserver = vtkSmartPointer<vtkCallbackCommand>::New();
        keyObserver->SetClientData(&keys);
        keyObserver->SetCallback([](vtkObject* caller, unsigned long id, void* data, void*) {
            auto* iren = static_cast<vtkRenderWindowInteractor*>(caller);
            const char* sym = iren->GetKeySym();
            static_cast<std::vector<std::string>*>(data)->push_back(
                std::string(vtkCommand::GetStringFromEventId(id)) + ":" + (sym ? sym : "") + ":" + iren->GetKeyCode());
        });
        widget->interactor()->AddObserver(vtkCommand::KeyPressEvent, keyObserver);
        widget->interactor()->AddObserver(vtkCommand::KeyReleaseEvent, keyObserver);
        QTest::keyClick(widget, Qt::Key_Left);
        QTest::keyClick(widget, Qt::Key_A);
        widget->interactor()->RemoveObserver(keyObserver);
        EXPECT_EQ(keys, (std::vector<std::string>{std::string("KeyPressEvent:Left:") + '\0',
                                                  std::string("KeyReleaseEvent:Left:") + '\0',
                                                  "KeyPressEvent:a:a", "KeyReleaseEvent:a:a"}));

        const CameraState before = Camera(upper);
        Drag(widget, Qt::LeftButton, centre, centre + QPoint(40, 0));
        const CameraState rotated = Camera(upper);
        EXPECT_GT(Distance(before.position, rotated.position), 1e-3) << "left drag rotates";
        EXPECT_LT(Distance(before.focal, rotated.focal), 1e-9) << "about a fixed focal point";

        Drag(widget, Qt::MiddleButton, centre, centre + QPoint(30, 20));
        const CameraState middle = Camera(upper);
        EXPECT_LT(Distance(rotated.position, middle.position), 1e-9) << "middle drag moves nothing";
        Drag(widget, Qt::RightButton, centre, centre + QPoint(30, 20));
        const CameraState panned = Camera(upper);
        EXPECT_GT(Distance(rotated.focal, panned.focal), 1e-3) << "right drag pans";
        EXPECT_NEAR(panned.distance, rotated.distance, 1e-6 * rotated.distance);

        QWheelEvent wheel(QPointF(centre), widget->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(widget, &wheel);
        EXPECT_LT(Camera(upper).distance, panned.distance) << "wheel forward dollies in";

        // Half notches add up to one step.
        const double dollied = Camera(upper).distance;
        QWheelEvent half(QPointF(centre), widget->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, -60),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(widget, &half);
        EXPECT_DOUBLE_EQ(Camera(upper).distance, dollied);
        QCoreApplication::sendEvent(widget, &half);
        EXPECT_GT(Camera(upper).distance, dollied);

        // A new size reaches the render window, the interactor and the viewports.
        window.showNormal();
        window.resize(900, 600);
        QTest::qWait(100);
        widget->repaint();
        const int* size = app.scene->GetRenderWindow()->GetSize();
        EXPECT_EQ(size[0], int(widget->width() * ratio));
        EXPECT_EQ(size[1], int(widget->height() * ratio));
        const int* isize = widget->interactor()->GetSize();
        EXPECT_EQ(isize[0], size[0]);
        EXPECT_EQ(isize[1], size[1]);
        const double* vp = upper->GetViewport();
        EXPECT_NEAR(vp[2], 0.5 - 0.75 / size[0], 1e-6);
    });
    EXPECT_EQ(rc, 0);
}

// A page that counts its calls and may refuse to be left.
class StubPage : public QObject, public IAppPage
{
public:
    StubPage(const char* step, bool refuse) : step_(step), refuse_(refuse) {}
    const char* GetStepName() override { return step_; }
    QString GetTitle() override { return step_; }
    void CreatePage() override {}
    void Activate() override { ++activations; }
    bool Deactivate(std::shared_ptr<IAppPage>) override
    {
        ++deactivations;
        return !refuse_;
    }
    void OnResize() override {}
    void UpdateFromScene(DataChangeReasons) override {}
    int activations = 0;
    int deactivations = 0;

private:
    const char* step_;
    bool refuse_;
};

TEST(Shell, StepButtonsSwitchPagesOnlyWhenThePageLetsGo)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow&) {
        PWMainWindow window;
        window.SetScene(app.scene);
        auto sticky = std::make_shared<StubPage>("Sticky", true);
        auto other = std::make_shared<StubPage>("Other", false);
        window.AddPage(sticky);
        window.AddPage(other);
        window.addToolBar(window.CreateStepToolBar());
        window.show();
        window.SelectStep("Sticky");
        ASSERT_EQ(window.GetCurrentPage(), sticky);
        EXPECT_EQ(sticky->activations, 1);

        // The current step's button: nothing happens and it stays checked.
        QTest::mouseClick(StepButton(window, 0), Qt::LeftButton);
        EXPECT_EQ(sticky->activations, 1);
        EXPECT_EQ(sticky->deactivations, 0);
        EXPECT_TRUE(StepButton(window, 0)->isChecked());

        // A page that refuses to go stays, and its button is checked again.
        QTest::mouseClick(StepButton(window, 1), Qt::LeftButton);
        EXPECT_EQ(sticky->deactivations, 1);
        EXPECT_EQ(other->activations, 0);
        EXPECT_EQ(window.GetCurrentPage(), sticky);
        EXPECT_TRUE(StepButton(window, 0)->isChecked());
        EXPECT_FALSE(StepButton(window, 1)->isChecked());

        // An unknown step unchecks every button and switches nothing.
        window.SelectStep("Nowhere");
        EXPECT_FALSE(StepButton(window, 0)->isChecked());
        EXPECT_FALSE(StepButton(window, 1)->isChecked());
        EXPECT_EQ(window.GetCurrentPage(), sticky);
    });
    EXPECT_EQ(rc, 0);
}

TEST(Shell, FinishStepIsEnabledOnlyWhenEveryJawHasItsJoinedPedestal)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        PWDataSet& d = *app.dataSet;
        const auto upperJaw = d.jaws[0];
        const auto lowerJaw = d.jaws[1];
        auto base = [](bool upper, bool joined) {
            auto b = std::make_shared<PWBase>();
            b->upper = upper;
            b->joined = joined;
            b->model = std::make_shared<PWModel>();
            b->model->polyData = MakeClosedMesh();
            return b;
        };
        const struct {
            const char* what;
            bool upper, lower, upperJoined, lowerJoined, upperLoose;
            bool enabled;
        } cases[] = {
            {"no jaw", false, false, false, false, false, true},
            {"upper only, no pedestal", true, false, false, false, false, false},
            {"upper only, a pedestal not joined", true, false, false, false, true, false},
            {"upper only, joined pedestal", true, false, true, false, false, true},
            {"both, the lower pedestal missing", true, true, true, false, false, false},
            {"both, the upper pedestal missing", true, true, false, true, false, false},
            {"both joined", true, true, true, true, false, true},
        };
        for (const auto& c : cases) {
            d.jaws = {c.upper ? upperJaw : nullptr, c.lower ? lowerJaw : nullptr};
            d.bases[1] = {c.upperJoined ? base(true, true) : nullptr, c.lowerJoined ? base(false, true) : nullptr};
            d.bases[0] = {c.upperLoose ? base(true, false) : nullptr, nullptr};
            window.OnDataChanged(DataChangeReason::None);
            EXPECT_EQ(StepButton(window, 2)->isEnabled(), c.enabled) << c.what;
        }
    });
    EXPECT_EQ(rc, 0);
}

TEST(Shell, PagesShareTheRenderWidgetAndTheFinishPanelSurvives)
{
    TempDir dir;
    WriteJawPair(dir, true, true);
    const int rc = RunProgram(dir, nullptr, [](PWApp& app, PWMainWindow& window) {
        QWidget* widget = app.scene->GetWidget();
        // Leaving the first page rebuilds the regions and drops the pedestals,
        // which disables the finish step: enable it as if they had been made.
        auto finishStep = [&] { StepButton(window, 2)->setEnabled(true); };

        QTest::mouseClick(StepButton(window, 1), Qt::LeftButton);
        finishStep();
        EXPECT_EQ(window.GetCurrentPage()->GetStepName(), std::string("PreviewBase"));
        EXPECT_EQ(window.centralWidget(), widget);
        EXPECT_TRUE(app.scene->IsBound());

        QTest::mouseClick(StepButton(window, 2), Qt::LeftButton);
        auto* result = dynamic_cast<ResultPage*>(window.GetCurrentPage().get());
        ASSERT_TRUE(result);
        QPointer<QGroupBox> panel = result->GetPanel();
        EXPECT_EQ(window.centralWidget(), panel);
        EXPECT_FALSE(app.scene->IsBound());
        QPointer<QWidget> guardedWidget = widget;

        QTest::mouseClick(StepButton(window, 0), Qt::LeftButton);
        ASSERT_TRUE(guardedWidget);
        EXPECT_EQ(window.centralWidget(), widget);
        EXPECT_TRUE(app.scene->IsBound());
        ASSERT_TRUE(panel) << "the panel is kept while another page shows";

        QTest::mouseClick(StepButton(window, 1), Qt::LeftButton);
        finishStep();
        QTest::mouseClick(StepButton(window, 2), Qt::LeftButton);
        EXPECT_EQ(window.centralWidget(), panel);
        QTest::mouseClick(StepButton(window, 1), Qt::LeftButton);
        EXPECT_EQ(window.centralWidget(), widget);
        // The 3D view draws again after the round trip.
        QTest::qWait(50);
        EXPECT_FALSE(static_cast<QVTKOpenGLNativeWidget*>(widget)->grabFramebuffer().isNull());
    });
    EXPECT_EQ(rc, 0);
}

TEST(Shell, RenderersNeedASceneHeldBySharedPointer)
{
    PWScene scene;
    EXPECT_THROW(scene.CreateRenderer<SelectRegionRenderer>(), std::bad_weak_ptr);
    auto shared = std::make_shared<PWScene>();
    auto renderer = shared->CreateRenderer<SelectRegionRenderer>();
    EXPECT_EQ(renderer->GetScene(), shared);
    const double* bg = renderer->GetRenderer()->GetBackground();
    EXPECT_NEAR(bg[0], 242 / 255.0, 1e-6);
}

}  // namespace
