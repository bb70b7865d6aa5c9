// SPDX-License-Identifier: BSD-2-Clause
// SSE4.1 and AVX2 kernels of the SBR filterbanks: the 64-bit sums of 32 x 32-bit products of
// the portable kernels, 2 (SSE4.1) or 4 (AVX2) products to an instruction. Sums wrap at 64
// bits in both, so their order does not change a bit; rounding and saturation are the
// portable helpers', on the finished sums.
#if defined(__x86_64__)

#include <immintrin.h>

#include "common/arith.h"
#include "sbr/sbr_kernels.h"
#include "tables/sbr_qmf_tables.h"

#define VD_SBR_SSE41 __attribute__((target("sse4.1")))
#define VD_SBR_AVX2 __attribute__((target("avx2")))

namespace vedover {

namespace {

// ---- SSE4.1 ----------------------------------------------------------------------------

VD_SBR_SSE41 inline __m128i load4(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// acc (2 x int64) += a[0] b[0] + a[1] b[1] + a[2] b[2] + a[3] b[3], spread over the lanes
VD_SBR_SSE41 inline __m128i mac4(__m128i acc, __m128i a, __m128i b) {
    acc = _mm_add_epi64(acc, _mm_mul_epi32(a, b));
    return _mm_add_epi64(acc, _mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)));
}

VD_SBR_SSE41 inline int64_t sum2(__m128i v) {
    return wrap_add64(_mm_cvtsi128_si64(v), _mm_extract_epi64(v, 1));
}

VD_SBR_SSE41 int64_t dot_sse41(const int32_t *a, const int32_t *b, int n) {
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
    for (int i = 0; i < n; i += 8) {
        acc0 = mac4(acc0, load4(a + i), load4(b + i));
        acc1 = mac4(acc1, load4(a + i + 4), load4(b + i + 4));
    }
    return sum2(_mm_add_epi64(acc0, acc1));
}

// acc_even, acc_odd (lanes n, n + 2 and n + 1, n + 3) += a[n..n+3] b[n..n+3]
VD_SBR_SSE41 inline void mac4_lanes(__m128i &even, __m128i &odd, __m128i a, __m128i b) {
    even = _mm_add_epi64(even, _mm_mul_epi32(a, b));
    odd = _mm_add_epi64(odd, _mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32)));
}

VD_SBR_SSE41 void analysis_slot_sse41(const int32_t *x, int32_t *out, int bands) {
    alignas(16) int32_t u[64];
    for (int n = 0; n < 64; n += 4) {
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        for (int j = 0; j < 5; ++j)
            mac4_lanes(even, odd, load4(x + n + 64 * j), load4(SBR_ANALYSIS_WINDOW + n + 64 * j));
        alignas(16) int64_t e[2], o[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(e), even);
        _mm_store_si128(reinterpret_cast<__m128i *>(o), odd);
        u[n] = round_shift64(e[0], 34);
        u[n + 1] = round_shift64(o[0], 34);
        u[n + 2] = round_shift64(e[1], 34);
        u[n + 3] = round_shift64(o[1], 34);
    }
    for (int r = 0; r < 2 * bands; ++r) out[r] = round_shift64(dot_sse41(u, SBR_ANALYSIS_MATRIX[r], 64), 35);
    for (int r = 2 * bands; r < 64; ++r) out[r] = 0;
}

// four slots' dot products with one row of the matrix, the row's words loaded once
VD_SBR_SSE41 void synthesis_transform_sse41(const int32_t *in, int32_t *v, int bands) {
    for (int n = 0; n < 128; ++n) {
        const int32_t *row = SBR_SYNTHESIS_MATRIX[n];
        __m128i acc[SBR_SYNTHESIS_BATCH];
        for (auto &a : acc) a = _mm_setzero_si128();
        for (int j = 0; j < 2 * bands; j += 4) {
            const __m128i m = load4(row + j), m_odd = _mm_srli_epi64(m, 32);
            for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) {
                const __m128i x = load4(in + 128 * s + j);
                acc[s] = _mm_add_epi64(acc[s], _mm_mul_epi32(x, m));
                acc[s] = _mm_add_epi64(acc[s], _mm_mul_epi32(_mm_srli_epi64(x, 32), m_odd));
            }
        }
        for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) v[128 * s + n] = round_shift64(sum2(acc[s]), 32);
    }
}

VD_SBR_SSE41 void synthesis_window_sse41(const int32_t *v, int32_t *out) {
    for (int n = 0; n < 64; n += 4) {
        __m128i even = _mm_setzero_si128(), odd = _mm_setzero_si128();
        for (int i = 0; i < 5; ++i) {
            mac4_lanes(even, odd, load4(v + 256 * i + n), load4(SBR_QMF_WINDOW + 128 * i + n));
            mac4_lanes(even, odd, load4(v + 256 * i + 192 + n), load4(SBR_QMF_WINDOW + 128 * i + 64 + n));
        }
        alignas(16) int64_t e[2], o[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(e), even);
        _mm_store_si128(reinterpret_cast<__m128i *>(o), odd);
        out[n] = round_shift64(e[0], 28);
        out[n + 1] = round_shift64(o[0], 28);
        out[n + 2] = round_shift64(e[1], 28);
        out[n + 3] = round_shift64(o[1], 28);
    }
}

// ---- AVX2 ------------------------------------------------------------------------------

VD_SBR_AVX2 inline __m256i load8(const int32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

VD_SBR_AVX2 inline __m256i mac8(__m256i acc, __m256i a, __m256i b) {
    acc = _mm256_add_epi64(acc, _mm256_mul_epi32(a, b));
    return _mm256_add_epi64(acc, _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)));
}

VD_SBR_AVX2 inline int64_t sum4(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return wrap_add64(_mm_cvtsi128_si64(s), _mm_extract_epi64(s, 1));
}

VD_SBR_AVX2 int64_t dot_avx2(const int32_t *a, const int32_t *b, int n) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 16) {
        acc0 = mac8(acc0, load8(a + i), load8(b + i));
        acc1 = mac8(acc1, load8(a + i + 8), load8(b + i + 8));
    }
    return sum4(_mm256_add_epi64(acc0, acc1));
}

VD_SBR_AVX2 inline void mac8_lanes(__m256i &even, __m256i &odd, __m256i a, __m256i b) {
    even = _mm256_add_epi64(even, _mm256_mul_epi32(a, b));
    odd = _mm256_add_epi64(odd, _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)));
}

VD_SBR_AVX2 inline void store_rounded8(int32_t *out, __m256i even, __m256i odd, int shift) {
    alignas(32) int64_t e[4], o[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(e), even);
    _mm256_store_si256(reinterpret_cast<__m256i *>(o), odd);
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = round_shift64(e[i], shift);
        out[2 * i + 1] = round_shift64(o[i], shift);
    }
}

VD_SBR_AVX2 void analysis_slot_avx2(const int32_t *x, int32_t *out, int bands) {
    alignas(32) int32_t u[64];
    for (int n = 0; n < 64; n += 8) {
        __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        for (int j = 0; j < 5; ++j)
            mac8_lanes(even, odd, load8(x + n + 64 * j), load8(SBR_ANALYSIS_WINDOW + n + 64 * j));
        store_rounded8(u + n, even, odd, 34);
    }
    for (int r = 0; r < 2 * bands; ++r) out[r] = round_shift64(dot_avx2(u, SBR_ANALYSIS_MATRIX[r], 64), 35);
    for (int r = 2 * bands; r < 64; ++r) out[r] = 0;
}

VD_SBR_AVX2 void synthesis_transform_avx2(const int32_t *in, int32_t *v, int bands) {
    for (int n = 0; n < 128; ++n) {
        const int32_t *row = SBR_SYNTHESIS_MATRIX[n];
        __m256i acc[SBR_SYNTHESIS_BATCH];
        for (auto &a : acc) a = _mm256_setzero_si256();
        for (int j = 0; j < 2 * bands; j += 8) {
            const __m256i m = load8(row + j), m_odd = _mm256_srli_epi64(m, 32);
            for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) {
                const __m256i x = load8(in + 128 * s + j);
                acc[s] = _mm256_add_epi64(acc[s], _mm256_mul_epi32(x, m));
                acc[s] = _mm256_add_epi64(acc[s], _mm256_mul_epi32(_mm256_srli_epi64(x, 32), m_odd));
            }
        }
        for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s) v[128 * s + n] = round_shift64(sum4(acc[s]), 32);
    }
}

VD_SBR_AVX2 void synthesis_window_avx2(const int32_t *v, int32_t *out) {
    for (int n = 0; n < 64; n += 8) {
        __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
        for (int i = 0; i < 5; ++i) {
            mac8_lanes(even, odd, load8(v + 256 * i + n), load8(SBR_QMF_WINDOW + 128 * i + n));
            mac8_lanes(even, odd, load8(v + 256 * i + 192 + n), load8(SBR_QMF_WINDOW + 128 * i + 64 + n));
        }
        store_rounded8(out + n, even, odd, 28);
    }
}

}  // namespace

const SbrKernels SBR_KERNELS_SSE41 = {"sse4.1", analysis_slot_sse41, synthesis_transform_sse41, synthesis_window_sse41};
const SbrKernels SBR_KERNELS_AVX2 = {"avx2", analysis_slot_avx2, synthesis_transform_avx2, synthesis_window_avx2};

}  // namespace vedover

#endif
