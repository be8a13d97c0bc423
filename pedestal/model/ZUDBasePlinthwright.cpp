/*
 * Builds a pedestal as a closed-outline wall with a bottom, below a placement plane, and
 * optionally joins it to the jaw. FullBuild lays a seven-cornered outline in a frame taken from
 * the orientation, samples its sides, and turns each sample into a top and a bottom vertex. The
 * rings of these vertices are then connected by faces and the mesh is converted to poly data. The
 * samples, the axis and the vertex-to-point map are kept as members, and UpdateHeight uses them to
 * move the bottom without a new build, so it has an effect only after a successful FullBuild.
 */
#include "pedestal/model/ZUDBasePlinthwright.h"

#include <cmath>

#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "pedestal/model/MeshBoundary.h"
#include "pedestal/model/PWLog.h"
#include "pedestal/model/SplineCurves.h"

namespace {

using Vec3 = std::array<double, 3>;
using Vec2 = std::array<double, 2>;

Vec3 Add(const Vec3& a, const Vec3& b, double s = 1.0)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}

int Sign(double v)
{
    return (v > 0) - (v < 0);
}

// Sign of the cross product: 1 when a, b, c turn left, -1 when they turn right, 0 when they are
// collinear. (0, 0), (1, 0), (0, 1) gives 1.
int Orient(const Vec2& a, const Vec2& b, const Vec2& c)
{
    return Sign((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

// r, collinear with p and q, lies on the segment pq.
bool Within(const Vec2& p, const Vec2& q, const Vec2& r)
{
    return std::min(p[0], q[0]) <= r[0] && r[0] <= std::max(p[0], q[0]) && std::min(p[1], q[1]) <= r[1] &&
           r[1] <= std::max(p[1], q[1]);
}

bool OnSegment(const Vec2& p, const Vec2& q, const Vec2& r)
{
    return Orient(p, q, r) == 0 && Within(p, q, r);
}

// The closed segments pq and rs share a point.
bool SegmentsMeet(const Vec2& p, const Vec2& q, const Vec2& r, const Vec2& s)
{
    const int d1 = Orient(r, s, p), d2 = Orient(r, s, q), d3 = Orient(p, q, r), d4 = Orient(p, q, s);
    // Opposite signs on both segments mean a proper crossing. Touching ends and collinear overlaps
    // give a zero product and are left to the OnSegment tests.
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return OnSegment(r, s, p) || OnSegment(r, s, q) || OnSegment(p, q, r) || OnSegment(p, q, s);
}

// The outline, as corners in (X, Y) coordinates, is a simple polygon: no side of
// zero length, no two sides meeting but at their shared corner.
bool OutlineIsSimple(const std::array<Vec2, ZUDBasePlinthwright::kSections>& k)
{
    constexpr int n = ZUDBasePlinthwright::kSections;
    for (int i = 0; i < n; ++i) {
        const Vec2& a = k[i];
        const Vec2& b = k[(i + 1) % n];
        if (a == b) return false;
        // The next side must not fold back onto this one.
        const Vec2& c = k[(i + 2) % n];
        // Neighbouring sides always share b, so SegmentsMeet cannot judge them. With a = (0, 0), b
        // = (4, 0), c = (2, 0) the second side runs back over the first and is caught here.
        if (OnSegment(a, b, c) || OnSegment(b, c, a)) return false;
        for (int j = i + 2; j < n; ++j) {
            if ((j + 1) % n == i) continue;  // adjacent across the closing corner
            if (SegmentsMeet(a, b, k[j], k[(j + 1) % n])) return false;
        }
    }
    return true;
}

}  // namespace

void WallSection::Clear()
{
    samples.clear();
    heights.clear();
    innerRing.clear();
    topVertices.clear();
    bottomVertices.clear();
    bridgeVertices.clear();
    boundaryIndex = -1;
    bridgeStartCopy = -1;
    bridgeEndCopy = -1;
    bridgeCurve.reset();
}

bool ZUDBasePlinthwright::FullBuild()
{
    // All bookkeeping starts empty, as the steps below append to it. result_ is left alone and
    // replaced only once everything has succeeded.
    mesh_.Clear();
    for (WallSection& section : sections_) section.Clear();
    jawToVertex_.clear();
    joinLoop_.clear();
    bottomRing_.clear();
    topRing_.clear();
    innerRing_.clear();
    bottomCentre_ = -1;
    vertexToPoint_.clear();

    // The boundary is stored in the jaw model, so later builds reuse it instead of extracting it
    // again.
    if (jawModel_->boundary.empty() && jawModel_->polyData) {
        LongestBoundary(jawModel_->polyData, jawModel_->boundary);
    }
    if (jawModel_->boundary.empty()) {
        PWLogger()->debug("failed to extract longest boundary");
        return false;
    }

    // The pedestal frame: L towards the jaw, X and Y in the placement plane.
    const double s = upper_ ? -1.0 : 1.0;
    const auto [qx, qy, qz, qw] = orientation_;
    // c0, c1 and c2 are the columns of the quaternion's rotation matrix, which holds for a unit
    // quaternion only.
    const Vec3 c0{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qz * qw), 2 * (qx * qz - qy * qw)};
    const Vec3 c1{2 * (qx * qy - qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qx * qw)};
    const Vec3 c2{2 * (qx * qz + qy * qw), 2 * (qy * qz - qx * qw), 1 - 2 * (qx * qx + qy * qy)};
    // For the upper jaw L and X flip together while Y stays, so X, Y, L remain right-handed and
    // the face winding below works for both jaws.
    const Vec3 L{s * c2[0], s * c2[1], s * c2[2]};
    const Vec3 X{-s * c0[0], -s * c0[1], -s * c0[2]};
    const Vec3 Y{-c1[0], -c1[1], -c1[2]};
    axis_ = L;

    const double a = halfExtents_[0], b = halfExtents_[1];
    const double l = b + 2, m = (a + 4) * 0.5, h = 0.33 * b, g = a + h;
    // Counterclockwise seen from the L side. With a = 20 and b = 15 they are (0, -17), (12, -13),
    // (24.95, 4.95), (14, 21) and the mirror images of the last three. At a = 6 corners 3 and 4
    // coincide, and below that they swap sides.
    const std::array<Vec2, kSections> corners{
        {{0, -l}, {m, 4 - l}, {g, h}, {a - 6, b + 6}, {-(a - 6), b + 6}, {-g, h}, {-m, 4 - l}}};

    // A narrow placement turns the outline inside out (the front corners change
    // sides), which would give a self-crossing pedestal.
    bool finite = std::isfinite(a) && std::isfinite(b);
    for (double v : position_) finite = finite && std::isfinite(v);
    for (double v : orientation_) finite = finite && std::isfinite(v);
    if (!finite || !OutlineIsSimple(corners)) {
        PWLogger()->debug("pedestal outline crosses itself");
        return false;
    }

    const double H = height_, D = offset_;
    CurveHandle front;
    if (!MakeControlCurve(front, {{0, H, 0}, {0.2, H - 4, 0}, {0.8, H - 4, 0}, {1, H, 0}}, 3, false)) return false;

    auto cornerPoint = [&](int k) { return Add(Add(position_, X, corners[k][0]), Y, corners[k][1]); };
    for (int k = 0; k < kSections; ++k) {
        WallSection& section = sections_[k];
        section.Clear();
        const Vec3 start = cornerPoint(k);
        const Vec3 end = cornerPoint((k + 1) % kSections);
        for (int i = 0; i < kSamples; ++i) {
            // t stops short of 1, because the end corner is the first sample of the next side; the
            // ring thus has no duplicate vertex.
            const double t = static_cast<double>(i) / kSamples;
            section.samples.push_back({(1 - t) * start[0] + t * end[0], (1 - t) * start[1] + t * end[1],
                                       (1 - t) * start[2] + t * end[2]});
            double height = (1 - t) * H + t * H;
            // Side 3 joins the two front corners and is the only one whose height follows the
            // curve.
            if (k == 3) {
                Vec3 p{};
                if (!EvaluateCurveAt(front, t, p)) return false;
                height = p[1];
            }
            section.heights.push_back(height);
        }
    }

    for (WallSection& section : sections_) {
        for (int i = 0; i < kSamples; ++i) {
            Vec3 top = Add(section.samples[i], L, -D);
            // The difference is zero on the level sides and negative where the front curve dips,
            // which moves the top away from the jaw. The bottom ignores these heights and stays
            // flat.
            if (join_) top = Add(top, L, section.heights[i] - H);
            const int tv = mesh_.AddVertex(top);
            const int bv = mesh_.AddVertex(Add(section.samples[i], L, -(H + D)));
            section.topVertices.push_back(tv);
            topRing_.push_back(tv);
            section.bottomVertices.push_back(bv);
            bottomRing_.push_back(bv);
        }
    }

    if (join_ && !JoinBridges()) return false;

    bottomCentre_ = mesh_.AddVertex(Add(position_, L, -(H + D)));

    // Both rings are indexed with this one size, so they must be equally long, with entry j of
    // each coming from the same sample.
    const int n = static_cast<int>(topRing_.size());
    for (int j = 0; j < n; ++j) {
        const int jn = (j + 1) % n;
        // Each wall quad is split along the diagonal from bottom j to top j + 1. The two triangles
        // run through it in opposite directions, and both face outwards.
        mesh_.AddFace({topRing_[j], bottomRing_[j], topRing_[jn]});
        mesh_.AddFace({bottomRing_[j], bottomRing_[jn], topRing_[jn]});
    }
    // A joined pedestal gets no lid, since its top is where JoinJaw connects it.
    if (!join_) mesh_.AddFace(topRing_);
    for (int j = 0; j < n; ++j) {
        mesh_.AddFace({bottomRing_[j], bottomCentre_, bottomRing_[(j + 1) % n]});
    }

    if (join_ && !JoinJaw()) return false;

    auto polyData = vtkSmartPointer<vtkPolyData>::New();
    // This also fills vertexToPoint_, through which UpdateHeight finds the points of the mesh
    // vertices.
    MeshToPolyData(mesh_, polyData, vertexToPoint_);
    auto result = std::make_shared<PWModel>();
    result->polyData = polyData;
    result_ = std::move(result);
    return true;
}

void ZUDBasePlinthwright::UpdateHeight()
{
    // Only the bottom depends on the height: the tops lie at the offset, and the front dip is
    // relative to the height. A changed offset would move the tops as well and needs FullBuild.
    if (!result_ || !result_->polyData || !result_->polyData->GetPoints()) return;
    vtkPoints* points = result_->polyData->GetPoints();
    const double depth = offset_ + height_;
    auto place = [&](int vertex, const Vec3& p) {
        const auto it = vertexToPoint_.find(vertex);
        // Vertices without a point in the poly data are skipped.
        if (it != vertexToPoint_.end() && it->second < points->GetNumberOfPoints()) {
            points->SetPoint(it->second, p.data());
        }
    };
    for (const WallSection& section : sections_) {
        for (std::size_t i = 0; i < section.samples.size() && i < section.bottomVertices.size(); ++i) {
            place(section.bottomVertices[i], Add(section.samples[i], axis_, -depth));
        }
    }
    place(bottomCentre_, Add(position_, axis_, -depth));
    // SetPoint does not update the modification time, so the pipeline would otherwise keep showing
    // the old positions.
    points->Modified();
    result_->polyData->Modified();
    result_->id = NextModelId();
}
