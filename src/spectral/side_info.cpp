// SPDX-License-Identifier: BSD-2-Clause
// Channel elements and the side information of their channel streams: ics_info, the
// mid/side mask, section data, scale factors, pulse and TNS data.
#include "spectral/side_info.h"

#include <cstring>

#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "common/arith.h"
#include "common/messages.h"
#include "spectral/huffman.h"
#include "spectral/layout.h"
#include "spectral/noise.h"
#include "spectral/spectral_data.h"
#include "tables/spectral_codes.h"

namespace vedover {

namespace {

constexpr int32_t SCALE_FACTOR_BIAS = 60;
constexpr int32_t NOISE_ENERGY_OFFSET = 90;  // the noise energy starts at global_gain - 90
constexpr int32_t NOISE_START_BITS = 9;      // the first noise band's energy step, plain
constexpr int32_t NOISE_START_BIAS = 256;
constexpr int32_t MAX_SCALE_FACTOR = 255;
constexpr int32_t MAX_WINDOWS = 8;

// Field widths of tns_data: n_filt, length, order.
struct TnsWidths {
    int n_filt, length, order;
};
constexpr TnsWidths TNS_LONG = {2, 6, 5};
constexpr TnsWidths TNS_SHORT = {1, 4, 3};

bool valid_channel(int32_t c) {
    return c >= 0 && c < MAX_CHANNELS;
}

// Codebook of every group and band from the section ends; bands past the last end stay 0.
void expand_sections(const Section *sections, int32_t num_sections, uint8_t codebook[MAX_BANDS]) {
    std::memset(codebook, 0, MAX_BANDS);
    int32_t start = 0;
    for (int32_t i = 0; i < min32(num_sections, MAX_SECTIONS); ++i) {
        const int32_t end = min32(sections[i].sect_end, MAX_BANDS);
        for (int32_t b = start; b < end; ++b) codebook[b] = sections[i].sect_cb;
        if (end > start) start = end;
    }
}

// max_sfb coded flags, then zeros up to the band count. Flags past the band count have no
// band to act on and are read but not kept.
void read_group_mask(BitReader &reader, int32_t max_sfb, int32_t bands, uint8_t *flags) {
    for (int32_t b = 0; b < max_sfb; ++b) {
        const auto used = static_cast<uint8_t>(get_bits(reader, 1));
        if (b < bands) flags[b] = used;
    }
    for (int32_t b = max_sfb; b < bands; ++b) flags[b] = 0;
}

struct FactorRun {
    int32_t scale_factor;  // starts at global_gain
    int32_t position;      // intensity position, starts at 0
    int32_t noise_energy;  // starts at global_gain - 90
    bool noise_started;    // a noise band has been read
};

// One difference of the scale factor codebook, from its lookup table.
int32_t scale_factor_delta(BitReader &reader, const CodewordEntry *table) {
    return decode_codeword_fast(reader, table, CODEBOOKS[SCALE_FACTOR_CODEBOOK].num_entries,
                                HCB_LOOKUP[SCALE_FACTOR_CODEBOOK]) - SCALE_FACTOR_BIAS;
}

// The reads of one group's values: from the bit run while the chunk has 8 bytes left (one
// table entry per codeword, both levels), else through the reader; both read the same bits.
// The step to the next noise energy is a plain 9-bit field for the first noise band of the
// channel stream, a scale-factor codeword for every later one.
struct FactorReads {
    BitReader &reader;
    const CodewordEntry *table;
    BitRun bits;

    int32_t delta() {
        if (peek_ready(bits)) {
            const uint64_t next = peek_bits(bits);
            const SpectralCode *e = &SCALE_FACTOR_CODES[next >> (64 - SPECTRAL_FIRST_BITS)];
            if (e->length == 0)
                e = &SCALE_FACTOR_CODES[e->link + ((next << SPECTRAL_FIRST_BITS) >> (64 - e->sign_count))];
            bits.position += e->length;
            return e->value[0];
        }
        close_bit_run(bits, reader);
        const int32_t d = scale_factor_delta(reader, table);
        bits = open_bit_run(reader);
        return d;
    }

    int32_t noise_step(FactorRun &run) {
        if (run.noise_started) return delta();
        run.noise_started = true;
        if (peek_ready(bits)) {
            const int32_t field = static_cast<int32_t>(peek_bits(bits) >> (64 - NOISE_START_BITS));
            bits.position += NOISE_START_BITS;
            return field - NOISE_START_BIAS;
        }
        close_bit_run(bits, reader);
        const int32_t field = read_field(reader, NOISE_START_BITS);
        bits = open_bit_run(reader);
        return field - NOISE_START_BIAS;
    }
};

// The longest scale factor codeword (a first noise energy's field is shorter).
constexpr int64_t MAX_FACTOR_BITS = SPECTRAL_LONGEST_CODING[SCALE_FACTOR_CODEBOOK];

// The same reads from the bit buffer, where the chunk holds the group's longest coding and
// 16 bytes after it. The buffer is topped up only when it holds less than a longest
// codeword: most differences are a few bits long, so most reads need no refill.
struct BufferedFactorReads {
    BitReader &reader;
    const BitRun &bits;
    BitBuffer buffer;

    void ensure_codeword() {
        if (buffer.count < MAX_FACTOR_BITS) refill_buffer(buffer, load_ahead(bits, buffer));
    }

    int32_t delta() {
        ensure_codeword();
        const uint64_t next = buffer.bits;
        const SpectralCode *e = &SCALE_FACTOR_CODES[next >> (64 - SPECTRAL_FIRST_BITS)];
        if (e->length == 0)
            e = &SCALE_FACTOR_CODES[e->link + ((next << SPECTRAL_FIRST_BITS) >> (64 - e->sign_count))];
        consume_buffered(buffer, e->length);
        return e->value[0];
    }

    int32_t noise_step(FactorRun &run) {
        if (run.noise_started) return delta();
        run.noise_started = true;
        ensure_codeword();
        const int32_t field = static_cast<int32_t>(buffer.bits >> (64 - NOISE_START_BITS));
        consume_buffered(buffer, NOISE_START_BITS);
        return field - NOISE_START_BIAS;
    }
};
static_assert(NOISE_START_BITS <= MAX_FACTOR_BITS);

template <typename Reads>
Status read_group_values(Reads &reads, const uint8_t *codebook, int32_t bands, int16_t *row,
                         FactorRun &run) {
    for (int32_t b = 0; b < bands; ++b) {
        const uint8_t cb = codebook[b];
        if (cb >= 1 && cb <= ESC_HCB) {  // most bands: a scale factor, tested first
            run.scale_factor += reads.delta();
            if (static_cast<uint32_t>(run.scale_factor) > MAX_SCALE_FACTOR) {
                note_reason(reads.reader.error, VEDOVER_FAIL_SCALE_FACTOR);
                return STATUS_FAILED;
            }
            row[b] = static_cast<int16_t>(run.scale_factor);
            continue;
        }
        if (cb == ZERO_HCB) continue;
        if (cb == RESERVED_HCB) {
            note_reason(reads.reader.error, VEDOVER_FAIL_RESERVED_CODEBOOK);
            return STATUS_FAILED;
        }
        if (cb == NOISE_HCB) {
            // at most 128 steps of +-256: always fits 16 bits
            run.noise_energy += reads.noise_step(run);
            row[b] = static_cast<int16_t>(run.noise_energy);
            continue;
        }
        const int32_t delta = reads.delta();
        if (cb == INTENSITY_HCB || cb == INTENSITY_HCB2) {
            // at most 128 steps of +-60: always fits 16 bits
            run.position += delta;
            row[b] = static_cast<int16_t>(run.position);
            continue;
        }
        run.scale_factor += delta;
        if (run.scale_factor < 0 || run.scale_factor > MAX_SCALE_FACTOR) {
            note_reason(reads.reader.error, VEDOVER_FAIL_SCALE_FACTOR);
            return STATUS_FAILED;
        }
        row[b] = static_cast<int16_t>(run.scale_factor);
    }
    return STATUS_OK;
}

// Values of one group into the row of its first window; the reader stands after what was
// read, also when a value fails.
Status read_group_factors(BitReader &reader, const CodewordEntry *table, const uint8_t *codebook,
                          int32_t bands, int16_t *row, FactorRun &run) {
    BitRun bits = open_bit_run(reader);
    if (((bits.position + bands * MAX_FACTOR_BITS) >> 3) + 16 <= bits.size) {
        BufferedFactorReads reads{reader, bits, open_bit_buffer(bits)};
        const Status status = read_group_values(reads, codebook, bands, row, run);
        close_bit_buffer(reads.buffer, bits);
        close_bit_run(bits, reader);
        return status;
    }
    FactorReads reads{reader, table, bits};
    const Status status = read_group_values(reads, codebook, bands, row, run);
    close_bit_run(reads.bits, reader);
    return status;
}

// The remaining windows of a short group carry the values of its first window (eight windows
// of bands fit the row: layout.cpp checks every rate).
void repeat_group_row(int16_t scale_factors[MAX_BANDS], int32_t first, int32_t end, int32_t bands) {
    for (int32_t w = first + 1; w < end; ++w) {
        std::memcpy(scale_factors + w * bands, scale_factors + first * bands,
                    static_cast<size_t>(bands) * sizeof(int16_t));
    }
}

void read_tns_filter(BitReader &reader, const TnsWidths &widths, int32_t coef_res,
                     int32_t end_band, TnsFilter &filter) {
    filter.end_band = end_band;
    filter.start_band = end_band - read_field(reader, widths.length);
    filter.order = read_field(reader, widths.order);
    filter.direction = 0;
    filter.coef_compress = 0;
    if (filter.order == 0) return;
    filter.direction = read_field(reader, 1);
    filter.coef_compress = read_field(reader, 1);
    const int coef_bits = coef_res - filter.coef_compress;
    for (int32_t i = 0; i < filter.order; ++i)
        filter.coef[i] = static_cast<int16_t>(get_bits(reader, coef_bits));
}

// Section list of the ICS; max_sfb 0 reads nothing and gives no sections.
Status read_ics_sections(BitReader &reader, const WindowInfo &layout, const IcsInfo &ics,
                         Section sections[MAX_SECTIONS], int32_t &num_sections) {
    num_sections = 0;
    const int32_t max_sfb = ics.max_sfb;
    if (max_sfb == 0) return STATUS_OK;
    const int32_t bands = layout.window_bands[0];
    const int32_t total = bands * ics.groups.num_groups;
    return read_section_data(reader, sections, layout.section_bits[0], total, bands, max_sfb,
                             num_sections);
}

// pulse_data_present, tns_data_present and gain_control_data_present with their data.
// The unsupported cases are fatal for the frame but the stream is still read on.
void read_tool_data(BitReader &reader, const WindowInfo &layout, ChannelFrame &channel) {
    PulseInfo &pulse = channel.pulse;
    pulse.present = read_field(reader, 1);
    if (pulse.present) {
        if (layout.is_long)
            read_pulse_data(reader, pulse);
        else
            report_fatal(reader.error, msg::SHORT_BLOCK_PULSES, VEDOVER_FAIL_SHORT_BLOCK_PULSES);
    }
    if (get_bits(reader, 1))
        read_tns_data(reader, layout, channel.tns);
    else
        clear_tns_data(layout, channel.tns);
    if (get_bits(reader, 1)) report_fatal(reader.error, msg::GAIN_CONTROL, VEDOVER_FAIL_GAIN_CONTROL);
}

// What the element reads before its channel streams: with common_window the pair's one
// ics_info and M/S mask, which both channels then use; otherwise each channel decodes with
// its own ics_info and ms_mask_present 0.
Status read_shared_info(DecoderState &state, const int32_t channels[2], int32_t count,
                         int32_t common_window) {
    ChannelFrame *frame = state.frame.channels;
    if (!common_window) {
        for (int32_t i = 0; i < count; ++i) {
            ChannelFrame &channel = frame[channels[i]];
            channel.ics = &channel.own;
            channel.own.ms_mask_present = 0;
        }
        return STATUS_OK;
    }
    IcsInfo &ics = frame[channels[0]].own;
    for (int32_t i = 0; i < count; ++i) frame[channels[i]].ics = &ics;
    if (read_ics_info(state, ics) != STATUS_OK) return STATUS_FAILED;
    const WindowInfo &layout = layout_for(state.config.sample_rate_index, ics.window_sequence);
    ics.ms_mask_present = static_cast<uint8_t>(
        read_ms_mask(state.frame.reader, layout, ics.groups, ics.max_sfb, ics.ms_used));
    return STATUS_OK;
}

// Noise bands of channel c's stream. The second channel of a pair with a common window and an
// M/S mask may share the first channel's noise.
void fill_noise_bands(DecoderState &state, const WindowInfo &layout, int32_t common_window, int c) {
    ChannelFrame &channel = state.frame.channels[c];
    const ChannelInfo &info = state.history.channel_map.channels[c];
    NoiseSource shared{};
    const NoiseSource *source = nullptr;
    if (common_window && info.in_pair && !info.first_of_pair && valid_channel(info.partner) &&
        channel.ics->ms_mask_present != 0) {
        const ChannelFrame &first = state.frame.channels[info.partner];
        shared = {first.band_codebook, first.noise_seeds, channel.ics->ms_used};
        source = &shared;
    }
    substitute_noise(state.history.noise_state, layout, channel.ics->groups, channel.band_codebook,
                     channel.scale_factors, source, channel.noise_seeds, state.frame.spectrum[c]);
}

}  // namespace

Status read_channel_element(DecoderState &state, int32_t element_id) {
    BitReader &reader = state.frame.reader;
    const int32_t tag = read_field(reader, 4);
    int32_t common_window = 0;
    if (element_id == ID_CPE)
        common_window = read_field(reader, 1);
    else if (element_id != ID_SCE && element_id != ID_LFE)
        return STATUS_FAILED;

    ChannelMap &map = state.history.channel_map;
    const int32_t c = assign_frame_element(element_id, tag, map, reader.error);
    if (!valid_channel(c)) return STATUS_FAILED;
    const int32_t channels[2] = {c, map.channels[c].partner};
    const int32_t count = element_id == ID_CPE ? 2 : 1;
    if (count == 2 && !valid_channel(channels[1])) return STATUS_FAILED;
    if (read_shared_info(state, channels, count, common_window) != STATUS_OK) return STATUS_FAILED;

    WindowInfo ics_layout;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t ch = channels[i];
        // A channel stream read in full sets every coefficient; one that fails leaves none.
        if (read_ics(state, ics_layout, common_window, ch) != STATUS_OK) {
            std::memset(state.frame.spectrum[ch], 0, sizeof state.frame.spectrum[ch]);
            return STATUS_FAILED;
        }
    }
    return STATUS_OK;
}

Status read_ics_info(DecoderState &state, IcsInfo &ics) {
    BitReader &reader = state.frame.reader;
    get_bits(reader, 1);  // ics_reserved_bit
    const auto sequence = static_cast<uint8_t>(get_bits(reader, 2));
    ics.window_sequence = sequence;
    ics.window_shape = static_cast<uint8_t>(get_bits(reader, 1));
    const WindowInfo &layout = layout_for(state.config.sample_rate_index, sequence);
    if (!layout.is_long) {
        ics.max_sfb = static_cast<uint8_t>(get_bits(reader, 4));
        read_grouping(reader, layout, ics.groups);
        return STATUS_OK;
    }
    ics.max_sfb = static_cast<uint8_t>(get_bits(reader, 6));
    ics.groups = LONG_WINDOW_GROUPS;
    // Prediction exists only in the Main profile; elsewhere the bit carries nothing.
    const uint32_t predictor_data_present = get_bits(reader, 1);
    if (predictor_data_present && state.config.profile == PROFILE_MAIN) {
        note_reason(reader.error, VEDOVER_FAIL_PREDICTION);
        return STATUS_FAILED;
    }
    return STATUS_OK;
}

int32_t read_ms_mask(BitReader &reader, const WindowInfo &layout, const WindowGroups &groups,
                     int32_t max_sfb, uint8_t ms_used[MAX_BANDS]) {
    const int32_t mode = read_field(reader, 2);
    if (mode == 0) return 0;
    // the layouts' groups x bands fit MAX_BANDS (layout.cpp)
    int32_t base = 0;
    for (int32_t g = 0; g < groups.num_groups; ++g) {
        const int32_t bands = layout.window_bands[groups.first_window[g]];
        if (mode == 2)
            std::memset(ms_used + base, 1, static_cast<size_t>(bands > 0 ? bands : 0));
        else
            read_group_mask(reader, max_sfb, bands, ms_used + base);
        if (bands > 0) base += bands;
    }
    // the reserved value 3 reads like 1
    return mode == 2 ? 2 : 1;
}

Status read_ics(DecoderState &state, WindowInfo &ics_layout, int32_t common_window, int c) {
    if (!valid_channel(c)) return STATUS_FAILED;
    ChannelFrame &channel = state.frame.channels[c];
    BitReader &reader = state.frame.reader;
    const int32_t global_gain = read_field(reader, 8);
    if (!common_window) {
        channel.ics = &channel.own;
        if (read_ics_info(state, channel.own) != STATUS_OK) return STATUS_FAILED;
    }
    const IcsInfo &ics = *channel.ics;
    if (ics.window_sequence > LONG_STOP_SEQUENCE) return STATUS_FAILED;
    ics_layout = layout_for(state.config.sample_rate_index, ics.window_sequence);

    Section sections[MAX_SECTIONS];
    int32_t num_sections = 0;
    if (read_ics_sections(reader, ics_layout, ics, sections, num_sections) != STATUS_OK) {
        note_reason(reader.error, VEDOVER_FAIL_SECTION_DATA);
        return STATUS_FAILED;
    }
    expand_sections(sections, num_sections, channel.band_codebook);
    fill_group_tables(ics_layout, ics.groups);
    if (read_scale_factors(state, ics_layout, ics.groups, channel.band_codebook, global_gain,
                           channel.scale_factors) != STATUS_OK)
        return STATUS_FAILED;
    read_tool_data(reader, ics_layout, channel);
    decode_spectral_data(state, ics_layout, num_sections, sections, channel.scale_factors,
                         channel.pulse, state.frame.spectrum[c]);
    fill_noise_bands(state, ics_layout, common_window, c);
    return STATUS_OK;
}

Status read_section_data(BitReader &reader, Section sections[MAX_SECTIONS], int32_t section_bits,
                         int32_t total, int32_t bands, int32_t max_sfb, int32_t &num_sections) {
    num_sections = 0;
    if (section_bits < 1 || section_bits > 8 || bands <= 0) return STATUS_FAILED;
    const auto escape = static_cast<int32_t>((1u << section_bits) - 1u);
    int32_t k = 0;
    int32_t n = 0;
    while (n < total && k < total) {
        // room for a section and its implicit zero section
        if (n + 2 > MAX_SECTIONS) return STATUS_FAILED;
        const auto cb = static_cast<uint8_t>(get_bits(reader, 4));
        int32_t length = read_field(reader, section_bits);
        while (length == escape && k < total) {
            k += escape;
            length = read_field(reader, section_bits);
        }
        k += length;
        sections[n++] = Section{cb, static_cast<uint8_t>(k)};
        // Only bands below max_sfb are transmitted: a section ending there closes its group.
        if (sections[n - 1].sect_end % bands == max_sfb) {
            k += bands - max_sfb;
            sections[n++] = Section{static_cast<uint8_t>(ZERO_HCB), static_cast<uint8_t>(k)};
        }
    }
    // a list that does not end exactly at the total, or that is empty, does not add up
    if (k != total || n > total || n == 0) return STATUS_FAILED;
    num_sections = n;
    return STATUS_OK;
}

Status read_scale_factors(DecoderState &state, const WindowInfo &ics_layout,
                          const WindowGroups &groups, const Section *sections,
                          int32_t num_sections, int32_t global_gain,
                          int16_t scale_factors[MAX_BANDS]) {
    uint8_t codebook[MAX_BANDS];
    expand_sections(sections, num_sections, codebook);
    return read_scale_factors(state, ics_layout, groups, codebook, global_gain, scale_factors);
}

Status read_scale_factors(DecoderState &state, const WindowInfo &ics_layout,
                          const WindowGroups &groups, const uint8_t codebook[MAX_BANDS],
                          int32_t global_gain, int16_t scale_factors[MAX_BANDS]) {
    std::memset(scale_factors, 0, MAX_BANDS * sizeof(int16_t));
    const CodewordEntry *table = CODEBOOKS[SCALE_FACTOR_CODEBOOK].codewords;
    FactorRun run = {global_gain, 0, global_gain - NOISE_ENERGY_OFFSET, false};
    int32_t base = 0;
    for (int32_t g = 0; g < groups.num_groups; ++g) {
        const int32_t first = groups.first_window[g];
        const int32_t bands = ics_layout.window_bands[first];
        if (bands <= 0) break;
        if (read_group_factors(state.frame.reader, table, codebook + base, bands,
                               scale_factors + first * bands, run) != STATUS_OK)
            return STATUS_FAILED;
        if (!ics_layout.is_long)
            repeat_group_row(scale_factors, first, group_end(groups, g), bands);
        base += bands;
    }
    return STATUS_OK;
}

void read_pulse_data(BitReader &reader, PulseInfo &info) {
    info.number_pulse = read_field(reader, 2);
    info.pulse_start_sfb = read_field(reader, 6);
    for (int32_t i = 0; i <= info.number_pulse; ++i) {
        info.pulse_offset[i] = read_field(reader, 5);
        info.pulse_amp[i] = read_field(reader, 4);
    }
}

void read_tns_data(BitReader &reader, const WindowInfo &ics_layout, TnsInfo &tns) {
    const TnsWidths &widths = ics_layout.is_long ? TNS_LONG : TNS_SHORT;
    tns.num_windows = min32(ics_layout.num_windows, MAX_WINDOWS);
    for (int32_t w = 0; w < tns.num_windows; ++w) {
        TnsWindow &window = tns.windows[w];
        window.n_filt = read_field(reader, widths.n_filt);
        if (window.n_filt == 0) continue;
        window.coef_res = read_field(reader, 1) + 3;
        int32_t end_band = ics_layout.window_bands[w];
        for (int32_t f = 0; f < window.n_filt; ++f) {
            read_tns_filter(reader, widths, window.coef_res, end_band, window.filters[f]);
            end_band = window.filters[f].start_band;
        }
    }
}

void clear_tns_data(const WindowInfo &ics_layout, TnsInfo &tns) {
    tns.num_windows = min32(ics_layout.num_windows, MAX_WINDOWS);
    for (TnsWindow &window : tns.windows) window.n_filt = 0;
}

}  // namespace vedover
