// SPDX-License-Identifier: BSD-2-Clause
// The hybrid filterbank of parametric stereo.
#include "sbr/ps_hybrid.h"

#include "common/arith.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

constexpr uint8_t PARENTS_20[10] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2};
constexpr uint8_t PARENTS_34[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                    1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};

// y(n) = sum_m G[m] x(n - m) for one complex filter along a split band's slots (x[n + 12]
// is slot n + 6: the filter is centred on slot n).
void complex_filter(const int32_t (*x)[2], const int32_t (*g)[2], int32_t (*y)[2]) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        int64_t re = 0, im = 0;
        for (int32_t m = 0; m < PS_HYBRID_TAPS; ++m) {
            const int32_t *v = x[n + PS_HYBRID_TAPS - 1 - m];
            re = msu64(mac64(re, v[0], g[m][0]), v[1], g[m][1]);
            im = mac64(mac64(im, v[0], g[m][1]), v[1], g[m][0]);
        }
        y[n][0] = round_shift64(re, 31);
        y[n][1] = round_shift64(im, 31);
    }
}

template <int Q>
void complex_split(const int32_t (*x)[2], const int32_t (*filter)[13][2], int32_t (*y)[PS_SLOTS][2]) {
    for (int32_t q = 0; q < Q; ++q) complex_filter(x, filter[q], y[q]);
}

// The real two-band split: the low half by the prototype, the high half the rest of the
// delayed band, so that the two sum back exactly. `reverse` puts the high half first.
void real_split(const int32_t (*x)[2], bool reverse, int32_t (*y)[PS_SLOTS][2]) {
    int32_t(*low)[2] = y[reverse ? 1 : 0];
    int32_t(*high)[2] = y[reverse ? 0 : 1];
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        int64_t re = 0, im = 0;
        for (int32_t m = 0; m < PS_HYBRID_TAPS; ++m) {
            const int32_t *v = x[n + PS_HYBRID_TAPS - 1 - m];
            re = mac64(re, v[0], PS_HYBRID_2[m]);
            im = mac64(im, v[1], PS_HYBRID_2[m]);
        }
        const int32_t *mid = x[n + PS_HYBRID_DELAY];
        low[n][0] = round_shift64(re, 31), low[n][1] = round_shift64(im, 31);
        high[n][0] = wrap_sub(mid[0], low[n][0]), high[n][1] = wrap_sub(mid[1], low[n][1]);
    }
}

void copy_band(const int32_t (*from)[2], int32_t (*to)[2]) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) to[n][0] = from[n][0], to[n][1] = from[n][1];
}

void sum_bands(const int32_t (*a)[2], const int32_t (*b)[2], int32_t (*to)[2]) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) to[n][0] = wrap_add(a[n][0], b[n][0]), to[n][1] = wrap_add(a[n][1], b[n][1]);
}

}  // namespace

int32_t ps_hybrid_bands(bool use34) { return use34 ? 91 : 71; }
int32_t ps_split_bands(bool use34) { return use34 ? 5 : 3; }
int32_t ps_split_hybrid_bands(bool use34) { return use34 ? 32 : 10; }
const uint8_t *ps_hybrid_parents(bool use34) { return use34 ? PARENTS_34 : PARENTS_20; }

void ps_hybrid_split(const int32_t (*x)[PS_HYBRID_SPAN][2], bool use34, int32_t (*out)[PS_SLOTS][2]) {
    if (use34) {
        complex_split<12>(x[0], PS_HYBRID_12, out);
        complex_split<8>(x[1], PS_HYBRID_8, out + 12);
        complex_split<4>(x[2], PS_HYBRID_4, out + 20);
        complex_split<4>(x[3], PS_HYBRID_4, out + 24);
        complex_split<4>(x[4], PS_HYBRID_4, out + 28);
        return;
    }
    int32_t y[8][PS_SLOTS][2];
    complex_split<8>(x[0], PS_HYBRID_8, y);
    // in frequency order: the two below the band's lower edge (its mirror), then up
    const int32_t order[4] = {6, 7, 0, 1};
    for (int32_t i = 0; i < 4; ++i) copy_band(y[order[i]], out[i]);
    sum_bands(y[2], y[5], out[4]);
    sum_bands(y[3], y[4], out[5]);
    real_split(x[1], true, out + 6);
    real_split(x[2], false, out + 8);
}

}  // namespace vedover
