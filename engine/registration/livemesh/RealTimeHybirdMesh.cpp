#include "engine/registration/livemesh/RealTimeHybirdMesh.h"

namespace quarra {

RealTimeHybirdMesh::RealTimeHybirdMesh(const RtsMergingCatalogsParameters& parameters)
    : RealTimeMergingMesh(parameters) {}

RealTimeHybirdMesh::RealTimeHybirdMesh(const std::shared_ptr<RealTimeMergingMesh>& source)
    : RealTimeMergingMesh(source->Parameters()), sourceMesh_(source), hasSource_(true) {}

void RealTimeHybirdMesh::Sync(const Circles3D&) {}

void RealTimeHybirdMesh::Sync() {}

}  // namespace quarra
