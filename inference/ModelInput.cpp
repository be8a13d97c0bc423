/*
 * Prepares pixels for a network and tidies a mask: a bilinear resize, a conversion to float
 * planes, and an erosion followed by removal of small components. The steps share no state with
 * one another. The resizer and the cleaner each refill their own scratch vectors on every call, so
 * only capacity carries over, and one object serves one call at a time.
 */
#include "inference/ModelInput.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

namespace quarra::synaptor {

void FillPlanarInput(const cv::Mat& image, const float mean[3], const float scale[3], float* planes) {
    const std::size_t plane = static_cast<std::size_t>(image.rows) * static_cast<std::size_t>(image.cols);
    float* out[3] = {planes, planes + plane, planes + 2 * plane};
    // Runs on across rows without a reset, so the planes are packed even when the image rows carry
    // padding; `planes` needs room for 3 * rows * cols floats.
    std::size_t i = 0;
    for (int r = 0; r < image.rows; ++r) {
        const unsigned char* p = image.ptr<unsigned char>(r);
        for (int c = 0; c < image.cols; ++c, ++i, p += 3) {
            for (int k = 0; k < 3; ++k) {
                out[k][i] = (static_cast<float>(p[k]) - mean[k]) * scale[k];
            }
        }
    }
}

namespace {

// Weights carry 11 fractional bits.
constexpr int kWeightOne = 2048;

// Rounds to the nearest step: 0.25 becomes 512, and 1.0 becomes 2048, which still fits a short.
short Weight(float w) {
    return cv::saturate_cast<short>(w * static_cast<float>(kWeightOne));
}

// Source position of a destination index: the floor of the centre mapped back, and
// the fraction past it.
void SourceOf(int d, double scale, int& s, float& f) {
    // Enlarging 4 pixels to 8 gives scale 0.5: d = 3 maps to 1.25, so s = 1 and f = 0.25, while d
    // = 0 maps to -0.25, so s = -1 and f = 0.75. Callers must handle positions outside the source.
    f = static_cast<float>((d + 0.5) * scale - 0.5);
    s = static_cast<int>(std::floor(f));
    f -= static_cast<float>(s);
}

}  // namespace

void LinearResizer::Resize(const cv::Mat& src, cv::Mat& dst, cv::Size size) {
    CV_Assert(src.depth() == CV_8U && !src.empty() && size.width > 0 && size.height > 0);
    const int cn = src.channels();
    const int sw = src.cols;
    const int sh = src.rows;
    // A direct sw / size.width could round differently in the last bit, and the output has to
    // match OpenCV's exactly.
    const double scaleX = 1.0 / (static_cast<double>(size.width) / sw);
    const double scaleY = 1.0 / (static_cast<double>(size.height) / sh);
    // Same size is a copy and an exact halving is an area mean there: both left to it.
    const bool halving = std::abs(scaleX - 2.0) < DBL_EPSILON && std::abs(scaleY - 2.0) < DBL_EPSILON;
    // Shared pixel data also goes to OpenCV, because creating or writing `dst` below could destroy
    // source rows not yet read.
    if (size == src.size() || halving || src.data == dst.data) {
        cv::resize(src, dst, size, 0.0, 0.0, cv::INTER_LINEAR);
        return;
    }
    dst.create(size, src.type());
    const int width = size.width * cn;
    xofs.resize(width);
    xweight.resize(2 * static_cast<std::size_t>(width));
    int xmax = size.width;  // from here on the right neighbour is past the edge
    for (int dx = 0; dx < size.width; ++dx) {
        int sx = 0;
        float fx = 0.0f;
        SourceOf(dx, scaleX, sx, fx);
        // Left of the first pixel centre, pixel 0 takes the full weight.
        if (sx < 0) {
            fx = 0.0f;
            sx = 0;
        }
        if (sx + 1 >= sw) {
            xmax = std::min(xmax, dx);
            if (sx >= sw - 1) {
                fx = 0.0f;
                sx = sw - 1;
            }
        }
        const short w0 = Weight(1.0f - fx);
        const short w1 = Weight(fx);
        for (int k = 0; k < cn; ++k) {
            // Channels are interleaved, so offsets are per element and the right neighbour lies
            // `cn` elements further on.
            xofs[dx * cn + k] = sx * cn + k;
            xweight[2 * (dx * cn + k)] = w0;
            xweight[2 * (dx * cn + k) + 1] = w1;
        }
    }
    row0.resize(width);
    row1.resize(width);
    const int inner = xmax * cn;
    auto horizontal = [&](const unsigned char* s, int* d) {
        int j = 0;
        for (; j < inner; ++j) {
            d[j] = s[xofs[j]] * xweight[2 * j] + s[xofs[j] + cn] * xweight[2 * j + 1];
        }
        // Reading a right neighbour here would run past the row; the single pixel is multiplied by
        // 2048 to stay on the same scale as the blended elements.
        for (; j < width; ++j) {
            d[j] = s[xofs[j]] * kWeightOne;
        }
    };
    for (int dy = 0; dy < size.height; ++dy) {
        int sy = 0;
        float fy = 0.0f;
        SourceOf(dy, scaleY, sy, fy);
        // Unlike the columns, the weights are left alone at the borders and the row indices are
        // clamped instead: with sy = -1 both buffers hold row 0, and the two weights still add up
        // to the whole.
        const int b0 = Weight(1.0f - fy);
        const int b1 = Weight(fy);
        horizontal(src.ptr<unsigned char>(std::clamp(sy, 0, sh - 1)), row0.data());
        horizontal(src.ptr<unsigned char>(std::clamp(sy + 1, 0, sh - 1)), row1.data());
        unsigned char* out = dst.ptr<unsigned char>(dy);
        // Each term drops 4 bits before and 16 after its product, as the vector code
        // that sets the result does; the sum is rounded in the last 2.
        for (int x = 0; x < width; ++x) {
            // White at full weight: 255 * 2048 = 522240, shifted to 32640, times 2048 and shifted
            // to 1020, then (1020 + 2) >> 2 = 255. The products stay well inside an int.
            out[x] = static_cast<unsigned char>(
                (((b0 * (row0[x] >> 4)) >> 16) + ((b1 * (row1[x] >> 4)) >> 16) + 2) >> 2);
        }
    }
}

void MaskCleaner::Clean(cv::Mat& mask, int minKeptArea) {
    const int rows = mask.rows;
    const int cols = mask.cols;
    const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    // The erosion writes into `mask` itself, so it reads from this packed copy; otherwise pixels
    // already eroded would erode their later neighbours too.
    source.resize(n);
    for (int r = 0; r < rows; ++r) {
        std::memcpy(source.data() + static_cast<std::size_t>(r) * cols, mask.ptr<unsigned char>(r), cols);
    }
    // The minimum over the 3 x 3 neighbourhood, taken over the pixels inside the image.
    for (int r = 0; r < rows; ++r) {
        const int r0 = std::max(r - 1, 0);
        const int r1 = std::min(r + 1, rows - 1);
        unsigned char* out = mask.ptr<unsigned char>(r);
        for (int c = 0; c < cols; ++c) {
            const int c0 = std::max(c - 1, 0);
            const int c1 = std::min(c + 1, cols - 1);
            unsigned char m = 255;
            for (int y = r0; y <= r1; ++y) {
                const unsigned char* s = source.data() + static_cast<std::size_t>(y) * cols;
                for (int x = c0; x <= c1; ++x) {
                    m = std::min(m, s[x]);
                }
            }
            out[c] = m;
        }
    }
    // Each component is filled from its first pixel; only its area decides its fate.
    visited.assign(n, 0);
    // A component never exceeds n pixels, so the pushes below never reallocate.
    component.reserve(n);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const std::size_t start = static_cast<std::size_t>(r) * cols + c;
            if (visited[start] != 0 || mask.ptr<unsigned char>(r)[c] == 0) {
                continue;
            }
            component.clear();
            component.push_back(static_cast<int>(start));
            visited[start] = 1;
            // The list doubles as the fill's queue: `head` advances while new pixels are appended,
            // and nothing is popped, so the whole component remains for measuring and clearing.
            for (std::size_t head = 0; head < component.size(); ++head) {
                const int y = component[head] / cols;
                const int x = component[head] % cols;
                for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, rows - 1); ++ny) {
                    const unsigned char* m = mask.ptr<unsigned char>(ny);
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, cols - 1); ++nx) {
                        const std::size_t j = static_cast<std::size_t>(ny) * cols + nx;
                        if (visited[j] == 0 && m[nx] != 0) {
                            // Marked when queued, not when reached by `head`, so a pixel with
                            // several neighbours in the component is counted once.
                            visited[j] = 1;
                            component.push_back(static_cast<int>(j));
                        }
                    }
                }
            }
            if (static_cast<long>(component.size()) > minKeptArea) {
                continue;
            }
            // The fill took every touching nonzero pixel, so clearing these cannot split or shrink
            // another component.
            for (const int j : component) {
                mask.ptr<unsigned char>(j / cols)[j % cols] = 0;
            }
        }
    }
}

}  // namespace quarra::synaptor
