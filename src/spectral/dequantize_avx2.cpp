// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 dequantisation kernel; this file alone is compiled with -mavx2.
#if defined(__x86_64__)

#define VEDOVER_VECTOR_BITS 256
#include "spectral/dequantize_x86.h"

namespace vedover {

const SpectralKernels SPECTRAL_KERNELS_AVX2 = {"avx2", dequantize_band, dequantize_bands};

}  // namespace vedover

#endif
