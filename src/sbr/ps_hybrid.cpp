// SPDX-License-Identifier: BSD-2-Clause
// The hybrid filterbank of parametric stereo.
#include "sbr/ps_hybrid.h"

#include "common/arith.h"
#include "tables/ps_dsp_tables.h"

namespace vedover {

namespace {

// Splits the lowest QMF bands into narrower hybrid bands, three into 10 or five into 32, by
// running each through the kernels' filters. The parent tables must follow the order in which the
// split writes its output: entry i is the index of the QMF band that out[i] came from.
constexpr uint8_t PARENTS_20[10] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2};
constexpr uint8_t PARENTS_34[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                    1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};

void complex_split(const PsKernels &kernels, const PsSpan &x, const int32_t (*filter)[13][2], int32_t count,
                   PsBand *y) {
    for (int32_t q = 0; q < count; ++q) kernels.hybrid_filter(x, filter[q], y[q]);
}

// Sums that overflow wrap instead of saturating.
void sum_bands(const PsBand &a, const PsBand &b, PsBand &to) {
    for (int32_t n = 0; n < PS_SLOTS; ++n) to.re[n] = wrap_add(a.re[n], b.re[n]), to.im[n] = wrap_add(a.im[n], b.im[n]);
}

}  // namespace

// Split bands replace their QMF bands and the rest of the 64 count once: 64 - 3 + 10 = 71, 64 - 5
// + 32 = 91.
int32_t ps_hybrid_bands(bool use34) { return use34 ? 91 : 71; }
int32_t ps_split_bands(bool use34) { return use34 ? 5 : 3; }
int32_t ps_split_hybrid_bands(bool use34) { return use34 ? 32 : 10; }
const uint8_t *ps_hybrid_parents(bool use34) { return use34 ? PARENTS_34 : PARENTS_20; }

void ps_hybrid_split(const PsSpan *x, bool use34, PsBand *out, const PsKernels &kernels) {
    if (use34) {
        // Each offset is the sum of the filter counts before it, ending at 28 + 4 = 32.
        complex_split(kernels, x[0], PS_HYBRID_12, 12, out);
        complex_split(kernels, x[1], PS_HYBRID_8_34, 8, out + 12);
        complex_split(kernels, x[2], PS_HYBRID_4, 4, out + 20);
        complex_split(kernels, x[3], PS_HYBRID_4, 4, out + 24);
        complex_split(kernels, x[4], PS_HYBRID_4, 4, out + 28);
        return;
    }
    PsBand y[8];
    complex_split(kernels, x[0], PS_HYBRID_8, 8, y);
    // in frequency order: the two below the band's lower edge (its mirror), then up
    out[0] = y[6], out[1] = y[7], out[2] = y[0], out[3] = y[1];
    // The last four of the eight outputs merge in pairs, leaving six bands for x[0].
    sum_bands(y[2], y[5], out[4]);
    sum_bands(y[3], y[4], out[5]);
    // QMF band 1's high half first, band 2's low half first
    kernels.hybrid_halves(x[1], out[7], out[6]);
    kernels.hybrid_halves(x[2], out[8], out[9]);
}

}  // namespace vedover
