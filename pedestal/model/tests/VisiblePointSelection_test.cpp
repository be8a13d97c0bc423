// The screen-region selection filters on a rendered sphere (needs a display:
// run under xvfb-run).
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkExecutive.h>
#include <vtkIdTypeArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolygon.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSelectVisiblePoints.h>
#include <vtkSphereSource.h>

#include "pedestal/model/vtkSelectVisiblePointsInCircle.h"
#include "pedestal/model/vtkSelectVisiblePointsInPolygon.h"

namespace {

// In pixels. It also serves as a radius: 300 around the centre (150, 150) reaches past the
// corners, about 212 away, so that circle covers the whole window.
constexpr int kSize = 300;

// A sphere of radius 0.5 at the origin, seen from +z, filling most of the window.
class SphereView : public ::testing::Test
{
protected:
    // Builds the scene but draws nothing. A test calls Render() itself, because
    // RunsThatCannotSelect needs a window that has no frame yet.
    void SetUp() override
    {
        auto source = vtkSmartPointer<vtkSphereSource>::New();
        source->SetRadius(0.5);
        source->SetThetaResolution(40);
        source->SetPhiResolution(40);
        source->Update();
        sphere = source->GetOutput();
        auto ids = vtkSmartPointer<vtkIdTypeArray>::New();
        // Carries each point's own index as point data. vtkSelectVisiblePoints renumbers the
        // points it passes on, so Peer() reads the original index back from this array.
        ids->SetName("ids");
        for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); ++i) {
            ids->InsertNextValue(i);
        }
        sphere->GetPointData()->AddArray(ids);
        auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
        mapper->SetInputData(sphere);
        auto actor = vtkSmartPointer<vtkActor>::New();
        actor->SetMapper(mapper);
        renderer->AddActor(actor);
        window->SetSize(kSize, kSize);
        window->AddRenderer(renderer);
        // Comes after AddActor so that the camera is fitted to the sphere's bounds.
        renderer->ResetCamera();
    }

    void Render() { window->Render(); }

    // Projects with the renderer's current camera and window size; x and y come out in pixels, the
    // third value is the depth.
    std::array<double, 3> Display(const double p[3])
    {
        renderer->SetWorldPoint(p[0], p[1], p[2], 1.0);
        renderer->WorldToDisplay();
        std::array<double, 3> d;
        renderer->GetDisplayPoint(d.data());
        return d;
    }

    // A null list gives an empty set, so a test that must tell "no list" from "nothing selected"
    // asks GetSelectedIds() directly. The set also drops the order, which lets results of
    // different filters be compared.
    static std::set<vtkIdType> Ids(vtkIdList* list)
    {
        std::set<vtkIdType> ids;
        for (vtkIdType i = 0; list && i < list->GetNumberOfIds(); ++i) {
            ids.insert(list->GetId(i));
        }
        return ids;
    }

    // Makes a new filter on each call, so no selection or setting carries over. Call Render()
    // first: with no frame drawn the filter produces no list, and this returns an empty set.
    std::set<vtkIdType> Circle(double x, double y, double radius, bool invisible = false)
    {
        auto filter = vtkSmartPointer<vtkSelectVisiblePointsInCircle>::New();
        filter->SetInputData(sphere);
        filter->SetRenderer(renderer);
        filter->SetCenter(x, y);
        filter->SetRadius(radius);
        filter->SetSelectInvisible(invisible);
        filter->Update();
        return Ids(filter->GetSelectedIds());
    }

    // The outline is in display pixels, its corners in drawing order; z is 0 because the test
    // happens in the window plane. Without an input the fixture's sphere is used.
    std::set<vtkIdType> Polygon(const std::vector<std::array<double, 2>>& outline, vtkDataSet* input = nullptr)
    {
        auto polygon = vtkSmartPointer<vtkPolygon>::New();
        for (const auto& p : outline) {
            polygon->GetPoints()->InsertNextPoint(p[0], p[1], 0.0);
        }
        auto filter = vtkSmartPointer<vtkSelectVisiblePointsInPolygon>::New();
        filter->SetInputData(input ? input : sphere.Get());
        filter->SetRenderer(renderer);
        filter->SetPolygon(polygon);
        filter->Update();
        return Ids(filter->GetSelectedIds());
    }

    // VTK's own visible-point filter on the same frame, over the whole window.
    std::set<vtkIdType> Peer()
    {
        auto peer = vtkSmartPointer<vtkSelectVisiblePoints>::New();
        peer->SetInputData(sphere);
        peer->SetRenderer(renderer);
        peer->SetTolerance(0.01);
        peer->SelectionWindowOn();
        // The bounds are inclusive pixel indices, so the last column and row are 299, not 300.
        peer->SetSelection(0, kSize - 1, 0, kSize - 1);
        peer->Update();
        // If the array did not reach the output, the cast gives null, the loop is skipped and the
        // result is empty.
        auto* ids = vtkIdTypeArray::SafeDownCast(peer->GetOutput()->GetPointData()->GetArray("ids"));
        std::set<vtkIdType> result;
        for (vtkIdType i = 0; ids && i < ids->GetNumberOfTuples(); ++i) {
            result.insert(ids->GetValue(i));
        }
        return result;
    }

    vtkSmartPointer<vtkPolyData> sphere;
    vtkSmartPointer<vtkRenderer> renderer = vtkSmartPointer<vtkRenderer>::New();
    vtkSmartPointer<vtkRenderWindow> window = vtkSmartPointer<vtkRenderWindow>::New();
};

// Counts the error events of an object and keeps the last message.
struct ErrorCatcher {
    // The observer keeps this object's address, so a catcher must not be copied or moved and has
    // to outlive the last error its object raises. With an error observer attached, VTK hands the
    // message to the callback instead of printing it.
    explicit ErrorCatcher(vtkObject* object)
    {
        command->SetClientData(this);
        // VTK takes a plain function pointer, so the lambda can capture nothing and gets the
        // catcher back through the client data.
        command->SetCallback([](vtkObject*, unsigned long, void* self, void* message) {
            auto* catcher = static_cast<ErrorCatcher*>(self);
            ++catcher->count;
            catcher->text = message ? static_cast<const char*>(message) : "";
        });
        object->AddObserver(vtkCommand::ErrorEvent, command);
    }
    vtkSmartPointer<vtkCallbackCommand> command = vtkSmartPointer<vtkCallbackCommand>::New();
    int count = 0;
    std::string text;
};

// Points are sorted by z, with a gap left between -0.05 and 0.25. An eye at distance d from the
// centre sees the horizon of this sphere at z = 0.25 / d, which falls inside the gap for d above
// 1, so points near the silhouette are not judged here.
TEST_F(SphereView, CircleTakesTheFrontAndNeverTheBack)
{
    Render();
    const auto selected = Circle(kSize / 2.0, kSize / 2.0, kSize);
    ASSERT_FALSE(selected.empty());
    std::size_t front = 0;
    for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); ++i) {
        const double z = sphere->GetPoint(i)[2];
        if (z > 0.25) {
            ++front;
            EXPECT_TRUE(selected.count(i)) << "front point " << i;
        } else if (z < -0.05) {
            EXPECT_FALSE(selected.count(i)) << "back point " << i;
        }
    }
    // Guards against a loop that passes because hardly any point reached the first branch.
    EXPECT_GT(front, 100u);
    // The same frame through VTK's own filter over the whole window.
    EXPECT_EQ(selected, Peer());
}

TEST_F(SphereView, RadiusAndInvisibleSelection)
{
    Render();
    const auto pole = Display(sphere->GetPoint(0));  // (0, 0, 0.5) faces the camera
    // Radius -1 squares to one pixel.
    const auto near = Circle(pole[0], pole[1], -1.0);
    // Point 0 projects exactly onto the centre, so its distance is 0 and it must be taken by any
    // radius whose square is positive.
    EXPECT_TRUE(near.count(0));
    for (vtkIdType id : near) {
        const auto d = Display(sphere->GetPoint(id));
        EXPECT_LT(std::hypot(d[0] - pole[0], d[1] - pole[1]), 1.0);
    }
    // Even the pole at distance 0 is left out, so the radius test has to be strict: 0 < 0 fails.
    EXPECT_TRUE(Circle(pole[0], pole[1], 0.0).empty());

    const auto seen = Circle(pole[0], pole[1], 60.0);
    // Selecting invisible points inverts the whole test, circle included: a front point more than
    // 60 pixels from the pole belongs to this set too. That is why the two sizes add up to the
    // number of points.
    const auto unseen = Circle(pole[0], pole[1], 60.0, true);
    EXPECT_FALSE(unseen.count(0));
    EXPECT_TRUE(unseen.count(1));  // the far pole, hidden
    EXPECT_EQ(seen.size() + unseen.size(), static_cast<std::size_t>(sphere->GetNumberOfPoints()));
    for (vtkIdType id : seen) {
        EXPECT_FALSE(unseen.count(id));
    }
}

TEST_F(SphereView, PointsOnTheCameraPlaneOrNotFiniteAreNotVisible)
{
    Render();
    const double* eye = renderer->GetActiveCamera()->GetPosition();
    auto points = vtkSmartPointer<vtkPoints>::New();
    // The camera looks along -z, so a point shifted sideways from the eye has no depth in front of
    // it and cannot be projected.
    points->InsertNextPoint(eye[0] + 0.1, eye[1], eye[2]);  // w = 0 after the projection
    const double nan = std::numeric_limits<double>::quiet_NaN();
    points->InsertNextPoint(nan, 0.0, 0.4);
    points->InsertNextPoint(0.0, 0.0, 0.5);  // the front pole, seen
    // This input is not part of the scene. Its points are judged against the depth of the sphere
    // drawn above, whose pole coincides with point 2.
    auto input = vtkSmartPointer<vtkPolyData>::New();
    input->SetPoints(points);

    for (const bool invisible : {false, true}) {
        auto filter = vtkSmartPointer<vtkSelectVisiblePointsInCircle>::New();
        filter->SetInputData(input);
        filter->SetRenderer(renderer);
        filter->SetCenter(kSize / 2.0, kSize / 2.0);
        filter->SetRadius(kSize);
        filter->SetSelectInvisible(invisible);
        filter->Update();
        // Points 0 and 1 have no usable display position. They count as not visible, so they drop
        // out of the normal selection and turn up in the inverted one.
        const std::set<vtkIdType> expected = invisible ? std::set<vtkIdType>{0, 1} : std::set<vtkIdType>{2};
        EXPECT_EQ(Ids(filter->GetSelectedIds()), expected);
    }
}

// Needs no frame, since nothing here runs a filter.
TEST_F(SphereView, SettersClampAndMarkModifiedOnlyOnChange)
{
    auto filter = vtkSmartPointer<vtkSelectVisiblePointsInCircle>::New();
    filter->SetTolerance(-5);
    // Both tolerances are clamped to 0 ... 1e299, the upper end being VTK's largest double
    // constant; values outside are moved to the nearest end, not refused.
    EXPECT_EQ(filter->GetTolerance(), 0.0);
    filter->SetToleranceWorld(1e300);
    EXPECT_EQ(filter->GetToleranceWorld(), 1e299);
    EXPECT_EQ(filter->GetToleranceMinValue(), 0.0);
    EXPECT_EQ(filter->GetToleranceWorldMaxValue(), 1e299);
    filter->SetCenter(3, 4);
    const auto once = filter->GetMTime();
    filter->SetCenter(3, 4);
    // Setting an equal centre must leave the time alone, or the pipeline would run the filter
    // again for nothing.
    EXPECT_EQ(filter->GetMTime(), once);
    filter->SetRenderer(renderer);
    EXPECT_GE(filter->GetMTime(), renderer->GetMTime());

    std::ostringstream out;
    filter->SelectInvisibleOn();
    filter->Print(out);
    // The two leading spaces are the one indent level that Print() gives to an object's members.
    EXPECT_NE(out.str().find("  Center: (3, 4)"), std::string::npos);
    EXPECT_NE(out.str().find("Select Invisible: On"), std::string::npos);

    auto polygon = vtkSmartPointer<vtkSelectVisiblePointsInPolygon>::New();
    EXPECT_STREQ(polygon->GetClassName(), "vtkSelectVisiblePointsInPolygon");
    EXPECT_TRUE(polygon->IsA("vtkPolyDataAlgorithm"));
    polygon->SetTolerance(-1);
    EXPECT_EQ(polygon->GetTolerance(), 0.0);
}

TEST_F(SphereView, RunsThatCannotSelect)
{
    // Without a renderer.
    auto filter = vtkSmartPointer<vtkSelectVisiblePointsInCircle>::New();
    filter->SetInputData(sphere);
    filter->SetCenter(1, 1);
    ErrorCatcher errors(filter);
    // The executive's Update() returns 0 or 1, whereas the filter's own Update() returns nothing,
    // so success can be checked this way only.
    EXPECT_EQ(filter->GetExecutive()->Update(), 0);
    EXPECT_NE(errors.text.find("Renderer must be set"), std::string::npos);
    EXPECT_EQ(filter->GetSelectedIds(), nullptr);

    // A window that was never rendered: success, no list.
    filter->SetRenderer(renderer);
    // Has to stay ahead of the first Render() in this test. Setting the renderer modified the
    // filter, so it runs again after the failure above.
    EXPECT_EQ(filter->GetExecutive()->Update(), 1);
    EXPECT_EQ(filter->GetSelectedIds(), nullptr);

    // A centre or polygon never set.
    Render();
    // New filters are needed from here on, because the first one already has a centre.
    auto unset = vtkSmartPointer<vtkSelectVisiblePointsInCircle>::New();
    unset->SetInputData(sphere);
    unset->SetRenderer(renderer);
    ErrorCatcher centre(unset);
    EXPECT_EQ(unset->GetExecutive()->Update(), 0);
    EXPECT_NE(centre.text.find("Center must be set"), std::string::npos);
    auto noPolygon = vtkSmartPointer<vtkSelectVisiblePointsInPolygon>::New();
    noPolygon->SetInputData(sphere);
    noPolygon->SetRenderer(renderer);
    ErrorCatcher outline(noPolygon);
    EXPECT_EQ(noPolygon->GetExecutive()->Update(), 0);
    EXPECT_NE(outline.text.find("Polygon must be set"), std::string::npos);
    EXPECT_EQ(noPolygon->GetSelectedIds(), nullptr);

    // No points: the last list stays.
    filter->SetRadius(kSize);
    filter->SetCenter(kSize / 2.0, kSize / 2.0);
    filter->Update();
    vtkIdList* last = filter->GetSelectedIds();
    ASSERT_NE(last, nullptr);
    // Kept as a number because the pointer alone would still match if the filter emptied the list
    // in place.
    const auto count = last->GetNumberOfIds();
    filter->SetInputData(vtkSmartPointer<vtkPolyData>::New());
    filter->Update();
    // The same object, not an equal copy: a run on empty input neither replaces nor clears the
    // list, so a caller can still see ids of the former input.
    EXPECT_EQ(filter->GetSelectedIds(), last);
    EXPECT_EQ(last->GetNumberOfIds(), count);
}

TEST_F(SphereView, PolygonOverTheWindowMatchesThePeerAndADegenerateOneCoversItsBounds)
{
    Render();
    // The last pixel index, 299; the corners then match the inclusive window that Peer() selects.
    const double m = kSize - 1;
    const auto all = Polygon({{0, 0}, {m, 0}, {m, m}, {0, m}});
    EXPECT_EQ(all, Peer());
    EXPECT_EQ(all, Circle(kSize / 2.0, kSize / 2.0, kSize));

    // Left half only.
    const auto left = Polygon({{0, 0}, {kSize / 2.0, 0}, {kSize / 2.0, m}, {0, m}});
    EXPECT_FALSE(left.empty());
    for (vtkIdType id : left) {
        // Allows one pixel of slack at the cut, so x may reach 151.
        EXPECT_LE(Display(sphere->GetPoint(id))[0], kSize / 2.0 + 1);
    }

    // A straight diagonal "outline" encloses nothing, yet the point test fails on
    // it and counts as inside: every visible point within its bounds is taken.
    const double a = 100, b = 200;
    // Three points on one line span no area, so the polygon has no normal to test against.
    const auto line = Polygon({{a, a}, {150, 150}, {b, b}});
    std::set<vtkIdType> inBounds;
    // Starts from the visible points, since hidden ones within the bounds must not be expected.
    for (vtkIdType id : all) {
        const auto d = Display(sphere->GetPoint(id));
        if (d[0] >= a && d[0] <= b && d[1] >= a && d[1] <= b) {
            inBounds.insert(id);
        }
    }
    // Keeps the comparison below from passing on two empty or nearly empty sets.
    EXPECT_GT(inBounds.size(), 20u);
    EXPECT_EQ(line, inBounds);
}

}  // namespace
