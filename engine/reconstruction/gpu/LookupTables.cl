R"CLSRC(
// One-dimensional integrals of the centred quadratic B-spline of every node, in
// coordinates of node widths: value pieces a + b t + c t^2 and their derivatives.
__constant float kValuePieces[3][3] = {{1.125f, 1.5f, 0.5f}, {0.75f, 0.0f, -1.0f}, {1.125f, -1.5f, 0.5f}};
__constant float kDerivativePieces[3][3] = {{1.5f, 1.0f, 0.0f}, {0.0f, -2.0f, 0.0f}, {-1.5f, 1.0f, 0.0f}};
__constant float kBreaks[4] = {-1.5f, -0.5f, 0.5f, 1.5f};

// Depth of the one-dimensional function id j: the smallest d with j < 2^(d+1) - 1.
inline int depthOfId(uint j) {
  int d = 0;
  while (j >= (2u << d) - 1u) ++d;
  return d;
}

// The piece rewritten in the axis coordinate u: p0 + p1 u + p2 u^2.
inline void toAxis(__constant const float* piece, float centre, float w, float* p) {
  const float a = piece[0], b = piece[1], c = piece[2];
  p[0] = a - b * centre / w + c * centre * centre / (w * w);
  p[1] = b / w - 2.0f * c * centre / (w * w);
  p[2] = c / (w * w);
}

inline float productPrimitive(const float* p, const float* q, float u) {
  const float u2 = u * u, u3 = u2 * u;
  return p[0] * q[0] * u + (q[1] * p[0] + q[0] * p[1]) / 2.0f * u2 +
         (q[2] * p[0] + q[1] * p[1] + q[0] * p[2]) / 3.0f * u3 + (q[2] * p[1] + q[1] * p[2]) / 4.0f * u2 * u2 +
         q[2] * p[2] / 5.0f * u3 * u2;
}

__kernel void computeLUTInnerProduct(__global float* lutff, __global float* lutdfdf, int lutMaxDepth,
                                     float lutLeafSize) {
  const uint S = (2u << lutMaxDepth) - 1u;
  const size_t item = get_global_id(0);
  if (item >= (size_t)S * S) return;
  const uint f = (uint)(item / S), g = (uint)(item % S);
  const int df = depthOfId(f), dg = depthOfId(g);
  const float wf = (float)(1 << (lutMaxDepth - df)) * lutLeafSize;
  const float wg = (float)(1 << (lutMaxDepth - dg)) * lutLeafSize;
  float cf = wf * 0.5f + (float)(f - ((1u << df) - 1u)) * wf;
  float cg = wg * 0.5f + (float)(g - ((1u << dg) - 1u)) * wg;
  float fb[4], gb[4];
  for (int k = 0; k < 4; ++k) {
    fb[k] = cf + kBreaks[k] * wf;
    gb[k] = cg + kBreaks[k] * wg;
  }
  const float R0 = (float)(1 << lutMaxDepth) * lutLeafSize;
  float L = fmin(R0, fmax(0.0f, fmax(fb[0], gb[0])));
  float R = fmin(R0, fmax(0.0f, fmin(fb[3], gb[3])));
  if (L >= R) {
    lutff[item] = 0.0f;
    lutdfdf[item] = 0.0f;
    return;
  }
  // Integrate around 0 to keep the powers of u small.
  const float t0 = (L + R) * 0.5f;
  cf -= t0;
  cg -= t0;
  L -= t0;
  R -= t0;
  for (int k = 0; k < 4; ++k) {
    fb[k] -= t0;
    gb[k] -= t0;
  }
  float ff = 0.0f, dfdf = 0.0f;
  int pf = 0, pg = 0;
  float left = L;
  for (int guard = 0; guard < 8 && left < R; ++guard) {
    while (pf < 3 && fb[pf] <= left) ++pf;
    while (pg < 3 && gb[pg] <= left) ++pg;
    float right = fmin(fb[pf], gb[pg]);
    if (!(right < R)) right = R;
    const int kf = clamp(pf - 1, 0, 2), kg = clamp(pg - 1, 0, 2);
    float p[3], q[3];
    toAxis(kValuePieces[kf], cf, wf, p);
    toAxis(kValuePieces[kg], cg, wg, q);
    ff += productPrimitive(p, q, right) - productPrimitive(p, q, left);
    toAxis(kDerivativePieces[kf], cf, wf, p);
    toAxis(kDerivativePieces[kg], cg, wg, q);
    dfdf += productPrimitive(p, q, right) - productPrimitive(p, q, left);
    left = right;
  }
  lutff[item] = ff;
  lutdfdf[item] = dfdf;
}

// Group d, item k: integral of value piece k (k < 3) or derivative piece k - 3 over its
// interval at the width of depth d.
__kernel void computeBSPIntegral(__global float* lutBSPIntegral, int maxDepth, float leafSize) {
  const int d = get_group_id(0), k = get_local_id(0);
  if (d > maxDepth || k >= 6) return;
  const float w = leafSize * (float)(1 << (maxDepth - d));
  const int piece = k < 3 ? k : k - 3;
  __constant const float* poly = k < 3 ? kValuePieces[piece] : kDerivativePieces[piece];
  const float l = kBreaks[piece] * w, r = kBreaks[piece + 1] * w;
  const float a = poly[0], b = poly[1] / w / 2.0f, c = poly[2] / (w * w) / 3.0f;
  lutBSPIntegral[d * 6 + k] = (a * r + b * r * r + c * r * r * r) - (a * l + b * l * l + c * l * l * l);
}
)CLSRC"
