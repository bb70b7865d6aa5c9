// SPDX-License-Identifier: BSD-2-Clause
// Long and short window layouts, and the per-ICS grouping of short blocks.
#include "spectral/layout.h"

#include <array>

#include "bitstream/bit_reader.h"
#include "common/arith.h"

namespace vedover {

namespace {

constexpr int32_t SHORT_WINDOWS = 8;
constexpr int32_t BLOCK_BAND_CAPACITY = 200;
constexpr int32_t SHORT_BAND_CAPACITY = 16;
constexpr int32_t RATE_RECORDS = 13;  // the twelve rates, then one without bands

constexpr WindowInfo init_layout(int32_t num_windows, int32_t bands, const int16_t *band_end,
                                 int32_t section_bits) {
    WindowInfo layout{};
    layout.is_long = num_windows == 1 ? 1 : 0;
    layout.num_windows = num_windows;
    layout.frame_length = FRAME_LENGTH;
    for (int32_t w = 0; w < num_windows; ++w) {
        layout.window_bands[w] = bands;
        layout.section_bits[w] = section_bits;
        layout.band_end[w] = band_end;
    }
    return layout;
}

// Band ends over the whole block: window w's ends shifted by the windows before it.
constexpr void fill_block_band_end(WindowInfo &layout) {
    int32_t offset = 0;
    int32_t index = 0;
    for (int32_t w = 0; w < layout.num_windows; ++w) {
        layout.window_length[w] = layout.frame_length / layout.num_windows;
        for (int32_t m = 0; m < layout.window_bands[w] && index + m < BLOCK_BAND_CAPACITY; ++m)
            layout.block_band_end[index + m] = static_cast<int16_t>(layout.band_end[w][m] + offset);
        offset += layout.window_length[w];
        index += layout.window_bands[w];
    }
}

constexpr void fill_short_band_width(WindowInfo &layout) {
    int32_t previous = 0;
    for (int32_t b = 0; b < layout.window_bands[0]; ++b) {
        layout.short_band_width[b] = static_cast<int16_t>(layout.band_end[0][b] - previous);
        previous = layout.band_end[0][b];
    }
}

constexpr WindowInfo make_long_layout(const SampleRateRecord &record) {
    WindowInfo layout = init_layout(1, bounded(record.long_band_count, BLOCK_BAND_CAPACITY),
                                    record.long_band_ends, 5);
    layout.num_groups = 1;
    layout.group_length[0] = 1;
    fill_block_band_end(layout);
    return layout;
}

constexpr WindowInfo make_short_layout(const SampleRateRecord &record) {
    WindowInfo layout =
        init_layout(SHORT_WINDOWS, bounded(record.short_band_count, SHORT_BAND_CAPACITY),
                    record.short_band_ends, 3);
    fill_short_band_width(layout);
    fill_block_band_end(layout);
    return layout;
}

struct RateLayouts {
    WindowInfo long_layout;
    WindowInfo short_layout;
};

constexpr std::array<RateLayouts, RATE_RECORDS> make_rate_layouts() {
    std::array<RateLayouts, RATE_RECORDS> layouts{};
    for (int32_t i = 0; i < RATE_RECORDS; ++i)
        layouts[i] = {make_long_layout(SAMPLE_RATE_TABLE[i]), make_short_layout(SAMPLE_RATE_TABLE[i])};
    return layouts;
}

// Built at compile time from the band tables.
constexpr std::array<RateLayouts, RATE_RECORDS> RATE_LAYOUTS = make_rate_layouts();

// Every row of side information (flags, codebooks, scale factors) holds a block's bands: one
// long window's, or eight short windows' (so any grouping of them), for every rate.
constexpr bool rows_hold_every_block() {
    for (const RateLayouts &layouts : RATE_LAYOUTS)
        if (layouts.long_layout.window_bands[0] > MAX_BANDS ||
            8 * layouts.short_layout.window_bands[0] > MAX_BANDS)
            return false;
    return true;
}
static_assert(rows_hold_every_block(), "a layout has more bands than the side information rows");

// Every band of every window ends on a multiple of four coefficients (so any group of short
// windows' bands does too): a band's codewords (of two or four values) end with it, so a
// section's codewords run from its first band's start to its last band's end, and bands
// without values hold none.
constexpr bool bands_end_on_fours() {
    for (const RateLayouts &layouts : RATE_LAYOUTS)
        for (const WindowInfo *layout : {&layouts.long_layout, &layouts.short_layout})
            for (int32_t b = 0; b < layout->window_bands[0]; ++b)
                if (layout->band_end[0][b] % 4 != 0) return false;
    return true;
}
static_assert(bands_end_on_fours(), "a band ends between codewords");

int32_t record_index(int32_t rate_index) {
    // index 12 is one of the records without bands
    return rate_index < 0 || rate_index > 11 ? 12 : rate_index;
}

}  // namespace

const SampleRateRecord &sample_rate_record(int32_t index) {
    return SAMPLE_RATE_TABLE[record_index(index)];
}

const WindowInfo &long_layout(int32_t rate_index) {
    return RATE_LAYOUTS[record_index(rate_index)].long_layout;
}

const WindowInfo &short_layout(int32_t rate_index) {
    return RATE_LAYOUTS[record_index(rate_index)].short_layout;
}

const WindowInfo &layout_for(int32_t rate_index, uint8_t window_sequence) {
    const RateLayouts &layouts = RATE_LAYOUTS[record_index(rate_index)];
    return window_sequence == EIGHT_SHORT_SEQUENCE ? layouts.short_layout : layouts.long_layout;
}

void read_grouping(BitReader &reader, const WindowInfo &short_layout, WindowGroups &groups) {
    const int32_t windows = bounded(short_layout.num_windows, SHORT_WINDOWS);
    groups.num_windows = static_cast<uint8_t>(windows);
    groups.num_groups = 1;
    groups.first_window[0] = 0;
    for (int32_t i = 1; i < windows; ++i) {
        if (get_bits(reader, 1) != 0) continue;
        groups.group_length[groups.num_groups - 1] =
            static_cast<uint8_t>(i - groups.first_window[groups.num_groups - 1]);
        groups.first_window[groups.num_groups++] = static_cast<uint8_t>(i);
    }
    groups.group_length[groups.num_groups - 1] =
        static_cast<uint8_t>(windows - groups.first_window[groups.num_groups - 1]);
}

void fill_group_tables(WindowInfo &layout, const WindowGroups &window_groups) {
    if (layout.is_long) return;
    const int32_t groups = window_groups.num_groups;
    for (int32_t g = 0; g < groups; ++g) layout.group_length[g] = window_groups.group_length[g];
    layout.num_groups = groups;

    // band b of group g covers group_length[g] windows side by side
    int16_t sum = 0;
    int32_t index = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t bands = bounded(layout.window_bands[g], SHORT_BAND_CAPACITY);
        for (int32_t b = 0; b < bands && index < BLOCK_BAND_CAPACITY; ++b) {
            sum = static_cast<int16_t>(sum + layout.short_band_width[b] * layout.group_length[g]);
            layout.block_band_end[index++] = sum;
        }
    }
}

}  // namespace vedover
