/*
 * Builds a two-jaw fixture from one upper mesh. The constructor preprocesses both jaws, cuts their
 * regions in `data` and fits one placement to the two region meshes. Offset and Builder only read
 * that shared state, so Builder can be called repeatedly and hands out a new builder each time.
 */
#include "pedestal/model/tests/support/JawPairRegions.h"

#include <algorithm>
#include <array>

#include "pedestal/model/PlacementFit.h"
#include "pedestal/model/tests/support/JawFixtures.h"

JawPairRegions::JawPairRegions(vtkSmartPointer<vtkPolyData> upperJaw, double threshold)
{
    bool ok = true;
    for (const bool upper : {true, false}) {
        auto jaw = std::make_shared<PWJaw>();
        jaw->upper = upper;
        jaw->model = std::make_shared<PWJawModel>();
        jaw->model->polyData = upper ? upperJaw : MirrorZ(upperJaw);
        // Preprocess stands left of && so that it also runs for the second jaw after the first has
        // failed.
        ok = jaw->Preprocess() && ok;
        data.SetJaw(jaw);
        data.ExpandRegion(upper, threshold);
    }
    data.BuildRegions();
    vtkSmartPointer<vtkPolyData> upper = data.GetRegion(true)->model->polyData;
    vtkSmartPointer<vtkPolyData> lower = data.GetRegion(false)->model->polyData;
    fitted = ok && FitTwoJawPlacement(upper, lower, placement);
}

double JawPairRegions::Offset(bool upper) const
{
    const PWJawModel& model = *data.GetRegion(upper)->model;
    const auto [x, y, z, w] = placement.orientation;
    const double s = upper ? -1.0 : 1.0;  // the frame's z axis, away from the jaw
    // Third column of the quaternion's rotation matrix, signed by s: the identity (0, 0, 0, 1)
    // gives (0, 0, -1) for the upper jaw.
    const std::array<double, 3> n{s * 2 * (x * z + y * w), s * 2 * (y * z - x * w), s * (1 - 2 * (x * x + y * y))};
    int reach = 0;
    for (vtkIdType id : model.boundary) {
        double p[3];
        model.polyData->GetPoint(id, p);
        double d = 0;
        for (int c = 0; c < 3; ++c) d += (placement.position[c] - p[c]) * n[c];
        // The reach is cut to whole units: a farthest point at 12.7 gives 12, so the offset is 16.
        if (d > reach) reach = static_cast<int>(d);
    }
    return std::max(reach + 4.0, 15.0);
}

std::shared_ptr<ZUDBasePlinthwright> JawPairRegions::Builder(bool upper, double height) const
{
    auto builder = std::make_shared<ZUDBasePlinthwright>();
    builder->SetJoinJaw(true);
    builder->SetJaw(upper);
    builder->SetJawModel(data.GetRegion(upper)->model);
    builder->SetPlacement(placement);
    builder->SetOffset(Offset(upper));
    builder->SetHeight(height);
    return builder;
}
