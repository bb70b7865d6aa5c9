// SPDX-License-Identifier: BSD-2-Clause
// The hybrid filterbank of parametric stereo.
#include "sbr/ps_hybrid.h"

#include "common/arith.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

// y_q = sum_m G_q[m] x(n - m) for the Q complex filters of one QMF band.
template <int Q>
void complex_split(const int32_t (*const window[PS_HYBRID_TAPS])[2], int32_t band, const int32_t (*filter)[13][2],
                   int32_t (*y)[2]) {
    for (int32_t q = 0; q < Q; ++q) {
        int64_t re = 0, im = 0;
        for (int32_t m = 0; m < PS_HYBRID_TAPS; ++m) {
            const int32_t *x = window[PS_HYBRID_TAPS - 1 - m][band];
            const int32_t gr = filter[q][m][0], gi = filter[q][m][1];
            re = msu64(mac64(re, x[0], gr), x[1], gi);
            im = mac64(mac64(im, x[0], gi), x[1], gr);
        }
        y[q][0] = round_shift64(re, 31);
        y[q][1] = round_shift64(im, 31);
    }
}

// The real two-band split: the low half by the prototype, the high half the rest of the
// delayed band, so that the two sum back exactly. `reverse` puts the high half first.
void real_split(const int32_t (*const window[PS_HYBRID_TAPS])[2], int32_t band, bool reverse, int32_t (*y)[2]) {
    int64_t re = 0, im = 0;
    for (int32_t m = 0; m < PS_HYBRID_TAPS; ++m) {
        const int32_t *x = window[PS_HYBRID_TAPS - 1 - m][band];
        re = mac64(re, x[0], PS_HYBRID_2[m]);
        im = mac64(im, x[1], PS_HYBRID_2[m]);
    }
    const int32_t *mid = window[PS_HYBRID_TAPS - 1 - PS_HYBRID_DELAY][band];
    const int32_t low[2] = {round_shift64(re, 31), round_shift64(im, 31)};
    const int32_t high[2] = {wrap_sub(mid[0], low[0]), wrap_sub(mid[1], low[1])};
    const int32_t *first = reverse ? high : low, *second = reverse ? low : high;
    y[0][0] = first[0], y[0][1] = first[1];
    y[1][0] = second[0], y[1][1] = second[1];
}

}  // namespace

int32_t ps_hybrid_bands(bool use34) { return use34 ? 91 : 71; }
int32_t ps_split_bands(bool use34) { return use34 ? 5 : 3; }

void ps_hybrid_analysis(const int32_t (*const window[PS_HYBRID_TAPS])[2], bool use34, int32_t (*out)[2]) {
    int32_t k = 0;
    if (use34) {
        complex_split<12>(window, 0, PS_HYBRID_12, out);
        complex_split<8>(window, 1, PS_HYBRID_8_34, out + 12);
        complex_split<4>(window, 2, PS_HYBRID_4, out + 20);
        complex_split<4>(window, 3, PS_HYBRID_4, out + 24);
        complex_split<4>(window, 4, PS_HYBRID_4, out + 28);
        k = 32;
    } else {
        int32_t y[8][2];
        complex_split<8>(window, 0, PS_HYBRID_8, y);
        // in frequency order: the two below the band's lower edge (its mirror), then up
        const int32_t order[4] = {6, 7, 0, 1};
        for (int32_t i = 0; i < 4; ++i) out[i][0] = y[order[i]][0], out[i][1] = y[order[i]][1];
        out[4][0] = wrap_add(y[2][0], y[5][0]), out[4][1] = wrap_add(y[2][1], y[5][1]);
        out[5][0] = wrap_add(y[3][0], y[4][0]), out[5][1] = wrap_add(y[3][1], y[4][1]);
        real_split(window, 1, true, out + 6);
        real_split(window, 2, false, out + 8);
        k = 10;
    }
    const int32_t (*delayed)[2] = window[PS_HYBRID_TAPS - 1 - PS_HYBRID_DELAY];
    for (int32_t b = ps_split_bands(use34); b < PS_QMF_BANDS; ++b, ++k)
        out[k][0] = delayed[b][0], out[k][1] = delayed[b][1];
}

void ps_hybrid_synthesis(const int32_t (*hybrid)[2], bool use34, int32_t (*qmf)[2]) {
    constexpr int32_t SPLIT_20[3] = {6, 2, 2};
    constexpr int32_t SPLIT_34[5] = {12, 8, 4, 4, 4};
    const int32_t *split = use34 ? SPLIT_34 : SPLIT_20;
    int32_t k = 0;
    for (int32_t b = 0; b < ps_split_bands(use34); ++b) {
        int32_t re = 0, im = 0;
        for (int32_t i = 0; i < split[b]; ++i, ++k) re = wrap_add(re, hybrid[k][0]), im = wrap_add(im, hybrid[k][1]);
        qmf[b][0] = re, qmf[b][1] = im;
    }
    for (int32_t b = ps_split_bands(use34); b < PS_QMF_BANDS; ++b, ++k)
        qmf[b][0] = hybrid[k][0], qmf[b][1] = hybrid[k][1];
}

}  // namespace vedover
