#pragma once
#include <utility>
#include <vector>

#include <vtkPolyData.h>
#include <vtkType.h>

// The pairs of triangles of `mesh` that intersect other than in a shared edge
// or corner (CGAL's self-intersection test on a copy of the triangles; cells
// that are not triangles are ignored).
std::vector<std::pair<vtkIdType, vtkIdType>> SelfIntersectingCells(vtkPolyData* mesh);
// The same test's yes or no.
bool DoesSelfIntersect(vtkPolyData* mesh);
