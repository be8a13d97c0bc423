/*
 * Supplies the OpenCL C text for marching cubes on a histogram pyramid: fixed definitions, case
 * tables generated at run time, and kernels that use names from both and so must come after them.
 * ClassifyCubes writes a triangle count and case per cube, ConstructHPLevel sums eight children
 * into each parent, and the two traversals descend those sums to find the cube of an output
 * triangle. TraverseHP emits edge ids; TraverseHP2 maps them to vertex indices and writes
 * positions and colours. Classification and ValidTriangle must drop the same triangles, so
 * minConfidence has to equal MIN_CONFIDENCE.
 */
#include "engine/registration/fusion/gpu/OccGridPrograms.h"

#include <string>

#include "engine/registration/fusion/MarchingCubesTables.h"

namespace quarra::occ_grid_programs {

// Constants, sampler and the corner offsets of the pyramid marching cubes.
const char* const kMarchingCubeHeader = R"CLC(
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#define INVALID 10000
#define INT_MAX_VALUE 2147483647
// Corners of this weight shape the surface (the host grid's minimum weight).
#define MIN_CONFIDENCE 100
__constant sampler_t hpSampler = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;
// bit 0 = x, bit 1 = z, bit 2 = y
__constant int4 cubeOffsets[8] = {(int4)(0, 0, 0, 0), (int4)(1, 0, 0, 0), (int4)(0, 0, 1, 0), (int4)(1, 0, 1, 0),
                                  (int4)(0, 1, 0, 0), (int4)(1, 1, 0, 0), (int4)(0, 1, 1, 0), (int4)(1, 1, 1, 0)};
// Cube corner i sits at cubeOffsets[kCornerToOffset[i]].
__constant int kCornerToOffset[8] = {4, 5, 1, 0, 6, 7, 3, 2};
)CLC";

// The case tables, written from the host worker's own tables so the two agree.
const std::string& MarchingCubeTables() {
  // The text is built once, on the first call; C++ makes the initialization of a local static wait
  // for one thread to finish, so concurrent first calls see the complete string.
  static const std::string text = [] {
    std::string s = "__constant uchar nrOfTriangles[256] = {";
    for (int c = 0; c < 256; ++c) {
      // A row lists three edge numbers per triangle and ends with a negative entry, so testing the
      // first edge of each triple is enough. Six edges followed by -1 give n = 2. The limit of 5
      // comes first in the condition and keeps the read within entry 12.
      int n = 0;
      while (n < 5 && mc::CaseTriangles(c)[3 * n] >= 0) ++n;
      s += std::to_string(n) + (c < 255 ? "," : "};\n");
    }
    // Stored as signed char because -1 has to survive as the end mark. The kernels read entry 3 *
    // t + k only for t below nrOfTriangles, so this table and the counts must come from the same
    // rows.
    s += "__constant char kTriangleTable[256][16] = {";
    for (int c = 0; c < 256; ++c) {
      s += "{";
      const std::int8_t* t = mc::CaseTriangles(c);
      // Once a negative entry is met the rest of the row is written as -1 without reading the host
      // row again. A row with five triangles has no end mark before index 15, so that entry is
      // read too and must exist.
      bool ended = false;
      for (int k = 0; k < 16; ++k) {
        const int v = ended ? -1 : t[k];
        if (v < 0) ended = true;
        s += std::to_string(v) + (k < 15 ? "," : "}");
      }
      s += c < 255 ? "," : "};\n";
    }
    // EdgeValid uses these pairs as bit numbers in validMask. An edge with ends 2 and 3 fails for
    // the mask 0xFB, where bit 2 is clear, and its triangle is dropped. This matters because an
    // invalid corner also leaves its bit clear in the case number, which treats it like a corner
    // at or above the iso level.
    s += "__constant int kEdgeToCorner[12][2] = {";
    for (int e = 0; e < 12; ++e)
      s += "{" + std::to_string(mc::kEdgeCorners[e][0]) + "," + std::to_string(mc::kEdgeCorners[e][1]) + "}" +
           (e < 11 ? "," : "};\n");
    // Gives every grid edge one id, whichever cube reaches it: xyz moves from the cube to the
    // voxel at the edge's lower end, and w is added as the axis. GetGlobalVertexId reserves three
    // ids per voxel, so w must stay within 0 to 2 or it would run into the next voxel's ids. With
    // sizeX = sizeY = 4, voxel (1, 2, 3) and axis 2 give 3 * (1 + (2 + 3 * 5) * 5) + 2 = 260.
    s += "__constant int4 kEdgeToShift[12] = {";
    for (int e = 0; e < 12; ++e) {
      const int* o = mc::EdgeLowerEnd(e);
      s += "(int4)(" + std::to_string(o[0]) + "," + std::to_string(o[1]) + "," + std::to_string(o[2]) + "," +
           std::to_string(mc::EdgeAxis(e)) + ")" + (e < 11 ? "," : "};\n");
    }
    // Both ends of each edge as offsets from the cube, between which TraverseHP2 interpolates
    // position and colour. The order of the ends follows kEdgeToCorner, so end 0 here is the
    // corner in its first column.
    s += "__constant int4 kOffsets[12][2] = {";
    for (int e = 0; e < 12; ++e) {
      s += "{";
      for (int end = 0; end < 2; ++end) {
        // Corner numbers are resolved through the host's offsets here, but through kCornerToOffset
        // when the kernels test validity. Both must place a corner at the same voxel: corner 3,
        // for instance, maps to cubeOffsets[0], the cube's own position. If they differed, the
        // vertex would be interpolated between voxels other than those that were classified.
        const int* o = mc::kCornerOffset[mc::kEdgeCorners[e][end]];
        // The fourth component is 0 so that adding the offset to a cube position changes only x, y
        // and z.
        s += "(int4)(" + std::to_string(o[0]) + "," + std::to_string(o[1]) + "," + std::to_string(o[2]) + ",0)" +
             (end == 0 ? "," : "}");
      }
      s += e < 11 ? "," : "};\n";
    }
    return s;
  }();
  // The reference stays valid until the static is destroyed at program exit, so callers can append
  // the text without keeping a copy.
  return text;
}

// Classification, pyramid levels, traversal and the id table.
const char* const kMarchingCubeKernels = R"CLC(
int4 CornerPos(int4 cube, int corner) { return cube + cubeOffsets[kCornerToOffset[corner]]; }

bool EdgeValid(int edge, int validMask) {
  return ((validMask >> kEdgeToCorner[edge][0]) & 1) && ((validMask >> kEdgeToCorner[edge][1]) & 1);
}

__kernel void ClassifyCubes(__write_only image3d_t histoPyramid, __read_only image3d_t rawData, float isolevel,
                            float minConfidence) {
  const int4 pos = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
  int cubeindex = 0, validMask = 0;
  bool belowValid = false, aboveValid = false;
  for (int i = 0; i < 8; ++i) {
    const float4 v = read_imagef(rawData, hpSampler, CornerPos(pos, i));
    const bool valid = v.y >= minConfidence, below = v.x < isolevel;
    if (!valid) continue;
    validMask |= 1 << i;
    if (below) { cubeindex |= 1 << i; belowValid = true; } else { aboveValid = true; }
  }
  if (!belowValid || !aboveValid) return;
  int invalid = 0;
  for (int t = 0; t < nrOfTriangles[cubeindex]; ++t) {
    bool ok = true;
    for (int k = 0; k < 3; ++k) ok = ok && EdgeValid(kTriangleTable[cubeindex][3 * t + k], validMask);
    if (!ok) ++invalid;
  }
  if (invalid > nrOfTriangles[cubeindex]) {
    printf("Error: invalidTriangles is greater than nrOfTriangles\n");
    return;
  }
  write_imageui(histoPyramid, pos, (uint4)(nrOfTriangles[cubeindex] - invalid, cubeindex, 0, 0));
}

__kernel void ConstructHPLevel(__read_only image3d_t readHistoPyramid, __write_only image3d_t writeHistoPyramid) {
  const int4 pos = (int4)(get_global_id(0), get_global_id(1), get_global_id(2), 0);
  uint sum = 0;
  for (int k = 0; k < 8; ++k) sum += read_imageui(readHistoPyramid, hpSampler, 2 * pos + cubeOffsets[k]).x;
  write_imageui(writeHistoPyramid, pos, (uint4)(sum, 0, 0, 0));
}

__kernel void AlignToPow2N(int arraySize, __global const int* inputBuffer, __global int* outputBuffer) {
  const int i = get_global_id(0);
  outputBuffer[i] = i < arraySize ? inputBuffer[i] : INT_MAX_VALUE;
}

__kernel void UpdateIndex(__global const int* inputBuffer, __global int* outputBuffer) {
  const int i = get_global_id(0);
  outputBuffer[inputBuffer[i]] = i;
}

int4 ScanLevel(__read_only image3d_t hp, int4 pos, int* base, int target) {
  uint c[8];
  for (int k = 0; k < 8; ++k) c[k] = read_imageui(hp, hpSampler, pos + cubeOffsets[k]).x;
  int child = 0, running = *base;
  for (int k = 0; k < 7; ++k) {
    running += (int)c[k];
    if (running <= target) ++child;
  }
  for (int k = 0; k < child; ++k) *base += (int)c[k];
  return (pos + cubeOffsets[child]) * 2;
}

// The cube of output triangle `target`, its triangle number within the cube and its case.
int4 ScanHPLevel(int target, int pyramidDim, __read_only image3d_t hp0, __read_only image3d_t hp1,
                 __read_only image3d_t hp2, __read_only image3d_t hp3, __read_only image3d_t hp4,
                 __read_only image3d_t hp5, __read_only image3d_t hp6, __read_only image3d_t hp7, int* within,
                 int* cubeCase) {
  int4 pos = (int4)(0, 0, 0, 0);
  int base = 0;
  if (pyramidDim > 128) pos = ScanLevel(hp7, pos, &base, target);
  if (pyramidDim > 64) pos = ScanLevel(hp6, pos, &base, target);
  pos = ScanLevel(hp5, pos, &base, target);
  pos = ScanLevel(hp4, pos, &base, target);
  pos = ScanLevel(hp3, pos, &base, target);
  pos = ScanLevel(hp2, pos, &base, target);
  pos = ScanLevel(hp1, pos, &base, target);
  pos = ScanLevel(hp0, pos, &base, target);
  pos /= 2;
  *within = target - base;
  *cubeCase = (int)read_imageui(hp0, hpSampler, pos).y;
  return pos;
}

int VoxelIndex(int4 p, int sizeX, int sizeY) { return p.x + (sizeX + 1) * (p.y + (sizeY + 1) * p.z); }

// The cube's local-th triangle among those whose edges all have valid corners.
int ValidTriangle(__global const int* valueAndConfs, int4 cube, int cubeCase, int within, int sizeX, int sizeY) {
  int validMask = 0;
  for (int i = 0; i < 8; ++i)
    if (valueAndConfs[2 * VoxelIndex(CornerPos(cube, i), sizeX, sizeY) + 1] >= MIN_CONFIDENCE) validMask |= 1 << i;
  for (int t = 0; t < nrOfTriangles[cubeCase]; ++t) {
    bool ok = true;
    for (int k = 0; k < 3; ++k) ok = ok && EdgeValid(kTriangleTable[cubeCase][3 * t + k], validMask);
    if (ok && within-- == 0) return t;
  }
  return 0;
}

int GetGlobalVertexId(int4 cube, int edge, int sizeX, int sizeY) {
  const int4 s = kEdgeToShift[edge];
  const int x = cube.x + s.x, y = cube.y + s.y, z = cube.z + s.z;
  return 3 * (x + (y + z * (sizeY + 1)) * (sizeX + 1)) + s.w;
}

__kernel void TraverseHP(__global const int* valueAndConfs, __global const uint* colors, __read_only image3d_t hp0,
                         __read_only image3d_t hp1, __read_only image3d_t hp2, __read_only image3d_t hp3,
                         __read_only image3d_t hp4, __read_only image3d_t hp5, __read_only image3d_t hp6,
                         __read_only image3d_t hp7, int pyramidDim, int sizeX, int sizeY, int sizeZ, int sum,
                         __global int* indexBuffer) {
  const int target = get_global_id(0);
  if (target >= sum) return;
  int within, cubeCase;
  const int4 cube = ScanHPLevel(target, pyramidDim, hp0, hp1, hp2, hp3, hp4, hp5, hp6, hp7, &within, &cubeCase);
  const int t = ValidTriangle(valueAndConfs, cube, cubeCase, within, sizeX, sizeY);
  for (int k = 0; k < 3; ++k)
    indexBuffer[3 * target + k] = GetGlobalVertexId(cube, kTriangleTable[cubeCase][3 * t + k], sizeX, sizeY);
}

__kernel void TraverseHP2(__global const int* valueAndConfs, __global const uint* colors, __read_only image3d_t hp0,
                          __read_only image3d_t hp1, __read_only image3d_t hp2, __read_only image3d_t hp3,
                          __read_only image3d_t hp4, __read_only image3d_t hp5, __read_only image3d_t hp6,
                          __read_only image3d_t hp7, int pyramidDim, int sizeX, int sizeY, int sizeZ, float unitX,
                          float unitY, float unitZ, float xorigin, float yorigin, float zorigin, float isolevel, int sum,
                          __global const int* updatedIndexTable, __global float* vertexBuffer,
                          __global int* triangleBuffer, __global float* colorBuffer) {
  const int target = get_global_id(0);
  if (target >= sum) return;
  int within, cubeCase;
  const int4 cube = ScanHPLevel(target, pyramidDim, hp0, hp1, hp2, hp3, hp4, hp5, hp6, hp7, &within, &cubeCase);
  const int t = ValidTriangle(valueAndConfs, cube, cubeCase, within, sizeX, sizeY);
  const float3 unit = (float3)(unitX, unitY, unitZ), origin = (float3)(xorigin, yorigin, zorigin);
  for (int k = 0; k < 3; ++k) {
    const int edge = kTriangleTable[cubeCase][3 * t + k];
    const int4 q0 = cube + kOffsets[edge][0], q1 = cube + kOffsets[edge][1];
    const int i0 = VoxelIndex(q0, sizeX, sizeY), i1 = VoxelIndex(q1, sizeX, sizeY);
    const int c0 = valueAndConfs[2 * i0 + 1], c1 = valueAndConfs[2 * i1 + 1];
    const float a0 = c0 != 0 ? (float)(valueAndConfs[2 * i0] / c0) : 0.0f;
    const float a1 = c1 != 0 ? (float)(valueAndConfs[2 * i1] / c1) : 0.0f;
    float3 k0 = (float3)(0.0f), k1 = (float3)(0.0f);
    if (c0 != 0) k0 = (float3)(colors[3 * i0] / (uint)c0, colors[3 * i0 + 1] / (uint)c0, colors[3 * i0 + 2] / (uint)c0);
    if (c1 != 0) k1 = (float3)(colors[3 * i1] / (uint)c1, colors[3 * i1 + 1] / (uint)c1, colors[3 * i1 + 2] / (uint)c1);
    const float tt = a0 == a1 ? 0.0f : clamp((isolevel - a0) / (a1 - a0), 0.0f, 1.0f);
    const float3 p0 = (float3)(q0.x, q0.y, q0.z) * unit, p1 = (float3)(q1.x, q1.y, q1.z) * unit;
    const float3 vertex = mix(p0, p1, tt) + origin;
    const float3 colour = mix(k0, k1, tt) / 255.0f;
    const int index = updatedIndexTable[GetGlobalVertexId(cube, edge, sizeX, sizeY)];
    triangleBuffer[3 * target + k] = index;
    vertexBuffer[3 * index] = vertex.x;
    vertexBuffer[3 * index + 1] = vertex.y;
    vertexBuffer[3 * index + 2] = vertex.z;
    colorBuffer[3 * index] = colour.x;
    colorBuffer[3 * index + 1] = colour.y;
    colorBuffer[3 * index + 2] = colour.z;
  }
}
)CLC";

}  // namespace quarra::occ_grid_programs
