R"CLSRC(
// Weighted samples, node vectors and divergence.
__kernel void computeMaxDepthWeightedSamples(__global float* weightedSamples, __global const float* samples,
                                             __global const uint* pidx, __global const uint* pnum,
                                             uint offsetMaxDepthNode, uint nbMaxDepthNodes) {
  const uint g = get_global_id(0);
  if (g >= nbMaxDepthNodes) return;
  const uint n = offsetMaxDepthNode + g;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (uint s = pidx[n]; s < pidx[n] + pnum[n]; ++s)
    for (int a = 0; a < 3; ++a) sum[a] += samples[6 * s + a];
  for (int a = 0; a < 3; ++a) weightedSamples[3 * n + a] = sum[a];
}

// A node's three values become the sums of its eight children's, 0 without children.
void sumChildren3(__global float* values, __global const int* children, uint n) {
  const int first = children[n];
  float sum[3] = {0.0f, 0.0f, 0.0f};
  if (first != -1)
    for (int c = 0; c < 8; ++c)
      for (int a = 0; a < 3; ++a) sum[a] += values[3 * (first + c) + a];
  for (int a = 0; a < 3; ++a) values[3 * n + a] = sum[a];
}

// The depth is not needed: each node sums its own children.
__kernel void computeNonMaxDepthWeightedSamples(__global float* weightedSamples, __global const int* children,
                                                int depth, uint offsetThisDepthNode, uint nbThisDepthNodes) {
  const uint g = get_global_id(0);
  if (g >= nbThisDepthNodes) return;
  sumChildren3(weightedSamples, children, offsetThisDepthNode + g);
}

__kernel void finalizeWeightedSamples(__global float* weightedSamples, __global const uint* pnum, uint tolNodeNum) {
  const uint n = get_global_id(0);
  if (n >= tolNodeNum || pnum[n] == 0) return;
  const float count = (float)pnum[n];
  for (int a = 0; a < 3; ++a) weightedSamples[3 * n + a] /= count;
}

// Float addition by compare-and-exchange on the 32-bit pattern (no float atomics).
void atomicAddFloat(volatile __global float* at, float value) {
  union {
    uint u;
    float f;
  } seen, next;
  do {
    seen.f = *at;
    next.f = seen.f + value;
  } while (atomic_cmpxchg((volatile __global uint*)at, seen.u, next.u) != seen.u);
}

// Splats the normals of a finest node's samples onto the nodes around it. Each node
// adds up its samples privately and adds once per neighbour and component.
__kernel void computeMaxDepthNodeVector(__global float* v, __global const int* idNBR,
                                        __global const float* weightNBR, __global const float* samples,
                                        __global const int* neighbor, __global const uint* pidx,
                                        __global const uint* pnum, __global const int* parent,
                                        __global const int* children, __global const ulong* key,
                                        __global const int* lutParent, __global const int* lutChild,
                                        __global const int* ring1Index, __local int* lParent, __local int* lChild,
                                        __local int* lRing1, int lutSize, uint offsetMaxDepthNode,
                                        uint nbMaxDepthNodes) {
  copyNeighbourTables(lParent, lChild, lRing1, lutParent, lutChild, ring1Index, lutSize);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint g = get_global_id(0);
  if (g >= nbMaxDepthNodes) return;
  const int node = (int)(offsetMaxDepthNode + g);
  if (pnum[node] == 0) return;
  float acc[27][3];
  for (int i = 0; i < 27; ++i) acc[i][0] = acc[i][1] = acc[i][2] = 0.0f;
  for (uint s = pidx[node]; s < pidx[node] + pnum[node]; ++s)
    for (int j = 0; j < 8; ++j) {
      const int slot = idNBR[8 * s + j];
      if (slot == -1) continue;
      const float w = weightNBR[8 * s + j];
      for (int a = 0; a < 3; ++a) acc[slot][a] += samples[6 * s + 3 + a] * w;
    }
  for (int i = 0; i < 27; ++i) {
    if (acc[i][0] == 0.0f && acc[i][1] == 0.0f && acc[i][2] == 0.0f) continue;
    const int to = neighbourAt(node, lRing1[i], parent, children, key, neighbor, lParent, lChild);
    if (to == -1) continue;
    for (int a = 0; a < 3; ++a)
      if (acc[i][a] != 0.0f) atomicAddFloat(&v[3 * to + a], acc[i][a]);
  }
}

__kernel void computeNonMaxDepthNodeVector(__global float* v, __global const int* children, int depth,
                                           uint offsetThisDepthNode, uint nbThisDepthNodes) {
  const uint g = get_global_id(0);
  if (g >= nbThisDepthNodes) return;
  sumChildren3(v, children, offsetThisDepthNode + g);
}

// A same-depth neighbour at 3x3x3 slot i: from the stored list above the finest depth,
// through the parent's list at it.
int ringNeighbour(int node, int i, int depth, int maxDepth, __global const int* neighbor,
                  __global const int* parent, __global const int* children, __global const ulong* key,
                  __local const int* lParent, __local const int* lChild, __local const int* lRing1) {
  if (depth < maxDepth) return neighbor[27 * node + i];
  return neighbourAt(node, lRing1[i], parent, children, key, neighbor, lParent, lChild);
}

// One pass of (1/8, 3/4, 1/8) along one axis, within each depth.
__kernel void smoothNodeVector1D(__global float* vOut, __global const float* vIn, __global const int* depth,
                                 __global const int* neighbor, __global const int* parent,
                                 __global const int* children, __global const ulong* key,
                                 __global const int* lutParent, __global const int* lutChild,
                                 __global const int* ring1Index, __local int* lParent, __local int* lChild,
                                 __local int* lRing1, int lutSize, int convDimension, int maxDepth,
                                 uint nbNodesTotal) {
  copyNeighbourTables(lParent, lChild, lRing1, lutParent, lutChild, ring1Index, lutSize);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint n = get_global_id(0);
  if (n >= nbNodesTotal) return;
  const int node = (int)n;
  const int d = depth[node];
  const int slots[3][2] = {{4, 22}, {10, 16}, {12, 14}};
  float out[3];
  for (int a = 0; a < 3; ++a) out[a] = 0.75f * vIn[3 * node + a];
  for (int side = 0; side < 2; ++side) {
    const int other = ringNeighbour(node, slots[convDimension][side], d, maxDepth, neighbor, parent, children, key,
                                    lParent, lChild, lRing1);
    if (other == -1) continue;
    for (int a = 0; a < 3; ++a) out[a] += 0.125f * vIn[3 * other + a];
  }
  for (int a = 0; a < 3; ++a) vOut[3 * node + a] = out[a];
}

// The right-hand side: the field against the gradient of each node's function, from
// the piece integrals of the node's depth, normalised per depth.
__kernel void computeDivVectorB(__global float* b, __global const float* v, __global const int* depth,
                                __global const int* neighbor, __global const int* parent,
                                __global const int* children, __global const ulong* key,
                                __global const float* bspIntegral, __global const int* lutParent,
                                __global const int* lutChild, __global const int* ring1Index,
                                __global const int* ring1Coords, __local float* lIntegral, __local int* lParent,
                                __local int* lChild, __local int* lRing1, __local int* lCoords, int lutSize,
                                int integralSize, int coordsSize, int maxDepth, uint nbNodesTotal) {
  for (int i = (int)get_local_id(0); i < integralSize; i += (int)get_local_size(0)) lIntegral[i] = bspIntegral[i];
  copyNeighbourTables(lParent, lChild, lRing1, lutParent, lutChild, ring1Index, lutSize);
  copyTableToLocal(lCoords, ring1Coords, coordsSize);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint n = get_global_id(0);
  if (n >= nbNodesTotal) return;
  const int node = (int)n;
  const int d = depth[node];
  __local const float* fI = lIntegral + 6 * d;
  __local const float* dfI = lIntegral + 6 * d + 3;
  float sum = 0.0f;
  for (int i = 0; i < 27; ++i) {
    if (i == 13) continue;
    const int other = ringNeighbour(node, i, d, maxDepth, neighbor, parent, children, key, lParent, lChild, lRing1);
    if (other == -1) continue;
    const float vx = v[3 * other], vy = v[3 * other + 1], vz = v[3 * other + 2];
    if (vx == 0.0f && vy == 0.0f && vz == 0.0f) continue;
    const int ix = lCoords[3 * i], iy = lCoords[3 * i + 1], iz = lCoords[3 * i + 2];
    sum += vx * dfI[ix] * fI[iy] * fI[iz] + vy * fI[ix] * dfI[iy] * fI[iz] + vz * fI[ix] * fI[iy] * dfI[iz];
  }
  b[node] = sum / (float)(1UL << (3 * (maxDepth - d)));
}
)CLSRC"
