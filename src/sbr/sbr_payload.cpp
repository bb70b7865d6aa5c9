// SPDX-License-Identifier: BSD-2-Clause
// Parsing of SBR payloads. Every read is bounded by the payload; a grid the syntax cannot
// carry (more envelopes than a frame holds, borders that do not ascend, a pointer past the
// envelopes), a read past the payload's end, a CRC mismatch or a header without usable band
// tables mark the payload damaged.
#include "sbr/sbr_payload.h"

#include "sbr/sbr_bands.h"
#include "tables/sbr_huffman_tables.h"

namespace vedover {

namespace {

// Fields are taken as signed so that sums, differences and comparisons with the int32_t counts
// stay signed.
int32_t take_field(SbrBits &bits, int32_t n) { return static_cast<int32_t>(take_bits(bits, n)); }

// What one payload parse works on.
struct Parse {
    // A private copy of the input's reader: its position and overrun flag move with the parse,
    // while the caller's input stays as it was.
    SbrBits bits;
    // Set by a bad grid or a CRC mismatch. A read past the end is noted in bits.overrun instead,
    // so the final verdict has to test both.
    int32_t damaged;
    // Header and tables point into the old history at first and are moved to the next history once
    // any new header is taken over. The readers of grid-dependent data must run after that move.
    const SbrHeader *header;
    const SbrBandTables *tables;
};

// Fields are read strictly in stream order and without a check for overrun; the caller tests that
// before it uses the header.
void read_header(Parse &p, SbrHeader &h) {
    SbrBits &b = p.bits;
    h.amp_res = static_cast<uint8_t>(take_bits(b, 1));
    h.start_freq = static_cast<uint8_t>(take_bits(b, 4));
    h.stop_freq = static_cast<uint8_t>(take_bits(b, 4));
    h.xover_band = static_cast<uint8_t>(take_bits(b, 3));
    take_bits(b, 2);  // reserved
    // Both flags come before either optional group, so the second must be read here even when the
    // first announces more fields.
    const uint32_t extra_1 = take_bits(b, 1), extra_2 = take_bits(b, 1);
    // Without the optional group these defaults hold; values from an earlier header are not
    // carried over.
    h.freq_scale = 2, h.alter_scale = 1, h.noise_bands = 2;
    if (extra_1) {
        h.freq_scale = static_cast<uint8_t>(take_bits(b, 2));
        h.alter_scale = static_cast<uint8_t>(take_bits(b, 1));
        h.noise_bands = static_cast<uint8_t>(take_bits(b, 2));
    }
    h.limiter_bands = 2, h.limiter_gains = 2, h.interpol_freq = 1, h.smoothing_mode = 1;
    if (extra_2) {
        h.limiter_bands = static_cast<uint8_t>(take_bits(b, 2));
        h.limiter_gains = static_cast<uint8_t>(take_bits(b, 2));
        h.interpol_freq = static_cast<uint8_t>(take_bits(b, 1));
        h.smoothing_mode = static_cast<uint8_t>(take_bits(b, 1));
    }
}

// The least n with 2^n >= envelopes + 1, enough for pointers 0 to envelopes: 1 envelope takes 1
// bit, 2 or 3 take 2 bits, 4 take 3 bits.
int32_t pointer_bits(int32_t envelopes) {
    int32_t n = 0;
    while ((1 << n) < envelopes + 1) ++n;
    return n;
}

// The envelope in the middle of a two-envelope noise floor.
int32_t noise_middle(const SbrGrid &g, int32_t pointer) {
    const int32_t l_e = g.num_envelopes;
    switch (g.frame_class) {
    case SBR_FIXFIX: return l_e / 2;
    // The pointer counts from the front here: with 4 envelopes and pointer 3 the noise floor
    // splits at border 2.
    case SBR_VARFIX: return pointer == 0 ? 1 : pointer == 1 ? l_e - 1 : pointer - 1;
    // Here it counts from the back: with 4 envelopes, pointer 2 gives border 3 and pointer 3 gives
    // border 2, while 0 and 1 both give border 3.
    default: return pointer > 1 ? l_e + 1 - pointer : l_e - 1;
    }
}

// Reads one time grid and works out its borders. On a bad grid it sets p.damaged and leaves g
// partly filled, so callers must stop at once: every later field's count depends on the grid.
void read_grid(Parse &p, SbrGrid &g) {
    SbrBits &b = p.bits;
    g = SbrGrid{};
    g.frame_class = static_cast<uint8_t>(take_bits(b, 2));
    int32_t lead = 0, trail = SBR_TIME_SLOTS, rel_lead = 0, rel_trail = 0, pointer = 0;
    int32_t lead_steps[SBR_MAX_ENVELOPES + 3] = {}, trail_steps[SBR_MAX_ENVELOPES + 3] = {};
    int32_t l_e = 1;
    switch (g.frame_class) {
    case SBR_FIXFIX: {
        // Two bits give 1, 2, 4 or 8 envelopes. The limit is tested before the loops below, which
        // would otherwise write past their arrays.
        l_e = 1 << take_bits(b, 2);
        const uint8_t res = static_cast<uint8_t>(take_bits(b, 1));
        if (l_e > SBR_MAX_ENVELOPES) {
            p.damaged = 1;
            return;
        }
        for (int32_t l = 0; l < l_e; ++l) g.freq_res[l] = res;
        rel_lead = l_e - 1;
        // Equal steps, one fewer than the envelopes: the last envelope ends at the trailing
        // border, which is already known.
        for (int32_t l = 0; l < rel_lead; ++l) lead_steps[l] = SBR_TIME_SLOTS / l_e;
        break;
    }
    case SBR_FIXVAR:
    case SBR_VARFIX: {
        const int32_t border = take_field(b, 2);
        const int32_t rel = take_field(b, 2);
        l_e = rel + 1;
        int32_t *steps = g.frame_class == SBR_FIXVAR ? trail_steps : lead_steps;
        // Two bits code a step of 2, 4, 6 or 8 slots.
        for (int32_t r = 0; r < rel; ++r) steps[r] = 2 * take_field(b, 2) + 2;
        // The pointer's width depends on the envelope count, so it can only be read once that
        // count is known.
        pointer = take_field(b, pointer_bits(l_e));
        if (g.frame_class == SBR_FIXVAR) {
            // The trailing border may lie up to 3 slots beyond the nominal end of the frame.
            trail = border + SBR_TIME_SLOTS;
            rel_trail = rel;
            // This class sends the resolutions from the last envelope back to the first: with 3
            // envelopes the first bit goes to freq_res[2].
            for (int32_t l = 0; l < l_e; ++l) g.freq_res[l_e - 1 - l] = static_cast<uint8_t>(take_bits(b, 1));
        } else {
            lead = border;
            rel_lead = rel;
            for (int32_t l = 0; l < l_e; ++l) g.freq_res[l] = static_cast<uint8_t>(take_bits(b, 1));
        }
        break;
    }
    default: {
        lead = take_field(b, 2);
        trail = take_field(b, 2) + SBR_TIME_SLOTS;
        rel_lead = take_field(b, 2);
        rel_trail = take_field(b, 2);
        // Two 2-bit counts allow 1 to 7 envelopes, hence the limit test before freq_res is
        // written.
        l_e = rel_lead + rel_trail + 1;
        for (int32_t r = 0; r < rel_lead; ++r) lead_steps[r] = 2 * take_field(b, 2) + 2;
        for (int32_t r = 0; r < rel_trail; ++r) trail_steps[r] = 2 * take_field(b, 2) + 2;
        pointer = take_field(b, pointer_bits(l_e));
        if (l_e > SBR_MAX_ENVELOPES) {
            p.damaged = 1;
            return;
        }
        for (int32_t l = 0; l < l_e; ++l) g.freq_res[l] = static_cast<uint8_t>(take_bits(b, 1));
        break;
    }
    }
    g.num_envelopes = static_cast<uint8_t>(l_e);
    g.num_noise_envelopes = l_e > 1 ? 2 : 1;
    // borders: from the leading one forwards, from the trailing one backwards
    int32_t borders[SBR_MAX_ENVELOPES + 1];
    borders[0] = lead;
    borders[l_e] = trail;
    // With lead 1, one leading step of 4, trail 18 and one trailing step of 2, the borders become
    // 1, 5, 16, 18.
    for (int32_t l = 1; l <= rel_lead; ++l) borders[l] = borders[l - 1] + lead_steps[l - 1];
    // Stops above rel_lead, so each inner border is set by exactly one of the two loops.
    for (int32_t l = l_e - 1; l > rel_lead; --l) borders[l] = borders[l + 1] - trail_steps[l_e - 1 - l];
    // Checked in 32 bits before narrowing: the backward steps can cross the forward ones or fall
    // below zero, which a uint8_t would hide.
    for (int32_t l = 0; l < l_e; ++l)
        if (borders[l + 1] <= borders[l]) p.damaged = 1;
    // Rounding the pointer's width up leaves room for excess values: 4 envelopes use 3 bits, so 6
    // and 7 can be read but are refused.
    if (pointer > l_e + 1) p.damaged = 1;
    if (p.damaged) return;
    for (int32_t l = 0; l <= l_e; ++l) g.borders[l] = static_cast<uint8_t>(borders[l]);
    // -1 means no transient. With 4 envelopes and pointer 3 both counting directions give 2; in
    // the default case pointer 1 gives the envelope count itself, one past the last index.
    switch (g.frame_class) {
    case SBR_FIXFIX: g.transient_envelope = -1; break;
    case SBR_VARFIX: g.transient_envelope = static_cast<int8_t>(pointer <= 1 ? -1 : pointer - 1); break;
    default: g.transient_envelope = static_cast<int8_t>(pointer == 0 ? -1 : l_e + 1 - pointer); break;
    }
    // The noise floors span the same time as the envelopes and only borrow their borders; a second
    // floor adds one split between them.
    g.noise_borders[0] = g.borders[0];
    g.noise_borders[g.num_noise_envelopes] = g.borders[l_e];
    if (g.num_noise_envelopes == 2) g.noise_borders[1] = g.borders[noise_middle(g, pointer)];
}

// Start values' range (the bits of the start value) and the tables of one channel's data.
struct Coding {
    // The time table codes deltas against the previous envelope, the freq table deltas against the
    // band below.
    const SbrHuffmanTree *time, *freq;
    // Used twice: as the width of the start value and, through checked(), as the range of every
    // decoded value.
    int32_t start_bits;
};

// The finer step (amp_res 0) needs one more start bit for its doubled range; balance values take
// one bit less than levels.
Coding envelope_coding(int32_t amp_res, bool balance) {
    if (balance)
        return amp_res ? Coding{&SBR_T_BAL_3_0, &SBR_F_BAL_3_0, 5} : Coding{&SBR_T_BAL_1_5, &SBR_F_BAL_1_5, 6};
    return amp_res ? Coding{&SBR_T_ENV_3_0, &SBR_F_ENV_3_0, 6} : Coding{&SBR_T_ENV_1_5, &SBR_F_ENV_1_5, 7};
}

// Noise floors have a single resolution, so amp_res plays no part, and their frequency deltas
// share the envelopes' tables.
Coding noise_coding(bool balance) {
    return balance ? Coding{&SBR_T_NOISE_BAL_3_0, &SBR_F_BAL_3_0, 5} : Coding{&SBR_T_NOISE_3_0, &SBR_F_ENV_3_0, 5};
}

int32_t bands_of(const SbrBandTables &t, int32_t freq_res) { return freq_res ? t.n_high : t.n_low; }

// The previous envelope's value for band k of resolution `res`, from an envelope of
// resolution `prev_res`.
int32_t previous_value(const SbrBandTables &t, const int16_t *prev, int32_t prev_res, int32_t res, int32_t k) {
    // At equal resolution the indices agree. Otherwise bands are matched by their frequency
    // borders, as index k stands for different bands in the two tables.
    if (prev_res == res) return prev[k];
    if (res == 0) {  // low from high: the high band that starts where the low one does
        // With low borders 10, 14 and high borders 10, 12, 14, low band 1 takes the value of high
        // band 2.
        for (int32_t i = 0; i < t.n_high; ++i)
            if (t.f_high[i] == t.f_low[k]) return prev[i];
        return prev[0];
    }
    // high from low: the low band that holds the high one
    for (int32_t i = 0; i < t.n_low; ++i)
        if (t.f_low[i] <= t.f_high[k] && t.f_high[k] < t.f_low[i + 1]) return prev[i];
    // Reached only if no low band holds the high one; it keeps the read within the previous
    // envelope.
    return prev[t.n_low - 1];
}

// One flag per envelope and noise floor: 0 means a start value followed by deltas over frequency,
// 1 means deltas over time.
struct DeltaFlags {
    uint8_t envelope[SBR_MAX_ENVELOPES];
    uint8_t noise[SBR_MAX_NOISE_ENVELOPES];
};

void read_dtdf(Parse &p, const SbrGrid &g, DeltaFlags &df) {
    // The flags of all envelopes come before those of the noise floors, and both precede the data
    // they describe.
    for (int32_t l = 0; l < g.num_envelopes && l < SBR_MAX_ENVELOPES; ++l) df.envelope[l] = static_cast<uint8_t>(take_bits(p.bits, 1));
    for (int32_t l = 0; l < g.num_noise_envelopes && l < SBR_MAX_NOISE_ENVELOPES; ++l) df.noise[l] = static_cast<uint8_t>(take_bits(p.bits, 1));
}

void read_invf(Parse &p, SbrChannelData &ch) {
    for (int32_t n = 0; n < p.tables->n_noise; ++n) ch.invf_mode[n] = static_cast<uint8_t>(take_bits(p.bits, 2));
}

// The value a delta leads to, held to the range of the start values: a delta coded in time
// from history that a damaged frame left behind may step outside it, and must not spread.
int16_t checked(Parse &, int32_t value, int32_t start_bits) {
    // Six start bits give the range 0 to 63: 65 is stored as 63 and -2 as 0.
    const int32_t top = (1 << start_bits) - 1;
    return static_cast<int16_t>(value < 0 ? 0 : value > top ? top : value);
}

// Decodes the envelopes in order, since each may build on the one before it. The slot picks the
// channel's history, and ch.grid and ch.amp_res must be set beforehand.
void read_envelope(Parse &p, const DeltaFlags &df, bool balance, const SbrElementHistory &history, int32_t slot,
                   SbrChannelData &ch) {
    const SbrBandTables &t = *p.tables;
    const Coding coding = envelope_coding(ch.amp_res, balance);
    // Only the frame's first envelope can refer to the previous frame; after that prev moves on to
    // the envelope just decoded.
    const int16_t *prev = history.last_envelope[slot];
    int32_t prev_res = history.last_freq_res[slot];
    for (int32_t l = 0; l < ch.grid.num_envelopes; ++l) {
        const int32_t res = ch.grid.freq_res[l];
        const int32_t n = bands_of(t, res);
        int16_t *e = ch.envelope[l];
        if (df.envelope[l] == 0) {
            // The running sum stays unclamped and only the stored copy is held to the range: with
            // 6 bits, 62 then +3 stores 63, and a following -4 stores 61, not 59.
            int32_t value = take_field(p.bits, coding.start_bits);
            e[0] = checked(p, value, coding.start_bits);
            for (int32_t k = 1; k < n; ++k) {
                value += decode_huffman_value(p.bits, *coding.freq);
                e[k] = checked(p, value, coding.start_bits);
            }
        } else {
            // Deltas over time start from the stored, already clamped value, mapped to this
            // envelope's resolution.
            for (int32_t k = 0; k < n; ++k)
                e[k] = checked(p, previous_value(t, prev, prev_res, res, k) + decode_huffman_value(p.bits, *coding.time),
                               coding.start_bits);
        }
        prev = e;
        prev_res = res;
    }
}

// Works like read_envelope, but without a resolution mapping: every noise floor has n_noise bands,
// and a header that changes noise_bands zeroes the history first.
void read_noise(Parse &p, const DeltaFlags &df, bool balance, const SbrElementHistory &history, int32_t slot,
                SbrChannelData &ch) {
    const Coding coding = noise_coding(balance);
    const int32_t n = p.tables->n_noise;
    const int16_t *prev = history.last_noise[slot];
    for (int32_t l = 0; l < ch.grid.num_noise_envelopes; ++l) {
        int16_t *q = ch.noise[l];
        if (df.noise[l] == 0) {
            int32_t value = take_field(p.bits, coding.start_bits);
            q[0] = checked(p, value, coding.start_bits);
            for (int32_t k = 1; k < n; ++k) {
                value += decode_huffman_value(p.bits, *coding.freq);
                q[k] = checked(p, value, coding.start_bits);
            }
        } else {
            for (int32_t k = 0; k < n; ++k)
                q[k] = checked(p, prev[k] + decode_huffman_value(p.bits, *coding.time), coding.start_bits);
        }
        prev = q;
    }
}

// One bit for each high-resolution band, whatever resolution the envelopes use; without the flag
// the array keeps its cleared state.
void read_harmonics(Parse &p, SbrChannelData &ch) {
    ch.add_harmonic_flag = static_cast<uint8_t>(take_bits(p.bits, 1));
    if (ch.add_harmonic_flag)
        for (int32_t k = 0; k < p.tables->n_high; ++k) ch.add_harmonic[k] = static_cast<uint8_t>(take_bits(p.bits, 1));
}

// The amplitude resolution a grid codes its envelopes with: FIXFIX with one envelope
// always 1.5 dB.
uint8_t amp_res_of(const SbrGrid &g, const SbrHeader &h) {
    return g.frame_class == SBR_FIXFIX && g.num_envelopes == 1 ? 0 : h.amp_res;
}

// bs_extended_data: skipped by its size (parametric stereo among it).
void skip_extended_data(Parse &p, SbrElementData &data) {
    if (take_bits(p.bits, 1) == 0) return;
    int32_t size = take_field(p.bits, 4);
    // Size 15 is an escape: 15 followed by an 8-bit 10 means 25 bytes, or 200 bits.
    if (size == 15) size += take_field(p.bits, 8);
    const int64_t skip = int64_t{8} * size;
    // The position is moved by hand rather than through take_bits, so the end must be tested here
    // and an overrun recorded the same way.
    if (p.bits.position + skip > p.bits.end) {
        p.bits.overrun = 1;
        p.bits.position = p.bits.end;
        return;
    }
    // The skipped range is kept as bit positions, end exclusive, so that it can be read later from
    // the same payload.
    data.extended_begin = p.bits.position;
    data.extended_end = p.bits.position + skip;
    p.bits.position += skip;
}

void read_single(Parse &p, const SbrElementHistory &history, SbrElementData &data) {
    if (take_bits(p.bits, 1)) take_bits(p.bits, 4);  // bs_data_extra: reserved
    SbrChannelData &ch = data.channel[0];
    read_grid(p, ch.grid);
    if (p.damaged) return;
    // Must come between grid and envelopes: it needs the envelope count and selects the tables and
    // start widths read_envelope uses.
    ch.amp_res = amp_res_of(ch.grid, *p.header);
    DeltaFlags df{};
    read_dtdf(p, ch.grid, df);
    read_invf(p, ch);
    read_envelope(p, df, false, history, 0, ch);
    read_noise(p, df, false, history, 0, ch);
    read_harmonics(p, ch);
}

// Reads two channels whose field order depends on coupling. Both grids must be known before the
// delta flags, as these are sent for both channels together.
void read_pair(Parse &p, const SbrElementHistory &history, SbrElementData &data) {
    if (take_bits(p.bits, 1)) take_bits(p.bits, 8);  // bs_data_extra: reserved
    data.coupling = static_cast<uint8_t>(take_bits(p.bits, 1));
    SbrChannelData &a = data.channel[0], &b = data.channel[1];
    DeltaFlags df[2] = {};
    read_grid(p, a.grid);
    if (p.damaged) return;
    if (data.coupling) {
        // Coupled channels share one transmitted grid; the copy lets the second channel go through
        // the same readers.
        b.grid = a.grid;
    } else {
        read_grid(p, b.grid);
        if (p.damaged) return;
    }
    a.amp_res = amp_res_of(a.grid, *p.header);
    b.amp_res = amp_res_of(b.grid, *p.header);
    read_dtdf(p, a.grid, df[0]);
    read_dtdf(p, b.grid, df[1]);
    read_invf(p, a);
    if (data.coupling) {
        for (int32_t n = 0; n < SBR_MAX_NOISE_BANDS; ++n) b.invf_mode[n] = a.invf_mode[n];
        // Coupled order: the first channel's envelopes and noise, then the second's, which are
        // coded with the balance tables.
        read_envelope(p, df[0], false, history, 0, a);
        read_noise(p, df[0], false, history, 0, a);
        read_envelope(p, df[1], true, history, 1, b);
        read_noise(p, df[1], true, history, 1, b);
    } else {
        read_invf(p, b);
        // Uncoupled order: the envelopes of both channels, then the noise of both. Swapping any of
        // these calls would misread everything after them.
        read_envelope(p, df[0], false, history, 0, a);
        read_envelope(p, df[1], false, history, 1, b);
        read_noise(p, df[0], false, history, 0, a);
        read_noise(p, df[1], false, history, 1, b);
    }
    read_harmonics(p, a);
    read_harmonics(p, b);
}

// The history after a frame's data: each channel's last envelope and noise floor.
void keep_last_values(const SbrElementData &data, SbrElementHistory &next) {
    for (int32_t c = 0; c < data.channels; ++c) {
        const SbrChannelData &ch = data.channel[c];
        // A grid that passed read_grid has at least one envelope, so this index is never negative.
        const int32_t last = ch.grid.num_envelopes - 1;
        // Kept with the values because previous_value needs it to tell which band table they
        // follow.
        next.last_freq_res[c] = ch.grid.freq_res[last];
        for (int32_t k = 0; k < SBR_QMF_BANDS; ++k) next.last_envelope[c][k] = ch.envelope[last][k];
        const int32_t last_noise = ch.grid.num_noise_envelopes - 1;
        for (int32_t k = 0; k < SBR_MAX_NOISE_BANDS; ++k) next.last_noise[c][k] = ch.noise[last_noise][k];
    }
}

}  // namespace

// The reader is passed by value, so running over the bits again leaves the caller's position
// alone.
uint32_t sbr_crc(SbrBits bits, int64_t count) {
    constexpr uint32_t POLY = 0x233u;  // x^10 + x^9 + x^5 + x^4 + x + 1, without x^10
    uint32_t crc = 0;
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t bit = take_bits(bits, 1);
        const uint32_t top = (crc >> 9) & 1u;
        crc = (crc << 1) & 0x3FFu;
        // From zero, a first bit of 1 gives 0x233; a following 0 shifts out a set top bit, leaving
        // 0x066, which the polynomial turns into 0x255.
        if ((top ^ bit) != 0) crc ^= POLY & 0x3FFu;
    }
    return crc;
}

// Names the fields whose change restarts delta coding. A change of amp_res, the limiter fields,
// interpolation or smoothing keeps the history.
bool sbr_header_resets(const SbrHeader &a, const SbrHeader &b) {
    return a.start_freq != b.start_freq || a.stop_freq != b.stop_freq || a.freq_scale != b.freq_scale ||
           a.alter_scale != b.alter_scale || a.xover_band != b.xover_band || a.noise_bands != b.noise_bands;
}

void read_sbr_payload(const SbrPayloadInput &input, const SbrElementHistory &history, SbrElementFrame &frame) {
    // All updates go to this copy, and each failure puts the old history back; frame.next must
    // therefore be a different object from history.
    frame.next = history;
    SbrElementData &data = frame.data;
    data = SbrElementData{};
    data.channels = static_cast<uint8_t>(input.channels);
    Parse p{input.bits, 0, &history.header, &history.tables};
    uint32_t crc = 0;
    if (input.with_crc) crc = take_bits(p.bits, 10);
    const SbrBits covered = p.bits;  // the CRC covers the data from here to its last field
    SbrElementHistory &next = frame.next;
    bool reset = false;
    if (take_bits(p.bits, 1)) {
        SbrHeader header{};
        read_header(p, header);
        // next is still an untouched copy of the history here, so nothing needs restoring.
        if (p.bits.overrun) {
            data.damaged = 1;
            return;
        }
        // The first header ever seen counts as a reset, whatever its fields.
        reset = !history.header_seen || sbr_header_resets(history.header, header);
        // A change of limiter_bands alone rebuilds the tables but is no reset, so the stored
        // envelopes stay usable for deltas over time.
        if (reset || header.limiter_bands != history.header.limiter_bands)
            build_band_tables(header, input.rate_index, next.tables);
        next.header = header;
        next.header_seen = 1;
        if (!next.tables.valid) {
            data.damaged = 1;
            frame.next = history;
            return;
        }
    }
    // Returns with neither present nor damaged set, which tells this case from a broken payload.
    if (!next.header_seen) return;  // nothing to decode with yet
    if (reset) {  // delta coding in time starts from zeros after new tables
        for (auto &row : next.last_envelope)
            for (int16_t &v : row) v = 0;
        for (auto &row : next.last_noise)
            for (int16_t &v : row) v = 0;
        next.last_freq_res[0] = next.last_freq_res[1] = 0;
    }
    // From here on the parse uses the header and tables in force for this frame, new or carried
    // over.
    p.header = &next.header;
    p.tables = &next.tables;
    if (input.channels == 2)
        read_pair(p, next, data);
    else
        read_single(p, next, data);
    if (!p.damaged) skip_extended_data(p, data);
    // The count is the distance the reader has moved, extended data included, so this check has to
    // follow skip_extended_data.
    if (!p.damaged && !p.bits.overrun && input.with_crc && sbr_crc(covered, p.bits.position - covered.position) != crc)
        p.damaged = 1;
    if (p.damaged || p.bits.overrun) {
        // Partly decoded values are wiped so that a damaged frame hands on only its channel count
        // and the damaged flag.
        data = SbrElementData{};
        data.channels = static_cast<uint8_t>(input.channels);
        data.damaged = 1;
        frame.next = history;
        return;
    }
    data.present = 1;
    data.unread_bits = static_cast<int32_t>(p.bits.end - p.bits.position);
    for (SbrChannelData &ch : data.channel) ch.reset = reset ? 1 : 0;
    // Runs only after every check has passed, so values from a rejected frame never become the
    // base of later deltas.
    keep_last_values(data, next);
}

}  // namespace vedover
