#pragma once
#include <deque>
#include <string>
#include <vector>

#include <vtkPolyData.h>
#include <vtkType.h>

// The border polylines of a mesh as lists of its point ids: all of them, or only
// the one with the most points.
std::vector<std::vector<vtkIdType>> ExtractLongestBoundary(vtkPolyData* mesh, bool longestOnly);

// The point ids of the mesh's longest border loop, in loop order; false (and
// `out` empty) for a mesh without border.
bool LongestBoundary(vtkPolyData* mesh, std::deque<vtkIdType>& out);

// Adds the float cell array `name`: for each cell the mean edge-path distance of
// its points from `loop`, divided by the largest such mean (0 on the loop, 1 at
// the farthest cell). Needs the mesh's links. Cells none of whose points is
// reached get 0; when every value is 0 they stay 0.
bool ComputeBoundaryDistances(vtkPolyData* mesh, const std::deque<vtkIdType>& loop, const std::string& name);
