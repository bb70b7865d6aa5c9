#include "filterbank/filterbank.h"

#include <cstring>

#include "bitstream/bit_reader.h"
#include "common/arith.h"
#include "common/decoder_state.h"
#include "filterbank/imdct.h"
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

// dst[i] = base[i] + x[i] * rising[i]
void add_rising(int32_t *dst, const int32_t *base, const int32_t *x, const int32_t *rising_q28,
                int len) {
    for (int i = 0; i < len; ++i) dst[i] = wrap_add(base[i], mul_q28(x[i], rising_q28[i]));
}

// dst[i] = x[i] * falling[i], the falling half read backwards from the rising table
void store_falling(int32_t *dst, const int32_t *x, const int32_t *rising_q28, int len) {
    for (int i = 0; i < len; ++i) dst[i] = mul_q28(x[i], rising_q28[len - 1 - i]);
}

void long_imdct(const int32_t *coefficients, int32_t t[2 * LONG_HALF]) {
    copy(t, coefficients, LONG_HALF);
    imdct(t, 2 * LONG_HALF);
}

void only_long(uint8_t prev, uint8_t cur, int32_t *c, int32_t *ov, int32_t *t) {
    long_imdct(c, t);
    add_rising(c, ov, t, long_window(prev), LONG_HALF);
    store_falling(ov, t + LONG_HALF, long_window(cur), LONG_HALF);
}

void long_start(uint8_t prev, uint8_t cur, int32_t *c, int32_t *ov, int32_t *t) {
    long_imdct(c, t);
    add_rising(c, ov, t, long_window(prev), LONG_HALF);
    copy(ov, t + LONG_HALF, FLAT);  // window value 1
    store_falling(ov + FLAT, t + LONG_HALF + FLAT, short_window(cur), SHORT_HALF);
    std::memset(ov + FLAT + SHORT_HALF, 0, sizeof(int32_t) * (LONG_HALF - FLAT - SHORT_HALF));
}

void long_stop(uint8_t prev, uint8_t cur, int32_t *c, int32_t *ov, int32_t *t) {
    long_imdct(c, t);
    copy(c, ov, FLAT);  // window value 0
    add_rising(c + FLAT, ov + FLAT, t + FLAT, short_window(prev), SHORT_HALF);
    // window value 1; what the overlap holds from here on is not added
    copy(c + FLAT + SHORT_HALF, t + FLAT + SHORT_HALF, LONG_HALF - FLAT - SHORT_HALF);
    store_falling(ov, t + LONG_HALF, long_window(cur), LONG_HALF);
}

// The eight short windows are assembled in t: overlap in front, zeros behind; each falling
// half is assigned, and the next window's rising half adds onto it.
void eight_short(uint8_t prev, uint8_t cur, int32_t *c, int32_t *ov, int32_t *t) {
    int32_t u[2 * SHORT_HALF];
    copy(t, ov, LONG_HALF);
    std::memset(t + LONG_HALF, 0, sizeof(int32_t) * LONG_HALF);
    const int32_t *cur_window = short_window(cur);
    int pos = SHORT_START;
    for (int j = 0; j < 8; ++j) {
        copy(u, c + SHORT_HALF * j, SHORT_HALF);
        imdct(u, 2 * SHORT_HALF);
        const int32_t *rising = j == 0 ? short_window(prev) : cur_window;
        add_rising(t + pos, t + pos, u, rising, SHORT_HALF);
        store_falling(t + pos + SHORT_HALF, u + SHORT_HALF, cur_window, SHORT_HALF);
        pos += SHORT_HALF;
    }
    copy(c, t, LONG_HALF);
    copy(ov, t + LONG_HALF, LONG_HALF);
}

}  // namespace

int32_t filterbank(uint8_t window_sequence, uint8_t shape_pair[2], int32_t *samples,
                   int32_t *overlap) {
    int32_t t[2 * LONG_HALF];
    const uint8_t cur = shape_pair[0];
    const uint8_t prev = shape_pair[1];
    switch (window_sequence) {
        case ONLY_LONG_SEQUENCE: only_long(prev, cur, samples, overlap, t); break;
        case LONG_START_SEQUENCE: long_start(prev, cur, samples, overlap, t); break;
        case EIGHT_SHORT_SEQUENCE: eight_short(prev, cur, samples, overlap, t); break;
        case LONG_STOP_SEQUENCE: long_stop(prev, cur, samples, overlap, t); break;
        default: report_error("Illegal block type"); return 1;
    }
    shape_pair[1] = shape_pair[0];
    return 0;
}

}  // namespace vedover
