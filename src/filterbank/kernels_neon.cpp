// NEON kernels (aarch64, where NEON is always present). Written to be plainly the reference
// lane by lane: vmull_s32 is the signed 32x32 -> 64 product and vshrn_n_s64 keeps the low 32
// bits of its shift by 28; vqaddq_s32 is sat_add; vqmovn_s32 is the 16-bit saturation.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "common/arith.h"
#include "filterbank/kernels.h"

namespace vedover {

namespace {

const FilterbankKernels &ref = FILTERBANK_KERNELS_C;

inline int32x4_t mul_q28_4(int32x4_t a, int32x4_t b) {
    const int32x2_t lo = vshrn_n_s64(vmull_s32(vget_low_s32(a), vget_low_s32(b)), 28);
    const int32x2_t hi = vshrn_n_s64(vmull_s32(vget_high_s32(a), vget_high_s32(b)), 28);
    return vcombine_s32(lo, hi);
}

// (v >> 15) plus bit 14 of v: floor((v + 2^14) / 2^15) without a sum that could wrap
inline int16x4_t pcm_4(int32x4_t v) {
    const int32x4_t r = vaddq_s32(vshrq_n_s32(v, 15), vandq_s32(vshrq_n_s32(v, 14), vdupq_n_s32(1)));
    return vqmovn_s32(r);
}

int64_t copy_magnitude_neon(int32_t *dst, const int32_t *src, int n) {
    int64_t total = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int32x4_t v = vld1q_s32(src + i);
        vst1q_s32(dst + i, v);
        // |INT32_MIN| is 0x80000000, right as unsigned; widened pairwise into 64 bits
        total += static_cast<int64_t>(vaddvq_u64(vpaddlq_u32(vreinterpretq_u32_s32(vabsq_s32(v)))));
    }
    return total + ref.copy_magnitude(dst + i, src + i, n - i);
}

void add_rising_neon(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28,
                     int len) {
    int i = 0;
    for (; i + 4 <= len; i += 4)
        vst1q_s32(dst + i, vqaddq_s32(vld1q_s32(base + i), mul_q28_4(vld1q_s32(x + i), vld1q_s32(rising_q28 + i))));
    ref.add_rising(dst + i, base + i, x + i, rising_q28 + i, len - i);
}

void store_falling_neon(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len) {
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const int32x4_t w = vld1q_s32(rising_q28 + len - 4 - i);
        const int32x4_t reversed = vcombine_s32(vrev64_s32(vget_high_s32(w)), vrev64_s32(vget_low_s32(w)));
        vst1q_s32(dst + i, mul_q28_4(vld1q_s32(x + i), reversed));
    }
    for (; i < len; ++i) dst[i] = mul_q28(x[i], rising_q28[len - 1 - i]);
}

void pcm_mono_neon(int16_t *out, const int32_t *time, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) vst1_s16(out + i, pcm_4(vld1q_s32(time + i)));
    ref.pcm_mono(out + i, time + i, n - i);
}

void pcm_pair_neon(int16_t *out, const int32_t *left, const int32_t *right, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        int16x4x2_t lr;
        lr.val[0] = pcm_4(vld1q_s32(left + i));
        lr.val[1] = pcm_4(vld1q_s32(right + i));
        vst2_s16(out + 2 * i, lr);  // interleaves l0 r0 l1 r1 ...
    }
    ref.pcm_pair(out + 2 * i, left + i, right + i, n - i);
}

}  // namespace

const FilterbankKernels FILTERBANK_KERNELS_NEON = {
    "neon", copy_magnitude_neon, add_rising_neon, store_falling_neon, pcm_mono_neon, pcm_pair_neon,
};

}  // namespace vedover

#endif
