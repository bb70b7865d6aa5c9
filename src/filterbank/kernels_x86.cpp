// SSE4.1 and AVX2 kernels. Each loop does whole vectors and leaves any rest to the
// reference kernel, so both agree on every length.
#if defined(__x86_64__)

#include "common/arith.h"
#include "filterbank/kernels.h"
#include "common/simd_x86.h"

namespace vedover {

// transform_sse41.cpp and transform_avx2.cpp, each built for its own instruction set
namespace x86 {
// These prototypes are written out by hand and must match the definitions in parameter types, or
// the link fails on an unresolved name.
void cmul_points_sse41(int32_t *out, const int32_t *a, const int32_t *w_q28, int count);
void pre_twiddle_sse41(int32_t *z, const int32_t *x, const int32_t *w_q28, int n);
void pre_twiddle_first_stage_sse41(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                                 const int32_t *fft_w_q28);
void post_twiddle_sse41(int32_t *y, const int32_t *z, const int32_t *w_q28, int n);
void fft_pass2_sse41(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w_q28);
void fft_pass4_sse41(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
                     const int32_t *w2, const int32_t *w3);
void cmul_points_avx2(int32_t *out, const int32_t *a, const int32_t *w_q28, int count);
void pre_twiddle_avx2(int32_t *z, const int32_t *x, const int32_t *w_q28, int n);
void pre_twiddle_first_stage_avx2(int32_t *out, const int32_t *x, const int32_t *w_q28, int n,
                                 const int32_t *fft_w_q28);
void post_twiddle_avx2(int32_t *y, const int32_t *z, const int32_t *w_q28, int n);
void fft_pass2_avx2(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w_q28);
void fft_pass4_avx2(int m, int l1, const int32_t *in, int32_t *out, const int32_t *w1,
                    const int32_t *w2, const int32_t *w3);
}  // namespace x86

namespace {

using namespace x86;

// Takes the elements left over after the last whole vector, so a change to a vector loop must keep
// giving the same results as this table.
const FilterbankKernels &ref = FILTERBANK_KERNELS_C;

// ---- SSE4.1 ----------------------------------------------------------------------------------
VD_SSE41 int64_t copy_magnitude_sse41(int32_t *dst, const int32_t *src, int n) {
    // |INT32_MIN| comes out as 0x80000000, which is right read as unsigned
    __m128i total = _mm_setzero_si128();
    // Interleaving with zero widens the magnitudes to 64 bits without a sign, so 0x80000000 stays
    // 2^31 and does not turn negative.
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = load4(src + i);
        store4(dst + i, v);
        const __m128i m = _mm_abs_epi32(v);
        // The low unpack widens m0 and m1, the high one m2 and m3; both pairs go into the same two
        // 64-bit sums.
        total = _mm_add_epi64(total, _mm_add_epi64(_mm_unpacklo_epi32(m, zero), _mm_unpackhi_epi32(m, zero)));
    }
    // Adds the two partial sums into one.
    const int64_t head = _mm_extract_epi64(total, 0) + _mm_extract_epi64(total, 1);
    // Copies and sums the last one to three values, or none when n is a multiple of four.
    return head + ref.copy_magnitude(dst + i, src + i, n - i);
}

// The products brought back up by the headroom; the unscaled loop carries no shift.
template <bool Scaled>
VD_SSE41 inline __m128i restore_4(__m128i v, __m128i headroom) {
    // Decided at compile time, so the unscaled instance has no test or shift inside its loop.
    if constexpr (Scaled) return shl_saturate_4(v, headroom);
    return v;
}

// Four samples a step, with the same order of work as the portable kernel: multiply, restore the
// headroom, then add with saturation. Another order could clip at a different point.
template <bool Scaled>
VD_SSE41 void add_rising_4(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28,
                           int len, int headroom) {
    // SSE shifts with a run-time count take it from the low part of a vector register, so it is
    // loaded once, ahead of the loop.
    const __m128i h = _mm_cvtsi32_si128(headroom);
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const __m128i product = restore_4<Scaled>(mul_q28_4(load4(x + i), load4(rising_q28 + i)), h);
        store4(dst + i, sat_add_4(load4(base + i), product));
    }
    // With len = 10 the loop covers 0 to 7 and this call 8 and 9. All the pointers advance by i
    // together, as the window is read forwards.
    ref.add_rising(dst + i, base + i, x + i, rising_q28 + i, len - i, headroom);
}

// Picks the loop once per call, rather than testing headroom for each vector.
VD_SSE41 void add_rising_sse41(int32_t *dst, const int32_t *base, const int32_t *x,
                               const int32_t *rising_q28, int len, int headroom) {
    if (headroom == 0) {
        add_rising_4<false>(dst, base, x, rising_q28, len, 0);
    } else {
        add_rising_4<true>(dst, base, x, rising_q28, len, headroom);
    }
}

// Windows x with the rising window read backwards, four values a step, and stores the result
// without any overlap-add.
template <bool Scaled>
VD_SSE41 void store_falling_4(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len,
                              int headroom) {
    const __m128i h = _mm_cvtsi32_si128(headroom);
    int i = 0;
    // The window is loaded from its end and each group of four reversed: with len = 8, i = 0 loads
    // rising_q28[4..7] and uses it as 7, 6, 5, 4, and i = 4 does the same with [0..3].
    for (; i + 4 <= len; i += 4)
        store4(dst + i, restore_4<Scaled>(mul_q28_4(load4(x + i), reverse4(load4(rising_q28 + len - 4 - i))), h));
    // With len = 10 the loop stops at i = 8, and samples 8 and 9 take rising_q28[1] and [0].
    for (; i < len; ++i) dst[i] = shl_saturate(mul_q28(x[i], rising_q28[len - 1 - i]), headroom);
}

VD_SSE41 void store_falling_sse41(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len,
                                  int headroom) {
    if (headroom == 0) {
        store_falling_4<false>(dst, x, rising_q28, len, 0);
    } else {
        store_falling_4<true>(dst, x, rising_q28, len, headroom);
    }
}

// Rounds in 32 bits and leaves the clamp to the 16-bit range to the signed saturation of the pack.
VD_SSE41 void pcm_mono_sse41(int16_t *out, const int32_t *time, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = round_q15_4(load4(time + i));
        const __m128i b = round_q15_4(load4(time + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(a, b));
    }
    ref.pcm_mono(out + i, time + i, n - i);
}

VD_SSE41 void pcm_pair_sse41(int16_t *out, const int32_t *left, const int32_t *right, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i l = round_q15_4(load4(left + i));
        const __m128i r = round_q15_4(load4(right + i));
        // Left and right are interleaved while still 32 bits wide, so that the pack, which keeps
        // its input order, yields finished stereo pairs.
        const __m128i lo = _mm_unpacklo_epi32(l, r);  // l0 r0 l1 r1
        const __m128i hi = _mm_unpackhi_epi32(l, r);  // l2 r2 l3 r3
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_packs_epi32(lo, hi));
    }
    ref.pcm_pair(out + 2 * i, left + i, right + i, n - i);
}

// Eight samples of every row as 16-bit PCM, then the 8 x 8 transpose that gives each sample's
// channels side by side; each sample's channels are stored as 16 bytes, the part past its
// channels overwritten by the next sample's, so that the frame is written front to back. The
// samples whose 16 bytes would pass the end of the frame, and any rest, take the reference.
VD_SSE41 void pcm_layout_sse41(int16_t *out, const int32_t *const *rows, int channels, int n) {
    // Must come first: the code below divides by channels and has room for PCM_LAYOUT_MAX rows
    // only.
    if (channels < 1 || channels > PCM_LAYOUT_MAX) return pcm_layout_c(out, rows, channels, n);
    // samples i with channels i + 8 <= channels n store whole vectors
    const int vector_end = n - (8 + channels - 1) / channels + 1;
    int i = 0;
    // The division above rounds 8 / channels up. With 6 channels and n = 16, vector_end is 15, so
    // only samples 0 to 7 are done here; sample 15 would store elements 90 to 97 of a 96-element
    // frame. For short frames vector_end can be negative, and the loop does not run.
    for (; i + 8 <= vector_end; i += 8) {
        __m128i c[8];
        for (int k = 0; k < 8; ++k) {
            // Slots past the last channel count as silent, which keeps rows from being read beyond
            // its end and lets one transpose serve every width.
            const int32_t *row = k < channels ? rows[k] : nullptr;
            c[k] = row == nullptr ? _mm_setzero_si128()
                                  : _mm_packs_epi32(round_q15_4(load4(row + i)), round_q15_4(load4(row + i + 4)));
        }
        // First step of the transpose: neighbouring channels are paired, so a0 holds channels 0
        // and 1 of samples 0 to 3, and a1 those of samples 4 to 7.
        const __m128i a0 = _mm_unpacklo_epi16(c[0], c[1]), a1 = _mm_unpackhi_epi16(c[0], c[1]);
        const __m128i a2 = _mm_unpacklo_epi16(c[2], c[3]), a3 = _mm_unpackhi_epi16(c[2], c[3]);
        const __m128i a4 = _mm_unpacklo_epi16(c[4], c[5]), a5 = _mm_unpackhi_epi16(c[4], c[5]);
        const __m128i a6 = _mm_unpacklo_epi16(c[6], c[7]), a7 = _mm_unpackhi_epi16(c[6], c[7]);
        // Pairs become groups of four: b0 holds channels 0 to 3 of samples 0 and 1, b4 channels 4
        // to 7 of the same two samples.
        const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
        const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
        const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
        const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
        // Joining the halves completes the rows; sample[5], for example, is the high half of b2
        // followed by that of b6.
        const __m128i sample[8] = {
            _mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
            _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
            _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7),
        };
        int16_t *to = out + static_cast<ptrdiff_t>(i) * channels;
        // The stores must go in rising order. With 6 channels, sample 0 fills elements 0 to 7 and
        // sample 1 then replaces 6 and 7 with its own first two; the other way round, sample 0's
        // padding would erase them.
        for (int s = 0; s < 8; ++s, to += channels)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), sample[s]);
    }
    const int32_t *rest[PCM_LAYOUT_MAX];
    // A null row stays null, since an offset added to it would lose the mark of a silent channel.
    // The call after this must follow the vector loop, as it also overwrites the padding left by
    // the last vector store.
    for (int k = 0; k < channels; ++k) rest[k] = rows[k] == nullptr ? nullptr : rows[k] + i;
    pcm_layout_c(out + static_cast<ptrdiff_t>(i) * channels, rest, channels, n - i);
}

// ---- AVX2 ------------------------------------------------------------------------------------
VD_AVX2 int64_t copy_magnitude_avx2(int32_t *dst, const int32_t *src, int n) {
    // Four 64-bit sums, fed by the lower and then the upper four magnitudes of each vector. The
    // widening is unsigned for the sake of 0x80000000.
    __m256i total = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = load8(src + i);
        store8(dst + i, v);
        const __m256i m = _mm256_abs_epi32(v);
        total = _mm256_add_epi64(total, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(m)));
        total = _mm256_add_epi64(total, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(m, 1)));
    }
    // Folds the four sums to two, then to one.
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    const int64_t head = _mm_extract_epi64(half, 0) + _mm_extract_epi64(half, 1);
    return head + ref.copy_magnitude(dst + i, src + i, n - i);
}

// The count stays in a 128-bit register, which is where AVX2 shifts by one common count expect it.
template <bool Scaled>
VD_AVX2 inline __m256i restore_8(__m256i v, __m128i headroom) {
    if constexpr (Scaled) return shl_saturate_8(v, headroom);
    return v;
}

// The eight-lane form of add_rising_4; up to seven trailing samples go to the reference with the
// same headroom.
template <bool Scaled>
VD_AVX2 void add_rising_8(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28,
                          int len, int headroom) {
    const __m128i h = _mm_cvtsi32_si128(headroom);
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const __m256i product = restore_8<Scaled>(mul_q28_8(load8(x + i), load8(rising_q28 + i)), h);
        store8(dst + i, sat_add_8(load8(base + i), product));
    }
    ref.add_rising(dst + i, base + i, x + i, rising_q28 + i, len - i, headroom);
}

// As in the SSE4.1 version, the choice between the two loops is made once, outside them.
VD_AVX2 void add_rising_avx2(int32_t *dst, const int32_t *base, const int32_t *x,
                             const int32_t *rising_q28, int len, int headroom) {
    if (headroom == 0) {
        add_rising_8<false>(dst, base, x, rising_q28, len, 0);
    } else {
        add_rising_8<true>(dst, base, x, rising_q28, len, headroom);
    }
}

template <bool Scaled>
VD_AVX2 void store_falling_8(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len,
                             int headroom) {
    const __m128i h = _mm_cvtsi32_si128(headroom);
    int i = 0;
    // With len = 16, i = 0 loads rising_q28[8..15] and reverses all eight across both register
    // halves, so that x[0] meets rising_q28[15]; i = 8 takes [0..7].
    for (; i + 8 <= len; i += 8)
        store8(dst + i, restore_8<Scaled>(mul_q28_8(load8(x + i), reverse8(load8(rising_q28 + len - 8 - i))), h));
    // Up to seven samples remain, and they meet the first window values, ending at rising_q28[0].
    for (; i < len; ++i) dst[i] = shl_saturate(mul_q28(x[i], rising_q28[len - 1 - i]), headroom);
}

VD_AVX2 void store_falling_avx2(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len,
                                int headroom) {
    if (headroom == 0) {
        store_falling_8<false>(dst, x, rising_q28, len, 0);
    } else {
        store_falling_8<true>(dst, x, rising_q28, len, headroom);
    }
}

VD_AVX2 void pcm_mono_avx2(int16_t *out, const int32_t *time, int n) {
    int i = 0;
    // Sixteen samples a step, as two vectors of eight pack into one. The constant 0xD8 selects
    // 64-bit quarters 0, 2, 1, 3, which swaps the middle two; without it samples 4 to 7 and 8 to
    // 11 would change places.
    for (; i + 16 <= n; i += 16) {
        const __m256i a = round_q15_8(load8(time + i));
        const __m256i b = round_q15_8(load8(time + i + 8));
        // packs works per 128-bit half: a0-3 b0-3 a4-7 b4-7, put back in order
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), packed);
    }
    ref.pcm_mono(out + i, time + i, n - i);
}

// Eight stereo pairs a step. Unlike the mono kernel it needs no permute, because the unpack and
// the pack both work within 128-bit halves and their effects on the order cancel.
VD_AVX2 void pcm_pair_avx2(int16_t *out, const int32_t *left, const int32_t *right, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i l = round_q15_8(load8(left + i));
        const __m256i r = round_q15_8(load8(right + i));
        // per half: l0 r0 l1 r1 | l4 r4 l5 r5 and l2 r2 l3 r3 | l6 r6 l7 r7; packed per half
        // that is l0 r0 .. l3 r3 | l4 r4 .. l7 r7, already in order
        const __m256i packed = _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i), packed);
    }
    ref.pcm_pair(out + 2 * i, left + i, right + i, n - i);
}

}  // namespace

// Filled by position, so the entries must stay in the order of the fields.
const FilterbankKernels FILTERBANK_KERNELS_SSE41 = {
    "sse41", copy_magnitude_sse41, add_rising_sse41, store_falling_sse41, pcm_mono_sse41, pcm_pair_sse41,
    pcm_layout_sse41,
    x86::cmul_points_sse41, x86::pre_twiddle_sse41, x86::pre_twiddle_first_stage_sse41,
    x86::post_twiddle_sse41, x86::fft_pass2_sse41, x86::fft_pass4_sse41,
};

// The layout kernel is the SSE4.1 one, which also runs on an AVX2 processor; the other kernels
// here are the eight-lane versions.
const FilterbankKernels FILTERBANK_KERNELS_AVX2 = {
    "avx2", copy_magnitude_avx2, add_rising_avx2, store_falling_avx2, pcm_mono_avx2, pcm_pair_avx2,
    pcm_layout_sse41,
    x86::cmul_points_avx2, x86::pre_twiddle_avx2, x86::pre_twiddle_first_stage_avx2,
    x86::post_twiddle_avx2, x86::fft_pass2_avx2, x86::fft_pass4_avx2,
};

// The AVX-512 path has no filterbank kernels of its own yet: its record names the path and
// runs the AVX2 kernels.
const FilterbankKernels FILTERBANK_KERNELS_AVX512 = {
    "avx512", copy_magnitude_avx2, add_rising_avx2, store_falling_avx2, pcm_mono_avx2, pcm_pair_avx2,
    pcm_layout_sse41,
    x86::cmul_points_avx2, x86::pre_twiddle_avx2, x86::pre_twiddle_first_stage_avx2,
    x86::post_twiddle_avx2, x86::fft_pass2_avx2, x86::fft_pass4_avx2,
};

}  // namespace vedover

#endif
