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

// Placeholder until the stage lands; it keeps the program's kernel name.
__kernel void upsampleCoarserAccumulationVector(void) {}
)CLSRC"
