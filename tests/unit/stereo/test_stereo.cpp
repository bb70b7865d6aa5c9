// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "spectral/layout.h"
#include "stereo/stereo.h"
#include "support/window_groups.h"
#include "tables/stereo_tables.h"

namespace vedover {
namespace {

using Spectrum = std::unique_ptr<int32_t[][FRAME_LENGTH]>;

// Small synthetic band tables keep the expected coefficient positions easy to read.
const int16_t LONG_ENDS[4] = {4, 8, 12, 1024};
// Ends are exclusive and count from the start of each window, so with 128-coefficient windows,
// band 1 of window 2 is coefficients 260 to 263. Coefficients 16 to 127 of a window lie in no band
// and must come through every call unchanged.
const int16_t SHORT_ENDS[3] = {4, 8, 16};

// The layout keeps a pointer to the band ends, not a copy, so the table it names must outlive it;
// LONG_ENDS does, being at namespace scope. Its last band runs from 12 to 1023, so the four bands
// cover the whole frame.
WindowInfo long_layout() {
    WindowInfo w{};
    w.is_long = 1;
    w.num_windows = 1;
    w.frame_length = FRAME_LENGTH;
    w.window_length[0] = FRAME_LENGTH;
    w.window_bands[0] = 4;
    w.band_end[0] = LONG_ENDS;
    return w;
}

// is_long stays 0 from the value initialisation. All eight windows share one band table, since the
// ends are relative to the window.
WindowInfo short_layout() {
    WindowInfo w{};
    w.num_windows = 8;
    w.frame_length = FRAME_LENGTH;
    for (int j = 0; j < 8; ++j) {
        w.window_length[j] = 128;
        w.window_bands[j] = 3;
        w.band_end[j] = SHORT_ENDS;
    }
    return w;
}

// Channel 0 first of the pair, channel 1 second.
ChannelMap pair_map() {
    ChannelMap map{};
    map.channels[0] = {1, 0, 1, 1, 1, 0};
    map.channels[1] = {1, 0, 1, 0, 0, 0};
    return map;
}

// Fills rows 0 and 1 with one value each. The array is allocated without initialisation, so the
// other rows hold indeterminate values and a test must not read them.
Spectrum make_spectrum(int32_t first, int32_t second) {
    Spectrum s(new int32_t[MAX_CHANNELS][FRAME_LENGTH]);
    for (int i = 0; i < FRAME_LENGTH; ++i) {
        s[0][i] = first;
        s[1][i] = second;
    }
    return s;
}

const WindowGroups LONG_GROUPS = LONG_WINDOW_GROUPS;

// The table is indexed by r + 3, where r is the remainder of a position divided by 4 with C's
// truncation toward zero, hence -3 to 3. Entries are 2^(-r/4) in fixed point with 28 fraction
// bits: r = 1 gives 225726412.
TEST(StereoTables, IntensityScaleIsQuarterStepsRoundedDown) {
    for (int r = -3; r <= 3; ++r) {
        const double v = std::floor(std::ldexp(std::exp2(-r / 4.0), 28));
        EXPECT_EQ(INTENSITY_SCALE[r + 3], static_cast<int32_t>(v)) << "r=" << r;
    }
    // For r = 0 the factor must be exactly 1.0, or positions that are multiples of 4 would no
    // longer be pure shifts.
    EXPECT_EQ(INTENSITY_SCALE[3], 268435456);
}

TEST(MidSide, SumAndDifferenceOnFlaggedBandsOnly) {
    const WindowInfo layout = long_layout();
    uint8_t ms_used[MAX_BANDS] = {0, 1, 0, 0};
    Spectrum s = make_spectrum(5, 3);
    // The second channel is passed before the first. Row 0 receives the sum and row 1 first minus
    // second, here 5 + 3 = 8 and 5 - 3 = 2; with the rows swapped in the call they would become -2
    // and 8.
    apply_ms(layout, LONG_GROUPS, ms_used, s[1], s[0], STEREO_KERNELS_C);
    for (int i = 0; i < FRAME_LENGTH; ++i) {
        const bool in_band = i >= 4 && i < 8;
        ASSERT_EQ(s[0][i], in_band ? 8 : 5) << i;
        ASSERT_EQ(s[1][i], in_band ? 2 : 3) << i;
    }
}

// Runs of flagged bands of every length from 0 to 21 (past the eight flags looked at at once,
// up to the last band), starting at every band of a block of 40 bands of 4 coefficients: exactly
// the flagged bands mix, with each next flag value of 1 or of any other nonzero value.
TEST(MidSide, RunsOfAnyLengthAnywhereMixExactlyTheirBands) {
    // Forty bands of 4 end at coefficient 160; everything from there on is in no band and must
    // stay as it was.
    static int16_t ends[40];
    for (int b = 0; b < 40; ++b) ends[b] = static_cast<int16_t>(4 * (b + 1));
    WindowInfo layout = long_layout();
    layout.window_bands[0] = 40;
    layout.band_end[0] = ends;
    for (int start = 0; start < 40; ++start)
        for (int length = 0; length <= 21 && start + length <= 40; ++length)
            for (const uint8_t on : {uint8_t{1}, uint8_t{0x80}}) {
                uint8_t ms_used[MAX_BANDS] = {};
                for (int b = start; b < start + length; ++b) ms_used[b] = on;
                // One clear band, start - 1, separates this flag from the run. With start 3 and
                // length 2, bands 1, 3 and 4 are flagged, so coefficients 4 to 7 and 12 to 19 mix.
                // With length 0 this flag is the only one set.
                if (start >= 2) ms_used[start - 2] = 1;  // a lone flagged band before the run
                Spectrum s = make_spectrum(0, 0);
                // Both rows vary with the index, so a result taken from a neighbouring coefficient
                // would show. At i = 12 the inputs 112 and 84 become 196 and 28.
                for (int i = 0; i < FRAME_LENGTH; ++i) {
                    s[0][i] = 100 + i;
                    s[1][i] = 7 * i;
                }
                apply_ms(layout, LONG_GROUPS, ms_used, s[1], s[0], STEREO_KERNELS_C);
                for (int i = 0; i < FRAME_LENGTH; ++i) {
                    const int b = i / 4;
                    // The b < 40 test comes first because i / 4 runs well past the last band. The
                    // flag is read back from ms_used, so the lone band before the run is expected
                    // to mix too.
                    const bool mixed = b < 40 && ms_used[b] != 0;
                    ASSERT_EQ(s[0][i], mixed ? 100 + i + 7 * i : 100 + i) << start << "+" << length << " at " << i;
                    ASSERT_EQ(s[1][i], mixed ? 100 + i - 7 * i : 7 * i) << start << "+" << length << " at " << i;
                }
            }
}

// Intensity bands (both codebooks) at every band of a block of 40 and in runs past the eight
// codebooks looked at at once, among bands of every other codebook (13 and 12 sit next to the
// intensity ones): exactly those bands take the partner's values, in or out of phase.
TEST(Intensity, BandsAnywhereAmongOtherCodebooksAreScaledExactly) {
    static int16_t ends[40];
    for (int b = 0; b < 40; ++b) ends[b] = static_cast<int16_t>(4 * (b + 1));
    WindowInfo layout = long_layout();
    layout.window_bands[0] = 40;
    layout.band_end[0] = ends;
    const ChannelMap map = pair_map();
    const uint8_t others[] = {0, 1, 11, 12, 13};
    for (int start = 0; start < 40; ++start)
        for (int length : {1, 2, 7, 8, 9, 17}) {
            if (start + length > 40) continue;
            uint8_t codebook[MAX_BANDS] = {};
            int16_t positions[MAX_BANDS] = {};
            // Adding start rotates the pattern: the codebook just before the run is others[(2 *
            // start - 1) % 5], which passes through all five values as start moves.
            for (int b = 0; b < 40; ++b) codebook[b] = others[(b + start) % 5];
            for (int b = start; b < start + length; ++b)
                codebook[b] = static_cast<uint8_t>(b % 3 == 0 ? INTENSITY_HCB2 : INTENSITY_HCB);
            Spectrum s = make_spectrum(0, 0);
            for (int i = 0; i < FRAME_LENGTH; ++i) {
                s[0][i] = 100 + i;
                s[1][i] = -5;
            }
            apply_intensity(map, layout, 1, LONG_GROUPS, codebook, positions, s.get(), STEREO_KERNELS_C);
            for (int i = 0; i < FRAME_LENGTH; ++i) {
                const int b = i / 4;
                const bool scaled = b >= start && b < start + length;
                // Positions are all 0, so the scale is exactly 1 and only the sign depends on the
                // codebook: INTENSITY_HCB copies the partner, INTENSITY_HCB2 negates it. The -5
                // outside the run shows that other codebooks leave the row alone.
                const int32_t want = !scaled ? -5 : codebook[b] == INTENSITY_HCB ? 100 + i : -(100 + i);
                ASSERT_EQ(s[1][i], want) << start << "+" << length << " at " << i;
                ASSERT_EQ(s[0][i], 100 + i);
            }
        }
}

// The sum INT32_MAX + 1 must come out as INT32_MIN in two's complement, neither saturated nor
// computed as a signed overflow, which is undefined in C++.
TEST(MidSide, SumsWrapInsteadOfOverflowing) {
    const WindowInfo layout = long_layout();
    uint8_t ms_used[MAX_BANDS] = {1};
    Spectrum s = make_spectrum(INT32_MAX, 1);
    apply_ms(layout, LONG_GROUPS, ms_used, s[1], s[0], STEREO_KERNELS_C);
    EXPECT_EQ(s[0][0], INT32_MIN);
    EXPECT_EQ(s[1][0], INT32_MAX - 1);
}

// On an intensity band the flag is not a request to mix: prepare_ms_mask swaps codebooks 14 and 15
// and clears the flag, so apply_ms later skips the band. Without a flag the codebook stays, and on
// other codebooks both values stay.
TEST(MidSide, FlagOnIntensityBandFlipsDirection) {
    struct Case {
        uint8_t cb, flag, cb_after, flag_after;
    };
    const Case cases[] = {
        {15, 1, 14, 0}, {14, 1, 15, 0}, {15, 0, 15, 0}, {14, 0, 14, 0}, {3, 1, 3, 1}, {0, 1, 0, 1},
    };
    const WindowInfo layout = long_layout();
    for (const Case &c : cases) {
        uint8_t ms_used[MAX_BANDS] = {0, c.flag};
        uint8_t codebook[MAX_BANDS] = {0, c.cb};
        prepare_ms_mask(layout, LONG_GROUPS, ms_used, codebook);
        EXPECT_EQ(codebook[1], c.cb_after) << int(c.cb);
        EXPECT_EQ(ms_used[1], c.flag_after) << int(c.cb);
    }
}

// The frame order: prepare (ms_mask_present 1 only), M/S, then intensity on the second channel.
TEST(MidSide, FollowedByIntensity) {
    const WindowInfo layout = long_layout();
    const ChannelMap map = pair_map();
    for (bool mask_all : {true, false}) {
        Spectrum s = make_spectrum(0, 7);
        for (int i = 0; i < FRAME_LENGTH; ++i) s[0][i] = 100 + i;
        // With mask_all the flag of band 1 is still set when apply_ms runs. Because the second row
        // is zero there, the sum leaves the first row at 100 + i, and the difference written to
        // the second row is then overwritten by apply_intensity.
        for (int i = 4; i < 8; ++i) s[1][i] = 0;  // intensity band carries no coefficients
        uint8_t ms_used[MAX_BANDS] = {1, 1, 1, 1};
        uint8_t codebook[MAX_BANDS] = {1, 14, 1, 1};
        int16_t positions[MAX_BANDS] = {};
        if (mask_all) {
            codebook[1] = 15;
            // Position 4 halves the partner, giving (100 + i) >> 1; the other pass keeps position
            // 0 and expects a plain copy.
            positions[1] = 4;
        } else {
            // Codebook 14 would negate, but the set flag turns it into 15, so the band comes out
            // in phase and its flag is cleared before apply_ms.
            prepare_ms_mask(layout, LONG_GROUPS, ms_used, codebook);
            EXPECT_EQ(codebook[1], 15);
        }
        apply_ms(layout, LONG_GROUPS, ms_used, s[1], s[0], STEREO_KERNELS_C);
        apply_intensity(map, layout, 1, LONG_GROUPS, codebook, positions, s.get(), STEREO_KERNELS_C);
        for (int i = 0; i < FRAME_LENGTH; ++i) {
            const bool intensity = i >= 4 && i < 8;
            // Outside the intensity band the rows 100 + i and 7 mix to 107 + i and 93 + i.
            const int32_t first = intensity ? 100 + i : 107 + i;
            ASSERT_EQ(s[0][i], first) << mask_all << " " << i;
            ASSERT_EQ(s[1][i], intensity ? (mask_all ? (100 + i) >> 1 : 100 + i) : 93 + i)
                << mask_all << " " << i;
        }
    }
}

// A noise band takes no M/S, in either channel, and is no intensity band: in one pair, band 0
// is noise in the first channel and intensity in the second, band 1 noise in the second only,
// band 2 noise in both, band 3 coded in both.
TEST(MidSide, NoiseBandsBesideIntensityBandsTakeNoMidSide) {
    const WindowInfo layout = long_layout();
    const ChannelMap map = pair_map();
    for (int mask : {1, 2}) {
        Spectrum s = make_spectrum(0, 0);
        for (int i = 0; i < FRAME_LENGTH; ++i) {
            s[0][i] = 100 + i;
            s[1][i] = i < 4 ? 0 : -(50 + i);  // the intensity band carries no coefficients
        }
        uint8_t ms_used[MAX_BANDS] = {1, 1, 1, 1};
        const uint8_t first_codebook[MAX_BANDS] = {NOISE_HCB, 1, NOISE_HCB, 1};
        uint8_t second_codebook[MAX_BANDS] = {INTENSITY_HCB, NOISE_HCB, NOISE_HCB, 1};
        const int16_t positions[MAX_BANDS] = {0, 70, 70, 100};
        if (mask == 1) {
            second_codebook[0] = INTENSITY_HCB2;  // the flag flips it back to in phase
            // This has to run before exclude_noise_bands. Band 0 is noise in the first channel, so
            // the exclusion clears its flag, and with the flag gone the codebook would not flip
            // and the band would come out negated.
            prepare_ms_mask(layout, LONG_GROUPS, ms_used, second_codebook);
        }
        // A noise codebook in either channel is enough to clear the flag. For mask 2 this is also
        // what clears band 0, because prepare_ms_mask is not called then.
        exclude_noise_bands(ms_used, first_codebook, second_codebook);
        EXPECT_EQ(ms_used[0] + ms_used[1] + ms_used[2], 0) << mask;
        EXPECT_EQ(ms_used[3], 1) << mask;
        apply_ms(layout, LONG_GROUPS, ms_used, s[1], s[0], STEREO_KERNELS_C);
        apply_intensity(map, layout, 1, LONG_GROUPS, second_codebook, positions, s.get(), STEREO_KERNELS_C);
        for (int i = 0; i < FRAME_LENGTH; ++i) {
            const bool coded = i >= 12;
            // In band 3 the inputs 100 + i and -(50 + i) give the sum 50 and the difference 150 +
            // 2 * i. Bands 1 and 2 keep their input although their positions are 70, since a noise
            // codebook must not be scaled as intensity.
            ASSERT_EQ(s[0][i], coded ? 50 : 100 + i) << mask << " " << i;
            ASSERT_EQ(s[1][i], i < 4 ? 100 + i : (coded ? 150 + 2 * i : -(50 + i))) << mask << " " << i;
        }
    }
}

// A position splits into a = position / 4 and r = position % 4, both truncated toward zero. The
// value is shifted right by a, or left when a is negative, then multiplied by INTENSITY_SCALE[r +
// 3] and rounded down, and negated last for codebook 14. The order shows at position 128: -5
// shifts to -1 and is then negated to 1. INT32_MIN negates to itself.
TEST(Intensity, PositionScalesShiftThenGainThenSign) {
    struct Case {
        int16_t position;
        uint8_t cb;
        int32_t x, expected;
    };
    const Case cases[] = {
        {0, 15, 12345, 12345},     {0, 15, -7, -7},           {0, 14, 12345, -12345},
        {0, 14, INT32_MIN, INT32_MIN},
        {4, 15, 1001, 500},        {4, 15, -7, -4},           // shift rounds toward -inf
        {1, 15, 1000, 840},        {1, 15, -1000, -841},      // x 225726412 / 2^28
        {-1, 15, 1000, 1189},                                  // a 0, r -1
        {-5, 15, 1000, 2378},                                  // x 2, then x 319225354 / 2^28
        {128, 15, -5, -1},         {128, 15, 5, 0},  {128, 14, -5, 1},  // shift of 32
        {-200, 15, 7, 0},                                      // left shift past 32 bits
    };
    const WindowInfo layout = long_layout();
    const ChannelMap map = pair_map();
    for (const Case &c : cases) {
        Spectrum s = make_spectrum(c.x, 99);
        uint8_t codebook[MAX_BANDS] = {0, c.cb};
        int16_t positions[MAX_BANDS] = {0, c.position};
        apply_intensity(map, layout, 1, LONG_GROUPS, codebook, positions, s.get(), STEREO_KERNELS_C);
        // Coefficients 4 and 7 are the first and last of band 1, and 3 and 8 are the neighbours
        // just outside it.
        EXPECT_EQ(s[1][4], c.expected) << c.position << " cb " << int(c.cb) << " x " << c.x;
        EXPECT_EQ(s[1][7], c.expected);
        EXPECT_EQ(s[1][3], 99);
        EXPECT_EQ(s[1][8], 99);
        EXPECT_EQ(s[0][4], c.x);
    }
}

// Every band carries an intensity codebook, so only the channel map can stop the rebuild. The rows
// hold 1 and 2, so a copy in either direction would change a value.
TEST(Intensity, OnlyTheSecondChannelOfAPairIsRebuilt) {
    const WindowInfo layout = long_layout();
    uint8_t codebook[MAX_BANDS] = {15, 15, 15, 15};
    int16_t positions[MAX_BANDS] = {};
    ChannelMap mono{};
    mono.channels[0] = {1, 0, 0, 0, 0, 0};
    struct Case {
        ChannelMap map;
        int c;
    };
    const Case cases[] = {{pair_map(), 0}, {mono, 0}};
    for (const Case &k : cases) {
        Spectrum s = make_spectrum(1, 2);
        apply_intensity(k.map, layout, k.c, LONG_GROUPS, codebook, positions, s.get(), STEREO_KERNELS_C);
        for (int i = 0; i < FRAME_LENGTH; ++i) {
            ASSERT_EQ(s[0][i], 1);
            ASSERT_EQ(s[1][i], 2);
        }
    }
}

TEST(Stereo, ShortBlockRowsAdvancePerGroupPositionsPerWindow) {
    const WindowInfo layout = short_layout();
    const ChannelMap map = pair_map();
    // The arguments are exclusive group ends: window 0, windows 1 to 3, and windows 4 to 7.
    const WindowGroups groups = test::short_groups({1, 4, 8});
    uint8_t ms_used[MAX_BANDS] = {};
    uint8_t codebook[MAX_BANDS] = {};
    int16_t positions[MAX_BANDS] = {};
    // Flags and codebooks have one row of 3 bands per group, while positions have one row per
    // window. Band 1 of group 2 is therefore codebook[7], but its positions sit at indices 13, 16,
    // 19 and 22.
    ms_used[3 * 1 + 0] = 1;           // group 1 band 0: windows 1..3
    codebook[3 * 0 + 2] = 14;         // group 0 band 2: window 0
    codebook[3 * 2 + 1] = 15;         // group 2 band 1: windows 4..7
    positions[0 * 3 + 2] = 0;
    // Only entries 4 to 7 are used. Being multiples of 4 they need no fractional gain: the four
    // windows expect the partner times 1, 1/2, 1/4 and 2.
    const int16_t window_positions[8] = {0, 0, 0, 0, 0, 4, 8, -4};
    for (int j = 4; j < 8; ++j) positions[j * 3 + 1] = window_positions[j];

    Spectrum s = make_spectrum(0, 0);
    for (int i = 0; i < FRAME_LENGTH; ++i) {
        s[0][i] = 1000 + i;
        s[1][i] = 10 + i % 7;
    }
    // The expected rows are built before the calls, because apply_ms and apply_intensity change s
    // in place.
    Spectrum want = make_spectrum(0, 0);
    for (int i = 0; i < FRAME_LENGTH; ++i) {
        want[0][i] = s[0][i];
        want[1][i] = s[1][i];
    }
    for (int j = 1; j < 4; ++j) {
        for (int i = j * 128; i < j * 128 + 4; ++i) {
            want[0][i] = s[0][i] + s[1][i];
            want[1][i] = s[0][i] - s[1][i];
        }
    }
    for (int i = 8; i < 16; ++i) want[1][i] = -s[0][i];
    for (int j = 4; j < 8; ++j) {
        for (int i = j * 128 + 4; i < j * 128 + 8; ++i) {
            const int p = window_positions[j];
            want[1][i] = p >= 0 ? s[0][i] >> (p / 4) : s[0][i] * (1 << (-p / 4));
        }
    }

    prepare_ms_mask(layout, groups, ms_used, codebook);
    apply_ms(layout, groups, ms_used, s[1], s[0], STEREO_KERNELS_C);
    apply_intensity(map, layout, 1, groups, codebook, positions, s.get(), STEREO_KERNELS_C);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < FRAME_LENGTH; ++i) ASSERT_EQ(s[c][i], want[c][i]) << c << " " << i;
    }
}

// Side information that no reader would produce must still keep every access in its row.
TEST(Stereo, MalformedLayoutStaysInsideRowsAndFrame) {
    // The ends climb to 5000, far beyond a 1024-coefficient row, while the layout claims 40
    // windows of 100 bands each and fills only the first eight entries.
    static int16_t wide_ends[100];
    for (int b = 0; b < 100; ++b) wide_ends[b] = static_cast<int16_t>(50 * (b + 1));
    WindowInfo layout{};
    layout.num_windows = 40;
    for (int j = 0; j < 8; ++j) {
        layout.window_length[j] = 1024;
        layout.window_bands[j] = 100;
        layout.band_end[j] = wide_ends;
    }
    const ChannelMap map = pair_map();
    for (const uint8_t fill : {uint8_t{0}, uint8_t{255}}) {
        WindowGroups groups;
        std::memset(&groups, fill, sizeof groups);
        std::vector<uint8_t> ms_used(MAX_BANDS, 1);
        std::vector<uint8_t> codebook(MAX_BANDS, 15);
        std::vector<int16_t> positions(MAX_BANDS, -3);
        Spectrum s = make_spectrum(3, 4);
        apply_ms(layout, groups, ms_used.data(), s[1], s[0], STEREO_KERNELS_C);
        apply_intensity(map, layout, 1, groups, codebook.data(), positions.data(), s.get(), STEREO_KERNELS_C);
        // Called last because it clears the flags of intensity bands, and every codebook here is
        // 15. Run first, it would leave apply_ms nothing to mix, and s[0][0] would stay 3 instead
        // of becoming 3 + 4 = 7.
        prepare_ms_mask(layout, groups, ms_used.data(), codebook.data());
        // no groups: nothing is walked; 255 of everything: one row's worth, inside the frame
        const bool walked = fill != 0;
        EXPECT_EQ(s[0][0], walked ? 7 : 3);
        // With group bytes of 255 the flags of the first 100 bands must be cleared, which shows
        // the row really was walked; with zero bytes they must all remain 1.
        for (int b = 0; b < 100; ++b) EXPECT_EQ(ms_used[b], walked ? 0 : 1) << b;
    }
}

}  // namespace
}  // namespace vedover
