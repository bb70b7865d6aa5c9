// SPDX-License-Identifier: BSD-2-Clause
#include "tns/tns.h"

#include "common/arith.h"
#include "tables/tns_tables.h"

namespace vedover {

namespace {

// A TnsFilter holds at most this many codes; it also bounds the filter state.
constexpr int32_t MAX_CODES = 32;
// Highest order any profile allows (Main and LTP, long windows).
constexpr int32_t MAX_ALLOWED_ORDER = 20;
constexpr int32_t SHORT_WINDOW_LENGTH = FRAME_LENGTH / 8;

int32_t min3(int32_t a, int32_t b, int32_t c) { return min32(min32(a, b), c); }

// Start offset of band `band` in the window: the end of the band before it.
int32_t band_start(const int16_t *band_end, int32_t band) {
    return band > 0 ? band_end[band - 1] : 0;
}

const int32_t *coefficient_row(int32_t coef_res, int32_t coef_compress) {
    return TNS_COEF_TABLE[(coef_res == 4 ? 1 : 0) + (coef_compress ? 2 : 0)];
}

void run_filter(const StreamConfig &config, int32_t *coef, int32_t max_sfb, const int16_t *band_end,
                int32_t is_long, int32_t coef_res, const TnsFilter &filter) {
    const int32_t order = clamp32(filter.order, 0, tns_max_order(config.profile, is_long));
    if (order == 0 || band_end == nullptr) return;
    // A negative start band (a length beyond the top band) starts the region at 0; the
    // region never leaves the window.
    const int32_t max_bands = tns_max_bands(config, is_long);
    const int32_t length = is_long ? FRAME_LENGTH : SHORT_WINDOW_LENGTH;
    const int32_t start =
        clamp32(band_start(band_end, min3(filter.start_band, max_bands, max_sfb)), 0, length);
    const int32_t end =
        clamp32(band_start(band_end, min3(filter.end_band, max_bands, max_sfb)), 0, length);
    if (end - start <= 0) return;

    int32_t lpc_q28[MAX_ALLOWED_ORDER + 1];
    tns_lpc_from_coefficients(order, coef_res, filter.coef_compress, filter.coef, lpc_q28);
    tns_filter(coef + start, end - start, filter.direction == 1 ? -1 : 1, lpc_q28, order);
}

}  // namespace

int32_t tns_max_bands(const StreamConfig &config, int32_t is_long) {
    // Rates without a row (12..15 or worse) allow no TNS band at all.
    if (config.sample_rate_index < 0 || config.sample_rate_index >= TNS_RATE_COUNT) return 0;
    const int32_t column = (config.profile == PROFILE_SSR ? 2 : 0) + (is_long ? 0 : 1);
    return TNS_MAX_BANDS_TABLE[config.sample_rate_index][column];
}

int32_t tns_max_order(int32_t profile, int32_t is_long) {
    if (!is_long) return 7;
    switch (profile) {
        case PROFILE_MAIN:
        case PROFILE_LTP: return MAX_ALLOWED_ORDER;
        case PROFILE_LC:
        case PROFILE_SSR: return 12;
        default: return 0;
    }
}

void apply_tns_window(const StreamConfig &config, int32_t *coef, int32_t max_sfb,
                      const int16_t *band_end, int32_t is_long, const TnsWindow &window) {
    const int32_t filters = clamp32(window.n_filt, 0, 3);
    for (int32_t f = 0; f < filters; ++f) {
        run_filter(config, coef, max_sfb, band_end, is_long, window.coef_res, window.filters[f]);
    }
}

// Reflection codes to direct-form coefficients, one stage per code. Codes index the table
// through their low 4 bits, so any code value stays inside it; sums wrap at 32 bits.
void tns_lpc_from_coefficients(int32_t order, int32_t coef_res, int32_t coef_compress,
                               const int16_t *codes, int32_t *a) {
    const int32_t *table_q28 = coefficient_row(coef_res, coef_compress);
    const int32_t stages = clamp32(order, 0, MAX_CODES);
    a[0] = Q28_ONE;
    for (int32_t m = 1; m <= stages; ++m) {
        const int32_t k_q28 = table_q28[codes[m - 1] & 0xF];
        // b[i] = a[i] + k a[m-i] updates a[i] and a[m-i] together, so no copy is needed.
        for (int32_t i = 1, j = m - 1; i <= j; ++i, --j) {
            const int32_t ai = a[i];
            const int32_t aj = a[j];
            a[i] = wrap_add(ai, mul_q28(k_q28, aj));
            if (i != j) a[j] = wrap_add(aj, mul_q28(k_q28, ai));
        }
        a[m] = k_q28;
    }
}

namespace {

// The filter over one region, reading its history from the outputs already written (the
// state starts at zero, so the first `taps` outputs sum only the terms they have): no state
// is shifted. Taps > 0 fixes the order at compile time; 0 takes it from `order`. Terms are
// summed in the same order as a tapped delay line would, so every wrap is the same.
template <int Taps, int32_t Stride>
void filter_along(int32_t *coef, int32_t size, const int32_t *a, int32_t order) {
    constexpr int32_t stride = Stride;
    const int32_t taps = Taps > 0 ? Taps : order;
    const int32_t head = min32(taps, size);
    int32_t pos = stride < 0 ? size - 1 : 0;
    for (int32_t n = 0; n < head; ++n, pos += stride) {
        int32_t y = coef[pos];
        for (int32_t j = 0; j < n; ++j) y = wrap_sub(y, mul_q28(coef[pos - stride * (j + 1)], a[j + 1]));
        coef[pos] = y;
    }
    for (int32_t n = head; n < size; ++n, pos += stride) {
        int32_t y = coef[pos];
        for (int32_t j = 0; j < taps; ++j) y = wrap_sub(y, mul_q28(coef[pos - stride * (j + 1)], a[j + 1]));
        coef[pos] = y;
    }
}

template <int Taps>
void filter_region(int32_t *coef, int32_t size, int32_t stride, const int32_t *a, int32_t order) {
    if (stride < 0) {
        filter_along<Taps, -1>(coef, size, a, order);
    } else {
        filter_along<Taps, 1>(coef, size, a, order);
    }
}

using RegionFilter = void (*)(int32_t *, int32_t, int32_t, const int32_t *, int32_t);
// By order: the orders a stream may use (up to MAX_ALLOWED_ORDER) each with its own loop.
constexpr RegionFilter REGION_FILTERS[MAX_ALLOWED_ORDER + 1] = {
    filter_region<0>,  filter_region<1>,  filter_region<2>,  filter_region<3>,  filter_region<4>,
    filter_region<5>,  filter_region<6>,  filter_region<7>,  filter_region<8>,  filter_region<9>,
    filter_region<10>, filter_region<11>, filter_region<12>, filter_region<13>, filter_region<14>,
    filter_region<15>, filter_region<16>, filter_region<17>, filter_region<18>, filter_region<19>,
    filter_region<20>,
};

}  // namespace

// All-pole filter run along the region, in place; the state starts at zero every run.
void tns_filter(int32_t *coef, int32_t size, int32_t step, const int32_t *a, int32_t order) {
    const int32_t taps = clamp32(order, 0, MAX_CODES);
    if (taps == 0 || size <= 0) return;
    const int32_t stride = step < 0 ? -1 : 1;
    const RegionFilter filter = taps <= MAX_ALLOWED_ORDER ? REGION_FILTERS[taps] : filter_region<0>;
    filter(coef, size, stride, a, taps);
}

}  // namespace vedover
