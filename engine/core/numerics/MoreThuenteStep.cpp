#include "engine/core/numerics/MoreThuenteStep.h"

#include <algorithm>
#include <cmath>

namespace quarra {

namespace {
constexpr double kSafeguard = 0.66;

// Root term of the cubic through two points with derivatives d1 and d2, scaled by the
// largest magnitude so that the squares cannot overflow.
double CubicGamma(double theta, double d1, double d2) {
  const double s = std::max(std::abs(theta), std::max(std::abs(d1), std::abs(d2)));
  return s * std::sqrt(std::max(0.0, (theta / s) * (theta / s) - (d1 / s) * (d2 / s)));
}
}  // namespace

int MoreThuenteStep(MoreThuenteState& st, double& stp, double fp, double dp, double stpMin,
                    double stpMax, double stepFactor) {
  double& stx = st.stx;
  double& fx = st.fx;
  double& dx = st.dx;
  double& sty = st.sty;
  double& fy = st.fy;
  double& dy = st.dy;
  bool& brackt = st.bracketed;

  if ((brackt && (stp <= std::min(stx, sty) || stp >= std::max(stx, sty))) ||
      dx * (stp - stx) >= 0 || stpMax < stpMin)
    return 0;

  const double sgnd = dp * (dx / std::abs(dx));
  double stpf = stp;
  bool bound = false;
  int info = 0;

  if (fp > fx) {
    // Higher value: the minimum is bracketed. Take the cubic step when it is closer to
    // stx than the quadratic one, else their average.
    info = 1;
    bound = true;
    const double theta = 3 * (fx - fp) / (stp - stx) + dx + dp;
    double gamma = CubicGamma(theta, dx, dp);
    if (stp < stx) gamma = -gamma;
    const double p = (gamma - dx) + theta;
    const double q = ((gamma - dx) + gamma) + dp;
    const double stpc = stx + (p / q) * (stp - stx);
    const double stpq = stx + ((dx / ((fx - fp) / (stp - stx) + dx)) / 2) * (stp - stx);
    stpf = std::abs(stpc - stx) < std::abs(stpq - stx) ? stpc : stpc + (stpq - stpc) / 2;
    brackt = true;
  } else if (sgnd < 0) {
    // Lower value, derivatives of opposite sign: bracketed; the step farther from stp.
    info = 2;
    const double theta = 3 * (fx - fp) / (stp - stx) + dx + dp;
    double gamma = CubicGamma(theta, dx, dp);
    if (stp > stx) gamma = -gamma;
    const double p = (gamma - dp) + theta;
    const double q = ((gamma - dp) + gamma) + dx;
    const double stpc = stp + (p / q) * (stx - stp);
    const double stpq = stp + (dp / (dp - dx)) * (stx - stp);
    stpf = std::abs(stpc - stp) > std::abs(stpq - stp) ? stpc : stpq;
    brackt = true;
  } else if (std::abs(dp) < std::abs(dx)) {
    // Lower value, same sign, derivative shrinking.
    info = 3;
    bound = true;
    const double theta = 3 * (fx - fp) / (stp - stx) + dx + dp;
    double gamma = CubicGamma(theta, dx, dp);
    if (stp > stx) gamma = -gamma;
    const double p = (gamma - dp) + theta;
    const double q = (gamma + (dx - dp)) + gamma;
    const double r = p / q;
    double stpc;
    if (r < 0 && gamma != 0) {
      stpc = stp + r * (stx - stp);
    } else {
      stpc = stp > stx ? stpMax : stpMin;
    }
    const double stpq = stp + (dp / (dp - dx)) * (stx - stp);
    if (brackt) {
      stpf = std::abs(stp - stpc) < std::abs(stp - stpq) ? stpc : stpq;
    } else {
      stpf = std::abs(stp - stpc) > std::abs(stp - stpq) ? stpc : stpq;
    }
  } else {
    // Lower value, same sign, derivative not shrinking.
    info = 4;
    if (std::abs(fp - fx) < 1e-6 && std::abs(dp - dx) < 1e-6) {
      stpf = stp / stepFactor;
    } else if (brackt) {
      const double theta = 3 * (fp - fy) / (sty - stp) + dy + dp;
      double gamma = CubicGamma(theta, dy, dp);
      if (stp > sty) gamma = -gamma;
      const double p = (gamma - dp) + theta;
      const double q = ((gamma - dp) + gamma) + dy;
      stpf = stp + (p / q) * (sty - stp);
    } else {
      stpf = stp > stx ? stpMax : stpMin;
    }
  }

  // Narrow the interval of uncertainty.
  if (fp > fx) {
    sty = stp;
    fy = fp;
    dy = dp;
  } else {
    if (sgnd < 0) {
      sty = stx;
      fy = fx;
      dy = dx;
    }
    stx = stp;
    fx = fp;
    dx = dp;
  }

  stpf = std::clamp(stpf, stpMin, stpMax);
  stp = stpf;
  if (brackt && bound) {
    const double limit = stx + kSafeguard * (sty - stx);
    stp = sty > stx ? std::min(limit, stp) : std::max(limit, stp);
  }
  return info;
}

}  // namespace quarra
