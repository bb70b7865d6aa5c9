// Long and short window layouts, and the per-ICS grouping of short blocks.
#include "spectral/layout.h"

#include <cstring>

#include "bitstream/bit_reader.h"

namespace vedover {

namespace {

constexpr int32_t SHORT_WINDOWS = 8;
constexpr int32_t BLOCK_BAND_CAPACITY = 200;
constexpr int32_t SHORT_BAND_CAPACITY = 16;

int32_t clamp_count(int32_t count, int32_t capacity) {
    if (count < 0) return 0;
    return count > capacity ? capacity : count;
}

void init_layout(WindowInfo &layout, int32_t num_windows, int32_t bands, const int16_t *band_end,
                 int32_t section_bits) {
    std::memset(&layout, 0, sizeof layout);
    layout.is_long = num_windows == 1 ? 1 : 0;
    layout.num_windows = num_windows;
    layout.frame_length = FRAME_LENGTH;
    for (int32_t w = 0; w < num_windows; ++w) {
        layout.window_bands[w] = bands;
        layout.section_bits[w] = section_bits;
        layout.band_end[w] = band_end;
    }
}

// Band ends over the whole block: window w's ends shifted by the windows before it.
void fill_block_band_end(WindowInfo &layout) {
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

void fill_short_band_width(WindowInfo &layout) {
    int32_t previous = 0;
    for (int32_t b = 0; b < layout.window_bands[0]; ++b) {
        layout.short_band_width[b] = static_cast<int16_t>(layout.band_end[0][b] - previous);
        previous = layout.band_end[0][b];
    }
}

}  // namespace

const SampleRateRecord &sample_rate_record(int32_t index) {
    // index 12 is one of the records without bands
    if (index < 0 || index > 11) return SAMPLE_RATE_TABLE[12];
    return SAMPLE_RATE_TABLE[index];
}

void build_layouts(DecoderState &state, const SampleRateRecord &record) {
    state.layout_by_sequence[ONLY_LONG_SEQUENCE] = &state.long_layout;
    state.layout_by_sequence[LONG_START_SEQUENCE] = &state.long_layout;
    state.layout_by_sequence[EIGHT_SHORT_SEQUENCE] = &state.short_layout;
    state.layout_by_sequence[LONG_STOP_SEQUENCE] = &state.long_layout;

    WindowInfo &long_layout = state.long_layout;
    init_layout(long_layout, 1, clamp_count(record.long_band_count, BLOCK_BAND_CAPACITY),
                record.long_band_ends, 5);
    long_layout.num_groups = 1;
    long_layout.group_length[0] = 1;
    fill_block_band_end(long_layout);

    WindowInfo &short_layout = state.short_layout;
    init_layout(short_layout, SHORT_WINDOWS,
                clamp_count(record.short_band_count, SHORT_BAND_CAPACITY), record.short_band_ends, 3);
    fill_short_band_width(short_layout);
    fill_block_band_end(short_layout);
}

void read_grouping(BitReader &reader, const WindowInfo &short_layout, uint8_t group_end[8]) {
    const int32_t windows = clamp_count(short_layout.num_windows, SHORT_WINDOWS);
    int32_t count = 0;
    for (int32_t i = 1; i < windows; ++i) {
        // a 0 bit starts a new group at window i
        if (get_bits(reader, 1) == 0) group_end[count++] = static_cast<uint8_t>(i);
    }
    group_end[count] = static_cast<uint8_t>(windows);
}

void fill_group_tables(WindowInfo &layout, const uint8_t group_end[8]) {
    if (layout.is_long) return;
    int32_t groups = 0;
    int32_t previous = 0;
    while (groups < SHORT_WINDOWS) {
        layout.group_length[groups] = static_cast<int16_t>(group_end[groups] - previous);
        previous = group_end[groups];
        ++groups;
        if (previous >= SHORT_WINDOWS) break;
    }
    layout.num_groups = groups;

    // band b of group g covers group_length[g] windows side by side
    int16_t sum = 0;
    int32_t index = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t bands = clamp_count(layout.window_bands[g], SHORT_BAND_CAPACITY);
        for (int32_t b = 0; b < bands && index < BLOCK_BAND_CAPACITY; ++b) {
            sum = static_cast<int16_t>(sum + layout.short_band_width[b] * layout.group_length[g]);
            layout.block_band_end[index++] = sum;
        }
    }
}

}  // namespace vedover
