/*
 * Runs jaw preprocessing on generated meshes and checks what it leaves on the jaw's model: the
 * cleaned mesh, its boundary loop and two cell arrays. One case joins a fragment to a jaw, one
 * feeds meshes that must be refused, and one straddles the size above which cells are reduced.
 */
#include <gtest/gtest.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>

#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/tests/support/JawFixtures.h"
#include "pedestal/model/tests/support/TestMeshes.h"

namespace {

PWJaw MakeJaw(vtkSmartPointer<vtkPolyData> mesh)
{
    PWJaw jaw;
    jaw.model = std::make_shared<PWJawModel>();
    jaw.model->polyData = mesh;
    return jaw;
}

TEST(Preprocess, KeepsTheJawDropsTheFragmentAndAddsBothArrays)
{
    auto cap = MakeJawCap(40, 10);
    const vtkIdType capCells = cap->GetNumberOfCells();
    // The 2 by 2 patch lies well away from the cap and shares no points with it, so it forms a
    // second, smaller piece.
    PWJaw jaw = MakeJaw(Join(cap, MakePatch(10, 10, 10.5, 10.5, 0, 2, 2)));
    ASSERT_TRUE(jaw.Preprocess());
    vtkPolyData* mesh = jaw.model->polyData;
    EXPECT_EQ(mesh->GetNumberOfCells(), capCells);
    EXPECT_EQ(jaw.model->boundary.size(), 2u * (40 + 10) + 1);  // the loop, closed on its first point

    vtkDataArray* colors = mesh->GetCellData()->GetScalars();
    ASSERT_TRUE(colors);
    EXPECT_STREQ(colors->GetName(), "colors");
    // One value per remaining cell: the array must match the mesh after the fragment has gone, not
    // the joined input.
    ASSERT_EQ(colors->GetNumberOfTuples(), capCells);
    double range[2];
    colors->GetRange(range);
    EXPECT_EQ(range[0], 1.0);
    EXPECT_EQ(range[1], 1.0);
    vtkDataArray* dists = mesh->GetCellData()->GetArray("cell_dists");
    ASSERT_TRUE(dists);
    dists->GetRange(range);
    EXPECT_EQ(range[0], 0.0);
    EXPECT_EQ(range[1], 1.0);
    // Links are ready for the region tools.
    vtkIdType ncells = 0;
    vtkIdType* cells = nullptr;
    mesh->GetPointCells(jaw.model->boundary.front(), ncells, cells);
    EXPECT_GT(ncells, 0);
}

TEST(Preprocess, ClosedOrEmptyMeshesFailWithoutArrays)
{
    // A closed mesh has cells but no boundary loop, an empty one has neither. Both must fail
    // before arrays or a boundary are stored.
    for (auto mesh : {MakeClosedMesh(), vtkSmartPointer<vtkPolyData>::New()}) {
        PWJaw jaw = MakeJaw(mesh);
        EXPECT_FALSE(jaw.Preprocess());
        EXPECT_FALSE(jaw.model->polyData->GetCellData()->GetArray("cell_dists"));
        EXPECT_FALSE(jaw.model->polyData->GetCellData()->GetScalars());
        EXPECT_TRUE(jaw.model->boundary.empty());
    }
    PWJaw noMesh = MakeJaw(nullptr);
    EXPECT_FALSE(noMesh.Preprocess());
}

TEST(Preprocess, ReducesOnlyJawsAboveTheCap)
{
    PWJaw small = MakeJaw(MakeJawCap(500, 150));  // 150,000 cells
    ASSERT_TRUE(small.Preprocess());
    EXPECT_EQ(small.model->polyData->GetNumberOfCells(), 150000);

    PWJaw large = MakeJaw(MakeJawCap(1000, 250));  // 500,000 cells
    ASSERT_TRUE(large.Preprocess());
    // The reduction aims at about 200,000 cells and need not hit it exactly, so 2 percent either
    // way is accepted.
    EXPECT_NEAR(large.model->polyData->GetNumberOfCells(), 200000, 4000);
}

}  // namespace
