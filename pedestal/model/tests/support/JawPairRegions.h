#pragma once
#include <memory>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/PWDataSet.h"
#include "pedestal/model/ZUDBasePlinthwright.h"

// A stacked jaw pair (the upper jaw and its mirror image in z = 0)
// preprocessed, its regions cut at a design-page threshold and the placement
// fitted to both regions, as the pages leave them for "Generate".
struct JawPairRegions {
    JawPairRegions(vtkSmartPointer<vtkPolyData> upperJaw, double threshold);
    // The offset the creation page gives a jaw: its region border's reach
    // below the placement, plus 4, at least 15.
    double Offset(bool upper) const;
    // A joined builder for the jaw's region with that offset.
    std::shared_ptr<ZUDBasePlinthwright> Builder(bool upper, double height) const;

    PWDataSet data;
    PedestalPlacement placement;
    bool fitted = false;
};
