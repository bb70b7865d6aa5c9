// SPDX-License-Identifier: BSD-2-Clause
// Channel elements and their side information: ics_info, M/S mask, sections, scale factors,
// pulse and TNS data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "spectral/huffman.h"
#include "spectral/layout.h"
#include "spectral/side_info.h"
#include "support/bit_writer.h"
#include "support/window_groups.h"

namespace vedover {
namespace {

using test::BitWriter;

// Builds bit streams field by field, has the side-information readers parse them, and compares
// both the values and the number of bits consumed. The put_ helpers write the syntax pieces, load
// hands the bytes to a reader, and bits_read tells how far it got; a wrong field width therefore
// fails even when the values happen to match. The first tests call single readers for sections,
// mask and scale factors, the later ones run read_channel_element over whole elements. The tests
// that need decoder state share one object, so each calls open_state before it loads or reads.
constexpr int RATE_44100 = 4;
constexpr int BANDS_LONG = 49;   // 44100 Hz
constexpr int BANDS_SHORT = 14;  // 44100 Hz

DecoderState state;
// Owns the bytes behind the reader, which is given a raw pointer to them. They live at file scope
// so that they outlast load; the next load replaces them, so a reader set up earlier must not be
// used after it.
std::vector<uint8_t> stream_bytes;

// The rate index and profile are written after the reset so that they hold whatever the reset
// stores. no_pce is set before reset_channel_map, the same order the random-bits test repeats for
// each element.
void open_state(int rate_index, int profile = PROFILE_LC) {
    reset_decoder_state(state);
    state.config.sample_rate_index = rate_index;
    state.config.profile = profile;
    state.history.channel_map.no_pce = 1;
    reset_channel_map(state.history.channel_map);
}

ChannelFrame &channel(int c) { return state.frame.channels[c]; }

// Points the reader at the written bits followed by zero (or fill) bytes.
void load(const BitWriter &w, BitReader &reader, uint8_t fill = 0) {
    stream_bytes = w.bytes();
    // The 256 extra bytes keep a reader that takes too much inside the buffer, so the mistake
    // shows as a wrong bit count and not as an end-of-data error.
    stream_bytes.resize(stream_bytes.size() + 256, fill);
    init_bit_reader(reader, stream_bytes.data(), static_cast<int32_t>(stream_bytes.size()));
}

// byte_position counts the bytes already fetched and bits_left the bits of those not yet used. Two
// bytes fetched with 5 bits left means 16 - 5 = 11 bits read.
int64_t bits_read(const BitReader &r) { return int64_t{r.byte_position} * 8 - r.bits_left; }

// Looks the codeword up by its index, which is the difference plus 60, so the range is -60 to 60.
// Outside it, as with -61, the cast wraps to a huge index, nothing matches, and the test fails
// without a bit being written.
void put_scale_factor(BitWriter &w, int delta) {
    const Codebook &book = CODEBOOKS[SCALE_FACTOR_CODEBOOK];
    for (int i = 0; i < book.num_entries; ++i) {
        if (book.codewords[i].index == static_cast<uint32_t>(delta + 60)) {
            w.put(book.codewords[i].codeword, book.codewords[i].length);
            return;
        }
    }
    ADD_FAILURE() << "no scale factor codeword for " << delta;
}

// Writes 11 bits: a zero bit, the sequence, window shape 1, max_sfb and the predictor bit. max_sfb
// has 6 bits here, so it can exceed the 49 bands of 44100 Hz.
void put_ics_info_long(BitWriter &w, int max_sfb, int predictor = 0) {
    w.put(0, 1).put(ONLY_LONG_SEQUENCE, 2).put(1, 1).put(max_sfb, 6).put(predictor, 1);
}

// The short form has window shape 0, a 4-bit max_sfb, which tops out at 15, and seven grouping
// bits in place of the predictor bit.
void put_ics_info_short(BitWriter &w, int max_sfb, uint32_t grouping) {
    w.put(0, 1).put(EIGHT_SHORT_SEQUENCE, 2).put(0, 1).put(max_sfb, 4).put(grouping, 7);
}

// A length field with all bits set means that another field follows and is added. With 5 bits, 40
// is sent as 31 and 9, and 31 as 31 and 0; without that closing 0 the reader would take the next
// codebook's bits as length.
void put_section(BitWriter &w, int section_bits, int cb, int length) {
    const int escape = (1 << section_bits) - 1;
    w.put(cb, 4);
    for (; length >= escape; length -= escape) w.put(escape, section_bits);
    w.put(length, section_bits);
}

// Codebook 1 codes four zero values with the single bit 0.
void put_zero_spectrum(BitWriter &w, const WindowInfo &layout, int max_sfb) {
    // band_end gives the coefficients of one window up to max_sfb, and the product covers the
    // whole block. For a long block with max_sfb 3 the last band ends at 12, so three 1-bit
    // codewords are written. max_sfb must be at least 1, or the index would be -1.
    const int values = layout.band_end[0][max_sfb - 1] * layout.num_windows;
    for (int i = 0; i < values / 4; ++i) w.put(0, 1);
}

// ---- section data -------------------------------------------------------------------------

struct SectionCase {
    const char *name;
    // section_bits is the width of a length field, 5 for long blocks and 3 for short ones. total
    // is the number of bands over all groups, so three groups of 14 bands give 42.
    int section_bits, total, bands, max_sfb;
    std::vector<std::pair<int, int>> coded;     // (codebook, length) as transmitted
    uint8_t fill;                               // bits after the coded sections
    // Zero stands for failure; the test derives the expected status from it.
    int expected_count;
    std::vector<std::pair<int, int>> expected;  // (codebook, end)
};

// Section ends run on through the groups. In the three-group case each group codes 10 of 14 bands,
// so the reader has to add a codebook 0 section up to 14, 28 and 42, and the second group's coded
// section ends at 14 + 10 = 24. When the coded sections already reach the band count, no zero
// section is added, even with max_sfb 60. Zero fill decodes as codebook 0 with length 0, which
// makes no progress, while all-one fill keeps extending one length past the total.
const SectionCase SECTION_CASES[] = {
    {"long 40 of 49 closes with a zero section", 5, 49, 49, 40, {{1, 40}}, 0, 2,
     {{1, 40}, {0, 49}}},
    {"length equal to the escape value", 5, 49, 49, 31, {{1, 31}}, 0, 2, {{1, 31}, {0, 49}}},
    {"short, three groups of 14, max_sfb 10", 3, 42, 14, 10, {{1, 10}, {2, 10}, {11, 10}}, 0, 6,
     {{1, 10}, {0, 14}, {2, 24}, {0, 28}, {11, 38}, {0, 42}}},
    {"max_sfb equal to the band count", 5, 49, 49, 49, {{1, 20}, {3, 29}}, 0, 2,
     {{1, 20}, {3, 49}}},
    {"max_sfb above the band count fills by itself", 5, 49, 49, 60, {{1, 49}}, 0, 1, {{1, 49}}},
    {"overshooting the total fails", 5, 49, 49, 49, {{1, 50}}, 0, 0, {}},
    {"empty sections up to the count fail", 3, 42, 14, 10, {}, 0x00, 0, {}},
    {"all one bits fail", 3, 120, 15, 15, {}, 0xFF, 0, {}},
    {"more sections than the list holds fail", 3, 200, 15, 5, {}, 0x00, 0, {}},
};

TEST(SectionData, ListsAndFailures) {
    for (const SectionCase &c : SECTION_CASES) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        for (const auto &[cb, length] : c.coded) put_section(w, c.section_bits, cb, length);
        BitReader reader{};
        load(w, reader, c.fill);
        Section sections[MAX_SECTIONS] = {};
        // Starts at -1 so that the check for 0 after a failure proves that the reader wrote the
        // count.
        int32_t n = -1;
        const Status status =
            read_section_data(reader, sections, c.section_bits, c.total, c.bands, c.max_sfb, n);
        ASSERT_EQ(status, c.expected_count == 0 ? STATUS_FAILED : STATUS_OK);
        ASSERT_EQ(n, c.expected_count);
        if (n == 0) continue;
        // The added zero sections cost no bits, so the count must equal what the coded sections
        // took.
        EXPECT_EQ(bits_read(reader), static_cast<int64_t>(w.bit_count()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(sections[i].sect_cb, c.expected[i].first) << "section " << i;
            EXPECT_EQ(sections[i].sect_end, c.expected[i].second) << "section " << i;
        }
    }
}

// ---- M/S mask -----------------------------------------------------------------------------

struct MaskCase {
    // Mode 0 has no mask and mode 2 sets all flags without sending any. Modes 1 and 3 both send
    // one flag per band below max_sfb in each group, and both are reported as 1.
    int mode;
    bool is_long;
    int max_sfb;
    int expected_result;
};

const MaskCase MASK_CASES[] = {
    {0, false, 10, 0}, {1, false, 10, 1}, {2, false, 10, 2}, {3, false, 10, 1},
    {1, true, 40, 1},  {1, true, 60, 1},  // more flags than bands: read, not kept
};

TEST(MsMask, ModesWriteOnlyTheBlocksFlags) {
    open_state(RATE_44100);
    for (const MaskCase &c : MASK_CASES) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " max_sfb " << c.max_sfb);
        const WindowInfo &layout = c.is_long ? long_layout(state.config.sample_rate_index) : short_layout(state.config.sample_rate_index);
        const WindowGroups groups_of_block =
            c.is_long ? LONG_WINDOW_GROUPS : test::short_groups({3, 8});
        const int groups = c.is_long ? 1 : 2;
        const int bands = layout.window_bands[0];
        const bool coded = c.mode == 1 || c.mode == 3;

        BitWriter w;
        w.put(c.mode, 2);
        // The pattern shifts with the group, so swapped groups or a wrong row stride would give
        // different flags.
        for (int g = 0; coded && g < groups; ++g)
            for (int b = 0; b < c.max_sfb; ++b) w.put((g + b) % 3 == 0, 1);
        BitReader reader{};
        load(w, reader);
        uint8_t ms_used[MAX_BANDS];
        // 0x55 is neither 0 nor 1, so a flag that was not written can be told from one written as
        // 0.
        std::memset(ms_used, 0x55, sizeof ms_used);

        EXPECT_EQ(read_ms_mask(reader, layout, groups_of_block, c.max_sfb, ms_used), c.expected_result);
        EXPECT_EQ(bits_read(reader), static_cast<int64_t>(w.bit_count()));
        // The row holds one run of flags per group, as long as the layout's band count. With modes
        // 1 and 3 in the short block, flag 16 is band 2 of group 1 and is set, as (1 + 2) % 3 is
        // 0; flag 24 is band 10, at max_sfb, and has to be cleared; flag 28 is past the second
        // group and keeps 0x55. Mode 2 sets flags up to the band count, not just up to max_sfb,
        // and mode 0 leaves the row alone.
        for (int i = 0; i < MAX_BANDS; ++i) {
            const int g = i / bands, b = i % bands;
            int expected = 0x55;
            if (c.mode == 2 && g < groups) expected = 1;
            if (coded && g < groups) expected = b < c.max_sfb ? (g + b) % 3 == 0 : 0;
            ASSERT_EQ(ms_used[i], expected) << "flag " << i;
        }
    }
}

// ---- scale factors ------------------------------------------------------------------------

struct FactorCase {
    const char *name;
    std::vector<std::pair<int, int>> sections;  // (codebook, end)
    int global_gain;
    std::vector<int> deltas;
    int first_noise;            // index of the delta sent as the plain 9-bit field, or -1
    int expected_result;
    std::vector<int> expected;  // leading entries of the row; the rest must be 0
};

// Scale factors, noise energies and intensity positions are three separate running sums. In the
// case that mixes them, the scale factor goes 100 then 104, the noise energy 100 - 90 + 7 = 17
// then 15, and the intensity position 3 then 2, although the bands alternate. The limits of 0 and
// 255 hold for scale factors alone: 250 + 6 = 256 fails, whereas a noise energy may reach 0 - 90 -
// 256 = -346 or 255 - 90 + 255 = 420.
const FactorCase FACTOR_CASES[] = {
    {"run from global_gain", {{1, 3}, {0, 49}}, 100, {0, 5, -10}, -1, 1, {100, 105, 95}},
    {"zero bands read nothing", {{0, 2}, {1, 3}, {0, 49}}, 100, {7}, -1, 1, {0, 0, 107}},
    {"intensity positions start at 0", {{15, 2}, {14, 3}, {1, 4}, {0, 49}}, 100, {2, -3, -4, 1},
     -1, 1, {2, -1, -5, 101}},
    {"noise energies start at global_gain - 90, the first step a 9-bit field", {{13, 3}, {0, 49}},
     100, {5, -3, 60}, 0, 1, {15, 12, 72}},
    {"the 9-bit field's lowest step", {{13, 1}, {1, 2}, {0, 49}}, 0, {-256, 0}, 0, 1, {-346, 0}},
    {"the 9-bit field's highest step", {{13, 1}, {0, 49}}, 255, {255}, 0, 1, {420}},
    {"each of the three runs keeps its own value", {{1, 1}, {13, 2}, {15, 3}, {13, 4}, {1, 5}, {14, 6}, {0, 49}},
     100, {0, 7, 3, -2, 4, -1}, 1, 1, {100, 17, 3, 15, 104, 2}},
    {"above 255 fails", {{1, 2}, {0, 49}}, 250, {0, 6}, -1, 0, {}},
    {"below 0 fails", {{1, 2}, {0, 49}}, 3, {-3, -1}, -1, 0, {}},
    {"reserved codebook fails", {{1, 1}, {12, 2}, {0, 49}}, 100, {0}, -1, 0, {}},
};

TEST(ScaleFactors, LongBlockValuesAndFailures) {
    open_state(RATE_44100);
    for (const FactorCase &c : FACTOR_CASES) {
        SCOPED_TRACE(c.name);
        std::vector<Section> sections;
        for (const auto &[cb, end] : c.sections)
            sections.push_back({static_cast<uint8_t>(cb), static_cast<uint8_t>(end)});
        BitWriter w;
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            // The first noise step is stored with an offset of 256, so -256 to 255 maps onto 0 to
            // 511 and fits 9 bits. Later noise steps use ordinary codewords.
            if (static_cast<int>(i) == c.first_noise)
                w.put(static_cast<uint32_t>(c.deltas[i] + 256), 9);
            else
                put_scale_factor(w, c.deltas[i]);
        }
        load(w, state.frame.reader);
        int16_t row[MAX_BANDS];
        // Fills the row with 0x7F7F, so the zeros checked past the expected entries, up to
        // MAX_BANDS, have to come from the reader.
        std::memset(row, 0x7F, sizeof row);

        const bool ok = read_scale_factors(state, long_layout(state.config.sample_rate_index),
                                           LONG_WINDOW_GROUPS, sections.data(),
                                           static_cast<int32_t>(sections.size()), c.global_gain,
                                           row) == STATUS_OK;
        ASSERT_EQ(ok, c.expected_result == 1);
        // After a failure neither the row nor the read position is checked.
        if (!ok) continue;
        EXPECT_EQ(bits_read(state.frame.reader), static_cast<int64_t>(w.bit_count()));
        for (int i = 0; i < MAX_BANDS; ++i)
            ASSERT_EQ(row[i], i < static_cast<int>(c.expected.size()) ? c.expected[i] : 0) << i;
    }
}

// Every difference the codebook has (its longest codewords among them), as intensity
// positions (which take any sum), once with the chunk going on well past them and once
// ending right after them, where the last codewords are read near the chunk's end.
TEST(ScaleFactors, EveryDifferenceDecodesWithAndWithoutRoomBehind) {
    open_state(RATE_44100);
    const WindowInfo &layout = long_layout(state.config.sample_rate_index);
    const int bands = layout.window_bands[0];
    const std::vector<Section> sections = {{INTENSITY_HCB, static_cast<uint8_t>(bands)}};
    for (const bool room_behind : {true, false}) {
        // Three rounds start at -60, -11 and 38 and cover 49 differences each, which takes in all
        // 121 values.
        for (int first = -60; first <= 60; first += bands) {
            SCOPED_TRACE(std::to_string(first) + (room_behind ? ", room behind" : ", at the end"));
            BitWriter w;
            std::vector<int16_t> expected;
            int position = 0;
            for (int b = 0; b < bands; ++b) {
                // The last round runs out of new differences at 60 and turns back, so that each
                // band still gets a valid one: 38 + 23 = 61 becomes -(61 - 120) = 59, then 58, and
                // so on down to 34.
                const int delta = first + b <= 60 ? first + b : -(first + b - 120);
                put_scale_factor(w, delta);
                // The sums leave the scale factor range quickly: the first round ends at 49 * -36
                // = -1764. That is why the test uses intensity positions.
                position += delta;
                expected.push_back(static_cast<int16_t>(position));
            }
            if (room_behind) {
                load(w, state.frame.reader);
            } else {
                // The chunk gets no padding here, so the last codeword ends within the chunk's
                // final byte.
                stream_bytes = w.bytes();
                init_bit_reader(state.frame.reader, stream_bytes.data(), static_cast<int32_t>(stream_bytes.size()));
            }
            int16_t row[MAX_BANDS] = {};
            ASSERT_EQ(read_scale_factors(state, layout, LONG_WINDOW_GROUPS, sections.data(), 1, 100, row), STATUS_OK);
            EXPECT_EQ(bits_read(state.frame.reader), static_cast<int64_t>(w.bit_count()));
            // Reading right up to the end must not be reported as running out of data.
            EXPECT_EQ(state.frame.reader.error.abort, 0);
            for (int b = 0; b < bands; ++b) ASSERT_EQ(row[b], expected[static_cast<size_t>(b)]) << b;
        }
    }
}

// ---- whole elements -----------------------------------------------------------------------

void expect_fully_read(const BitWriter &w) {
    EXPECT_EQ(bits_read(state.frame.reader), static_cast<int64_t>(w.bit_count()));
}

TEST(ChannelElement, LongBlockWithImplicitZeroSection) {
    open_state(RATE_44100);
    BitWriter w;
    w.put(5, 4).put(100, 8);  // tag, global_gain
    put_ics_info_long(w, 40);
    put_section(w, 5, 1, 40);
    // The differences 0, 1, -1, 1 and so on make the factors alternate between 100 and 101, so a
    // band shifted by one would be noticed.
    for (int b = 0; b < 40; ++b) put_scale_factor(w, b == 0 ? 0 : (b % 2 ? 1 : -1));
    w.put(0, 3);  // no pulse, TNS or gain control
    put_zero_spectrum(w, long_layout(state.config.sample_rate_index), 40);
    load(w, state.frame.reader);

    // read_channel_element returns 0 for success and 1 for failure.
    ASSERT_EQ(read_channel_element(state, ID_SCE), 0);
    expect_fully_read(w);
    EXPECT_EQ(state.frame.reader.error.abort, 0);
    const IcsInfo &ics = *channel(0).ics;
    // A single channel uses its own record; in a pair with a common window the pointer of the
    // second channel leads to the first one's.
    EXPECT_EQ(&ics, &channel(0).own);
    EXPECT_EQ(ics.window_sequence, ONLY_LONG_SEQUENCE);
    EXPECT_EQ(ics.window_shape, 1);
    EXPECT_EQ(ics.max_sfb, 40);
    EXPECT_EQ(ics.ms_mask_present, 0);
    for (int b = 0; b < BANDS_LONG; ++b) {
        EXPECT_EQ(channel(0).band_codebook[b], b < 40 ? 1 : 0) << b;
        EXPECT_EQ(channel(0).scale_factors[b], b < 40 ? 100 + b % 2 : 0) << b;
    }
    EXPECT_EQ(channel(0).tns.num_windows, 1);
    EXPECT_EQ(channel(0).tns.windows[0].n_filt, 0);
}

struct GroupingCase {
    // Windows 1 to 7 from the high bit down, where a 0 starts a new group. 0b1011011 has zeros at
    // windows 2 and 5, hence the ends 2, 5 and 8.
    uint32_t bits;
    std::vector<int> group_end;
};

const GroupingCase GROUPING_CASES[] = {
    {0b1011011, {2, 5, 8}},
    {0b1101111, {3, 8}},
};

TEST(ChannelElement, ShortBlockSectionsAndScaleFactorsPerWindow) {
    for (const GroupingCase &c : GROUPING_CASES) {
        SCOPED_TRACE(c.bits);
        open_state(RATE_44100);
        const int groups = static_cast<int>(c.group_end.size());
        BitWriter w;
        w.put(0, 4).put(100, 8);
        put_ics_info_short(w, 10, c.bits);
        // Sections and scale factors are sent once per group and not once per window: all sections
        // first, then all factors.
        for (int g = 0; g < groups; ++g) put_section(w, 3, 1, 10);
        // The first factor of each later group steps up by 1 and the others stay level, so group g
        // has 100 + g in all its coded bands.
        for (int g = 0; g < groups; ++g)
            for (int b = 0; b < 10; ++b) put_scale_factor(w, g > 0 && b == 0 ? 1 : 0);
        w.put(0, 3);
        put_zero_spectrum(w, short_layout(state.config.sample_rate_index), 10);
        load(w, state.frame.reader);

        ASSERT_EQ(read_channel_element(state, ID_SCE), 0);
        expect_fully_read(w);
        EXPECT_EQ(channel(0).ics->window_sequence, EIGHT_SHORT_SEQUENCE);
        for (int g = 0; g < groups; ++g) EXPECT_EQ(group_end(channel(0).ics->groups, g), c.group_end[g]);
        // band_codebook is laid out by group, so with three groups only the first 3 * 14 entries
        // can be non-zero. The scale factors below are laid out by window.
        for (int i = 0; i < MAX_BANDS; ++i) {
            const int b = i % BANDS_SHORT;
            EXPECT_EQ(channel(0).band_codebook[i], i < groups * BANDS_SHORT && b < 10 ? 1 : 0) << i;
        }
        // Each window of a group has to carry a copy of the group's factors. With ends {2, 5, 8},
        // windows 0 and 1 hold 100, windows 2 to 4 hold 101 and windows 5 to 7 hold 102.
        for (int window = 0, g = 0; window < 8; ++window) {
            if (window == c.group_end[g]) ++g;
            for (int b = 0; b < BANDS_SHORT; ++b)
                EXPECT_EQ(channel(0).scale_factors[window * BANDS_SHORT + b], b < 10 ? 100 + g : 0)
                    << "window " << window << " band " << b;
        }
        EXPECT_EQ(channel(0).tns.num_windows, 8);
    }
}

TEST(ChannelElement, NoSectionsStillReadsPulseTnsAndGainFlags) {
    open_state(RATE_44100);
    // Stale values are planted in both rows, because an element without sections still has to
    // clear them.
    std::memset(channel(0).band_codebook, 0xEE, sizeof channel(0).band_codebook);
    std::memset(channel(0).scale_factors, 0x7F, sizeof channel(0).scale_factors);
    BitWriter w;
    w.put(0, 4).put(120, 8);
    put_ics_info_long(w, 0);
    // After the presence bit come the pulse count less one, the start band, and then a 5-bit
    // offset and a 4-bit amplitude for each pulse.
    w.put(1, 1).put(1, 2).put(5, 6).put(3, 5).put(2, 4).put(7, 5).put(15, 4);  // two pulses
    w.put(1, 1).put(1, 2).put(1, 1);                   // TNS: one filter, coef_res 4
    // Length 20, order 2, direction 1, no compression, then the two coefficients. With coef_res 4
    // and no compression each coefficient takes 4 bits.
    w.put(20, 6).put(2, 5).put(1, 1).put(0, 1).put(10, 4).put(5, 4);
    w.put(1, 1);                                       // gain control
    load(w, state.frame.reader);

    // The return value alone does not show the error; the abort flag and text in the reader do.
    ASSERT_EQ(read_channel_element(state, ID_SCE), 0);  // fatal, but the element is read on
    expect_fully_read(w);
    EXPECT_STREQ(state.frame.reader.error.text, "Gain control not implmented");
    EXPECT_EQ(state.frame.reader.error.abort, 1);
    for (int i = 0; i < MAX_BANDS; ++i) {
        ASSERT_EQ(channel(0).band_codebook[i], 0) << i;
        ASSERT_EQ(channel(0).scale_factors[i], 0) << i;
    }
    const PulseInfo &pulse = channel(0).pulse;
    EXPECT_EQ(pulse.present, 1);
    EXPECT_EQ(pulse.number_pulse, 1);
    EXPECT_EQ(pulse.pulse_start_sfb, 5);
    EXPECT_EQ(pulse.pulse_offset[0], 3);
    EXPECT_EQ(pulse.pulse_amp[0], 2);
    EXPECT_EQ(pulse.pulse_offset[1], 7);
    EXPECT_EQ(pulse.pulse_amp[1], 15);
    const TnsWindow &tns = channel(0).tns.windows[0];
    EXPECT_EQ(tns.n_filt, 1);
    EXPECT_EQ(tns.coef_res, 4);
    // Filters are placed from the top band downwards, so a length of 20 covers bands 29 to 49.
    EXPECT_EQ(tns.filters[0].start_band, BANDS_LONG - 20);
    EXPECT_EQ(tns.filters[0].end_band, BANDS_LONG);
    EXPECT_EQ(tns.filters[0].order, 2);
    EXPECT_EQ(tns.filters[0].direction, 1);
    EXPECT_EQ(tns.filters[0].coef_compress, 0);
    EXPECT_EQ(tns.filters[0].coef[0], 10);
    EXPECT_EQ(tns.filters[0].coef[1], 5);
}

TEST(ChannelElement, ShortBlockRefusesPulsesAndReadsShortTns) {
    open_state(RATE_44100);
    BitWriter w;
    w.put(0, 4).put(100, 8);
    put_ics_info_short(w, 0, 0b1111111);
    w.put(1, 1);  // pulse_data_present: no pulse data follows
    w.put(1, 1);  // TNS; window 0: one filter, coef_res 3, order 1, compressed
    // Short windows use narrower fields: 1 bit for the filter count, 4 for the length and 3 for
    // the order. Compression drops one bit from each coefficient, so with coef_res 3 the value 3
    // is sent in 2 bits.
    w.put(1, 1).put(0, 1).put(5, 4).put(1, 3).put(0, 1).put(1, 1).put(3, 2);
    // With order 0 the filter ends after the order field: no direction, compression or coefficient
    // bits follow.
    w.put(1, 1).put(1, 1).put(4, 4).put(0, 3);  // window 1: coef_res 4, order 0
    // A window without filters is a single 0 bit, with no resolution bit after it.
    for (int window = 2; window < 8; ++window) w.put(0, 1);
    w.put(0, 1);
    load(w, state.frame.reader);

    ASSERT_EQ(read_channel_element(state, ID_SCE), 0);
    expect_fully_read(w);
    EXPECT_STREQ(state.frame.reader.error.text, "Pulse data not allowed for short blocks");
    EXPECT_EQ(state.frame.reader.error.abort, 1);
    const TnsInfo &tns = channel(0).tns;
    EXPECT_EQ(tns.num_windows, 8);
    EXPECT_EQ(tns.windows[0].coef_res, 3);
    EXPECT_EQ(tns.windows[0].filters[0].start_band, BANDS_SHORT - 5);
    EXPECT_EQ(tns.windows[0].filters[0].end_band, BANDS_SHORT);
    EXPECT_EQ(tns.windows[0].filters[0].coef_compress, 1);
    EXPECT_EQ(tns.windows[0].filters[0].coef[0], 3);
    EXPECT_EQ(tns.windows[1].n_filt, 1);
    EXPECT_EQ(tns.windows[1].filters[0].start_band, BANDS_SHORT - 4);
    EXPECT_EQ(tns.windows[1].filters[0].order, 0);
    EXPECT_EQ(tns.windows[7].n_filt, 0);
}

TEST(ChannelElement, CommonWindowSharesInfoAndMask) {
    open_state(RATE_44100);
    BitWriter w;
    w.put(2, 4).put(1, 1);  // tag, common_window
    put_ics_info_long(w, 3);
    w.put(1, 2).put(1, 1).put(0, 1).put(1, 1);  // ms_mask_present 1 and its flags
    // Different gains, and a first difference of 5 for the second channel, give 100 and 90 + 5 =
    // 95, so mixed-up channels would be noticed.
    const int gains[2] = {100, 90};
    for (int ch = 0; ch < 2; ++ch) {
        w.put(gains[ch], 8);  // straight after the mask for channel 0, after channel 0 for 1
        put_section(w, 5, 1, 3);
        put_scale_factor(w, ch == 0 ? 0 : 5);
        put_scale_factor(w, 0);
        put_scale_factor(w, 0);
        w.put(0, 3);
        put_zero_spectrum(w, long_layout(state.config.sample_rate_index), 3);
    }
    load(w, state.frame.reader);

    ASSERT_EQ(read_channel_element(state, ID_CPE), 0);
    expect_fully_read(w);
    // one record for both channels: the first channel's
    EXPECT_EQ(channel(0).ics, &channel(0).own);
    EXPECT_EQ(channel(1).ics, &channel(0).own);
    const IcsInfo &ics = channel(0).own;
    EXPECT_EQ(ics.ms_mask_present, 1);
    EXPECT_EQ(ics.max_sfb, 3);
    // Its own record still has the 0 left by open_state.
    EXPECT_EQ(channel(1).own.max_sfb, 0);  // the second channel's own record is not touched
    for (int b = 0; b < BANDS_LONG; ++b) EXPECT_EQ(ics.ms_used[b], b == 0 || b == 2) << b;
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(channel(0).scale_factors[b], 100);
        EXPECT_EQ(channel(1).scale_factors[b], 95);
        EXPECT_EQ(channel(1).band_codebook[b], 1);
    }
}

// Noise in a pair with a common window and an M/S mask. Flags {1, 0, 1, 1}. The first channel:
// noise in bands 0 and 1, coded zeros in 2 and 3. The second: noise in bands 0, 1 and 3,
// intensity in band 2. Band 0 (noise in both, flag set) shares the first channel's vector;
// band 1 (flag clear) and band 3 (noise in one channel) draw their own.
TEST(ChannelElement, NoisePairSharesFlaggedBandsAndKeepsEachRunningValue) {
    open_state(RATE_44100);
    BitWriter w;
    w.put(2, 4).put(1, 1);  // tag, common_window
    put_ics_info_long(w, 4);
    w.put(1, 2).put(1, 1).put(0, 1).put(1, 1).put(1, 1);  // ms_mask_present 1 and its flags
    w.put(150, 8);                                         // first channel: energies from 60
    put_section(w, 5, NOISE_HCB, 2);
    put_section(w, 5, 1, 2);
    w.put(0 + 256, 9);     // band 0: 60
    put_scale_factor(w, 4);  // band 1: 64
    // The scale factor run starts from global_gain, not from the noise energy of the band before:
    // 150 - 50 = 100.
    put_scale_factor(w, -50);  // bands 2, 3: scale factors from 150
    put_scale_factor(w, 0);
    w.put(0, 3);
    for (int i = 0; i < 2; ++i) w.put(0, 1);  // bands 2 and 3: two codewords of four zeros
    w.put(160, 8);                            // second channel: energies from 70
    put_section(w, 5, NOISE_HCB, 2);
    put_section(w, 5, INTENSITY_HCB, 1);
    put_section(w, 5, NOISE_HCB, 1);
    w.put(-2 + 256, 9);        // band 0: 68
    put_scale_factor(w, -4);   // band 1: 64
    // The intensity position starts from 0, and the noise run carries on across it: band 3 is 64 +
    // 6 = 70.
    put_scale_factor(w, 3);    // band 2: intensity position 3
    put_scale_factor(w, 6);    // band 3: 70
    // No spectrum bits follow for the second channel, as its bands are all noise or intensity.
    w.put(0, 3);
    load(w, state.frame.reader);

    ASSERT_EQ(read_channel_element(state, ID_CPE), 0);
    expect_fully_read(w);
    const int16_t first_values[] = {60, 64, 100, 100};
    const int16_t second_values[] = {68, 64, 3, 70};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(channel(0).scale_factors[b], first_values[b]) << b;
        EXPECT_EQ(channel(1).scale_factors[b], second_values[b]) << b;
    }
    const int32_t *first = state.frame.spectrum[0];
    const int32_t *second = state.frame.spectrum[1];
    // bands of 4 coefficients: 0-3, 4-7, 8-11, 12-15
    auto energy_db = [](const int32_t *band) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += double(band[i]) * band[i];
        return 10 * std::log10(sum / 1024);  // 2^(2 * 5): the long block's coefficient scale
    };
    auto expected_db = [](int energy) { return 10 * std::log10(std::pow(2.0, energy / 2.0)); };
    for (int b : {0, 1}) EXPECT_NEAR(energy_db(first + 4 * b), expected_db(first_values[b]), 0.02) << b;
    for (int b : {0, 1, 3}) EXPECT_NEAR(energy_db(second + 4 * b), expected_db(second_values[b]), 0.02) << b;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(second[i], 4.0 * first[i], 2.5) << i;  // 2^((68 - 60) / 4)
    // Counts coefficients that agree within rounding. Both bands have energy 64, so a shared
    // vector would make all four agree; one clear difference is enough.
    int same_direction = 0;
    for (int i = 4; i < 8; ++i) same_direction += std::abs(second[i] - first[i]) <= 2;
    EXPECT_LT(same_direction, 4);  // band 1: another vector at the same energy
    for (int i = 8; i < 12; ++i) {
        EXPECT_EQ(first[i], 0);
        EXPECT_EQ(second[i], 0);  // the intensity band is filled by the stereo stage
    }
}

// A short block grouped {3, 8} with noise in band 0 of both groups: every window of a group
// gets the group's energy with a vector of its own; nothing else is filled.
TEST(ChannelElement, ShortBlockNoisePerGroupAndWindow) {
    open_state(RATE_44100);
    BitWriter w;
    w.put(0, 4).put(150, 8);                   // tag, global_gain: energies from 60
    put_ics_info_short(w, 1, 0x6F);            // grouping bits 1101111: groups end at 3 and 8
    put_section(w, 3, NOISE_HCB, 1);           // group 0, band 0
    put_section(w, 3, NOISE_HCB, 1);           // group 1, band 0
    // The 9-bit field is used for the first noise band of the channel, not of each group. Group 1
    // goes on from it with a codeword: 60 + 10 = 70, then 70 - 6 = 64.
    w.put(10 + 256, 9);                        // group 0: 70
    put_scale_factor(w, -6);                   // group 1: 64
    w.put(0, 3);
    load(w, state.frame.reader);

    ASSERT_EQ(read_channel_element(state, ID_SCE), 0);
    expect_fully_read(w);
    const int32_t *spectrum = state.frame.spectrum[0];
    for (int j = 0; j < 8; ++j) {
        // The spectrum stays in window order, 128 coefficients apart, even though the windows are
        // grouped.
        const int32_t *band = spectrum + 128 * j;  // band 0 of window j: 4 coefficients
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += double(band[i]) * band[i];
        const int energy = j < 3 ? 70 : 64;
        EXPECT_NEAR(10 * std::log10(sum / 65536), 10 * std::log10(std::pow(2.0, energy / 2.0)), 0.02)
            << "window " << j;  // 2^(2 * 8): the short block's coefficient scale
        // Compares with band 0 of the previous window, which also covers the step from group 0 to
        // group 1.
        if (j > 0) {
            EXPECT_NE(std::vector<int32_t>(band, band + 4), std::vector<int32_t>(band - 128, band - 124)) << j;
        }
        for (int i = 4; i < 128; ++i) ASSERT_EQ(band[i], 0) << "window " << j << " coefficient " << i;
    }
}

TEST(ChannelElement, PredictorBitFailsOnlyUnderMain) {
    const struct {
        int profile;
        int expected;
    } cases[] = {{PROFILE_LC, 0}, {PROFILE_MAIN, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        open_state(RATE_44100, c.profile);
        BitWriter w;
        w.put(0, 4).put(100, 8);
        // max_sfb is 0, so apart from the predictor bit nothing in the element could cause a
        // failure.
        put_ics_info_long(w, 0, 1);
        w.put(0, 3);
        load(w, state.frame.reader);
        EXPECT_EQ(read_channel_element(state, ID_SCE), c.expected);
        if (c.expected == 0) expect_fully_read(w);
    }
}

TEST(ChannelElement, UnsupportedElementsFail) {
    open_state(RATE_44100);
    BitWriter w;
    w.put(0, 4).put(100, 8);
    put_ics_info_long(w, 1);
    // Nothing is written after the section because the element has to fail on this codebook; the
    // read position is left unchecked.
    put_section(w, 5, RESERVED_HCB, 1);
    load(w, state.frame.reader);
    EXPECT_EQ(read_channel_element(state, ID_SCE), 1);

    // Reopens the state so that the text checked below comes from the LFE call. That text is
    // compared before the ID_DSE call, which runs on the same state.
    open_state(RATE_44100);
    load(BitWriter{}, state.frame.reader);
    EXPECT_EQ(read_channel_element(state, ID_LFE), 1);
    EXPECT_STREQ(state.frame.reader.error.text, "Unanticipated LFE channel");
    EXPECT_EQ(read_channel_element(state, ID_DSE), 1);
}

// Random bits must never index past the side-information rows (checked by the sanitizers).
TEST(ChannelElement, RandomBitsStayInBounds) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    // Covers rates with different band counts, and index 13, which has no bands at all.
    for (int rate : {0, RATE_44100, 11, 13}) {
        open_state(rate);
        for (int round = 0; round < 400; ++round) {
            // The buffers are 64 to 575 bytes long and have no padding, so a read past the end
            // leaves the allocation and the sanitizers can see it.
            std::vector<uint8_t> bytes(64 + rng() % 512);
            for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
            init_bit_reader(state.frame.reader, bytes.data(), static_cast<int32_t>(bytes.size()));
            // Restores the channel map for each round, while the rest of the state carries over
            // from the elements before.
            state.history.channel_map.no_pce = 1;
            reset_channel_map(state.history.channel_map);
            const int32_t result = read_channel_element(state, round % 2 ? ID_CPE : ID_SCE);
            // Random data may parse or fail, so either result is accepted.
            ASSERT_TRUE(result == 0 || result == 1);
        }
    }
}

}  // namespace
}  // namespace vedover
