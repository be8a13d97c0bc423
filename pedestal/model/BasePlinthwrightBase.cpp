/*
 * Setters store the inputs and raise a flag when a value really changed; the build step reads
 * those flags to choose between a full build, a height update and no work at all.
 */
#include "pedestal/model/BasePlinthwrightBase.h"

#include <cmath>

namespace {
constexpr double kParameterTolerance = 1e-6;
}

void BasePlinthwrightBase::SetJawModel(std::shared_ptr<PWJawModel> model)
{
    // Models are compared by pointer, so setting the same one again asks for no rebuild.
    if (!jawModel_ || jawModel_ != model) modelChanged_ = true;
    jawModel_ = std::move(model);
}

void BasePlinthwrightBase::SetPlacement(const PedestalPlacement& placement)
{
    bool changed = !placementSet_;
    // Exact comparison; a NaN on either side counts as a change.
    for (int i = 0; i < 3; ++i) changed = changed || !(placement.position[i] == position_[i]);
    for (int i = 0; i < 4; ++i) changed = changed || !(placement.orientation[i] == orientation_[i]);
    if (changed) placementChanged_ = true;
    position_ = placement.position;
    orientation_ = placement.orientation;
    halfExtents_ = placement.halfExtents;
    placementSet_ = true;
}

double BasePlinthwrightBase::SetHeight(double height)
{
    const double change = std::abs(height - height_);
    // The value is stored even below the tolerance: going from 5.0 to 5.0000005 returns about 5e-7
    // and raises no flag.
    if (change > kParameterTolerance) heightChanged_ = true;
    height_ = height;
    return change;
}

double BasePlinthwrightBase::SetOffset(double offset)
{
    const double change = std::abs(offset - offset_);
    if (change > kParameterTolerance) offsetChanged_ = true;
    offset_ = offset;
    return change;
}

bool BasePlinthwrightBase::BuildAsNeeded()
{
    if (!jawModel_ || !placementSet_) return false;
    if (modelChanged_ || placementChanged_) {
        // Leaving before the flags are cleared makes the next call try the full build again.
        if (!FullBuild()) return false;
    } else if (heightChanged_) {
        UpdateHeight();
    }
    modelChanged_ = placementChanged_ = heightChanged_ = false;
    return true;
}
