#pragma once
// The surface of a refined catalog from its meshing input: the GPU reconstruction first
// when the refine parameters ask for it and no region of interest needs the CPU's finer
// depth, the CPU reconstruction whenever the GPU gives no mesh.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/cloud/PolygonRegion3D.h"
#include "engine/core/config/ParameterRecords.h"
#include "engine/core/mesh/Mesh.h"
#include "engine/refine/input/MeshingPoints.h"

namespace quarra {

class PoissonBasedMeshReconGPU;

// Called with the GPU object after its creation and before its Run (tests set its
// faults and limits there); empty in the engine.
using GpuAttemptHook = std::function<void(PoissonBasedMeshReconGPU&)>;

// 1 with the mesh in `mesh`, 0 when the reconstruction that ran last failed, 4 when a
// stop of the refine run was requested before or during the GPU attempt. The GPU
// reconstruction (leaf size `resolution`) runs under one process-wide lock when
// `isGPUPoisson` is set and `regions` is empty; any result but 1 of it, or the other
// case, runs PoissonMeshReconCPU on the same points under a second process-wide lock.
// Each choice of the CPU path is logged with its reason.
std::int32_t ReconstructSurface(const int* threadCount, const MeshingPoints& points,
                                const RefineParameters& parameters, const std::vector<PolygonRegion3D>& regions,
                                Mesh& mesh, const GpuAttemptHook& beforeGpuRun = {});

}  // namespace quarra
