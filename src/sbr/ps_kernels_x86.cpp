// SPDX-License-Identifier: BSD-2-Clause
// The parametric stereo kernels for SSE4.1 and AVX2: the portable loops compiled for each,
// the 32 x 32-bit products 2 (SSE4.1) or 4 (AVX2) to an instruction. Integer arithmetic, so
// every lane computes what the portable loop does.
#if defined(__x86_64__)

#include "common/arith.h"
#include "sbr/ps_kernels.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

namespace sse41 {
#define PS_KERNEL_TARGET __attribute__((target("sse4.1")))
#include "sbr/ps_kernels_loops.h"
#undef PS_KERNEL_TARGET
}  // namespace sse41

namespace avx2 {
#define PS_KERNEL_TARGET __attribute__((target("avx2")))
#include "sbr/ps_kernels_loops.h"
#undef PS_KERNEL_TARGET
}  // namespace avx2

}  // namespace

const PsKernels PS_KERNELS_SSE41 = {"sse4.1",          sse41::hybrid_filter, sse41::hybrid_halves, sse41::rotate,
                                    sse41::scale,      sse41::allpass_link,  sse41::mix_real};
const PsKernels PS_KERNELS_AVX2 = {"avx2",           avx2::hybrid_filter, avx2::hybrid_halves, avx2::rotate,
                                   avx2::scale,      avx2::allpass_link,  avx2::mix_real};

}  // namespace vedover

#endif
