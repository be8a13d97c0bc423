/*
 * Works out the pedestal frame's axes from its quaternion (x, y, z, w) and uses them to turn it,
 * move it and measure a boundary loop against its plane. The other functions build on
 * PlacementAxis, whose columns have unit length only while the quaternion has. Turns write only
 * the orientation and moves only the position, so the frame turns about its own origin.
 */
#include "pedestal/app/PlacementMoves.h"

#include <cmath>

std::array<double, 3> PlacementAxis(const PedestalPlacement& placement, int k)
{
    const double x = placement.orientation[0], y = placement.orientation[1];
    const double z = placement.orientation[2], w = placement.orientation[3];
    // A quarter turn about z, with z = w = 0.7071, gives axis 0 as (0, 1, 0).
    switch (k) {
    case 0:
        return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)};
    case 1:
        return {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)};
    default:
        return {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
    }
}

void TurnPlacement(PedestalPlacement& placement, int k, bool positive)
{
    const auto a = PlacementAxis(placement, k);
    const double angle = positive ? 5.0 : -5.0;
    // A quaternion holds half the angle: +5 degrees about z from (0, 0, 0, 1) gives about (0, 0,
    // 0.0436, 0.9990).
    const double h = angle * 3.141592654 / 180.0 * 0.5;
    // Hamilton product (u, s)(v, t) = (s v + t u + u x v, s t - u . v), with
    // (u, s) the turn about a and (v, t) the current orientation.
    const double s = std::cos(h);
    const std::array<double, 3> u{a[0] * std::sin(h), a[1] * std::sin(h), a[2] * std::sin(h)};
    const auto& q = placement.orientation;
    const std::array<double, 3> v{q[0], q[1], q[2]};
    const double t = q[3];
    const std::array<double, 3> cross{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                      u[0] * v[1] - u[1] * v[0]};
    placement.orientation = {s * v[0] + t * u[0] + cross[0], s * v[1] + t * u[1] + cross[1],
                             s * v[2] + t * u[2] + cross[2], s * t - (u[0] * v[0] + u[1] * v[1] + u[2] * v[2])};
}

void MovePlacement(PedestalPlacement& placement, int k, bool positive)
{
    const auto a = PlacementAxis(placement, k);
    const double sign = positive ? 1.0 : -1.0;
    for (int i = 0; i < 3; ++i) {
        placement.position[i] += sign * a[i];
    }
}

double PedestalOffset(const PedestalPlacement& placement, vtkPolyData* mesh, const std::deque<vtkIdType>& loop,
                      bool upper)
{
    auto n = PlacementAxis(placement, 2);
    if (upper) {
        n = {-n[0], -n[1], -n[2]};
    }
    int v = 0;
    if (mesh) {
        const vtkIdType count = mesh->GetNumberOfPoints();
        for (const vtkIdType id : loop) {
            // GetPoint does not check its id, so ids outside the mesh are dropped first.
            if (id < 0 || id >= count) {
                continue;
            }
            double p[3];
            mesh->GetPoint(id, p);
            const double d = (placement.position[0] - p[0]) * n[0] + (placement.position[1] - p[1]) * n[1] +
                             (placement.position[2] - p[2]) * n[2];
            // Truncated to whole millimetres: a reach of 12.7 gives 12 and returns 16, while 8.9
            // gives 8 and returns 15. Points on the other side of the plane have a negative d and
            // do not count.
            if (d > v) {
                v = static_cast<int>(d);
            }
        }
    }
    return v + 4 >= 15 ? v + 4.0 : 15.0;
}
