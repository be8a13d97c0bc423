/*
 * Checks how a jaw's design region is marked and then cut out. The fixture puts a strip mesh into
 * the data set with two cell arrays: the active scalars, where 1 means marked, and the distances
 * that `ExpandRegion` compares with its threshold. `ExpandRegion` rewrites the marks, and
 * `BuildRegions` afterwards copies the marked cells into region models and drops the pedestals
 * made from earlier ones. Signal spies are created after the setup, so they count just the calls
 * under test.
 */
#include <set>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vtkCellData.h>
#include <vtkFloatArray.h>

#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

// A strip of 2 x 8 triangles. Cells across an edge: 1-0, 0-3, 3-2, 2-5, 5-4, 4-7, ...;
// cells 1 and 3 touch in one point only.
class DesignRegionTest : public ::testing::Test {
protected:
    // Cells in `far` get `farValue` and the others `nearValue`, so a threshold between the two
    // selects exactly `far`. Calling it again for the same side replaces that jaw.
    void SetUpJaw(bool upper, const std::set<vtkIdType>& far, double farValue = 1.0, double nearValue = 0.5,
                  bool withDists = true)
    {
        auto mesh = MakePatch(0, 0, 8, 1, 0, 8, 1);
        const vtkIdType n = mesh->GetNumberOfCells();
        auto colors = vtkSmartPointer<vtkFloatArray>::New();
        colors->SetName("colors");
        colors->SetNumberOfTuples(n);
        // Each cell starts out marked, so a test can tell marks that were rewritten from marks
        // that were left alone.
        colors->Fill(1.0);
        mesh->GetCellData()->SetScalars(colors);
        if (withDists) {
            auto dists = vtkSmartPointer<vtkFloatArray>::New();
            dists->SetName("cell_dists");
            dists->SetNumberOfTuples(n);
            for (vtkIdType c = 0; c < n; ++c) dists->SetValue(c, far.count(c) ? farValue : nearValue);
            // `AddArray` leaves the active scalars as they are, so `colors` stays the array that
            // `Marked` reads.
            mesh->GetCellData()->AddArray(dists);
        }
        // Builds the point-to-cell links that VTK's edge neighbour queries rely on; they must
        // follow the final cell list.
        mesh->BuildLinks();
        auto jaw = std::make_shared<PWJaw>();
        jaw->upper = upper;
        jaw->model = std::make_shared<PWJawModel>();
        jaw->model->polyData = mesh;
        ds.SetJaw(jaw);
    }

    std::set<vtkIdType> Marked(bool upper) const
    {
        std::set<vtkIdType> marked;
        vtkDataArray* m = ds.GetJaw(upper)->model->polyData->GetCellData()->GetScalars();
        for (vtkIdType c = 0; c < m->GetNumberOfTuples(); ++c) {
            if (m->GetTuple1(c) == 1.0) marked.insert(c);
        }
        return marked;
    }

    PWDataSet ds;
};

TEST_F(DesignRegionTest, ExpandKeepsTheLargestEdgeConnectedPatch)
{
    struct Case {
        const char* label;
        std::set<vtkIdType> far;
        double threshold;
        std::set<vtkIdType> expected;
    };
    std::set<vtkIdType> all;
    for (vtkIdType c = 0; c < 16; ++c) all.insert(c);
    // In the first case, far cells 0, 1, 4, 5 and 7 form the patches {0, 1} and {4, 5, 7}, and the
    // larger wins. A cell whose distance equals the threshold is a candidate: the far value is 1.0
    // and so is the threshold. With no far cells, 0.9 exceeds the 0.5 of each cell and the mark is
    // cleared everywhere.
    const Case cases[] = {
        {"threshold 1 keeps the larger of two far patches", {0, 1, 4, 5, 7}, 1.0, {4, 5, 7}},
        {"equal patches: the one with the smaller lowest id", {0, 1, 4, 5}, 1.0, {0, 1}},
        {"a point contact does not join", {1, 2, 3}, 1.0, {2, 3}},
        {"threshold 0 marks the whole connected jaw", {}, 0.0, all},
        {"no candidate leaves nothing marked", {}, 0.9, {}},
    };
    for (const Case& c : cases) {
        SetUpJaw(true, c.far);
        QSignalSpy spy(&ds, &DataSet::DataChanged);
        ds.ExpandRegion(true, c.threshold);
        EXPECT_EQ(Marked(true), c.expected) << c.label;
        ASSERT_EQ(spy.count(), 1) << c.label;
        EXPECT_EQ(spy.at(0).at(0).value<DataChangeReasons>(), DataChangeReason::UpperJaw) << c.label;
    }
}

TEST_F(DesignRegionTest, ExpandWithoutDistancesOnlySignals)
{
    SetUpJaw(false, {}, 1.0, 0.5, false);
    QSignalSpy spy(&ds, &DataSet::DataChanged);
    ds.ExpandRegion(false, 0.0);
    // Without `cell_dists` the initial marks on all 16 cells survive, but the signal is still
    // sent.
    EXPECT_EQ(Marked(false).size(), 16u);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<DataChangeReasons>(), DataChangeReason::LowerJaw);
}

TEST_F(DesignRegionTest, BuildRegionsCutsMarkedCellsAndClearsPedestals)
{
    SetUpJaw(true, {4, 5, 7});
    ds.ExpandRegion(true, 1.0);
    SetUpJaw(false, {});
    ds.ExpandRegion(false, 0.9);  // nothing marked on the lower jaw
    auto base = std::make_shared<PWBase>();
    base->upper = true;
    base->joined = true;
    base->model = std::make_shared<PWModel>();
    ds.SetBase(base);

    QSignalSpy spy(&ds, &DataSet::DataChanged);
    ASSERT_TRUE(ds.BuildRegions());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<DataChangeReasons>(), DataChangeReason::Models);
    auto upper = ds.GetRegion(true);
    ASSERT_TRUE(upper && upper->model->polyData);
    // The patch {4, 5, 7} left by `ExpandRegion`.
    EXPECT_EQ(upper->model->polyData->GetNumberOfCells(), 3);
    vtkDataArray* scalars = upper->model->polyData->GetCellData()->GetScalars();
    ASSERT_TRUE(scalars);
    // The cells were marked with 1 in the jaw; in the region a maximum of 0 shows that the marks
    // are not carried over.
    EXPECT_EQ(scalars->GetRange()[1], 0.0);
    // A jaw with nothing marked yields a region with no cells rather than no region, and the build
    // still succeeds.
    EXPECT_EQ(ds.GetRegion(false)->model->polyData->GetNumberOfCells(), 0);
    EXPECT_FALSE(ds.GetBase(true, true));

    const auto firstId = upper->model->id;
    ds.SetBase(base);
    ASSERT_TRUE(ds.BuildRegions());
    // The `SetBase` between the builds adds no signal of its own, so each build accounts for one.
    EXPECT_EQ(spy.count(), 2);
    // A rebuilt region gets a new model id, so anything keyed by the id can tell it from the
    // previous one.
    EXPECT_NE(ds.GetRegion(true)->model->id, firstId);
    EXPECT_FALSE(ds.GetBase(true, true));
    EXPECT_EQ(ds.models.size(), 4u);  // two jaws, two regions
}

TEST_F(DesignRegionTest, MissingJawKeepsItsRegion)
{
    auto region = std::make_shared<PWJaw>();
    region->upper = false;
    region->model = std::make_shared<PWJawModel>();
    ds.SetRegion(region);
    SetUpJaw(true, {});
    ds.BuildRegions();
    // The lower side has a region but no jaw to cut from, so the same object must remain in the
    // slot.
    EXPECT_EQ(ds.GetRegion(false), region);
    EXPECT_TRUE(ds.GetRegion(true));
}

}  // namespace
