R"CLSRC(
// Root coefficient and up-sampling of the accumulated solution.

// The 1 x 1 system of the root: screening at the mean of all samples plus the root's
// Laplacian against itself.
__kernel void computeRootNodeKaiValue(__global const float* b, __global float* kai,
                                      __global const float* weightedSamples, __global const float* realCenter,
                                      __global const uint* pnum, __global const float* LUTff,
                                      __global const float* LUTdfdf, __global const float* LUTBSPValue,
                                      float screenWeight, float invBSPStep, float invWidth) {
  if (get_global_id(0) != 0) return;
  float beta = 1.0f;
  for (int a = 0; a < 3; ++a)
    beta *= LUTBSPValue[(int)(fabs(weightedSamples[a] - realCenter[a]) * invWidth * invBSPStep)];
  const float screening = beta * beta * (float)pnum[0] * screenWeight;
  const float ff = LUTff[0], dd = LUTdfdf[0];
  const float laplacian = ff * ff * dd * 3.0f;
  kai[0] = b[0] / (screening + laplacian);
}

// The accumulated coarser solution on the nodes of one depth: each node takes its
// parent and the parent's neighbours on its side along each axis, weighted 3/4 or 1/4
// per axis; absent neighbours add nothing. Then the node's own coefficient.
__kernel void upsampleCoarserAccumulationVector(__global const float* previous, __global float* next,
                                                __global const float* kai, __global const ulong* key,
                                                __global const int* parent, __global const int* neighbor,
                                                __global const int* downsampleID, __global const float* downsampleCoef,
                                                __local int* lID, __local float* lCoef, uint offsetParentDepth,
                                                uint offsetThisDepth, uint nbNodesThisDepth) {
  for (int i = (int)get_local_id(0); i < 64; i += (int)get_local_size(0)) lID[i] = downsampleID[i];
  for (int i = (int)get_local_id(0); i < 8; i += (int)get_local_size(0)) lCoef[i] = downsampleCoef[i];
  barrier(CLK_LOCAL_MEM_FENCE);
  const uint g = get_global_id(0);
  if (g >= nbNodesThisDepth) return;
  const uint node = offsetThisDepth + g;
  const int up = parent[node];
  const int c = (int)(key[node] & 7UL);
  float acc = 0.0f;
  for (int i = 0; i < 8; ++i) {
    const int q = neighbor[27 * up + lID[c * 8 + i]];
    if (q != -1) acc += previous[q - (int)offsetParentDepth] * lCoef[i];
  }
  next[g] = acc + kai[node];
}
)CLSRC"
