/*
 * Checks how a data set batches its change signals and keeps its jaw, region and pedestal slots in
 * step with the `models` list. Update scopes collect reasons while they nest, and the signal goes
 * out when the outermost one closes, which a `QSignalSpy` counts. The slot tests build small jaws
 * and pedestals with the helpers below, then compare what the getters return with what is listed,
 * since a slot can be filled while its model is not in the list.
 */
#include <stdexcept>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

DataChangeReasons Emitted(const QSignalSpy& spy, int i)
{
    // `at(i)` is the i-th emission and the inner `at(0)` its first argument, so `i` must be below
    // `spy.count()`; hence the count assertions before the calls.
    return spy.at(i).at(0).value<DataChangeReasons>();
}

std::shared_ptr<PWJaw> MakeJaw(bool upper, bool withMesh = true)
{
    auto jaw = std::make_shared<PWJaw>();
    jaw->upper = upper;
    jaw->model = std::make_shared<PWJawModel>();
    if (withMesh) {
        jaw->model->polyData = MakePatch(0, 0, 1, 1);
    }
    return jaw;
}

// `upper` and `joined` together choose the slot `SetBase` fills. Without a mesh the pedestal still
// has a model, just one with a null `polyData`.
std::shared_ptr<PWBase> MakeBase(bool upper, bool joined, bool withMesh)
{
    auto base = std::make_shared<PWBase>();
    base->upper = upper;
    base->joined = joined;
    base->model = std::make_shared<PWModel>();
    if (withMesh) {
        base->model->polyData = MakePatch(0, 0, 1, 1);
    }
    return base;
}

}  // namespace

TEST(DataSetUpdateScope, NestedScopesEmitOnceWithEveryReason)
{
    DataSet ds;
    QSignalSpy spy(&ds, &DataSet::DataChanged);
    {
        DataSetUpdateScope outer(ds, DataChangeReason::Selection);
        {
            DataSetUpdateScope inner(ds, DataChangeReason::Placement);
        }
        // Closing the inner scope brings the depth from 2 to 1, not 0, so its reason has to wait
        // for the outer scope.
        EXPECT_EQ(spy.count(), 0);
    }
    ASSERT_EQ(spy.count(), 1);
    // 24 is the union of the Selection and Placement bits, so neither scope's reason is lost or
    // sent separately.
    EXPECT_EQ(Emitted(spy, 0).toInt(), 24);
    EXPECT_EQ(ds.UpdateDepth(), 0);
}

TEST(DataSetUpdateScope, ScopeWithoutReasonEmitsNothing)
{
    DataSet ds;
    QSignalSpy spy(&ds, &DataSet::DataChanged);
    { DataSetUpdateScope scope(ds); }
    ds.FlushChanges();
    EXPECT_EQ(spy.count(), 0);
}

TEST(DataSetUpdateScope, ExceptionStillClosesAndFlushes)
{
    DataSet ds;
    QSignalSpy spy(&ds, &DataSet::DataChanged);
    try {
        DataSetUpdateScope scope(ds, DataChangeReason::Models);
        ds.AddReasons(DataChangeReason::UpperJaw);
        // Unwinding destroys `scope` before the handler runs, so the flush has already happened
        // when the checks below start.
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ds.UpdateDepth(), 0);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(Emitted(spy, 0), DataChangeReason::Models | DataChangeReason::UpperJaw);
    EXPECT_FALSE(ds.PendingReasons());
}

TEST(DataSetReasons, JawBitsAndJawTypes)
{
    EXPECT_EQ(JawChangeReason(true), DataChangeReason::UpperJaw);
    EXPECT_EQ(JawChangeReason(false), DataChangeReason::LowerJaw);
    EXPECT_TRUE(IncludesUpper(JawTypes::Upper));
    EXPECT_FALSE(IncludesLower(JawTypes::Upper));
    EXPECT_FALSE(IncludesUpper(JawTypes::Lower));
    EXPECT_TRUE(IncludesUpper(JawTypes::UpperLower) && IncludesLower(JawTypes::UpperLower));
}

TEST(PWDataSet, SetJawTwiceListsOnlyTheSecondModel)
{
    PWDataSet ds;
    auto first = MakeJaw(true);
    auto second = MakeJaw(true);
    ds.SetJaw(first);
    ds.SetJaw(second);
    ASSERT_EQ(ds.models.size(), 1u);
    EXPECT_EQ(ds.models[0].get(), second->model.get());
    EXPECT_EQ(ds.GetJaw(true), second);
    EXPECT_FALSE(ds.GetJaw(false));
    // The caller's copy outlives the replacement.
    EXPECT_TRUE(first->model->polyData);
}

TEST(PWDataSet, BaseWithoutMeshFillsSlotButIsNotListed)
{
    PWDataSet ds;
    auto base = MakeBase(false, true, false);
    // With no model at all there is nothing to list, yet the slot is still taken.
    base->model.reset();
    ds.SetBase(base);
    EXPECT_EQ(ds.GetBase(false, true), base);
    EXPECT_TRUE(ds.models.empty());
    EXPECT_FALSE(ds.HasBaseMesh(false, true));

    auto meshless = MakeBase(false, true, false);  // a model, but no polyData
    ds.SetBase(meshless);
    // A model counts for the list even without `polyData`; `HasBaseMesh` is the stricter question.
    // The next `SetBase` replaces this entry, so the size stays 1.
    EXPECT_EQ(ds.models.size(), 1u);
    EXPECT_FALSE(ds.HasBaseMesh(false, true));
    ds.SetBase(MakeBase(false, true, true));
    EXPECT_TRUE(ds.HasBaseMesh(false, true));
    EXPECT_EQ(ds.models.size(), 1u);
}

TEST(PWDataSet, RemoveModelTakesTheFirstOfTwoEntriesOnly)
{
    PWDataSet ds;
    auto a = std::make_shared<PWModel>();
    auto b = std::make_shared<PWModel>();
    ds.models = {a, b, a};
    ds.RemoveModel(a);
    ASSERT_EQ(ds.models.size(), 2u);
    EXPECT_EQ(ds.models[0], b);
    EXPECT_EQ(ds.models[1], a);
    ds.RemoveModel(std::make_shared<PWModel>());  // absent: nothing
    EXPECT_EQ(ds.models.size(), 2u);
}

TEST(PWDataSet, ClearBasesAndResetKeepJoinedPedestals)
{
    PWDataSet ds;
    ds.SetJaw(MakeJaw(true));
    ds.SetRegion(MakeJaw(true));
    auto joined = MakeBase(true, true, true);
    ds.SetBase(joined);
    ds.SetBase(MakeBase(true, false, true));
    ds.ClearBases(false);  // no pedestals on that side: nothing changes
    // Jaw, region, joined and free-standing pedestal make four, all on the upper side.
    EXPECT_EQ(ds.models.size(), 4u);

    ds.placementValid = true;
    ds.brushState = BrushState{};
    ds.polygon = PolygonStroke{};
    ds.brushRadius = {0.1, 0.2};
    ds.Reset();
    EXPECT_TRUE(ds.models.empty());
    EXPECT_FALSE(ds.GetJaw(true) || ds.GetRegion(true) || ds.GetBase(true, false));
    // `Reset` empties the list but leaves the joined pedestal in its slot, so here slot and list
    // differ on purpose.
    EXPECT_EQ(ds.GetBase(true, true), joined);
    EXPECT_FALSE(ds.placementValid || ds.brushState || ds.polygon);
    EXPECT_DOUBLE_EQ(ds.brushRadius[1], 0.2);

    ds.SetBase(MakeBase(true, false, true));
    // Unlike `Reset`, this empties the joined slot as well as the free-standing one.
    ds.ClearBases(true);
    EXPECT_FALSE(ds.GetBase(true, true) || ds.GetBase(true, false));
    EXPECT_TRUE(ds.models.empty());
}
