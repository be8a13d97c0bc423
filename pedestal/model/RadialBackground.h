#pragma once
#include <array>

#include <vtkSmartPointer.h>
#include <vtkTexture.h>

// A background texture that runs from `centre` in the middle of the viewport to
// `side` at the farthest side: at texture coordinate c the colour is
// mix(centre, side, clamp(2 * |c - (0.5, 0.5)|, 0, 1)). Colours are 0..1.
vtkSmartPointer<vtkTexture> MakeRadialBackground(const std::array<double, 3>& centre,
                                                 const std::array<double, 3>& side, int size = 256);
