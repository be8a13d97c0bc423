#pragma once
// The steps around the networks that run on every frame, done in buffers kept from one
// call to the next so that a warm frame allocates nothing here. Internal to the library.
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quarra::synaptor {

// Writes an 8-bit 3-channel image as three float planes, one after another, each
// pixel as (value - mean[c]) * scale[c] in single precision.
void FillPlanarInput(const cv::Mat& image, const float mean[3], const float scale[3], float* planes);

// Bilinear resize of 8-bit images in the fixed-point arithmetic of OpenCV's
// INTER_LINEAR resize, so the output is the same to the bit, with the tables and row
// buffers kept between calls. `dst` is (re)created only when its size or type differ.
class LinearResizer {
public:
    void Resize(const cv::Mat& src, cv::Mat& dst, cv::Size size);

private:
    std::vector<int> xofs;       // first source element of each destination element
    std::vector<short> xweight;  // its two weights
    std::vector<int> row0;       // the two source rows resized horizontally
    std::vector<int> row1;
};

// Erodes a binary 8-bit mask once with a 3 x 3 square, where pixels outside the image
// never erode, then clears every 8-connected component of the result whose area is
// not above `minKeptArea`.
class MaskCleaner {
public:
    void Clean(cv::Mat& mask, int minKeptArea);

private:
    std::vector<unsigned char> source;
    std::vector<unsigned char> visited;
    std::vector<int> component;  // pixel indices of the component being filled
};

}  // namespace quarra::synaptor
