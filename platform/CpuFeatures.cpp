#include <cpuid.h>

#include <atomic>

#include "platform/Os.h"

namespace os {
namespace {

std::atomic<int> g_features{0};
std::atomic<int> g_hasAvx{-1};  // -1: not read yet

}  // namespace

void DetectCpuFeatures() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  int bits = 0;
  const bool leaf7 = __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0;
  if (leaf7 && (b & (1u << 16))) {
    bits = 7;
  } else if (leaf7 && (b & (1u << 5))) {
    bits = 3;
  } else if (__get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 28))) {
    bits = 1;
  }
  if (bits == 0) {
    g_features.store(0);
  } else {
    g_features.fetch_or(bits);
  }
}

int CpuFeatures() { return g_features.load(); }

bool HasAvx() {
  int cached = g_hasAvx.load();
  if (cached < 0) {
    const int fresh = g_features.load() & 1;
    g_hasAvx.compare_exchange_strong(cached, fresh);
    cached = g_hasAvx.load();
  }
  return cached == 1;
}

void OverrideCpuFeaturesForTesting(int bits) {
  g_features.store(bits);
  g_hasAvx.store(bits & 1);
}

}  // namespace os
