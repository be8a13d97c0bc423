#include <cpuid.h>

#include <atomic>
#include <mutex>

#include "platform/Os.h"

namespace os {
namespace {

std::atomic<int> g_features{0};
std::atomic<int> g_hasAvx{-1};  // -1: not read yet

int ReadProcessorBits() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool leaf7 = __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0;
  if (leaf7 && (b & (1u << 16))) return 7;
  if (leaf7 && (b & (1u << 5))) return 3;
  if (__get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 28))) return 1;
  return 0;
}

// The bits are read from the processor before anyone can ask for them: a host may
// call a matrix export before it initialises an engine, and that first answer is
// kept for the life of the process.
void EnsureDetected() {
  static std::once_flag once;
  std::call_once(once, [] { g_features.fetch_or(ReadProcessorBits()); });
}

}  // namespace

void DetectCpuFeatures() {
  EnsureDetected();
  const int bits = ReadProcessorBits();
  if (bits == 0) {
    g_features.store(0);
  } else {
    g_features.fetch_or(bits);
  }
}

int CpuFeatures() {
  EnsureDetected();
  return g_features.load();
}

bool HasAvx() {
  int cached = g_hasAvx.load();
  if (cached < 0) {
    const int fresh = CpuFeatures() & 1;
    g_hasAvx.compare_exchange_strong(cached, fresh);
    cached = g_hasAvx.load();
  }
  return cached == 1;
}

void OverrideCpuFeaturesForTesting(int bits) {
  EnsureDetected();  // so that a later first use does not add the processor's bits
  g_features.store(bits);
  g_hasAvx.store(bits & 1);
}

}  // namespace os
