// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 stereo kernels; this file alone is compiled with -mavx2.
#if defined(__x86_64__)

#define VEDOVER_VECTOR_BITS 256
#include "stereo/stereo_kernels_x86.h"

namespace vedover {

const StereoKernels STEREO_KERNELS_AVX2 = {"avx2", mid_side, intensity};

}  // namespace vedover

#endif
