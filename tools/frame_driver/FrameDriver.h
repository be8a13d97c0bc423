#pragma once
// Scanner frames of the scan harness surface: the harness camera path rendered by the
// frame generator into the eight buffers the scanner delivers, so that a whole scan
// can be fed to the engine's frame input with a known truth.
//
// The harness camera looks along its -z axis from 12 above the surface; the
// generator's surfaces lie near z = 0 under its camera. Generator coordinates are
// camera coordinates moved by (0, 0, kStandOff). A catalog's coordinates are those of
// its first frame as range imaging saw it.
#include <vector>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/core/mesh/Mesh.h"
#include "tools/framegen/FrameGenerator.h"
#include "tools/scan_harness/ScanHarness.h"

namespace quarra::framedriver {

inline constexpr float kStandOff = 12.0f;

// Translation by z along the camera axis.
Matrix4x4 AxisShift(float z);

// The harness surface as triangles over its whole extent on a grid of `step`.
Mesh HarnessSurfaceGrid(float step);
// The same on the 0.1 mm grid; made once.
const Mesh& HarnessSurfaceMesh();

// The frame seen from a harness camera pose (camera to world) through `calibration`:
// of the harness surface, or of `world` (world coordinates). False when the generator
// cannot encode an image.
bool RenderDriverFrame(const Matrix4x4& cameraToWorld, const CalibrationParameters& calibration,
                       const framegen::FrameOptions& options, framegen::Frame& frame);
bool RenderDriverFrame(const Mesh& world, const Matrix4x4& cameraToWorld, const CalibrationParameters& calibration,
                       const framegen::FrameOptions& options, framegen::Frame& frame);

// World to catalog coordinates for a scan whose first frame was seen from `firstPose`.
Matrix4x4 WorldToCatalog(const Matrix4x4& firstPose);

// An engine pose (generator coordinates of a frame to catalog coordinates) against
// the truth of frame `truth`, relative to the first frame.
scanharness::PoseError DriverPoseError(const Matrix4x4& enginePose, const Matrix4x4& firstPose,
                                       const Matrix4x4& truth);

// Share of the vertices (catalog coordinates) within `tolerance` of the surface.
double ShareOnSurface(const Mesh& mesh, const Matrix4x4& firstPose, float tolerance);

}  // namespace quarra::framedriver
