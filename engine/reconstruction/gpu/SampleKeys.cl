R"CLSRC(
// Sample keys: the Morton code of the finest cell above a 31-bit sample index.
__kernel void computeSampleKeys(__global const float* sample, __global ulong* keys,
                                __global const float* boundary, float leafSize, int maxDepth,
                                uint nbSamples) {
  const uint i = get_global_id(0);
  if (i >= nbSamples) return;
  // A sample on the cube's upper face belongs to the last cell, not to a wrapped one.
  const uint last = (1u << maxDepth) - 1u;
  ulong nodeKey = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const float cell = (sample[6 * i + axis] - boundary[2 * axis]) / leafSize;
    const uint id = min((uint)max(cell, 0.0f), last);
    for (int k = 0; k < maxDepth; ++k)
      nodeKey |= (ulong)((id >> k) & 1u) << (3 * k + 2 - axis);
  }
  keys[i] = ((nodeKey << 31) & 0xFFFFFFFF80000000UL) | (ulong)(i & 0x7FFFFFFFu);
}

// Rewrites samples and colours in key order; each key then carries its own position.
__kernel void finalizeSamples(__global float* samplesOut, __global uchar* sampleColorOut,
                              __global const float* samplesIn, __global const uchar* sampleColorIn,
                              __global ulong* sampleKeys, uint nbSamples) {
  const uint g = get_global_id(0);
  if (g >= nbSamples) return;
  const ulong key = sampleKeys[g];
  const uint s = (uint)(key & 0x7FFFFFFFUL);
  for (int k = 0; k < 6; ++k) samplesOut[6 * g + k] = samplesIn[6 * s + k];
  for (int k = 0; k < 3; ++k) sampleColorOut[3 * g + k] = sampleColorIn[3 * s + k];
  sampleKeys[g] = (key & 0xFFFFFFFF80000000UL) | (ulong)(g & 0x7FFFFFFFu);
}
)CLSRC"
