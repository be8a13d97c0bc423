/*
 * Times range-imaging frames and exports them as JSON. A frame goes through BeginFrame, EndFrame
 * and then, if it gave a view, AddFrame, which stores the duration EndFrame left behind. Finish
 * sums the stored durations before ToJson writes the total.
 */
#include "engine/imaging/RangeImageStatistics.h"

#include <chrono>

#include <nlohmann/json.hpp>

namespace quarra {
namespace {

// 100-nanosecond ticks of a monotonic clock.
std::int64_t Ticks() {
  using Ticks100ns = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  return std::chrono::duration_cast<Ticks100ns>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void RangeImageStatistics::Reset() {
  frameCount_ = 0;
  frames.clear();
  totalDuration = 0.0f;
}

float RangeImageStatistics::Finish() {
  // A second call without Reset counts the same frames twice.
  for (const FrameRecord& f : frames) totalDuration += f.duration;
  return totalDuration;
}

void RangeImageStatistics::BeginFrame() {
  lastTick_ = Ticks();
  ++frameCount_;
}

// One millisecond is 10,000 ticks, so 166,000 ticks give 16.6.
void RangeImageStatistics::EndFrame() { lastDuration_ = static_cast<float>(Ticks() - lastTick_) / 10'000.0f; }

// Frames without a view leave gaps in the ids, such as 1, 3.
void RangeImageStatistics::AddFrame(std::int32_t points) { frames.push_back({frameCount_, lastDuration_, points}); }

void RangeImageStatistics::ToJson(nlohmann::json& out) const {
  out = nlohmann::json::object();
  nlohmann::json list = nlohmann::json::array();
  for (const FrameRecord& f : frames) {
    list.push_back({{"id", static_cast<std::uint32_t>(f.id)},
                    {"duration (ms)", static_cast<double>(f.duration)},
                    {"points", static_cast<std::uint32_t>(f.points)}});
  }
  out["RangeImageStatistics"] = {{"total duration (ms)", static_cast<double>(totalDuration)},
                                 {"decoded frames", static_cast<std::uint64_t>(frames.size())},
                                 {"frames", std::move(list)}};
}

}  // namespace quarra
