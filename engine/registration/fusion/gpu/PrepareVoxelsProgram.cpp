#include "engine/registration/fusion/gpu/OccGridPrograms.h"

namespace quarra::occ_grid_programs {

// Point integration into the dense sums, one work item per point: the same ramp as
// the host grid's, accumulated voxel by voxel with atomic additions because many
// points reach the same voxel.
const char* const kPrepareVoxelsSource = R"CLC(
#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#define INVALID 10000
#define MAX_SHORT 2023
#define CONFIDENCE_MULTIPLIER 100
#define MAX_RANGES 500

typedef struct {
  float px, py, pz;
  float nx, ny, nz;
  float c2x, c2y, c2z;
  uchar cx, cy, cz;
  uchar scanlineId;
  float q;
  int i;
} Point;

typedef struct { int low; int high; } Range;

int Trunc(float v) { return (int)clamp(v, -1073741824.0f, 1073741824.0f); }
bool IsValid(Range r) { return r.low != INVALID; }
void AddRange2(__private Range* r, int z) { r->low = min(r->low, z); r->high = max(r->high, z); }
void AddRange1(Range from, __private Range* into) {
  into->low = min(into->low, min(from.low, from.high));
  into->high = max(into->high, max(from.low, from.high));
}

__kernel void AddPoints(__global const Point* point, int nbPoint, float unitInv, int xdim, int ydim, int zdim,
                        float lengthFront, float lengthBack, float xorigin, float yorigin, float zorigin,
                        int nSmooth, float unitX, float unitY, float unitZ, float rampHalfWidth,
                        float rampHalfWidthInv, float extraFrontInv, float extraBackInv,
                        __global int* valueAndConfs, __global uint* colors) {
  const int id = get_global_id(0);
  if (id >= nbPoint) return;
  const Point pt = point[id];
  const float q = pt.q;
  if (q == 0.0f) return;
  const float3 n = (float3)(pt.nx, pt.ny, pt.nz);
  const float3 p = (float3)(pt.px, pt.py, pt.pz);
  const float3 g = p - (float3)(xorigin, yorigin, zorigin);
  const float3 p1 = g + n * lengthFront, p2 = g - n * lengthBack;
  int lowX = Trunc(fmin(p1.x, p2.x) * unitInv), highX = Trunc(fmax(p1.x, p2.x) * unitInv);
  int lowY = Trunc(fmin(p1.y, p2.y) * unitInv), highY = Trunc(fmax(p1.y, p2.y) * unitInv);
  int centreX = 0, centreY = 0;
  if (nSmooth > 0) {
    centreX = Trunc(g.x * unitInv);
    centreY = Trunc(g.y * unitInv);
    lowX = min(lowX, max(centreX - 1, 0));
    highX = max(highX, min(centreX + 1, xdim));
    lowY = min(lowY, max(centreY - 1, 0));
    highY = max(highY, min(centreY + 1, ydim));
  }
  const int w = highX - lowX + 1, h = highY - lowY + 1;
  if (w * h > MAX_RANGES) {
    printf("Error: hits size out of bound. x = %d, y = %d\n", w, h);
    return;
  }
  Range hits[MAX_RANGES];
  for (int k = 0; k < w * h; ++k) { hits[k].low = INVALID; hits[k].high = -INVALID; }
  if (nSmooth > 0) AddRange2(&hits[(centreX - lowX) + w * (centreY - lowY)], Trunc(g.z * unitInv));
  const float step = unitZ;
  const float3 v = n * (step * unitInv);
  for (int direction = 0; direction < 2; ++direction) {
    const float sign = direction == 0 ? 1.0f : -1.0f;
    const float length = direction == 0 ? lengthFront : lengthBack;
    float3 r = g * unitInv;
    for (float travelled = 0.0f; travelled < length; travelled += step) {
      const int cx = clamp(Trunc(r.x), lowX, highX), cy = clamp(Trunc(r.y), lowY, highY);
      AddRange2(&hits[(cx - lowX) + w * (cy - lowY)], Trunc(r.z));
      r += sign * v;
      if (travelled + step == travelled) break;
    }
  }
  for (int x = w - 1; x >= 0; --x) {
    for (int y = h - 1; y >= 0; --y) {
      const Range r = hits[x + w * y];
      if (!IsValid(r)) continue;
      if (x + 1 < w) AddRange1(r, &hits[x + 1 + w * y]);
      if (x + 1 < w && y + 1 < h) AddRange1(r, &hits[x + 1 + w * (y + 1)]);
      if (y + 1 < h) AddRange1(r, &hits[x + w * (y + 1)]);
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Range r = hits[x + w * y];
      if (!IsValid(r)) continue;
      const int gx = lowX + x, gy = lowY + y;
      if (gx < 0 || gx >= xdim || gy < 0 || gy >= ydim) continue;
      const int zmin = max(0, r.low), zmax = min(zdim - 1, r.high + 1);
      const float cornerX = xorigin + (float)gx * unitX, cornerY = yorigin + (float)gy * unitY;
      for (int z = zmin; z <= zmax; ++z) {
        const float cornerZ = zorigin + (float)z * unitZ;
        const float d = (cornerX - p.x) * n.x + (cornerY - p.y) * n.y + (cornerZ - p.z) * n.z;
        const int value = Trunc(clamp(d * rampHalfWidthInv, -1.0f, 1.0f) * (float)MAX_SHORT);
        float weight = q;
        if (d > rampHalfWidth)
          weight *= fmax(0.0f, 1.0f - (d - rampHalfWidth) * extraFrontInv);
        else if (d < -rampHalfWidth)
          weight *= fmax(0.0f, 1.0f - (-rampHalfWidth - d) * extraBackInv);
        const int confidence = Trunc((float)CONFIDENCE_MULTIPLIER * weight);
        if (confidence == 0) continue;
        const int i = z * xdim * ydim + gy * xdim + gx;
        atomic_add(&valueAndConfs[2 * i], value * confidence);
        atomic_add(&valueAndConfs[2 * i + 1], confidence);
        atomic_add(&colors[3 * i], (uint)((int)pt.cx * confidence));
        atomic_add(&colors[3 * i + 1], (uint)((int)pt.cy * confidence));
        atomic_add(&colors[3 * i + 2], (uint)((int)pt.cz * confidence));
      }
    }
  }
}

// Averages of the sums, one work item per voxel; unobserved voxels read 0.
__kernel void PrepareVoxelTextures(__global const int* valueAndConfs, __global const uint* colors, int xdim,
                                   int ydim, int zdim, __write_only image3d_t valueAndConfImage,
                                   __write_only image3d_t colorImage) {
  const int x = get_global_id(0), y = get_global_id(1), z = get_global_id(2);
  if (x >= xdim || y >= ydim || z >= zdim) return;
  const int i = z * xdim * ydim + y * xdim + x;
  const int conf = valueAndConfs[2 * i + 1];
  const float value = conf != 0 ? (float)(valueAndConfs[2 * i] / conf) : 0.0f;
  write_imagef(valueAndConfImage, (int4)(x, y, z, 0), (float4)(value, (float)conf, 0.0f, 0.0f));
  float4 colour = (float4)(0.0f);
  if (conf != 0) {
    const uint c = (uint)conf;
    colour = (float4)((float)(colors[3 * i] / c), (float)(colors[3 * i + 1] / c), (float)(colors[3 * i + 2] / c), 0.0f);
  }
  write_imagef(colorImage, (int4)(x, y, z, 0), colour);
}
)CLC";

}  // namespace quarra::occ_grid_programs
