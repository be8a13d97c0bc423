#pragma once
// The scalar 3 by 3 window of the pattern filters over one row, for any pixel type:
// out[c] = Pick over the window for 1 <= c <= w - 2; out[0] and out[w - 1] are mid's
// own. Pick (a maximum or a minimum) is exact, so the order of the picks is free.
namespace quarra::pattern_kernels {

template <typename T, T (*Pick)(T, T)>
void WindowRow(const T* up, const T* mid, const T* down, T* out, int w) {
  out[0] = mid[0];
  out[w - 1] = mid[w - 1];
  for (int c = 1; c < w - 1; ++c) {
    T m = Pick(Pick(up[c - 1], up[c]), up[c + 1]);
    m = Pick(m, Pick(Pick(mid[c - 1], mid[c]), mid[c + 1]));
    out[c] = Pick(m, Pick(Pick(down[c - 1], down[c]), down[c + 1]));
  }
}

}  // namespace quarra::pattern_kernels
