/*
 * Computes a placement (position, orientation and half extents) from the points of one or two jaw
 * meshes. With two jaws, a linear classifier trained on their points gives a separating plane
 * whose normal is the up direction; with one jaw, a best-fitting plane gives it and the cell
 * normals decide its sign. Both ways end in BuildFrame, which finds the other two axes from the
 * points' spread and mirror symmetry. The meshes passed in are replaced by decimated ones.
 */
#include "pedestal/model/PlacementFit.h"

#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <linear.h>

#include <vtkAppendPolyData.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyDataNormals.h>

#include "pedestal/model/MeshCleanup.h"
#include "pedestal/model/PWLog.h"

namespace {

using Eigen::Vector3d;

Vector3d PointOf(vtkPolyData* mesh, vtkIdType i)
{
    double p[3];
    mesh->GetPoint(i, p);
    return {p[0], p[1], p[2]};
}

// Averages, over the points of `from`, the distance to the nearest point of `to`. It is one-sided,
// so swapping the arguments can change the result. Neither mesh may be empty.
double MeanNearestDistance(vtkPolyData* from, vtkPolyData* to)
{
    auto locator = vtkSmartPointer<vtkPointLocator>::New();
    locator->SetDataSet(to);
    locator->BuildLocator();
    double sum = 0.0;
    const vtkIdType n = from->GetNumberOfPoints();
    for (vtkIdType i = 0; i < n; ++i) {
        double p[3], q[3];
        from->GetPoint(i, p);
        to->GetPoint(locator->FindClosestPoint(p), q);
        sum += std::sqrt(vtkMath::Distance2BetweenPoints(p, q));
    }
    return sum / static_cast<double>(n);
}

// Frame of the separating plane (two jaws) or of the jaw's side (one jaw).
struct FrameRules {
    // Decides both which way y points and how the origin is placed along n.
    bool twoJaw = true;
    // Read only for a single jaw.
    bool upper = true;
    Vector3d planeOrigin = Vector3d::Zero();  // two jaws: a point of the separating plane
};

// Builds the axes x, y and n and measures the points along them. n must have unit length, since it
// serves as an axis in the dot products. R is only a help for working in two dimensions; the
// results are in the mesh's own coordinates.
void BuildFrame(vtkPolyData* P, Vector3d n, const FrameRules& rules, PedestalPlacement& out)
{
    // 1. Rotate n onto +z.
    const Eigen::Matrix3d R = Eigen::Quaterniond::FromTwoVectors(n, Vector3d::UnitZ()).toRotationMatrix();

    // 2-3. Principal directions of the points seen along n (columns not centred).
    const vtkIdType N = P->GetNumberOfPoints();
    Eigen::MatrixXd Q(2, N);
    for (vtkIdType i = 0; i < N; ++i) {
        Q.col(i) = (R * PointOf(P, i)).head<2>();
    }
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(Q, Eigen::ComputeThinU);
    // The two columns are perpendicular, with the direction of the larger singular value first.
    Eigen::Vector2d u[2] = {svd.matrixU().col(0), svd.matrixU().col(1)};
    for (auto& uk : u) {
        if (uk.norm() > 0) uk.normalize();
    }

    // 4-5. y lies in the more symmetric of the two candidate planes.
    double bounds[6];
    P->GetBounds(bounds);
    const Vector3d c((bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2);
    Vector3d d[2];
    double a[2];
    for (int k = 0; k < 2; ++k) {
        d[k] = R.transpose() * Vector3d(u[k].x(), u[k].y(), 0.0);
        auto plane = vtkSmartPointer<vtkPlane>::New();
        plane->SetOrigin(c.data());
        plane->SetNormal(d[k].data());
        // d[k] is the normal of the mirror plane, so a small a[k] means the points look alike on
        // both sides along d[k].
        a[k] = MirrorAsymmetry(P, plane);
    }
    // y is the candidate that lies in the better mirror plane, not its normal: with a = {0.3,
    // 1.2}, d[0] is the mirror normal and y becomes d[1].
    Vector3d y = a[0] <= a[1] ? d[1] : d[0];
    Vector3d x = y.cross(n);

    // 7. Which way y points: compare how far the points lie from the y axis on
    // either side of the x axis.
    const Eigen::Vector2d c2 = (R * c).head<2>();
    // x and y are perpendicular to n, which R turns onto z, so dropping the third coordinate loses
    // nothing.
    const Eigen::Vector2d X2 = (R * x).head<2>();
    const Eigen::Vector2d Y2 = (R * y).head<2>();
    double lateral[2] = {0, 0};
    int count[2] = {0, 0};
    for (vtkIdType i = 0; i < N; ++i) {
        const Eigen::Vector2d q = Q.col(i) - c2;
        // Points exactly on the dividing line count to the negative side.
        const int side = q.dot(Y2) > 0 ? 0 : 1;
        lateral[side] += std::abs(q.dot(X2));
        ++count[side];
    }
    // Means rather than sums, so a side with more points does not look wider; a side without
    // points counts as 0.
    const double positive = count[0] ? lateral[0] / count[0] : 0.0;
    const double negative = count[1] ? lateral[1] / count[1] : 0.0;
    // With two jaws y ends up pointing to the narrower side, with one jaw to the wider. For means
    // of 12 (positive) and 20 (negative), two jaws keep y and one jaw turns it.
    if ((rules.twoJaw && positive > negative) || (!rules.twoJaw && negative > positive)) {
        // Both axes turn together, which keeps x equal to y cross n and the frame right-handed.
        x = -x;
        y = -y;
    }

    // 8. Extents along the frame axes.
    constexpr double kMax = std::numeric_limits<double>::max();
    // Starts inside out, so the first point sets both limits.
    Vector3d lo(kMax, kMax, kMax), hi(-kMax, -kMax, -kMax);
    for (vtkIdType i = 0; i < N; ++i) {
        const Vector3d p = PointOf(P, i);
        const Vector3d f(p.dot(x), p.dot(y), p.dot(n));
        lo = lo.cwiseMin(f);
        hi = hi.cwiseMax(f);
    }
    const Vector3d half = (hi - lo) / 2;

    // 9. Origin.
    const double cx = (lo.x() + hi.x()) / 2, cy = (lo.y() + hi.y()) / 2;
    // The middle of the extents along x and y, with no part along n yet; the branches below add
    // that.
    Vector3d position = cx * x + cy * y;
    if (rules.twoJaw) {
        // Slides the position along n until it lies on the separating plane.
        position -= (position - rules.planeOrigin).dot(n) * n;
    } else {
        // An upper jaw takes the lowest extent along n, a lower jaw the highest.
        position += (rules.upper ? lo.z() : hi.z()) * n;
    }

    // 10. The rotation carrying the unit axes onto x, y and n.
    const Eigen::Quaterniond q1 = Eigen::Quaterniond::FromTwoVectors(Vector3d::UnitX(), x);
    // The second turn starts from where the first one leaves the unit y axis; in q2 * q1 the
    // right-hand factor acts first.
    const Eigen::Quaterniond q2 = Eigen::Quaterniond::FromTwoVectors(q1 * Vector3d::UnitY(), y);
    const Eigen::Quaterniond q = q2 * q1;

    out.position = {position.x(), position.y(), position.z()};
    // The scalar part comes last.
    out.orientation = {q.x(), q.y(), q.z(), q.w()};
    out.halfExtents = {half.x(), half.y(), half.z()};
}

// Given to liblinear as its print function, so training messages go to the log instead of standard
// output.
void LogLinear(const char* text)
{
    PWLogger()->debug("liblinear: {}", text);
}

}  // namespace

// Scores how far the mesh is from being its own mirror image across the plane; a perfect mirror
// image gives 0. The points of each side are projected onto the plane and the two flat sets
// compared, so only their outline within the plane counts, not their distance from it. The plane's
// normal must have unit length for the projection and the distance test to hold.
double MirrorAsymmetry(vtkPolyData* mesh, vtkPlane* plane)
{
    auto sideA = vtkSmartPointer<vtkPoints>::New();
    auto sideB = vtkSmartPointer<vtkPoints>::New();
    double origin[3], normal[3];
    plane->GetOrigin(origin);
    plane->GetNormal(normal);
    const vtkIdType n = mesh->GetNumberOfPoints();
    for (vtkIdType i = 0; i < n; ++i) {
        double p[3], proj[3];
        mesh->GetPoint(i, p);
        const double s = plane->EvaluateFunction(p);
        // Points within 0.01 of the plane are left out, as they belong to neither side.
        if (s > 0.01 || s < -0.01) {
            vtkPlane::ProjectPoint(p, origin, normal, proj);
            (s > 0 ? sideA : sideB)->InsertNextPoint(proj);
        }
    }
    // With one side empty there is nothing to compare. The largest value makes such a plane lose
    // to one that has points on both sides.
    if (sideA->GetNumberOfPoints() == 0 || sideB->GetNumberOfPoints() == 0) {
        return std::numeric_limits<double>::max();
    }
    auto a = vtkSmartPointer<vtkPolyData>::New();
    a->SetPoints(sideA);
    auto b = vtkSmartPointer<vtkPolyData>::New();
    b->SetPoints(sideB);
    // Both directions are needed: a small set lying inside a large one is close to it, but not the
    // other way round.
    return std::max(MeanNearestDistance(a, b), MeanNearestDistance(b, a));
}

// Turns w0 x + w1 y + w2 z + w3 = 0 into a unit normal and a point. For w = (0, 0, 2, -6) the
// normal is (0, 0, 1) and the point (0, 0, 3).
bool SeparatingPlane(const std::array<double, 4>& w, std::array<double, 3>& normal, std::array<double, 3>& origin)
{
    const Vector3d wn(w[0], w[1], w[2]);
    const double len2 = wn.squaredNorm();
    // Written as a negation so that NaN is refused along with zero; an overflow to infinity fails
    // the second test.
    if (!(len2 > 0.0) || !std::isfinite(len2)) {
        return false;
    }
    const Vector3d n = wn / std::sqrt(len2);
    // -w3 w / |w|^2 lies on the plane for every direction of w, also when w2 = 0.
    const Vector3d o = -w[3] * wn / len2;
    normal = {n.x(), n.y(), n.z()};
    origin = {o.x(), o.y(), o.z()};
    return true;
}

// Labels each point by its jaw, trains a linear classifier and takes its plane as the boundary
// between the jaws. The normal points to the upper jaw. Both meshes are already replaced by their
// decimated versions when a later step fails.
bool FitTwoJawPlacement(vtkSmartPointer<vtkPolyData>& upper, vtkSmartPointer<vtkPolyData>& lower,
                        PedestalPlacement& out)
{
    upper = Decimate(upper, 4000);
    lower = Decimate(lower, 4000);
    auto append = vtkSmartPointer<vtkAppendPolyData>::New();
    append->AddInputData(upper);
    append->AddInputData(lower);
    append->Update();
    vtkPolyData* P = append->GetOutput();
    const vtkIdType nu = upper->GetNumberOfPoints();
    const vtkIdType N = nu + lower->GetNumberOfPoints();
    // Training needs points of both labels.
    if (nu == 0 || N == nu) {
        return false;
    }

    // One sample per point: x, y, z and the bias feature 1.0; +1 upper, -1 lower.
    std::vector<feature_node> nodes(static_cast<std::size_t>(N) * 5);
    // These pointers lead into `nodes`, which therefore has its full size from the start and must
    // not grow.
    std::vector<feature_node*> samples(static_cast<std::size_t>(N));
    std::vector<double> labels(static_cast<std::size_t>(N));
    for (vtkIdType i = 0; i < N; ++i) {
        const Vector3d p = i < nu ? PointOf(upper, i) : PointOf(lower, i - nu);
        feature_node* f = &nodes[static_cast<std::size_t>(i) * 5];
        f[0] = {1, p.x()};
        f[1] = {2, p.y()};
        f[2] = {3, p.z()};
        f[3] = {4, 1.0};
        // Index -1 ends a sample in liblinear's sparse format, hence five nodes for four features.
        f[4] = {-1, 0.0};
        samples[i] = f;
        labels[i] = i < nu ? 1.0 : -1.0;
    }
    problem prob{};
    prob.l = static_cast<int>(N);
    // The count includes the constant feature, so w[3] is the plane's offset.
    prob.n = 4;
    prob.y = labels.data();
    prob.x = samples.data();
    prob.bias = 1.0;
    parameter param{};
    param.solver_type = L2R_L2LOSS_SVC;
    param.eps = 0.1;
    param.C = 0.1;
    param.nr_weight = 0;
    param.weight_label = nullptr;
    param.weight = nullptr;
    param.p = 0.1;
    param.init_sol = nullptr;
    set_print_string_function(&LogLinear);
    // A null result means the settings are accepted; otherwise it is the error text.
    if (const char* error = check_parameter(&prob, &param)) {
        PWLogger()->error("placement fit: {}", error);
        return false;
    }
    model* trained = train(&prob, &param);
    if (!trained) {
        return false;
    }
    // The first label seen (+1, the upper jaw) is the positive side of w.
    Eigen::Vector4d w(trained->w[0], trained->w[1], trained->w[2], trained->w[3]);
    // liblinear's positive side is the label it lists first. If that were the lower jaw, the sign
    // would turn so that the normal still points to the upper one.
    if (trained->nr_class == 2 && trained->label[0] != 1) {
        w = -w;
    }
    // The weights are copied before this call, as it frees them with the model.
    free_and_destroy_model(&trained);

    std::array<double, 3> normal{}, origin{};
    if (!SeparatingPlane({w[0], w[1], w[2], w[3]}, normal, origin)) {
        return false;
    }
    FrameRules rules;
    rules.twoJaw = true;
    rules.planeOrigin = Vector3d(origin[0], origin[1], origin[2]);
    BuildFrame(P, Vector3d(normal[0], normal[1], normal[2]), rules, out);
    return true;
}

// Uses the best-fitting plane's normal as the up axis and lets the mesh's cell normals settle its
// sign, which the plane fit leaves open. On success the mesh is replaced by its decimated version.
bool FitOneJawPlacement(vtkSmartPointer<vtkPolyData>& mesh, bool upper, PedestalPlacement& out)
{
    if (!mesh || mesh->GetNumberOfPoints() == 0) {
        return false;
    }
    // This direction stays when there are fewer than three points or the plane fit fails.
    Vector3d n(0, 0, 1);
    if (mesh->GetNumberOfPoints() >= 3) {
        double origin[3], normal[3];
        if (vtkPlane::ComputeBestFittingPlane(mesh->GetPoints(), origin, normal)) {
            n = Vector3d(normal[0], normal[1], normal[2]);
        }
    }
    auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
    normals->SetInputData(mesh);
    normals->ComputeCellNormalsOn();
    normals->ComputePointNormalsOff();
    normals->Update();
    vtkIdType along = 0;
    vtkIdType cells = 0;
    if (vtkDataArray* cn = normals->GetOutput()->GetCellData()->GetNormals()) {
        cells = cn->GetNumberOfTuples();
        for (vtkIdType i = 0; i < cells; ++i) {
            double v[3];
            cn->GetTuple(i, v);
            along += Vector3d(v[0], v[1], v[2]).dot(n) > 0;
        }
    }
    // n turns against the majority of cell normals. Of 101 cells, 51 along n turn it; of 100, an
    // even split does not.
    if (along > cells / 2) {
        n = -n;
    }
    // So for a lower jaw n ends up on the side most cell normals point to, and for an upper jaw on
    // the opposite side.
    if (!upper) {
        n = -n;
    }
    if (n.norm() > 0) {
        n.normalize();
    }
    // Done after the vote, so that the cell normals of the full mesh decide the sign.
    mesh = Decimate(mesh, 4000);
    FrameRules rules;
    rules.twoJaw = false;
    rules.upper = upper;
    BuildFrame(mesh, n, rules, out);
    return true;
}
