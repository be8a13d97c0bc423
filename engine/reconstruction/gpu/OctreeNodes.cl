R"CLSRC(
// Octree construction.
// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void markUniqueSampleKeys(void) {}
__kernel void augmentNonMaxDepthUniqueNodeArray(void) {}
__kernel void buildNonMaxDepthUniqueNodeArray(void) {}
__kernel void buildMaxDepthUniqueNodeArrayKeyPidx(void) {}
__kernel void buildMaxDepthUniqueNodeArrayPnum(void) {}
__kernel void computeSample8NBR(void) {}
__kernel void finalizeMaxDepthUniqueNodeArray(void) {}
__kernel void finalizeNonMaxDepthUniqueNodeArray(void) {}
__kernel void computeNodeNumsAndParentKey(void) {}
__kernel void initializeNodeArray(void) {}
__kernel void setUniqueNodesInNodeArrayForMaxDepth(void) {}
__kernel void setUniqueNodesInNodeArrayForNonMaxDepth(void) {}
__kernel void finalizeNodeArray(void) {}
)CLSRC"
