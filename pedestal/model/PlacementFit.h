#pragma once
#include <array>

#include <vtkPlane.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/PWDataSet.h"

// The pedestal frame of the jaws: z along the occlusal-plane normal from the lower
// towards the upper jaw, y in the plane of best mirror symmetry, the origin at the
// occlusal level in the middle of the jaws.

// How far a mesh is from being its own mirror image about `plane`: the larger of
// the mean nearest-point distances between the projections of the points on
// either side. The largest double when one side (beyond 0.01) is empty.
double MirrorAsymmetry(vtkPolyData* mesh, vtkPlane* plane);

// The plane w0 x + w1 y + w2 z + w3 = 0 as its unit normal and the point of it
// nearest the origin (defined whatever the direction); false when w0..w2 are 0.
bool SeparatingPlane(const std::array<double, 4>& w, std::array<double, 3>& normal, std::array<double, 3>& origin);

// Both jaws: the occlusal plane separates their points (a linear classifier).
// Replaces both meshes by their reduced copies (about 4,000 cells). False, with
// `out` untouched, when no plane can be fitted (no points, degenerate classifier).
bool FitTwoJawPlacement(vtkSmartPointer<vtkPolyData>& upper, vtkSmartPointer<vtkPolyData>& lower,
                        PedestalPlacement& out);

// One jaw: the occlusal plane is the best-fitting plane, turned to point away
// from the jaw's surface. Replaces the mesh by its reduced copy. False, with
// `out` untouched, for a mesh without points.
bool FitOneJawPlacement(vtkSmartPointer<vtkPolyData>& mesh, bool upper, PedestalPlacement& out);
