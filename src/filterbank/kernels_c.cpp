// SPDX-License-Identifier: BSD-2-Clause
// The portable kernels: the reference for every vector path.
#include <cstddef>

#include "common/arith.h"
#include "filterbank/fft.h"
#include "filterbank/kernels.h"

namespace vedover {

namespace {

// Sums the magnitudes in 64 bits, then returns the smallest right shift that brings the sum below
// HEADROOM_LIMIT. Each value is widened before it is negated, because -INT32_MIN does not fit in
// 32 bits.
int headroom_bits(const int32_t *src, int n) {
    int64_t total = 0;
    for (int i = 0; i < n; ++i) total += src[i] < 0 ? -int64_t{src[i]} : int64_t{src[i]};
    // The shift is counted up from zero, so a sum already below the limit gives 0, the case the
    // windowing kernels run without a shift.
    int h = 0;
    while ((total >> h) >= HEADROOM_LIMIT) ++h;
    return h;
}

// Overlap-add of the rising half: each x is windowed, scaled back up by headroom and added to base
// with saturation, so a loud sum clips instead of wrapping.
void add_rising(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28,
                int len, int headroom) {
    // Nothing was scaled down, so this loop leaves out the saturating shift.
    if (headroom == 0) {
        for (int i = 0; i < len; ++i) dst[i] = sat_add(base[i], mul_q28(x[i], rising_q28[i]));
        return;
    }
    for (int i = 0; i < len; ++i)
        dst[i] = sat_add(base[i], shl_saturate(mul_q28(x[i], rising_q28[i]), headroom));
}

// The falling window is the rising one read backwards: with len = 4, x[0] to x[3] meet
// rising_q28[3], [2], [1], [0]. Nothing is added here; the products are stored as they are.
void store_falling(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len,
                   int headroom) {
    for (int i = 0; i < len; ++i)
        dst[i] = shl_saturate(mul_q28(x[i], rising_q28[len - 1 - i]), headroom);
}

// pcm_from_q15 in 32-bit steps, which the compiler turns into vector code: with t = v >> 14
// (at most 2^17 in magnitude), (t + 1) >> 1 is floor((v + 2^14) / 2^15), no sum wrapping.
constexpr int16_t pcm_sample(int32_t v) {
    // A half rounds upwards: v = 49152 (1.5) gives 3, then 4 >> 1 = 2, while v = -49152 gives -3,
    // then -2 >> 1 = -1.
    const int32_t r = ((v >> 14) + 1) >> 1;
    // The clamp is needed since r reaches 65536 for v = INT32_MAX, which the cast alone would cut
    // to 0.
    return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

void pcm_mono(int16_t *__restrict out, const int32_t *__restrict time, int n) {
    for (int i = 0; i < n; ++i) out[i] = pcm_sample(time[i]);
}

// The __restrict qualifiers promise that out overlaps neither input, and callers must keep to
// that.
void pcm_pair(int16_t *__restrict out, const int32_t *__restrict left, const int32_t *__restrict right, int n) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = pcm_sample(left[i]);
        out[2 * i + 1] = pcm_sample(right[i]);
    }
}

}  // namespace

namespace {

// A run of samples of every row converted into a buffer each in one pass (vector code), then
// written out sample by sample, each sample's channels side by side; a silent row is zeros.
template <int Channels>
void pcm_layout_rows(int16_t *out, const int32_t *const *rows, int n) {
    // RUN bounds the stack buffer whatever n is; n = 150 goes in runs of 64, 64 and 22.
    constexpr int RUN = 64;
    int16_t converted[Channels][RUN];
    for (int start = 0; start < n; start += RUN) {
        const int count = n - start < RUN ? n - start : RUN;
        for (int k = 0; k < Channels; ++k) {
            if (rows[k] == nullptr) {
                for (int i = 0; i < count; ++i) converted[k][i] = 0;
            } else {
                pcm_mono(converted[k], rows[k] + start, count);
            }
        }
        // Widened before the multiplication, so the offset is computed in ptrdiff_t and not in
        // int.
        int16_t *to = out + static_cast<ptrdiff_t>(start) * Channels;
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < Channels; ++k) to[i * Channels + k] = converted[k][i];
    }
}

}  // namespace

// Turns the run-time channel count into a template argument, so that the interleaving loops have a
// fixed width. Wider layouts take the plain loop at the end.
void pcm_layout_c(int16_t *out, const int32_t *const *rows, int channels, int n) {
    // Raising the maximum has to come with new cases below, and this stops the build until someone
    // looks.
    static_assert(PCM_LAYOUT_MAX == 8, "one instance per layout width");
    switch (channels) {
        case 1: return pcm_layout_rows<1>(out, rows, n);
        case 2: return pcm_layout_rows<2>(out, rows, n);
        case 3: return pcm_layout_rows<3>(out, rows, n);
        case 4: return pcm_layout_rows<4>(out, rows, n);
        case 5: return pcm_layout_rows<5>(out, rows, n);
        case 6: return pcm_layout_rows<6>(out, rows, n);
        case 7: return pcm_layout_rows<7>(out, rows, n);
        case 8: return pcm_layout_rows<8>(out, rows, n);
        default: break;
    }
    // One channel at a time, writing every channels-th output; a count of zero or less writes
    // nothing.
    for (int k = 0; k < channels; ++k) {
        const int32_t *row = rows[k];
        int16_t *to = out + k;
        for (int i = 0; i < n; ++i) to[i * channels] = row == nullptr ? 0 : pcm_sample(row[i]);
    }
}

namespace {

// Complex product of count points. Both parts of a[k] are read before out is written, so out may
// be the same array as a. Sums wrap rather than saturate, and each product is reduced on its own
// before the sum, which a vector version must repeat to match bit for bit.
void cmul_points(int32_t *out, const int32_t *a, const int32_t *w_q28, int count) {
    for (int k = 0; k < 2 * count; k += 2) {
        const int32_t re = a[k], im = a[k + 1], wr = w_q28[k], wi = w_q28[k + 1];
        out[k] = wrap_sub(mul_q28(re, wr), mul_q28(im, wi));
        out[k + 1] = wrap_add(mul_q28(re, wi), mul_q28(im, wr));
    }
}

// Point k is (b + i a) times w[k], with a taken from the even inputs going up and b from the odd
// ones going down. For n = 16 the pairs (a, b) are x[0], x[7]; x[2], x[5]; x[4], x[3]; x[6], x[1].
// z must not overlap x, as early writes would destroy inputs still to be read.
void pre_twiddle(int32_t *z, const int32_t *x, const int32_t *w_q28, int n) {
    const int n2 = n / 2;
    for (int k = 0; k < n / 4; ++k) {
        const int32_t a = x[2 * k], b = x[n2 - 1 - 2 * k];
        const int32_t wr = w_q28[2 * k], wi = w_q28[2 * k + 1];
        z[2 * k] = wrap_sub(mul_q28(b, wr), mul_q28(a, wi));
        z[2 * k + 1] = wrap_add(mul_q28(b, wi), mul_q28(a, wr));
    }
}

void pre_twiddle_first_stage(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                             const int32_t *fft_w_q28, int shift) {
    pre_twiddle_then_first_stage(FILTERBANK_KERNELS_C, out, x, w_q28, n, fft_w_q28, shift);
}

// z[k] * w[k]
inline void rotate(const int32_t *z, const int32_t *w_q28, int k, int32_t out[2]) {
    cmul_points(out, z + 2 * k, w_q28 + 2 * k, 1);
}

// The eight outputs of step k of the spread (each output written once over all steps), from
// the rotated points Z[k], Z[N4-1-k], Z[N8+k] and Z[N8-1-k].
inline void spread_step(int32_t *y, int n, int k, const int32_t lo[2], const int32_t hi[2],
                        const int32_t mid_up[2], const int32_t mid_dn[2]) {
    // For n = 16, step 0 writes y[0], y[1], y[4], y[5], y[8], y[9], y[12], y[13] and step 1 the
    // pairs between them.
    const int n2 = n / 2;
    const int n4 = n / 4;
    y[2 * k] = mid_up[1];
    y[2 * k + 1] = wrap_neg(mid_dn[0]);
    y[n4 + 2 * k] = lo[0];
    y[n4 + 2 * k + 1] = wrap_neg(hi[1]);
    y[n2 + 2 * k] = mid_up[0];
    y[n2 + 2 * k + 1] = wrap_neg(mid_dn[1]);
    y[n2 + n4 + 2 * k] = wrap_neg(lo[1]);
    y[n2 + n4 + 2 * k + 1] = hi[0];
}

// Steps k and N8-1-k read the same four points, so each pair of steps rotates them once.
void post_twiddle(int32_t *y, const int32_t *z, const int32_t *w_q28, int n) {
    // n must be a multiple of 16: with n / 8 odd, the middle step would have no partner and the
    // loop would miss it.
    const int n4 = n / 4;
    const int n8 = n / 8;
    for (int k = 0; k < n8 / 2; ++k) {
        int32_t lo[2], mid_dn[2], mid_up[2], hi[2];
        rotate(z, w_q28, k, lo);
        rotate(z, w_q28, n8 - 1 - k, mid_dn);
        rotate(z, w_q28, n8 + k, mid_up);
        rotate(z, w_q28, n4 - 1 - k, hi);
        spread_step(y, n, k, lo, hi, mid_up, mid_dn);
        // In the mirrored step the four points swap roles: Z[N8-1-k] becomes its lo and Z[N8+k]
        // its hi. For n = 32, k = 0 rotates points 0, 3, 4 and 7 and writes steps 0 and 3.
        spread_step(y, n, n8 - 1 - k, mid_dn, mid_up, hi, lo);
    }
}

void post_twiddle_window(int32_t *dst, const int32_t *base, int32_t *falling, const int32_t *z,
                         const int32_t *w_q28, int n, const int32_t *rising_q28,
                         const int32_t *falling_rising_q28, int headroom) {
    post_twiddle_then_window(FILTERBANK_KERNELS_C, dst, base, falling, z, w_q28, n, rising_q28,
                             falling_rising_q28, headroom);
}

void pass2(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w_q28) {
    fft_pass2(m, l1, in, out, w_q28, 1);
}

void pass4(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1, const int32_t *w2,
           const int32_t *w3) {
    fft_pass4(m, l1, in, out, w1, w2, w3, 1);
}

}  // namespace

// The entries are matched by position. cmul_points, pre_twiddle and post_twiddle have the same
// signature, so swapping them would still compile.
const FilterbankKernels FILTERBANK_KERNELS_C = {
    "c", headroom_bits, add_rising, store_falling, pcm_mono, pcm_pair, pcm_layout_c,
    cmul_points, pre_twiddle, pre_twiddle_first_stage, post_twiddle, post_twiddle_window, pass2, pass4,
};

// The two steps run through a buffer, using the kernels of the table passed in. The first half of
// y is overlap-added into dst, the second half is stored in falling: 1024 values each for n =
// 2048.
void post_twiddle_then_window(const FilterbankKernels &kernels, int32_t *dst, const int32_t *base,
                              int32_t *falling, const int32_t *z, const int32_t *w_q28, int n,
                              const int32_t *rising_q28, const int32_t *falling_rising_q28, int headroom) {
    int32_t y[2048];
    // Keeps the writes within y.
    const int size = n <= 2048 ? n : 2048;
    kernels.post_twiddle(y, z, w_q28, size);
    kernels.add_rising(dst, base, y, rising_q28, size / 2, headroom);
    kernels.store_falling(falling, y + size / 2, falling_rising_q28, size / 2, headroom);
}

// Scales the input if asked, pre-twiddles into z, then runs the first FFT stage from z into out.
void pre_twiddle_then_first_stage(const FilterbankKernels &kernels, int32_t *out, const int32_t *x,
                                  const int32_t *w_q28, int n, const int32_t *fft_w_q28, int shift) {
    int32_t z[2 * 512];
    const int points = n / 4 <= 512 ? n / 4 : 512;
    if (shift > 0) {  // out has room for the n/2 coefficients, read before it is written
        for (int i = 0; i < 2 * points; ++i) out[i] = shr_guarded(x[i], shift);
        // out can serve as the scaled input because the pre-twiddle moves everything into z before
        // the stage writes out.
        x = out;
    }
    kernels.pre_twiddle(z, x, w_q28, 4 * points);
    // 512 is 2 times 4^4, so one radix-2 stage leaves sizes that radix-4 stages can finish.
    if (points == 512) {
        kernels.fft_pass2(points / 2, 1, z, out, fft_w_q28);
        return;
    }
    // The three twiddle runs lie one after another, m complex points or 2m integers each: for n =
    // 1024, m = 64 and they start at 0, 128 and 256.
    const int m = points / 4;
    kernels.fft_pass4(m, 1, z, out, fft_w_q28, fft_w_q28 + 2 * m, fft_w_q28 + 4 * m);
}

// Tests go from the widest path down and rely on the CpuPath values being ordered; a path matching
// none gets the portable table.
const FilterbankKernels &filterbank_kernels_for(CpuPath path) {
#if defined(__x86_64__)
    if (path >= CPU_PATH_AVX512) return FILTERBANK_KERNELS_AVX512;
    if (path >= CPU_PATH_AVX2) return FILTERBANK_KERNELS_AVX2;
    if (path >= CPU_PATH_SIMD) return FILTERBANK_KERNELS_SSE41;
#elif defined(__aarch64__)
    if (path >= CPU_PATH_SIMD) return FILTERBANK_KERNELS_NEON;
#endif
    (void)path;
    return FILTERBANK_KERNELS_C;
}

}  // namespace vedover
