R"CLSRC(
// Iso-value, corner values and the matrix rows.

// The B-spline table at t node widths; an index past the table reads its last entry.
float bsplineAt(__local const float* table, int size, float t, float invBSPStep) {
  return table[min((int)(t * invBSPStep), size - 1)];
}

// The implicit function at p: a breadth-first walk from the root through the nodes
// whose support can hold p. A child is visited when its centre lies closer than
// 0.999 x 1.5 of its widths on every axis, which keeps each list at most 27 long.
float computeKaiForOnePoint(const float p[3], int* current, int* next, __global const float* realCenter,
                            __global const int* children, __global const float* kai,
                            __local const float* depth2InvWidth, __local const float* depth2MaxRange,
                            __local const float* bsp, int bspSize, float invBSPStep, int maxDepth) {
  int count = 1;
  current[0] = 0;
  float value = 0.0f;
  float range = 0.0f;
  for (int d = 0; count > 0; ++d) {
    const float invWidth = depth2InvWidth[d];
    if (d < maxDepth) range = 0.999f * depth2MaxRange[d + 1];
    int nextCount = 0;
    for (int k = 0; k < count; ++k) {
      const int o = current[k];
      float weight = kai[o];
      for (int a = 0; a < 3; ++a)
        weight *= bsplineAt(bsp, bspSize, fabs(p[a] - realCenter[3 * o + a]) * invWidth, invBSPStep);
      value += weight;
      const int first = children[o];
      if (first == -1) continue;
      for (int c = 0; c < 8; ++c) {
        const int q = first + c;
        bool near = true;
        for (int a = 0; a < 3; ++a) near = near && fabs(p[a] - realCenter[3 * q + a]) < range;
        if (near && nextCount < 27) next[nextCount++] = q;
      }
    }
    for (int k = 0; k < nextCount; ++k) current[k] = next[k];
    count = nextCount;
  }
  return value;
}

// Per-depth inverse widths and support ranges, and the B-spline table, in local memory.
void copyEvaluationTables(__local float* depth2InvWidth, __local float* depth2MaxRange, __local float* bsp,
                          __constant float* depth2RealWidth, __global const float* LUTBSPValue, int bspSize,
                          float maxBSPCoord, int maxDepth) {
  for (int i = (int)get_local_id(0); i < bspSize; i += (int)get_local_size(0)) bsp[i] = LUTBSPValue[i];
  for (int d = (int)get_local_id(0); d <= maxDepth; d += (int)get_local_size(0)) {
    depth2InvWidth[d] = 1.0f / depth2RealWidth[d];
    depth2MaxRange[d] = maxBSPCoord * depth2RealWidth[d];
  }
}

__kernel void computeIsovalue(__global float* kaiSamples, __global const float* samples, __global const float* kai,
                              __global const float* realCenter, __global const int* children,
                              __constant float* depth2RealWidth, __global const float* LUTBSPValue,
                              __local float* loc_depth2InvWidth, __local float* loc_depth2MaxRange,
                              __local float* loc_LUTBSPValue, int sizeLUTBSPValue, float maxBSPCoord,
                              float invBSPStep, int maxDepth, uint sampleInterval, uint sampleNum) {
  copyEvaluationTables(loc_depth2InvWidth, loc_depth2MaxRange, loc_LUTBSPValue, depth2RealWidth, LUTBSPValue,
                       sizeLUTBSPValue, maxBSPCoord, maxDepth);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint g = get_global_id(0);
  if (g >= sampleNum) return;
  const ulong s = (ulong)g * sampleInterval;
  const float p[3] = {samples[6 * s], samples[6 * s + 1], samples[6 * s + 2]};
  int current[27], next[27];
  kaiSamples[g] = computeKaiForOnePoint(p, current, next, realCenter, children, kai, loc_depth2InvWidth,
                                        loc_depth2MaxRange, loc_LUTBSPValue, sizeLUTBSPValue, invBSPStep, maxDepth);
}

// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeVerticesValues(void) {}
__kernel void computeVerticesDerivatives(void) {}
__kernel void computeNode2NBRColAndMatValue2(void) {}
)CLSRC"
