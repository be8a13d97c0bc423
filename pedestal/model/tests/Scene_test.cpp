/*
 * Checks how the scene follows its data set: which change reasons replace, keep or drop mappers,
 * and when listeners are told. The fixture wires one data set to one scene, and its helpers
 * publish a change by letting an update scope end. Further cases cover the list of renderers,
 * shared actors held weakly, and switching to another data set.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vtkRendererCollection.h>

#include "pedestal/model/PWScene.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

// Fills in the base class's name, which is the key FindRenderer searches by.
class NamedRenderer : public RendererBase
{
public:
    explicit NamedRenderer(std::string name) { name_ = std::move(name); }
};

class SceneTest : public ::testing::Test {
protected:
    SceneTest()
    {
        scene->SetDataSet(dataSet);
        scene->Initialize();
    }

    // The scope opens before SetJaw and closes as the function returns, so the scene has handled
    // the change, and the jaw has its mapper, by the time the caller gets it.
    std::shared_ptr<PWJaw> AddJaw(bool upper)
    {
        auto jaw = std::make_shared<PWJaw>();
        jaw->upper = upper;
        jaw->model = std::make_shared<PWJawModel>();
        jaw->model->polyData = MakePatch(0, 0, 1, 1);
        DataSetUpdateScope scope(*dataSet, DataChangeReason::Models);
        dataSet->SetJaw(jaw);
        return jaw;
    }

    // Publishes a reason without touching the data, which isolates the scene's reaction to the
    // reason itself.
    void Change(DataChangeReasons r)
    {
        DataSetUpdateScope scope(*dataSet, r);
    }

    // Null when the scene has no mapper for the jaw's model.
    std::shared_ptr<PolyDataMapper> MapperOf(const std::shared_ptr<PWJaw>& jaw) const
    {
        return scene->FindMapper(PWScene::MapperKey(jaw->model->id));
    }

    // Declared before the scene, so it is built first and destroyed last.
    std::shared_ptr<PWDataSet> dataSet = std::make_shared<PWDataSet>();
    std::shared_ptr<PWScene> scene = std::make_shared<PWScene>();
};

TEST_F(SceneTest, SelectionKeepsMappersAndModelsReplacesThem)
{
    auto upper = AddJaw(true);
    auto lower = AddJaw(false);
    // Holding this pointer keeps the old mapper alive, so a new one cannot reuse its address and
    // the later inequality is meaningful.
    auto before = MapperOf(upper);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->name, "PolyDataMapper/" + std::to_string(upper->model->id));
    EXPECT_EQ(before->mapper->GetInput(), upper->model->polyData.Get());
    EXPECT_EQ(before->mapper->GetLookupTable(), scene->regionLookupTable.Get());
    EXPECT_EQ(before->mapper->GetScalarMode(), VTK_SCALAR_MODE_USE_CELL_DATA);

    Change(DataChangeReason::Selection);
    EXPECT_EQ(MapperOf(upper), before);
    EXPECT_EQ(scene->MapperCount(), 2u);

    Change(DataChangeReason::Models);
    auto after = MapperOf(upper);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    // The name derives from the model's id, which a replacement does not change.
    EXPECT_EQ(after->name, before->name);
    EXPECT_EQ(scene->MapperCount(), 2u);
}

TEST_F(SceneTest, ModelLeavingTheListLosesItsMapper)
{
    auto upper = AddJaw(true);
    auto lower = AddJaw(false);
    dataSet->RemoveModel(upper->model);  // no scope yet: the scene has not heard
    EXPECT_TRUE(MapperOf(upper));
    // Placement is not a model change, yet it is enough for the scene to drop mappers whose model
    // has left the list.
    Change(DataChangeReason::Placement);
    EXPECT_FALSE(MapperOf(upper));
    EXPECT_TRUE(MapperOf(lower));
}

TEST_F(SceneTest, SceneChangedFollowsTheMappersWithTheSameReason)
{
    auto upper = AddJaw(true);
    bool mapperSeen = false;
    DataChangeReasons seen;
    // Connected after AddJaw, so only the change below is recorded. The lookup runs inside the
    // slot, which shows that the mapper is in place when the signal goes out, not merely
    // afterwards.
    QObject::connect(scene.get(), &SceneBase::SceneChanged, [&](DataChangeReasons r) {
        seen = r;
        mapperSeen = static_cast<bool>(scene->FindMapper(PWScene::MapperKey(upper->model->id)));
    });
    Change(DataChangeReason::Models | DataChangeReason::UpperJaw);
    EXPECT_EQ(seen, DataChangeReason::Models | DataChangeReason::UpperJaw);
    EXPECT_TRUE(mapperSeen);
}

TEST_F(SceneTest, RenderersAreListedOnceAndFoundByNameAndRenderer)
{
    auto* window = scene->GetRenderWindow();
    EXPECT_EQ(window->GetNumberOfLayers(), 5);
    const int initial = window->GetRenderers()->GetNumberOfItems();  // the background
    auto a = std::make_shared<NamedRenderer>("PreviewBaseRenderer");
    auto b = std::make_shared<NamedRenderer>("");
    scene->AddRenderer(a);
    scene->AddRenderer(a);
    scene->AddRenderer(b);
    // Adding a twice counts once, hence two more and not three.
    EXPECT_EQ(window->GetRenderers()->GetNumberOfItems(), initial + 2);
    // The background sits in the window's collection but not in this list.
    EXPECT_EQ(scene->GetRenderers().size(), 2u);
    EXPECT_EQ(scene->FindRenderer("PreviewBaseRenderer"), a);
    EXPECT_EQ(scene->FindRendererOf(b->GetRenderer()), b);
    EXPECT_FALSE(scene->FindRenderer("nothing"));

    scene->RemoveRenderer(a);
    EXPECT_EQ(window->GetRenderers()->GetNumberOfItems(), initial + 1);
    EXPECT_FALSE(scene->FindRendererOf(a->GetRenderer()));
}

TEST_F(SceneTest, ExpiredSharedActorIsErased)
{
    auto actor = std::make_shared<ActorBase>();
    actor->name = "7";
    scene->ShareActor("7", actor);
    EXPECT_EQ(scene->FindSharedActor("7"), actor);
    // Drops the last strong reference; the scene's own entry must not keep the actor alive.
    actor.reset();
    EXPECT_FALSE(scene->FindSharedActor("7"));
    EXPECT_FALSE(scene->HasSharedActorEntry("7"));
}

TEST_F(SceneTest, NewDataSetReplacesTheConnection)
{
    auto other = std::make_shared<PWDataSet>();
    scene->SetDataSet(other);
    // Attached after the switch, so a signal sent by SetDataSet itself would not be counted.
    QSignalSpy spy(scene.get(), &SceneBase::SceneChanged);
    Change(DataChangeReason::Selection);  // the old data set
    EXPECT_EQ(spy.count(), 0);
    { DataSetUpdateScope scope(*other, DataChangeReason::Selection); }
    EXPECT_EQ(spy.count(), 1);
}

}  // namespace
