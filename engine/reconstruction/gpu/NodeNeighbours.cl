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

// Ownership of the shared corners (elements 8, sharers 8) or edges (12, 4) of a finest
// node: an element belongs to the existing sharer with the smallest key. The owned
// elements of each node, ascending, and their count; the tables go to local memory
// first (every item of the group passes the barrier).
void ownedElements(__global int* owned, __global int* ownedNum, __global const ulong* key,
                   __global const int* parent, __global const int* children, __global const int* neighbor,
                   __global const int* lutParent, __global const int* lutChild, __global const int* shareTable,
                   __local int* lParent, __local int* lChild, __local int* lShare, int lutSize, int shareSize,
                   int elements, int sharers, int offsetMaxDepthParent, int offsetMaxDepth, uint nbNodes) {
  copyTableToLocal(lParent, lutParent, lutSize);
  copyTableToLocal(lChild, lutChild, lutSize);
  copyTableToLocal(lShare, shareTable, shareSize);
  barrier(CLK_LOCAL_MEM_FENCE);
  const int i = (int)get_global_id(0);
  if (i >= (int)nbNodes) return;
  int count = 0;
  for (int v = 0; v < elements; ++v) {
    int owner = i;
    ulong minimum = key[i];
    for (int j = 0; j < sharers; ++j) {
      const int cell = finestNeighbourAt(i, lShare[sharers * v + j], key, parent, neighbor, children, lParent,
                                         lChild, offsetMaxDepthParent, offsetMaxDepth);
      if (cell != -1 && key[cell] < minimum) {
        owner = cell;
        minimum = key[cell];
      }
    }
    if (owner == i) owned[elements * i + count++] = v;
  }
  ownedNum[i] = count;
}

__kernel void computeNode2VerticesOwned(__global int* owned, __global int* ownedNum, __global const ulong* key,
                                        __global const int* parent, __global const int* children,
                                        __global const int* neighbor, __global const int* lutParent,
                                        __global const int* lutChild, __global const int* LUTVertexID2NeighborID,
                                        __local int* lParent, __local int* lChild, __local int* lShare,
                                        int sizeLUTParentChild, int sizeLUTVertexID2NeighborID,
                                        uint offsetMaxDepthParent, uint offsetMaxDepth, uint nbNodesMaxDepth) {
  ownedElements(owned, ownedNum, key, parent, children, neighbor, lutParent, lutChild, LUTVertexID2NeighborID,
                lParent, lChild, lShare, sizeLUTParentChild, sizeLUTVertexID2NeighborID, 8, 8,
                (int)offsetMaxDepthParent, (int)offsetMaxDepth, nbNodesMaxDepth);
}

__kernel void computeNode2EdgesOwned(__global int* owned, __global int* ownedNum, __global const ulong* key,
                                     __global const int* parent, __global const int* children,
                                     __global const int* neighbor, __global const int* lutParent,
                                     __global const int* lutChild, __global const int* LUTEdgeID2NeighborID,
                                     __local int* lParent, __local int* lChild, __local int* lShare,
                                     int sizeLUTParentChild, int sizeLUTEdgeID2NeighborID, uint offsetMaxDepthParent,
                                     uint offsetMaxDepth, uint nbNodesMaxDepth) {
  ownedElements(owned, ownedNum, key, parent, children, neighbor, lutParent, lutChild, LUTEdgeID2NeighborID,
                lParent, lChild, lShare, sizeLUTParentChild, sizeLUTEdgeID2NeighborID, 12, 4,
                (int)offsetMaxDepthParent, (int)offsetMaxDepth, nbNodesMaxDepth);
}

// Each owned corner: its number (the node's address plus its rank), its position, and
// that number in the corner slot of every finest node sharing it.
__kernel void buildVertices(__global float* vertexArray, __global uint* node2Vertices, __global const int* owned,
                            __global const int* ownedNum, __global const uint* address,
                            __global const int* neighbor, __global const float* realCenter,
                            __global const int* parent, __global const int* children, __global const ulong* key,
                            __global const float* LUTVertexID2Coord, __global const int* LUTVertexID2NeighborID,
                            __global const int* LUTVertexNeighborID2VertexID, __global const int* lutParent,
                            __global const int* lutChild, __local float* lCoord, __local int* lShare,
                            __local int* lShared2Vertex, __local int* lParent, __local int* lChild,
                            int sizeLUTVertexID2Coord, int sizeLUTVertexID2NeighborID,
                            int sizeLUTVertexNeighborID2VertexID, int sizeLUTParentChild, float realWidthMaxDepth,
                            uint offsetMaxDepthParent, uint offsetMaxDepth, uint nbNodesMaxDepth) {
  for (int t = (int)get_local_id(0); t < sizeLUTVertexID2Coord; t += (int)get_local_size(0))
    lCoord[t] = LUTVertexID2Coord[t];
  copyTableToLocal(lShare, LUTVertexID2NeighborID, sizeLUTVertexID2NeighborID);
  copyTableToLocal(lShared2Vertex, LUTVertexNeighborID2VertexID, sizeLUTVertexNeighborID2VertexID);
  copyTableToLocal(lParent, lutParent, sizeLUTParentChild);
  copyTableToLocal(lChild, lutChild, sizeLUTParentChild);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint i = get_global_id(0);
  if (i >= nbNodesMaxDepth) return;
  for (int k = 0; k < ownedNum[i]; ++k) {
    const int v = owned[8 * i + k];
    const uint number = address[i] + (uint)k;
    for (int a = 0; a < 3; ++a)
      vertexArray[3 * number + a] = realCenter[3 * i + a] + realWidthMaxDepth * lCoord[3 * v + a];
    for (int j = 0; j < 8; ++j) {
      const int cell = finestNeighbourAt((int)i, lShare[8 * v + j], key, parent, neighbor, children, lParent, lChild,
                                         (int)offsetMaxDepthParent, (int)offsetMaxDepth);
      if (cell != -1) node2Vertices[8 * cell + lShared2Vertex[j]] = number;
    }
  }
}

// Each owned edge: its two corner numbers, its owner (a whole-array index) and its
// number in the edge slot of every finest node sharing it.
__kernel void buildEdges(__global uint* EdgeArray, __global uint* node2Edges, __global uint* edge2OwnerNode,
                         __global const int* owned, __global const int* ownedNum, __global const uint* address,
                         __global const int* neighbor, __global const uint* node2Vertices, __global const int* parent,
                         __global const int* children, __global const ulong* key,
                         __global const int* LUTEdgeID2VertexID, __global const int* LUTEdgeID2NeighborID,
                         __global const int* LUTEdgeNeighborID2EdgeID, __global const int* lutParent,
                         __global const int* lutChild, __local int* lEdge2Vertex, __local int* lShare,
                         __local int* lShared2Edge, __local int* lParent, __local int* lChild,
                         int sizeLUTEdgeID2VertexID, int sizeLUTEdgeID2NeighborID, int sizeLUTEdgeNeighborID2EdgeID,
                         int sizeLUTParentChild, uint offsetMaxDepthParent, uint offsetMaxDepth,
                         uint nbNodesMaxDepth) {
  copyTableToLocal(lEdge2Vertex, LUTEdgeID2VertexID, sizeLUTEdgeID2VertexID);
  copyTableToLocal(lShare, LUTEdgeID2NeighborID, sizeLUTEdgeID2NeighborID);
  copyTableToLocal(lShared2Edge, LUTEdgeNeighborID2EdgeID, sizeLUTEdgeNeighborID2EdgeID);
  copyTableToLocal(lParent, lutParent, sizeLUTParentChild);
  copyTableToLocal(lChild, lutChild, sizeLUTParentChild);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint i = get_global_id(0);
  if (i >= nbNodesMaxDepth) return;
  for (int k = 0; k < ownedNum[i]; ++k) {
    const int e = owned[12 * i + k];
    const uint m = address[i] + (uint)k;
    EdgeArray[2 * m] = node2Vertices[8 * i + lEdge2Vertex[2 * e]];
    EdgeArray[2 * m + 1] = node2Vertices[8 * i + lEdge2Vertex[2 * e + 1]];
    edge2OwnerNode[m] = i + offsetMaxDepth;
    for (int j = 0; j < 4; ++j) {
      const int cell = finestNeighbourAt((int)i, lShare[4 * e + j], key, parent, neighbor, children, lParent, lChild,
                                         (int)offsetMaxDepthParent, (int)offsetMaxDepth);
      if (cell != -1) node2Edges[12 * cell + lShared2Edge[4 * e + j]] = m;
    }
  }
}
)CLSRC"
