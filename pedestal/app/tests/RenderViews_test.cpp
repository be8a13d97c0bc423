// Render views, the design and preview renderers, their actors, and the
// placement handlers, on a scene that is never drawn.
#include <cmath>
#include <memory>

#include <QSize>
#include <gtest/gtest.h>

#include <vtkAssembly.h>
#include <vtkCamera.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRendererCollection.h>

#include "pedestal/app/PlacementEventHandlers.h"
#include "pedestal/app/PreviewBaseRenderer.h"
#include "pedestal/app/RenderViewGroup.h"
#include "pedestal/app/SelectRegionOverlayRenderer.h"
#include "pedestal/app/SelectRegionRenderer.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

// Adds nothing to RendererBase but a public default constructor, so the layout test can build one
// with std::make_shared and needs no scene, jaw or options behind it.
class NamedRenderer : public RendererBase
{
public:
    NamedRenderer() = default;
};

// Layout turns window fractions and pixel margins into a VTK viewport, whose y grows from the
// bottom. In the last case, in a window 500 high, bottom 0.5 with margin 20 gives y min 1 - 0.5 +
// 0.04 = 0.54, and top 0.25 with margin 10 gives y max 1 - 0.25 - 0.02 = 0.73.
TEST(RenderView, LayoutTakesPixelMarginsFlipsYAndSkipsTinyChanges)
{
    // Mind the two orders: the edges run left, right, top, bottom as in SetViewport, the margins
    // left, top, right, bottom as in SetMargins.
    const struct {
        float left, right, top, bottom;
        float ml, mt, mr, mb;
        double expected[4];  // VTK viewport: x min, y min, x max, y max
    } cases[] = {
        {0, 1, 0, 1, 0, 0, 0, 0, {0, 0, 1, 1}},
        {0, 0.5f, 0, 1, 0, 0, 0.75f, 0, {0, 0, 0.5 - 0.75 / 1000, 1}},
        {0.5f, 1, 0, 1, 0.75f, 0, 0, 0, {0.5 + 0.75 / 1000, 0, 1, 1}},
        // Top and bottom are measured from the window's top.
        {0, 1, 0.25f, 0.5f, 0, 10, 0, 20, {0, 0.5 + 20.0 / 500, 1, 0.75 - 10.0 / 500}},
    };
    // A new view and renderer for each case, so that no margin or viewport of the case before can
    // carry over.
    for (const auto& c : cases) {
        RenderViewGroup::RenderView view;
        auto r = std::make_shared<NamedRenderer>();
        view.AddRenderer(r);
        view.SetViewport(c.left, c.right, c.top, c.bottom);
        view.SetMargins(c.ml, c.mt, c.mr, c.mb);
        view.Layout(QSize(1000, 500));
        const double* v = r->GetRenderer()->GetViewport();
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(v[i], c.expected[i], 1e-6) << i;
        }
    }
    // A change below 1e-6 leaves the renderer's viewport (and its time) alone.
    RenderViewGroup::RenderView view;
    auto r = std::make_shared<NamedRenderer>();
    view.AddRenderer(r);
    view.SetViewport(0, 0.5f, 0, 1);
    view.Layout(QSize(1000, 500));
    // VTK raises this modification time when an object changes, so an equal stamp after the next
    // Layout shows that the viewport was not written with a new value.
    const auto stamp = r->GetRenderer()->GetMTime();
    view.SetMargins(0, 0, 0.0001f, 0);  // 1e-7 of the width
    view.Layout(QSize(1000, 500));
    EXPECT_EQ(r->GetRenderer()->GetMTime(), stamp);
    // One pixel is 0.001 of the width, well above the 1e-6 limit, so this time the viewport must
    // be written.
    view.SetMargins(0, 0, 1.0f, 0);
    view.Layout(QSize(1000, 500));
    EXPECT_GT(r->GetRenderer()->GetMTime(), stamp);
}

// Shares one data set, one scene and one options object between the renderers of a test. A test
// changes the data set or the options, calls Update and then looks at the actors, without a Render
// call.
class RendererTest : public ::testing::Test
{
protected:
    RendererTest()
    {
        scene->SetDataSet(dataSet);
        scene->Initialize();
        scene->GetRenderWindow()->SetSize(800, 600);
        // Jaw selection 1 shows the upper jaw, 2 leaves it out, and 3 stands for both jaws in one
        // view.
        options->jawSelection = 1;
        options->cameraDirection = 3;
    }

    // Puts a flat patch at z = 1 for the upper jaw or z = -1 for the lower. The scope object lives
    // until the return, so SetJaw runs inside a Models update, and the scene has a mapper for the
    // model by the time a test updates its renderer.
    std::shared_ptr<PWJaw> AddJaw(bool upper)
    {
        auto jaw = std::make_shared<PWJaw>();
        jaw->upper = upper;
        jaw->model = std::make_shared<PWJawModel>();
        jaw->model->polyData = MakePatch(0, 0, 1, 1, upper ? 1.0 : -1.0);
        DataSetUpdateScope scope(*dataSet, DataChangeReason::Models);
        dataSet->SetJaw(jaw);
        return jaw;
    }

    // The options are handed over by shared pointer, so a flag set later in a test reaches every
    // renderer made here. The preview renderer takes another options type and is therefore created
    // without this helper.
    template <typename T>
    std::shared_ptr<T> Make()
    {
        auto r = scene->CreateRenderer<T>();
        r->SetRenderOptions(options);
        return r;
    }

    std::shared_ptr<PWDataSet> dataSet = std::make_shared<PWDataSet>();
    std::shared_ptr<PWScene> scene = std::make_shared<PWScene>();
    std::shared_ptr<SelectRegionRenderOptions> options = std::make_shared<SelectRegionRenderOptions>();
};

TEST_F(RendererTest, UpdatesKeepActorsAndCamerasAndFollowRebuiltMappers)
{
    auto renderer = Make<SelectRegionRenderer>();
    renderer->Update();
    EXPECT_FALSE(renderer->GetModelActor()) << "no jaw";

    // A jaw whose mapper the scene has not made yet gets no actor.
    auto jaw = std::make_shared<PWJaw>();
    jaw->model = std::make_shared<PWJawModel>();
    jaw->model->polyData = MakePatch(0, 0, 1, 1);
    // Written straight into the array with no update scope, so the scene is not told of the jaw
    // and makes no mapper for it.
    dataSet->jaws[0] = jaw;
    renderer->Update();
    EXPECT_FALSE(renderer->GetModelActor());
    EXPECT_EQ(renderer->ActorCount(), 0u);

    auto upper = AddJaw(true);
    // With refresh set, the update places the camera by the preset. It is switched off again
    // below, so that a camera moved by hand is kept.
    options->refresh = true;
    renderer->Update();
    auto actor = renderer->GetModelActor();
    ASSERT_TRUE(actor);
    // The actor's name is the model id as text. The same id also gives the mapper key, which ties
    // actor, mapper and model together.
    EXPECT_EQ(actor->name, std::to_string(upper->model->id));
    auto* vtkActorProp = vtkActor::SafeDownCast(actor->prop);
    EXPECT_EQ(vtkActorProp->GetMapper(), scene->FindMapper(PWScene::MapperKey(upper->model->id))->mapper.Get());
    // Preset 3 puts the camera on the -z side (under the upper jaw), y up.
    double dop[3];
    renderer->GetRenderer()->GetActiveCamera()->GetDirectionOfProjection(dop);
    EXPECT_NEAR(dop[2], 1.0, 1e-9);

    // Further updates keep the actor and the camera (no refresh).
    options->refresh = false;
    auto* camera = renderer->GetRenderer()->GetActiveCamera();
    // Turning 30 degrees about the up axis shifts the camera's x by half its distance from the
    // focal point, so comparing x alone is enough to reveal a reset.
    camera->Azimuth(30);
    double position[3];
    camera->GetPosition(position);
    { DataSetUpdateScope scope(*dataSet, DataChangeReason::UpperJaw); }
    renderer->Update();
    EXPECT_EQ(renderer->GetModelActor(), actor);
    EXPECT_EQ(renderer->GetRenderer()->GetActiveCamera(), camera);
    EXPECT_DOUBLE_EQ(camera->GetPosition()[0], position[0]);

    // A rebuild of every mapper (Models) reaches the kept actor.
    { DataSetUpdateScope scope(*dataSet, DataChangeReason::Models); }
    renderer->Update();
    EXPECT_EQ(renderer->GetModelActor(), actor);
    // The mapper has to be looked up again, since the Models change replaced it: the actor stays
    // the same object and only its mapper is exchanged.
    EXPECT_EQ(vtkActorProp->GetMapper(), scene->FindMapper(PWScene::MapperKey(upper->model->id))->mapper.Get());

    // Another renderer of the scene is handed the same actor by name.
    auto other = Make<SelectRegionRenderer>();
    other->Update();
    EXPECT_EQ(other->GetModelActor(), actor);

    // Out of the jaw selection: swept.
    options->jawSelection = 2;
    renderer->Update();
    EXPECT_FALSE(renderer->GetModelActor());
    // Counts the props in the VTK renderer itself, so an actor dropped from the lookup but still
    // left in the picture would fail here.
    EXPECT_EQ(renderer->GetRenderer()->GetViewProps()->GetNumberOfItems(), 0);
}

TEST_F(RendererTest, HidingAGroupRemovesItsRenderersButKeepsTheirActors)
{
    AddJaw(true);
    auto renderer = Make<SelectRegionRenderer>();
    RenderViewGroup group;
    group.SetScene(scene);
    auto view = group.AddView();
    view->AddRenderer(renderer);
    view->SetViewport(0, 1, 0, 1);
    // The test never calls Update itself; the actor checked next has to come from the calls on the
    // group and its view.
    group.SetVisible(true);
    auto actor = renderer->GetModelActor();
    ASSERT_TRUE(actor);
    EXPECT_TRUE(scene->GetRenderWindow()->GetRenderers()->IsItemPresent(renderer->GetRenderer()));
    group.SetVisible(false);
    EXPECT_FALSE(group.IsVisible());
    EXPECT_FALSE(scene->GetRenderWindow()->GetRenderers()->IsItemPresent(renderer->GetRenderer()));
    EXPECT_EQ(renderer->GetModelActor(), actor);
    EXPECT_EQ(renderer->ActorCount(), 1u);
}

TEST_F(RendererTest, OverlayDrawsTheBrushAndTheStrokeOfItsOwnView)
{
    auto overlay = Make<SelectRegionOverlayRenderer>();
    // VTK draws higher layers over lower ones, so the overlay's brush and stroke lie on top of
    // layer 0.
    EXPECT_EQ(overlay->GetRenderer()->GetLayer(), 1);
    dataSet->brushState = BrushState{true, 2, {0.1, 0.2, 0}};
    // The two radii differ so that the width shows which one was used: 2 * 0.1 = 0.2 for the
    // second, where the first would give 0.08.
    dataSet->brushRadius = {0.04, 0.1};
    overlay->Update();
    auto brush = overlay->GetActor("brush");
    ASSERT_TRUE(brush);
    double bounds[6];
    vtkActor::SafeDownCast(brush->prop)->GetMapper()->GetInput()->GetBounds(bounds);
    EXPECT_NEAR(bounds[1] - bounds[0], 0.2, 1e-3) << "the unmark brush's radius";

    // Both jaws in one view, or the other view's brush: nothing drawn.
    brush = nullptr;
    for (int selection : {3, 2}) {
        options->jawSelection = selection;
        overlay->Update();
        EXPECT_EQ(overlay->ActorCount(), 0u) << selection;
    }
    options->jawSelection = 1;
    dataSet->brushState.reset();

    // Replaces the stroke, updates the overlay and returns the outline's geometry, or null if
    // there is no actor. The pointer owns nothing, so read it before the next call, which may
    // rebuild the outline.
    auto outline = [&](std::vector<std::array<double, 3>> points) -> vtkPolyData* {
        dataSet->polygon = PolygonStroke{true, 1, std::move(points)};
        overlay->Update();
        auto actor = overlay->GetActor("polygon_tool");
        return actor ? vtkPolyData::SafeDownCast(vtkActor::SafeDownCast(actor->prop)->GetMapper()->GetInput()) : nullptr;
    };
    EXPECT_EQ(outline({{0, 0, 0}}), nullptr) << "one point draws nothing";
    // Closing side 0.008: n = 1, not dashed.
    vtkPolyData* shortSide = outline({{0, 0, 0}, {0.008, 0, 0}});
    ASSERT_TRUE(shortSide);
    // The one line is the side between the two points; the short closing side adds none.
    EXPECT_EQ(shortSide->GetNumberOfLines(), 1);
    // Closing side 0.1: 20 inner points joined in 10 dashes.
    vtkPolyData* open = outline({{0, 0, 0}, {0.1, 0, 0}, {0.1, 0.1, 0}, {0, 0.1, 0}});
    ASSERT_TRUE(open);
    // Four corners plus the inner points of the closing side from (0, 0.1) back to (0, 0). Joined
    // in pairs, the 20 points make 10 dashes, which add to the 3 solid sides.
    EXPECT_EQ(open->GetNumberOfPoints(), 4 + 20);
    EXPECT_EQ(open->GetNumberOfLines(), 3 + 10);
}

// SetTitle takes effect at once: the text prop comes and goes with no Update in between.
TEST_F(RendererTest, TitleIsReplacedAndRemoved)
{
    auto renderer = Make<SelectRegionRenderer>();
    renderer->SetTitle("upper");
    ASSERT_TRUE(renderer->GetTitleActor());
    EXPECT_STREQ(renderer->GetTitleActor()->GetInput(), "upper");
    EXPECT_EQ(renderer->GetRenderer()->GetViewProps()->GetNumberOfItems(), 1);
    renderer->SetTitle("");
    EXPECT_FALSE(renderer->GetTitleActor());
    EXPECT_EQ(renderer->GetRenderer()->GetViewProps()->GetNumberOfItems(), 0);
}

TEST_F(RendererTest, PreviewDrawsTheFrameOnlyForAValidPlacement)
{
    auto preview = scene->CreateRenderer<PreviewBaseRenderer>();
    auto previewOptions = std::make_shared<PreviewBaseRenderOptions>();
    previewOptions->jawSelection = 3;
    preview->SetRenderOptions(previewOptions);
    EXPECT_EQ(preview->GetName(), "PreviewBaseRenderer");
    preview->Update();
    // No valid placement has been set yet, so the update makes no frame actors.
    EXPECT_FALSE(preview->GetActor("axes"));

    dataSet->placement.position = {1, 2, 3};
    dataSet->placement.orientation = {0, 0, std::sin(M_PI / 4), std::cos(M_PI / 4)};  // 90 degrees about z
    dataSet->placement.halfExtents = {10, 5, 2};
    dataSet->placementValid = true;
    previewOptions->refresh = true;
    preview->Update();
    auto axes = preview->GetActor("axes");
    ASSERT_TRUE(axes);
    // With arrows off the axes actor still exists and is only hidden, so switching them on later
    // needs no new actor.
    EXPECT_FALSE(axes->prop->GetVisibility()) << "arrows off";
    for (const auto& arrow : preview->GetArrows()) {
        EXPECT_TRUE(arrow);
    }
    auto xplane = preview->GetActor("xplane");
    ASSERT_TRUE(xplane);
    // The x plane spans the frame's y and z axes: after the turn, world x and z.
    double bounds[6];
    vtkActor::SafeDownCast(xplane->prop)->GetMapper()->GetInput()->GetBounds(bounds);
    // The centre is (1, 2, 3). The frame's y half extent 5 now runs along world x, giving -4 to 6,
    // and the z half extent 2 gives a top of 5. The plane is flat in world y, at 2.
    EXPECT_NEAR(bounds[0], 1 - 5, 1e-9);
    EXPECT_NEAR(bounds[1], 1 + 5, 1e-9);
    EXPECT_NEAR(bounds[2], 2, 1e-9);
    EXPECT_NEAR(bounds[5], 3 + 2, 1e-9);
    // The camera looks along the frame's y axis (world -x after the turn).
    double dop[3];
    preview->GetRenderer()->GetActiveCamera()->GetDirectionOfProjection(dop);
    // The frame's y axis points to world -x, so a view direction of +x means that the camera
    // stands on the frame's +y side and looks back through it.
    EXPECT_NEAR(dop[0], 1.0, 1e-9);
    EXPECT_TRUE(preview->GetRenderer()->GetActiveCamera()->GetParallelProjection());

    previewOptions->arrows = true;
    preview->Update();
    EXPECT_EQ(preview->GetActor("axes"), axes);
    EXPECT_TRUE(axes->prop->GetVisibility());
}

// Logs each call as one letter, R for a turn and T for a move, upper case when positive. A single
// string keeps the order across both kinds.
struct RecordingPlacement : IArrowPlacement {
    void RotateByArrow(const InteractorEventState&, bool positive) override { calls.push_back(positive ? 'R' : 'r'); }
    void TranslateByArrow(const InteractorEventState&, bool positive) override
    {
        calls.push_back(positive ? 'T' : 't');
    }
    std::string calls;
};

TEST(PlacementHandlers, PressesTurnOrMoveAndAreConsumedMovesAreNot)
{
    RecordingPlacement placement;
    InteractorEventState state;
    RotateEventHandler rotate(&placement);
    TranslateEventHandler translate(&placement);
    EXPECT_TRUE(rotate.OnLeftButtonDown(state));
    EXPECT_TRUE(rotate.OnRightButtonDown(state));
    EXPECT_TRUE(translate.OnLeftButtonDown(state));
    EXPECT_TRUE(translate.OnRightButtonDown(state));
    // The buttons have opposite senses in the two handlers: left turns positive but moves
    // negative, right turns negative but moves positive.
    EXPECT_EQ(placement.calls, "RrtT");
    EXPECT_FALSE(rotate.OnMouseMove(state));
    EXPECT_FALSE(translate.OnMouseMove(state));
    // Without a placement the presses change nothing but stay consumed.
    RotateEventHandler none(nullptr);
    EXPECT_TRUE(none.OnLeftButtonDown(state));
}

}  // namespace
