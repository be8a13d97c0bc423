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

// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeNode2ScreenedTerm(void) {}
__kernel void updateDivergenceVectorBInBlocks(void) {}
)CLSRC"
