#pragma once
// The half-edge structure behind PedestalMesh, for the sources that work on it directly.
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>

#include "pedestal/model/PedestalMesh.h"

using PedestalKernel = CGAL::Simple_cartesian<double>;
using PedestalPoint = PedestalKernel::Point_3;
using PedestalSurface = CGAL::Surface_mesh<PedestalPoint>;

struct PedestalMesh::Impl {
    PedestalSurface mesh;
};
