R"CLSRC(
// Surface extraction, trimming and colour.
// Placeholders until the stage lands; they keep the program's kernel names.
__kernel void computeTrimmedMeshTriangles(void) {}
__kernel void computeTrimmedMeshVertices(void) {}
__kernel void markNewMeshTriangle(void) {}
__kernel void computeColoredMesh(void) {}
__kernel void computeMeshVertex2OwnerNode(void) {}
__kernel void computeVexNums(void) {}
__kernel void computeTriNums(void) {}
__kernel void computeVertexNeighbors(void) {}
__kernel void computeVerticesCalDeri(void) {}
__kernel void computeEdgesNonzeroVexNums(void) {}
__kernel void computeMeshVertices(void) {}
__kernel void computeMeshTriangles(void) {}
)CLSRC"
