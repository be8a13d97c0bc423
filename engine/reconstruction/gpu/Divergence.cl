R"CLSRC(
// Weighted samples, node vectors and divergence.
// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeMaxDepthWeightedSamples(void) {}
__kernel void computeNonMaxDepthWeightedSamples(void) {}
__kernel void finalizeWeightedSamples(void) {}
__kernel void computeMaxDepthNodeVector(void) {}
__kernel void computeNonMaxDepthNodeVector(void) {}
__kernel void smoothNodeVector1D(void) {}
__kernel void computeDivVectorB(void) {}
)CLSRC"
