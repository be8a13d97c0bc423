R"CLSRC(
// Node neighbours, coordinates, centres, corners and edges.
__kernel void computeNodeNeighbors(__global int* neighbor, __global const int* parent,
                                   __global const int* children, __global const ulong* key,
                                   __constant uint* depth2Offset, __global const int* lutParent,
                                   __global const int* lutChild, __global const int* ring1Index,
                                   __local int* lParent, __local int* lChild, __local int* lRing1, int lutSize,
                                   uint nbNodesThisDepth, int depth) {
  copyNeighbourTables(lParent, lChild, lRing1, lutParent, lutChild, ring1Index, lutSize);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint g = get_global_id(0);
  if (g >= nbNodesThisDepth) return;
  const int node = (int)(depth2Offset[depth] + g);
  for (int i = 0; i < 27; ++i)
    neighbor[27 * node + i] = neighbourAt(node, lRing1[i], parent, children, key, neighbor, lParent, lChild);
}

__kernel void computeNodeKeyXYZ(__global uint* keyXYZ, __global const ulong* key, __global const int* depth,
                                uint tolNodeNum) {
  const uint n = get_global_id(0);
  if (n >= tolNodeNum) return;
  const ulong k = key[n];
  uint xyz[3] = {0, 0, 0};
  for (int i = 0; i < depth[n]; ++i)
    for (int a = 0; a < 3; ++a) xyz[a] |= (uint)((k >> (3 * i + 2 - a)) & 1UL) << i;
  for (int a = 0; a < 3; ++a) keyXYZ[3 * n + a] = xyz[a];
}

__kernel void computeNodeRealCenter(__global float* realCenter, __global const uint* keyXYZ,
                                    __global const int* depth, __constant float* depth2RealWidth,
                                    __constant float* boundary, int maxDepth, uint tolNodeNum) {
  const uint n = get_global_id(0);
  if (n >= tolNodeNum) return;
  const float w = depth2RealWidth[depth[n]];
  for (int a = 0; a < 3; ++a) realCenter[3 * n + a] = boundary[2 * a] + 0.5f * w + w * (float)keyXYZ[3 * n + a];
}

// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeNode2VerticesOwned(void) {}
__kernel void buildVertices(void) {}
__kernel void computeNode2EdgesOwned(void) {}
__kernel void buildEdges(void) {}
)CLSRC"
