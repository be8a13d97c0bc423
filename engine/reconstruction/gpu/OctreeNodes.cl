R"CLSRC(
// Octree construction, one depth at a time from the finest up.
#define INVALID_NODE_KEY 0xFFFFFFFFFUL

// Node key of the cell (x, y, z) at a depth: bit k of each coordinate at 3k + 2 - axis.
ulong cellKey(int x, int y, int z, int depth) {
  ulong key = 0;
  for (int k = 0; k < depth; ++k) {
    key |= (ulong)((x >> k) & 1) << (3 * k + 2);
    key |= (ulong)((y >> k) & 1) << (3 * k + 1);
    key |= (ulong)((z >> k) & 1) << (3 * k);
  }
  return key;
}

// Position of key among the t sorted keys, -1 when absent. The ends are compared first;
// the bisection halves [left, right] and so ends after at most ceil(log2 t) + 1 steps.
int findNodeKey(__global const ulong* keys, uint t, ulong key) {
  if (t == 0) return -1;
  uint left = 0, right = t - 1;
  if (keys[left] == key) return (int)left;
  if (keys[right] == key) return (int)right;
  while (right - left > 1) {
    const uint mid = left + (right - left) / 2;
    const ulong k = keys[mid];
    if (k == key) return (int)mid;
    if (k < key) left = mid; else right = mid;
  }
  return -1;
}

__kernel void markUniqueSampleKeys(__global const ulong* sampleKeys, __global uint* mark, uint nbSamples) {
  const uint g = get_global_id(0);
  if (g >= nbSamples) return;
  mark[g] = g == 0 ? 0u : ((sampleKeys[g] >> 31) != (sampleKeys[g - 1] >> 31) ? 1u : 0u);
}

__kernel void buildMaxDepthUniqueNodeArrayKeyPidx(__global const ulong* sampleKeys, __global const uint* mark,
                                                  __global const uint* markAddress, __global ulong* arrNodekey,
                                                  __global uint* arrNodePidx, uint nbSamples) {
  const uint g = get_global_id(0);
  if (g >= nbSamples) return;
  if (g != 0 && mark[g] == 0) return;
  const uint at = markAddress[g];
  arrNodekey[at] = sampleKeys[g] >> 31;
  arrNodePidx[at] = (uint)(sampleKeys[g] & 0x7FFFFFFFUL);
}

__kernel void buildMaxDepthUniqueNodeArrayPnum(__global uint* arrNodePnum, __global const uint* arrNodePidx,
                                               uint nbSamples, uint nbUnique) {
  const uint i = get_global_id(0);
  if (i >= nbUnique) return;
  arrNodePnum[i] = (i + 1 < nbUnique ? arrNodePidx[i + 1] : nbSamples) - arrNodePidx[i];
}

// The eight finest nodes around a sample, their 3x3x3 slots and trilinear weights.
// The cell is clamped into the grid: a sample on the cube's upper face belongs to the
// last cell, as it does in its sample key.
__kernel void computeSample8NBR(__global const float* samples, __global const float* boundary,
                                __global const float* depth2RealWidth, __global int* idNBR,
                                __global float* weightNBR, __global ulong* keyNBR, int maxDepth, uint nbSamples) {
  const uint s = get_global_id(0);
  if (s >= nbSamples) return;
  const float w = depth2RealWidth[maxDepth];
  const int last = (1 << maxDepth) - 1;
  int c[3], dir[3];
  float t[3];
  for (int a = 0; a < 3; ++a) {
    const float p = samples[6 * s + a];
    int cell = (int)((p - boundary[2 * a]) / w);
    cell = clamp(cell, 0, last);
    c[a] = cell;
    const float centre = boundary[2 * a] + 0.5f * w + w * (float)cell;
    dir[a] = p - centre >= 0.0f ? 1 : -1;
    t[a] = fabs(p - centre) / w;
  }
  for (int j = 0; j < 8; ++j) {
    const int o[3] = {(j >> 2) & 1 ? dir[0] : 0, (j >> 1) & 1 ? dir[1] : 0, j & 1 ? dir[2] : 0};
    float weight = 1.0f;
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
      weight *= o[a] != 0 ? t[a] : 1.0f - t[a];
      const int n = c[a] + o[a];
      inside = inside && n >= 0 && n <= last;
    }
    const uint at = 8 * s + j;
    if (inside) {
      idNBR[at] = (o[0] + 1) * 9 + (o[1] + 1) * 3 + (o[2] + 1);
      keyNBR[at] = cellKey(c[0] + o[0], c[1] + o[1], c[2] + o[2], maxDepth);
      weightNBR[at] = weight;
    } else {
      idNBR[at] = -1;
      keyNBR[at] = INVALID_NODE_KEY;
      weightNBR[at] = 0.0f;
    }
  }
}

// Moves each node that holds samples into the augmented, distinct key set. A key not
// found raises the flag (the caller ends the run) instead of searching forever.
__kernel void finalizeMaxDepthUniqueNodeArray(__global const ulong* arrNodekey, __global const uint* arrNodePidx,
                                              __global const uint* arrNodePnum, __global const ulong* arrNodekeyNew,
                                              __global uint* arrNodePidxNew, __global uint* arrNodePnumNew,
                                              uint nbUnique, uint t, __global int* notFound) {
  const uint i = get_global_id(0);
  if (i >= nbUnique) return;
  const int at = findNodeKey(arrNodekeyNew, t, arrNodekey[i]);
  if (at < 0) {
    atomic_or(notFound, 1);
    return;
  }
  arrNodePidxNew[at] = arrNodePidx[i];
  arrNodePnumNew[at] = arrNodePnum[i];
}

__kernel void buildNonMaxDepthUniqueNodeArray(__global ulong* uniqueNodekey, __global uint* uniqueNodePidx,
                                              __global uint* uniqueNodePnum, __global int* uniqueNodeChildren,
                                              __global const ulong* childNodeKey, __global const uint* childNodePidx,
                                              __global const uint* childNodePnum, uint nb) {
  const uint g = get_global_id(0);
  if (g >= nb) return;
  uniqueNodekey[g] = childNodeKey[8 * g] >> 3;
  uniqueNodeChildren[g] = (int)(8 * g);
  uint pnum = 0, pidx = 0;
  bool found = false;
  for (int i = 0; i < 8; ++i) {
    const uint n = childNodePnum[8 * g + i];
    if (n > 0 && !found) {
      pidx = childNodePidx[8 * g + i];
      found = true;
    }
    pnum += n;
  }
  uniqueNodePidx[g] = pidx;
  uniqueNodePnum[g] = pnum;
}

__kernel void augmentNonMaxDepthUniqueNodeArray(__global const ulong* uniqueNodekeyTmp,
                                                __global ulong* augmentedKeys, uint nb, int depth) {
  const uint g = get_global_id(0);
  if (g >= nb) return;
  const ulong key = uniqueNodekeyTmp[g];
  int xyz[3] = {0, 0, 0};
  for (int k = 0; k < depth; ++k)
    for (int a = 0; a < 3; ++a) xyz[a] |= (int)((key >> (3 * k + 2 - a)) & 1UL) << k;
  const int last = (1 << depth) - 1;
  for (int i = 0; i < 27; ++i) {
    const int x = xyz[0] + i / 9 - 1, y = xyz[1] + (i / 3) % 3 - 1, z = xyz[2] + i % 3 - 1;
    const bool inside = x >= 0 && x <= last && y >= 0 && y <= last && z >= 0 && z <= last;
    augmentedKeys[27 * g + i] = inside ? cellKey(x, y, z, depth) : INVALID_NODE_KEY;
  }
}

__kernel void finalizeNonMaxDepthUniqueNodeArray(__global const ulong* keyTmp, __global const uint* pidxTmp,
                                                 __global const uint* pnumTmp, __global const int* childrenTmp,
                                                 __global const ulong* keyNew, __global uint* pidxNew,
                                                 __global uint* pnumNew, __global int* childrenNew, uint nb, uint t,
                                                 __global int* notFound) {
  const uint i = get_global_id(0);
  if (i >= nb) return;
  const int at = findNodeKey(keyNew, t, keyTmp[i]);
  if (at < 0) {
    atomic_or(notFound, 1);
    return;
  }
  pidxNew[at] = pidxTmp[i];
  pnumNew[at] = pnumTmp[i];
  childrenNew[at] = childrenTmp[i];
}

__kernel void computeNodeNumsAndParentKey(__global const ulong* arrNodeKey, __global uint* nodeNums,
                                          __global ulong* nodeParentArray, uint nbUnique) {
  const uint i = get_global_id(0);
  if (i >= nbUnique) return;
  const ulong parent = arrNodeKey[i] >> 3;
  nodeParentArray[i] = parent;
  nodeNums[i] = i == 0 ? 0u : (parent == (arrNodeKey[i - 1] >> 3) ? 0u : 8u);
}

__kernel void initializeNodeArray(__global ulong* key, __global uint* pidx, __global uint* pnum,
                                  __global uint* didx, __global uint* dnum, __global int* parent,
                                  __global int* children, __global const ulong* nodeParentArray, uint nbParents,
                                  int isMaxDepth) {
  const uint n = get_global_id(0);
  if (n >= 8 * nbParents) return;
  key[n] = (nodeParentArray[n / 8] << 3) | (ulong)(n % 8);
  pidx[n] = 0;
  pnum[n] = 0;
  didx[n] = isMaxDepth ? n : 0u;
  dnum[n] = isMaxDepth ? 1u : 0u;
  parent[n] = -1;
  children[n] = -1;
}

__kernel void setUniqueNodesInNodeArrayForMaxDepth(__global uint* pidx, __global uint* pnum,
                                                   __global const uint* uniqueNodeAddress,
                                                   __global const ulong* uniqueNodeKey,
                                                   __global const uint* uniqueNodePidx,
                                                   __global const uint* uniqueNodePnum, uint nbUnique) {
  const uint i = get_global_id(0);
  if (i >= nbUnique) return;
  const uint n = uniqueNodeAddress[i] + (uint)(uniqueNodeKey[i] & 7UL);
  pidx[n] = uniqueNodePidx[i];
  pnum[n] = uniqueNodePnum[i];
}

__kernel void setUniqueNodesInNodeArrayForNonMaxDepth(
    __global uint* pidx, __global uint* pnum, __global uint* didx, __global uint* dnum, __global int* children,
    __global const uint* uniqueNodeAddress, __global const ulong* uniqueNodeKey, __global const uint* uniqueNodePidx,
    __global const uint* uniqueNodePnum, __global const int* uniqueNodeChildren, __global int* childNodeParent,
    __global const uint* childNodeDidx, __global const uint* childNodeDnum, uint nbUnique) {
  const uint i = get_global_id(0);
  if (i >= nbUnique) return;
  const uint n = uniqueNodeAddress[i] + (uint)(uniqueNodeKey[i] & 7UL);
  pidx[n] = uniqueNodePidx[i];
  pnum[n] = uniqueNodePnum[i];
  const int first = uniqueNodeChildren[i];
  children[n] = first;
  if (first == -1) return;
  uint sum = 0, start = 0;
  bool found = false;
  for (int c = 0; c < 8; ++c) {
    childNodeParent[first + c] = (int)n;
    const uint count = childNodeDnum[first + c];
    if (count > 0 && !found) {
      start = childNodeDidx[first + c];
      found = true;
    }
    sum += count;
  }
  didx[n] = start;
  dnum[n] = sum;
}

// Copies one depth's record into the final arrays with global indices.
__kernel void finalizeNodeArray(__global ulong* key, __global uint* pidx, __global uint* pnum, __global uint* didx,
                                __global uint* dnum, __global int* parent, __global int* children,
                                __global int* depthOut, __global const ulong* dKey, __global const uint* dPidx,
                                __global const uint* dPnum, __global const uint* dDidx, __global const uint* dDnum,
                                __global const int* dParent, __global const int* dChildren,
                                __global const uint* depth2Offset, uint nbNodes, int depth, int maxDepth) {
  const uint g = get_global_id(0);
  if (g >= nbNodes) return;
  const uint n = depth2Offset[depth] + g;
  key[n] = dKey[g];
  pidx[n] = dPidx[g];
  pnum[n] = dPnum[g];
  dnum[n] = dDnum[g];
  didx[n] = dDnum[g] != 0 ? depth2Offset[maxDepth] + dDidx[g] : 0u;
  depthOut[n] = depth;
  parent[n] = depth > 0 && dParent[g] != -1 ? (int)depth2Offset[depth - 1] + dParent[g] : -1;
  children[n] = depth < maxDepth && dChildren[g] != -1 ? (int)depth2Offset[depth + 1] + dChildren[g] : -1;
}
)CLSRC"
