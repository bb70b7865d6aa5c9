// SPDX-License-Identifier: BSD-2-Clause
// Spectral data: section decoding, pulses, short-block reordering, inverse quantisation
// and scale factors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "bitstream/bit_reader.h"
#include "common/arith.h"
#include "spectral/huffman.h"
#include "spectral/layout.h"
#include "spectral/side_info.h"
#include "spectral/spectral_data.h"
#include "support/bit_writer.h"
#include "support/window_groups.h"
#include "tables/quant_tables.h"

namespace vedover {
namespace {

using test::BitWriter;

constexpr int RATE_44100 = 4;

// The pulse data decode() hands to the spectral decoder.
PulseInfo pulse;

DecoderState &fresh_state() {
    static DecoderState state;
    reset_decoder_state(state);
    state.config.sample_rate_index = RATE_44100;
    pulse = PulseInfo{};
    return state;
}

WindowInfo grouped_short_layout(const DecoderState &state, std::array<uint8_t, 8> group_end) {
    WindowInfo layout = short_layout(state.config.sample_rate_index);
    fill_group_tables(layout, test::short_groups(group_end));
    return layout;
}

int64_t bits_read(const BitReader &r) { return int64_t{r.byte_position} * 8 - r.bits_left; }

// Writes the codeword of one codebook's values with its sign bits and escapes.
void put_values(BitWriter &w, const Codebook &book, int slot, const int32_t *values) {
    int index = 0;
    for (int i = 0; i < book.dimension; ++i) {
        int32_t v = book.is_signed ? values[i] : std::abs(values[i]);
        if (slot == ESC_HCB && v > 16) v = 16;
        index = index * book.modulus + v + book.offset;
    }
    for (int i = 0; i < book.num_entries; ++i) {
        if (book.codewords[i].index == static_cast<uint32_t>(index)) {
            w.put(book.codewords[i].codeword, book.codewords[i].length);
            break;
        }
    }
    if (!book.is_signed)
        for (int i = 0; i < book.dimension; ++i)
            if (values[i] != 0) w.put(values[i] < 0 ? 1 : 0, 1);
    if (slot != ESC_HCB) return;
    for (int i = 0; i < 2; ++i) {
        const int32_t m = std::abs(values[i]);
        if (m < 16) continue;
        int n = 4;
        while ((m >> (n + 1)) != 0) ++n;
        for (int k = 4; k < n; ++k) w.put(1, 1);
        w.put(0, 1).put(static_cast<uint32_t>(m - (1 << n)), n);
    }
}

struct Decoded {
    std::array<int32_t, FRAME_LENGTH> spectrum;
    int64_t bits;
};

Decoded decode(DecoderState &state, const WindowInfo &layout, const std::vector<Section> &sections,
               const std::array<int16_t, MAX_BANDS> &sf, const BitWriter &w) {
    std::vector<uint8_t> bytes = w.bytes();
    bytes.resize(bytes.size() + 8, 0);
    init_bit_reader(state.frame.reader, bytes.data(), static_cast<int32_t>(bytes.size()));
    Decoded out{};
    out.spectrum.fill(0x1234);
    decode_spectral_data(state, layout, static_cast<int32_t>(sections.size()), sections.data(),
                         sf.data(), pulse, out.spectrum.data());
    out.bits = bits_read(state.frame.reader);
    return out;
}

std::array<int16_t, MAX_BANDS> uniform_sf(int16_t sf) {
    std::array<int16_t, MAX_BANDS> row{};
    row.fill(sf);
    return row;
}

TEST(InverseQuantize, TableRangeIsExact) {
    struct Case { int32_t q; int32_t value; };
    const Case cases[] = {{0, 0},         {1, 4096},           {-1, -4096},
                          {8, 65536},     {1000, 40960000},    {1025, 42330990},
                          {-1025, -42330990}};
    for (const Case &c : cases) EXPECT_EQ(inverse_quantize(c.q), c.value) << c.q;
    for (int q = 0; q < POW43_SIZE; ++q) {
        ASSERT_EQ(inverse_quantize(q), POW43_TABLE[q]);
        ASSERT_EQ(inverse_quantize(-q), -POW43_TABLE[q]);
    }
}

TEST(InverseQuantize, AboveTheTableInterpolatesMonotonically) {
    EXPECT_EQ(inverse_quantize(1032), 16 * POW43_TABLE[129]);
    EXPECT_EQ(inverse_quantize(1026), 2 * (6 * POW43_TABLE[128] + 2 * POW43_TABLE[129]));
    for (int32_t q = 1; q <= MAX_QUANT; ++q)
        ASSERT_GT(inverse_quantize(q), inverse_quantize(q - 1));
    for (int32_t q = POW43_SIZE; q <= MAX_QUANT; ++q) {
        const double exact = 4096.0 * std::pow(static_cast<double>(q), 4.0 / 3.0);
        ASSERT_LT(std::fabs(inverse_quantize(q) - exact) / exact, 1e-5) << q;
    }
}

TEST(InverseQuantize, MagnitudesAboveTheRangeClamp) {
    const int32_t top = inverse_quantize(MAX_QUANT);
    for (int32_t q : {8192, 70000, INT32_MAX}) EXPECT_EQ(inverse_quantize(q), top);
    for (int32_t q : {-8192, -70000, INT32_MIN}) EXPECT_EQ(inverse_quantize(q), -top);
}

// One coded value at coefficient 0 of a long or short block, through the whole decode.
TEST(DecodeSpectralData, ScaleFactorArithmetic) {
    struct Case { bool is_long; int16_t sf; int32_t q; int32_t expected; };
    const Case cases[] = {
        {true, 100, 1, 32},    {false, 100, 1, 256}, {true, 100, -1, -32}, {true, 100, 2, 80},
        {true, 99, 1, 26},     {true, 99, -1, -27},  {true, 96, 1, 16},    {true, 95, 1, 13},
        {false, 97, -3, -659}, {true, 0, 5, 0},      {true, 0, -5, -1},
        {true, 104, 1, 64},    {false, 101, 1, 304},
        // 2^31 does not fit: the shift saturates instead of wrapping to a full-scale click
        {false, 192, 1, INT32_MAX}, {false, 192, -1, INT32_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.is_long << " sf " << c.sf << " q " << c.q);
        DecoderState &state = fresh_state();
        const WindowInfo layout = c.is_long ? long_layout(state.config.sample_rate_index) : grouped_short_layout(state, {8});
        const int bands = layout.window_bands[0];
        const int32_t first[2] = {c.q, 0};
        const int32_t zero[2] = {0, 0};
        BitWriter w;
        put_values(w, CODEBOOKS[ESC_HCB], ESC_HCB, first);
        // band 0 holds 4 values in a long block, 8 x 4 in a grouped short block
        for (int i = 1; i < (c.is_long ? 2 : 16); ++i)
            put_values(w, CODEBOOKS[ESC_HCB], ESC_HCB, zero);
        const std::vector<Section> sections = {{ESC_HCB, 1},
                                               {ZERO_HCB, static_cast<uint8_t>(bands)}};
        const Decoded d = decode(state, layout, sections, uniform_sf(c.sf), w);
        EXPECT_EQ(d.spectrum[0], c.expected);
        EXPECT_EQ(d.bits, static_cast<int64_t>(w.bit_count()));
        for (int i = 1; i < FRAME_LENGTH; ++i)
            ASSERT_EQ(d.spectrum[static_cast<size_t>(i)], 0) << i;
    }
}

// Small values under large scale factors are what loud passages are made of: they must keep
// (nearly) full precision, not the 12 fractional bits of the |q|^(4/3) table.
TEST(DecodeSpectralData, SmallValuesUnderLargeScaleFactorsKeepTheirPrecision) {
    for (int16_t sf = 150; sf <= 190; sf += 3) {
        for (int32_t q : {1, 2, 3, 5, 7, 12, -2, -9}) {
            DecoderState &state = fresh_state();
            const int32_t first[2] = {q, 0};
            const int32_t zero[2] = {0, 0};
            BitWriter w;
            put_values(w, CODEBOOKS[ESC_HCB], ESC_HCB, first);
            put_values(w, CODEBOOKS[ESC_HCB], ESC_HCB, zero);
            const std::vector<Section> sections = {{ESC_HCB, 1}, {ZERO_HCB, 49}};
            const Decoded d = decode(state, long_layout(state.config.sample_rate_index), sections, uniform_sf(sf), w);
            const double exact = (q < 0 ? -1 : 1) * std::pow(std::abs(q), 4.0 / 3.0) *
                                 std::pow(2.0, (sf - 100) / 4.0) * 32.0;
            if (std::fabs(exact) >= 2147483647.0) continue;  // saturates; checked above
            ASSERT_LE(std::fabs(d.spectrum[0] - std::floor(exact)), 1.0 + std::fabs(exact) * 1e-8)
                << "q " << q << " sf " << sf;
        }
    }
}

TEST(DecodeSpectralData, NoSectionsReadsNothingAndClearsEverything) {
    DecoderState &state = fresh_state();
    BitWriter w;
    w.put(0xabcd, 16);
    const Decoded d = decode(state, long_layout(state.config.sample_rate_index), {}, uniform_sf(100), w);
    EXPECT_EQ(d.bits, 0);
    for (int32_t v : d.spectrum) ASSERT_EQ(v, 0);
}

// Values of every codebook round-trip through codewords, signs and escapes.
TEST(DecodeSpectralData, EveryCodebookRoundTrips) {
    DecoderState &state = fresh_state();
    const WindowInfo &layout = long_layout(state.config.sample_rate_index);
    std::mt19937 rng(99);
    BitWriter w;
    std::vector<Section> sections;
    std::array<int32_t, FRAME_LENGTH> expected{};
    int k = 0;
    for (int slot = 1; slot <= ESC_HCB; ++slot) {
        const Codebook &book = CODEBOOKS[slot];
        const uint8_t end = static_cast<uint8_t>(2 * slot);  // two bands per codebook
        sections.push_back({static_cast<uint8_t>(slot), end});
        for (; k < layout.block_band_end[end - 1]; k += book.dimension) {
            int32_t values[4] = {0, 0, 0, 0};
            for (int i = 0; i < book.dimension; ++i) {
                const int32_t lav = slot == ESC_HCB ? 3000 : book.lav;
                values[i] = static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * lav + 1)) - lav;
                expected[static_cast<size_t>(k + i)] = shr_guarded(inverse_quantize(values[i]), 7);
            }
            put_values(w, book, slot, values);
        }
    }
    sections.push_back({ZERO_HCB, static_cast<uint8_t>(layout.window_bands[0])});
    const Decoded d = decode(state, layout, sections, uniform_sf(100), w);
    EXPECT_EQ(d.bits, static_cast<int64_t>(w.bit_count()));
    EXPECT_EQ(d.spectrum, expected);
}

// Every codeword of every spectrum codebook (the longest ones, two table levels deep, among
// them) with a random sign for each value, one codebook a block; the escape book's 16s
// carry escapes of every prefix length, those read in one window and the longer ones.
// Decoded once with the chunk going on past the values and once ending right after them.
TEST(DecodeSpectralData, EveryCodewordOfEveryCodebookWithItsSigns) {
    const int32_t ESCAPES[] = {16, 17, 31, 32, 63, 100, 255, 511, 1000, 2047, 4095, 8191, 8192, 20000};
    std::mt19937 rng(7);
    for (int slot = 1; slot <= ESC_HCB; ++slot) {
        for (const bool room_behind : {true, false}) {
            SCOPED_TRACE("codebook " + std::to_string(slot) + (room_behind ? ", room behind" : ", at the end"));
            DecoderState &state = fresh_state();
            const WindowInfo &layout = long_layout(state.config.sample_rate_index);
            const Codebook &book = CODEBOOKS[slot];
            int band = 0;
            while (layout.block_band_end[band] < book.num_entries * book.dimension) ++band;
            const int coded = layout.block_band_end[band];
            BitWriter w;
            std::array<int32_t, FRAME_LENGTH> expected{};
            int k = 0;
            int escape = 0;
            for (int index = 0; k < coded; ++index, k += book.dimension) {
                int32_t values[4] = {0, 0, 0, 0};
                unpack_values(values, index < book.num_entries ? index : book.offset * (book.modulus + 1), book);
                for (int i = 0; i < book.dimension; ++i) {
                    if (slot == ESC_HCB && values[i] == 16) values[i] = ESCAPES[escape++ % std::size(ESCAPES)];
                    if (!book.is_signed && rng() % 2) values[i] = -values[i];
                    expected[static_cast<size_t>(k + i)] = shr_guarded(inverse_quantize(values[i]), 7);
                }
                put_values(w, book, slot, values);
            }
            const std::vector<Section> sections = {{static_cast<uint8_t>(slot), static_cast<uint8_t>(band + 1)},
                                                   {ZERO_HCB, static_cast<uint8_t>(layout.window_bands[0])}};
            std::vector<uint8_t> bytes = w.bytes();
            if (room_behind) bytes.resize(bytes.size() + 64, 0);
            init_bit_reader(state.frame.reader, bytes.data(), static_cast<int32_t>(bytes.size()));
            std::array<int32_t, FRAME_LENGTH> spectrum{};
            decode_spectral_data(state, layout, 2, sections.data(), uniform_sf(100).data(), pulse, spectrum.data());
            EXPECT_EQ(bits_read(state.frame.reader), static_cast<int64_t>(w.bit_count()));
            EXPECT_EQ(state.frame.reader.error.abort, 0);
            EXPECT_EQ(spectrum, expected);
        }
    }
}

// Runs of short codewords, read two at a time where both fit the look-ahead, mixed with long
// ones that do not (and escapes): for every codebook, sections of one, two and three bands
// (odd and even codeword counts, so a run may end on a single codeword) between bands without
// values, each decoded with the chunk ending right after the values, going on a little past
// them, and going on past room for every section's longest coding.
TEST(DecodeSpectralData, RunsOfShortAndLongCodewordsInEveryCodebook) {
    std::mt19937 rng(21);
    for (int slot = 1; slot <= ESC_HCB; ++slot) {
        for (const int room_behind : {0, 64, 8192}) {
            SCOPED_TRACE("codebook " + std::to_string(slot) + ", room behind " + std::to_string(room_behind));
            DecoderState &state = fresh_state();
            const WindowInfo &layout = long_layout(state.config.sample_rate_index);
            const Codebook &book = CODEBOOKS[slot];
            const int bands = layout.window_bands[0];
            std::vector<Section> sections;
            BitWriter w;
            std::array<int32_t, FRAME_LENGTH> expected{};
            int band = 0;
            for (int run = 0; band < bands; ++run) {
                const int end = std::min(bands, band + 1 + run % 3);
                sections.push_back({static_cast<uint8_t>(slot), static_cast<uint8_t>(end)});
                for (int k = band == 0 ? 0 : layout.block_band_end[band - 1]; k < layout.block_band_end[end - 1];
                     k += book.dimension) {
                    int32_t values[4] = {0, 0, 0, 0};
                    for (int i = 0; i < book.dimension; ++i) {
                        // mostly the values of the shortest codewords, now and then any
                        const int32_t lav = rng() % 4 == 0 ? book.lav : 1;
                        values[i] = static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * lav + 1)) - lav;
                        if (rng() % 3 != 0 && lav == 1) values[i] = 0;
                        if (slot == ESC_HCB && std::abs(values[i]) == 16)
                            values[i] = (values[i] < 0 ? -1 : 1) * static_cast<int32_t>(16 + rng() % 2000);
                        expected[static_cast<size_t>(k + i)] = shr_guarded(inverse_quantize(values[i]), 7);
                    }
                    put_values(w, book, slot, values);
                }
                band = end;
                if (band < bands && run % 2 == 1) sections.push_back({ZERO_HCB, static_cast<uint8_t>(++band)});
            }
            std::vector<uint8_t> bytes = w.bytes();
            bytes.resize(bytes.size() + static_cast<size_t>(room_behind), 0);
            init_bit_reader(state.frame.reader, bytes.data(), static_cast<int32_t>(bytes.size()));
            std::array<int32_t, FRAME_LENGTH> spectrum{};
            decode_spectral_data(state, layout, static_cast<int32_t>(sections.size()), sections.data(),
                                 uniform_sf(100).data(), pulse, spectrum.data());
            EXPECT_EQ(bits_read(state.frame.reader), static_cast<int64_t>(w.bit_count()));
            EXPECT_EQ(state.frame.reader.error.abort, 0);
            EXPECT_EQ(spectrum, expected);
        }
    }
}

// A section list that goes back (as no stream that parses has it): each section is read from
// where the one before it ended, and every band of a section with values is dequantised, the
// last values read for it winning.
TEST(DecodeSpectralData, SectionsThatGoBackReadOnFromTheirStart) {
    DecoderState &state = fresh_state();
    const WindowInfo &layout = long_layout(state.config.sample_rate_index);
    ASSERT_EQ(layout.block_band_end[0], 4);
    ASSERT_EQ(layout.block_band_end[2], 12);
    const Codebook &book = CODEBOOKS[1];
    // bands 0 and 1, then back to band 1 and on to band 2
    const std::vector<Section> sections = {
        {1, 2}, {ZERO_HCB, 1}, {1, 3}, {ZERO_HCB, static_cast<uint8_t>(layout.window_bands[0])}};
    const int32_t codewords[4][4] = {{1, 0, 0, -1}, {0, 1, 1, 0}, {-1, -1, 0, 1}, {1, 1, 1, 1}};
    BitWriter w;
    for (const auto &values : codewords) put_values(w, book, 1, values);
    std::array<int32_t, FRAME_LENGTH> expected{};
    const int32_t *band_values[3] = {codewords[0], codewords[2], codewords[3]};
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 4; ++i)
            expected[static_cast<size_t>(4 * b + i)] = shr_guarded(inverse_quantize(band_values[b][i]), 7);
    const Decoded d = decode(state, layout, sections, uniform_sf(100), w);
    EXPECT_EQ(d.bits, static_cast<int64_t>(w.bit_count()));
    EXPECT_EQ(d.spectrum, expected);
}

TEST(DecodeSpectralData, EscapePairReadsSignsThenFirstThenSecondEscape) {
    DecoderState &state = fresh_state();
    const Codebook &book = CODEBOOKS[ESC_HCB];
    BitWriter w;
    const CodewordEntry *pair16 = nullptr;
    for (int i = 0; i < book.num_entries; ++i)
        if (book.codewords[i].index == 288) pair16 = &book.codewords[i];
    ASSERT_NE(pair16, nullptr);
    w.put(pair16->codeword, pair16->length);
    w.put(0b01, 2);              // signs: first +, second -
    w.put(0, 1).put(0x1, 4);     // first escape: 17
    w.put(0b10, 2).put(0x2, 5);  // second escape: 34
    const int32_t zero[2] = {0, 0};
    put_values(w, book, ESC_HCB, zero);
    const std::vector<Section> sections = {{ESC_HCB, 1}, {ZERO_HCB, 49}};
    const Decoded d = decode(state, long_layout(state.config.sample_rate_index), sections, uniform_sf(100), w);
    EXPECT_EQ(d.spectrum[0], shr_guarded(inverse_quantize(17), 7));
    EXPECT_EQ(d.spectrum[1], shr_guarded(inverse_quantize(-34), 7));
    EXPECT_EQ(d.bits, static_cast<int64_t>(w.bit_count()));
}

TEST(ApplyPulses, AddAwayFromZeroAndSubtractOnZero) {
    DecoderState &state = fresh_state();
    const WindowInfo &layout = long_layout(state.config.sample_rate_index);
    struct Case { int32_t start_sfb; int32_t number_pulse; std::array<int32_t, 4> offset, amp;
                  std::vector<std::pair<int, int32_t>> before, after; };
    const Case cases[] = {
        // start_sfb 0 counts from coefficient 0; offsets accumulate
        {0, 2, {3, 2, 2, 0}, {5, 7, 1, 0}, {{3, 4}, {7, -2}}, {{3, 9}, {5, -7}, {7, -3}}},
        // band 2 of 44100 Hz starts at 8
        {2, 0, {1, 0, 0, 0}, {15, 0, 0, 0}, {{9, 8190}}, {{9, MAX_QUANT}}},
        {0, 0, {0, 0, 0, 0}, {4, 0, 0, 0}, {{0, -8190}}, {{0, -MAX_QUANT}}},
        // running past coefficient 1023: those pulses are dropped
        {48, 3, {31, 31, 31, 31}, {1, 2, 3, 4}, {},
         {{928 + 31, -1}, {928 + 62, -2}, {928 + 93, -3}}},
        {49, 3, {0, 1, 2, 3}, {1, 1, 1, 1}, {}, {}},
        {63, 3, {0, 1, 2, 3}, {1, 1, 1, 1}, {}, {}},  // past the band count: ignored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start_sfb);
        std::array<int32_t, FRAME_LENGTH> quant{};
        for (auto [i, v] : c.before) quant[static_cast<size_t>(i)] = v;
        std::array<int32_t, FRAME_LENGTH> expected = quant;
        for (auto [i, v] : c.after) expected[static_cast<size_t>(i)] = v;
        PulseInfo info{1, c.number_pulse, c.start_sfb, {}, {}};
        for (int i = 0; i < 4; ++i) {
            info.pulse_offset[i] = c.offset[static_cast<size_t>(i)];
            info.pulse_amp[i] = c.amp[static_cast<size_t>(i)];
        }
        apply_pulses(quant.data(), info, layout);
        EXPECT_EQ(quant, expected);
    }
}

TEST(DecodeSpectralData, PulsesApplyToLongBlocksOnly) {
    DecoderState &state = fresh_state();
    pulse = PulseInfo{1, 0, 0, {5, 0, 0, 0}, {1, 0, 0, 0}};
    const Decoded longd = decode(state, long_layout(state.config.sample_rate_index), {{ZERO_HCB, 49}}, uniform_sf(100), {});
    EXPECT_EQ(longd.spectrum[5], -32);
    const WindowInfo layout = grouped_short_layout(state, {8});
    const Decoded shortd = decode(state, layout, {{ZERO_HCB, 14}}, uniform_sf(100), {});
    EXPECT_EQ(shortd.spectrum[5], 0);
}

TEST(DeinterleaveShort, GroupedBandsLandInTheirWindows) {
    DecoderState &state = fresh_state();
    const std::array<uint8_t, 8> groupings[] = {
        {3, 8}, {8}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 4, 5, 6, 8}};
    for (const auto &group_end : groupings) {
        const WindowInfo layout = grouped_short_layout(state, group_end);
        std::array<int32_t, FRAME_LENGTH> source{}, target{};
        for (int i = 0; i < FRAME_LENGTH; ++i) source[static_cast<size_t>(i)] = i + 1;
        deinterleave_short(source.data(), target.data(), layout.num_groups, layout.group_length,
                           layout.window_bands[0], layout.short_band_width);
        // source position of window w, band b, value c: the groups before, then band b
        // of this group (group_length x band start), then the window's run within it
        int first_window = 0;
        for (int g = 0; g < layout.num_groups; ++g) {
            const int len = layout.group_length[g];
            for (int j = 0; j < len; ++j) {
                int start = 0;
                for (int b = 0; b < layout.window_bands[0]; ++b) {
                    const int width = layout.short_band_width[b];
                    for (int c = 0; c < width; ++c) {
                        const int from = first_window * 128 + len * start + j * width + c;
                        const int to = (first_window + j) * 128 + start + c;
                        ASSERT_EQ(target[static_cast<size_t>(to)], from + 1)
                            << g << " " << j << " " << b;
                    }
                    start += width;
                }
            }
            first_window += len;
        }
        EXPECT_EQ(first_window, 8);
    }
}

TEST(DeinterleaveShort, WindowFourIsTheSecondWindowOfTheSecondGroup) {
    DecoderState &state = fresh_state();
    const WindowInfo layout = grouped_short_layout(state, {3, 8});
    ASSERT_EQ(layout.num_groups, 2);
    std::array<int32_t, FRAME_LENGTH> source{}, target{};
    // band 0 of group 1 begins after the 3 x 128 values of group 0: its second run of 4
    for (int c = 0; c < 4; ++c) source[static_cast<size_t>(384 + 4 + c)] = 100 + c;
    deinterleave_short(source.data(), target.data(), layout.num_groups, layout.group_length,
                       layout.window_bands[0], layout.short_band_width);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(target[static_cast<size_t>(4 * 128 + c)], 100 + c);
}

// What the copies leave out is 0 whatever the target held before: for whole windows, for
// windows narrower than 128 (fewer bands), and where a copy would leave the frame (the copies
// stop there).
TEST(DeinterleaveShort, EverythingNotCopiedIsCleared) {
    DecoderState &state = fresh_state();
    struct Case {
        int32_t bands;
        int16_t first_group_length;  // 0: as the grouping gives it
        int16_t first_width;         // 0: as the layout gives it
    };
    const Case cases[] = {{14, 0, 0}, {10, 0, 0}, {0, 0, 0}, {14, 9, 0}, {10, 2, 0}, {14, 0, -4}};
    for (const Case &c : cases) {
        WindowInfo layout = grouped_short_layout(state, {3, 8});
        if (c.first_group_length != 0) layout.group_length[0] = c.first_group_length;
        if (c.first_width != 0) layout.short_band_width[0] = c.first_width;
        std::array<int32_t, FRAME_LENGTH> source{}, from_zero{}, from_garbage{};
        for (int i = 0; i < FRAME_LENGTH; ++i) source[static_cast<size_t>(i)] = i + 1;
        from_garbage.fill(-7);
        deinterleave_short(source.data(), from_zero.data(), layout.num_groups, layout.group_length, c.bands,
                           layout.short_band_width);
        deinterleave_short(source.data(), from_garbage.data(), layout.num_groups, layout.group_length, c.bands,
                           layout.short_band_width);
        EXPECT_EQ(from_zero, from_garbage) << c.bands << " " << c.first_group_length << " " << c.first_width;
    }
}

// The plain form of the inverse quantisation and scaling, one coefficient at a time with its
// scale factor's quarter step and shift worked out afresh.
int32_t plain_dequantize(int32_t q, int32_t sf, int32_t block_shift) {
    if (q == 0) return 0;
    const int32_t magnitude = q < 0 ? (q < -MAX_QUANT ? MAX_QUANT : -q) : std::min(q, MAX_QUANT);
    int32_t mantissa, exponent;
    if (magnitude < POW43_SIZE) {
        mantissa = POW43_MANTISSA[magnitude];
        exponent = POW43_EXPONENT[magnitude];
    } else {
        const int32_t v = inverse_quantize(magnitude);
        int top = 31;
        while (((static_cast<uint32_t>(v) >> top) & 1u) == 0) --top;
        mantissa = shl_wrap(v, 29 - top);
        exponent = top - 12;
    }
    const int32_t d = sf - 100;
    const int32_t a = d / 4;
    const int32_t r = d - 4 * a;
    int32_t x = q < 0 ? -mantissa : mantissa;
    if (r != 0) x = mul_q28(x, POW2_QUARTER[r + 3]);
    const int32_t shift = exponent - 29 + a + block_shift;
    return shift >= 0 ? shl_saturate(x, shift) : shr_guarded(x, -shift);
}

// The spectrum the plain form gives for quantised values in coded order.
std::array<int32_t, FRAME_LENGTH> plain_spectrum(const WindowInfo &layout,
                                                 const std::array<int32_t, FRAME_LENGTH> &coded,
                                                 const std::array<int16_t, MAX_BANDS> &sf) {
    std::array<int32_t, FRAME_LENGTH> quant = coded;
    if (!layout.is_long)
        deinterleave_short(coded.data(), quant.data(), layout.num_groups, layout.group_length,
                           layout.window_bands[0], layout.short_band_width);
    std::array<int32_t, FRAME_LENGTH> out{};
    int32_t offset = 0, s = 0;
    for (int w = 0; w < layout.num_windows; ++w) {
        int32_t start = 0;
        for (int b = 0; b < layout.window_bands[w]; ++b) {
            for (int32_t i = offset + start; i < offset + layout.band_end[w][b]; ++i)
                out[static_cast<size_t>(i)] =
                    plain_dequantize(quant[static_cast<size_t>(i)], sf[static_cast<size_t>(s + b)],
                                     layout.is_long ? 5 : 8);
            start = layout.band_end[w][b];
        }
        offset += layout.window_length[w];
        s += layout.window_bands[w];
    }
    return out;
}

// Random escape values (every magnitude class up to the clamp) under random scale factors per
// band, long and grouped short blocks: the per-band scaling gives the plain form's spectrum.
TEST(DecodeSpectralData, PerBandScalingMatchesThePlainForm) {
    std::mt19937 rng(31);
    for (int round = 0; round < 8; ++round) {
        DecoderState &state = fresh_state();
        const WindowInfo layout = round % 2 ? long_layout(state.config.sample_rate_index) : grouped_short_layout(state, {3, 4, 8});
        const int32_t bands = (layout.is_long ? 1 : layout.num_groups) * layout.window_bands[0];
        const int32_t coded_end = layout.block_band_end[bands - 1];
        std::array<int16_t, MAX_BANDS> sf{};
        for (int16_t &v : sf) v = static_cast<int16_t>(rng() % 256);
        std::array<int32_t, FRAME_LENGTH> coded{};
        BitWriter w;
        for (int32_t k = 0; k < coded_end; k += 2) {
            int32_t values[2];
            for (int32_t &v : values) {
                const int32_t top = 1 << (rng() % 14);  // up to 8192, clamped by the escape
                v = std::min(static_cast<int32_t>(rng() % static_cast<uint32_t>(top)), MAX_QUANT);
                if (rng() % 2) v = -v;
            }
            coded[static_cast<size_t>(k)] = values[0];
            coded[static_cast<size_t>(k + 1)] = values[1];
            put_values(w, CODEBOOKS[ESC_HCB], ESC_HCB, values);
        }
        const std::vector<Section> sections = {{ESC_HCB, static_cast<uint8_t>(bands)}};
        const Decoded d = decode(state, layout, sections, sf, w);
        EXPECT_EQ(d.bits, static_cast<int64_t>(w.bit_count()));
        EXPECT_EQ(d.spectrum, plain_spectrum(layout, coded, sf)) << "round " << round;
    }
}

// Neighbouring bands often share a scale factor, and bands without values sit between coded
// ones: runs of equal scale factors of every length, over long blocks (a zero band every
// `gap` bands, whose values stay 0 even between two bands of one scale factor) and grouped
// short blocks (runs across window and group ends), give the plain form's spectrum.
TEST(DecodeSpectralData, RunsOfEqualScaleFactorsMatchThePlainForm) {
    struct Case { bool is_long; int run; int gap; };
    const Case cases[] = {
        {true, 1, 0}, {true, 3, 0}, {true, 128, 0}, {true, 3, 2}, {true, 7, 5}, {true, 128, 4},
        {false, 1, 0}, {false, 5, 0}, {false, 128, 0}, {false, 4, 3}, {false, 128, 6},
    };
    std::mt19937 rng(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.is_long << " run " << c.run << " gap " << c.gap);
        DecoderState &state = fresh_state();
        const WindowInfo layout = c.is_long ? long_layout(state.config.sample_rate_index) : grouped_short_layout(state, {3, 4, 8});
        const int32_t bands = (layout.is_long ? 1 : layout.num_groups) * layout.window_bands[0];
        std::array<int16_t, MAX_BANDS> sf{};
        for (int b = 0; b < MAX_BANDS; ++b) sf[static_cast<size_t>(b)] = static_cast<int16_t>(90 + (b / c.run) % 3 * 5);
        std::array<int32_t, FRAME_LENGTH> coded{};
        std::vector<Section> sections;
        BitWriter w;
        for (int32_t b = 0; b < bands; ++b) {
            const uint8_t cb = c.gap > 0 && b % c.gap == c.gap - 1 ? ZERO_HCB : ESC_HCB;
            if (!sections.empty() && sections.back().sect_cb == cb)
                sections.back().sect_end = static_cast<uint8_t>(b + 1);
            else
                sections.push_back({cb, static_cast<uint8_t>(b + 1)});
            if (cb == ZERO_HCB) continue;
            for (int32_t k = b == 0 ? 0 : layout.block_band_end[b - 1]; k < layout.block_band_end[b]; k += 2) {
                int32_t values[2];
                for (int32_t &v : values) v = static_cast<int32_t>(rng() % 41) - 20;
                coded[static_cast<size_t>(k)] = values[0];
                coded[static_cast<size_t>(k + 1)] = values[1];
                put_values(w, CODEBOOKS[ESC_HCB], ESC_HCB, values);
            }
        }
        const Decoded d = decode(state, layout, sections, sf, w);
        EXPECT_EQ(d.bits, static_cast<int64_t>(w.bit_count()));
        EXPECT_EQ(d.spectrum, plain_spectrum(layout, coded, sf));
    }
}

// Garbage side information and bits stay inside the arrays (checked by the sanitizers) and
// still produce a full, successful decode.
TEST(DecodeSpectralData, ArbitrarySectionsAndBitsStayInBounds) {
    DecoderState &state = fresh_state();
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::array<uint8_t, 8> group_end{};
        size_t groups = 0;
        for (uint8_t window = 1; window < 8; ++window)
            if (rng() % 2) group_end[groups++] = window;
        group_end[groups] = 8;
        const WindowInfo layout = round % 2 ? long_layout(state.config.sample_rate_index) : grouped_short_layout(state, group_end);
        std::vector<Section> sections(rng() % 12);
        for (Section &s : sections)
            s = {static_cast<uint8_t>(rng() % 16), static_cast<uint8_t>(rng())};
        std::array<int16_t, MAX_BANDS> sf{};
        for (int16_t &v : sf) v = static_cast<int16_t>(rng() % 400);
        BitWriter w;
        for (int i = 0; i < 2048; ++i) w.put(rng() & 0xffffu, 16);
        pulse = PulseInfo{1, static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 64),
                          {31, 31, 31, 31}, {15, 15, 15, 15}};
        decode(state, layout, sections, sf, w);
    }
}

}  // namespace
}  // namespace vedover
