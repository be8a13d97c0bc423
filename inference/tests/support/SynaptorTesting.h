#pragma once
// Helpers for the inference tests: log capture, the lookup and clock seams, small
// images and tiny ONNX networks built in memory.
#include <cstdint>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <spdlog/sinks/ostream_sink.h>

namespace quarra::testing {

// Collects what the library logs while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::string Text() const;
    bool Contains(const std::string& text) const;

private:
    std::shared_ptr<std::ostringstream> stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Replaces the linked network table while it lives: ids in `replaced` return those
// bytes, ids in `removed` nothing, every other id its linked blob.
class ScopedNetworks {
public:
    ScopedNetworks(std::map<int, std::vector<unsigned char>> replaced, std::vector<int> removed);
    ~ScopedNetworks();

private:
    std::shared_ptr<std::map<int, std::vector<unsigned char>>> replaced_;
};

// Makes the device clock return these nanosecond readings in turn (then the last one).
class ScopedClock {
public:
    explicit ScopedClock(std::vector<std::int64_t> readings);
    ~ScopedClock();
    int Reads() const { return *reads_; }

private:
    std::shared_ptr<int> reads_;
};

cv::Mat Solid(int cols, int rows, cv::Vec3b rgb);
inline const cv::Vec3b kRed{255, 0, 0};
inline const cv::Vec3b kGrey{128, 128, 128};

// A classification network with the expected input whose output is `scores`,
// whatever the image.
std::vector<unsigned char> FixedScoreClassifier(const std::vector<float>& scores);
// A segmentation network with the expected input whose output always holds
// 128 x 128 values, whatever the input size.
std::vector<unsigned char> FixedSizeSegmenter();

}  // namespace quarra::testing
