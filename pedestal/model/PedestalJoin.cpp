// Join mode of the seven-sided pedestal: seven bridges run from the jaw's open
// border down to a rim just inside the top of the wall; the holes between them
// are closed, refined, smoothed and faired, so jaw and pedestal become one mesh.
#include <algorithm>
#include <cmath>
#include <limits>

#include <vtkPointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/PWLog.h"
#include "pedestal/model/PedestalFolds.h"
#include "pedestal/model/PedestalHoles.h"
#include "pedestal/model/SmoothBridgeVertices.h"
#include "pedestal/model/SplineCurves.h"
#include "pedestal/model/ZUDBasePlinthwright.h"

namespace {

using Vec3 = std::array<double, 3>;

// Duplicates of a vertex sit this far off on every coordinate.
constexpr double kBridgeOffset = 1e-4;
// The curve is evaluated at i / 20 for i = 1 to 19, so a ribbon gets 19 pairs of new vertices. Its
// two ends come from the jaw edge and the rim instead.
constexpr int kBridgeSamples = 20;
// Loop points from one bridge start to the next at least: two jaw edges lie
// between neighbouring ribbons, so each hole keeps a piece of the jaw border.
constexpr vtkIdType kBridgeGap = 3;

// With s = -1 this gives a - b, the form used below for directions.
Vec3 Add(const Vec3& a, const Vec3& b, double s = 1.0)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}

double Dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double Distance(const Vec3& a, const Vec3& b)
{
    const Vec3 d = Add(a, b, -1.0);
    return std::sqrt(Dot(d, d));
}

// v with its component along the unit axis removed, made unit when not zero.
Vec3 InPlaneDirection(const Vec3& v, const Vec3& axis)
{
    // Subtracting the dot product removes the whole component only because the axis has length 1.
    // A v along the axis leaves nothing to scale, hence the length test.
    Vec3 d = Add(v, axis, -Dot(v, axis));
    const double length = std::sqrt(Dot(d, d));
    if (length > 0) d = {d[0] / length, d[1] / length, d[2] / length};
    return d;
}

// The shift is about 1.7e-4 long in space. It gives a ribbon two separate sides where both would
// otherwise share one place.
Vec3 Offset(const Vec3& p)
{
    return {p[0] + kBridgeOffset, p[1] + kBridgeOffset, p[2] + kBridgeOffset};
}

// A point locator over the given points, whose ids are their positions in the list.
class Locator
{
public:
    explicit Locator(const std::vector<Vec3>& points)
    {
        auto pts = vtkSmartPointer<vtkPoints>::New();
        // vtkPoints stores floats by default, which would round the coordinates before the nearest
        // search.
        pts->SetDataTypeToDouble();
        for (const Vec3& p : points) pts->InsertNextPoint(p.data());
        data_->SetPoints(pts);
        locator_->SetDataSet(data_);
        locator_->BuildLocator();
    }
    vtkIdType Closest(const Vec3& p) { return locator_->FindClosestPoint(p.data()); }

private:
    vtkSmartPointer<vtkPolyData> data_ = vtkSmartPointer<vtkPolyData>::New();
    vtkSmartPointer<vtkPointLocator> locator_ = vtkSmartPointer<vtkPointLocator>::New();
};

}  // namespace

// Cuts the closed loop at x and y and returns the arc whose points lie farther from the centre on
// average. An arc holds its first point but not its last: with 10 points, x = 2 and y = 7 the arcs
// are 2..6 and 7..1. Position i of the result is loop point (start + i) % n, which JoinBridges
// uses to get back to the loop.
BorderArc OuterBorderArc(const std::vector<Vec3>& loop, vtkIdType x, vtkIdType y, const Vec3& centre)
{
    const auto n = static_cast<vtkIdType>(loop.size());
    const auto arc = [&](vtkIdType from, vtkIdType to) {
        BorderArc out;
        out.start = from;
        for (vtkIdType i = from; i != to; i = (i + 1) % n) out.points.push_back(loop[static_cast<std::size_t>(i)]);
        return out;
    };
    // An empty arc has no mean; it never wins.
    const auto meanDistance = [&](const BorderArc& a) {
        if (a.points.empty()) return -1.0;
        double sum = 0;
        for (const Vec3& p : a.points) sum += Distance(p, centre);
        return sum / static_cast<double>(a.points.size());
    };
    // Checked before an arc is walked: an index outside the loop would never be reached by the
    // wrapping step, and the step itself divides by n.
    if (n == 0 || x < 0 || y < 0 || x >= n || y >= n) return {};
    BorderArc xy = arc(x, y), yx = arc(y, x);
    // Equal means keep the arc that starts at x.
    return meanDistance(yx) > meanDistance(xy) ? yx : xy;
}

// Gives each section a place on the arc so that, taken in `order`, each lies at least `gap` points
// after the one before. The nearest places are kept when they already do so. Otherwise a table
// search finds the legal places with the least summed distance to the corners, in time linear in
// the arc's length. The result is indexed by section, not by turn.
std::vector<vtkIdType> OrderedBridgeStarts(const std::vector<Vec3>& arc, const std::array<Vec3, 7>& corners,
                                           const std::array<vtkIdType, 7>& nearest, const std::array<int, 7>& order,
                                           vtkIdType gap)
{
    constexpr int kCount = 7;
    const auto size = static_cast<vtkIdType>(arc.size());
    gap = std::max<vtkIdType>(gap, 1);
    // Seven places need six gaps and one point more: with a gap of 3 the arc must have at least 19
    // points.
    if (size < (kCount - 1) * gap + 1) return {};
    std::vector<vtkIdType> starts(kCount);
    bool ordered = true;
    for (int t = 0; t < kCount; ++t) {
        starts[static_cast<std::size_t>(order[t])] = nearest[order[t]];
        // The range test comes first, and `&&` stops at the first failure, so a negative place
        // never takes part in a spacing that counts.
        ordered = ordered && nearest[order[t]] >= 0 && nearest[order[t]] < size &&
                  (t == 0 || nearest[order[t]] >= nearest[order[t - 1]] + gap);
    }
    if (ordered) return starts;

    // best[t][i]: the least summed distance of sections order[0..t] with
    // order[t] at arc point i; from[t][i]: where order[t - 1] sits then.
    const auto n = static_cast<std::size_t>(size);
    constexpr double kNone = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> best(kCount, std::vector<double>(n, kNone));
    std::vector<std::vector<vtkIdType>> from(kCount, std::vector<vtkIdType>(n, -1));
    for (int t = 0; t < kCount; ++t) {
        const Vec3& q = corners[order[t]];
        double runBest = kNone;
        vtkIdType runAt = -1;
        // Leaves room for the t sections before and the 6 - t after. With 25 points, gap 3 and t =
        // 2, i runs from 6 to 12.
        for (vtkIdType i = t * gap; i <= size - 1 - (kCount - 1 - t) * gap; ++i) {
            if (t > 0) {
                const vtkIdType j = i - gap;  // the latest place the section before may take
                // j moves on with i, so runBest is the least cost over the places passed so far
                // and no inner loop is needed. The strict comparison keeps the earliest of equal
                // places.
                if (best[t - 1][static_cast<std::size_t>(j)] < runBest) {
                    runBest = best[t - 1][static_cast<std::size_t>(j)];
                    runAt = j;
                }
                // Without a finite cost for the section before, this place cannot be reached and
                // stays at infinity.
                if (runAt < 0) continue;
            }
            best[t][static_cast<std::size_t>(i)] = (t > 0 ? runBest : 0.0) + Distance(arc[static_cast<std::size_t>(i)], q);
            from[t][static_cast<std::size_t>(i)] = runAt;
        }
    }
    vtkIdType at = -1;
    for (vtkIdType i = 0; i < size; ++i) {
        // The last section's row holds the full sums; the first of equal minima wins.
        if (best[kCount - 1][static_cast<std::size_t>(i)] < kNone &&
            (at < 0 || best[kCount - 1][static_cast<std::size_t>(i)] < best[kCount - 1][static_cast<std::size_t>(at)])) {
            at = i;
        }
    }
    if (at < 0) return {};
    // Walks the chosen places back from the last turn to the first. The first row of `from` holds
    // -1, which is read only after the last start is stored.
    for (int t = kCount - 1; t >= 0; --t) {
        starts[static_cast<std::size_t>(order[t])] = at;
        at = from[t][static_cast<std::size_t>(at)];
    }
    return starts;
}

// Builds one section's ribbon: a narrow strip of triangles from the jaw edge at boundaryIndex,
// along the bridge curve, to the first rim edge. It needs what JoinBridges stored in the section,
// and the jaw must already be copied so that jawToVertex can name its vertices. The new vertices
// are recorded in the section because JoinJaw fairs them later.
void ConnectBridge(PedestalMesh& mesh, WallSection& section, const std::deque<vtkIdType>& loop,
                   const std::map<vtkIdType, int>& jawToVertex)
{
    const auto n = static_cast<int>(loop.size());
    if (n == 0 || section.boundaryIndex < 0 || section.innerRing.size() < 2 || !section.bridgeCurve) return;
    // The index wraps, so a bridge that starts at the loop's last point takes the first point as
    // its second corner. A point without a vertex gives -1.
    const auto vertexOf = [&](int index) {
        const auto it = jawToVertex.find(loop[static_cast<std::size_t>(index % n)]);
        return it == jawToVertex.end() ? -1 : it->second;
    };
    const auto dup = [&](int v) { return mesh.AddVertex(Offset(mesh.Point(v))); };

    const int a = vertexOf(section.boundaryIndex);
    const int b = vertexOf(section.boundaryIndex + 1);
    if (a < 0 || b < 0) return;
    const int a2 = dup(a);
    section.bridgeStartCopy = a2;
    // This face uses the jaw edge from b to a. The jaw's own triangle runs from a to b once
    // JoinLoop has turned the loop, so that side of the edge is still free.
    mesh.AddFace({a, a2, b});

    // p and q are the two ends of the ribbon's open cross edge. Each round adds the triangles p,
    // u, q and q, u, w, which run along their shared edge in opposite directions, and then moves
    // on to u and w.
    int p = a, q = a2;
    for (int i = 1; i < kBridgeSamples; ++i) {
        Vec3 point{};
        EvaluateCurveAt(section.bridgeCurve, static_cast<double>(i) / kBridgeSamples, point);
        const int u = mesh.AddVertex(Offset(point));
        const int w = mesh.AddVertex(point);
        // Both sides are recorded, 38 vertices for a ribbon, since all of them may move in the
        // fairing.
        section.bridgeVertices.push_back(u);
        section.bridgeVertices.push_back(w);
        mesh.AddFace({p, u, q});
        mesh.AddFace({q, u, w});
        p = u;
        q = w;
    }

    const int v = section.innerRing[0];
    const int v2 = dup(v);
    section.bridgeEndCopy = v2;
    const int v1 = section.innerRing[1];
    // The last three triangles end on the rim edge from v to v1. The strip between rim and wall
    // top uses that edge from v1 to v, so the two fit together.
    mesh.AddFace({p, v, q});
    mesh.AddFace({v, v2, q});
    mesh.AddFace({v, v1, v2});
}

// Returns the border without a repeated end point, turned the way the jaw's triangles run along
// it. ConnectBridge depends on this direction for its winding. When no triangle has the first
// edge, the loop keeps its given direction.
std::deque<vtkIdType> JoinLoop(vtkPolyData* jaw, const std::deque<vtkIdType>& boundary)
{
    std::deque<vtkIdType> loop = boundary;
    // A repeated end point would count twice in the index arithmetic and give an edge of no
    // length.
    if (loop.size() > 1 && loop.front() == loop.back()) loop.pop_back();
    if (loop.size() < 2 || !jaw) return loop;
    // The jaw triangle on the loop's first edge names it in its own turning sense.
    const vtkIdType a = loop[0], b = loop[1];
    if (jaw->NeedToBuildCells()) jaw->BuildCells();
    for (vtkIdType c = 0; c < jaw->GetNumberOfCells(); ++c) {
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        jaw->GetCellPoints(c, npts, pts);
        if (npts != 3) continue;
        for (int k = 0; k < 3; ++k) {
            if (pts[k] == b && pts[(k + 1) % 3] == a) {
                // For example 5, 7, 9, 12 becomes 5, 12, 9, 7.
                std::reverse(loop.begin() + 1, loop.end());  // keeps the first point first
                return loop;
            }
            if (pts[k] == a && pts[(k + 1) % 3] == b) return loop;
        }
    }
    return loop;
}

// Tells whether a border cycle is one of the holes to fill, by looking for a section's middle rim
// vertex on it; -1 means none. Ribbons meet the rim at innerRing[0] and [1], while the test looks
// at the middle, innerRing[4] for a ring of 8. Where a cycle passes several such vertices, the
// first one met decides.
int SectionOfHole(const PedestalMesh& mesh, int halfedge, const std::array<WallSection, 7>& sections)
{
    for (int vertex : CycleVertices(mesh, halfedge)) {
        for (std::size_t k = 0; k < sections.size(); ++k) {
            const std::deque<int>& ring = sections[k].innerRing;
            if (!ring.empty() && ring[ring.size() / 2] == vertex) return static_cast<int>(k);
        }
    }
    return -1;
}

// Plans the bridges and builds the rim; JoinJaw needs the results, so this must succeed first. It
// finds the outer part of the jaw border, picks seven starts on it, fits a curve from each start
// to the rim, then adds the rim vertices and the strip to the wall top. All failures return before
// mesh_ gets a vertex.
bool ZUDBasePlinthwright::JoinBridges()
{
    vtkPolyData* jaw = jawModel_->polyData;
    if (!jaw || !jaw->GetPoints() || jawModel_->boundary.empty()) {
        PWLogger()->debug("failed to extract longest boundary");
        return false;
    }
    // Kept as a member because each boundaryIndex is a position in this turned loop, and
    // ConnectBridge must look it up in the same one.
    joinLoop_ = JoinLoop(jaw, jawModel_->boundary);
    const std::deque<vtkIdType>& loop = joinLoop_;
    const auto N = static_cast<vtkIdType>(loop.size());
    std::vector<Vec3> loopPoints;
    loopPoints.reserve(loop.size());
    for (vtkIdType id : loop) {
        // A cached loop from another mesh would index past this one's points.
        if (id < 0 || id >= jaw->GetNumberOfPoints()) {
            PWLogger()->debug("pedestal border loop names a point the jaw mesh does not have");
            return false;
        }
        Vec3 p{};
        jaw->GetPoint(id, p.data());
        loopPoints.push_back(p);
    }

    const Vec3& L = axis_;
    const double D = offset_, H = height_;
    // A section's first sample, moved by D against the axis.
    const auto topCorner = [&](int k) { return Add(sections_[k].samples[0], L, -D); };

    Locator boundaryLocator(loopPoints);
    const vtkIdType x = boundaryLocator.Closest(topCorner(3));
    const vtkIdType y = boundaryLocator.Closest(topCorner(4));
    // Both front corners on one border point leave both arcs empty: nothing to bridge from.
    if (x < 0 || y < 0 || x == y) {
        PWLogger()->debug("pedestal front corners meet the same border point");
        return false;
    }

    // The two front corners split the border, and the part farther from position_ carries the
    // bridges.
    const BorderArc outer = OuterBorderArc(loopPoints, x, y, position_);
    Locator arcLocator(outer.points);
    const vtkIdType arcStart = outer.start;

    std::array<Vec3, kSections> corners{};
    // These are positions on the arc, not on the loop; they become loop positions further down.
    std::array<vtkIdType, kSections> nearest{};
    for (int k = 0; k < kSections; ++k) {
        corners[k] = topCorner(k);
        nearest[k] = arcLocator.Closest(corners[k]);
    }
    // The arc runs from one front corner round the back to the other one.
    const std::array<int, kSections> order =
        arcStart == y ? std::array<int, kSections>{4, 5, 6, 0, 1, 2, 3} : std::array<int, kSections>{3, 2, 1, 0, 6, 5, 4};
    // An arc that starts at y begins by corner 4 and one that starts at x by corner 3, so `order`
    // lists the sections as the arc meets them.
    const std::vector<vtkIdType> starts = OrderedBridgeStarts(outer.points, corners, nearest, order, kBridgeGap);
    if (starts.empty()) {
        PWLogger()->debug("pedestal border arc too short for seven bridges");
        return false;
    }

    for (int k = 0; k < kSections; ++k) {
        WallSection& section = sections_[k];
        const Vec3& Q = corners[k];
        // From arc position back to loop position: an arc start of 90 and a place of 15 on a loop
        // of 100 points give 5.
        section.boundaryIndex = static_cast<int>((starts[static_cast<std::size_t>(k)] + arcStart) % N);
        const Vec3& Pb = loopPoints[static_cast<std::size_t>(section.boundaryIndex)];
        const Vec3 hdir = InPlaneDirection(Add(Q, Pb, -1.0), L);
        const Vec3 kdir = InPlaneDirection(Add(Q, position_, -1.0), L);
        // One unit from the corner towards position_, at right angles to the axis, which puts the
        // rim inside the wall's top.
        section.bridgeEnd = Add(Q, kdir, -1.0);
        // Straight away from the jaw at the start, level at the rim.
        if (!MakeHermiteCurve(section.bridgeCurve, {Pb, section.bridgeEnd}, {{-L[0], -L[1], -L[2]}, hdir})) {
            return false;
        }
    }

    for (int k = 0; k < kSections; ++k) {
        WallSection& section = sections_[k];
        const Vec3& start = section.bridgeEnd;
        const Vec3& end = sections_[(k + 1) % kSections].bridgeEnd;
        // The rim takes as many vertices as the section's wall top, so both rings can be paired
        // index by index.
        const auto c = static_cast<int>(section.topVertices.size());
        for (int i = 0; i < c; ++i) {
            // t stops short of 1: with c = 4 it is 0, 0.25, 0.5 and 0.75. The end corner is added
            // as the next section's first vertex, so no corner appears twice.
            const double t = static_cast<double>(i) / c;
            const Vec3 along{(1 - t) * start[0] + t * end[0], (1 - t) * start[1] + t * end[1],
                             (1 - t) * start[2] + t * end[2]};
            // A height equal to H leaves the vertex on the straight line between the corners;
            // other heights move it along the axis by the difference.
            const int v = mesh_.AddVertex(Add(along, L, section.heights[static_cast<std::size_t>(i)] - H));
            section.innerRing.push_back(v);
            innerRing_.push_back(v);
        }
    }

    const auto n = static_cast<int>(innerRing_.size());
    // The strip is built only when both rings have the same length. The last pair wraps to index 0
    // and closes it.
    for (int j = 0; j < n && n == static_cast<int>(topRing_.size()); ++j) {
        const int jn = (j + 1) % n;
        mesh_.AddFace({innerRing_[j], topRing_[j], innerRing_[jn]});
        mesh_.AddFace({innerRing_[jn], topRing_[j], topRing_[jn]});
    }
    return true;
}

// Builds the joined surface in mesh_: jaw copy, ribbons, hole filling, smoothing, fairing, and
// last the check for folds. The order matters, as each stage works on vertices or faces the one
// before has made. On false, mesh_ keeps whatever was added up to then.
bool ZUDBasePlinthwright::JoinJaw()
{
    vtkPolyData* jaw = jawModel_->polyData;
    for (vtkIdType p = 0; p < jaw->GetNumberOfPoints(); ++p) {
        Vec3 point{};
        jaw->GetPoint(p, point.data());
        // Points that no triangle uses are copied too, which keeps the vertex indices in step with
        // the point ids.
        jawToVertex_[p] = mesh_.AddVertex(point);
    }
    if (jaw->NeedToBuildCells()) jaw->BuildCells();
    for (vtkIdType c = 0; c < jaw->GetNumberOfCells(); ++c) {
        vtkIdType npts = 0;
        const vtkIdType* pts = nullptr;
        jaw->GetCellPoints(c, npts, pts);
        if (npts != 3) continue;
        mesh_.AddFace({jawToVertex_[pts[0]], jawToVertex_[pts[1]], jawToVertex_[pts[2]]});
    }

    // The ribbons cross the gap between jaw border and rim and divide it into separate holes.
    for (WallSection& section : sections_) ConnectBridge(mesh_, section, joinLoop_, jawToVertex_);

    // The jaw's copy takes one block of vertex indices.
    const int firstJawVertex = jawToVertex_.empty() ? 0 : jawToVertex_.begin()->second;
    // With a first vertex of 500 and 3000 jaw points, the vertices 500 to 3499 count as jaw.
    const auto jawVertices = static_cast<int>(jawToVertex_.size());
    const auto onJaw = [&](int v) { return v >= firstJawVertex && v < firstJawVertex + jawVertices; };

    // Each filled hole takes a section's middle rim vertex off the border, so
    // there are at most as many rounds as sections.
    std::vector<int> fairing, patch;
    for (int round = 0; round < kSections; ++round) {
        int hole = -1;
        // The cycles are searched afresh each round, because filling a hole changes the borders.
        // Cycles without a middle rim vertex stay open.
        for (int h : BorderCycles(mesh_)) {
            if (SectionOfHole(mesh_, h, sections_) != -1) {
                hole = h;
                break;
            }
        }
        if (hole < 0) break;
        std::vector<int> faces;
        // A set holeFilling_ takes the place of the built-in filling with the same arguments.
        // `faces` is new each round, while `fairing` gathers the added vertices of all rounds.
        const bool closed = holeFilling_ ? holeFilling_(mesh_, hole, faces, fairing, onJaw)
                                         : TriangulateAndRefine(mesh_, hole, faces, fairing, onJaw);
        if (!closed) {
            PWLogger()->debug("TriangulateAndRefine failed");
            return false;
        }
        patch.insert(patch.end(), faces.begin(), faces.end());
    }

    for (const WallSection& section : sections_) {
        // Only the ribbon's own vertices join the list. The jaw and rim vertices it is attached to
        // are left out, so they serve as fixed surroundings for the fairing.
        for (int v : section.bridgeVertices) {
            if (mesh_.IsVertex(v)) fairing.push_back(v);
        }
        if (mesh_.IsVertex(section.bridgeStartCopy)) fairing.push_back(section.bridgeStartCopy);
        if (mesh_.IsVertex(section.bridgeEndCopy)) fairing.push_back(section.bridgeEndCopy);
    }
    SmoothBridgeVertices(mesh_, fairing);
    std::vector<Vec3> smoothed;
    smoothed.reserve(fairing.size());
    // Taken before the fairing overwrites these places. Entry i belongs to fairing[i], so a vertex
    // that is gone still gets a filler to keep the two lists aligned.
    for (int v : fairing) smoothed.push_back(mesh_.IsVertex(v) ? mesh_.Point(v) : Vec3{});
    if (!FairVertices(mesh_, fairing)) {
        PWLogger()->warn("fair failed");
        return false;
    }
    // A solid that passes through itself cannot be printed: fix it or fail.
    // Where the fairing folded the patch, it starts again from the smoothed places.
    if (!UntangleFolds(mesh_, fairing, patch, smoothed)) {
        PWLogger()->debug("joined pedestal passes through itself");
        return false;
    }
    return true;
}
