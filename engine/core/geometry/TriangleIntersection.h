#pragma once
// Exact-geometry-free intersection tests between two triangles, used by the
// self-intersection search of the mesh repairs. The general test works in double
// precision on a corner and two edge vectors per triangle; the one for triangles that
// share a vertex asks whether an edge of one pierces the other.
namespace quarra {

// Whether the segment q1–q2 passes through the interior side of triangle (o, p1, p2):
// barycentric coordinates in [0, 1] and the crossing strictly between the two ends.
// A segment (nearly) parallel to the triangle's plane does not cross.
bool SegmentCrossesTriangle(const float o[3], const float p1[3], const float p2[3],
                            const float q1[3], const float q2[3]);

// The first triangle is c, c + p1, c + p2, the second d, d + q1, d + q2.
bool TriTriIntersect(const double c[3], const double p1[3], const double p2[3], const double d[3],
                     const double q1[3], const double q2[3]);

// Two triangles in one plane with normal n: true when edges cross or touch, or when the
// first corner of either lies strictly inside the other.
bool CoplanarTriTriIntersect(const double n[3], const double v0[3], const double v1[3],
                             const double v2[3], const double u0[3], const double u1[3],
                             const double u2[3]);

}  // namespace quarra
