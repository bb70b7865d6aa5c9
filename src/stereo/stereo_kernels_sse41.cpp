// SPDX-License-Identifier: BSD-2-Clause
// The SSE4.1 stereo kernels; this file alone is compiled with -msse4.1.
#if defined(__x86_64__)

#define VEDOVER_VECTOR_BITS 128
#include "stereo/stereo_kernels_x86.h"

namespace vedover {

const StereoKernels STEREO_KERNELS_SSE41 = {"sse41", mid_side, intensity};

}  // namespace vedover

#endif
