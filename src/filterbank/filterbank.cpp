// SPDX-License-Identifier: BSD-2-Clause
#include "filterbank/filterbank.h"

#include <cstring>

#include "common/arith.h"
#include "filterbank/imdct.h"
#include "filterbank/kernels.h"
#include "tables/window_tables.h"

namespace vedover {

namespace {

constexpr int LONG_HALF = 1024;
constexpr int SHORT_HALF = 128;
constexpr int FLAT = 448;         // the part of a start/stop half with window value 0 or 1
constexpr int SHORT_START = 448;  // first short window's position in an eight-short frame

// the shape is one bit of the stream
const int32_t *long_window(uint8_t shape) { return WINDOW_TABLES[shape & 1u]; }
const int32_t *short_window(uint8_t shape) { return WINDOW_TABLES[2 + (shape & 1u)]; }

void copy(int32_t *dst, const int32_t *src, int count) {
    std::memcpy(dst, src, sizeof(int32_t) * static_cast<size_t>(count));
}

// IMDCT outputs may come scaled down by `headroom` bits (see transform_block); they are
// brought back up after the window multiply, saturating, since a sample that large is beyond
// what the 16-bit conversion can show anyway. Clipped full-scale streams can take the
// overlap-add past 32 bits; it saturates, which the 16-bit conversion would clip to the same
// sample anyway.
void add_rising(const FilterbankKernels &k, int32_t *dst, const int32_t *base, const int32_t *x,
                const int32_t *rising_q28, int len, int headroom) {
    k.add_rising(dst, base, x, rising_q28, len, headroom);
}

// the falling half read backwards from the rising table
void store_falling(const FilterbankKernels &k, int32_t *dst, const int32_t *x,
                   const int32_t *rising_q28, int len, int headroom) {
    k.store_falling(dst, x, rising_q28, len, headroom);
}

// window value 1: a copy, no multiply. A scaled block's samples are brought back up as
// shl_saturate does it: shifted where shifting back gives the sample again, else the limit on
// its side; written without branches, so that the compiler puts it in vectors.
void copy_flat(int32_t *dst, const int32_t *x, int len, int headroom) {
    if (headroom == 0) {
        copy(dst, x, len);
        return;
    }
    if (headroom >= 31) {
        for (int i = 0; i < len; ++i) dst[i] = shl_saturate(x[i], headroom);
        return;
    }
    for (int i = 0; i < len; ++i) {
        const auto shifted = static_cast<int32_t>(static_cast<uint32_t>(x[i]) << headroom);
        const int32_t limit = (x[i] >> 31) ^ INT32_MAX;
        dst[i] = (shifted >> headroom) == x[i] ? shifted : limit;
    }
}

// The transform's sums are bounded by the coefficients' magnitudes added up (times sqrt 2 for
// the rotations). A block whose total could pass 32 bits (clipped full-scale content) goes in
// scaled down by the few bits that rule a wrap out; the result is the number of bits, which
// the windowing restores. The bits lost are far below one 16-bit step. Every other block
// takes the plain path with 0 (HEADROOM_LIMIT, kernels.h).

// A block's transform up to its post-twiddle: the n/2 coefficients (left as they are) into
// the points z; a scaled block's coefficients are scaled as the transform loads them.
struct Rotated {
    int32_t z[2 * LONG_HALF / 2];  // n/4 complex points
    const ImdctPlan *plan;
    int headroom;
};

void rotate_block(const FilterbankKernels &k, const int32_t *coefficients, int n, Rotated &r) {
    r.plan = &imdct_plan(n);
    r.headroom = k.headroom_bits(coefficients, n / 2);
    imdct_rotate(*r.plan, coefficients, r.z, k, r.headroom);
}

// The whole transform into t (2 LONG_HALF); the result is the headroom.
int long_imdct(const FilterbankKernels &k, const int32_t *coefficients, int32_t t[2 * LONG_HALF]) {
    Rotated r;
    rotate_block(k, coefficients, 2 * LONG_HALF, r);
    k.post_twiddle(t, r.z, r.plan->twiddles, 2 * LONG_HALF);
    return r.headroom;
}

// The post-twiddle writes the windowed halves straight: the rising one added onto the
// overlap into the samples, the falling one into the overlap.
void only_long(const FilterbankKernels &k, uint8_t prev, uint8_t cur, int32_t *c, int32_t *ov) {
    Rotated r;
    rotate_block(k, c, 2 * LONG_HALF, r);
    k.post_twiddle_window(c, ov, ov, r.z, r.plan->twiddles, 2 * LONG_HALF, long_window(prev), long_window(cur),
                          r.headroom);
}

void long_start(const FilterbankKernels &k, uint8_t prev, uint8_t cur, int32_t *c, int32_t *ov, int32_t *t) {
    const int h = long_imdct(k, c, t);
    add_rising(k, c, ov, t, long_window(prev), LONG_HALF, h);
    copy_flat(ov, t + LONG_HALF, FLAT, h);
    store_falling(k, ov + FLAT, t + LONG_HALF + FLAT, short_window(cur), SHORT_HALF, h);
    std::memset(ov + FLAT + SHORT_HALF, 0, sizeof(int32_t) * (LONG_HALF - FLAT - SHORT_HALF));
}

void long_stop(const FilterbankKernels &k, uint8_t prev, uint8_t cur, int32_t *c, int32_t *ov, int32_t *t) {
    const int h = long_imdct(k, c, t);
    copy(c, ov, FLAT);  // window value 0
    add_rising(k, c + FLAT, ov + FLAT, t + FLAT, short_window(prev), SHORT_HALF, h);
    // window value 1; what the overlap holds from here on is not added
    copy_flat(c + FLAT + SHORT_HALF, t + FLAT + SHORT_HALF, LONG_HALF - FLAT - SHORT_HALF, h);
    store_falling(k, ov, t + LONG_HALF, long_window(cur), LONG_HALF, h);
}

// The eight short windows are assembled in t: overlap in front, zeros behind the last
// window; each falling half is assigned, and the next window's rising half adds onto it, both
// by the post-twiddle.
constexpr int SHORT_END = SHORT_START + 9 * SHORT_HALF;  // end of the last falling half

void eight_short(const FilterbankKernels &k, uint8_t prev, uint8_t cur, int32_t *c, int32_t *ov, int32_t *t) {
    copy(t, ov, LONG_HALF);
    std::memset(t + SHORT_END, 0, sizeof(int32_t) * (2 * LONG_HALF - SHORT_END));
    const int32_t *cur_window = short_window(cur);
    int pos = SHORT_START;
    for (int j = 0; j < 8; ++j) {
        Rotated r;
        rotate_block(k, c + SHORT_HALF * j, 2 * SHORT_HALF, r);
        const int32_t *rising = j == 0 ? short_window(prev) : cur_window;
        k.post_twiddle_window(t + pos, t + pos, t + pos + SHORT_HALF, r.z, r.plan->twiddles, 2 * SHORT_HALF, rising,
                              cur_window, r.headroom);
        pos += SHORT_HALF;
    }
    copy(c, t, LONG_HALF);
    copy(ov, t + LONG_HALF, LONG_HALF);
}

}  // namespace

void filterbank(uint8_t window_sequence, uint8_t shape, uint8_t previous_shape, int32_t *samples,
                int32_t *overlap, const FilterbankKernels &kernels) {
    int32_t t[2 * LONG_HALF];
    switch (window_sequence & 3) {
        case ONLY_LONG_SEQUENCE: only_long(kernels, previous_shape, shape, samples, overlap); break;
        case LONG_START_SEQUENCE: long_start(kernels, previous_shape, shape, samples, overlap, t); break;
        case EIGHT_SHORT_SEQUENCE: eight_short(kernels, previous_shape, shape, samples, overlap, t); break;
        default: long_stop(kernels, previous_shape, shape, samples, overlap, t); break;
    }
}

}  // namespace vedover
