// SPDX-License-Identifier: BSD-2-Clause
// NEON kernels (aarch64, where NEON is always present). Written to be plainly the reference
// lane by lane: vmull_s32 is the signed 32x32 -> 64 product and vshrn_n_s64 keeps the low 32
// bits of its shift by 28; vqaddq_s32 is sat_add; vqrshrn_n_s32 is pcm_from_q15.
#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>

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

// floor((v + 2^14) / 2^15) saturated to 16 bits: the rounding shift's sum is taken at full
// precision, so it cannot wrap
inline int16x4_t pcm_4(int32x4_t v) { return vqrshrn_n_s32(v, 15); }

int headroom_bits_neon(const int32_t *src, int n) {
    int64_t total = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int32x4_t v = vld1q_s32(src + i);
        // |INT32_MIN| is 0x80000000, right as unsigned; widened pairwise into 64 bits
        total += static_cast<int64_t>(vaddvq_u64(vpaddlq_u32(vreinterpretq_u32_s32(vabsq_s32(v)))));
    }
    for (; i < n; ++i) total += src[i] < 0 ? -int64_t{src[i]} : int64_t{src[i]};
    int h = 0;
    while ((total >> h) >= HEADROOM_LIMIT) ++h;
    return h;
}

// shl_saturate by headroom >= 0: vqshlq_s32 is the saturating left shift, for any count
inline int32x4_t restore_4(int32x4_t v, int32x4_t headroom) { return vqshlq_s32(v, headroom); }

void add_rising_neon(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28,
                     int len, int headroom) {
    const int32x4_t h = vdupq_n_s32(headroom);
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const int32x4_t product = restore_4(mul_q28_4(vld1q_s32(x + i), vld1q_s32(rising_q28 + i)), h);
        vst1q_s32(dst + i, vqaddq_s32(vld1q_s32(base + i), product));
    }
    ref.add_rising(dst + i, base + i, x + i, rising_q28 + i, len - i, headroom);
}

void store_falling_neon(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len,
                        int headroom) {
    const int32x4_t h = vdupq_n_s32(headroom);
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const int32x4_t w = vld1q_s32(rising_q28 + len - 4 - i);
        const int32x4_t reversed = vcombine_s32(vrev64_s32(vget_high_s32(w)), vrev64_s32(vget_low_s32(w)));
        vst1q_s32(dst + i, restore_4(mul_q28_4(vld1q_s32(x + i), reversed), h));
    }
    for (; i < len; ++i) dst[i] = shl_saturate(mul_q28(x[i], rising_q28[len - 1 - i]), headroom);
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

// Eight samples of a row as 16-bit PCM.
inline int16x8_t pcm_8(const int32_t *row) {
    return vcombine_s16(pcm_4(vld1q_s32(row)), pcm_4(vld1q_s32(row + 4)));
}

// Two channels' samples side by side, each pair a 32-bit unit: samples 0-3, then 4-7.
inline int32x4x2_t channel_pairs(int16x8_t a, int16x8_t b) {
    return {{vreinterpretq_s32_s16(vzip1q_s16(a, b)), vreinterpretq_s32_s16(vzip2q_s16(a, b))}};
}

// Eight samples of every row at a time, interleaved by the structure stores: up to four
// channels as 16-bit elements, six and eight as three and four pairs of channels; any rest
// takes the portable kernel.
template <int Channels>
void pcm_layout_rows_neon(int16_t *out, const int32_t *const *rows, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        int16_t *to = out + static_cast<ptrdiff_t>(i) * Channels;
        int16x8_t c[Channels];
        for (int k = 0; k < Channels; ++k) c[k] = pcm_8(rows[k] + i);
        if constexpr (Channels == 1) {
            vst1q_s16(to, c[0]);
        } else if constexpr (Channels == 2) {
            const int16x8x2_t v = {{c[0], c[1]}};
            vst2q_s16(to, v);
        } else if constexpr (Channels == 3) {
            const int16x8x3_t v = {{c[0], c[1], c[2]}};
            vst3q_s16(to, v);
        } else if constexpr (Channels == 4) {
            const int16x8x4_t v = {{c[0], c[1], c[2], c[3]}};
            vst4q_s16(to, v);
        } else if constexpr (Channels == 6) {
            const int32x4x2_t a = channel_pairs(c[0], c[1]), b = channel_pairs(c[2], c[3]);
            const int32x4x2_t d = channel_pairs(c[4], c[5]);
            const int32x4x3_t first = {{a.val[0], b.val[0], d.val[0]}}, second = {{a.val[1], b.val[1], d.val[1]}};
            auto *units = reinterpret_cast<int32_t *>(to);
            vst3q_s32(units, first);
            vst3q_s32(units + 12, second);
        } else {
            static_assert(Channels == 8, "no structure store for this width");
            const int32x4x2_t a = channel_pairs(c[0], c[1]), b = channel_pairs(c[2], c[3]);
            const int32x4x2_t d = channel_pairs(c[4], c[5]), e = channel_pairs(c[6], c[7]);
            const int32x4x4_t first = {{a.val[0], b.val[0], d.val[0], e.val[0]}};
            const int32x4x4_t second = {{a.val[1], b.val[1], d.val[1], e.val[1]}};
            auto *units = reinterpret_cast<int32_t *>(to);
            vst4q_s32(units, first);
            vst4q_s32(units + 16, second);
        }
    }
    if (i == n) return;
    const int32_t *rest[Channels];
    for (int k = 0; k < Channels; ++k) rest[k] = rows[k] + i;
    pcm_layout_c(out + static_cast<ptrdiff_t>(i) * Channels, rest, Channels, n - i);
}

// A layout with a silent channel (a null row), or of five or seven channels, takes the
// portable kernel.
void pcm_layout_neon(int16_t *out, const int32_t *const *rows, int channels, int n) {
    bool dense = channels >= 1 && channels <= PCM_LAYOUT_MAX;
    for (int k = 0; dense && k < channels; ++k) dense = rows[k] != nullptr;
    if (!dense) return pcm_layout_c(out, rows, channels, n);
    switch (channels) {
        case 1: return pcm_layout_rows_neon<1>(out, rows, n);
        case 2: return pcm_layout_rows_neon<2>(out, rows, n);
        case 3: return pcm_layout_rows_neon<3>(out, rows, n);
        case 4: return pcm_layout_rows_neon<4>(out, rows, n);
        case 6: return pcm_layout_rows_neon<6>(out, rows, n);
        case 8: return pcm_layout_rows_neon<8>(out, rows, n);
        default: return pcm_layout_c(out, rows, channels, n);
    }
}

// The transform works on four complex points at a time, split by vld2q_s32 into their real
// and imaginary parts and interleaved again by vst2q_s32.
inline int32x4x2_t cmul_4(int32x4x2_t a, int32x4x2_t w) {
    int32x4x2_t out;
    out.val[0] = vsubq_s32(mul_q28_4(a.val[0], w.val[0]), mul_q28_4(a.val[1], w.val[1]));
    out.val[1] = vaddq_s32(mul_q28_4(a.val[0], w.val[1]), mul_q28_4(a.val[1], w.val[0]));
    return out;
}

inline int32x4x2_t add_4(int32x4x2_t a, int32x4x2_t b) {
    return {{vaddq_s32(a.val[0], b.val[0]), vaddq_s32(a.val[1], b.val[1])}};
}
inline int32x4x2_t sub_4(int32x4x2_t a, int32x4x2_t b) {
    return {{vsubq_s32(a.val[0], b.val[0]), vsubq_s32(a.val[1], b.val[1])}};
}

void cmul_points_neon(int32_t *out, const int32_t *a, const int32_t *w_q28, int count) {
    for (int i = 0; i < 2 * count; i += 8) vst2q_s32(out + i, cmul_4(vld2q_s32(a + i), vld2q_s32(w_q28 + i)));
}

void pre_twiddle_neon(int32_t *z, const int32_t *x, const int32_t *w_q28, int n) {
    const int n2 = n / 2;
    for (int i = 0; i < n2; i += 8) {  // i = 2k, points k .. k+3
        const int32x4_t a = vld2q_s32(x + i).val[0];  // x[2k], x[2k + 2], ...
        // x[n2 - 2k - 7], x[n2 - 2k - 5], x[n2 - 2k - 3], x[n2 - 2k - 1], reversed
        const int32x4_t b_up = vld2q_s32(x + n2 - i - 8).val[1];
        const int32x4_t b_pairs = vrev64q_s32(b_up);
        int32x4x2_t c;
        c.val[0] = vextq_s32(b_pairs, b_pairs, 2);
        c.val[1] = a;
        vst2q_s32(z + i, cmul_4(c, vld2q_s32(w_q28 + i)));
    }
}

// the reordering moves values only: the reference's
void post_twiddle_neon(int32_t *y, const int32_t *z, const int32_t *w_q28, int n) {
    ref.post_twiddle(y, z, w_q28, n);
}

void fft_pass2_neon(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w_q28) {
    for (int k = 0; k < l1; ++k) {
        const int32_t *x0 = in + 2 * m * (2 * k);
        const int32_t *x1 = x0 + 2 * m;
        int32_t *y0 = out + 2 * m * k;
        int32_t *y1 = out + 2 * m * (k + l1);
        for (int i = 0; i < 2 * m; i += 8) {
            const int32x4x2_t a = vld2q_s32(x0 + i);
            const int32x4x2_t b = vld2q_s32(x1 + i);
            vst2q_s32(y0 + i, add_4(a, b));
            vst2q_s32(y1 + i, cmul_4(sub_4(a, b), vld2q_s32(w_q28 + i)));
        }
    }
}

// m = 1 (twiddles all (2^28, 0), only sums) and any m below four points stay with the
// reference.
void fft_pass4_neon(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
                    const int32_t *w2, const int32_t *w3) {
    if (m < 4) {
        ref.fft_pass4(m, l1, in, out, w1, w2, w3);
        return;
    }
    const int stride = 2 * m * l1;
    const int32x4_t zero = vdupq_n_s32(0);
    for (int k = 0; k < l1; ++k) {
        const int32_t *x = in + 2 * m * (4 * k);
        int32_t *y = out + 2 * m * k;
        for (int i = 0; i < 2 * m; i += 8) {
            const int32x4x2_t x0 = vld2q_s32(x + i), x1 = vld2q_s32(x + 2 * m + i);
            const int32x4x2_t x2 = vld2q_s32(x + 4 * m + i), x3 = vld2q_s32(x + 6 * m + i);
            const int32x4x2_t t1 = sub_4(x0, x2), t2 = add_4(x0, x2), t3 = add_4(x1, x3);
            const int32x4x2_t d = sub_4(x1, x3);
            const int32x4x2_t t4 = {{vsubq_s32(zero, d.val[1]), d.val[0]}};  // i (x1 - x3)
            vst2q_s32(y + i, add_4(t2, t3));
            vst2q_s32(y + stride + i, cmul_4(add_4(t1, t4), vld2q_s32(w1 + i)));
            vst2q_s32(y + 2 * stride + i, cmul_4(sub_4(t2, t3), vld2q_s32(w2 + i)));
            vst2q_s32(y + 3 * stride + i, cmul_4(sub_4(t1, t4), vld2q_s32(w3 + i)));
        }
    }
}

// the pre-twiddle and the first stage one after the other, each with its NEON kernel
void pre_twiddle_first_stage_neon(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                                  const int32_t *fft_w_q28, int shift) {
    pre_twiddle_then_first_stage(FILTERBANK_KERNELS_NEON, out, x, w_q28, n, fft_w_q28, shift);
}

// the post-twiddle and the windowing one after the other, each with its NEON kernel
void post_twiddle_window_neon(int32_t *dst, const int32_t *base, int32_t *falling, const int32_t *z,
                              const int32_t *w_q28, int n, const int32_t *rising_q28,
                              const int32_t *falling_rising_q28, int headroom) {
    post_twiddle_then_window(FILTERBANK_KERNELS_NEON, dst, base, falling, z, w_q28, n, rising_q28,
                             falling_rising_q28, headroom);
}

}  // namespace

const FilterbankKernels FILTERBANK_KERNELS_NEON = {
    "neon", headroom_bits_neon, add_rising_neon, store_falling_neon, pcm_mono_neon, pcm_pair_neon, pcm_layout_neon,
    cmul_points_neon, pre_twiddle_neon, pre_twiddle_first_stage_neon, post_twiddle_neon, post_twiddle_window_neon,
    fft_pass2_neon, fft_pass4_neon,
};

}  // namespace vedover

#endif
