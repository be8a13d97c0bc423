#pragma once
// The nearest decoded stripes on either side of a column in one row of the stripe
// map, in a scalar form and an AVX form compiled with a function target attribute
// (the rest of the library stays baseline x86-64). The AVX form may only be called
// when the processor has AVX. Both make the same comparisons, so they give the same
// cells.
namespace quarra::stripe_neighbours {

struct Neighbours {
  int left = -1;
  int right = -1;
};

// Over n cells (a code below 0, or no number, marks an empty one): left is the first
// cell of the largest column at or before col, right the first cell other than left
// of the smallest column at or after col; -1 when there is none.
Neighbours FindScalar(const float* codes, const float* columns, int n, float col);
Neighbours FindAvx(const float* codes, const float* columns, int n, float col);

// The AVX form when the processor has AVX, otherwise the scalar one.
Neighbours Find(const float* codes, const float* columns, int n, float col);

}  // namespace quarra::stripe_neighbours
