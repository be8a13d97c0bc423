#pragma once
// Greedy weighted set cover of elements (faces or voxels) by views: each pass takes
// the view whose newly covered elements times its quality score highest, until no
// view adds more than `minimumGain` elements. Ties go to the lower view id.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace quarra {

// True when the caller asks the texturing to stop; null never stops.
using TextureStopCheck = std::function<bool()>;

// `coverage`: view id -> its element indices (0 .. elementCount - 1). Views missing
// from `qualities` are added with quality 0 and never chosen. `output` receives the
// chosen ids in ascending order. False, with `output` unchanged, on a stop request.
bool SelectViewsGreedy(std::int32_t elementCount,
                       const std::map<std::int32_t, std::vector<std::int32_t>>& coverage,
                       std::map<std::int32_t, float>& qualities, std::int32_t minimumGain,
                       std::vector<std::int32_t>& output, const TextureStopCheck& stop = {});

}  // namespace quarra
