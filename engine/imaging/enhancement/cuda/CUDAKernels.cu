// The CUDA kernels: each thread finds its pixel (or row, or element) and calls the
// shared arithmetic of CUDAKernels.h. The kernels register with the runtime when the
// library is loaded.
#include "engine/imaging/enhancement/cuda/CUDAKernels.h"
#include "engine/imaging/enhancement/cuda/CUDALaunch.h"

namespace quarra::cuda {
namespace {

__device__ inline int ThreadX() { return blockIdx.x * blockDim.x + threadIdx.x; }
__device__ inline int ThreadY() { return blockIdx.y * blockDim.y + threadIdx.y; }

dim3 ImageGrid(int width, int height) {
  return dim3((width + kBlockSide - 1) / kBlockSide, (height + kBlockSide - 1) / kBlockSide);
}
const dim3 kImageBlock(kBlockSide, kBlockSide);

}  // namespace

__global__ void vectorAdd(const float* a, const float* b, float* c, int n) {
  VectorAddElement(a, b, c, n, ThreadX());
}

__global__ void UpSampleImage(const float* input, int width, int height, float* output) {
  UpSamplePixel(input, width, height, output, ThreadX(), ThreadY());
}

__global__ void DownSampleImage(const float* input, int width, int height, float* output) {
  DownSamplePixel(input, width, height, output, ThreadX(), ThreadY());
}

__global__ void CalculateAdaptiveParamImage(float smoothFactor, int rangeLimit, int templateSize, int paramWidth,
                                            int height, const float* input, float* param) {
  BlockContrastRow(smoothFactor, rangeLimit, templateSize, paramWidth, height, input, param, ThreadX());
}

__global__ void ConvolveAllRowsImage1(const float* input, int width, int height, const float* g, const float* g1,
                                      const float* g2, int length, float* output) {
  RowTaps(input, width, height, g, g1, g2, length, output, ThreadX(), ThreadY());
}

__global__ void ConvolveAllRowsImage2(const float* input, int width, int height, const float* g, const float* g1,
                                      const float* g2, int length, float* output) {
  ColumnTaps(input, width, height, g, g1, g2, length, output, ThreadX(), ThreadY());
}

// The stretched image is part of the column kernels' interface; the Hessian planes
// already carry everything the response needs.
__global__ void ConvolveAllColumnsWithAdaptiveParamImage(const float* /*stretched*/, const float* hessian,
                                                         const float* param, int width, int height, float sigma,
                                                         float* accumulator) {
  RidgePixel(hessian, param, 0.0f, width, height, sigma, accumulator, ThreadX(), ThreadY());
}

__global__ void ConvolveAllColumnsWithGlobalParam(const float* /*stretched*/, const float* hessian, float contrast,
                                                  int width, int height, float sigma, float* accumulator) {
  RidgePixel(hessian, nullptr, contrast, width, height, sigma, accumulator, ThreadX(), ThreadY());
}

cudaError_t LaunchVectorAdd(const float* a, const float* b, float* c, int n) {
  constexpr int kThreads = 256;
  vectorAdd<<<(n + kThreads - 1) / kThreads, kThreads>>>(a, b, c, n);
  return cudaGetLastError();
}

cudaError_t LaunchUpSampleImage(const float* input, int width, int height, float* output, cudaStream_t stream) {
  UpSampleImage<<<ImageGrid(width, height), kImageBlock, 0, stream>>>(input, width, height, output);
  return cudaGetLastError();
}

cudaError_t LaunchDownSampleImage(const float* input, int width, int height, float* output, cudaStream_t stream) {
  DownSampleImage<<<ImageGrid(width, height), kImageBlock, 0, stream>>>(input, width, height, output);
  return cudaGetLastError();
}

cudaError_t LaunchCalculateAdaptiveParamImage(float smoothFactor, int rangeLimit, int templateSize, int paramWidth,
                                              int height, const float* input, float* param, cudaStream_t stream) {
  CalculateAdaptiveParamImage<<<(height + kBlockSide - 1) / kBlockSide, dim3(kBlockSide, 1), 0, stream>>>(
      smoothFactor, rangeLimit, templateSize, paramWidth, height, input, param);
  return cudaGetLastError();
}

cudaError_t LaunchConvolveAllRowsImage1(const float* input, int width, int height, const float* g, const float* g1,
                                        const float* g2, int length, float* output, cudaStream_t stream) {
  ConvolveAllRowsImage1<<<ImageGrid(width, height), kImageBlock, 0, stream>>>(input, width, height, g, g1, g2,
                                                                               length, output);
  return cudaGetLastError();
}

cudaError_t LaunchConvolveAllRowsImage2(const float* input, int width, int height, const float* g, const float* g1,
                                        const float* g2, int length, float* output, cudaStream_t stream) {
  ConvolveAllRowsImage2<<<ImageGrid(width, height), kImageBlock, 0, stream>>>(input, width, height, g, g1, g2,
                                                                               length, output);
  return cudaGetLastError();
}

cudaError_t LaunchConvolveAllColumnsWithAdaptiveParamImage(const float* stretched, const float* hessian,
                                                           const float* param, int width, int height, float sigma,
                                                           float* accumulator, cudaStream_t stream) {
  ConvolveAllColumnsWithAdaptiveParamImage<<<ImageGrid(width, height), kImageBlock, 0, stream>>>(
      stretched, hessian, param, width, height, sigma, accumulator);
  return cudaGetLastError();
}

cudaError_t LaunchConvolveAllColumnsWithGlobalParam(const float* stretched, const float* hessian, float contrast,
                                                    int width, int height, float sigma, float* accumulator,
                                                    cudaStream_t stream) {
  ConvolveAllColumnsWithGlobalParam<<<ImageGrid(width, height), kImageBlock, 0, stream>>>(
      stretched, hessian, contrast, width, height, sigma, accumulator);
  return cudaGetLastError();
}

}  // namespace quarra::cuda
