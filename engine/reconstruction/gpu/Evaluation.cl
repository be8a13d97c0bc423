R"CLSRC(
// Iso-value, corner values and the matrix rows.
// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeIsovalue(void) {}
__kernel void computeVerticesValues(void) {}
__kernel void computeVerticesDerivatives(void) {}
__kernel void computeNode2NBRColAndMatValue2(void) {}
)CLSRC"
