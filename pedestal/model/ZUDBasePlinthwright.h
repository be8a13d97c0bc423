#pragma once
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include <vtkPolyData.h>
#include <vtkType.h>

#include "pedestal/model/BasePlinthwrightBase.h"
#include "pedestal/model/PedestalMesh.h"
#include "pedestal/model/SISLCurve.h"

// One side of the pedestal outline, from one corner to the next. Vertex entries
// are indices of the builder's working mesh; -1 means none.
struct WallSection {
    std::vector<std::array<double, 3>> samples;  // in the placement plane
    std::vector<double> heights;                 // one per sample
    std::deque<int> innerRing;                   // join mode: rim vertices between bridge ends
    std::deque<int> topVertices;                 // one per sample
    std::deque<int> bottomVertices;              // one per sample
    std::deque<int> bridgeVertices;              // join mode: the bridge ribbon
    std::array<double, 3> bridgeEnd{};           // join mode: where the bridge meets the rim
    int boundaryIndex = -1;                      // join mode: start of the bridge in the boundary loop
    int bridgeStartCopy = -1;                    // join mode: copy of the bridge's jaw vertex
    int bridgeEndCopy = -1;                      // join mode: copy of the first inner-ring vertex
    CurveHandle bridgeCurve;                     // join mode

    void Clear();
};

// Join mode: of the two arcs of a border loop between loop indices x and y
// (x, x + 1, ... up to but not including y, and y ... x likewise), the one whose
// points lie farther from `centre` on average; x -> y on a tie. `start` is the
// loop index of its first point.
struct BorderArc {
    vtkIdType start = -1;
    std::vector<std::array<double, 3>> points;
};
BorderArc OuterBorderArc(const std::vector<std::array<double, 3>>& loop, vtkIdType x, vtkIdType y,
                         const std::array<double, 3>& centre);

// Join mode: where the seven bridges leave the chosen arc (indices into
// `arc`), given each section's nearest arc point `nearest` (what a point
// locator finds for its top corner `corners[k]`). The bridges must meet the arc
// in the order of the sections along it (`order`, first section first), each
// at least `gap` points after the one before, or two ribbons share a border
// edge and the holes between them run into each other. Nearest points that
// keep that order are kept as they are; otherwise the starts are the ordered
// choice with the least summed distance to the corners. Empty when the arc is
// too short for seven ordered starts.
std::vector<vtkIdType> OrderedBridgeStarts(const std::vector<std::array<double, 3>>& arc,
                                           const std::array<std::array<double, 3>, 7>& corners,
                                           const std::array<vtkIdType, 7>& nearest, const std::array<int, 7>& order,
                                           vtkIdType gap);

// Join mode: the jaw's border loop as the ribbons need it: without the
// closing repeat of its first point, and running the way the jaw's triangles
// turn along it (each border edge a -> b as its triangle names it), so that
// every ribbon's first face fits onto the jaw's border edge. The loop the
// border search gives runs either way.
std::deque<vtkIdType> JoinLoop(vtkPolyData* jaw, const std::deque<vtkIdType>& boundary);

// Join mode: the ribbon from the jaw's border loop at the section's boundary
// index to the section's first inner-ring vertex, along the section's bridge
// curve: two strands a hair apart, each facing one of the neighbouring holes.
// Adds 40 vertices (recorded in the section) and tries 42 faces; faces the mesh
// refuses are skipped.
void ConnectBridge(PedestalMesh& mesh, WallSection& section, const std::deque<vtkIdType>& loop,
                   const std::map<vtkIdType, int>& jawToVertex);

// The section whose middle inner-ring vertex lies on the cycle of border
// half-edge `halfedge`, the first in section order; -1 when there is none.
int SectionOfHole(const PedestalMesh& mesh, int halfedge, const std::array<WallSection, 7>& sections);

// The seven-sided pedestal: a wall of seven sections, closed by a flat top
// (free-standing) or joined to the jaw's open boundary, and a flat bottom.
class ZUDBasePlinthwright final : public BasePlinthwrightBase
{
public:
    static constexpr int kSections = 7;
    static constexpr int kSamples = 50;  // per section

    ZUDBasePlinthwright() = default;
    ~ZUDBasePlinthwright() = default;

    const char* GetName() const override { return "ZUD"; }
    bool Build() override { return BuildAsNeeded(); }

    // How join mode closes one hole (arguments as TriangulateAndRefine's, which
    // is what an empty one means); another filling of the same holes can be
    // measured against it.
    using HoleFilling = std::function<bool(PedestalMesh& mesh, int halfedge, std::vector<int>& faces,
                                           std::vector<int>& refined, const std::function<bool(int)>& onJaw)>;
    void SetHoleFilling(HoleFilling filling) { holeFilling_ = std::move(filling); }

private:
    bool FullBuild() override;
    void UpdateHeight() override;
    // The two stages of join mode: bridges, inner ring and rim after the rings;
    // jaw copy, bridge ribbons, holes and fairing after the wall and the bottom.
    bool JoinBridges();
    bool JoinJaw();

    PedestalMesh mesh_;
    std::array<WallSection, kSections> sections_;
    std::map<vtkIdType, int> jawToVertex_;
    HoleFilling holeFilling_;
    std::deque<vtkIdType> joinLoop_;  // join mode: the border loop the bridges start from
    std::vector<int> bottomRing_;
    std::vector<int> topRing_;
    std::vector<int> innerRing_;  // join mode: the rim's inner edge, indexed like the top ring
    int bottomCentre_ = -1;
    std::array<double, 3> axis_{};  // L: from the pedestal towards the jaw
};
