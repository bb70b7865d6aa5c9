// SPDX-License-Identifier: BSD-2-Clause
#include "stereo/stereo.h"

#include <bit>
#include <cstring>

#include "common/arith.h"
#include "tables/stereo_tables.h"

namespace vedover {

namespace {

constexpr int32_t MAX_WINDOWS = 8;

// One window group of a block: its windows and where its rows of flags and codebooks start.
// Every count is clamped so that rows stay inside MAX_BANDS and coefficients inside the frame,
// whatever the layout holds.
struct GroupCursor {
    int32_t group = 0;         // next group to walk
    int32_t first_window = 0;
    int32_t end_window = 0;    // exclusive
    int32_t row = 0;           // first flag / codebook of the group
    int32_t bands = 0;         // bands per window, from the group's first window
    const int16_t *band_end = nullptr;
};

int32_t window_count(const WindowInfo &layout) {
    return clamp32(layout.num_windows, 0, MAX_WINDOWS);
}

bool next_group(const WindowInfo &layout, const WindowGroups &groups, GroupCursor &g) {
    const int32_t windows = window_count(layout);
    g.first_window = g.end_window;
    g.row += g.bands;
    if (g.first_window >= windows || g.group >= groups.num_groups || g.group >= MAX_WINDOWS ||
        g.row >= MAX_BANDS)
        return false;
    // An empty group still covers one window, so the walk ends.
    g.end_window = clamp32(g.first_window + groups.group_length[g.group++], g.first_window + 1, windows);
    g.band_end = layout.band_end[g.first_window];
    g.bands = g.band_end ? clamp32(layout.window_bands[g.first_window], 0, MAX_BANDS - g.row) : 0;
    return true;
}

// Coefficients [lo, hi) of the frame.
struct Span {
    int32_t lo;
    int32_t hi;
};

int32_t window_start(const WindowInfo &layout, int32_t window) {
    int32_t start = 0;
    for (int32_t j = 0; j < window; ++j) {
        start += clamp32(layout.window_length[j], 0, FRAME_LENGTH - start);
    }
    return start;
}

// Band b of window j, with the band table of the group's first window.
Span band_span(const WindowInfo &layout, const GroupCursor &g, int32_t j, int32_t b) {
    const int32_t start = window_start(layout, j);
    const int32_t length = clamp32(layout.window_length[j], 0, FRAME_LENGTH - start);
    const int32_t lo = b > 0 ? clamp32(g.band_end[b - 1], 0, length) : 0;
    const int32_t hi = clamp32(g.band_end[b], 0, length);
    return {start + lo, start + hi};
}

// Index of window j's first intensity position: positions are stored per window.
int32_t position_row(const WindowInfo &layout, int32_t window) {
    int32_t row = 0;
    for (int32_t j = 0; j < window; ++j) {
        row += clamp32(layout.window_bands[j], 0, MAX_BANDS);
    }
    return row;
}

// dest = sign * 0.5^(position / 4) * source over the span: shift first, multiply second,
// sign last.
void scale_band(const StereoKernels &kernels, const int32_t *source, int32_t *dest, Span span, int32_t position,
                bool in_phase) {
    const int32_t shift = position / 4;  // truncates toward zero
    const int32_t scale_q28 = INTENSITY_SCALE[position - 4 * shift + 3];
    if (span.hi <= span.lo) return;
    kernels.intensity(dest + span.lo, source + span.lo, span.hi - span.lo, shift, scale_q28, in_phase ? 1 : 0);
}

// Whether any band of the block is an intensity band (14 or 15), without a branch, so that
// the compiler does the codebooks sixteen at a time: most blocks have none, and are then not
// walked band by band.
bool has_intensity_bands(const uint8_t band_codebook[MAX_BANDS]) {
    static_assert((INTENSITY_HCB2 | 1) == INTENSITY_HCB, "the two intensity codebooks differ in the last bit");
    uint8_t any = 0;
    for (int32_t b = 0; b < MAX_BANDS; ++b)
        any |= static_cast<uint8_t>((band_codebook[b] | 1) == INTENSITY_HCB ? 0xFF : 0);
    return any != 0;
}

// The first band from e on whose flag is clear, or `bands`: eight flags at a time where eight
// are left (on a little-endian machine the first flag is the word's low byte; the borrow test
// marks the first zero byte exactly), then one at a time.
int32_t run_end(const uint8_t *flags, int32_t e, int32_t bands) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ONES = 0x0101010101010101u, HIGHS = 0x8080808080808080u;
        for (; e + 8 <= bands; e += 8) {
            uint64_t word;
            std::memcpy(&word, flags + e, sizeof word);
            const uint64_t zeros = (word - ONES) & ~word & HIGHS;
            if (zeros != 0) return e + std::countr_zero(zeros) / 8;
        }
    }
    while (e < bands && flags[e]) ++e;
    return e;
}

// The first band from b on with an intensity codebook (14 or 15), or `bands`, eight
// codebooks at a time as run_end does: or-ing in the last bit makes exactly those bytes 15,
// and the exclusive or with 15 makes them the zero bytes.
int32_t next_intensity_band(const uint8_t *codebooks, int32_t b, int32_t bands) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ONES = 0x0101010101010101u, HIGHS = 0x8080808080808080u;
        for (; b + 8 <= bands; b += 8) {
            uint64_t word;
            std::memcpy(&word, codebooks + b, sizeof word);
            const uint64_t x = (word | ONES) ^ (ONES * INTENSITY_HCB);
            const uint64_t zeros = (x - ONES) & ~x & HIGHS;
            if (zeros != 0) return b + std::countr_zero(zeros) / 8;
        }
    }
    while (b < bands && (codebooks[b] | 1) != INTENSITY_HCB) ++b;
    return b;
}

}  // namespace

void prepare_ms_mask(const WindowInfo &layout, const WindowGroups &groups,
                     uint8_t ms_used[MAX_BANDS], uint8_t second_band_codebook[MAX_BANDS]) {
    GroupCursor g;
    while (next_group(layout, groups, g)) {
        for (int32_t b = g.row; b < g.row + g.bands; ++b) {
            uint8_t &cb = second_band_codebook[b];
            if (!ms_used[b] || (cb != INTENSITY_HCB && cb != INTENSITY_HCB2)) continue;
            // M/S on an intensity band flips its direction and leaves M/S out of it.
            cb = static_cast<uint8_t>(cb == INTENSITY_HCB ? INTENSITY_HCB2 : INTENSITY_HCB);
            ms_used[b] = 0;
        }
    }
}

void exclude_noise_bands(uint8_t ms_used[MAX_BANDS], const uint8_t first_band_codebook[MAX_BANDS],
                         const uint8_t second_band_codebook[MAX_BANDS]) {
    // without a branch, so that the compiler does the flags sixteen at a time
    for (int32_t b = 0; b < MAX_BANDS; ++b) {
        const bool noise = (first_band_codebook[b] == NOISE_HCB) | (second_band_codebook[b] == NOISE_HCB);
        ms_used[b] = static_cast<uint8_t>(noise ? 0 : ms_used[b]);
    }
}

void apply_ms(const WindowInfo &layout, const WindowGroups &groups,
              const uint8_t ms_used[MAX_BANDS], int32_t *second, int32_t *first, const StereoKernels &kernels) {
    GroupCursor g;
    while (next_group(layout, groups, g)) {
        const uint8_t *flags = ms_used + g.row;
        for (int32_t j = g.first_window; j < g.end_window; ++j) {
            // A run of flagged bands is one span: a band's span ends where the next one's
            // starts (both clamp the same band end).
            for (int32_t b = 0; b < g.bands;) {
                if (!flags[b]) {
                    ++b;
                    continue;
                }
                const int32_t e = run_end(flags, b + 1, g.bands);
                const Span span = {band_span(layout, g, j, b).lo, band_span(layout, g, j, e - 1).hi};
                // first = mid + side, second = mid - side
                if (span.hi > span.lo) kernels.mid_side(first + span.lo, second + span.lo, span.hi - span.lo);
                b = e;
            }
        }
    }
}

void apply_intensity(const ChannelMap &map, const WindowInfo &layout, int c,
                     const WindowGroups &groups, const uint8_t band_codebook[MAX_BANDS],
                     const int16_t scale_factors[MAX_BANDS],
                     int32_t spectrum[MAX_CHANNELS][FRAME_LENGTH], const StereoKernels &kernels) {
    if (c < 0 || c >= MAX_CHANNELS) return;
    const ChannelInfo &info = map.channels[c];
    if (!info.in_pair || info.first_of_pair) return;
    if (info.partner < 0 || info.partner >= MAX_CHANNELS || !has_intensity_bands(band_codebook)) return;
    const int32_t *source = spectrum[info.partner];
    GroupCursor g;
    while (next_group(layout, groups, g)) {
        for (int32_t j = g.first_window; j < g.end_window; ++j) {
            const int32_t positions = position_row(layout, j);
            const int32_t bands = clamp32(g.bands, 0, MAX_BANDS - positions);
            for (int32_t b = next_intensity_band(band_codebook + g.row, 0, bands); b < bands;
                 b = next_intensity_band(band_codebook + g.row, b + 1, bands)) {
                const uint8_t cb = band_codebook[g.row + b];
                scale_band(kernels, source, spectrum[c], band_span(layout, g, j, b),
                           scale_factors[positions + b], cb == INTENSITY_HCB);
            }
        }
    }
}

}  // namespace vedover
