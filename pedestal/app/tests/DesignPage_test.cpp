// The design-region page in the running program: its tools through real mouse
// input on the render widget, and its widgets (needs a display: xvfb-run).
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vtkCamera.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkRenderer.h>

#include "pedestal/app/BrushEventHandler.h"
#include "pedestal/app/PWApp.h"
#include "pedestal/app/PWMainWindow.h"
#include "pedestal/app/PolygonToolEventHandler.h"
#include "pedestal/app/RunApplication.h"
#include "pedestal/app/SelectDesignRegionPage.h"
#include "pedestal/app/tests/support/ProgramRun.h"
#include "pedestal/model/tests/support/JawFixtures.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

// GoogleTest takes ownership of the environment and sets it up before the first test, so the
// pointer is kept only to run this at static initialisation.
const auto* const gRoot = ::testing::AddGlobalTestEnvironment(new DataRootEnvironment);

// Runs the program on a jaw pair; `check` gets the shown design page.
int RunOnJawPair(std::function<void(PWApp&, PWMainWindow&, SelectDesignRegionPage&)> check)
{
    // Stays alive until the program run returns, so the jaw files are there for as long as the
    // program may read them.
    TempDir dir;
    WriteJawPair(dir, true, true);
    return RunProgram(
        dir, nullptr,
        [check](PWApp& app, PWMainWindow& window) {
            // A failed ASSERT returns from this lambda only, so the check is skipped while the
            // caller still gets an exit code.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto* page = dynamic_cast<SelectDesignRegionPage*>(window.GetCurrentPage().get());
            ASSERT_TRUE(page);
            // Lets pending resize and paint events run first; points projected before that would
            // refer to another viewport size.
            QTest::qWait(50);
            check(app, window, *page);
        },
        [](PWApp&, PWMainWindow& window) { window.resize(1024, 768); });
}

// Requires a loaded jaw; the returned mesh is borrowed from the data set.
vtkPolyData* JawMesh(PWApp& app, bool upper) { return app.dataSet->GetJaw(upper)->model->polyData; }
// One scalar per cell: 1 for a cell in the region, 0 for an unmarked one.
vtkDataArray* Marks(PWApp& app, bool upper) { return JawMesh(app, upper)->GetCellData()->GetScalars(); }

// Compares exactly, which works because the tests ask only for the whole values 0 and 1.
int CountMarks(vtkDataArray* marks, double value)
{
    int n = 0;
    for (vtkIdType i = 0; i < marks->GetNumberOfTuples(); ++i) {
        n += marks->GetComponent(i, 0) == value ? 1 : 0;
    }
    return n;
}

// One notch of a common wheel is a delta of 120. sendEvent delivers at once, so the handlers have
// run when this returns.
void Wheel(QWidget* widget, QPoint at, int delta)
{
    QWheelEvent wheel(QPointF(at), widget->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

// The middle of the jaw band across its width, at x = `x` (world units).
std::array<double, 3> BandPoint(vtkPolyData* mesh, double x)
{
    std::array<double, 3> sum{0, 0, 0};
    int n = 0;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        // GetPoint returns a buffer that the next call reuses, so the coordinates are added up
        // before another point is read.
        const double* p = mesh->GetPoint(i);
        if (std::abs(p[0] - x) < 2.0) {
            for (int k = 0; k < 3; ++k) {
                sum[static_cast<std::size_t>(k)] += p[k];
            }
            ++n;
        }
    }
    for (auto& v : sum) {
        // At least one mesh point must lie within 2.0 of x, otherwise this divides by zero.
        v /= n;
    }
    return sum;
}

// Tests channel differences rather than exact colours, which leaves room for shading: (140, 140,
// 60) is olive with 80 twice, (150, 190, 220) light blue with 70.
bool Olive(QColor c) { return c.red() - c.blue() > 30 && c.green() - c.blue() > 30; }
bool LightBlue(QColor c) { return c.blue() - c.red() > 30; }

TEST(DesignPage, BrushUnmarksWhereItIsDraggedAndPolygonUnmarksWhatItEncloses)
{
    const int rc = RunOnJawPair([](PWApp& app, PWMainWindow&, SelectDesignRegionPage& page) {
        QWidget* widget = app.scene->GetWidget();
        vtkPolyData* upper = JawMesh(app, true);
        const int cells = static_cast<int>(upper->GetNumberOfCells());
        // Starting from fully marked jaws means that each zero found later comes from a stroke.
        ASSERT_EQ(CountMarks(Marks(app, true), 1.0), cells);

        QTest::mouseClick(page.GetToolButton(1), Qt::LeftButton);  // "Brush(-)"
        ASSERT_EQ(page.GetTool(), InvertBrush);
        vtkRenderer* ru = page.GetRenderer(true)->GetRenderer();
        const QPoint middle = WidgetPoint(widget, ru, BandPoint(upper, 0.0).data());
        Drag(widget, Qt::LeftButton, {middle - QPoint(30, 0), middle + QPoint(30, 0)});
        const int unmarked = CountMarks(Marks(app, true), 0.0);
        EXPECT_GT(unmarked, 0);
        // The upper bound shows that the brush works locally: fewer than a quarter of the cells
        // may change under a 60-pixel stroke.
        EXPECT_LT(unmarked, cells / 4);
        EXPECT_EQ(CountMarks(Marks(app, false), 0.0), 0) << "the lower jaw is untouched";

        // Unmarked cells show olive, the rest of the jaw light blue.
        page.SetEventHandler(nullptr);  // no brush disc over the picture
        // The state is cleared directly on the data set, so the renderers must be updated by hand
        // before the picture is taken.
        app.dataSet->brushState.reset();
        page.UpdateRenderers();
        QTest::qWait(50);
        const QImage image = static_cast<QVTKOpenGLNativeWidget*>(widget)->grabFramebuffer();
        image.save("pedestal_app_design_brush.png");
        const double ratio = widget->devicePixelRatioF();
        // Widget points count logical pixels, the grabbed picture device pixels: at a ratio of 2
        // the point (100, 50) is read at (200, 100).
        const QColor under = image.pixelColor(middle * ratio);
        // x = -35 is far along the arch from the stroke at x = 0, so these cells have kept their
        // marks.
        const QColor end = image.pixelColor(WidgetPoint(widget, ru, BandPoint(upper, -35.0).data()) * ratio);
        EXPECT_TRUE(Olive(under)) << under.name().toStdString();
        EXPECT_TRUE(LightBlue(end)) << end.name().toStdString();

        // "Polygon(-)" around the lower jaw's arch middle.
        QTest::mouseClick(page.GetToolButton(3), Qt::LeftButton);
        ASSERT_EQ(page.GetTool(), InvertPolygon);
        EXPECT_FALSE(page.GetToolButton(1)->isChecked());
        vtkPolyData* lower = JawMesh(app, false);
        vtkRenderer* rl = page.GetRenderer(false)->GetRenderer();
        const QPoint c = WidgetPoint(widget, rl, BandPoint(lower, 0.0).data());
        const int s = 25;
        // Only three sides are drawn; the tool closes the polygon from the last corner back to the
        // first on release.
        Drag(widget, Qt::LeftButton, {c + QPoint(-s, -s), c + QPoint(s, -s), c + QPoint(s, s), c + QPoint(-s, s)});
        EXPECT_FALSE(app.dataSet->polygon) << "the stroke is applied and cleared";
        int inside = 0, insideUnmarked = 0, outsideUnmarked = 0;
        vtkDataArray* marks = Marks(app, false);
        for (vtkIdType cell = 0; cell < lower->GetNumberOfCells(); ++cell) {
            double centre[3] = {0, 0, 0};
            // The point ids belong to a cell object that the next GetCell call on this mesh
            // reuses, so they are used up within this pass.
            auto* ids = lower->GetCell(cell)->GetPointIds();
            for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
                const double* p = lower->GetPoint(ids->GetId(k));
                for (int j = 0; j < 3; ++j) {
                    centre[j] += p[j] / double(ids->GetNumberOfIds());
                }
            }
            const QPoint q = WidgetPoint(widget, rl, centre) - c;
            // With s = 25, cells whose centre is less than 19 pixels off on both axes must be
            // unmarked and those more than 33 off on either axis must not. The strip between is
            // left unjudged, since cells on the outline can go either way.
            const bool deep = std::abs(q.x()) < s - 6 && std::abs(q.y()) < s - 6;
            const bool far = std::abs(q.x()) > s + 8 || std::abs(q.y()) > s + 8;
            const bool off = marks->GetComponent(cell, 0) == 0.0;
            inside += deep ? 1 : 0;
            insideUnmarked += deep && off ? 1 : 0;
            outsideUnmarked += far && off ? 1 : 0;
        }
        // Guards the next check, which would hold trivially with no cell deep inside.
        EXPECT_GT(inside, 5);
        EXPECT_EQ(insideUnmarked, inside);
        EXPECT_EQ(outsideUnmarked, 0);
    });
    EXPECT_EQ(rc, 0);
}

TEST(DesignPage, WheelSizesTheBrushAndPolygonStrokesStayInTheirView)
{
    const int rc = RunOnJawPair([](PWApp& app, PWMainWindow&, SelectDesignRegionPage& page) {
        QWidget* widget = app.scene->GetWidget();
        vtkRenderer* ru = page.GetRenderer(true)->GetRenderer();
        // In the split view the upper jaw fills the left half of the widget and the lower jaw the
        // right, so the quarter points are the view centres.
        const QPoint upperCentre(widget->width() / 4, widget->height() / 2);
        const QPoint lowerCentre(3 * widget->width() / 4, widget->height() / 2);
        const double distance = ru->GetActiveCamera()->GetDistance();

        QTest::mouseClick(page.GetToolButton(0), Qt::LeftButton);  // "Brush(+)"
        for (int i = 0; i < 12; ++i) {
            Wheel(widget, upperCentre, 120);
        }
        EXPECT_GT(app.dataSet->brushRadius[0], 0.219);
        EXPECT_LT(app.dataSet->brushRadius[0], 0.22);
        // A slider tick stands for 0.02, so a radius just under 0.22 does not reach tick 11.
        EXPECT_EQ(page.GetRadiusSlider(0)->value(), 10);
        for (int i = 0; i < 12; ++i) {
            Wheel(widget, upperCentre, -120);
        }
        EXPECT_LT(app.dataSet->brushRadius[0], 0.04);
        EXPECT_GT(app.dataSet->brushRadius[0], 0.039);
        EXPECT_EQ(app.dataSet->brushRadius[1], 0.04) << "the other brush keeps its size";
        EXPECT_DOUBLE_EQ(ru->GetActiveCamera()->GetDistance(), distance) << "no zoom with the brush";
        // The brush follows the mouse; the next tool clears it.
        QTest::mouseMove(widget, upperCentre);
        ASSERT_TRUE(app.dataSet->brushState);
        EXPECT_TRUE(app.dataSet->brushState->view);

        QTest::mouseClick(page.GetToolButton(2), Qt::LeftButton);  // "Polygon(+)"
        EXPECT_FALSE(app.dataSet->brushState);
        EXPECT_FALSE(page.GetToolButton(0)->isChecked());
        const double radius = app.dataSet->brushRadius[0];
        // With a polygon tool the wheel must do nothing: neither the brush radius nor the camera
        // distance may move.
        Wheel(widget, upperCentre, 120);
        EXPECT_EQ(app.dataSet->brushRadius[0], radius);
        EXPECT_DOUBLE_EQ(ru->GetActiveCamera()->GetDistance(), distance) << "no zoom with the polygon";

        // A stroke begun in the upper view takes no points from the lower one.
        const int marked = CountMarks(Marks(app, true), 1.0);
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, upperCentre);
        QTest::mouseMove(widget, upperCentre + QPoint(20, 0));
        QTest::mouseMove(widget, lowerCentre);
        QTest::mouseMove(widget, lowerCentre + QPoint(0, 20));
        ASSERT_TRUE(app.dataSet->polygon);
        EXPECT_TRUE(app.dataSet->polygon->view);
        // The press and the first move count; the two moves over the lower view are dropped.
        EXPECT_EQ(app.dataSet->polygon->points.size(), 2u);
        // A straight stroke encloses nothing: released, it marks nothing.
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, lowerCentre);
        EXPECT_FALSE(app.dataSet->polygon);

        // Unmark everything seen first, so that marking would show.
        QTest::mouseClick(page.GetToolButton(3), Qt::LeftButton);
        // The rectangle spans 0.05 to 0.45 of the width (1/4 minus and plus 1/5), which keeps it
        // left of the split at 0.5.
        const QPoint a = upperCentre - QPoint(widget->width() / 5, widget->height() / 3);
        const QPoint b = upperCentre + QPoint(widget->width() / 5, widget->height() / 3);
        Drag(widget, Qt::LeftButton, {a, QPoint(b.x(), a.y()), b, QPoint(a.x(), b.y())});
        const int left = CountMarks(Marks(app, true), 1.0);
        // Makes the equalities below meaningful: some cells are unmarked now, so a tool that
        // marked them would raise the count.
        EXPECT_LT(left, marked);
        QTest::mouseClick(page.GetToolButton(2), Qt::LeftButton);
        Drag(widget, Qt::LeftButton, {upperCentre - QPoint(30, 30), upperCentre + QPoint(30, 30)});
        EXPECT_EQ(CountMarks(Marks(app, true), 1.0), left) << "a straight drag marks nothing";
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, upperCentre);
        EXPECT_EQ(CountMarks(Marks(app, true), 1.0), left) << "a click marks nothing";

        // A release without a stroke changes nothing.
        QSignalSpy changes(app.dataSet.get(), &DataSet::DataChanged);
        auto* style = app.scene->GetInteractorStyle();
        // Called directly on the style, so no press comes before it.
        style->OnLeftButtonUp();
        EXPECT_EQ(changes.count(), 0);
    });
    EXPECT_EQ(rc, 0);
}

TEST(DesignPage, ToolBarViewTypesSlidersAndStepChanges)
{
    const int rc = RunOnJawPair([](PWApp& app, PWMainWindow& window, SelectDesignRegionPage& page) {
        PWDataSet& d = *app.dataSet;
        ASSERT_TRUE(page.GetToolBar()->isVisible());
        EXPECT_EQ(page.GetViewType(), JawTypes::UpperLower);
        EXPECT_TRUE(page.GetViewGroups().at("upper-lower").IsVisible());

        // "Split View": two viewports 1.5 pixels apart.
        const double* left = page.GetRenderer(true)->GetRenderer()->GetViewport();
        // GetViewport gives left, bottom, right and top as fractions of the window; the gap
        // between the views is therefore scaled by the width to get pixels.
        const double* right = page.GetRenderer(false)->GetRenderer()->GetViewport();
        const int width = app.scene->GetRenderWindow()->GetSize()[0];
        EXPECT_NEAR((right[0] - left[2]) * width, 1.5, 1e-3);

        // Tools exclude each other; unchecking leaves no tool.
        QTest::mouseClick(page.GetToolButton(3), Qt::LeftButton);
        QTest::mouseClick(page.GetToolButton(0), Qt::LeftButton);
        EXPECT_FALSE(page.GetToolButton(3)->isChecked());
        EXPECT_EQ(page.GetTool(), SelectBrush);
        auto* brush = dynamic_cast<BrushEventHandler*>(app.scene->GetInteractorStyle()->GetEventHandler().get());
        ASSERT_TRUE(brush);
        EXPECT_EQ(brush->GetMode(), 1);
        // Clicking a checked button unchecks it, which ends in no tool rather than in the previous
        // one.
        QTest::mouseClick(page.GetToolButton(0), Qt::LeftButton);
        EXPECT_EQ(page.GetTool(), NoTool);
        EXPECT_TRUE(dynamic_cast<SelectRegionEventHandler*>(app.scene->GetInteractorStyle()->GetEventHandler().get()));
        // A cast to SelectRegionEventHandler also accepts classes derived from it, so the brush
        // handler is ruled out separately.
        EXPECT_FALSE(dynamic_cast<BrushEventHandler*>(app.scene->GetInteractorStyle()->GetEventHandler().get()));

        // An unfinished polygon goes with a tool change, with the reason Selection.
        d.polygon = PolygonStroke{true, 1, {{0, 0, 0}}};
        QSignalSpy changes(&d, &DataSet::DataChanged);
        QTest::mouseClick(page.GetToolButton(1), Qt::LeftButton);
        EXPECT_FALSE(d.polygon);
        ASSERT_EQ(changes.count(), 1);
        EXPECT_TRUE(changes.at(0).at(0).value<DataChangeReasons>().testFlag(DataChangeReason::Selection));

        // Radius sliders: 2 for 0.04; 2 to 10 set 0.04 to 0.20.
        EXPECT_EQ(page.GetRadiusSlider(0)->value(), 2);
        EXPECT_EQ(page.GetRadiusSlider(1)->value(), 2);
        page.GetRadiusSlider(1)->setValue(10);
        EXPECT_DOUBLE_EQ(d.brushRadius[1], 0.20);
        page.GetRadiusSlider(1)->setValue(2);
        EXPECT_DOUBLE_EQ(d.brushRadius[1], 0.04);

        // "Maxilla": the lower region group off, only the upper view shown.
        QToolButton* maxilla = nullptr;
        // The view button is looked up by its caption among the tool bar's children.
        for (auto* b : page.GetToolBar()->findChildren<QToolButton*>()) {
            if (b->text() == "Maxilla") {
                maxilla = b;
            }
        }
        ASSERT_TRUE(maxilla);
        QTest::mouseClick(maxilla, Qt::LeftButton);
        EXPECT_EQ(page.GetViewType(), JawTypes::Upper);
        EXPECT_TRUE(page.GetViewGroups().at("upper").IsVisible());
        EXPECT_FALSE(page.GetViewGroups().at("upper-lower").IsVisible());
        EXPECT_TRUE(page.GetRegionGroup(true)->isEnabled());
        EXPECT_FALSE(page.GetRegionGroup(false)->isEnabled());
        EXPECT_EQ(page.GetTool(), NoTool);

        // The region slider recomputes the marks; reset brings back the whole jaw.
        vtkDataArray* marks = Marks(app, true);
        // The same array is read before and after the slider and reset, so both must rewrite the
        // marks in place.
        const int all = CountMarks(marks, 1.0);
        page.GetRegionSlider(true)->setValue(60);
        EXPECT_LT(CountMarks(marks, 1.0), all);
        page.OnResetSelectedRegion(true);
        EXPECT_EQ(page.GetRegionSlider(true)->value(), 0);
        EXPECT_EQ(CountMarks(marks, 1.0), all);

        // Leaving builds the regions; coming back drops the pedestals (Models).
        QTest::mouseClick(window.GetStepButtons().at(1), Qt::LeftButton);
        ASSERT_EQ(window.GetCurrentPage()->GetStepName(), std::string("PreviewBase"));
        EXPECT_FALSE(page.GetToolBar()->isVisible());
        ASSERT_TRUE(d.GetRegion(true));
        EXPECT_EQ(d.GetRegion(true)->model->polyData->GetNumberOfCells(), all);
        // A hand-made pedestal is set so that there is one to drop on the way back, whatever the
        // preview page has built.
        auto base = std::make_shared<PWBase>();
        base->upper = true;
        base->model = std::make_shared<PWModel>();
        base->model->polyData = MakeClosedMesh();
        d.SetBase(base);
        // Drops the signals of building and of SetBase, leaving only those of the return to the
        // design page.
        changes.clear();
        QTest::mouseClick(window.GetStepButtons().at(0), Qt::LeftButton);
        EXPECT_FALSE(d.HasBaseMesh(true, false));
        ASSERT_GE(changes.count(), 1);
        EXPECT_TRUE(changes.last().at(0).value<DataChangeReasons>().testFlag(DataChangeReason::Models));
        EXPECT_EQ(page.GetViewType(), JawTypes::UpperLower);
    });
    EXPECT_EQ(rc, 0);
}

}  // namespace
