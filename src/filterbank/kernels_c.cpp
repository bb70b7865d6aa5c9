// The portable kernels: the reference for every vector path.
#include "common/arith.h"
#include "filterbank/kernels.h"

namespace vedover {

namespace {

int64_t copy_magnitude(int32_t *dst, const int32_t *src, int n) {
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        const int32_t v = src[i];
        dst[i] = v;
        total += v < 0 ? -int64_t{v} : int64_t{v};
    }
    return total;
}

void add_rising(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28,
                int len) {
    for (int i = 0; i < len; ++i) dst[i] = sat_add(base[i], mul_q28(x[i], rising_q28[i]));
}

void store_falling(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len) {
    for (int i = 0; i < len; ++i) dst[i] = mul_q28(x[i], rising_q28[len - 1 - i]);
}

void pcm_mono(int16_t *out, const int32_t *time, int n) {
    for (int i = 0; i < n; ++i) out[i] = pcm_from_q15(time[i]);
}

void pcm_pair(int16_t *out, const int32_t *left, const int32_t *right, int n) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = pcm_from_q15(left[i]);
        out[2 * i + 1] = pcm_from_q15(right[i]);
    }
}

}  // namespace

const FilterbankKernels FILTERBANK_KERNELS_C = {
    "c", copy_magnitude, add_rising, store_falling, pcm_mono, pcm_pair,
};

const FilterbankKernels &filterbank_kernels_for(CpuPath path) {
#if defined(__x86_64__)
    if (path >= CPU_PATH_AVX2) return FILTERBANK_KERNELS_AVX2;
    if (path >= CPU_PATH_SIMD) return FILTERBANK_KERNELS_SSE41;
#elif defined(__aarch64__)
    if (path >= CPU_PATH_SIMD) return FILTERBANK_KERNELS_NEON;
#endif
    (void)path;
    return FILTERBANK_KERNELS_C;
}

}  // namespace vedover
