// SPDX-License-Identifier: BSD-2-Clause
// The decoder's whole arithmetic vocabulary. Nothing else in the library forms a 64-bit
// product, shifts a signed value or relies on 32-bit wrap-around: it calls these.
#pragma once

#include <cstdint>

namespace vedover {

// The checking build (CMake option VEDOVER_CHECKED_ARITH) counts every sum or product that
// wraps and every value that saturates, so that a run over real streams shows where 32 bits
// are not enough. In the normal build the counting compiles away.
#ifdef VEDOVER_CHECKED_ARITH
inline constexpr bool CHECKED_ARITH = true;
#else
inline constexpr bool CHECKED_ARITH = false;
#endif
struct ArithEvents {
    int64_t wraps = 0;
    int64_t saturations = 0;
};
inline ArithEvents arith_events;

constexpr void note_wrap(int64_t exact) {
    if constexpr (CHECKED_ARITH)
        if (exact < INT32_MIN || exact > INT32_MAX) ++arith_events.wraps;
}
constexpr void note_saturation(int64_t exact) {
    if constexpr (CHECKED_ARITH)
        if (exact < INT32_MIN || exact > INT32_MAX) ++arith_events.saturations;
}

// Q28: value = integer / 2^28.
inline constexpr int32_t Q28_ONE = 268435456;

// 64-bit product shifted right by 28 (rounds toward minus infinity), kept as 32 bits.
constexpr int32_t mul_q28(int32_t a, int32_t b) {
    const int64_t p = (static_cast<int64_t>(a) * b) >> 28;
    note_wrap(p);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p)));
}

// 64-bit product divided by 2^s, rounded to nearest (halves up), saturated to 32 bits.
// s is taken within 1..62, where neither the rounding term nor the shift can overflow.
constexpr int32_t mul_shr_round(int32_t a, int32_t b, int32_t s) {
    s = s < 1 ? 1 : (s > 62 ? 62 : s);
    const int64_t r = (static_cast<int64_t>(a) * b + (int64_t{1} << (s - 1))) >> s;
    note_saturation(r);
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Unsigned 64-bit product shifted right by s (0..63), kept as 32 bits.
constexpr uint32_t mulu_shr(uint32_t a, uint32_t b, int32_t s) {
    const uint64_t p = (uint64_t{a} * b) >> (s & 63);
    if constexpr (CHECKED_ARITH)
        if (p > UINT32_MAX) ++arith_events.wraps;
    return static_cast<uint32_t>(p);
}

// Two's-complement sums that wrap at 32 bits instead of overflowing.
constexpr int32_t wrap_add(int32_t a, int32_t b) {
    note_wrap(int64_t{a} + b);
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrap_sub(int32_t a, int32_t b) {
    note_wrap(int64_t{a} - b);
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrap_neg(int32_t a) {
    note_wrap(-int64_t{a});
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Arithmetic right shift; 32 or more gives 0 for x >= 0 and -1 for x < 0.
constexpr int32_t shr_guarded(int32_t x, int32_t s) {
    if (s >= 32) return x < 0 ? -1 : 0;
    return x >> s;
}

// Left shift that wraps at 32 bits; 32 or more gives 0.
constexpr int32_t shl_wrap(int32_t x, int32_t s) {
    if constexpr (CHECKED_ARITH)
        if (x != 0 && (s >= 32 || (x >> (31 - s)) != (x < 0 ? -1 : 0))) ++arith_events.wraps;
    if (s >= 32) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(x) << s);
}

// Left shift that saturates at the 32-bit limits instead of wrapping.
constexpr int32_t shl_saturate(int32_t x, int32_t s) {
    if (x == 0) return 0;
    if (s >= 31) {
        note_saturation(x < 0 ? INT64_MIN : INT64_MAX);
        return x < 0 ? INT32_MIN : INT32_MAX;
    }
    const int64_t v = static_cast<int64_t>(x) * (int64_t{1} << s);
    note_saturation(v);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Shift by a signed amount: left for s >= 0, guarded right for s < 0.
constexpr int32_t shift_signed(int32_t x, int32_t s) {
    return s >= 0 ? shl_wrap(x, s) : shr_guarded(x, -s);
}

// Saturating 32-bit sum, for the few places where a legal loud stream would wrap.
constexpr int32_t sat_add(int32_t a, int32_t b) {
    const int64_t s = static_cast<int64_t>(a) + b;
    note_saturation(s);
    if (s > INT32_MAX) return INT32_MAX;
    if (s < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(s);
}

// 64-bit sums that wrap instead of overflowing: the accumulators of long dot products, whose
// bound only a legal stream keeps.
constexpr int64_t wrap_add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
// acc + a * b, the product exact, the sum wrapping at 64 bits.
constexpr int64_t mac64(int64_t acc, int32_t a, int32_t b) {
    return wrap_add64(acc, static_cast<int64_t>(a) * b);
}
// acc - a * b, likewise.
constexpr int64_t msu64(int64_t acc, int32_t a, int32_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(acc) -
                                static_cast<uint64_t>(static_cast<int64_t>(a) * b));
}
// A 64-bit value divided by 2^s (s within 1..62), rounded to nearest (halves up), saturated
// to 32 bits.
constexpr int32_t round_shift64(int64_t v, int32_t s) {
    s = s < 1 ? 1 : (s > 62 ? 62 : s);
    const int64_t r = (v >> s) + ((v >> (s - 1)) & 1);
    note_saturation(r);
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// A 64-bit value divided by 2^s (s within 1..32), rounded to nearest (halves up), kept as its
// low 32 bits: for sums whose inputs are held small enough that the result fits (the low bits
// of an arithmetic and a logical shift agree, so vector code may use either).
constexpr int32_t round_shift64_low(int64_t v, int32_t s) {
    s = s < 1 ? 1 : (s > 32 ? 32 : s);
    const uint64_t r = (static_cast<uint64_t>(v) + (uint64_t{1} << (s - 1))) >> s;
    return static_cast<int32_t>(static_cast<uint32_t>(r));
}

// v held within +-bound (bound >= 0): the working range of a fixed-point transform.
constexpr int32_t limit32(int32_t v, int32_t bound) {
    note_saturation(v > bound ? INT64_MAX : (v < -bound ? INT64_MIN : 0));
    return v > bound ? bound : (v < -bound ? -bound : v);
}

// Small integer helpers, for indices and counts rather than audio.
constexpr int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
constexpr int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// A count read from the stream as a loop bound over an array of `capacity` entries.
constexpr int32_t bounded(int32_t count, int32_t capacity) { return clamp32(count, 0, capacity); }

// Time sample with 15 fractional bits to 16-bit PCM: round half up, saturate.
constexpr int16_t pcm_from_q15(int32_t v) {
    const int64_t r = (static_cast<int64_t>(v) + 16384) >> 15;
    if (r > 32767) return 32767;
    if (r < -32768) return -32768;
    return static_cast<int16_t>(r);
}

}  // namespace vedover
