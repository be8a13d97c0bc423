R"CLSRC(
// Copies a table into local memory with a stride of the group size, so that any group
// size copies all of it; the caller passes a local barrier before reading.
void copyTableToLocal(__local int* to, __global const int* from, int n) {
  for (int i = (int)get_local_id(0); i < n; i += (int)get_local_size(0)) to[i] = from[i];
}

// The three tables of the parent-derived lookup, copied by every kernel that uses it.
void copyNeighbourTables(__local int* lParent, __local int* lChild, __local int* lRing1,
                         __global const int* lutParent, __global const int* lutChild,
                         __global const int* ring1Index, int lutSize) {
  copyTableToLocal(lParent, lutParent, lutSize);
  copyTableToLocal(lChild, lutChild, lutSize);
  copyTableToLocal(lRing1, ring1Index, 27);
}

// The same-depth neighbour of a node (depth 1 or more) at 5x5x5 slot m, found through
// the parent's 3x3x3 list: -1 when the neighbour's parent is absent or has no children.
int neighbourAt(int node, int m, __global const int* parent, __global const int* children,
                __global const ulong* key, __global const int* neighbor, __local const int* lutParent,
                __local const int* lutChild) {
  const int c = (int)(key[node] & 7UL);
  const int q = neighbor[27 * parent[node] + lutParent[c * 125 + m]];
  if (q == -1) return -1;
  const int first = children[q];
  return first == -1 ? -1 : first + lutChild[c * 125 + m];
}

// The finest-level neighbour of finest node i (level-local) at 5x5x5 slot m, through
// the parent level's 3x3x3 lists and first children (both indexed from the parent
// level's first node, holding whole-array indices): a level-local index or -1.
int finestNeighbourAt(int i, int m, __global const ulong* key, __global const int* parent,
                      __global const int* parentNeighbor, __global const int* parentChildren,
                      __local const int* lutParent, __local const int* lutChild, int offsetMaxDepthParent,
                      int offsetMaxDepth) {
  const int s = (int)(key[i] & 7UL);
  const int q = parentNeighbor[27 * (parent[i] - offsetMaxDepthParent) + lutParent[125 * s + m]];
  if (q == -1) return -1;
  const int first = parentChildren[q - offsetMaxDepthParent];
  return first == -1 ? -1 : first + lutChild[125 * s + m] - offsetMaxDepth;
}
)CLSRC"
