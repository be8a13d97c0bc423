/*
 * Supplies the OpenCL C text of the solver's device kernels and the table of names by which the
 * set-up finds them. The set-up builds the text as one program and then creates a kernel for each
 * id, so table and text have to agree on names. Vectors stay in device buffers between launches,
 * and scalars pass in one-float buffers or as plain arguments. Kernels over vectors compare their
 * index with a length and do no work past it, because the global size is rounded up to whole
 * work-groups. Reductions add in local memory, with a barrier between the steps, before one
 * work-item writes the result.
 */
#include "engine/texture/opencl/OclSolverKernels.h"

namespace quarra {

// The position in the table is the kernel id: index 3 is dot_persist_kernel, which is kDotPersist
// in OclKernelId, and LaunchKernel indexes the created kernels the same way. Adding, removing or
// moving an entry therefore needs the same change in the enumeration, or a launch would hand its
// arguments to another kernel. The text below need not follow this order, since kernels are
// created by name; a name it does not define makes the creation throw and the whole set-up fail.
// The last entry, at index 18, names no kernel, and the set-up loop stops before it.
const std::array<const char*, kKernelCount + 1> kOclKernelNames = {
    "spmv_f1",        "spmv_f2",        "spmv_f2_speedup",   "dot_persist_kernel", "blas_Axpy",
    "blas_Axpy_mem",  "ocl_Axpy_dx_Adr", "blas_scale",       "blas_scale_mem",     "ocl_get_beta",
    "ocl_scale_beta", "ocl_get_alpha",  "ocl_get_alpha_beta", "ocl_update_beta_rh", "blas_copy",
    "blas_reduce_sum", "ocl_MultDiagVec", "ocl_update_d",    "KERNEL_COUNT",
};

// Kernels on float2 data take their length in pairs, n / 2 for n floats. In spmv_f2_speedup a
// group size that is a multiple of four keeps a pair's four lanes in one group. With perGroup 2048
// and perWorkItem 8, work-item 5 of group 1 in dot_persist_kernel sums elements 2053, 2309 and so
// on to 3845. Alpha carries the minus sign, so X and r are both updated by adding. A zero divisor
// leaves the old scalar. ocl_get_alpha_beta stores 1 / rh before rh changes: 8 gives 0.125, which
// ocl_scale_beta turns into 0.25 for a new rh of 2.
const char* const kOclSolverSource = R"CLC(
__kernel void spmv_f1(int Rows, __global const int* rowStarts, __global const int* columns,
                      __global const float* values, __global const float* in, __global float* out) {
  const int r = get_global_id(0);
  if (r >= Rows) return;
  float sum = 0.0f;
  for (int k = rowStarts[r]; k < rowStarts[r + 1]; ++k) sum += values[k] * in[columns[k]];
  out[r] = sum;
}

__kernel void spmv_f2(int Rows, __global const uint* rowStarts, __global const uint* columns,
                      __global const float2* values, __global const float* in, __global float2* out) {
  const int p = get_global_id(0);
  if (p >= Rows) return;
  float2 sum = (float2)(0.0f, 0.0f);
  for (uint k = rowStarts[p]; k < rowStarts[p + 1]; ++k) sum += values[k] * in[columns[k]];
  out[p] = sum;
}

// Four work-items per row pair; their sums meet in local memory.
__kernel void spmv_f2_speedup(int Rows, __global const uint* rowStarts, __global const uint* columns,
                              __global const float2* values, __global const float* in, __global float2* out) {
  __local float2 slots[1024];
  const int pair = get_global_id(0) / 4;
  const int lid = get_local_id(0);
  const int lane = lid % 4;
  float2 sum = (float2)(0.0f, 0.0f);
  if (pair < Rows)
    for (uint k = rowStarts[pair] + lane; k < rowStarts[pair + 1]; k += 4) sum += values[k] * in[columns[k]];
  slots[lid] = sum;
  barrier(CLK_LOCAL_MEM_FENCE);
  if (lane < 2) slots[lid] += slots[lid + 2];
  barrier(CLK_LOCAL_MEM_FENCE);
  if (lane == 0 && pair < Rows) out[pair] = slots[lid] + slots[lid + 1];
}

__kernel void dot_persist_kernel(__global const float* x, __global const float* y, __global float* partial,
                                 uint perGroup, uint perWorkItem, uint n) {
  __local float sums[256];
  const uint lid = get_local_id(0);
  const uint base = get_group_id(0) * perGroup + lid;
  float sum = 0.0f;
  for (uint j = 0; j < perWorkItem; ++j) {
    const uint k = base + j * 256;
    if (k < n) sum += x[k] * y[k];
  }
  sums[lid] = sum;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (uint step = 128; step > 0; step >>= 1) {
    if (lid < step) sums[lid] += sums[lid + step];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) partial[get_group_id(0)] = sums[0];
}

__kernel void blas_Axpy(__global const float2* X, __global float2* Y, float a, int length) {
  const int i = get_global_id(0);
  if (i < length) Y[i] += a * X[i];
}

__kernel void blas_Axpy_mem(__global const float2* X, __global float2* Y, __global const float* a, int length) {
  const int i = get_global_id(0);
  if (i < length) Y[i] += a[0] * X[i];
}

__kernel void ocl_Axpy_dx_Adr(__global const float* alpha, __global const float* d, __global float* X,
                              __global const float* Ad, __global float* r, __global const float* diag,
                              __global float* h, int length) {
  const int i = get_global_id(0);
  if (i >= length) return;
  X[i] += alpha[0] * d[i];
  r[i] += alpha[0] * Ad[i];
  h[i] = r[i] * diag[i];
}

__kernel void blas_scale(__global float* data, int length, float scale) {
  const int i = get_global_id(0);
  if (i < length) data[i] *= scale;
}

__kernel void blas_scale_mem(__global float2* data, int length, __global const float* scale) {
  const int i = get_global_id(0);
  if (i < length) data[i] *= scale[0];
}

__kernel void ocl_get_beta(__global float* beta, __global const float* rh) {
  if (get_global_id(0) == 0 && rh[0] != 0.0f) beta[0] = 1.0f / rh[0];
}

__kernel void ocl_scale_beta(__global float* beta, __global const float* rh) {
  if (get_global_id(0) == 0) beta[0] *= rh[0];
}

__kernel void ocl_get_alpha(__global float* alpha, __global const float* Y, __global const float* X) {
  if (get_global_id(0) == 0 && X[0] != 0.0f) alpha[0] = -Y[0] / X[0];
}

__kernel void ocl_get_alpha_beta(__global float* alpha, __global float* beta, __global const float* rh,
                                 __global const float* dAd) {
  if (get_global_id(0) != 0) return;
  if (dAd[0] != 0.0f) alpha[0] = -rh[0] / dAd[0];
  if (rh[0] != 0.0f) beta[0] = 1.0f / rh[0];
}

// One work-group: s = a . b, then beta = s / rh and rh = s.
__kernel void ocl_update_beta_rh(__global float* beta, __global float* rh, __global const float* a,
                                 __global const float* b, int length, __local float* scratch) {
  const int lid = get_local_id(0);
  const int size = get_local_size(0);
  float sum = 0.0f;
  for (int i = lid; i < length; i += size) sum += a[i] * b[i];
  scratch[lid] = sum;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int step = size / 2; step > 0; step >>= 1) {
    if (lid < step) scratch[lid] += scratch[lid + step];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) {
    if (rh[0] != 0.0f) beta[0] = scratch[0] / rh[0];
    rh[0] = scratch[0];
  }
}

__kernel void blas_copy(__global const float* src, __global float* dst, int length) {
  const int i = get_global_id(0);
  if (i < length) dst[i] = src[i];
}

__kernel void blas_reduce_sum(__global const float* a, __global float* out, int length, __local float* scratch) {
  const int i = get_global_id(0);
  const int lid = get_local_id(0);
  scratch[lid] = i < length ? a[i] : 0.0f;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int step = get_local_size(0) / 2; step > 0; step >>= 1) {
    if (lid < step) scratch[lid] += scratch[lid + step];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) out[get_group_id(0)] = scratch[0];
}

__kernel void ocl_MultDiagVec(__global float* d, __global const float* r, __global const float* diag, int length) {
  const int i = get_global_id(0);
  if (i < length) d[i] = r[i] * diag[i];
}

__kernel void ocl_update_d(__global float2* data, int length, __global const float* scale, __global const float2* h) {
  const int i = get_global_id(0);
  if (i < length) data[i] = data[i] * scale[0] + h[i];
}
)CLC";

}  // namespace quarra
