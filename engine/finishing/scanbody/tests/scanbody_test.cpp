/*
 * Checks scan-body detection on whole meshes run through ScanBodyDetector and on single
 * ScanBodyFinder stages fed with hand-placed samples. SceneBuilder makes planes and cylinders and
 * remembers their vertex ranges; Detect gathers flags, positions, printed text and the aligned
 * mesh; Share and FarPlaneFlags then judge the flags by those ranges, which works because flags
 * follow the mesh's vertex order. The stage tests bypass the earlier stages: labels, cylinders and
 * positions are written straight into the finder before the stage under test is called. Standard
 * output is captured where the printed lines are part of the expected result.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/geometry/Matrix4x4.h"
#include "engine/finishing/scanbody/ScanBodyDetector.h"
#include "engine/finishing/scanbody/ScanBodyFinder.h"

namespace quarra {
namespace {

constexpr float kPi = 3.14159265f;
// Distance between neighbouring vertices in all generated parts. Vertex counts follow from it, and
// with them the measured numbers in the tests: a wall of radius 2.5 has 157 vertices per ring at
// this spacing.
constexpr float kSpacing = 0.1f;

// Builds a mesh from parts; remembers which vertices belong to which part.
class SceneBuilder {
 public:
  // A square plane of side `side` centred on the origin at z = 0, facing +z (or -z).
  void Plane(float side, bool facingDown = false) {
    // Steps plus one gives vertices: a side of 40 has 400 steps and 401 vertices. Rounding matters
    // because 0.1 is not exact in binary, so a truncated quotient could lose a step.
    const int n = static_cast<int>(std::lround(side / kSpacing)) + 1;
    const auto base = Count();
    // A scene remembers one plane range; a further call would replace it.
    planeBegin_ = base;
    // Taken before Grid adds triangles, so the flip below reverses only this plane's winding and
    // leaves parts built earlier alone.
    firstPlaneFace_ = f_.size() / 3;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) Vertex(-side / 2 + i * kSpacing, -side / 2 + j * kSpacing, 0.0f);
    planeEnd_ = Count();
    Grid(base, n, n, false);
    if (facingDown)
      for (std::size_t t = 3 * firstPlaneFace_; t < f_.size(); t += 3) std::swap(f_[t + 1], f_[t + 2]);
  }
  // An upright cylinder wall on the plane with a top cap, facing outwards.
  void Cylinder(float cx, float cy, float radius, float height) {
    // The ring's first vertex is not repeated at its end; Grid closes the gap by wrapping. Radius
    // 2.5 gives 157.08, rounded to 157 vertices.
    const int around = static_cast<int>(std::lround(2 * kPi * radius / kSpacing));
    // The height must round to at least one step. With a single row the division by rows - 1 below
    // would be 0 / 0 and yield coordinates that are not numbers.
    const int rows = static_cast<int>(std::lround(height / kSpacing)) + 1;
    const auto base = Count();
    for (int j = 0; j < rows; ++j)
      for (int k = 0; k < around; ++k) {
        const float a = 2 * kPi * k / around;
        Vertex(cx + radius * std::cos(a), cy + radius * std::sin(a), j * height / (rows - 1));
      }
    // Stored before the cap is added, so Side covers the wall alone, as a half-open range. For
    // radius 2.5 and height 8 that is 81 rows of 157, or 12717 vertices.
    sides_.emplace_back(base, Count());
    Grid(base, around, rows, true);
    // The cap: a centre and rings of the same angular count.
    const int rings = static_cast<int>(std::lround(radius / kSpacing));
    // The cap gets vertices of its own, even along the rim where its outer ring coincides with the
    // wall's top row. No triangle joins the two, so the edge stays sharp.
    const auto centre = Count();
    Vertex(cx, cy, height);
    for (int m = 1; m <= rings; ++m)
      for (int k = 0; k < around; ++k) {
        const float a = 2 * kPi * k / around, r = radius * m / rings;
        Vertex(cx + r * std::cos(a), cy + r * std::sin(a), height);
      }
    // The innermost ring is a fan around the centre, as there is no inner ring to pair with. The
    // order runs counterclockwise seen from above, which makes the cap face +z.
    for (int k = 0; k < around; ++k) Face(centre, centre + 1 + k, centre + 1 + (k + 1) % around);
    for (int m = 1; m < rings; ++m)
      for (int k = 0; k < around; ++k) {
        // Ring m starts at centre + 1 + (m - 1) * around, so a and b lie on ring m and adding
        // `around` moves to the same angle on ring m + 1. With 157 per ring, ring 2 starts at
        // centre + 158.
        const std::int32_t a = centre + 1 + (m - 1) * around + k, b = centre + 1 + (m - 1) * around + (k + 1) % around;
        Face(a, a + around, b + around);
        Face(a, b + around, b);
      }
  }
  // Vertices that no triangle uses (zero normals).
  void LooseVertices(int n, float x, float y) {
    for (int i = 0; i < n; ++i) Vertex(x + 0.05f * i, y, 0.3f);
  }

  Mesh Build() const {
    Mesh mesh;
    mesh.SetVertices(Count(), v_.data());
    mesh.SetFaces(static_cast<std::int32_t>(f_.size() / 3), f_.data());
    return mesh;
  }
  std::int32_t Count() const { return static_cast<std::int32_t>(v_.size() / 3); }
  std::pair<std::int32_t, std::int32_t> Side(int i) const { return sides_[i]; }
  std::pair<std::int32_t, std::int32_t> PlaneRange() const { return {planeBegin_, planeEnd_}; }
  // Points into v_, so adding another vertex may invalidate it. The coordinates are those of the
  // scene as built, before any turn applied to a mesh made from it.
  const float* Position(std::int32_t i) const { return v_.data() + 3 * i; }

 private:
  void Vertex(float x, float y, float z) { v_.insert(v_.end(), {x, y, z}); }
  void Face(std::int32_t a, std::int32_t b, std::int32_t c) { f_.insert(f_.end(), {a, b, c}); }
  // nx x ny vertices from `base`, row-major; `wrap` closes the rows into rings.
  void Grid(std::int32_t base, int nx, int ny, bool wrap) {
    // Each cell becomes two triangles wound counterclockwise as seen from the front: +z for the
    // plane, outwards for a wall whose rows go up. Without wrap, i stops at nx - 2 and the modulo
    // below has no effect.
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i < (wrap ? nx : nx - 1); ++i) {
        const std::int32_t a = base + j * nx + i, b = base + j * nx + (i + 1) % nx;
        Face(a, b, b + nx);
        Face(a, b + nx, a + nx);
      }
  }

  std::vector<float> v_;
  std::vector<std::int32_t> f_;
  std::vector<std::pair<std::int32_t, std::int32_t>> sides_;
  std::int32_t planeBegin_ = 0, planeEnd_ = 0;
  std::size_t firstPlaneFace_ = 0;
};

// What one detection run leaves behind, held apart from the detector, which is gone once Detect
// returns. Flags are per vertex of the input mesh; positions are in the frame of the aligned copy.
struct Detection {
  std::vector<std::int32_t> flags;
  std::vector<std::pair<float, float>> positions;
  std::string output;
  Mesh aligned;
};

Detection Detect(const Mesh& mesh) {
  Detection d;
  ::testing::internal::CaptureStdout();
  ScanBodyDetector detector(mesh);
  // Expected for every scene passed in, including the empty mesh: finding no scan body is still a
  // successful run.
  EXPECT_TRUE(detector.Detect());
  // Capture ends here, so the text holds what construction and detection print and nothing from
  // the labelling below.
  d.output = ::testing::internal::GetCapturedStdout();
  detector.LabelMeshVertices(d.flags);
  d.positions = detector.Finder().ScanBodyPositions();
  d.aligned = detector.AlignedMesh();
  return d;
}

// The sum equals the number of flagged vertices because flags are 0 or 1. The range must not be
// empty, or the result is 0 / 0.
double Share(const std::vector<std::int32_t>& flags, std::pair<std::int32_t, std::int32_t> range) {
  std::int64_t on = 0;
  for (std::int32_t i = range.first; i < range.second; ++i) on += flags[i];
  return static_cast<double>(on) / (range.second - range.first);
}

// Plane vertices flagged although they lie more than 1 from every cylinder's foot.
int FarPlaneFlags(const SceneBuilder& scene, const std::vector<std::int32_t>& flags,
                  const std::vector<std::array<float, 3>>& cylinders) {
  int far = 0;
  for (std::int32_t i = scene.PlaneRange().first; i < scene.PlaneRange().second; ++i) {
    if (!flags[i]) continue;
    bool nearFoot = false;
    for (const auto& c : cylinders) {
      const float dx = scene.Position(i)[0] - c[0], dy = scene.Position(i)[1] - c[1];
      // Measures the distance to the foot circle, not to the axis. For radius 2.5, flags between
      // 1.5 and 3.5 from the axis are tolerated, while a flagged plane vertex under the middle of
      // the cylinder, 2.5 from the circle, counts as far.
      nearFoot |= std::fabs(std::sqrt(dx * dx + dy * dy) - c[2]) <= 1.0f;
    }
    far += !nearFoot;
  }
  return far;
}

Matrix4x4 Turn(float degrees) {
  Matrix4x4 m = Matrix4x4::Identity();
  m.Rotate(degrees, 1.0f, 0.0f, 0.0f);
  return m;
}

// One scene and its detection result, built once and shared by the tests of this suite. They must
// treat all three objects as read-only, or the outcome would depend on test order.
class ScanBodyScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scene_ = new SceneBuilder;
    scene_->Plane(40.0f);
    scene_->Cylinder(0.0f, 0.0f, 2.5f, 8.0f);
    mesh_ = new Mesh(scene_->Build());
    upright_ = new Detection(Detect(*mesh_));
  }
  static void TearDownTestSuite() {
    delete upright_;
    delete mesh_;
    delete scene_;
  }
  static SceneBuilder* scene_;
  static Mesh* mesh_;
  static Detection* upright_;
};
SceneBuilder* ScanBodyScene::scene_ = nullptr;
Mesh* ScanBodyScene::mesh_ = nullptr;
Detection* ScanBodyScene::upright_ = nullptr;

TEST_F(ScanBodyScene, AnUprightCylinderOnAPlaneIsFlagged) {
  const Detection& d = *upright_;
  // Stops the test on a mismatch, since Share and FarPlaneFlags index the flags by vertex number
  // without checking.
  ASSERT_EQ(d.flags.size(), static_cast<std::size_t>(mesh_->GetVertexCount()));
  EXPECT_GE(Share(d.flags, scene_->Side(0)), 0.9);
  EXPECT_EQ(FarPlaneFlags(*scene_, d.flags, {{0.0f, 0.0f, 2.5f}}), 0);
  ASSERT_FALSE(d.positions.empty());
  EXPECT_NEAR(d.positions[0].first, 0.0f, 1.0f);
  EXPECT_NEAR(d.positions[0].second, 0.0f, 1.0f);
  EXPECT_NE(d.output.find("The SB point: ["), std::string::npos) << d.output;
}

TEST_F(ScanBodyScene, TiltedAndUpsideDownScenesAreFoundAfterAlignment) {
  for (const float degrees : {30.0f, 180.0f}) {
    // Transform works in place, so the shared mesh is copied first.
    Mesh turned(*mesh_);
    turned.Transform(Turn(degrees));
    const Detection d = Detect(turned);
    for (std::int32_t i = 0; i < d.aligned.GetVertexCount() * 3; ++i)
      ASSERT_TRUE(std::isfinite(d.aligned.GetVertices()[i])) << degrees;
    EXPECT_GE(Share(d.flags, scene_->Side(0)), 0.9) << degrees;
    // The foot is given in the untilted scene's coordinates although the mesh was turned:
    // FarPlaneFlags takes positions from the builder and only looks up flags by vertex number.
    EXPECT_EQ(FarPlaneFlags(*scene_, d.flags, {{0.0f, 0.0f, 2.5f}}), 0) << degrees;
    if (degrees == 180.0f) {
      // A half turn about x back: the flags of the upright scene, but for vertices whose
      // sample cell changes with the rounding of the two turns (measured: one ring, 157).
      ASSERT_EQ(d.flags.size(), upright_->flags.size());
      // Counted over all vertices, plane and cap included. The limit of 500 is about 4 % of the
      // 12717 side vertices and leaves room above the 157 measured.
      int differing = 0;
      for (std::size_t i = 0; i < d.flags.size(); ++i) differing += d.flags[i] != upright_->flags[i];
      EXPECT_LE(differing, 500) << "of " << scene_->Side(0).second - scene_->Side(0).first << " side vertices";
      EXPECT_EQ(d.positions.size(), upright_->positions.size());
    }
  }
}

TEST_F(ScanBodyScene, RunsAndThreadCountsGiveTheSameResult) {
  const Detection again = Detect(*mesh_);
  EXPECT_EQ(again.flags, upright_->flags);
  EXPECT_EQ(again.output, upright_->output);
  // The OpenMP setting outlives this test, so the old value is kept and put back after the serial
  // run. Comparing the printed text as well also covers the order of the findings.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const Detection serial = Detect(*mesh_);
  omp_set_num_threads(threads);
  EXPECT_EQ(serial.flags, upright_->flags);
  EXPECT_EQ(serial.output, upright_->output);
}

TEST(ScanBodyDetection, ScenesWithoutScanBodies) {
  {
    SceneBuilder plane;
    plane.Plane(40.0f);
    const Mesh mesh = plane.Build();
    const Detection d = Detect(mesh);
    EXPECT_EQ(d.flags, std::vector<std::int32_t>(mesh.GetVertexCount(), 0));
    EXPECT_TRUE(d.positions.empty());
    // The mean normal is exactly +z: the copy is not turned.
    for (std::int32_t i = 0; i < 3 * mesh.GetVertexCount(); ++i)
      ASSERT_EQ(d.aligned.GetVertices()[i], mesh.GetVertices()[i]);
  }
  {
    SceneBuilder thin;
    thin.Plane(40.0f);
    // Radius 1 lies below the accepted range of 1.5 to 3.2, so the wall must stay entirely
    // unflagged, not just mostly.
    thin.Cylinder(0.0f, 0.0f, 1.0f, 8.0f);
    const Mesh mesh = thin.Build();
    const Detection d = Detect(mesh);
    EXPECT_EQ(Share(d.flags, thin.Side(0)), 0.0);
    EXPECT_TRUE(d.positions.empty());
  }
}

TEST(ScanBodyDetection, AMeanNormalOfExactlyMinusZIsTurnedOver) {
  // Normals exactly (0, 0, -1): the turn axis (m.y, -m.x, 0) vanishes.
  SceneBuilder plane;
  plane.Plane(4.0f, true);
  const Mesh aligned = ScanBodyDetector::AlignMeanNormalToZ(plane.Build());
  double z = 0;
  for (std::int32_t i = 0; i < aligned.GetVertexCount(); ++i) {
    ASSERT_TRUE(std::isfinite(aligned.GetVertices()[3 * i + 2]));
    z += aligned.GetNormals()[3 * i + 2];
  }
  // Before the alignment this mean is -1, so a copy left unturned fails here even though its
  // coordinates are finite.
  EXPECT_GT(z / aligned.GetVertexCount(), 0.99);
}

TEST(ScanBodyDetection, TwoScanBodiesTenApart) {
  SceneBuilder scene;
  scene.Plane(40.0f);
  scene.Cylinder(-5.0f, 0.0f, 2.5f, 8.0f);
  scene.Cylinder(5.0f, 0.0f, 2.5f, 8.0f);
  const Detection d = Detect(scene.Build());
  ASSERT_EQ(d.positions.size(), 2u);
  std::vector<float> xs = {d.positions[0].first, d.positions[1].first};
  // The order in which the two positions are found is not part of the expectation, so they are
  // compared from left to right.
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], -5.0f, 1.0f);
  EXPECT_NEAR(xs[1], 5.0f, 1.0f);
  EXPECT_GE(Share(d.flags, scene.Side(0)), 0.9);
  EXPECT_GE(Share(d.flags, scene.Side(1)), 0.9);
  EXPECT_EQ(FarPlaneFlags(scene, d.flags, {{-5.0f, 0.0f, 2.5f}, {5.0f, 0.0f, 2.5f}}), 0);
}

TEST(ScanBodyDetection, DegenerateMeshes) {
  {
    const Detection d = Detect(Mesh());
    EXPECT_TRUE(d.flags.empty());
  }
  {
    // Vertices only: zero normals, a mean normal of length 0, no rotation.
    SceneBuilder loose;
    loose.LooseVertices(50, 0.0f, 0.0f);
    const Mesh mesh = loose.Build();
    const Detection d = Detect(mesh);
    EXPECT_EQ(d.flags, std::vector<std::int32_t>(50, 0));
    for (std::int32_t i = 0; i < 150; ++i) ASSERT_EQ(d.aligned.GetVertices()[i], mesh.GetVertices()[i]);
  }
  {
    // A plane with unreferenced vertices among its samples: their zero normals give
    // cosines of 100 and not-a-number, which count in no histogram bin.
    SceneBuilder scene;
    scene.Plane(10.0f);
    scene.LooseVertices(200, -4.0f, 1.0f);
    const Mesh mesh = scene.Build();
    ScanBodyDetector detector(mesh);
    ASSERT_TRUE(detector.Detect());
    std::vector<std::int32_t> flags;
    detector.LabelMeshVertices(flags);
    EXPECT_EQ(flags, std::vector<std::int32_t>(mesh.GetVertexCount(), 0));
    const auto& samples = detector.Samples();
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (samples[i].normal_x == 0 && samples[i].normal_y == 0 && samples[i].normal_z == 0) {
        EXPECT_EQ(detector.SampleLabels()[i], 0) << i;
      }
  }
  {
    // Bounds start at +-100: samples all beyond x = 100 leave the x minimum at 100.
    SceneBuilder far;
    far.Plane(2.0f);
    Mesh mesh = far.Build();
    Matrix4x4 shift = Matrix4x4::Identity();
    // The plane spans -1 to 1 in x and moves to 102 to 104. Its maximum replaces the start value
    // -100, but no sample is below the start value 100 of the minimum.
    shift.Translate(103.0f, 0.0f, 0.0f);
    mesh.Transform(shift);
    ScanBodyDetector detector(mesh);
    ASSERT_TRUE(detector.Detect());
    const std::array<float, 6> bounds = detector.Finder().Bounds();
    EXPECT_NEAR(bounds[0], 104.0f, 0.3f);  // x maximum
    EXPECT_EQ(bounds[1], 100.0f);          // x minimum kept
    EXPECT_NEAR(bounds[2], 1.0f, 0.3f);
    EXPECT_NEAR(bounds[3], -1.0f, 0.3f);
    EXPECT_EQ(bounds[4], 0.0f);  // z maximum: every sample at 0, above the start -100
  }
}

// A finder over hand-placed samples: positions with normals and labels.
struct Samples {
  // Appends to cloud and labels together so that index i means the same sample in both. Copies are
  // identical points, which lets a test set exact label counts.
  void Add(float x, float y, float z, float nx, float ny, float nz, std::int32_t label, int copies = 1) {
    for (int i = 0; i < copies; ++i) {
      pcl::PointNormal p;
      p.x = x;
      p.y = y;
      p.z = z;
      p.normal_x = nx;
      p.normal_y = ny;
      p.normal_z = nz;
      cloud->push_back(p);
      labels.push_back(label);
    }
  }
  // A ring of `n` samples of radius r at height z, normals outwards.
  void Ring(float cx, float cy, float r, float z, int n, std::int32_t label) {
    for (int k = 0; k < n; ++k) {
      const float a = 2 * kPi * k / n;
      Add(cx + r * std::cos(a), cy + r * std::sin(a), z, std::cos(a), std::sin(a), 0.0f, label);
    }
  }
  std::unique_ptr<ScanBodyFinder> Finder() {
    cloud->width = static_cast<std::uint32_t>(cloud->size());
    cloud->height = 1;
    // The finder gets the samples and labels present at this moment, so everything has to be added
    // before this call. Bounds keep their start values, as SetBounds is not called.
    auto finder = std::make_unique<ScanBodyFinder>(cloud);
    finder->Labels() = labels;
    return finder;
  }
  ScanBodyFinder::SampleCloud::Ptr cloud{new ScanBodyFinder::SampleCloud};
  std::vector<std::int32_t> labels;
};

// Coefficients in PCL's cylinder order: a point on the axis, the axis direction, the radius. The
// axis is always vertical here.
pcl::ModelCoefficients Cylinder(float x, float y, float radius) {
  pcl::ModelCoefficients c;
  c.values = {x, y, 0.0f, 0.0f, 0.0f, 1.0f, radius};
  return c;
}

TEST(ScanBodyFinderSteps, CylinderAcceptanceByLabelCounts) {
  struct Case {
    int l4, l1, l2;
    bool accepted;
  };
  // The cases sit on both sides of the limits. Label 4 alone suffices from 351. With 300 of them,
  // 40 samples of labels 1 and 2 are too few and 60 are enough. With 101 of those, 201 of label 4
  // pass and 200 do not.
  const Case cases[] = {{350, 0, 0, false}, {351, 0, 0, true},   {300, 20, 20, false},
                        {300, 30, 30, true}, {201, 51, 50, true}, {200, 51, 50, false}};
  for (const Case& c : cases) {
    Samples s;
    // Only 1 from the axis, well inside the radius of 2.5, and still counted: the test is on
    // distance up to R + 0.1 = 2.6, not on closeness to the wall. The label-2 samples at 2.55 are
    // just within it.
    s.Add(1.0f, 0.0f, 1.0f, 1, 0, 0, 4, c.l4);
    s.Add(0.0f, 2.5f, 2.0f, 0, 1, 0, 1, c.l1);
    s.Add(-2.55f, 0.0f, 3.0f, -1, 0, 0, 2, c.l2);
    // If these counted, the rejected cases would pass, for example 350 + 400 = 750.
    s.Add(2.7f, 0.0f, 1.0f, 1, 0, 0, 4, 400);  // beyond R + 0.1: not counted
    s.Add(0.0f, 0.0f, 0.0f, 0, 0, 1, 0, 500);  // unlabelled: not counted
    auto finder = s.Finder();
    finder->Cylinders().push_back(Cylinder(0.0f, 0.0f, 2.5f));
    ::testing::internal::CaptureStdout();
    finder->SelectScanBodies();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Zero positions in the rejected cases also means that the window search, which follows the
    // cylinders, adds none.
    EXPECT_EQ(finder->ScanBodyPositions().size(), c.accepted ? 1u : 0u) << c.l4 << " " << c.l1 + c.l2;
    if (c.accepted) {
      EXPECT_EQ(out, "The SB point: [0,0] 1:" + std::to_string(c.l1) + ",2:" + std::to_string(c.l2) +
                         ",3:0,4:" + std::to_string(c.l4) + "\n");
    }
  }
}

TEST(ScanBodyFinderSteps, BestWindowAndTheReferenceTotal) {
  // 60 + 50 + 25 labelled samples near the origin: best = 110, L1 + L2 + L4 = 110.
  Samples s;
  // The seed makes runs repeatable, but the result rests only on the range: all spots lie within
  // 0.4 of the origin.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> spot(-0.4f, 0.4f);
  for (const auto& [label, n] : {std::pair{1, 60}, std::pair{2, 50}, std::pair{3, 25}})
    for (int i = 0; i < n; ++i) s.Add(spot(random), spot(random), 0.0f, 0, 0, 1, label);
  auto finder = s.Finder();
  const struct {
    std::int32_t total;
    bool found;
  } cases[] = {{0, true}, {183, true}, {184, false}};
  // The total of labels 1, 2 and 4 is 110, which is 60.1 % of 183 and 59.8 % of 184. The two
  // totals thus bracket a limit of 60 %.
  for (const auto& c : cases) {
    float x = 99, y = 99;
    ::testing::internal::CaptureStdout();
    // A window centred on -2 spans -5 to 1 and one centred on 2 spans -1 to 5, so the whole grid
    // ties at 110.
    const bool found = finder->FindBestWindow(s.labels, -2.0f, -2.0f, 2.0f, 2.0f, c.total, x, y);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, c.found) << c.total;
    if (!found) continue;
    // Every window from (-2, -2) on holds all samples: the first one wins.
    EXPECT_EQ(x, -2.0f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(out, "Labels:60, 50, 25, 0\nThe SB point: [-2,-2] NUM:110\n");
  }
  // Only two labels above 20: no window qualifies.
  std::vector<std::int32_t> two = s.labels;
  for (auto& l : two) l = l == 3 ? 0 : l;
  float x = 0, y = 0;
  // The reference total of 0 rules out the share as a reason for rejection. What is gone is the
  // third count above 20: the 25 samples of label 3 never entered the 110 but were needed to
  // qualify.
  EXPECT_FALSE(finder->FindBestWindow(two, -2.0f, -2.0f, 2.0f, 2.0f, 0, x, y));
}

TEST(ScanBodyFinderSteps, WindowCountsDoNotDependOnTheThreadCount) {
  Samples s;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> spot(-10.0f, 10.0f);
  // Labels run from 0 to 5, while LabelCounts has slots for 0 to 4 only. Label 5 checks that
  // marked samples are left out rather than written past the end.
  for (int i = 0; i < 20000; ++i) s.Add(spot(random), spot(random), 0.0f, 0, 0, 1, static_cast<int>(random() % 6));
  auto finder = s.Finder();
  ScanBodyFinder::LabelCounts serial{};
  for (std::size_t i = 0; i < s.labels.size(); ++i) {
    const auto& p = (*s.cloud)[i];
    // The reference count in a plain loop: the window centred on (1.5, -2) with side 6 spans -1.5
    // to 4.5 in x and -5 to 1 in y, edges excluded.
    if (p.x > -1.5f && p.x < 4.5f && p.y > -5.0f && p.y < 1.0f && s.labels[i] < 5) ++serial[s.labels[i]];
  }
  const int threads = omp_get_max_threads();
  for (int n : {1, 4, threads}) {
    omp_set_num_threads(n);
    EXPECT_EQ(finder->CountLabelsInWindow(1.5f, -2.0f, 6.0f, 6.0f, s.labels), serial) << n;
  }
  omp_set_num_threads(threads);
}

TEST(ScanBodyFinderSteps, MarkingNeedsAPositionAndLabelledSurroundings) {
  struct Case {
    const char* what;
    float px;
    std::int32_t label;
    bool marks;
  };
  // The first two cases show that the distance between position and axis must be below 3. The last
  // has a perfect position but no labels, so geometry alone does not mark.
  const Case cases[] = {{"position 2.9 away", 2.9f, 4, true},
                        {"position 3 away", 3.0f, 4, false},
                        {"no labelled sample", 0.0f, 0, false}};
  for (const Case& c : cases) {
    // A cylinder wall of radius 2.5, rings from z = 0 to 7.5.
    Samples s;
    for (int j = 0; j < 26; ++j) s.Ring(0.0f, 0.0f, 2.5f, 0.3f * j, 56, c.label);
    auto finder = s.Finder();
    finder->Cylinders().push_back(Cylinder(0.0f, 0.0f, 2.5f));
    finder->ScanBodyPositions().emplace_back(c.px, 0.0f);
    finder->MarkCylinderScanBodies();
    const auto& labels = finder->Labels();
    // Marking is all or nothing here: 26 rings of 56 give 1456 samples.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 5), c.marks ? 26 * 56 : 0) << c.what;
  }
}

TEST(ScanBodyFinderSteps, SharpMarkingSkipsPositionsAlreadyMarked) {
  for (const bool alreadyMarked : {false, true}) {
    Samples s;
    // Label-2 rings around (0, 0) with outward normals, and a far ring.
    for (int j = 0; j < 4; ++j) s.Ring(0.0f, 0.0f, 2.0f, 0.5f * j, 20, 2);
    s.Ring(20.0f, 0.0f, 2.0f, 0.0f, 20, 2);
    // Lies about 1.41 from the position, so the neighbourhood already holds a scan body. The count
    // of 1 expected below is this sample itself; the rings keep label 2.
    if (alreadyMarked) s.Add(1.0f, 1.0f, 0.0f, 0, 0, 1, 5);
    auto finder = s.Finder();
    finder->ScanBodyPositions().emplace_back(0.0f, 0.0f);
    finder->MarkSharpScanBodies();
    const auto& labels = finder->Labels();
    // Marked: the four rings; the far ring lies beyond 5.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 5), alreadyMarked ? 1 : 80) << alreadyMarked;
  }
}

TEST(ScanBodyFinderSteps, ClassificationByNeighbourNormals) {
  // Sample 0 at the origin with normal +z and its 159 neighbours in rank order along x,
  // in runs of one normal each.
  struct Run {
    int count;
    float nx, nz;
  };
  struct Case {
    const char* what;
    std::vector<Run> runs;
    std::int32_t label;
  };
  // Both give unit normals: (d, 0, d) has cosine 0.71 with +z, a middle angle, and (far, 0, -0.95)
  // has cosine -0.95. In the case with a pile of exactly 40, 119 samples share that second cosine
  // without earning label 3, so it lies outside the middle angles.
  const float d = std::sqrt(0.5f), far = std::sqrt(1.0f - 0.95f * 0.95f);
  const Case cases[] = {
      {"parallel", {{159, 0, 1}}, 1},
      // Parallel normals only from rank 41 on: 30 of them below rank 70, not above 35.
      {"parallel beyond rank 70", {{40, d, d}, {119, 0, 1}}, 0},
      {"perpendicular replaces parallel", {{40, 0, 1}, {40, 1, 0}, {79, 0, 1}}, 2},
      {"angles piled up in one bin", {{60, d, d}, {99, far, -0.95f}}, 3},
      {"a pile of exactly 40 is not enough", {{40, d, d}, {119, far, -0.95f}}, 0},
      {"a parallel sample keeps its label over a pile", {{40, 0, 1}, {60, d, d}, {59, far, -0.95f}}, 1},
  };
  for (const Case& c : cases) {
    Samples s;
    s.Add(0, 0, 0, 0, 0, 1, 0);
    // Runs on across the runs of normals. Each sample is 0.01 further out than the last, so sample
    // 0 has its neighbours in exactly this order, without ties.
    int rank = 1;
    for (const Run& run : c.runs)
      for (int i = 0; i < run.count; ++i, ++rank) s.Add(0.01f * rank, 0, 0, run.nx, 0, run.nz, 0);
    auto finder = s.Finder();
    // The parallel limit is 70 / 2 = 35 and the pile limit 160 / 4 = 40, both to be exceeded. The
    // 160 neighbours are all samples, sample 0 included, which is why 29 parallel normals at ranks
    // 41 to 69 make 30.
    finder->ClassifyPoints(70, 2, 160, 5, 160, 4);
    // Only sample 0 is checked, because the others see the row from a different place and rank it
    // differently.
    EXPECT_EQ(finder->Labels()[0], c.label) << c.what;
  }
}

TEST(ScanBodyFinderSteps, CosineOfZeroVectors) {
  // Lengths other than 1 show that the result is normalised: x with itself gives 4 / (2 * 2) = 1.
  const float zero[3] = {0, 0, 0}, x[3] = {2, 0, 0}, y[3] = {0, 3, 0};
  EXPECT_EQ(ScanBodyCos(zero, zero), 100.0f);
  // One zero vector gives 0 / 0. The check needs isnan because not-a-number compares unequal even
  // to itself.
  EXPECT_TRUE(std::isnan(ScanBodyCos(zero, x)));
  EXPECT_FLOAT_EQ(ScanBodyCos(x, x), 1.0f);
  EXPECT_FLOAT_EQ(ScanBodyCos(x, y), 0.0f);
}

}  // namespace
}  // namespace quarra
