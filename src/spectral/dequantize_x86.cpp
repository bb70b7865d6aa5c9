// Inverse quantisation of a band with AVX2 (eight values at a time) and AVX-512 (sixteen, the
// band's end masked): magnitudes below SMALL_LIMIT, most of any spectrum, read the table's
// first entries held in registers; larger ones read it by gathers; the per-value shifts are
// variable shifts, so that no value takes a branch.
#if defined(__x86_64__)

#include "common/simd_x86.h"
#include "spectral/dequantize.h"
#include "spectral/spectral_data.h"
#include "tables/quant_tables.h"

namespace vedover {

namespace {

using namespace x86;

// The exponents are bytes, read four at a time from the value's own byte on: magnitudes up to
// here keep those reads inside the table. Larger ones (rare) take the reference.
constexpr int32_t GATHER_LIMIT = POW43_SIZE - 4;
// Magnitudes below this read the table from registers.
constexpr int32_t SMALL_LIMIT = 16;

// Eight values (__m256i) or four (__m128i, for the narrow bands of four), with the same steps.
template <int Count>
struct Lanes;

template <>
struct Lanes<8> {
    using V = __m256i;
    static constexpr int COUNT = 8;
    VD_AVX2 static __m256i load(const int32_t *p) { return load8(p); }
    VD_AVX2 static void store(int32_t *p, __m256i v) { store8(p, v); }
    VD_AVX2 static __m256i set1(int32_t v) { return _mm256_set1_epi32(v); }
    VD_AVX2 static bool any(__m256i mask) { return !_mm256_testz_si256(mask, mask); }
    VD_AVX2 static __m256i min_u(__m256i a, __m256i b) { return _mm256_min_epu32(a, b); }
    VD_AVX2 static __m256i abs(__m256i a) { return _mm256_abs_epi32(a); }
    VD_AVX2 static __m256i gt(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
    VD_AVX2 static __m256i eq(__m256i a, __m256i b) { return _mm256_cmpeq_epi32(a, b); }
    VD_AVX2 static __m256i sign(__m256i a, __m256i b) { return _mm256_sign_epi32(a, b); }
    VD_AVX2 static __m256i gather4(const int *t, __m256i i) { return _mm256_i32gather_epi32(t, i, 4); }
    VD_AVX2 static __m256i gather1(const int *t, __m256i i) { return _mm256_i32gather_epi32(t, i, 1); }
    VD_AVX2 static __m256i sll(__m256i a, int n) { return _mm256_slli_epi32(a, n); }
    VD_AVX2 static __m256i sra(__m256i a, int n) { return _mm256_srai_epi32(a, n); }
    VD_AVX2 static __m256i sllv(__m256i a, __m256i n) { return _mm256_sllv_epi32(a, n); }
    VD_AVX2 static __m256i srav(__m256i a, __m256i n) { return _mm256_srav_epi32(a, n); }
    VD_AVX2 static __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    VD_AVX2 static __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
    VD_AVX2 static __m256i bxor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
    VD_AVX2 static __m256i blend(__m256i a, __m256i b, __m256i m) { return _mm256_blendv_epi8(a, b, m); }
    VD_AVX2 static __m256i mul_q28(__m256i a, __m256i b) { return mul_q28_8(a, b); }
    // table[m] for every lane, m < 16, from the table's first sixteen entries in two registers
    VD_AVX2 static __m256i lookup16(const __m256i table[2], __m256i m) {
        const __m256i high = _mm256_cmpgt_epi32(m, _mm256_set1_epi32(7));
        return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(table[0], m),
                                  _mm256_permutevar8x32_epi32(table[1], m), high);
    }
};

template <>
struct Lanes<4> {
    using V = __m128i;
    static constexpr int COUNT = 4;
    VD_AVX2 static __m128i load(const int32_t *p) { return load4(p); }
    VD_AVX2 static void store(int32_t *p, __m128i v) { store4(p, v); }
    VD_AVX2 static __m128i set1(int32_t v) { return _mm_set1_epi32(v); }
    VD_AVX2 static bool any(__m128i mask) { return !_mm_testz_si128(mask, mask); }
    VD_AVX2 static __m128i min_u(__m128i a, __m128i b) { return _mm_min_epu32(a, b); }
    VD_AVX2 static __m128i abs(__m128i a) { return _mm_abs_epi32(a); }
    VD_AVX2 static __m128i gt(__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }
    VD_AVX2 static __m128i eq(__m128i a, __m128i b) { return _mm_cmpeq_epi32(a, b); }
    VD_AVX2 static __m128i sign(__m128i a, __m128i b) { return _mm_sign_epi32(a, b); }
    VD_AVX2 static __m128i gather4(const int *t, __m128i i) { return _mm_i32gather_epi32(t, i, 4); }
    VD_AVX2 static __m128i gather1(const int *t, __m128i i) { return _mm_i32gather_epi32(t, i, 1); }
    VD_AVX2 static __m128i sll(__m128i a, int n) { return _mm_slli_epi32(a, n); }
    VD_AVX2 static __m128i sra(__m128i a, int n) { return _mm_srai_epi32(a, n); }
    VD_AVX2 static __m128i sllv(__m128i a, __m128i n) { return _mm_sllv_epi32(a, n); }
    VD_AVX2 static __m128i srav(__m128i a, __m128i n) { return _mm_srav_epi32(a, n); }
    VD_AVX2 static __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
    VD_AVX2 static __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }
    VD_AVX2 static __m128i bxor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
    VD_AVX2 static __m128i blend(__m128i a, __m128i b, __m128i m) { return _mm_blendv_epi8(a, b, m); }
    VD_AVX2 static __m128i mul_q28(__m128i a, __m128i b) { return mul_q28_4(a, b); }
    VD_AVX2 static __m128i lookup16(const __m256i table[2], __m128i m) {
        return _mm256_castsi256_si128(Lanes<8>::lookup16(table, _mm256_castsi128_si256(m)));
    }
};

// The first sixteen mantissas and exponents, as the register lookups take them.
struct SmallTable {
    __m256i mantissa[2];
    __m256i exponent[2];
};
VD_AVX2 inline SmallTable small_table() {
    const __m128i e0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(POW43_EXPONENT));
    return {{load8(POW43_MANTISSA), load8(POW43_MANTISSA + 8)},
            {_mm256_cvtepi8_epi32(e0), _mm256_cvtepi8_epi32(_mm_srli_si128(e0, 8))}};
}

// out[0 .. L::COUNT) from quant[0 .. L::COUNT)
template <int Count>
VD_AVX2 inline void dequantize_lanes(int32_t *out, const int32_t *quant, const BandScale &scale,
                                     const SmallTable &small) {
    using L = Lanes<Count>;
    using V = typename L::V;
    const V q = L::load(quant);
    if (!L::any(q)) {  // the upper bands are mostly silent
        L::store(out, q);
        return;
    }
    // |q| clamped to MAX_QUANT; |INT32_MIN| reads as 2^31 unsigned and is clamped too
    const V magnitude = L::min_u(L::abs(q), L::set1(MAX_QUANT));
    V mantissa, exponent;
    if (!L::any(L::gt(magnitude, L::set1(SMALL_LIMIT - 1)))) {
        mantissa = L::lookup16(small.mantissa, magnitude);
        exponent = L::lookup16(small.exponent, magnitude);
    } else if (L::any(L::gt(magnitude, L::set1(GATHER_LIMIT)))) {
        SPECTRAL_KERNELS_C.dequantize_band(out, quant, L::COUNT, scale);
        return;
    } else {
        mantissa = L::gather4(POW43_MANTISSA, magnitude);
        exponent = L::sra(L::sll(L::gather1(reinterpret_cast<const int *>(POW43_EXPONENT), magnitude), 24), 24);
    }
    // the mantissa with the sign of q (0 for 0, whose mantissa is 0 as well)
    V x = L::sign(mantissa, q);
    if (scale.has_quarter) x = L::mul_q28(x, L::set1(scale.quarter));
    const V shift = L::add(exponent, L::set1(scale.shift));
    // shift >= 0: shl_saturate, the limit where shifting back does not give x again (counts
    // of 32 and more shift to 0); shift < 0: shr_guarded, which the arithmetic variable shift
    // is for every count. Each lane keeps the one its sign picks.
    const V up = L::sllv(x, shift);
    const V kept = L::eq(L::srav(up, shift), x);
    const V limit = L::bxor(L::sra(x, 31), L::set1(INT32_MAX));
    const V left = L::blend(limit, up, kept);
    const V right = L::srav(x, L::sub(L::set1(0), shift));
    L::store(out, L::blend(left, right, L::sra(shift, 31)));
}

VD_AVX2 void dequantize_band_avx2(int32_t *out, const int32_t *quant, int count, const BandScale &scale) {
    const SmallTable small = small_table();
    int i = 0;
    for (; i + 8 <= count; i += 8) dequantize_lanes<8>(out + i, quant + i, scale, small);
    for (; i + 4 <= count; i += 4) dequantize_lanes<4>(out + i, quant + i, scale, small);
    SPECTRAL_KERNELS_C.dequantize_band(out + i, quant + i, count - i, scale);
}

// gcc 12 starts the vectors of its AVX-512 intrinsics as undefined values and then reports
// them as used uninitialised; no value of this code is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen values, or the first `count` of them (the rest neither read nor written).
VD_AVX512 inline void dequantize_lanes_16(int32_t *out, const int32_t *quant, int count, const BandScale &scale,
                                          const __m512i &small_mantissa, const __m512i &small_exponent) {
    const __mmask16 lanes = count >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << count) - 1u);
    const __m512i q = _mm512_maskz_loadu_epi32(lanes, quant);
    const __mmask16 nonzero = _mm512_test_epi32_mask(q, q);
    if (nonzero == 0) {
        _mm512_mask_storeu_epi32(out, lanes, q);
        return;
    }
    // |q| clamped to MAX_QUANT; |INT32_MIN| reads as 2^31 unsigned and is clamped too
    const __m512i magnitude = _mm512_min_epu32(_mm512_abs_epi32(q), _mm512_set1_epi32(MAX_QUANT));
    __m512i mantissa, exponent;
    if (_mm512_cmpgt_epi32_mask(magnitude, _mm512_set1_epi32(SMALL_LIMIT - 1)) == 0) {
        mantissa = _mm512_permutexvar_epi32(magnitude, small_mantissa);
        exponent = _mm512_permutexvar_epi32(magnitude, small_exponent);
    } else if (_mm512_cmpgt_epi32_mask(magnitude, _mm512_set1_epi32(GATHER_LIMIT)) != 0) {
        SPECTRAL_KERNELS_C.dequantize_band(out, quant, count < 16 ? count : 16, scale);
        return;
    } else {
        mantissa = _mm512_i32gather_epi32(magnitude, POW43_MANTISSA, 4);
        exponent = _mm512_srai_epi32(
            _mm512_slli_epi32(_mm512_i32gather_epi32(magnitude, reinterpret_cast<const int *>(POW43_EXPONENT), 1), 24),
            24);
    }
    // the mantissa with the sign of q (0 for 0, whose mantissa is 0 as well)
    const __mmask16 negative = _mm512_movepi32_mask(q);
    __m512i x = _mm512_mask_sub_epi32(mantissa, negative, _mm512_setzero_si512(), mantissa);
    if (scale.has_quarter) x = mul_q28_16(x, _mm512_set1_epi32(scale.quarter));
    const __m512i shift = _mm512_add_epi32(exponent, _mm512_set1_epi32(scale.shift));
    // as the eight-lane kernel: shl_saturate for shift >= 0, shr_guarded for shift < 0
    const __m512i up = _mm512_sllv_epi32(x, shift);
    const __mmask16 kept = _mm512_cmpeq_epi32_mask(_mm512_srav_epi32(up, shift), x);
    const __m512i limit = _mm512_xor_si512(_mm512_srai_epi32(x, 31), _mm512_set1_epi32(INT32_MAX));
    const __m512i left = _mm512_mask_blend_epi32(kept, limit, up);
    const __m512i right = _mm512_srav_epi32(x, _mm512_sub_epi32(_mm512_setzero_si512(), shift));
    const __mmask16 shift_right = _mm512_movepi32_mask(shift);
    _mm512_mask_storeu_epi32(out, lanes, _mm512_mask_blend_epi32(shift_right, left, right));
}

VD_AVX512 void dequantize_band_avx512(int32_t *out, const int32_t *quant, int count, const BandScale &scale) {
    const __m512i small_mantissa = _mm512_loadu_si512(POW43_MANTISSA);
    const __m512i small_exponent =
        _mm512_cvtepi8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(POW43_EXPONENT)));
    for (int i = 0; i < count; i += 16)
        dequantize_lanes_16(out + i, quant + i, count - i, scale, small_mantissa, small_exponent);
}

#pragma GCC diagnostic pop

}  // namespace

const SpectralKernels SPECTRAL_KERNELS_AVX2 = {"avx2", dequantize_band_avx2};
const SpectralKernels SPECTRAL_KERNELS_AVX512 = {"avx512", dequantize_band_avx512};

}  // namespace vedover

#endif
