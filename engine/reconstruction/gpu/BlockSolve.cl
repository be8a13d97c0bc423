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
// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeNode2NBRNumInBlocks(void) {}
__kernel void setBlockBValues(void) {}
__kernel void copyBlockKaiValues(void) {}
__kernel void computeNode2ScreenedTerm(void) {}
__kernel void updateDivergenceVectorBInBlocks(void) {}
)CLSRC"
