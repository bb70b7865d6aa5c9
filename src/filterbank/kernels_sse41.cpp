// SPDX-License-Identifier: BSD-2-Clause
// The SSE4.1 kernels; this file alone is compiled with -msse4.1.
#if defined(__x86_64__)

#define VEDOVER_VECTOR_BITS 128
#include "filterbank/kernels.h"
#include "filterbank/transform_x86.h"
#include "filterbank/window_x86.h"

namespace vedover {

const FilterbankKernels FILTERBANK_KERNELS_SSE41 = {
    "sse41",        headroom_bits,   add_rising,  store_falling, pcm_mono,            pcm_pair, pcm_layout,
    cmul_points, pre_twiddle,     pre_twiddle_first_stage,      post_twiddle, post_twiddle_window, pass2,    pass4,
};

}  // namespace vedover

#endif
