/*
 * Computes a u, v pair per vertex by solving a sparse least-squares system that keeps triangle
 * shapes, with two vertices held fixed. Parameterize runs the steps in order: copy the mesh,
 * choose pins, solve, normalise, write the output. The steps share member arrays, so the order
 * matters: pin selection needs the bounding box, and the system takes its start values and locks
 * from textureCoordinates_ and pinned_, which the solution then overwrites. Pins come from a
 * rasterised silhouette reduced to a skeleton path, or from a projection onto two axes.
 */
#include "engine/texture/lscm/MeshParameterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "engine/texture/lscm/BinaryMorphology.h"
#include "engine/texture/lscm/MaskComponents.h"
#include "engine/texture/lscm/SkeletonPath.h"

namespace quarra {

namespace {
constexpr int kRasterSide = 256;

// Truncates, then raises an odd result by one: 100.7 gives 100, 101.2 gives 102, and 0.8 gives 0.
int EvenTruncate(float t) {
  int v = static_cast<int>(t);
  if (v % 2 != 0) ++v;
  return v;
}
}  // namespace

// The larger extent is the divisor, so neither side exceeds 256. Extents 4 and 1 give 256 columns
// and 64 rows; 1000 and 3 give 256 x 3 / 1000 = 0.768, hence 0 rows, which the caller has to
// handle.
void PinRasterSize(float ex, float ey, int& rows, int& columns) {
  if (ex > ey) {
    columns = kRasterSide;
    rows = EvenTruncate(kRasterSide * ey / ex);
  } else {
    rows = kRasterSide;
    columns = EvenTruncate(kRasterSide * ex / ey);
  }
}

void MeshParameterizer_LSCM::LoadMesh(const Mesh& mesh) {
  vertexCount_ = mesh.GetVertices() ? mesh.GetVertexCount() : 0;
  faceCount_ = mesh.GetFaces() ? mesh.GetFaceCount() : 0;
  positions_.assign(mesh.GetVertices(), mesh.GetVertices() + 3 * static_cast<std::size_t>(vertexCount_));
  faces_.assign(mesh.GetFaces(), mesh.GetFaces() + 3 * static_cast<std::size_t>(faceCount_));
  // Fresh zeros drop the pins and coordinates of an earlier load. SelectPinnedVertices writes only
  // the two pins, so these zeros become the start values of the other vertices.
  textureCoordinates_.assign(2 * static_cast<std::size_t>(vertexCount_), 0.0f);
  pinned_.assign(vertexCount_, 0);
  ComputeBoundingBox();
}

void MeshParameterizer_LSCM::ComputeBoundingBox() {
  if (boundingBox_[6] != -1.0f || boundingBox_[7] != -1.0f || boundingBox_[8] != -1.0f) return;
  float lo[3] = {100000.0f, 100000.0f, 100000.0f}, hi[3] = {-100000.0f, -100000.0f, -100000.0f};
  for (std::int32_t i = 0; i < vertexCount_; ++i)
    for (int a = 0; a < 3; ++a) {
      const float v = positions_[3 * static_cast<std::size_t>(i) + a];
      lo[a] = std::min(lo[a], v);
      hi[a] = std::max(hi[a], v);
    }
  for (int a = 0; a < 3; ++a) {
    boundingBox_[a] = lo[a];
    boundingBox_[3 + a] = hi[a];
    // Without vertices each extent is -100000 - 100000 = -200000, which fails the positive-extent
    // test in SelectPinnedVertices and leads to the projection.
    boundingBox_[6 + a] = hi[a] - lo[a];
  }
}

// Draws the faces into a small mask, cleans and thins it, and pins the vertices nearest to two
// points of the skeleton path. Each way of failing ends in the projection, which sets its own
// pins.
void MeshParameterizer_LSCM::SelectPinnedVertices() {
  const float minX = boundingBox_[0], minY = boundingBox_[1];
  const float ex = boundingBox_[6], ey = boundingBox_[7];
  int rows = 0, columns = 0;
  // A structure without extent in x or y has no silhouette to skeletonise.
  if (!(ex > 0.0f) || !(ey > 0.0f)) {
    SelectPinnedVerticesByProjection();
    return;
  }
  PinRasterSize(ex, ey, rows, columns);
  std::vector<std::int32_t> pixelX(vertexCount_), pixelY(vertexCount_);
  for (std::int32_t i = 0; i < vertexCount_; ++i) {
    // With 256 columns a vertex a quarter of the way along x lands at 64, and the one at maximum x
    // at 256, one past the last column. The polygon fill clips that, and `nearest` uses these
    // values only for distances, never as an index.
    const float X = (positions_[3 * static_cast<std::size_t>(i)] - minX) / ex * columns;
    const float Y = (positions_[3 * static_cast<std::size_t>(i) + 1] - minY) / ey * rows;
    pixelX[i] = static_cast<std::int32_t>(X);
    pixelY[i] = static_cast<std::int32_t>(Y);
  }

  std::vector<std::int32_t> path;
  const int margin = kMaskMargin;
  const int stride = columns + 2 * margin;
  // A very flat structure can truncate to zero rows or columns. The path then stays empty and the
  // projection takes over.
  if (rows > 0 && columns > 0) {
    cv::Mat raster(rows, columns, CV_8U, cv::Scalar(0));
    for (std::int32_t f = 0; f < faceCount_; ++f) {
      cv::Point corners[3];
      for (int k = 0; k < 3; ++k) {
        const std::int32_t v = faces_[3 * static_cast<std::size_t>(f) + k];
        corners[k] = cv::Point(pixelX[v], pixelY[v]);
      }
      cv::fillConvexPoly(raster, corners, 3, cv::Scalar(1), cv::LINE_8, 0);
    }

    const std::size_t bytes = static_cast<std::size_t>(rows + 2 * margin) * stride;
    // `a` and `b` alternate as source and destination of the steps below, while `work` is passed
    // only to the morphology calls.
    std::vector<std::uint8_t> a(bytes, 0), b(bytes, 0), work(bytes, 0);
    const std::size_t origin = static_cast<std::size_t>(margin) * stride + margin;
    for (int r = 0; r < rows; ++r) std::memcpy(&a[origin + static_cast<std::size_t>(r) * stride], raster.ptr(r), columns);

    BinaryMorphology morphology;
    const NeighbourTables& tables = morphology.Neighbours();
    MaskWork maskWork;
    const std::uint8_t* disc = kDiscElement7.data();
    // Dilating first closes narrow gaps, so that the hole fill sees closed outlines. The first
    // erosion takes the growth back and the second trims further, which removes thin spurs that
    // would become skeleton branches. Thin parts can vanish altogether, leaving an empty path.
    morphology.Dilate(a.data(), disc, columns, rows, stride, 7, 7, b.data(), work.data());
    FillMaskHoles(tables, b.data(), columns, rows, stride, a.data(), maskWork, 4);
    morphology.Erode(a.data(), disc, columns, rows, stride, 7, 7, b.data(), work.data());
    morphology.Erode(b.data(), disc, columns, rows, stride, 7, 7, a.data(), work.data());
    // The skeleton walk starts at the first set pixel and stays in that pixel's component, so one
    // component has to be singled out here or a stray speck could supply the path.
    KeepLargestComponent(tables, a.data(), columns, rows, stride, b.data(), maskWork);
    std::uint8_t* image = b.data() + origin;
    // Thinning never removes pixels on the image edge. Clearing the outer rows and columns keeps a
    // silhouette that touches the edge from leaving a thick rim in the skeleton.
    std::memset(image, 0, columns);
    std::memset(image + static_cast<std::size_t>(rows - 1) * stride, 0, columns);
    for (int r = 0; r < rows; ++r) {
      image[static_cast<std::size_t>(r) * stride] = 0;
      image[static_cast<std::size_t>(r) * stride + columns - 1] = 0;
    }
    ThinMask(tables, b.data(), columns, rows, margin, a.data(), path, maskWork);
  }

  const std::size_t length = path.size();
  if (length == 0) {
    SelectPinnedVerticesByProjection();
    return;
  }
  // Steps in from both ends by an eighth: a path of 80 pixels gives k = 10 and uses entries 10 and
  // 69. Below 8 pixels k is 0 and the ends themselves are used.
  const std::size_t k = static_cast<std::size_t>(length * 0.125);
  const std::int32_t A = path[k], B = path[length - k - 1];
  std::int32_t left = A, right = B;
  // Position modulo stride is the column, so the point further left gets u = 0. For equal columns
  // the path order stands.
  if (B % stride < A % stride) std::swap(left, right);

  // Scans all vertices for the smallest squared distance in raster pixels. Depth plays no part, so
  // vertices in front of and behind each other can tie; the strict comparison keeps the lowest
  // index. Returns -1 only without vertices.
  auto nearest = [&](std::int32_t position) {
    const std::int64_t c = position % stride, r = position / stride;
    double best = 1e12;
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < vertexCount_; ++i) {
      const std::int64_t dx = pixelX[i] - c, dy = pixelY[i] - r;
      const double d = static_cast<double>(dx * dx + dy * dy);
      if (d < best) {
        best = d;
        found = i;
      }
    }
    return found;
  };
  const std::int32_t leftVertex = nearest(left);
  const std::int32_t rightVertex = nearest(right);
  // One vertex nearest to both points would be a single pin, which leaves the
  // conformal map free to shrink to a point: take the projection's two extremes.
  if (leftVertex < 0 || rightVertex < 0 || leftVertex == rightVertex) {
    SelectPinnedVerticesByProjection();
    return;
  }
  textureCoordinates_[2 * static_cast<std::size_t>(leftVertex)] = 0.0f;
  textureCoordinates_[2 * static_cast<std::size_t>(leftVertex) + 1] = 0.5f;
  pinned_[leftVertex] = 1;
  textureCoordinates_[2 * static_cast<std::size_t>(rightVertex)] = 1.0f;
  textureCoordinates_[2 * static_cast<std::size_t>(rightVertex) + 1] = 0.5f;
  pinned_[rightVertex] = 1;
}

// Drops x or y when it is strictly the smallest extent, otherwise z, and puts the longer remaining
// axis on u. Extents 2, 5, 3 drop x and give u along y and v along z.
void MeshParameterizer_LSCM::SelectPinnedVerticesByProjection() {
  const float ex = boundingBox_[6], ey = boundingBox_[7], ez = boundingBox_[8];
  int axis1, axis2;
  if (ey > ex && ez > ex) {
    axis1 = ey > ez ? 1 : 2;
    axis2 = ey > ez ? 2 : 1;
  } else if (ex > ey && ez > ey) {
    axis1 = ex > ez ? 0 : 2;
    axis2 = ex > ez ? 2 : 0;
  } else {
    axis1 = ex > ey ? 0 : 1;
    axis2 = ex > ey ? 1 : 0;
  }
  // An axis without extent projects to 0 rather than to 0 / 0.
  const float span1 = boundingBox_[6 + axis1], span2 = boundingBox_[6 + axis2];
  float lowU = 1e8f, lowV = 1e8f, highU = -1e8f, highV = -1e8f;
  std::int32_t low = -1, high = -1;
  for (std::int32_t i = 0; i < vertexCount_; ++i) {
    const float* p = &positions_[3 * static_cast<std::size_t>(i)];
    const float u = span1 > 0.0f ? (p[axis1] - boundingBox_[axis1]) / span1 : 0.0f;
    const float v = span2 > 0.0f ? (p[axis2] - boundingBox_[axis2]) / span2 : 0.0f;
    // Every vertex gets its projected position, not just the pins. These are the start values of
    // the solve, and they stay as the result when the solve is skipped.
    textureCoordinates_[2 * static_cast<std::size_t>(i)] = u;
    textureCoordinates_[2 * static_cast<std::size_t>(i) + 1] = v;
    // Ordering by u and then v makes the two extremes differ unless all projected points coincide.
    // In that case low equals high and a single vertex is flagged.
    if (u < lowU || (u == lowU && v < lowV)) {
      lowU = u;
      lowV = v;
      low = i;
    }
    if (u > highU || (u == highU && v > highV)) {
      highU = u;
      highV = v;
      high = i;
    }
  }
  std::fill(pinned_.begin(), pinned_.end(), 0);
  if (low >= 0) pinned_[low] = 1;
  if (high >= 0) pinned_[high] = 1;
}

std::int32_t MeshParameterizer_LSCM::PinnedCount() const {
  return static_cast<std::int32_t>(std::count(pinned_.begin(), pinned_.end(), 1));
}

// Vertex i owns variables 2i (u) and 2i + 1 (v), the numbering that AddTriangleRelations and
// SolveTextureCoordinates also use. Unpinned vertices receive a value too, but stay free.
void MeshParameterizer_LSCM::LockPinnedVertices(LeastSquaresSystem& system) const {
  for (std::int32_t i = 0; i < vertexCount_; ++i) {
    system.SetValue(2 * i, textureCoordinates_[2 * static_cast<std::size_t>(i)]);
    system.SetValue(2 * i + 1, textureCoordinates_[2 * static_cast<std::size_t>(i) + 1]);
    if (pinned_[i] == 1) {
      system.Lock(2 * i);
      system.Lock(2 * i + 1);
    }
  }
}

// Lays the triangle flat with vertex 0 at (0, 0), vertex 1 at (a, 0) and vertex 2 at (c, d). With
// U = u + iv, a shape-preserving map satisfies (U2 - U0) a = (U1 - U0)(c + id); the two rows are
// the real and imaginary parts of that equation with all terms on one side.
void MeshParameterizer_LSCM::AddTriangleRelations(LeastSquaresSystem& system, std::int32_t face) const {
  const std::int32_t* f = &faces_[3 * static_cast<std::size_t>(face)];
  const std::int32_t i0 = f[0], i1 = f[1], i2 = f[2];
  const float* p0 = &positions_[3 * static_cast<std::size_t>(i0)];
  const float* p1 = &positions_[3 * static_cast<std::size_t>(i1)];
  const float* p2 = &positions_[3 * static_cast<std::size_t>(i2)];
  const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  const float a = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
  // A first edge of zero length leaves the frame at zero: both rows get zero
  // coefficients and add nothing.
  float X[3] = {0, 0, 0};
  if (a > 0.0f)
    for (int k = 0; k < 3; ++k) X[k] = e1[k] / a;
  // The face normal, from the first edge and e2. For collinear vertices it is zero, so Y and d are
  // zero as well and no division takes place.
  float Z[3] = {X[1] * e2[2] - X[2] * e2[1], X[2] * e2[0] - X[0] * e2[2], X[0] * e2[1] - X[1] * e2[0]};
  const float zl = std::sqrt(Z[0] * Z[0] + Z[1] * Z[1] + Z[2] * Z[2]);
  if (zl > 0.0f)
    for (float& z : Z) z /= zl;
  // Y lies in the triangle's plane at right angles to X, on the side of vertex 2, so d is not
  // negative apart from rounding.
  const float Y[3] = {Z[1] * X[2] - Z[2] * X[1], Z[2] * X[0] - Z[0] * X[2], Z[0] * X[1] - Z[1] * X[0]};
  const float c = e2[0] * X[0] + e2[1] * X[1] + e2[2] * X[2];
  const float d = e2[0] * Y[0] + e2[1] * Y[1] + e2[2] * Y[2];

  const std::int32_t u0 = 2 * i0, v0 = 2 * i0 + 1, u1 = 2 * i1, v1 = 2 * i1 + 1, u2 = 2 * i2, v2 = 2 * i2 + 1;
  // For a = 1, c = 0, d = 1 this row reads -u0 - v0 + v1 + u2 = 0, which the undistorted triangle
  // (0, 0), (1, 0), (0, 1) satisfies.
  system.BeginRow();  // real part
  system.AddCoefficient(u0, c - a);
  system.AddCoefficient(v0, -d);
  system.AddCoefficient(u1, -c);
  system.AddCoefficient(v1, d);
  system.AddCoefficient(u2, a);
  system.EndRow();
  system.BeginRow();  // imaginary part
  system.AddCoefficient(u0, d);
  system.AddCoefficient(v0, c - a);
  system.AddCoefficient(u1, -d);
  system.AddCoefficient(v1, -c);
  system.AddCoefficient(v2, a);
  system.EndRow();
}

void MeshParameterizer_LSCM::BuildSystem(LeastSquaresSystem& system) const {
  LockPinnedVertices(system);
  system.BeginSystem();
  for (std::int32_t f = 0; f < faceCount_; ++f) AddTriangleRelations(system, f);
}

bool MeshParameterizer_LSCM::SolveTextureCoordinates() {
  LeastSquaresSystem system(2 * vertexCount_);
  BuildSystem(system);
  const bool converged = system.SolveSystem();
  // The values are copied back even without convergence; only the return value tells the caller.
  for (std::int32_t i = 0; i < vertexCount_; ++i) {
    textureCoordinates_[2 * static_cast<std::size_t>(i)] = system.Value(2 * i);
    textureCoordinates_[2 * static_cast<std::size_t>(i) + 1] = system.Value(2 * i + 1);
  }
  return converged;
}

void MeshParameterizer_LSCM::ComputeUVBounds() {
  float minU = 100000.0f, maxU = -100000.0f, minV = 100000.0f, maxV = -100000.0f;
  for (std::int32_t i = 0; i < vertexCount_; ++i) {
    const float u = textureCoordinates_[2 * static_cast<std::size_t>(i)];
    const float v = textureCoordinates_[2 * static_cast<std::size_t>(i) + 1];
    minU = std::min(minU, u);
    maxU = std::max(maxU, u);
    minV = std::min(minV, v);
    maxV = std::max(maxV, v);
  }
  // v comes before u in the minima and maxima but after it in the extents.
  // NormalizeTextureCoordinates relies on these indices.
  uvBounds_ = {minV, maxV, minU, maxU, maxU - minU, maxV - minV};
}

// Each axis is scaled on its own, so proportions can change: u from -0.5 to 1.5 and v from 0.2 to
// 0.7 become 0 to 1 and 0 to 0.5. Division happens only for extents above 1, so never by zero.
void MeshParameterizer_LSCM::NormalizeTextureCoordinates() {
  ComputeUVBounds();
  const float minU = uvBounds_[2], minV = uvBounds_[0];
  const float extentU = uvBounds_[4], extentV = uvBounds_[5];
  const bool scaleU = extentU > 1.0f, scaleV = extentV > 1.0f;
  for (std::int32_t i = 0; i < vertexCount_; ++i) {
    float& u = textureCoordinates_[2 * static_cast<std::size_t>(i)];
    float& v = textureCoordinates_[2 * static_cast<std::size_t>(i) + 1];
    u -= minU;
    v -= minV;
    if (scaleU) u /= extentU;
    if (scaleV) v /= extentV;
  }
}

bool MeshParameterizer_LSCM::Parameterize(Mesh& input, Mesh& output, const Matrix4x4& M) {
  input.Transform(M);
  LoadMesh(input);
  SelectPinnedVertices();
  // With fewer than two pins the solve is skipped and the projected coordinates go on to
  // normalisation.
  const bool result = PinnedCount() >= 2 && SolveTextureCoordinates();
  NormalizeTextureCoordinates();

  // The input was transformed in place, so it is moved back before its positions and normals are
  // handed to the output.
  Matrix4x4 inverse = M;
  inverse.Invert();
  input.Transform(inverse);

  // Vertices first: a vertex count that differed would drop the other arrays.
  const float* normals = input.EnsureNormals();
  // Takes positions from the restored input, because positions_ still holds the transformed ones.
  output.SetVertices(vertexCount_, input.GetVertices());
  output.SetFaces(faceCount_, input.GetFaces());
  if (normals) output.SetNormals(normals);
  output.SetTextureCoordinates(textureCoordinates_.data());
  return result;
}

}  // namespace quarra
