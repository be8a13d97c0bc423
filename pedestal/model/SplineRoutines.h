#pragma once
#include "pedestal/model/SISLCurve.h"

// B-spline routines of the pedestal builder. Every routine reports through
// `jstat`: 0 or more is success, a negative value an error, which is also written
// to standard error under the routine's name (ReportSplineError). None throws;
// whatever a failing routine allocated is released before it returns. Arrays it
// hands out are allocated with malloc and freed with free.
//
// Layouts: points and vertices one after the other (idim doubles each);
// derivative blocks position first, then each derivative (idim doubles each).

// A curve of order min(inbpnt, ik) whose vertices are the points, raised to
// order ik when fewer points were given. iopen: 1 open, 0 closed, -1 periodic.
// Parameter values start at astpar and grow by the distance between points.
void s1630(const double epoint[], int inbpnt, double astpar, int iopen, int idim, int ik, SISLCurve** rc,
           int* jstat);

// Knot vector of order ik for the in parameter values epar (open and closed
// types, in + ik knots) or for a periodic curve (cuopen -1: epar has in + 1
// values, the last one period later than the first; in + 2 ik - 1 knots).
void s1902(const double epar[], int in, int ik, int cuopen, double** gknot, int* jstat);

// The same curve at order ik (not below the curve's order).
void s1750(const SISLCurve* pc, int ik, SISLCurve** rc, int* jstat);
// Vertices (in `ecoefd`, ind * idim doubles) of the curve (et, ecoef, in, ik) on
// the raised knot vector etd of order ikd, as made by s1754.
void s1753(const double et[], const double ecoef[], int in, int ik, int idim, const double etd[], int ind,
           int ikd, double ecoefd[], int* jstat);
// The knot vector for order ik + iraise: each distinct knot iraise times more.
void s1754(const double et[], int in, int ik, int iraise, double** etd, int* ind, int* jstat);
// One raise of s1754.
void s1755(const double et[], int in, int ik, double** etd, int* ind, int* jstat);

// Position and ider derivatives at ax (eder, (ider + 1) * idim doubles), the
// curvature vector (ecurv, idim doubles) and the radius of curvature (-1 when
// the curvature vanishes or the radius exceeds 10000).
void s1226(const SISLCurve* pc, int ider, double ax, int* ileft, double eder[], double ecurv[], double* aradius,
           int* jstat);
// Position and ider derivatives at ax, evaluated from the left at an inner knot.
void S1227(const SISLCurve* pc, int ider, double ax, int* ileft, double eder[], int* jstat);
// The knot interval et[ileft] <= ax < et[ileft + 1], ik - 1 <= ileft <= in - 1;
// ileft is the hint on entry.
void s1219(const double et[], int ik, int in, int* ileft, double ax, int* jstat);
// Values and ider derivatives of the ik B-splines that do not vanish at ax on
// the interval that ends at ax when ax is an inner knot (ebiatx: ik * (ider + 1)
// doubles, function after function).
void s1220(const double et[], int ik, int in, int* ileft, double ax, int ider, double ebiatx[], int* jstat);
// Derivatives of a rational curve (gder, (ider + 1) * idim doubles) from those of
// its homogeneous form (eder, (ider + 1) * (idim + 1) doubles).
void s6ratder(const double eder[], int idim, int ider, double gder[], int* jstat);

// Cubic Hermite curve through the points with the given derivatives; ipar 1
// uses chord-length parameters, any other value 0, 1, 2, ...
void s1380(const double epoint[], const double ederiv[], int inbpnt, int idim, int ipar, SISLCurve** rc,
           int* jstat);
// Cubic Hermite curve with the given parameter values.
void s1379(const double epoint[], const double ederiv[], const double epar[], int inbpnt, int idim,
           SISLCurve** rc, int* jstat);

// 0: the knots cannot be read as periodic; 1: they can, but there are too few
// vertices for a periodic curve; 2: periodic.
int test_cyclic_knots(const double et[], int in, int ik, int* jstat);
// How many knots equal ax.
int s6knotmult(const double et[], int ik, int in, int* ileft, double ax, int* jstat);
