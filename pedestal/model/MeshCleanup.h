#pragma once
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

// Reduction and topological clean-ups of jaw meshes.

// The mesh itself when it has fewer than target x 1.1 cells, else a decimated
// copy of about `target` cells (topology preserved, no splitting).
vtkSmartPointer<vtkPolyData> Decimate(const vtkSmartPointer<vtkPolyData>& mesh, int target);

// A vtkCleanPolyData pass (VTK's defaults, apart from the polygon-to-line switch).
vtkSmartPointer<vtkPolyData> CleanMesh(vtkPolyData* mesh, bool convertPolysToLines = true);

// The largest connected region of the mesh.
vtkSmartPointer<vtkPolyData> LargestRegion(vtkPolyData* mesh);

// Removes every cell that uses a non-manifold edge (one shared by three or more
// cells). Points stay.
void RemoveNonManifoldEdgeCells(vtkPolyData* mesh);

// Removes every cell around a border point with more than two border neighbours
// (where borders touch in one point). Points stay.
void RemoveBoundaryFanCells(vtkPolyData* mesh);

// Id filter plus feature edges, shared by the clean-ups and the border search:
// edges of the chosen kinds, each point carrying its id in
// the input mesh in the point array "vtkIdFilter_Ids".
vtkSmartPointer<vtkPolyData> ExtractEdgesWithIds(vtkPolyData* mesh, bool boundary, bool nonManifold);
