#pragma once
// Test-only driver of the device grid: makes its device buffers, uploads points and
// runs the integration kernel, the way an owner of a device grid would.
#include <vector>

#include "engine/core/geometry/Point.h"
#include "engine/imaging/gpu/OpenCLAccelerator.h"
#include "engine/registration/fusion/gpu/OccGridGPU.h"

namespace quarra::testing {

// The process accelerator's mesh extraction task on PoCL (the CPU device admitted).
bool InitMeshExtraction();
cl::Kernel Kernel(const char* program, const char* kernel);

// Zeroed device sums for the grid, attached to it.
void AttachZeroBuffers(OccGridGPU& grid);
// Runs the integration kernel over `points` and marks the grid for a sync.
void IntegrateOnDevice(OccGridGPU& grid, const std::vector<Point>& points);

// Sorts a power-of-two count of ints (at least 4 x group) upwards with the bitonic
// kernels, `group` work items per group.
void SortOnDevice(std::vector<int>& data, std::size_t group);

// The device surface of the grid's sums: textures, pyramid classification and levels,
// vertex ids of every triangle, their sort and (on the host) the removal of repeated
// ids, the id table and the final traversal. Vertices are in the grid's coordinates.
struct DeviceMesh {
  std::vector<float> vertices, colors;
  std::vector<int> triangles;
};
DeviceMesh ExtractOnDevice(const OccGridGPU& grid);

}  // namespace quarra::testing
