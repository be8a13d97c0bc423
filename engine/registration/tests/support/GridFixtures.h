#pragma once
// Grids, point sets and comparisons shared by the fusion tests.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/mesh/Mesh.h"
#include "engine/core/geometry/Point.h"
#include "engine/registration/fusion/OccGrid.h"
#include "engine/registration/views/ViewRegistration.h"

namespace quarra::testing {

// The live surface's block: 51 voxels of 0.2 per axis at `origin`, the start-up band.
inline constexpr float kVoxel = 0.2f;
inline constexpr float kRampHalfWidth = 0.34642f;
inline constexpr float kExtraFront = 0.25f;
inline constexpr float kExtraBack = 0.075f;
void InitLiveBlock(OccGrid& grid, std::int32_t voxels = 51, std::array<float, 3> origin = {0, 0, 0});

// Per-voxel cells of a column (length 1 each), so grids compare whatever their runs.
std::vector<ScanCell> Voxels(const ScanLine& line);
std::vector<std::vector<ScanCell>> GridVoxels(const OccGridBase& grid);
bool SameSums(const ScanCell& a, const ScanCell& b);
bool SameGrid(const std::vector<std::vector<ScanCell>>& a, const std::vector<std::vector<ScanCell>>& b);

// Oriented points (outward normals) on a sphere and on the plane z = height over
// [lo, hi]^2, about `spacing` apart, all of one colour and weight 1.
std::vector<Point> SpherePoints(std::array<float, 3> centre, float radius, float spacing,
                                std::array<std::uint8_t, 3> colour);
std::vector<Point> PlanePoints(float height, float lo, float hi, float spacing, std::array<std::uint8_t, 3> colour);

// Insertions (change kind 3) of `points` as view `view`, point i at pool index first + i:
// what a view hands the live surface when it takes a frame's points.
std::vector<ViewPointChange> PointInserts(const std::vector<Point>& points, std::int32_t view = 1,
                                          std::int32_t first = 0);

// Vertex and face arrays equal.
bool SameMesh(const Mesh& a, const Mesh& b);

}  // namespace quarra::testing
