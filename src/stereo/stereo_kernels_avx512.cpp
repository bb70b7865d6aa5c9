// SPDX-License-Identifier: BSD-2-Clause
// The AVX-512 stereo kernels; this file alone is compiled with AVX-512 F, BW, DQ and VL.
#if defined(__x86_64__)

// gcc 12 starts the vectors of its AVX-512 intrinsics as undefined values and then reports
// them as used uninitialised; no value of this file is.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define VEDOVER_VECTOR_BITS 512
#include "stereo/stereo_kernels_x86.h"

namespace vedover {

const StereoKernels STEREO_KERNELS_AVX512 = {"avx512", mid_side, intensity};

}  // namespace vedover

#endif
