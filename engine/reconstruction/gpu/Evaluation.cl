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

// The block matrix: each unordered pair of block nodes within two cells is evaluated
// once (Laplacian plus screening over the shared first-ring neighbours) and stored in
// both rows; each row claims its entry positions with an atomic counter.
__kernel void computeNode2NBRColAndMatValue2(
    __global uint* node2NBRCol, __global float* matValueL, __global const float* node2ScreenedTerm,
    __global const uint* node2NBRAddress, __global const uint* nodeBlock2NodeID, __global const int* node2Flag,
    __global const uint* node2Addr, __global const int* neighbor, __global const int* parent,
    __global const int* children, __global const ulong* key, __global const uint* keyXYZ,
    __global const float* LUTff, __global const float* LUTdfdf, __global const int* lutParent,
    __global const int* lutChild, __global const int* LUTOneRngNBR2OneRngNBROfTwoRngNBR, __local int* lParent,
    __local int* lChild, __local int* lShared, int lutSize, int sizeShared, int thisDepth, uint offsetThisDepth,
    int sizeLUT1D, float screenWeight, uint nbBlockNodes, __global uint* nodeCurCount) {
  copyTableToLocal(lParent, lutParent, lutSize);
  copyTableToLocal(lChild, lutChild, lutSize);
  copyTableToLocal(lShared, LUTOneRngNBR2OneRngNBROfTwoRngNBR, sizeShared);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint r = get_global_id(0);
  if (r >= nbBlockNodes) return;
  const int node = (int)nodeBlock2NodeID[r];
  const int first = (1 << thisDepth) - 1;
  for (int m = 0; m < 125; ++m) {
    const int other = neighbourAt(node, m, parent, children, key, neighbor, lParent, lChild);
    if (other == -1 || node2Flag[other - (int)offsetThisDepth] == 0) continue;
    const uint j = node2Addr[other - (int)offsetThisDepth];
    if (j < r) continue;
    float ff[3], dd[3];
    for (int a = 0; a < 3; ++a) {
      const int at = (first + (int)keyXYZ[3 * node + a]) * sizeLUT1D + first + (int)keyXYZ[3 * other + a];
      ff[a] = LUTff[at];
      dd[a] = LUTdfdf[at];
    }
    float value = dd[0] * ff[1] * ff[2] + ff[0] * dd[1] * ff[2] + ff[0] * ff[1] * dd[2];
    float screening = 0.0f;
    for (int i = 0; i < 27; ++i) {
      const int t = lShared[m * 27 + i];
      if (t == -1) continue;
      const float sF = node2ScreenedTerm[27 * r + i], sG = node2ScreenedTerm[27 * j + t];
      if (sF > 0.0f && sG > 0.0f) screening += sF * sG;
    }
    value += screenWeight * screening;
    const uint k = atomic_inc(&nodeCurCount[r]);
    node2NBRCol[node2NBRAddress[r] + k] = j;
    matValueL[node2NBRAddress[r] + k] = value;
    if (j > r) {
      const uint k2 = atomic_inc(&nodeCurCount[j]);
      node2NBRCol[node2NBRAddress[j] + k2] = r;
      matValueL[node2NBRAddress[j] + k2] = value;
    }
  }
}

// The function less the iso-value at the corners of one segment (segmentLeft on).
__kernel void computeVerticesValues(__global float* vvalue, __global const float* vertices,
                                    __global const float* kai, __global const float* realCenter,
                                    __global const int* children, __constant float* depth2RealWidth,
                                    __global const float* LUTBSPValue, __local float* loc_depth2InvWidth,
                                    __local float* loc_depth2MaxRange, __local float* loc_LUTBSPValue,
                                    int sizeLUTBSPValue, float maxBSPCoord, float invBSPStep, int maxDepth,
                                    float isovalue, uint segmentLeft, uint nbVerticesThisSegment) {
  copyEvaluationTables(loc_depth2InvWidth, loc_depth2MaxRange, loc_LUTBSPValue, depth2RealWidth, LUTBSPValue,
                       sizeLUTBSPValue, maxBSPCoord, maxDepth);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint g = get_global_id(0);
  if (g >= nbVerticesThisSegment) return;
  const uint v = segmentLeft + g;
  const float p[3] = {vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]};
  int current[27], next[27];
  vvalue[v] = computeKaiForOnePoint(p, current, next, realCenter, children, kai, loc_depth2InvWidth,
                                    loc_depth2MaxRange, loc_LUTBSPValue, sizeLUTBSPValue, invBSPStep, maxDepth) -
              isovalue;
}

// Central differences at the listed corners over one finest width: a neighbour corner's
// value where an edge links it, the function one width away otherwise.
__kernel void computeVerticesDerivatives(__global float* verticesDeri, __global const uint* verticesCalDeri,
                                         __global const int* vertexNeighbors, __global const float* vvalue,
                                         __global const float* vertices, __global const float* kai,
                                         __global const float* realCenter, __global const int* children,
                                         __constant float* depth2RealWidth, __global const float* LUTBSPValue,
                                         __local float* loc_depth2InvWidth, __local float* loc_depth2MaxRange,
                                         __local float* loc_LUTBSPValue, int sizeLUTBSPValue, float maxBSPCoord,
                                         float invBSPStep, int maxDepth, float isovalue, uint nbVerticesCalDeri) {
  copyEvaluationTables(loc_depth2InvWidth, loc_depth2MaxRange, loc_LUTBSPValue, depth2RealWidth, LUTBSPValue,
                       sizeLUTBSPValue, maxBSPCoord, maxDepth);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint g = get_global_id(0);
  if (g >= nbVerticesCalDeri) return;
  const uint v = verticesCalDeri[g];
  const float w = depth2RealWidth[maxDepth];
  float value[6];
  int current[27], next[27];
  for (int d = 0; d < 6; ++d) {
    const int other = vertexNeighbors[6 * g + d];
    if (other != -1) {
      value[d] = vvalue[other];
      continue;
    }
    float p[3] = {vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]};
    p[d / 2] += (d % 2 == 1) ? w : -w;
    value[d] = computeKaiForOnePoint(p, current, next, realCenter, children, kai, loc_depth2InvWidth,
                                     loc_depth2MaxRange, loc_LUTBSPValue, sizeLUTBSPValue, invBSPStep, maxDepth) -
               isovalue;
  }
  for (int a = 0; a < 3; ++a) verticesDeri[3 * g + a] = (value[2 * a + 1] - value[2 * a]) / (2.0f * w);
}
)CLSRC"
