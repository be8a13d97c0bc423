#pragma once
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

// An upper jaw stand-in: an open arch band, half an elliptic annulus (x in
// [-2, 2], y in [0, 1.2]) at height z0 sagging 0.4 towards -z in its middle, its
// normals facing -z; 2 * nTheta * nRadius triangles, one border loop, mirror
// symmetric about the plane x = 0.
// `scale` multiplies every coordinate (scans are in millimetres: 25 gives a jaw's size).
vtkSmartPointer<vtkPolyData> MakeJawCap(int nTheta = 40, int nRadius = 10, double z0 = 0.0, double scale = 1.0);
// An upper jaw that looks like a scan: a horseshoe band draped over 14 tooth
// crowns with cusps on the back teeth, sagging towards -z, whose open border
// (the gum line) is wavy in height and width. Millimetres; the gum line lies
// near z = z0, the crown tips about 9 below it; normals face -z (away from the
// teeth's inside), one border loop, mirror symmetric about x = 0.
// 2 * alongArch * across triangles: the defaults give about 200,000.
vtkSmartPointer<vtkPolyData> MakeScanLikeJaw(int alongArch = 600, int across = 166, double z0 = 12.0);
// The mirror image of `mesh` in the plane z = 0, with the winding reversed.
vtkSmartPointer<vtkPolyData> MirrorZ(vtkPolyData* mesh);
// Both meshes in one (no shared points).
vtkSmartPointer<vtkPolyData> Join(vtkPolyData* a, vtkPolyData* b);
// A closed sphere.
vtkSmartPointer<vtkPolyData> MakeClosedMesh();
// Three triangles on the edge 0-1 (non-manifold) next to one ordinary triangle.
vtkSmartPointer<vtkPolyData> MakeNonManifoldEdge();
// Two triangles touching in one border vertex only.
vtkSmartPointer<vtkPolyData> MakeBowTie();
