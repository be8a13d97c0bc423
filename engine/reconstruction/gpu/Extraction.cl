R"CLSRC(
// Surface extraction, trimming and colour.

// An edge crosses the surface when exactly one end is below it (0 counts as not below).
__kernel void computeVexNums(__global int* vexNums, __global int* isVertexCalDeri, __global const uint* edges,
                             __global const float* vvalue, uint nbEdges) {
  const uint e = get_global_id(0);
  if (e >= nbEdges) return;
  const uint a = edges[2 * e], b = edges[2 * e + 1];
  const int crosses = (vvalue[a] < 0.0f) != (vvalue[b] < 0.0f);
  vexNums[e] = crosses;
  if (crosses) {
    isVertexCalDeri[a] = 1;
    isVertexCalDeri[b] = 1;
  }
}

// The cube's case (bit c: corner c below the surface) and its triangle count.
__kernel void computeTriNums(__global int* triNums, __global int* cubeIndex, __global const uint* node2Vertices,
                             __global const float* vvalue, __global const int* LUTMCTriTable, uint nbNodesMaxDepth) {
  const uint i = get_global_id(0);
  if (i >= nbNodesMaxDepth) return;
  int index = 0;
  for (int c = 0; c < 8; ++c)
    if (vvalue[node2Vertices[8 * i + c]] < 0.0f) index |= 1 << c;
  int n = 0;
  while (n < 16 && LUTMCTriTable[16 * index + n] != -1) ++n;
  cubeIndex[i] = index;
  triNums[i] = n / 3;
}

__kernel void computeVerticesCalDeri(__global uint* verticesCalDeri, __global const int* isVertexCalDeri,
                                     __global const uint* vertexCalDeriAddr, uint nbVertices) {
  const uint v = get_global_id(0);
  if (v >= nbVertices) return;
  if (isVertexCalDeri[v]) verticesCalDeri[vertexCalDeriAddr[v]] = v;
}

// The axis neighbours of the listed corners (-x, +x, -y, +y, -z, +z) along the edges.
__kernel void computeVertexNeighbors(__global int* vertexNeighbors, __global const int* isVertexCalDeri,
                                     __global const uint* vertexCalDeriAddr, __global const float* vertices,
                                     __global const uint* edges, float realWidthMaxDepth, uint nbEdges) {
  const uint e = get_global_id(0);
  if (e >= nbEdges) return;
  const uint a = edges[2 * e], b = edges[2 * e + 1];
  const int markA = isVertexCalDeri[a], markB = isVertexCalDeri[b];
  if (!markA && !markB) return;
  const float threshold = 0.1f * realWidthMaxDepth;
  int axis = -1;
  float d = 0.0f;
  for (int k = 0; k < 3 && axis == -1; ++k) {
    d = vertices[3 * b + k] - vertices[3 * a + k];
    if (fabs(d) > threshold) axis = k;
  }
  if (axis == -1) return;
  // Slot of b seen from a, and of a seen from b.
  const int up = 2 * axis + 1, down = 2 * axis;
  const int fromA = d > 0.0f ? up : down, fromB = d > 0.0f ? down : up;
  if (markA) vertexNeighbors[6 * vertexCalDeriAddr[a] + fromA] = (int)b;
  if (markB) vertexNeighbors[6 * vertexCalDeriAddr[b] + fromB] = (int)a;
}

__kernel void computeEdgesNonzeroVexNums(__global uint* edgesNonzeroVexNums, __global const int* vexNums,
                                         __global const uint* vexAddr, uint nbEdges) {
  const uint e = get_global_id(0);
  if (e >= nbEdges) return;
  if (vexNums[e]) edgesNonzeroVexNums[vexAddr[e]] = e;
}

// Where along a crossing edge the surface lies: the root in [0, 1] of the Hermite
// cubic through (u0, d0) and (u1, d1) once the end slopes are scaled so that its cubic
// term vanishes; the linear root when there is none.
float crossingParameter(float u0, float u1, float d0, float d1) {
  if (d0 + d1 != 0.0f) {
    const float s = (2.0f * u1 - 2.0f * u0) / (d0 + d1);
    d0 *= s;
    d1 *= s;
    const float a0 = u0, a1 = d0, a2 = 3.0f * u1 - 3.0f * u0 - 2.0f * d0 - d1;
    const float disc = a1 * a1 - 4.0f * a2 * a0;
    if (disc > 0.0f && a2 != 0.0f) {
      const float root = sqrt(disc);
      const float x0 = (-a1 - root) / (2.0f * a2), x1 = (-a1 + root) / (2.0f * a2);
      if (x0 >= 0.0f && x0 <= 1.0f) return x0;
      if (x1 >= 0.0f && x1 <= 1.0f) return x1;
    }
  }
  return -u0 / (u1 - u0);
}

__kernel void computeMeshVertices(__global float* meshVertices, __global const uint* edgesNonzeroVexNums,
                                  __global const uint* edges, __global const float* vertices,
                                  __global const float* verticesDeri, __global const uint* vertexCalDeriAddr,
                                  __global const float* vvalue, float realWidthMaxDepth, uint nbMeshVertices) {
  const uint k = get_global_id(0);
  if (k >= nbMeshVertices) return;
  const uint e = edgesNonzeroVexNums[k];
  const uint a = edges[2 * e], b = edges[2 * e + 1];
  const float threshold = 0.1f * realWidthMaxDepth;
  int axis = 0;
  for (int c = 2; c >= 0; --c)
    if (fabs(vertices[3 * b + c] - vertices[3 * a + c]) > threshold) axis = c;
  const float t = crossingParameter(vvalue[a], vvalue[b], verticesDeri[3 * vertexCalDeriAddr[a] + axis],
                                    verticesDeri[3 * vertexCalDeriAddr[b] + axis]);
  for (int c = 0; c < 3; ++c)
    meshVertices[3 * k + c] = vertices[3 * a + c] + t * (vertices[3 * b + c] - vertices[3 * a + c]);
}

__kernel void computeMeshTriangles(__global int* meshTriangles, __global const int* triNums,
                                   __global const uint* triAddr, __global const int* cubeIndex,
                                   __global const uint* vexAddr, __global const uint* node2Edges,
                                   __global const int* LUTMCTriTable, uint nbNodesMaxDepth) {
  const uint i = get_global_id(0);
  if (i >= nbNodesMaxDepth) return;
  const int row = 16 * cubeIndex[i];
  for (int t = 0; t < triNums[i]; ++t)
    for (int c = 0; c < 3; ++c)
      meshTriangles[3 * (triAddr[i] + (uint)t) + c] =
          (int)vexAddr[node2Edges[12 * i + LUTMCTriTable[row + 3 * t + c]]];
}

__kernel void computeMeshVertex2OwnerNode(__global uint* meshVertex2OwnerNode, __global const uint* edge2OwnerNode,
                                          __global const int* vexNums, __global const uint* vexAddr, uint nbEdges) {
  const uint e = get_global_id(0);
  if (e >= nbEdges) return;
  if (vexNums[e]) meshVertex2OwnerNode[vexAddr[e]] = edge2OwnerNode[e];
}

// A surface vertex is kept when a sample of the 5x5x5 finest nodes around its owner
// lies strictly within the radius; its colour is those samples' mean.
__kernel void computeColoredMesh(__global float* meshColor, __global uint* isKeepVertex,
                                 __global const float* meshVertices, __global const uint* meshVertex2OwnerNode,
                                 __global const float* samples, __global const uchar* sampleColor,
                                 __global const int* neighbor, __global const int* parent,
                                 __global const int* children, __global const ulong* key, __global const uint* pidx,
                                 __global const uint* pnum, __global const float* realCenter,
                                 __global const int* lutParent, __global const int* lutChild, __local int* lParent,
                                 __local int* lChild, int sizeLUTParentChild, uint offsetMaxDepthParent,
                                 uint offsetMaxDepth, float realWidthMaxDepth, float radius, uint nbMeshVertices) {
  copyTableToLocal(lParent, lutParent, sizeLUTParentChild);
  copyTableToLocal(lChild, lutChild, sizeLUTParentChild);
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint k = get_global_id(0);
  if (k >= nbMeshVertices) return;
  const int node = (int)(meshVertex2OwnerNode[k] - offsetMaxDepth);
  const float x[3] = {meshVertices[3 * k], meshVertices[3 * k + 1], meshVertices[3 * k + 2]};
  const float r2 = radius * radius, h = 0.5f * realWidthMaxDepth;
  uint sum[3] = {0, 0, 0};
  uint count = 0;
  for (int n = 0; n < 125; ++n) {
    const int cell = finestNeighbourAt(node, n, key, parent, neighbor, children, lParent, lChild,
                                       (int)offsetMaxDepthParent, (int)offsetMaxDepth);
    if (cell == -1) continue;
    bool apart = false;
    for (int a = 0; a < 3; ++a) {
      const float c = realCenter[3 * cell + a];
      apart = apart || c + h <= x[a] - radius || c - h >= x[a] + radius;
    }
    if (apart) continue;
    for (uint s = pidx[cell]; s < pidx[cell] + pnum[cell]; ++s) {
      const float dx = samples[6 * s] - x[0], dy = samples[6 * s + 1] - x[1], dz = samples[6 * s + 2] - x[2];
      if (dx * dx + dy * dy + dz * dz < r2) {
        for (int a = 0; a < 3; ++a) sum[a] += sampleColor[3 * s + a];
        ++count;
      }
    }
  }
  isKeepVertex[k] = count > 0 ? 1u : 0u;
  if (count > 0)
    for (int a = 0; a < 3; ++a) meshColor[3 * k + a] = (float)sum[a] / ((float)count * 255.0f);
}

__kernel void computeTrimmedMeshVertices(__global float* meshVerticesNew, __global float* colorNew,
                                         __global const float* meshVertices, __global const float* meshColor,
                                         __global const uint* isKeepVertex, __global const uint* vertexAddr,
                                         uint nbMeshVertices) {
  const uint k = get_global_id(0);
  if (k >= nbMeshVertices || !isKeepVertex[k]) return;
  const uint to = vertexAddr[k];
  for (int a = 0; a < 3; ++a) {
    meshVerticesNew[3 * to + a] = meshVertices[3 * k + a];
    colorNew[3 * to + a] = meshColor[3 * k + a];
  }
}

__kernel void markNewMeshTriangle(__global uint* markTri, __global const int* meshTriangles,
                                  __global const uint* isKeepVertex, uint nbMeshTriangles) {
  const uint t = get_global_id(0);
  if (t >= nbMeshTriangles) return;
  markTri[t] = isKeepVertex[meshTriangles[3 * t]] && isKeepVertex[meshTriangles[3 * t + 1]] &&
                       isKeepVertex[meshTriangles[3 * t + 2]]
                   ? 1u
                   : 0u;
}

__kernel void computeTrimmedMeshTriangles(__global int* meshTrianglesNew, __global const int* meshTriangles,
                                          __global const uint* markTri, __global const uint* triAddr,
                                          __global const uint* vertexAddr, uint nbMeshTriangles) {
  const uint t = get_global_id(0);
  if (t >= nbMeshTriangles || !markTri[t]) return;
  for (int c = 0; c < 3; ++c)
    meshTrianglesNew[3 * triAddr[t] + c] = (int)vertexAddr[meshTriangles[3 * t + c]];
}
)CLSRC"
