// SPDX-License-Identifier: BSD-2-Clause
// What the SSE4.1, AVX2 and AVX-512 files of the SBR kernels share: moving 4 words to and from
// memory and the 4 x 4 transpose between slots (rows) and lanes, and where AVX2 is there the
// 8 x 8 one. Each file compiles it for its own instruction set, so everything here has internal
// linkage.
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

namespace vedover {
namespace {

inline __m128i load4(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store4(int32_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// rows r0..r3 (4 words each) into columns: out[i] = (r0[i], r1[i], r2[i], r3[i])
inline void transpose4(__m128i r0, __m128i r1, __m128i r2, __m128i r3, __m128i out[4]) {
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    out[0] = _mm_unpacklo_epi64(t0, t1);
    out[1] = _mm_unpackhi_epi64(t0, t1);
    out[2] = _mm_unpacklo_epi64(t2, t3);
    out[3] = _mm_unpackhi_epi64(t2, t3);
}

#if defined(__AVX2__)
// rows r[0..7] (8 words each) into columns: out[i] = (r[0][i], .., r[7][i])
inline void transpose8(const __m256i r[8], __m256i out[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);      // words 0 1, 4 5 of rows 2i, 2i+1
        t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);  // words 2 3, 6 7
    }
    for (int h = 0; h < 2; ++h) {  // rows 0..3, then 4..7
        const __m256i *q = t + 4 * h;
        u[4 * h] = _mm256_unpacklo_epi64(q[0], q[2]);      // words 0, 4
        u[4 * h + 1] = _mm256_unpackhi_epi64(q[0], q[2]);  // words 1, 5
        u[4 * h + 2] = _mm256_unpacklo_epi64(q[1], q[3]);  // words 2, 6
        u[4 * h + 3] = _mm256_unpackhi_epi64(q[1], q[3]);  // words 3, 7
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x20);
        out[4 + i] = _mm256_permute2x128_si256(u[i], u[4 + i], 0x31);
    }
}

// words at..at+7 of rows 0..7 into out[i] = word at + i of each row, and back
inline void load8_rows(const int32_t *const *rows, int at, __m256i out[8]) {
    __m256i r[8];
    for (int s = 0; s < 8; ++s) r[s] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[s] + at));
    transpose8(r, out);
}
inline void store8_rows(int32_t *const *rows, int at, const __m256i in[8]) {
    __m256i r[8];
    transpose8(in, r);
    for (int s = 0; s < 8; ++s) _mm256_storeu_si256(reinterpret_cast<__m256i *>(rows[s] + at), r[s]);
}
#endif

}  // namespace
}  // namespace vedover

#endif
