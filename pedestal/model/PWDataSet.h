#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "pedestal/model/DataSet.h"
#include "pedestal/model/PWModel.h"

// The pedestal frame shared by both pedestals.
struct PedestalPlacement {
    std::array<double, 3> position{};
    std::array<double, 4> orientation{};  // unit quaternion stored x, y, z, w
    std::array<double, 3> halfExtents{};
};

// Brush under the mouse on the design-region page.
struct BrushState {
    bool view = false;
    std::int32_t mode = 0;  // 1 marking brush, 2 unmarking brush
    std::array<double, 3> position{};
};

// Polygon being drawn on the design-region page.
struct PolygonStroke {
    bool view = false;
    std::int32_t mode = 0;  // 1 marking, 2 unmarking
    std::vector<std::array<double, 3>> points;
};

// A loaded jaw, or the design region cut out of one.
struct PWJaw {
    // Readies a loaded jaw for the design tools: reduced to about 200,000 cells,
    // cleaned to one piece, its longest border loop in `boundary`, the cell arrays
    // "cell_dists" and "colors" (all 1.0, the active scalars). False when the mesh
    // has no border (empty or closed).
    bool Preprocess();

    bool upper = true;
    std::shared_ptr<PWJawModel> model;
};

// A pedestal built for one jaw in one join mode.
struct PWBase {
    bool upper = true;
    std::shared_ptr<PWModel> model;
    bool joined = false;
};

// The program's one model object. Slots are indexed by side (0 upper, 1 lower);
// `models` lists every mesh held in a slot, in insertion order, for the scene.
class PWDataSet : public DataSet
{
    Q_OBJECT

public:
    PWDataSet() = default;

    std::shared_ptr<PWJaw> GetJaw(bool upper) const { return jaws[Side(upper)]; }
    void SetJaw(std::shared_ptr<PWJaw> jaw);
    std::shared_ptr<PWJaw> GetRegion(bool upper) const { return regions[Side(upper)]; }
    void SetRegion(std::shared_ptr<PWJaw> region);
    std::shared_ptr<PWBase> GetBase(bool upper, bool joined) const
    {
        return bases[joined ? 1 : 0][Side(upper)];
    }
    void SetBase(std::shared_ptr<PWBase> base);
    void ClearBase(bool upper, bool joined);
    void ClearBases(bool upper);

    bool HasJawMesh(bool upper) const;
    bool HasBaseMesh(bool upper, bool joined) const;

    // Erases the first entry that is the same object as `m`; nothing when absent.
    void RemoveModel(const std::shared_ptr<PWModel>& m);
    // Empties everything a new load replaces. The joined pedestals stay in their
    // slots (though no longer listed in `models`).
    void Reset();

    // Marks of one jaw from a distance threshold (0 to 1): the largest
    // edge-connected patch of cells at least that far from the border.
    void ExpandRegion(bool upper, double threshold);
    // The region meshes of both jaws from their marked cells; clears the pedestals
    // of every side it rebuilds. Always true.
    bool BuildRegions();

    static int Side(bool upper) { return upper ? 0 : 1; }

    std::filesystem::path dataDir;
    PedestalPlacement placement;
    bool placementValid = false;
    std::optional<BrushState> brushState;
    std::optional<PolygonStroke> polygon;
    std::array<double, 2> brushRadius{0.04, 0.04};
    std::array<std::shared_ptr<PWJaw>, 2> jaws;
    std::array<std::shared_ptr<PWJaw>, 2> regions;
    std::array<std::array<std::shared_ptr<PWBase>, 2>, 2> bases;  // [joined][side]
    std::vector<std::shared_ptr<PWModel>> models;

private:
    void PlaceJaw(std::array<std::shared_ptr<PWJaw>, 2>& slots, std::shared_ptr<PWJaw> jaw);
    // Puts `next` into `slot`, keeping `models` in step with the slots.
    template <typename Slot, typename Model>
    void ReplaceSlot(std::shared_ptr<Slot>& slot, std::shared_ptr<Slot> next, const std::shared_ptr<Model>& model);
};
