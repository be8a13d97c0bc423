#pragma once
#include <array>
#include <deque>

#include <vtkPolyData.h>
#include <vtkType.h>

#include "pedestal/model/PWDataSet.h"

// The arithmetic behind the placement handles of the pedestal page: the frame's
// axes, turns and moves about them, and how far below the frame a jaw's pedestal
// top sits.

// Column `k` (0 x, 1 y, 2 z) of the rotation of the placement's quaternion.
std::array<double, 3> PlacementAxis(const PedestalPlacement& placement, int k);

// Turns the placement by 5 degrees (positive) or -5 about its own axis `k`. The
// quaternion is not renormalised, so repeated turns keep their rounding.
void TurnPlacement(PedestalPlacement& placement, int k, bool positive);

// Moves the placement one millimetre along (positive) or against its own axis `k`.
void MovePlacement(PedestalPlacement& placement, int k, bool positive);

// The pedestal offset of a jaw: the farthest reach of the boundary loop beyond
// the placement plane, towards the jaw (whole millimetres), plus 4, at least 15.
double PedestalOffset(const PedestalPlacement& placement, vtkPolyData* mesh, const std::deque<vtkIdType>& loop,
                      bool upper);
