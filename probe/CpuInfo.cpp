/*
 * Runs cpuid over the standard and extended leaves in the constructor and keeps the raw registers,
 * the vendor, three picked leaves and the brand text. loaded_cpu_info() holds the one shared
 * object, and a namespace-scope reference forces it into being at load time, so later callers only
 * read it.
 */
#include "probe/CpuInfo.h"

#include <cpuid.h>

#include <cstring>

namespace rigscout {
namespace {

constexpr std::uint32_t kExtendedBase = 0x80000000u;
constexpr std::uint32_t kLastBrandLeaf = 0x80000004u;
// Real processors report a few dozen leaves; a bogus answer must not make us
// allocate gigabytes.
constexpr std::uint32_t kMaxLeaves = 256;

CpuInfo::Leaf query(std::uint32_t leaf) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, 0, a, b, c, d);
  return {a, b, c, d};
}

}  // namespace

CpuInfo::CpuInfo() {
  const Leaf leaf0 = query(0);
  highest_standard_ = leaf0[0];
  char vendor[13] = {};
  // The vendor text lies in EBX, EDX, ECX in that order, hence the indices 1, 3, 2.
  std::memcpy(vendor + 0, &leaf0[1], 4);
  std::memcpy(vendor + 4, &leaf0[3], 4);
  std::memcpy(vendor + 8, &leaf0[2], 4);
  vendor_ = vendor;
  intel_ = vendor_ == "GenuineIntel";
  amd_ = vendor_ == "AuthenticAMD";

  for (std::uint32_t i = 0; i <= highest_standard_ && i < kMaxLeaves; ++i) {
    standard_.push_back(query(i));
  }
  if (standard_.size() > 1) {
    leaf1_ = standard_[1];
  }
  if (highest_standard_ >= 7 && standard_.size() > 7) {
    leaf7_ = standard_[7];
  }

  highest_extended_ = query(kExtendedBase)[0];
  if (highest_extended_ >= kExtendedBase) {
    for (std::uint32_t i = kExtendedBase; i <= highest_extended_ && i - kExtendedBase < kMaxLeaves; ++i) {
      extended_.push_back(query(i));
    }
  }
  if (extended_.size() > 1) {
    leaf81_ = extended_[1];
  }
  if (highest_extended_ >= kLastBrandLeaf && extended_.size() > 4) {
    char brand[49] = {};
    // Leaves 0x80000002 to 0x80000004 sit at indices 2 to 4 with 16 bytes each: 48 in all, and the
    // 49th byte stays zero.
    for (int k = 0; k < 3; ++k) {
      std::memcpy(brand + 16 * k, extended_[2 + k].data(), 16);
    }
    brand_ = brand;
  }
}

const CpuInfo& loaded_cpu_info() {
  static const CpuInfo info;
  return info;
}

// Built while the library is loaded, not on the first question.
namespace {
[[maybe_unused]] const CpuInfo& g_built_at_load = loaded_cpu_info();
}

}  // namespace rigscout
