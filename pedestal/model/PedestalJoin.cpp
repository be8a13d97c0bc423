// Join mode of the seven-sided pedestal: seven bridges run from the jaw's open
// border down to a rim just inside the top of the wall; the holes between them
// are closed, refined, smoothed and faired, so jaw and pedestal become one mesh.
#include <cmath>

#include <vtkPointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/PWLog.h"
#include "pedestal/model/PedestalHoles.h"
#include "pedestal/model/SmoothBridgeVertices.h"
#include "pedestal/model/SplineCurves.h"
#include "pedestal/model/ZUDBasePlinthwright.h"

namespace {

using Vec3 = std::array<double, 3>;

// Duplicates of a vertex sit this far off on every coordinate.
constexpr double kBridgeOffset = 1e-4;
constexpr int kBridgeSamples = 20;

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
    Vec3 d = Add(v, axis, -Dot(v, axis));
    const double length = std::sqrt(Dot(d, d));
    if (length > 0) d = {d[0] / length, d[1] / length, d[2] / length};
    return d;
}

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
    if (n == 0 || x < 0 || y < 0 || x >= n || y >= n) return {};
    BorderArc xy = arc(x, y), yx = arc(y, x);
    return meanDistance(yx) > meanDistance(xy) ? yx : xy;
}

void ConnectBridge(PedestalMesh& mesh, WallSection& section, const std::deque<vtkIdType>& loop,
                   const std::map<vtkIdType, int>& jawToVertex)
{
    const auto n = static_cast<int>(loop.size());
    if (n == 0 || section.boundaryIndex < 0 || section.innerRing.size() < 2 || !section.bridgeCurve) return;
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
    mesh.AddFace({a, a2, b});

    int p = a, q = a2;
    for (int i = 1; i < kBridgeSamples; ++i) {
        Vec3 point{};
        EvaluateCurveAt(section.bridgeCurve, static_cast<double>(i) / kBridgeSamples, point);
        const int u = mesh.AddVertex(Offset(point));
        const int w = mesh.AddVertex(point);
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
    mesh.AddFace({p, v, q});
    mesh.AddFace({v, v2, q});
    mesh.AddFace({v, v1, v2});
}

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

bool ZUDBasePlinthwright::JoinBridges()
{
    vtkPolyData* jaw = jawModel_->polyData;
    const std::deque<vtkIdType>& loop = jawModel_->boundary;
    const auto N = static_cast<vtkIdType>(loop.size());
    if (!jaw || !jaw->GetPoints() || N == 0) {
        PWLogger()->debug("failed to extract longest boundary");
        return false;
    }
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
    const auto topCorner = [&](int k) { return Add(sections_[k].samples[0], L, -D); };

    Locator boundaryLocator(loopPoints);
    const vtkIdType x = boundaryLocator.Closest(topCorner(3));
    const vtkIdType y = boundaryLocator.Closest(topCorner(4));
    // Both front corners on one border point leave both arcs empty: nothing to bridge from.
    if (x < 0 || y < 0 || x == y) {
        PWLogger()->debug("pedestal front corners meet the same border point");
        return false;
    }

    const BorderArc outer = OuterBorderArc(loopPoints, x, y, position_);
    Locator arcLocator(outer.points);
    const vtkIdType arcStart = outer.start;

    for (int k = 0; k < kSections; ++k) {
        WallSection& section = sections_[k];
        const Vec3 Q = topCorner(k);
        const vtkIdType closest = arcLocator.Closest(Q);
        section.boundaryIndex = static_cast<int>((closest + arcStart) % N);
        const Vec3& Pb = loopPoints[static_cast<std::size_t>(section.boundaryIndex)];
        const Vec3 hdir = InPlaneDirection(Add(Q, Pb, -1.0), L);
        const Vec3 kdir = InPlaneDirection(Add(Q, position_, -1.0), L);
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
        const auto c = static_cast<int>(section.topVertices.size());
        for (int i = 0; i < c; ++i) {
            const double t = static_cast<double>(i) / c;
            const Vec3 along{(1 - t) * start[0] + t * end[0], (1 - t) * start[1] + t * end[1],
                             (1 - t) * start[2] + t * end[2]};
            const int v = mesh_.AddVertex(Add(along, L, section.heights[static_cast<std::size_t>(i)] - H));
            section.innerRing.push_back(v);
            innerRing_.push_back(v);
        }
    }

    const auto n = static_cast<int>(innerRing_.size());
    for (int j = 0; j < n && n == static_cast<int>(topRing_.size()); ++j) {
        const int jn = (j + 1) % n;
        mesh_.AddFace({innerRing_[j], topRing_[j], innerRing_[jn]});
        mesh_.AddFace({innerRing_[jn], topRing_[j], topRing_[jn]});
    }
    return true;
}

bool ZUDBasePlinthwright::JoinJaw()
{
    vtkPolyData* jaw = jawModel_->polyData;
    for (vtkIdType p = 0; p < jaw->GetNumberOfPoints(); ++p) {
        Vec3 point{};
        jaw->GetPoint(p, point.data());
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

    for (WallSection& section : sections_) ConnectBridge(mesh_, section, jawModel_->boundary, jawToVertex_);

    // Each filled hole takes a section's middle rim vertex off the border, so
    // there are at most as many rounds as sections.
    std::vector<int> fairing;
    for (int round = 0; round < kSections; ++round) {
        int hole = -1;
        for (int h : BorderCycles(mesh_)) {
            if (SectionOfHole(mesh_, h, sections_) != -1) {
                hole = h;
                break;
            }
        }
        if (hole < 0) break;
        std::vector<int> faces;
        if (!TriangulateAndRefine(mesh_, hole, faces, fairing)) {
            PWLogger()->debug("TriangulateAndRefine failed");
            return false;
        }
    }

    for (const WallSection& section : sections_) {
        for (int v : section.bridgeVertices) {
            if (mesh_.IsVertex(v)) fairing.push_back(v);
        }
        if (mesh_.IsVertex(section.bridgeStartCopy)) fairing.push_back(section.bridgeStartCopy);
        if (mesh_.IsVertex(section.bridgeEndCopy)) fairing.push_back(section.bridgeEndCopy);
    }
    SmoothBridgeVertices(mesh_, fairing);
    if (!FairVertices(mesh_, fairing)) {
        PWLogger()->warn("fair failed");
        return false;
    }
    return true;
}
