#pragma once
// Surfaces, motions and clouds shared by the feature-matching and ICP tests.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/geometry/Point.h"
#include "engine/core/cloud/PtCloud.h"
#include "engine/registration/features/FeatureCloud.h"
#include "engine/registration/views/SingleView.h"

namespace quarra::testing {

// The engine's presets by feature grade (0, 1, 2).
FeatureCloudParameters GradeParameters(int grade);

// An empty grade-1 view at `pose`, its cloud spaced 0.05, on a pool of its own.
std::unique_ptr<SingleView> NewTestView(const Matrix4x4& pose = Matrix4x4());

// A bumpy, asymmetric height field over [-half, half]^2, sampled every `step`, with
// millimetre-scale detail at the descriptor radius; normals point up.
std::vector<Point> BumpyField(float half, float step, float jitter = 0.0f);

// A closed, lumpy tooth-sized shell as a triangle mesh, and points drawn on its faces
// in proportion to area, with interpolated unit normals.
Mesh LumpyShell(int rings, int segments);
std::vector<Point> SampleMesh(const Mesh& mesh, int count, std::uint32_t seed);

// Rotation of `degrees` about `axis` (normalised here), then translation.
Matrix4x4 Motion(float degrees, std::array<float, 3> axis, std::array<float, 3> translation);
std::vector<Point> Moved(const std::vector<Point>& points, const Matrix4x4& m);

// Largest rotation angle (degrees) and translation distance of a^-1 b.
float AngleBetween(const Matrix4x4& a, const Matrix4x4& b);
float TranslationBetween(const Matrix4x4& a, const Matrix4x4& b);

// A frame's cloud as the engine builds it: inserted, described, indexed.
void FillFeatureCloud(FeatureCloud& cloud, const std::vector<Point>& points);
void FillCloud(PtCloud& cloud, const std::vector<Point>& points);

}  // namespace quarra::testing
