// SPDX-License-Identifier: BSD-2-Clause
// The lane record of the portable SBR filterbank kernels (sbr/sbr_qmf_fft.h): one lane, the
// slot itself. Included by the portable kernels and by the tests that hold the modulations'
// unlimited forms to their limited ones.
#pragma once

#include <cstdint>

#include "common/arith.h"
#include "sbr/sbr_qmf_fft.h"

namespace vedover::qmf_fft {

// One lane: the slot itself.
struct ScalarLanes {
    using T = int32_t;
    // Sticky across calls: both limits OR into it and nothing here resets it, so a fresh record is
    // needed to test a new run.
    int32_t clip = 0;
    static constexpr int LANES = 1;
    // With one lane only rows[0] is read; the four values are consecutive entries from at.
    static void load4(const int32_t *const *rows, int at, T out[4]) {
        for (int i = 0; i < 4; ++i) out[i] = rows[0][at + i];
    }
    static void store4(int32_t *const *rows, int at, const T in[4]) {
        for (int i = 0; i < 4; ++i) rows[0][at + i] = in[i];
    }
    static void load8(const int32_t *const *rows, int at, T out[8]) {
        load4(rows, at, out);
        load4(rows, at + 4, out + 4);
    }
    static void store8(int32_t *const *rows, int at, const T in[8]) {
        store4(rows, at, in);
        store4(rows, at + 4, in + 4);
    }
    static T zero() { return 0; }
    static T add(T a, T b) { return wrap_add(a, b); }
    static T sub(T a, T b) { return wrap_sub(a, b); }
    static T neg(T a) { return wrap_neg(a); }
    // r ^ a is zero only when the limit left the value unchanged, so changes are recorded without
    // a branch.
    T limit(T a) {
        const T r = limit32(a, SBR_QMF_WORK_LIMIT);
        clip |= r ^ a;
        return r;
    }
    T limit_input(T a) {
        const T r = limit32(a, SBR_QMF_INPUT_LIMIT);
        clip |= r ^ a;
        return r;
    }
    bool clipped() const { return clip != 0; }
    // acc is a running magnitude held as unsigned bits: acc 5 with x -7 gives 7. INT32_MIN gives
    // 2^31, which reads as negative in T, so compare the result through within().
    static T widest(T acc, T x) {
        const uint32_t a = static_cast<uint32_t>(acc);
        const uint32_t m = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
        return static_cast<T>(a > m ? a : m);
    }
    // The unsigned compare makes a magnitude of 2^31 exceed smaller bounds; a signed one would let
    // it pass.
    static bool within(T acc, uint32_t bound) { return static_cast<uint32_t>(acc) <= bound; }
    // Both products are summed before the single rounding shift by S, so they are not rounded
    // separately.
    template <int S>
    static T dot2(T a, int32_t x, T b, int32_t y) {
        return round_shift64_low(mac64(mac64(0, a, x), b, y), S);
    }
    template <int S>
    static T dot4(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        return round_shift64_low(mac64(mac64(mac64(mac64(0, a, x), b, y), c, z), d, w), S);
    }
    template <int S>
    static T dot2_sub(T a, int32_t x, T b, int32_t y) {
        return round_shift64_low(msu64(mac64(0, a, x), b, y), S);
    }
    // Signs alternate: ax - by + cz - dw, rounded once at the end.
    template <int S>
    static T dot4_sub(T a, int32_t x, T b, int32_t y, T c, int32_t z, T d, int32_t w) {
        return round_shift64_low(msu64(mac64(msu64(mac64(0, a, x), b, y), c, z), d, w), S);
    }
};

}  // namespace vedover::qmf_fft
