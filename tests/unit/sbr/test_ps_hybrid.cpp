// SPDX-License-Identifier: BSD-2-Clause
// The hybrid filterbank of parametric stereo: its split bands sum back to the QMF band, and a tone lands in the hybrid band whose centre is nearest to it, through the
// library's own QMF analysis (so the order of the bands agrees with the analysis'
// convention of frequency).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/sbr_state.h"
#include "sbr/ps_hybrid.h"
#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf.h"

namespace vedover {
namespace {

struct Slot {
    int32_t v[PS_QMF_BANDS][2];
};

// Slot n's hybrid bands, from a frame of the slots that holds it (and six slots either
// side of that frame).
void analyse(const std::vector<Slot> &slots, int32_t n, bool use34, int32_t (*out)[2]) {
    const int32_t start = std::min<int32_t>(n, static_cast<int32_t>(slots.size()) - PS_SLOTS - PS_HYBRID_DELAY);
    ASSERT_GE(start - PS_HYBRID_DELAY, 0);
    ASSERT_LT(n - start, PS_SLOTS);
    static PsSpan x[PS_HYBRID_QMF];
    static PsBand split[PS_MAX_SPLIT];
    for (int b = 0; b < PS_HYBRID_QMF; ++b)
        for (int t = 0; t < PS_HYBRID_SPAN; ++t)
            x[b].re[t] = slots[start - PS_HYBRID_DELAY + t].v[b][0], x[b].im[t] = slots[start - PS_HYBRID_DELAY + t].v[b][1];
    ps_hybrid_split(x, use34, split, PS_KERNELS_C);
    int k = 0;
    for (; k < ps_split_hybrid_bands(use34); ++k) out[k][0] = split[k].re[n - start], out[k][1] = split[k].im[n - start];
    for (int b = ps_split_bands(use34); b < PS_QMF_BANDS; ++b, ++k) out[k][0] = slots[n].v[b][0], out[k][1] = slots[n].v[b][1];
}

// The QMF slot back from one slot's hybrid bands: the split ones summed into their band.
void synthesise(const int32_t (*hybrid)[2], bool use34, int32_t (*qmf)[2]) {
    for (int b = 0; b < PS_QMF_BANDS; ++b) qmf[b][0] = qmf[b][1] = 0;
    int k = 0;
    for (; k < ps_split_hybrid_bands(use34); ++k)
        for (int c = 0; c < 2; ++c) {
            int32_t &v = qmf[ps_hybrid_parents(use34)[k]][c];
            v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(hybrid[k][c]));
        }
    for (int b = ps_split_bands(use34); b < PS_QMF_BANDS; ++b, ++k) qmf[b][0] = hybrid[k][0], qmf[b][1] = hybrid[k][1];
}

// Energy per hybrid band of a steady tone at `f` (QMF band units, a core at 24 kHz: bands
// of 375 Hz) through the library's QMF analysis, over 48 slots after the filters settle.
std::vector<double> tone_energies(double f, bool use34) {
    const double hz = f * 375.0;
    SbrChannelState state{};
    std::vector<int32_t> core(1024);
    std::vector<Slot> slots;
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 1024; ++i)
            core[i] = static_cast<int32_t>(std::lround(8000.0 * std::sin(2 * M_PI * hz * (frame * 1024 + i) / 24000.0)));
        sbr_analysis(state, core.data(), SBR_ANALYSIS_BANDS, sbr_kernels_for(CPU_PATH_C));
        for (int l = 0; l < 32; ++l) {
            Slot s{};
            for (int b = 0; b < 32; ++b)
                s.v[b][0] = state.x_low[SBR_HF_GEN_DELAY + l][b][0], s.v[b][1] = state.x_low[SBR_HF_GEN_DELAY + l][b][1];
            slots.push_back(s);
        }
    }
    std::vector<double> energy(PS_MAX_BANDS, 0.0);
    for (int n = 42; n < 90; ++n) {
        int32_t hybrid[PS_MAX_BANDS][2];
        analyse(slots, n, use34, hybrid);
        for (int k = 0; k < ps_hybrid_bands(use34); ++k)
            energy[k] += std::pow(hybrid[k][0], 2.0) + std::pow(hybrid[k][1], 2.0);
    }
    return energy;
}

TEST(PsHybrid, SplitBandsSumBackToTheirBand) {
    std::vector<Slot> slots(64);
    uint32_t seed = 12345;
    for (auto &slot : slots)
        for (auto &x : slot.v)
            for (int32_t &v : x) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<int32_t>(seed >> 6) - (1 << 25);  // +-2^25
            }
    for (bool use34 : {false, true}) {
        SCOPED_TRACE(use34);
        int32_t max_error = 0;
        for (int n = 6; n < 58; ++n) {
            int32_t hybrid[PS_MAX_BANDS][2], back[PS_QMF_BANDS][2];
            analyse(slots, n, use34, hybrid);
            synthesise(hybrid, use34, back);
            for (int b = 0; b < PS_QMF_BANDS; ++b)
                for (int x = 0; x < 2; ++x) {
                    const int32_t e = std::abs(back[b][x] - slots[n].v[b][x]);
                    if (b >= ps_split_bands(use34)) {
                        ASSERT_EQ(e, 0) << b;  // as they are
                    }
                    max_error = std::max(max_error, e);
                }
        }
        EXPECT_LE(max_error, 12);  // one rounding per filter output
    }
}

// Centre frequencies of the hybrid bands in the passband of their QMF band, in QMF band
// units, with the band index.
struct Centre { int band; double f; };

TEST(PsHybrid, ToneLandsInTheBandOfItsFrequencyInBothConfigurations) {
    const std::vector<Centre> centres20 = {{2, 1 / 8.}, {3, 3 / 8.}, {4, 5 / 8.}, {5, 7 / 8.},
                                           {6, 1.25}, {7, 1.75}, {8, 2.25}, {9, 2.75}};
    const std::vector<Centre> centres34 = {{0, 1 / 12.}, {1, 3 / 12.}, {2, 5 / 12.}, {3, 7 / 12.}, {4, 9 / 12.},
                                           {5, 11 / 12.}, {16, 1.125}, {17, 1.375}, {18, 1.625}, {19, 1.875},
                                           {20, 2.25}, {21, 2.75}, {26, 3.25}, {27, 3.75}, {28, 4.25},
                                           {29, 4.75}};
    for (bool use34 : {false, true}) {
        for (const Centre &c : use34 ? centres34 : centres20) {
            SCOPED_TRACE(testing::Message() << "34: " << use34 << " band " << c.band);
            const std::vector<double> energy = tone_energies(c.f, use34);
            int best = 0;
            for (int k = 1; k < ps_hybrid_bands(use34); ++k)
                if (energy[k] > energy[best]) best = k;
            EXPECT_EQ(best, c.band);
        }
    }
}

// The 8- and 4-way splits of the 34-band configuration have flat passbands and steep edges:
// a tone a quarter (8-way) or three eighths (4-way) of the band spacing from a band's centre
// leaves nearly all of its QMF band's energy in that band. (Filters with a rounder passband
// split the same and sum back as well, but share such a tone with the neighbour: the
// decorrelator then turns its two parts by different phases, and they partly cancel.)
TEST(PsHybrid, SplitsOfThe34BandConfigurationKeepAToneNearTheCentreInItsBand) {
    struct Case { int band; double f; double share; };
    const Case cases[] = {
        {16, 1.125 - 0.0625, 0.93}, {17, 1.375 + 0.0625, 0.93}, {18, 1.625 - 0.0625, 0.93},
        {19, 1.875 + 0.0625, 0.93}, {20, 2.25 - 0.1875, 0.95}, {21, 2.75 + 0.1875, 0.95},
        {26, 3.25 + 0.1875, 0.95},  {27, 3.75 - 0.1875, 0.95}, {28, 4.25 + 0.1875, 0.95},
        {29, 4.75 - 0.1875, 0.95},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " at " << c.f);
        const std::vector<double> energy = tone_energies(c.f, true);
        const int first = c.band < 20 ? 12 : c.band < 24 ? 20 : c.band < 28 ? 24 : 28;
        const int count = c.band < 20 ? 8 : 4;
        double split = 0;
        for (int k = first; k < first + count; ++k) split += energy[k];
        EXPECT_GE(energy[c.band] / split, c.share);
    }
}

}  // namespace
}  // namespace vedover
