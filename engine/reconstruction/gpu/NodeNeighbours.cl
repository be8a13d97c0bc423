R"CLSRC(
// Node neighbours, coordinates, centres, corners and edges.
// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeNodeNeighbors(void) {}
__kernel void computeNodeKeyXYZ(void) {}
__kernel void computeNodeRealCenter(void) {}
__kernel void computeNode2VerticesOwned(void) {}
__kernel void buildVertices(void) {}
__kernel void computeNode2EdgesOwned(void) {}
__kernel void buildEdges(void) {}
)CLSRC"
