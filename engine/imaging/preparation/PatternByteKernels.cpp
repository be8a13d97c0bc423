// Scalar forms of the byte row kernels: the reference the AVX2 forms must
// match, and the path on processors without AVX2.
#include "engine/imaging/preparation/PatternByteKernels.h"

#include "engine/imaging/preparation/WindowRow.h"
#include "platform/Os.h"

namespace quarra::pattern_kernels {
namespace {

using u8 = std::uint8_t;

inline u8 Max(u8 a, u8 b) { return a < b ? b : a; }
inline u8 Min(u8 a, u8 b) { return b < a ? b : a; }

// Both differences are taken before either output is written, so the outputs may be the inputs
// themselves.
void SuppressPair(const u8* a, const u8* b, u8* outA, u8* outB, int n) {
  for (int i = 0; i < n; ++i) {
    const u8 low = Min(a[i], b[i]);
    // low is the smaller of the two, so neither difference wraps and at least one is 0. With 91
    // and 87 the first keeps 4; with 90 and 87 both become 0.
    const u8 na = a[i] - low, nb = b[i] - low;
    outA[i] = na < 4 ? 0 : na;
    outB[i] = nb < 4 ? 0 : nb;
  }
}

void SubtractClip(const u8* a, const u8* d, u8* out, int n) {
  for (int i = 0; i < n; ++i) {
    // Compared first because a negative difference would wrap in a byte: 5 - 7 would become 254
    // and pass the threshold.
    const u8 t = a[i] > d[i] ? a[i] - d[i] : 0;
    out[i] = t < 3 ? 0 : t;
  }
}

void AddKept(const u8* s, const u8* o, const u8* t, const u8* p, u8* out, int n) {
  for (int i = 0; i < n; ++i) {
    const int sum = (o[i] < 3 ? 0 : s[i]) + (p[i] < 3 ? 0 : t[i]);
    out[i] = static_cast<u8>(sum > 255 ? 255 : sum);
  }
}

void Lookup(const u8* in, const float* table, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = table[in[i]];
}

void Reverse(const u8* in, u8* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = in[n - 1 - i];
}

}  // namespace

const ByteKernels& ScalarByteKernels() {
  // The order must follow the members of ByteKernels; the max and min rows have the same type, so
  // swapping them would still compile.
  static const ByteKernels k{
      WindowRow<u8, Max>, WindowRow<u8, Min>, SuppressPair, SubtractClip, AddKept, Lookup, Reverse};
  return k;
}

const ByteKernels& BestByteKernels() { return (os::CpuFeatures() & 2) ? Avx2ByteKernels() : ScalarByteKernels(); }

}  // namespace quarra::pattern_kernels
