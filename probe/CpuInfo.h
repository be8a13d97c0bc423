// Processor identification read with the cpuid instruction, once, when the plug-in is
// loaded. Only the brand string is reported to the installer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rigscout {

class CpuInfo {
 public:
  using Leaf = std::array<std::uint32_t, 4>;  // EAX, EBX, ECX, EDX

  CpuInfo();

  std::uint32_t highest_standard_leaf() const { return highest_standard_; }
  std::uint32_t highest_extended_leaf() const { return highest_extended_; }
  const std::vector<Leaf>& standard_leaves() const { return standard_; }
  const std::vector<Leaf>& extended_leaves() const { return extended_; }
  const std::string& vendor() const { return vendor_; }
  bool is_intel() const { return intel_; }
  bool is_amd() const { return amd_; }
  const Leaf& leaf1() const { return leaf1_; }
  const Leaf& leaf7() const { return leaf7_; }
  const Leaf& leaf81() const { return leaf81_; }
  // Empty when the processor has no brand leaves.
  const std::string& brand() const { return brand_; }

 private:
  std::uint32_t highest_standard_ = 0;
  std::uint32_t highest_extended_ = 0;
  std::vector<Leaf> standard_;
  std::vector<Leaf> extended_;
  std::string vendor_;
  bool intel_ = false;
  bool amd_ = false;
  Leaf leaf1_{};
  Leaf leaf7_{};
  Leaf leaf81_{};
  std::string brand_;
};

// The object built when the library was loaded.
const CpuInfo& loaded_cpu_info();

}  // namespace rigscout
