#pragma once
// The nine OpenCL sources of the GPU reconstruction and the five programs they form.
#include <array>
#include <vector>

namespace quarra::gpupoisson {

// Sources in table order: 0 and 1 octree, 2 to 5 poisson, 6 mc, 7 lut, 8 sortRadix.
const std::array<const char*, 9>& KernelSources();

enum class ProgramId : int { Octree = 0, Poisson = 1, Mc = 2, Lut = 3, SortRadix = 4 };
inline constexpr std::array<const char*, 5> kProgramNames = {"octree", "poisson", "mc", "lut", "sortRadix"};

// Table positions of the sources of one program.
std::vector<int> ProgramSources(ProgramId program);

}  // namespace quarra::gpupoisson
