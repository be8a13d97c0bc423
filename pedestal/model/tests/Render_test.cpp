// Draws a loaded jaw pair through the scene's shared mappers in the real widget
// (needs a display: run under xvfb-run) and checks the picture.
#include <QApplication>
#include <QImage>
#include <QSurfaceFormat>
#include <QTest>
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkProperty.h>

#include "pedestal/model/BasicPWDataSetLoader.h"
#include "pedestal/model/PWScene.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

// Draws every model of the data set, unlit so the colours on screen are the
// lookup table's.
class ModelsRenderer : public RendererBase
{
public:
    // Layer 1 is drawn over layer 0 without erasing its colours, so the background stays visible
    // around the models.
    ModelsRenderer() { renderer_->SetLayer(1); }

    void Show(const PWScene& scene, const PWDataSet& dataSet)
    {
        renderer_->RemoveAllViewProps();
        for (const auto& model : dataSet.models) {
            auto record = scene.FindMapper(PWScene::MapperKey(model->id));
            // A failed ASSERT returns from Show only, not from the test that called it, and the
            // camera is then left unset.
            ASSERT_TRUE(record);
            auto actor = vtkSmartPointer<vtkActor>::New();
            actor->SetMapper(record->mapper);
            actor->GetProperty()->LightingOff();
            renderer_->AddActor(actor);
        }
        // Has to follow the loop, because the camera is fitted to the bounds of the actors already
        // added.
        renderer_->ResetCamera();
    }
};

// Region marks as the preprocessing leaves them: 1.0 left of x = 0, 0.0 right of it.
void MarkLeftHalf(vtkPolyData* mesh)
{
    auto colors = vtkSmartPointer<vtkDoubleArray>::New();
    colors->SetName("colors");
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
        double bounds[6];
        mesh->GetCellBounds(c, bounds);
        // The sum of the x bounds is twice the cell's centre, so its sign tells the side: a cell
        // from -0.125 to 0 gives 1.0, one from 0 to 0.125 gives 0.0.
        colors->InsertNextValue(bounds[0] + bounds[1] < 0 ? 1.0 : 0.0);
    }
    // AddArray replaces an array of the same name, so marks already on the mesh do not linger
    // beside these.
    mesh->GetCellData()->AddArray(colors);
    mesh->GetCellData()->SetActiveScalars("colors");
}

// Display rows count from the bottom and image rows from the top, so y is flipped: in an image 360
// high, display row 0 is image row 359. The renderer must already have its final camera and size.
QColor PixelAt(const QImage& image, vtkRenderer* renderer, double x, double y)
{
    renderer->SetWorldPoint(x, y, 0.0, 1.0);
    renderer->WorldToDisplay();
    const double* d = renderer->GetDisplayPoint();
    return image.pixelColor(static_cast<int>(d[0]), image.height() - 1 - static_cast<int>(d[1]));
}

void ExpectColor(const QColor& c, int r, int g, int b, const char* where)
{
    EXPECT_NEAR(c.red(), r, 2) << where;
    EXPECT_NEAR(c.green(), g, 2) << where;
    EXPECT_NEAR(c.blue(), b, 2) << where;
}

TEST(SceneRender, JawPairShowsRegionColoursOverTheBackground)
{
    // VTK needs this format set before the QApplication exists.
    QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat());
    // QApplication keeps references to argc and argv, so they are locals that outlive it.
    int argc = 1;
    char name[] = "render_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    TempDir dir;
    WritePly(dir / "upper.ply", MakePatch(-1.0, 0.2, 1.0, 1.2, 0.0, 16, 8));
    WritePly(dir / "lower.ply", MakePatch(-1.0, -1.2, 1.0, -0.2, 0.0, 16, 8));

    auto dataSet = std::make_shared<PWDataSet>();
    auto scene = std::make_shared<PWScene>();
    scene->SetDataSet(dataSet);
    scene->Initialize();
    dataSet->dataDir = dir.path();
    std::string error;
    ASSERT_EQ(BasicPWDataSetLoader(dataSet.get()).Load(error), 0) << error;
    {
        // The inner block ends the scope before Show runs. Ending it reports Models, on which the
        // scene replaces its mappers, so Show picks up the current ones.
        DataSetUpdateScope scope(*dataSet, DataChangeReason::Models);
        for (const bool upper : {true, false}) {
            MarkLeftHalf(dataSet->GetJaw(upper)->model->polyData);
        }
    }

    QVTKOpenGLNativeWidget widget;
    widget.resize(480, 360);
    scene->SetWidget(&widget);
    scene->BindWidget();
    ASSERT_TRUE(scene->IsBound());
    ASSERT_TRUE(widget.interactor());
    EXPECT_EQ(widget.interactor()->GetInteractorStyle(), scene->GetInteractorStyle());

    auto renderer = std::make_shared<ModelsRenderer>();
    renderer->Show(*scene, *dataSet);
    scene->AddRenderer(renderer);
    widget.show();
    // The framebuffer can be read only once the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));

    const QImage image = widget.grabFramebuffer();
    ASSERT_FALSE(image.isNull());
    image.save("pedestal_scene_render.png");

    vtkRenderer* r = renderer->GetRenderer();
    ExpectColor(PixelAt(image, r, -0.5, 0.7), 135, 206, 235, "upper, marked half");
    ExpectColor(PixelAt(image, r, 0.5, 0.7), 191, 191, 95, "upper, unmarked half");
    ExpectColor(PixelAt(image, r, -0.5, -0.7), 135, 206, 235, "lower, marked half");
    ExpectColor(PixelAt(image, r, 0.5, -0.7), 191, 191, 95, "lower, unmarked half");
    ExpectColor(image.pixelColor(1, 1), 242, 242, 242, "top-left corner");
    ExpectColor(image.pixelColor(image.width() - 2, image.height() - 2), 242, 242, 242, "bottom-right corner");
    // The patches leave y from -0.2 to 0.2 free, so this pixel is background, dark here although
    // the corners are light.
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);  // between the jaws
    EXPECT_LT(centre.red(), 40);

    // The widget is declared after the scene and so destroyed before it; unbinding here means the
    // scene is no longer bound when the widget goes.
    scene->UnbindWidget();
    EXPECT_FALSE(scene->IsBound());
}

}  // namespace
