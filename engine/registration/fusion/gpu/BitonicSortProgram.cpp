#include "engine/registration/fusion/gpu/OccGridPrograms.h"

namespace quarra::occ_grid_programs {

// Bitonic sort of int data held as int4, one int4 per work item. A work group's
// block (4 x group size ints) is sorted in local memory; the steps of a stage whose
// partners lie further apart than a block work in global memory. Element i of stage
// k goes up when (i & k) == 0; the last stage takes the requested direction.
const char* const kBitonicSortSource = R"CLC(
inline void Exchange(__local int* s, int a, int b, bool up) {
  const int x = s[a], y = s[b];
  if ((x > y) == up) { s[a] = y; s[b] = x; }
}
inline void Load(__global const int4* data, __local int4* scratch) {
  scratch[get_local_id(0)] = data[get_global_id(0)];
  barrier(CLK_LOCAL_MEM_FENCE);
}
inline void Store(__global int4* data, __local int4* scratch) {
  barrier(CLK_LOCAL_MEM_FENCE);
  data[get_global_id(0)] = scratch[get_local_id(0)];
}
// Steps from + ... 1 of stage k inside the block; direction: 1 up, 0 down, -1 by (i & k).
void BlockSteps(__local int* s, int k, int from, int direction) {
  const int block = 4 * (int)get_local_size(0), first = 4 * (int)(get_group_id(0) * get_local_size(0));
  for (int j = from; j > 0; j >>= 1) {
    for (int p = (int)get_local_id(0); p < block / 2; p += (int)get_local_size(0)) {
      const int a = 2 * j * (p / j) + (p % j);
      const bool up = direction < 0 ? (((first + a) & k) == 0) : direction == 1;
      Exchange(s, a, a + j, up);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
}
inline void GlobalStep(__global int* d, int j, int k, int direction) {
  for (int p = 2 * (int)get_global_id(0); p < 2 * (int)get_global_id(0) + 2; ++p) {
    const int a = 2 * j * (p / j) + (p % j);
    const bool up = direction < 0 ? ((a & k) == 0) : direction == 1;
    const int x = d[a], y = d[a + j];
    if ((x > y) == up) { d[a] = y; d[a + j] = x; }
  }
}

__kernel void BitonicSortInit(__global int4* data, __local int4* scratch) {
  Load(data, scratch);
  __local int* s = (__local int*)scratch;
  const int block = 4 * (int)get_local_size(0);
  for (int k = 2; k <= block; k <<= 1) BlockSteps(s, k, k / 2, -1);
  Store(data, scratch);
}
// The first step of stage highStage (partners highStage / 2 apart), in global memory.
__kernel void BitonicSortStageZero(__global int4* data, __local int4* scratch, int highStage) {
  GlobalStep((__global int*)data, highStage / 2, highStage, -1);
}
// Step `stage` (partners that far apart) of stage highStage, in global memory.
__kernel void BitonicSortStageN(__global int4* data, __local int4* scratch, int stage, int highStage) {
  GlobalStep((__global int*)data, stage, highStage, -1);
}
// The steps of stage `stage` that stay inside a block; direction 1 up, 0 down, or by
// position when negative.
__kernel void BitonicSortMerge(__global int4* data, __local int4* scratch, int stage, int direction) {
  Load(data, scratch);
  BlockSteps((__local int*)scratch, stage, 2 * (int)get_local_size(0), direction);
  Store(data, scratch);
}
// The in-block steps of the last stage, every block in the one direction.
__kernel void BitonicSortMergeLast(__global int4* data, __local int4* scratch, int direction) {
  Load(data, scratch);
  BlockSteps((__local int*)scratch, 0, 2 * (int)get_local_size(0), direction);
  Store(data, scratch);
}
)CLC";

}  // namespace quarra::occ_grid_programs
