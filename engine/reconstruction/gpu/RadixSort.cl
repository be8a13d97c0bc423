R"CLSRC(
// Radix sort of 64-bit keys, _BITS bits per pass into _RADIX buckets. With TRANSPOSE
// the j-th key of item r lies at j x (items in all groups) + r, so that neighbouring
// items read neighbouring addresses.
#ifndef _BITS
#define _BITS 5
#endif
#ifndef _RADIX
#define _RADIX (1 << _BITS)
#endif

inline uint digitOf(ulong key, int pass) { return (uint)((key >> (pass * _BITS)) & (_RADIX - 1)); }

inline size_t keyAt(size_t j, size_t row, size_t rows, size_t perItem) {
#ifdef TRANSPOSE
  return j * rows + row;
#else
  return row * perItem + j;
#endif
}

// Per item the digit counts of its keys, stored digit-major: [I x (digit x G + group) + item].
__kernel void histogram(__global const ulong* keys, __global uint* histograms, int pass,
                        __local uint* loc, uint n) {
  const size_t item = get_local_id(0), group = get_group_id(0);
  const size_t I = get_local_size(0), G = get_num_groups(0), rows = G * I;
  const size_t perItem = n / rows, row = group * I + item;
  for (int d = 0; d < _RADIX; ++d) loc[d * I + item] = 0;
  for (size_t j = 0; j < perItem; ++j) loc[digitOf(keys[keyAt(j, row, rows, perItem)], pass) * I + item]++;
  for (int d = 0; d < _RADIX; ++d) histograms[I * (d * G + group) + item] = loc[d * I + item];
}

// Every item writes its keys, in order, to the next free position of their digit.
__kernel void reorder(__global const ulong* keysIn, __global ulong* keysOut,
                      __global const uint* histograms, int pass, __local uint* loc, uint n) {
  const size_t item = get_local_id(0), group = get_group_id(0);
  const size_t I = get_local_size(0), G = get_num_groups(0), rows = G * I;
  const size_t perItem = n / rows, row = group * I + item;
  for (int d = 0; d < _RADIX; ++d) loc[d * I + item] = histograms[I * (d * G + group) + item];
  for (size_t j = 0; j < perItem; ++j) {
    const ulong key = keysIn[keyAt(j, row, rows, perItem)];
    const uint p = loc[digitOf(key, pass) * I + item]++;
    keysOut[keyAt(p % perItem, p / perItem, rows, perItem)] = key;
  }
}

// Reads nbrow rows of nbcol values and writes them column by column, a tile of
// tilesize x tilesize values at a time through local memory.
__kernel void transpose(__global const ulong* in, __global ulong* out, uint nbcol, uint nbrow,
                        __local ulong* block, int tilesize) {
  const size_t rowBlock = get_global_id(0) * tilesize;
  const size_t col = get_global_id(1);
  const size_t lid = get_local_id(1);
  for (int k = 0; k < tilesize; ++k) block[k * tilesize + lid] = in[(rowBlock + k) * nbcol + col];
  barrier(CLK_LOCAL_MEM_FENCE);
  const size_t colBlock = get_group_id(1) * tilesize;
  for (int k = 0; k < tilesize; ++k)
    out[(colBlock + k) * nbrow + rowBlock + lid] = block[lid * tilesize + k];
}
)CLSRC"
