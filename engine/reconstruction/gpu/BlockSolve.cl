R"CLSRC(
// Blocked solve of one depth.
// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeNode2BlockFlag(void) {}
__kernel void computeBlockNodes(void) {}
__kernel void computeNode2NBRNumInBlocks(void) {}
__kernel void setBlockBValues(void) {}
__kernel void copyBlockKaiValues(void) {}
__kernel void computeSlice2NodeNum(void) {}
__kernel void computeNode2ScreenedTerm(void) {}
__kernel void updateDivergenceVectorBInBlocks(void) {}
)CLSRC"
