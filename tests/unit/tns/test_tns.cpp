// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/arith.h"
#include "tns/tns.h"
#include "tables/tns_tables.h"

namespace vedover {
namespace {

// Checks the TNS tables, limits, coefficient conversion and filter against values computed
// independently here or written out by hand. The tests build on each other: the sine table is
// checked first, then the conversion from codes to direct-form coefficients, then the recursive
// filter. The window tests use those pieces to build the expected output and compare it with one
// apply_tns_window call on the same signal. Comparisons are exact, because the arithmetic is
// integer and wrapping, so a rounding difference counts as a failure.
constexpr double PI = 3.14159265358979323846;

// Synthetic band tables: 64 long bands of 16, 16 short bands of 8.
struct BandTables {
    // Each entry is the exclusive end of its band, so band b starts at the end of band b - 1 and
    // band 0 starts at 0. The last ends are 16 * 64 = 1024 and 8 * 16 = 128, the full long and
    // short windows.
    int16_t long_ends[64];
    int16_t short_ends[16];
    BandTables() {
        for (int b = 0; b < 64; ++b) long_ends[b] = static_cast<int16_t>(16 * (b + 1));
        for (int b = 0; b < 16; ++b) short_ends[b] = static_cast<int16_t>(8 * (b + 1));
    }
};
const BandTables BANDS;

// The remaining fields are zeroed, so a test using this config depends only on the profile and the
// rate index.
StreamConfig config_for(int32_t profile, int32_t rate_index) {
    StreamConfig config{};
    config.profile = profile;
    config.sample_rate_index = rate_index;
    return config;
}

// A repeatable signal with values from -1000 to 1000: it starts at -1000, then 7919 % 2001 - 1000
// = 916. Neighbours differ widely, so a filter that runs over the wrong region or in the wrong
// direction changes the result.
std::vector<int32_t> test_signal(int n) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = (i * 7919) % 2001 - 1000;
    return v;
}

TEST(TnsTables, CoefficientsFollowTheSineRule) {
    // Fixed values from three of the four tables, so that a mistake shared by the formula below
    // and the table cannot pass unnoticed.
    EXPECT_EQ(TNS_COEF_TABLE[1][1], 55810869);
    EXPECT_EQ(TNS_COEF_TABLE[0][4], -264357318);
    EXPECT_EQ(TNS_COEF_TABLE[2][2], -172546985);
    EXPECT_EQ(TNS_COEF_TABLE[1][2], 109182536);
    const int res[4] = {3, 4, 3, 4};
    const int compress[4] = {0, 0, 1, 1};
    for (int t = 0; t < 4; ++t) {
        // A compressed code drops one bit but keeps the scale of its full resolution, so n sets
        // only how many codes are valid while q below still uses res[t].
        const int n = res[t] - compress[t];
        for (int u = 0; u < 16; ++u) {
            // Entries past the valid codes must be zero: table 3 has n = 3, so 8 to 15 are unused.
            if (u >= (1 << n)) {
                EXPECT_EQ(TNS_COEF_TABLE[t][u], 0) << t << " " << u;
                continue;
            }
            // Codes are two's complement in n bits. In table 0, n = 3 and code 4 becomes 4 - 8 =
            // -4.
            const int s = u >= (1 << (n - 1)) ? u - (1 << n) : u;
            // Negative codes use a slightly larger divisor than the others. For table 1, code 1
            // gives q = 7.5 / (PI / 2) and sin(0.2094) = 0.2079, which is 55810869 in Q28.
            const double q = ((1 << (res[t] - 1)) + (s < 0 ? 0.5 : -0.5)) / (PI / 2);
            // Truncation goes toward zero for both signs; rounding down would shift the negative
            // entries by one.
            const double v = std::trunc(std::ldexp(std::sin(s / q), 28));
            EXPECT_EQ(TNS_COEF_TABLE[t][u], static_cast<int32_t>(v)) << t << " " << u;
        }
    }
}

TEST(TnsLimits, MaxBandsByRateProfileAndWindow) {
    struct Case {
        int32_t profile, rate, is_long, expected;
    };
    // The long limits count long bands and the short ones short bands. Rate indexes 12, 16 and -1
    // must give 0, which leaves no band to filter, rather than index outside a table.
    const Case cases[] = {
        {PROFILE_LC, 4, 1, 42},  {PROFILE_LC, 4, 0, 14},   {PROFILE_MAIN, 3, 1, 40},
        {PROFILE_LTP, 4, 1, 42}, {PROFILE_SSR, 4, 1, 26},  {PROFILE_SSR, 4, 0, 6},
        {PROFILE_LC, 0, 1, 31},  {PROFILE_LC, 11, 0, 14},  {PROFILE_LC, 12, 1, 0},
        {PROFILE_LC, 16, 0, 0},  {PROFILE_LC, -1, 1, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tns_max_bands(config_for(c.profile, c.rate), c.is_long), c.expected)
            << c.profile << " " << c.rate << " " << c.is_long;
    }
}

TEST(TnsLimits, MaxOrderByProfileAndWindow) {
    struct Case {
        int32_t profile, is_long, expected;
    };
    // Profiles 0 and 3 allow order 20 in long windows, 1 and 2 allow 12, and other values give 0.
    // In short windows the limit is 7 even for profile 4.
    const Case cases[] = {{0, 1, 20}, {3, 1, 20}, {1, 1, 12}, {2, 1, 12}, {4, 1, 0},
                          {-1, 1, 0}, {0, 0, 7},  {1, 0, 7},  {4, 0, 7}};
    for (const Case &c : cases) {
        EXPECT_EQ(tns_max_order(c.profile, c.is_long), c.expected) << c.profile << " " << c.is_long;
    }
}

// The conversion step by step with a scratch copy, as a reference for the in-place one.
void reference_lpc(int order, const int32_t *k, int32_t *a) {
    // Stage m reads the coefficients of stage m - 1 from both ends, a[i] and a[m - i]. Collecting
    // the new ones in b keeps an updated a[i] from being read again as the partner of a later i.
    a[0] = Q28_ONE;
    for (int m = 1; m <= order; ++m) {
        int32_t b[40];
        b[0] = a[0];
        for (int i = 1; i < m; ++i) b[i] = wrap_add(a[i], mul_q28(k[m - 1], a[m - i]));
        b[m] = k[m - 1];
        for (int i = 0; i <= m; ++i) a[i] = b[i];
    }
}

TEST(TnsLpc, ReflectionCodesToDirectForm) {
    const int16_t one[1] = {1};
    int32_t a[33] = {};
    tns_lpc_from_coefficients(1, 4, 0, one, a);
    EXPECT_EQ(a[0], Q28_ONE);
    EXPECT_EQ(a[1], 55810869);

    const int16_t two[2] = {1, 2};
    tns_lpc_from_coefficients(2, 4, 0, two, a);
    const int32_t k1 = TNS_COEF_TABLE[1][1];
    const int32_t k2 = TNS_COEF_TABLE[1][2];
    EXPECT_EQ(a[0], Q28_ONE);
    // Stage 1 leaves a[1] = k1. Stage 2 adds k2 times that same value, since i and m - i are both
    // 1, and appends k2 as a[2].
    EXPECT_EQ(a[1], k1 + mul_q28(k2, k1));
    EXPECT_EQ(a[2], 109182536);

    // Odd and even orders, every table, and order 20 at the table's extreme (the sums wrap).
    struct Case {
        int order, res, compress;
        int16_t codes[20];
    };
    const Case cases[] = {
        {3, 4, 0, {1, 2, 15}},
        {6, 3, 0, {7, 4, 1, 3, 5, 2}},
        {5, 3, 1, {1, 2, 3, 0, 2}},
        {7, 4, 1, {7, 4, 5, 1, 6, 2, 3}},
        {20, 4, 0, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}},
    };
    // Indexed by resolution minus 3, then by compression, matching the res and compress arrays of
    // the table test: 4 bits uncompressed is table 1.
    const int table_of[2][2] = {{0, 2}, {1, 3}};
    for (const Case &c : cases) {
        int32_t k[20];
        const int32_t *table = TNS_COEF_TABLE[table_of[c.res - 3][c.compress]];
        for (int i = 0; i < c.order; ++i) k[i] = table[c.codes[i]];
        int32_t want[33] = {};
        reference_lpc(c.order, k, want);
        int32_t got[33] = {};
        tns_lpc_from_coefficients(c.order, c.res, c.compress, c.codes, got);
        for (int i = 0; i <= c.order; ++i) EXPECT_EQ(got[i], want[i]) << c.order << " a" << i;
    }
}

TEST(TnsFilter, OrderOneRunsInTheGivenDirection) {
    const int32_t a[2] = {Q28_ONE, 55810869};
    struct Case {
        int32_t step;
        int32_t expected[4];
    };
    // Products round down: 1000 * 0.2079 = 207.9 gives 207, so the next output is -207; then -207
    // * 0.2079 = -43.04 gives -44, so the one after is 44. Running downward, the impulse at index
    // 0 is reached last and has no later output to affect.
    const Case cases[] = {{1, {1000, -207, 44, -9}}, {-1, {1000, 0, 0, 0}}};
    for (const Case &c : cases) {
        int32_t x[4] = {1000, 0, 0, 0};
        tns_filter(x, 4, c.step, a, 1);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(x[i], c.expected[i]) << "step " << c.step << " " << i;
    }
    // With the impulse at the top, the downward run gives the same decay mirrored. The pointer
    // passed is still the lowest address; the filter finds the far end itself.
    int32_t up[4] = {0, 0, 0, 1000};
    tns_filter(up, 4, -1, a, 1);
    EXPECT_EQ(up[0], -9);
    EXPECT_EQ(up[2], -207);
}

// y[n] = x[n] - sum a[j] y[n - j], indexing past outputs instead of shifting a state.
TEST(TnsFilter, HigherOrderMatchesDirectRecursion) {
    const int16_t codes[5] = {3, 14, 6, 9, 2};
    int32_t a[6];
    tns_lpc_from_coefficients(5, 4, 0, codes, a);
    for (const int32_t step : {1, -1}) {
        const std::vector<int32_t> x = test_signal(50);
        std::vector<int32_t> got = x;
        tns_filter(got.data(), 50, step, a, 5);
        std::vector<int32_t> y(50);  // in run order
        for (int n = 0; n < 50; ++n) {
            int32_t v = x[static_cast<size_t>(step > 0 ? n : 49 - n)];
            // Outputs before the start of the run count as zero, so the first five samples use
            // fewer than five terms.
            for (int j = 1; j <= 5 && j <= n; ++j) {
                v = wrap_sub(v, mul_q28(y[static_cast<size_t>(n - j)], a[j]));
            }
            y[static_cast<size_t>(n)] = v;
        }
        for (int n = 0; n < 50; ++n) {
            EXPECT_EQ(got[static_cast<size_t>(step > 0 ? n : 49 - n)], y[static_cast<size_t>(n)])
                << "step " << step << " n " << n;
        }
    }
}

struct WindowCase {
    const char *name;
    int32_t profile, rate, is_long, max_sfb;
    int32_t n_filt, start_band, end_band, order, direction;
    // The table states lo, hi and run_order by hand, so the clamping is checked against numbers
    // and not against a second copy of its rules.
    int32_t lo, hi, run_order;  // expected region [lo, hi) and order actually run
};

TnsWindow window_with(const WindowCase &c) {
    TnsWindow w{};
    w.n_filt = c.n_filt;
    w.coef_res = 4;
    TnsFilter &f = w.filters[0];
    f.start_band = c.start_band;
    f.end_band = c.end_band;
    f.order = c.order;
    f.direction = c.direction;
    // The codes cycle through 1, 2, 3, and all 32 places are filled, so a wrong order would read
    // nonzero coefficients and show up in the output.
    for (int i = 0; i < 32; ++i) f.coef[i] = static_cast<int16_t>(1 + i % 3);
    return w;
}

TEST(TnsWindow, RegionAndOrderAreClamped) {
    // Each hi is the smallest of the filter's end, max_sfb and the TNS limit, times the band
    // width: LC at rate 4 gives 42 * 16 = 672, and max_sfb 20 gives 20 * 16 = 320. Where lo and hi
    // are both 0, the window must come out untouched.
    const WindowCase cases[] = {
        {"no filters", 1, 4, 1, 49, 0, 0, 49, 8, 0, 0, 0, 0},
        {"order 0", 1, 4, 1, 49, 1, 0, 49, 0, 0, 0, 0, 0},
        {"LC order 15 runs 12, up to the TNS max band", 1, 4, 1, 49, 1, 0, 49, 15, 0, 0, 672, 12},
        {"Main keeps order 20", 0, 4, 1, 49, 1, 10, 30, 20, 0, 160, 480, 20},
        {"negative start band", 1, 4, 1, 49, 1, -5, 10, 4, 0, 0, 160, 4},
        {"end above max_sfb", 1, 4, 1, 20, 1, 5, 30, 4, 0, 80, 320, 4},
        {"SSR max band and order", 2, 4, 1, 49, 1, 0, 49, 14, 0, 0, 416, 12},
        {"downward run", 1, 4, 1, 49, 1, 0, 10, 3, 1, 0, 160, 3},
        {"empty region", 1, 4, 1, 49, 1, 10, 10, 4, 0, 0, 0, 0},
        {"start above end", 1, 4, 1, 49, 1, 20, 10, 4, 0, 0, 0, 0},
        {"start above max_sfb", 1, 4, 1, 8, 1, 10, 20, 4, 0, 0, 0, 0},
        {"short window, short column", 1, 4, 0, 15, 1, 0, 16, 7, 0, 0, 112, 7},
        {"short window order 10 runs 7", 0, 4, 0, 15, 1, 2, 10, 10, 1, 16, 80, 7},
        {"rate index 12", 1, 12, 1, 49, 1, 0, 49, 4, 0, 0, 0, 0},
        {"rate index 16", 1, 16, 0, 15, 1, 0, 16, 4, 0, 0, 0, 0},
        {"unknown profile", 5, 4, 1, 49, 1, 0, 49, 4, 0, 0, 0, 0},
        {"n_filt beyond 3", 1, 4, 1, 49, 9, 0, 10, 4, 0, 0, 160, 4},
    };
    for (const WindowCase &c : cases) {
        const int length = c.is_long ? 1024 : 128;
        const int16_t *ends = c.is_long ? BANDS.long_ends : BANDS.short_ends;
        const TnsWindow w = window_with(c);
        std::vector<int32_t> got = test_signal(length);
        std::vector<int32_t> want = got;
        if (c.hi > c.lo) {
            // Room for a[0] and the highest order in the table, 20.
            int32_t a[21];
            tns_lpc_from_coefficients(c.run_order, 4, 0, w.filters[0].coef, a);
            tns_filter(want.data() + c.lo, c.hi - c.lo, c.direction ? -1 : 1, a, c.run_order);
        }
        // A filter count beyond 3 runs all three; give the other two empty regions.
        TnsWindow run = w;
        for (int f = 1; f < 3; ++f) run.filters[f] = {0, 0, 4, 0, 0, {1}};
        apply_tns_window(config_for(c.profile, c.rate), got.data(), c.max_sfb, ends, c.is_long, run);
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(TnsWindow, EachFilterRunsOverItsOwnRegion) {
    TnsWindow w{};
    w.n_filt = 2;
    w.coef_res = 3;
    // Bands 20 to 40 cover 320 to 640 upward, and bands 5 to 20 cover 80 to 320 downward. The
    // regions touch but do not overlap, and each filter has its own order, direction and
    // compression.
    w.filters[0] = {20, 40, 2, 0, 0, {1, 2}};
    w.filters[1] = {5, 20, 1, 1, 1, {3}};
    std::vector<int32_t> got = test_signal(1024);
    std::vector<int32_t> want = got;
    int32_t a[21];
    tns_lpc_from_coefficients(2, 3, 0, w.filters[0].coef, a);
    tns_filter(want.data() + 320, 320, 1, a, 2);
    tns_lpc_from_coefficients(1, 3, 1, w.filters[1].coef, a);
    tns_filter(want.data() + 80, 240, -1, a, 1);
    apply_tns_window(config_for(PROFILE_LC, 4), got.data(), 49, BANDS.long_ends, 1, w);
    EXPECT_EQ(got, want);
}

// A band table reaching past the window still filters only inside the window's coefficients.
TEST(TnsWindow, RegionNeverLeavesTheWindow) {
    int16_t ends[16];
    for (int b = 0; b < 16; ++b) ends[b] = static_cast<int16_t>(20 * (b + 1));
    TnsWindow w{};
    w.n_filt = 1;
    w.coef_res = 4;
    // Band 3 starts at ends[2] = 60 and band 14 would end at ends[13] = 280, beyond the 128
    // coefficients of a short window, so 128 - 60 = 68 are filtered.
    w.filters[0] = {3, 14, 1, 0, 0, {1}};
    std::vector<int32_t> got = test_signal(128);
    std::vector<int32_t> want = got;
    const int32_t a[2] = {Q28_ONE, 55810869};
    tns_filter(want.data() + 60, 68, 1, a, 1);
    apply_tns_window(config_for(PROFILE_LC, 4), got.data(), 15, ends, 0, w);
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace vedover
