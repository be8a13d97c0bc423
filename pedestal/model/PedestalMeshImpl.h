#pragma once
// The half-edge structure behind PedestalMesh, for the sources that work on it directly.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include "pedestal/model/PedestalMesh.h"

// Exact predicates: the hole filling searches a 3D Delaunay triangulation of
// border points a hair apart, where rounded predicates can loop forever.
using PedestalKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using PedestalPoint = PedestalKernel::Point_3;
using PedestalSurface = CGAL::Surface_mesh<PedestalPoint>;

struct PedestalMesh::Impl {
    PedestalSurface mesh;
};
