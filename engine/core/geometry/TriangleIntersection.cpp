/*
 * Decides whether triangles meet, with a float test of a segment against a triangle and a double
 * test of two whole triangles. The double test finds where the second triangle cuts the first
 * one's plane, then compares that segment with the first triangle in two coordinates. Triangles in
 * one plane are handed on to the coplanar test, which checks edges against edges and then
 * containment. The double tests compare scaled numerators instead of dividing, so their bounds are
 * squares or signed determinants.
 */
#include "engine/core/geometry/TriangleIntersection.h"

#include <cmath>

namespace quarra {
namespace {

template <typename T>
void Sub(const T a[3], const T b[3], T out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
template <typename T>
void Cross(const T a[3], const T b[3], T out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
template <typename T>
T Dot(const T a[3], const T b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// 2-D cross product of the two kept coordinates.
struct Plane2 {
  // The two coordinates kept after dropping the one where the plane's normal is largest, which
  // keeps the projected triangle from collapsing to a line.
  int i0, i1;
  double operator()(const double a[3], const double b[3]) const {
    return a[i0] * b[i1] - a[i1] * b[i0];
  }
};

// Solves for the crossing of v0 + s * (ax, ay) with the edge u0–u1, where s = d / f and the
// position along u0–u1 is e / f. Both must lie in [0, 1]; comparing with f avoids the division,
// and a negative f turns the comparisons round. Parallel edges have f = 0 and report no crossing.
// Example: (0,0)–(2,0) against (1,-1)–(1,1) gives f = 4, d = 2, e = 2, so both cross at their
// middle.
bool EdgeAgainstEdge(const Plane2& pl, const double v0[3], double ax, double ay, const double u0[3],
                     const double u1[3]) {
  const double bx = u0[pl.i0] - u1[pl.i0];
  const double by = u0[pl.i1] - u1[pl.i1];
  const double cx = v0[pl.i0] - u0[pl.i0];
  const double cy = v0[pl.i1] - u0[pl.i1];
  const double f = ay * bx - ax * by;
  const double d = by * cx - bx * cy;
  if ((f > 0 && d >= 0 && d <= f) || (f < 0 && d <= 0 && d >= f)) {
    const double e = ax * cy - ay * cx;
    if (f > 0) return e >= 0 && e <= f;
    return e <= 0 && e >= f;
  }
  return false;
}

bool EdgeAgainstTriangle(const Plane2& pl, const double v0[3], const double v1[3],
                         const double u0[3], const double u1[3], const double u2[3]) {
  const double ax = v1[pl.i0] - v0[pl.i0];
  const double ay = v1[pl.i1] - v0[pl.i1];
  return EdgeAgainstEdge(pl, v0, ax, ay, u0, u1) || EdgeAgainstEdge(pl, v0, ax, ay, u1, u2) ||
         EdgeAgainstEdge(pl, v0, ax, ay, u2, u0);
}

// Strictly inside: the point is on the same side of all three edge lines.
bool PointInTriangle(const Plane2& pl, const double v[3], const double u0[3], const double u1[3],
                     const double u2[3]) {
  const auto side = [&](const double* a, const double* b) {
    const double ea = b[pl.i1] - a[pl.i1];
    const double eb = -(b[pl.i0] - a[pl.i0]);
    const double ec = -ea * a[pl.i0] - eb * a[pl.i1];
    return ea * v[pl.i0] + eb * v[pl.i1] + ec;
  };
  const double d0 = side(u0, u1);
  const double d1 = side(u1, u2);
  const double d2 = side(u2, u0);
  // Comparing signs by product accepts either winding; a point on an edge line gives 0 and counts
  // as outside.
  return d0 * d1 > 0 && d0 * d2 > 0;
}

}  // namespace

bool SegmentCrossesTriangle(const float o[3], const float p1[3], const float p2[3],
                            const float q1[3], const float q2[3]) {
  // Solves for the hit point with scalar triple products: u and w are the weights of p1 and p2, t
  // the position from q1 to q2. For the triangle (0,0,0), (1,0,0), (0,1,0) and a segment from
  // (0.25,0.25,1) to (0.25,0.25,-1), det is 2, u and w are 0.25 and t is 0.5.
  float e1[3], e2[3], dir[3], p[3], s[3], q[3];
  Sub(p1, o, e1);
  Sub(p2, o, e2);
  Sub(q2, q1, dir);
  Cross(dir, e2, p);
  const float det = Dot(e1, p);
  if (std::fabs(static_cast<double>(det)) < 1e-6) return false;
  Sub(q1, o, s);
  const float u = Dot(s, p) / det;
  if (u < 0 || u > 1) return false;
  Cross(s, e1, q);
  const float w = Dot(dir, q) / det;
  if (w < 0 || u + w > 1) return false;
  const float t = Dot(e2, q) / det;
  // Open at both ends, unlike u and w, so a segment that merely ends on the triangle does not
  // cross.
  return t > 0 && t < 1;
}

bool TriTriIntersect(const double c[3], const double p1[3], const double p2[3], const double d[3],
                     const double q1[3], const double q2[3]) {
  double n[3], r[3];
  Cross(p1, p2, n);
  Sub(d, c, r);
  const double dq1 = Dot(n, q1);
  const double dq2 = Dot(n, q2);
  const double dr = -Dot(r, n);
  const double dq3 = dq2 - dq1;
  // The edge d + b * q1 meets the first plane at b = dr / dq1. Multiplied by dq1 squared, that is
  // beta2, so 0 <= b <= 1 becomes 0 <= beta2 <= dq1 * dq1. Mind the numbering: beta2 belongs to
  // q1, beta1 to q2.
  const double beta1 = dr * dq2;
  const double beta2 = dr * dq1;
  const bool edge1 = beta2 >= 0 && beta2 <= dq1 * dq1 && dq1 != 0;
  const bool edge2 = beta1 >= 0 && beta1 <= dq2 * dq2 && dq2 != 0;

  if (dq1 == 0 && dq2 == 0) {
    // Both edges run parallel to the first plane; a nonzero dr means the planes are apart.
    if (dr != 0) return false;
    double a1[3], a2[3], b1[3], b2[3];
    for (int i = 0; i < 3; ++i) {
      a1[i] = c[i] + p1[i];
      a2[i] = c[i] + p2[i];
      b1[i] = d[i] + q1[i];
      b2[i] = d[i] + q2[i];
    }
    return CoplanarTriTriIntersect(n, c, a1, a2, d, b1, b2);
  }
  // A plane that cuts a triangle meets at least two of its edges, so the third edge cannot be the
  // sole one crossed.
  if (!edge1 && !edge2) return false;

  // The part of the second triangle in the first one's plane, as the segment u + λ·t
  // (λ in [0, 1]) relative to c, every coordinate scaled by sf.
  double sf, t[3], u[3];
  if (edge1 && edge2) {
    sf = dq1 * dq2;
    for (int i = 0; i < 3; ++i) {
      t[i] = beta2 * q2[i] - beta1 * q1[i];
      u[i] = sf * r[i] + beta1 * q1[i];
    }
  } else if (edge1) {
    // The third edge replaces the one that misses. dq3 is not 0 here: equal dq1 and dq2 would make
    // edge1 and edge2 equal.
    sf = dq1 * dq3;
    const double beta = beta1 - beta2;
    const double beta3 = (dr - dq1) * dq1;
    for (int i = 0; i < 3; ++i) {
      t[i] = (sf - beta3 - beta) * q1[i] + beta3 * q2[i];
      u[i] = sf * r[i] + beta * q1[i];
    }
  } else {
    sf = dq2 * dq3;
    const double beta = beta1 - beta2;
    const double beta3 = (dr - dq1) * dq2;
    for (int i = 0; i < 3; ++i) {
      t[i] = (sf - beta3) * q1[i] + (beta3 - beta) * q2[i];
      u[i] = sf * r[i] + beta * q2[i];
    }
  }

  // The segment lies in the first triangle's plane; compare the two in the coordinate
  // plane that plane projects onto best. (Projecting always onto x–y would lose every
  // triangle standing upright.)
  const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  Plane2 pl{0, 1};
  if (ax > ay && ax > az) pl = {1, 2};
  else if (ay >= ax && ay >= az) pl = {2, 0};
  double s1[3], s2[3], s21[3], um[3];
  for (int i = 0; i < 3; ++i) {
    // The first triangle's edges get the same factor sf as t and u, so the comparison holds for a
    // negative sf too.
    s1[i] = sf * p1[i];
    s2[i] = sf * p2[i];
    s21[i] = s2[i] - s1[i];
    um[i] = u[i] - s1[i];
  }
  // With the segment's line u + g * t, alpha / det² is where it meets an edge of the first
  // triangle and -gamma / det² is g at that point. This is why inRange looks for gamma between
  // -det² and 0.
  const double det1 = pl(s1, t);
  const double det2 = pl(s2, t);
  const double det3 = det2 - det1;
  const double ut = pl(u, t);
  const double alpha1 = ut * det1;
  const double alpha2 = ut * det2;
  const double gamma1 = pl(s1, u) * det1;
  const double gamma2 = pl(s2, u) * det2;
  const double gamma3 = pl(s21, um) * det3;
  const bool valid1 = alpha1 >= 0 && alpha1 <= det1 * det1 && det1 != 0;
  const bool valid2 = alpha2 >= 0 && alpha2 <= det2 * det2 && det2 != 0;
  const auto inRange = [](double g, double det) { return g >= -det * det && g <= 0; };

  // Either the segment contains one of the line's two crossings with the triangle's edges, or the
  // crossings lie on opposite sides of it, gamma having opposite signs, and the segment is wholly
  // inside.
  if (valid1 && valid2)
    return inRange(gamma1, det1) || inRange(gamma2, det2) || gamma1 * gamma2 < 0;
  if (valid1) return inRange(gamma1, det1) || inRange(gamma3, det3) || gamma1 * gamma3 < 0;
  if (valid2) return inRange(gamma2, det2) || inRange(gamma3, det3) || gamma2 * gamma3 < 0;
  return false;
}

bool CoplanarTriTriIntersect(const double n[3], const double v0[3], const double v1[3],
                             const double v2[3], const double u0[3], const double u1[3],
                             const double u2[3]) {
  const double ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  Plane2 pl{0, 1};
  if (ax > ay && ax > az) pl = {1, 2};
  else if (ay >= ax && ay >= az) pl = {0, 2};
  if (EdgeAgainstTriangle(pl, v0, v1, u0, u1, u2) || EdgeAgainstTriangle(pl, v1, v2, u0, u1, u2) ||
      EdgeAgainstTriangle(pl, v2, v0, u0, u1, u2))
    return true;
  // Without crossing edges, one triangle contains the other or they are apart, so testing one
  // corner of each is enough.
  return PointInTriangle(pl, v0, u0, u1, u2) || PointInTriangle(pl, u0, v0, v1, v2);
}

}  // namespace quarra
