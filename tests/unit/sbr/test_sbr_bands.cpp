// SPDX-License-Identifier: BSD-2-Clause
// The band tables against a float64 model of their real-valued formulas, over every header
// field that affects them and every core rate at which the replication runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sbr/sbr_bands.h"
#include "tables/sbr_freq_tables.h"

namespace vedover {
namespace {

// Halves round up, also below zero: 2.5 gives 3 and -2.5 gives -2.
int nint(double x) { return static_cast<int>(std::floor(x + 0.5)); }

// Valid stays false until model() reaches its end. An early return leaves the other fields partly
// filled, so same() looks at them only when valid is set.
struct Model {
    bool valid = false;
    int k0 = 0, k2 = 0, kx = 0, m = 0;
    std::vector<int> master, high, low, noise, limiter, patch_bands, patch_start;
};

// Splits a to b into n bands of equal ratio. Each width is the difference of two rounded borders,
// so rounding errors don't add up and the widths sum to b - a. For 10 to 20 in two bands the
// borders are 10, 14 and 20, the widths 4 and 6.
std::vector<int> log_widths(int a, int b, int n) {
    std::vector<int> w(n);
    for (int k = 0; k < n; ++k)
        w[k] = nint(a * std::pow(double(b) / a, double(k + 1) / n)) - nint(a * std::pow(double(b) / a, double(k) / n));
    std::sort(w.begin(), w.end());
    return w;
}

bool model_master(const SbrHeader &h, int k0, int k2, std::vector<int> &master) {
    std::vector<int> widths;
    if (h.freq_scale == 0) {
        const int dk = h.alter_scale ? 2 : 1;
        const int n = h.alter_scale ? 2 * nint((k2 - k0) / 4.0) : 2 * ((k2 - k0) / 2);
        if (n <= 0) return false;
        widths.assign(n, dk);
        int diff = k2 - (k0 + n * dk);
        const int step = diff < 0 ? 1 : -1;
        // Spreads what the even band count leaves over, one subband per band. An overshoot narrows
        // bands from the lowest up, a shortfall widens them from the highest down. With k0 10, k2
        // 17 and dk 2, n is 4 and diff is -1, so the widths become 1, 2, 2, 2.
        for (int k = diff < 0 ? 0 : n - 1; diff != 0; k += step, diff += step) {
            if (k < 0 || k >= n) return false;
            widths[k] -= step;
        }
    } else {
        const int bands = h.freq_scale == 1 ? 12 : h.freq_scale == 2 ? 10 : 8;
        // A wide range is split an octave above k0, and the upper part may have coarser bands. For
        // k0 10, k2 30 and 10 bands per octave, 10 to 20 gets 10 bands, and 20 to 30 gets 6, or 4
        // with the warp of 1.3.
        const bool two = double(k2) / k0 > 2.2449;
        const int k1 = two ? 2 * k0 : k2;
        const int n0 = 2 * nint(bands * std::log2(double(k1) / k0) / 2);
        if (n0 <= 0) return false;
        widths = log_widths(k0, k1, n0);
        if (two) {
            const double warp = h.alter_scale ? 1.3 : 1.0;
            const int n1 = 2 * nint(bands * std::log2(double(k2) / k1) / (2 * warp));
            if (n1 <= 0) return false;
            std::vector<int> w1 = log_widths(k1, k2, n1);
            // Widths must not shrink across the split. What the narrowest upper band gains, the
            // widest one loses, so the sum still ends at k2: after a 4, widths 3 and 6 become 4
            // and 5. Sorting restores the order.
            if (w1[0] < widths[n0 - 1]) {
                const int change = widths[n0 - 1] - w1[0];
                w1[0] += change;
                w1[n1 - 1] -= change;
                std::sort(w1.begin(), w1.end());
            }
            widths.insert(widths.end(), w1.begin(), w1.end());
        }
    }
    if (widths.size() > 64) return false;
    master = {k0};
    for (int w : widths) {
        // Two borders that round to the same subband give a width of zero, and the exchange above
        // can push one below zero. Refusing both keeps the master borders strictly ascending.
        if (w <= 0) return false;
        master.push_back(master.back() + w);
    }
    return true;
}

Model model(const SbrHeader &h, int rate_index) {
    Model r;
    // The replication works at twice the core rate. The index is not checked here, so callers must
    // pass 0 to 11.
    const int fs = 2 * std::vector<int>{96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000}[rate_index];
    if (fs > 96000) return r;
    const int k0 = SBR_START_BAND[rate_index][h.start_freq];
    int k2 = h.stop_freq < 14 ? SBR_STOP_BAND[rate_index][h.stop_freq] : (h.stop_freq == 14 ? 2 : 3) * k0;
    k2 = std::min(k2, 64);
    r.k0 = k0;
    r.k2 = k2;
    if (k2 <= k0 || !model_master(h, k0, k2, r.master)) return r;
    const int n_master = int(r.master.size()) - 1;
    // The crossover must leave at least one master band above it.
    if (h.xover_band >= n_master) return r;
    r.high.assign(r.master.begin() + h.xover_band, r.master.end());
    r.kx = r.high[0];
    r.m = k2 - r.kx;
    if (r.kx > 32 || r.m == 0) return r;
    const int n_high = int(r.high.size()) - 1;
    const int n_low = n_high - n_high / 2;
    r.low = {r.high[0]};
    // Takes every second high border, counted back from the top so that both tables end at k2.
    // With 5 high bands the indices are 0, 1, 3, 5, so the first low band is a single high band;
    // with 4 they are 0, 2, 4.
    for (int k = 1; k <= n_low; ++k) r.low.push_back(r.high[2 * k - (n_high & 1)]);
    int n_q = h.noise_bands == 0 ? 1 : std::max(1, nint(h.noise_bands * std::log2(double(k2) / r.kx)));
    if (n_q > 5) return r;
    r.noise = {r.low[0]};
    for (int k = 1, i = 0; k <= n_q; ++k) {
        // Shares the remaining low bands among the remaining noise bands, which makes the last
        // border land on n_low: 7 low bands in 3 noise bands give the indices 2, 4, 7.
        i += (n_low - i) / (n_q + 1 - k);
        r.noise.push_back(r.low[i]);
    }
    // patches
    const int goal = nint(2.048e6 / fs);
    int k = n_master;
    if (goal < r.kx + r.m) {
        k = 0;
        // Ends at the first master border at or above the goal. The last border is k2, which is
        // above the goal here, so the loop stops inside the table.
        for (int i = 0; r.master[i] < goal; ++i) k = i + 1;
    }
    // Each pass adds a patch from usb up to the highest master border sb that the source can
    // reach; msb limits that reach.
    int msb = k0, usb = r.kx, sb = 0;
    do {
        int j = k + 1, odd = 0;
        do {
            --j;
            sb = r.master[j];
            // Odd makes the distance from source to target even. With k0 and kx both 10, sb 17
            // gives odd 1, 7 bands and start 2, a shift of 8. The limit below also keeps the start
            // at 1 or higher.
            odd = (sb - 2 + k0) % 2;
        } while (sb > k0 - 1 + msb - odd);
        const int bands = std::max(sb - usb, 0);
        if (bands > 0) {
            // A sixth patch is let through for now, because the last one may still be dropped as
            // too narrow; the count is checked again after that.
            if (r.patch_bands.size() >= 6) return r;
            r.patch_bands.push_back(bands);
            r.patch_start.push_back(k0 - odd - bands);
            usb = sb;
            msb = sb;
        } else {
            // Nothing was reachable. The first time, the reach is extended to kx, as for k0 10 and
            // kx 20, where sb can't pass 19. If that was already tried, another pass would change
            // nothing and the loop would never end.
            if (msb == r.kx) return r;
            msb = r.kx;
        }
        // Once the patches come within two subbands of the goal border, the search continues from
        // the top of the table.
        if (r.master[k] - sb < 3) k = n_master;
    } while (sb != r.kx + r.m);
    if (r.patch_bands.size() > 1 && r.patch_bands.back() < 3) {
        r.patch_bands.pop_back();
        r.patch_start.pop_back();
    }
    if (r.patch_bands.size() > 5) return r;
    // limiter
    if (h.limiter_bands == 0) {
        r.limiter = {r.low[0], r.low[n_low]};
    } else {
        const double per_octave = h.limiter_bands == 1 ? 1.2 : h.limiter_bands == 2 ? 2.0 : 3.0;
        std::vector<int> borders = {r.kx};
        for (int b : r.patch_bands) borders.push_back(borders.back() + b);
        // k2 is tested separately because the patches end below it when the last one was dropped.
        auto is_border = [&](int v) { return v == k2 || std::find(borders.begin(), borders.end(), v) != borders.end(); };
        std::vector<int> t = r.low;
        for (size_t p = 1; p + 1 < borders.size(); ++p) t.push_back(borders[p]);
        std::sort(t.begin(), t.end());
        for (size_t i = 1; i < t.size();) {
            // Borders closer than 0.49 of a limiter band are merged. At 3 per octave, 20 and 22
            // give 0.41 and merge, while 20 and 23 give 0.60 and stay.
            if (std::log2(double(t[i]) / t[i - 1]) * per_octave >= 0.49) {
                ++i;
                continue;
            }
            size_t remove = i;
            // Patch borders outlive other borders, and two different ones both stay however close.
            // Of two equal entries one goes. After a removal i stays put, so the new neighbours
            // are compared too.
            if (t[i] != t[i - 1] && is_border(t[i])) {
                if (is_border(t[i - 1])) {
                    ++i;
                    continue;
                }
                remove = i - 1;
            }
            t.erase(t.begin() + remove);
        }
        r.limiter = t;
    }
    r.valid = true;
    return r;
}

// n counts bands, so there are n + 1 borders to copy.
std::vector<int> row(const uint8_t *v, int n) { return std::vector<int>(v, v + n + 1); }

// Whether the integer tables are the model's.
bool same(const SbrBandTables &t, const Model &m) {
    if ((t.valid != 0) != m.valid) return false;
    if (!m.valid) return true;
    return t.k0 == m.k0 && t.k2 == m.k2 && t.kx == m.kx && t.m == m.m && row(t.f_master, t.n_master) == m.master &&
           row(t.f_high, t.n_high) == m.high && row(t.f_low, t.n_low) == m.low &&
           row(t.f_noise, t.n_noise) == m.noise && row(t.f_limiter, t.n_limiter) == m.limiter &&
           std::vector<int>(t.patch_subbands, t.patch_subbands + t.num_patches) == m.patch_bands &&
           std::vector<int>(t.patch_start, t.patch_start + t.num_patches) == m.patch_start;
}

// One core rate per case, so that the sweep runs in parallel.
class SbrBandsAtRate : public testing::TestWithParam<int> {};

TEST_P(SbrBandsAtRate, EveryHeaderMatchesTheFloatModel) {
    const int rate = GetParam();
    int valid = 0, invalid = 0, wrong = 0;
    {
        for (int start = 0; start < 16; ++start)
            for (int stop = 0; stop < 16; ++stop)
                for (int scale = 0; scale < 4; ++scale)
                    for (int alter = 0; alter < 2; ++alter)
                        for (int xover = 0; xover < 8; ++xover)
                            for (int noise = 0; noise < 4; ++noise)
                                for (int limiter = 0; limiter < 4; ++limiter) {
                                    SbrHeader h{};
                                    h.start_freq = uint8_t(start), h.stop_freq = uint8_t(stop);
                                    h.freq_scale = uint8_t(scale), h.alter_scale = uint8_t(alter);
                                    h.xover_band = uint8_t(xover), h.noise_bands = uint8_t(noise);
                                    h.limiter_bands = uint8_t(limiter);
                                    SbrBandTables t;
                                    build_band_tables(h, rate, t);
                                    const Model m = model(h, rate);
                                    (m.valid ? valid : invalid) += 1;
                                    // Only mismatches reach the increment. The first five are
                                    // printed, the rest just counted, so a broken table doesn't
                                    // flood the log.
                                    if (same(t, m) || ++wrong > 5) continue;
                                    ADD_FAILURE() << "rate index " << rate << " start " << start << " stop " << stop
                                                  << " scale " << scale << " alter " << alter << " xover " << xover
                                                  << " noise " << noise << " limiter " << limiter << ": valid "
                                                  << int(t.valid) << ", model " << m.valid;
                                }
    }
    EXPECT_EQ(wrong, 0);
    if (rate < 3) {
        EXPECT_EQ(valid, 0);  // the doubled rate would be above 96 kHz
        return;
    }
    // both kinds occur in numbers: the comparison is not vacuous
    EXPECT_GT(valid, 5000);
    EXPECT_GT(invalid, 1000);
}

// The end of the range is exclusive: indices 0 to 11, one for each rate in the model's list.
INSTANTIATE_TEST_SUITE_P(CoreRates, SbrBandsAtRate, testing::Range(0, 12));

// What every valid table holds by construction: ascending bands inside [k0, k2], patches
// that fill the high band from kx to k2 with sources inside the low band.
TEST(SbrBands, ValidTablesAreConsistent) {
    for (int rate = 3; rate < 12; ++rate)
        for (int start = 0; start < 16; ++start)
            for (int stop = 0; stop < 16; ++stop)
                for (int scale = 0; scale < 4; ++scale)
                    for (int xover = 0; xover < 8; ++xover) {
                        SbrHeader h{};
                        h.start_freq = uint8_t(start), h.stop_freq = uint8_t(stop), h.freq_scale = uint8_t(scale);
                        h.alter_scale = 1, h.xover_band = uint8_t(xover), h.noise_bands = 2, h.limiter_bands = 2;
                        SbrBandTables t;
                        build_band_tables(h, rate, t);
                        if (!t.valid) continue;
                        ASSERT_EQ(t.f_high[t.n_high], t.k2);
                        ASSERT_EQ(t.f_low[t.n_low], t.k2);
                        ASSERT_EQ(t.f_noise[t.n_noise], t.k2);
                        ASSERT_EQ(t.f_limiter[0], t.kx);
                        ASSERT_EQ(t.f_limiter[t.n_limiter], t.k2);
                        for (int k = 0; k < t.n_master; ++k) ASSERT_LT(t.f_master[k], t.f_master[k + 1]);
                        for (int k = 0; k < t.n_limiter; ++k) ASSERT_LT(t.f_limiter[k], t.f_limiter[k + 1]);
                        int covered = t.kx;
                        for (int p = 0; p < t.num_patches; ++p) {
                            ASSERT_GE(t.patch_start[p], 1);
                            // A patch may read only subbands below kx, which the core signal
                            // supplies.
                            ASSERT_LE(t.patch_start[p] + t.patch_subbands[p], t.kx);
                            covered += t.patch_subbands[p];
                        }
                        // Not an equality, since dropping a narrow last patch leaves the top
                        // subbands uncovered.
                        ASSERT_LE(covered, t.k2);
                        ASSERT_GE(t.num_patches, 1);
                    }
}

TEST(SbrBands, Log2IsWithinItsBound) {
    // Starts at 1, as zero has no logarithm. The bound is four units of the Q28 result.
    for (uint32_t x = 1; x < 5000; ++x)
        ASSERT_NEAR(double(log2_q28(x)) / (1 << 28), std::log2(double(x)), 1.0 / (1 << 26)) << x;
}

TEST(SbrBands, RatesWithoutReplicationGiveNoTables) {
    SbrHeader h{};
    h.freq_scale = 2, h.alter_scale = 1, h.noise_bands = 2, h.limiter_bands = 2, h.start_freq = 5, h.stop_freq = 9;
    // Indices 0 to 2 double to more than 96 kHz; 12 and -1 lie outside the rate list, so model()
    // can't be asked about them.
    for (int rate : {0, 1, 2, 12, -1}) {
        SbrBandTables t;
        build_band_tables(h, rate, t);
        EXPECT_EQ(t.valid, 0) << rate;
    }
}

}  // namespace
}  // namespace vedover
