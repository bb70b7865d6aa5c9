// SPDX-License-Identifier: BSD-2-Clause
// The portable stereo kernels: the reference for every vector path.
#include "stereo/stereo_kernels.h"

#include "common/arith.h"

namespace vedover {

namespace {

void mid_side(int32_t *__restrict first, int32_t *__restrict second, int n) {
    for (int i = 0; i < n; ++i) {
        // Both values are read before either store, because the difference still needs the old
        // first[i].
        const int32_t mid = first[i];
        const int32_t side = second[i];
        first[i] = wrap_add(mid, side);
        second[i] = wrap_sub(mid, side);
    }
}

// shift first, multiply second, sign last
void intensity(int32_t *dest, const int32_t *source, int n, int32_t shift, int32_t scale_q28, int32_t in_phase) {
    for (int i = 0; i < n; ++i) {
        // A negative shift amplifies: source 80 gives 40 for shift 1 and 160 for shift -1.
        const int32_t x = shift >= 0 ? shr_guarded(source[i], shift) : shl_wrap(source[i], -shift);
        const int32_t y = mul_q28(x, scale_q28);
        dest[i] = in_phase ? y : wrap_neg(y);
    }
}

}  // namespace

// The vector kernels pass their leftover elements here, fewer than one vector and possibly none,
// so n = 0 must do nothing.
const StereoKernels STEREO_KERNELS_C = {"c", mid_side, intensity};

const StereoKernels &stereo_kernels_for(CpuPath path) {
#if defined(__x86_64__)
    // Tested from the highest path down; with a lower test first, every higher path would stop
    // there.
    if (path >= CPU_PATH_AVX512) return STEREO_KERNELS_AVX512;
    if (path >= CPU_PATH_AVX2) return STEREO_KERNELS_AVX2;
    if (path >= CPU_PATH_SIMD) return STEREO_KERNELS_SSE41;
#endif
    (void)path;
    return STEREO_KERNELS_C;
}

}  // namespace vedover
