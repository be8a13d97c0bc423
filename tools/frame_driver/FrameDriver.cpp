/*
 * Links three coordinate systems: the harness world, the frame generator's space and the engine's
 * catalog. Rendering carries a world mesh into generator space through the inverted camera pose
 * and a shift by the stand-off, and the measuring functions undo the same shift to compare engine
 * poses and meshes with the harness truth. The transforms must therefore agree on the stand-off
 * and on the order of inversion and shift.
 */
#include "tools/frame_driver/FrameDriver.h"

#include <cmath>
#include <cstdint>

namespace quarra::framedriver {

Matrix4x4 AxisShift(float z) {
  Matrix4x4 m;
  m(2, 3) = z;
  return m;
}

Mesh HarnessSurfaceGrid(float step) {
  const scanharness::ScanSurface surface;
  const int nx = static_cast<int>(2 * scanharness::ScanSurface::kHalfLength / step) + 1;
  const int ny = static_cast<int>(2 * scanharness::ScanSurface::kHalfWidth / step) + 1;
  std::vector<float> v;
  std::vector<std::int32_t> f;
  v.reserve(static_cast<std::size_t>(nx) * ny * 3);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const float x = -scanharness::ScanSurface::kHalfLength + step * i;
      const float y = -scanharness::ScanSurface::kHalfWidth + step * j;
      v.insert(v.end(), {x, y, surface.Height(x, y)});
    }
  for (int j = 0; j + 1 < ny; ++j)
    for (int i = 0; i + 1 < nx; ++i) {
      // Corners of one grid cell, split along the diagonal a-d. With nx = 4, i = 1 and j = 2 they
      // are 9, 10, 13 and 14, giving triangles 9, 10, 14 and 9, 14, 13, both counter-clockwise
      // seen from +z.
      const int a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
      f.insert(f.end(), {a, b, d, a, d, c});
    }
  Mesh m;
  m.SetVertices(static_cast<std::int32_t>(v.size() / 3), v.data());
  m.SetFaces(static_cast<std::int32_t>(f.size() / 3), f.data());
  return m;
}

const Mesh& HarnessSurfaceMesh() {
  static const Mesh mesh = HarnessSurfaceGrid(0.1f);
  return mesh;
}

bool RenderDriverFrame(const Matrix4x4& cameraToWorld, const CalibrationParameters& calibration,
                       const framegen::FrameOptions& options, framegen::Frame& frame) {
  return RenderDriverFrame(HarnessSurfaceMesh(), cameraToWorld, calibration, options, frame);
}

bool RenderDriverFrame(const Mesh& world, const Matrix4x4& cameraToWorld, const CalibrationParameters& calibration,
                       const framegen::FrameOptions& options, framegen::Frame& frame) {
  Matrix4x4 toGenerator = cameraToWorld;
  toGenerator.Invert();
  // Applied after the inverted pose, so the shift runs along the camera's axis and not the
  // world's: a point 12 in front of the camera, at z = -12, lands at z = 0.
  toGenerator.PreMultiply(AxisShift(kStandOff));
  std::vector<float> v(static_cast<std::size_t>(world.GetVertexCount()) * 3);
  for (std::int32_t i = 0; i < world.GetVertexCount(); ++i) {
    const float* p = world.GetVertices() + 3 * static_cast<std::size_t>(i);
    toGenerator.TransformPoint(p[0], p[1], p[2], &v[3 * static_cast<std::size_t>(i)]);
  }
  Mesh seen;
  seen.SetVertices(world.GetVertexCount(), v.data());
  // The vertices keep their order, so the world's face indices still fit.
  seen.SetFaces(world.GetFaceCount(), world.GetFaces());
  return framegen::RenderFrame(framegen::MeshSurface{&seen}, calibration, options, frame);
}

Matrix4x4 WorldToCatalog(const Matrix4x4& firstPose) {
  // The same chain that RenderDriverFrame applies, so the frame rendered from firstPose already
  // lies in catalog coordinates.
  Matrix4x4 m = firstPose;
  m.Invert();
  m.PreMultiply(AxisShift(kStandOff));
  return m;
}

scanharness::PoseError DriverPoseError(const Matrix4x4& enginePose, const Matrix4x4& firstPose,
                                       const Matrix4x4& truth) {
  // The shifts on both sides turn a map between generator coordinates into one between camera
  // coordinates. They cancel for an identity engine pose, which stays the identity.
  Matrix4x4 estimated = AxisShift(-kStandOff);
  estimated.Multiply(enginePose);
  estimated.Multiply(AxisShift(kStandOff));
  return scanharness::ComparePose(estimated, firstPose, truth);
}

double ShareOnSurface(const Mesh& mesh, const Matrix4x4& firstPose, float tolerance) {
  // An empty mesh scores 0 and never reaches the division at the end.
  if (mesh.GetVertexCount() == 0) return 0.0;
  Matrix4x4 toWorld = WorldToCatalog(firstPose);
  toWorld.Invert();
  const scanharness::ScanSurface surface;
  std::int64_t near = 0;
  for (std::int32_t v = 0; v < mesh.GetVertexCount(); ++v) {
    const float* p = mesh.GetVertices() + 3 * static_cast<std::size_t>(v);
    float w[3];
    toWorld.TransformPoint(p[0], p[1], p[2], w);
    // The absolute value treats both sides of the surface alike, and a vertex exactly at the
    // tolerance counts.
    near += std::fabs(surface.Distance(w)) <= tolerance ? 1 : 0;
  }
  return static_cast<double>(near) / mesh.GetVertexCount();
}

}  // namespace quarra::framedriver
