R"CLSRC(
// Blocked solve of one depth.

// Nodes per slice of the depth along the slab axis: counted per group in local memory,
// then added into the global counts.
__kernel void computeSlice2NodeNum(__global uint* slice2NodeNum, __global const uint* keyXYZ,
                                   __local uint* counters, int blockDim, int sliceNum, uint offsetThisDepth,
                                   uint nbNodesThisDepth) {
  for (int i = (int)get_local_id(0); i < sliceNum; i += (int)get_local_size(0)) counters[i] = 0;
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint g = get_global_id(0);
  if (g < nbNodesThisDepth) atomic_inc(&counters[keyXYZ[3 * (offsetThisDepth + g) + blockDim]]);
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int i = (int)get_local_id(0); i < sliceNum; i += (int)get_local_size(0))
    if (counters[i] != 0) atomic_add(&slice2NodeNum[i], counters[i]);
}

// 1 for the nodes whose centre lies in [left, right] along the slab axis (ends included).
__kernel void computeNode2BlockFlag(__global int* node2Flag, __global const float* realCenter, float blockRangeLeft,
                                    float blockRangeRight, int blockDim, uint offsetThisDepth,
                                    uint nbNodesThisDepth) {
  const uint g = get_global_id(0);
  if (g >= nbNodesThisDepth) return;
  const float c = realCenter[3 * (offsetThisDepth + g) + blockDim];
  node2Flag[g] = blockRangeLeft <= c && c <= blockRangeRight ? 1 : 0;
}

// The block's rows in node order: each flagged node at its prefix-sum position.
__kernel void computeBlockNodes(__global uint* nodeBlock2NodeID, __global const int* node2Flag,
                                __global const uint* node2Addr, uint offsetThisDepth, uint nbNodesThisDepth) {
  const uint g = get_global_id(0);
  if (g >= nbNodesThisDepth || node2Flag[g] == 0) return;
  nodeBlock2NodeID[node2Addr[g]] = offsetThisDepth + g;
}
// Entries of each block row: the same-depth nodes of the 5x5x5 neighbourhood (the node
// itself included) that belong to the block.
__kernel void computeNode2NBRNumInBlocks(__global uint* node2NBRNum, __global const uint* nodeBlock2NodeID,
                                         __global const int* node2Flag, __global const int* neighbor,
                                         __global const int* parent, __global const int* children,
                                         __global const ulong* key, __global const int* lutParent,
                                         __global const int* lutChild, __local int* lParent, __local int* lChild,
                                         int lutSize, uint offsetThisDepth, uint nbBlockNodes) {
  copyTableToLocal(lParent, lutParent, lutSize);
  copyTableToLocal(lChild, lutChild, lutSize);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint r = get_global_id(0);
  if (r >= nbBlockNodes) return;
  const int node = (int)nodeBlock2NodeID[r];
  uint count = 0;
  for (int m = 0; m < 125; ++m) {
    const int other = neighbourAt(node, m, parent, children, key, neighbor, lParent, lChild);
    if (other != -1 && node2Flag[other - (int)offsetThisDepth] != 0) ++count;
  }
  node2NBRNum[r] = count;
}

__kernel void setBlockBValues(__global float* bBlock, __global const float* b, __global const uint* nodeBlock2NodeID,
                              uint nbBlockNodes) {
  const uint r = get_global_id(0);
  if (r >= nbBlockNodes) return;
  bBlock[r] = b[nodeBlock2NodeID[r]];
}

// Blends a block's solution into the coefficients: 0 means not solved yet, so the first
// block's value is taken as it is and every later one averaged in.
__kernel void copyBlockKaiValues(__global const float* x, __global float* kai, __global const uint* nodeBlock2NodeID,
                                 uint nbBlockNodes) {
  const uint r = get_global_id(0);
  if (r >= nbBlockNodes) return;
  const uint node = nodeBlock2NodeID[r];
  const float old = kai[node];
  kai[node] = old != 0.0f ? (old + x[r]) * 0.5f : x[r];
}

// Screening factors of each row: for every first-ring neighbour Q with samples whose
// mean sample lies in the row node's support, beta x sqrt(pnum(Q)) by slot, and the pair
// (beta x pnum(Q), 3 Q) in the row's compact list.
__kernel void computeNode2ScreenedTerm(
    __global float* node2ScreenedTerm, __global float* auxUpdateDivScreenedTerm,
    __global uint* auxUpdateDivWeightedSample, __global uint* auxUpdateDiv1RngNBRNum,
    __global const uint* nodeBlock2NodeID, __global const float* weightedSamples, __global const float* realCenter,
    __global const int* neighbor, __global const uint* pnum, __global const int* parent, __global const int* children,
    __global const ulong* key, __global const int* lutParent, __global const int* lutChild,
    __global const float* LUTBSPValue, __global const int* ring1Index, __local int* lParent, __local int* lChild,
    __local float* lBSP, __local int* lRing1, int thisDepth, int maxDepth, float invWidth, float invBSPStep,
    float maxBSPCoord, int sizeBSP, int lutSize, uint nbBlockNodes) {
  copyNeighbourTables(lParent, lChild, lRing1, lutParent, lutChild, ring1Index, lutSize);
  for (int i = (int)get_local_id(0); i < sizeBSP; i += (int)get_local_size(0)) lBSP[i] = LUTBSPValue[i];
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint r = get_global_id(0);
  if (r >= nbBlockNodes) return;
  const int node = (int)nodeBlock2NodeID[r];
  uint listed = 0;
  for (int i = 0; i < 27; ++i) {
    const int q = thisDepth == maxDepth
                      ? neighbourAt(node, lRing1[i], parent, children, key, neighbor, lParent, lChild)
                      : neighbor[27 * node + i];
    float value = 0.0f;
    if (q != -1 && pnum[q] > 0) {
      float beta = 1.0f;
      bool inside = true;
      for (int a = 0; a < 3; ++a) {
        const float t = fabs(weightedSamples[3 * q + a] - realCenter[3 * node + a]) * invWidth;
        inside = inside && t < maxBSPCoord;
        if (inside) beta *= lBSP[min((int)(t * invBSPStep), sizeBSP - 1)];
      }
      if (inside) {
        auxUpdateDivScreenedTerm[27 * r + listed] = beta * (float)pnum[q];
        auxUpdateDivWeightedSample[27 * r + listed] = 3u * (uint)q;
        ++listed;
        value = beta * sqrt((float)pnum[q]);
      }
    }
    node2ScreenedTerm[27 * r + i] = value;
  }
  auxUpdateDiv1RngNBRNum[r] = listed;
}

// Removes from each block node's right-hand side what the coarser depths already
// explain: the accumulated solution on the parent depth, over the parent's 5x5x5
// neighbourhood, through the Laplacian and the screening at the node's mean samples.
// Each node is updated once per depth, even when blocks overlap.
__kernel void updateDivergenceVectorBInBlocks(
    __global float* b, __global const float* auxUpdateDivScreenedTerm, __global const uint* auxUpdateDivWeightedSample,
    __global const uint* auxUpdateDiv1RngNBRNum, __global const uint* nodeBlock2NodeID, __global int* isUpdatedDiv,
    __global const float* accumulation, __constant float* depth2RealWidth, __global const float* weightedSamples,
    __global const uint* keyXYZ, __global const float* realCenter, __global const int* neighbor,
    __global const int* parent, __global const int* children, __global const ulong* key, __global const float* LUTff,
    __global const float* LUTdfdf, __global const int* lutParent, __global const int* lutChild,
    __global const float* LUTBSPValue, __global const int* lutNBR2ndRingIndex, __local int* lParent,
    __local int* lChild, __local float* lBSP, __local int* lRing2, float maxBSPCoord, float invBSPStep,
    float screenWeight, int sizeLUT1D, int sizeBSP, int lutSize, int thisDepth, uint offsetThisDepth,
    uint offsetParentDepth, uint nbBlockNodes) {
  copyTableToLocal(lParent, lutParent, lutSize);
  copyTableToLocal(lChild, lutChild, lutSize);
  copyTableToLocal(lRing2, lutNBR2ndRingIndex, 98);
  for (int i = (int)get_local_id(0); i < sizeBSP; i += (int)get_local_size(0)) lBSP[i] = LUTBSPValue[i];
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint r = get_global_id(0);
  if (r >= nbBlockNodes) return;
  const int node = (int)nodeBlock2NodeID[r];
  if (isUpdatedDiv[node - (int)offsetThisDepth] == 1) return;
  isUpdatedDiv[node - (int)offsetThisDepth] = 1;
  const int up = parent[node];
  const float invWidth = 1.0f / depth2RealWidth[thisDepth - 1];
  const int firstF = (1 << thisDepth) - 1, firstG = (1 << (thisDepth - 1)) - 1;
  const uint listed = auxUpdateDiv1RngNBRNum[r];
  float sum = 0.0f;
  const int ringCount = up == 0 ? 27 : 27 + 98;
  for (int k = 0; k < ringCount; ++k) {
    const int other = k < 27 ? neighbor[27 * up + k]
                             : neighbourAt(up, lRing2[k - 27], parent, children, key, neighbor, lParent, lChild);
    if (other == -1) continue;
    float ff[3], dd[3];
    for (int a = 0; a < 3; ++a) {
      const int at = (firstF + (int)keyXYZ[3 * node + a]) * sizeLUT1D + firstG + (int)keyXYZ[3 * other + a];
      ff[a] = LUTff[at];
      dd[a] = LUTdfdf[at];
    }
    const float laplacian = dd[0] * ff[1] * ff[2] + ff[0] * dd[1] * ff[2] + ff[0] * ff[1] * dd[2];
    float screening = 0.0f;
    for (uint e = 0; e < listed; ++e) {
      const uint s = auxUpdateDivWeightedSample[27 * r + e];
      float beta = 1.0f;
      bool inside = true;
      for (int a = 0; a < 3; ++a) {
        const float t = fabs(weightedSamples[s + a] - realCenter[3 * other + a]) * invWidth;
        inside = inside && t < maxBSPCoord;
        if (inside) beta *= lBSP[min((int)(t * invBSPStep), sizeBSP - 1)];
      }
      if (inside) screening += beta * auxUpdateDivScreenedTerm[27 * r + e];
    }
    sum += (laplacian + screenWeight * screening) * accumulation[other - (int)offsetParentDepth];
  }
  b[node] -= sum;
}

// Placeholders until the stage lands; they keep the program's kernel names.
)CLSRC"
