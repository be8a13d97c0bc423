/*
 * Stores jaws, regions and pedestals in per-side slots and keeps the flat list `models` in step
 * with them. Setters go through ReplaceSlot, which takes the old occupant's mesh off the list
 * before adding the new one. The slots and the list are public members, so a direct write to a
 * slot leaves `models` stale.
 */
#include "pedestal/model/PWDataSet.h"

#include <algorithm>

template <typename Slot, typename Model>
void PWDataSet::ReplaceSlot(std::shared_ptr<Slot>& slot, std::shared_ptr<Slot> next,
                            const std::shared_ptr<Model>& model)
{
    // The old mesh leaves the list first, so setting the same object again moves its entry to the
    // end instead of listing it twice.
    if (slot) {
        RemoveModel(slot->model);
    }
    slot = std::move(next);
    if (model) {
        models.push_back(model);
    }
}

void PWDataSet::PlaceJaw(std::array<std::shared_ptr<PWJaw>, 2>& slots, std::shared_ptr<PWJaw> jaw)
{
    if (!jaw) {
        return;
    }
    // Copied before the move below empties `jaw`; the side is read early for the same reason.
    auto model = jaw->model;
    auto& slot = slots[Side(jaw->upper)];
    ReplaceSlot(slot, std::move(jaw), model);
}

void PWDataSet::SetJaw(std::shared_ptr<PWJaw> jaw)
{
    PlaceJaw(jaws, std::move(jaw));
}

void PWDataSet::SetRegion(std::shared_ptr<PWJaw> region)
{
    PlaceJaw(regions, std::move(region));
}

void PWDataSet::SetBase(std::shared_ptr<PWBase> base)
{
    if (!base) {
        return;
    }
    auto model = base->model;
    auto& slot = bases[base->joined ? 1 : 0][Side(base->upper)];
    ReplaceSlot(slot, std::move(base), model);
}

void PWDataSet::ClearBase(bool upper, bool joined)
{
    auto& slot = bases[joined ? 1 : 0][Side(upper)];
    if (slot) {
        RemoveModel(slot->model);
    }
    slot.reset();
}

void PWDataSet::ClearBases(bool upper)
{
    ClearBase(upper, true);
    ClearBase(upper, false);
}

bool PWDataSet::HasJawMesh(bool upper) const
{
    const auto& jaw = jaws[Side(upper)];
    return jaw && jaw->model && jaw->model->polyData;
}

bool PWDataSet::HasBaseMesh(bool upper, bool joined) const
{
    const auto& base = bases[joined ? 1 : 0][Side(upper)];
    return base && base->model && base->model->polyData;
}

void PWDataSet::RemoveModel(const std::shared_ptr<PWModel>& m)
{
    if (!m) {
        return;
    }
    auto it = std::find_if(models.begin(), models.end(),
                           [&](const std::shared_ptr<PWModel>& e) { return e.get() == m.get(); });
    if (it != models.end()) {
        models.erase(it);
    }
}

void PWDataSet::Reset()
{
    jaws = {};
    // Index 0 holds the pedestals that are not joined.
    bases[0] = {};
    regions = {};
    models.clear();
    placementValid = false;
    brushState.reset();
    polygon.reset();
}
