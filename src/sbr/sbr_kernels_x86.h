// SPDX-License-Identifier: BSD-2-Clause
// What the SSE4.1 and AVX2 files of the SBR kernels share: moving 4 words to and from memory
// and the 4 x 4 transpose between slots (rows) and lanes. Each file compiles it for its own
// instruction set, so everything here has internal linkage.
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

}  // namespace
}  // namespace vedover

#endif
