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

// The scalar steps over cells [from, n), given the neighbours found before `from`
// (the AVX form runs them on the cells past its last whole group of eight).
inline void ScanLeft(const float* codes, const float* columns, int from, int n, float col, Neighbours& r) {
  float e = r.left >= 0 ? columns[r.left] : 0.0f;
  for (int p = from; p < n; ++p) {
    if (!(codes[p] >= 0.0f)) continue;
    const float c = columns[p];
    if (c <= col && (r.left < 0 || c > e)) {
      r.left = p;
      e = c;
    }
  }
}
inline void ScanRight(const float* codes, const float* columns, int from, int n, float col, Neighbours& r) {
  float d = r.right >= 0 ? columns[r.right] : 0.0f;
  for (int p = from; p < n; ++p) {
    if (p == r.left || !(codes[p] >= 0.0f)) continue;
    const float c = columns[p];
    if (c >= col && (r.right < 0 || c < d)) {
      r.right = p;
      d = c;
    }
  }
}

// The AVX form when the processor has AVX, otherwise the scalar one.
Neighbours Find(const float* codes, const float* columns, int n, float col);

}  // namespace quarra::stripe_neighbours
