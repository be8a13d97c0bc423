R"CLSRC(
// Root coefficient and up-sampling of the accumulated solution.
// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeRootNodeKaiValue(void) {}
__kernel void upsampleCoarserAccumulationVector(void) {}
)CLSRC"
