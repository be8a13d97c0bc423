#pragma once
// Host-side launchers of the CUDA kernels. Each queues its kernel on `stream` and
// returns the launch error (cudaSuccess when the launch was accepted). Widths and
// heights are those of the image the kernel's threads cover.
#include <cuda_runtime_api.h>

namespace quarra::cuda {

// One thread per element, blocks of 256 threads.
cudaError_t LaunchVectorAdd(const float* a, const float* b, float* c, int n);

// Over the raw W x H image.
cudaError_t LaunchUpSampleImage(const float* input, int width, int height, float* output, cudaStream_t stream);
cudaError_t LaunchDownSampleImage(const float* input, int width, int height, float* output, cudaStream_t stream);
// One thread per raw row; paramWidth = W / 2.
cudaError_t LaunchCalculateAdaptiveParamImage(float smoothFactor, int rangeLimit, int templateSize, int paramWidth,
                                              int height, const float* input, float* param, cudaStream_t stream);
// Over the stretched W x 2H image: row taps, then column taps into Hessian planes.
cudaError_t LaunchConvolveAllRowsImage1(const float* input, int width, int height, const float* g, const float* g1,
                                        const float* g2, int length, float* output, cudaStream_t stream);
cudaError_t LaunchConvolveAllRowsImage2(const float* input, int width, int height, const float* g, const float* g1,
                                        const float* g2, int length, float* output, cudaStream_t stream);
// Over the stretched W x 2H image: the ridge response, kept where it is larger.
cudaError_t LaunchConvolveAllColumnsWithAdaptiveParamImage(const float* stretched, const float* hessian,
                                                           const float* param, int width, int height, float sigma,
                                                           float* accumulator, cudaStream_t stream);
cudaError_t LaunchConvolveAllColumnsWithGlobalParam(const float* stretched, const float* hessian, float contrast,
                                                    int width, int height, float sigma, float* accumulator,
                                                    cudaStream_t stream);

}  // namespace quarra::cuda
