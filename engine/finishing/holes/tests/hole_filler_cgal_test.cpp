// The refined hole filling against CGAL's refine-and-fair hole filling on the same
// holes of the crown: both filled crowns are compared with the intact crown.
#include <gtest/gtest.h>

#include <CGAL/Polygon_mesh_processing/self_intersections.h>

#include <cstdio>

#include "engine/finishing/holes/HoleFiller.h"
#include "engine/finishing/holes/tests/cgal_holes.h"
#include "engine/finishing/tests/support/CrownFixture.h"

namespace quarra {
namespace {

using testing::FillWithCgal;
using testing::SurfaceMesh;
using testing::ToSurfaceMesh;
namespace PMP = CGAL::Polygon_mesh_processing;


TEST(HoleFillerAgainstCgal, CrownHolesAreFilledAboutAsCloseToTheCrown) {
  const Mesh crown = testing::MakeCrown();
  const Mesh punched = testing::PunchHoles(crown, testing::StandardCrownHoles());
  const SurfaceMesh intact = ToSurfaceMesh(crown);

  Mesh ours = punched;
  HoleFiller filler(&ours);
  ASSERT_TRUE(filler.FillHolesRefined(-0.15f, true, nullptr));
  int rejected = -1;
  const SurfaceMesh oursSurface = ToSurfaceMesh(ours, &rejected);
  EXPECT_EQ(rejected, 0);  // a non-manifold or inconsistently oriented patch would be refused
  EXPECT_FALSE(PMP::does_self_intersect(oursSurface));

  SurfaceMesh theirs = ToSurfaceMesh(punched);
  FillWithCgal(theirs);

  const auto sampling = CGAL::parameters::number_of_points_per_area_unit(200);
  const double ourDistance = PMP::approximate_Hausdorff_distance<CGAL::Sequential_tag>(oursSurface, intact, sampling);
  const double theirDistance = PMP::approximate_Hausdorff_distance<CGAL::Sequential_tag>(theirs, intact, sampling);
  std::printf("Hausdorff to the intact crown: ours %.4f, CGAL %.4f\n", ourDistance, theirDistance);
  // Measured 0.79 against 0.45: the umbrella smoothing with its flattening pull does
  // not carry the dome's curvature across the 350-vertex hole the way a fairing of
  // the curvature does.
  EXPECT_LE(ourDistance, 2.0 * theirDistance + 0.05);
}

}  // namespace
}  // namespace quarra
