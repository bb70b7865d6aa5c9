// SPDX-License-Identifier: BSD-2-Clause
// Parsing of parametric stereo payloads. Every read is bounded by the extension that carries
// the payload; a damaged payload changes nothing in the history.
#include "sbr/ps_payload.h"

#include "tables/ps_huffman_tables.h"
#include "tables/sbr_huffman_tables.h"

namespace vedover {

namespace {

// Decodes one parametric stereo payload into per-envelope parameter indices and works out the
// history the next payload's time deltas start from. read_ps_extended_data finds the payload and
// hands it to read_ps_data, which reads the header, envelope count and borders, then the
// intensity, coherence and phase values through a Parse context shared by the helpers. The order
// of calls follows the bit order, since each field's length depends on those before it. The new
// history is written only after the whole payload has decoded, so a failure anywhere can fall back
// to the old one.
constexpr uint8_t FIX_ENVELOPES[4] = {0, 1, 2, 4};

// The base of delta coding in time for `bands` bands from values coded at `from` bands.
void time_base(const int8_t *last, int32_t from, int32_t bands, int8_t *base) {
    // Scales the band index when the resolution changed: from 10 to 20 bands, band 7 takes value 7
    // * 10 / 20 = 3. Equal counts copy straight across, and a count of zero (no earlier values)
    // gives a base of zeros.
    for (int32_t b = 0; b < bands; ++b) base[b] = from > 0 ? last[b * from / bands] : 0;
}

// One parameter set of `bands` values, delta coded in time (from `base`) or frequency;
// false when a value leaves [low, high]. Phase values wrap modulo 8 instead.
bool read_values(SbrBits &bits, const SbrHuffmanTree &tree, bool in_time, const int8_t *base,
                 int32_t bands, int32_t low, int32_t high, bool wraps, int8_t *out) {
    // Starting at 0 makes the first frequency-coded value absolute; the others add to the band
    // below.
    int32_t prev = 0;
    for (int32_t b = 0; b < bands; ++b) {
        const int32_t delta = decode_huffman_value(bits, tree);
        int32_t v = (in_time ? base[b] : prev) + delta;
        // The mask also brings negative sums into range: 6 + 3 gives 1, and 0 - 1 gives 7. A
        // wrapped set therefore cannot fail.
        if (wraps)
            v &= 7;
        else if (v < low || v > high)
            return false;
        out[b] = static_cast<int8_t>(v);
        prev = v;
    }
    return true;
}

// What the helpers share. The reader is a reference so that an extension can be parsed through its
// own narrower window while still filling the same frame.
struct Parse {
    SbrBits &bits;
    const PsHistory &history;
    PsFrameData &frame;
    bool damaged;
};

void read_phase_extension(Parse &p, int32_t envelopes) {
    PsFrameData &f = p.frame;
    f.enable_ipdopd = static_cast<uint8_t>(take_bits(p.bits, 1));
    if (f.enable_ipdopd) {
        // The phase resolution follows iid_mode even when intensity itself is disabled.
        const int32_t bands = ps_phase_bands_of_mode(f.header.iid_mode);
        int8_t ipd_base[PS_MAX_PHASE_PAR], opd_base[PS_MAX_PHASE_PAR];
        time_base(p.history.ipd, p.history.phase_bands, bands, ipd_base);
        time_base(p.history.opd, p.history.phase_bands, bands, opd_base);
        for (int32_t e = 0; e < envelopes; ++e) {
            const bool ipd_dt = take_bits(p.bits, 1) != 0;
            // The first envelope is coded against the rescaled history, later ones against the
            // envelope before them in this frame. The result can be ignored because wrapped values
            // never fail; running out of bits shows in the reader's overrun.
            read_values(p.bits, ipd_dt ? PS_IPD_DT : PS_IPD_DF, ipd_dt, e ? f.ipd[e - 1] : ipd_base,
                        bands, 0, 7, true, f.ipd[e]);
            const bool opd_dt = take_bits(p.bits, 1) != 0;
            read_values(p.bits, opd_dt ? PS_OPD_DT : PS_OPD_DF, opd_dt, e ? f.opd[e - 1] : opd_base,
                        bands, 0, 7, true, f.opd[e]);
        }
    }
    take_bits(p.bits, 1);  // reserved_ps
}

void read_extensions(Parse &p, int32_t envelopes) {
    int32_t count = static_cast<int32_t>(take_bits(p.bits, 4));
    // The size is in bytes, with 15 as an escape: 15 followed by 10 means 25 bytes, or 200 bits.
    if (count == 15) count += static_cast<int32_t>(take_bits(p.bits, 8));
    const int64_t end = p.bits.position + int64_t{8} * count;
    if (end > p.bits.end) {
        p.damaged = true;
        return;
    }
    // A separate window keeps extension reads within the declared size, with an overrun flag of
    // its own that has to be passed on to p.damaged below.
    SbrBits inner{p.bits.data, p.bits.position, end, 0};
    bool phase_read = false;
    // Fewer than 8 bits left are treated as padding.
    while (inner.end - inner.position > 7) {
        const uint32_t id = take_bits(inner, 2);
        if (id != 0 || phase_read) break;  // other extensions are skipped with the rest
        Parse q{inner, p.history, p.frame, false};
        read_phase_extension(q, envelopes);
        phase_read = true;
    }
    if (inner.overrun) p.damaged = true;
    // Resumes at the declared end however much was consumed, which is what skips unknown
    // extensions and padding.
    p.bits.position = end;
}

// Reads the sets in stream order: all envelopes of intensity, then all of coherence, then the
// extensions. The first bad value stops everything after it, as the bit position no longer means
// anything. With zero envelopes the loops read nothing, but an enabled extension is still
// consumed.
void read_envelopes(Parse &p, int32_t envelopes) {
    PsFrameData &f = p.frame;
    const PsHistory &h = p.history;
    if (f.header.enable_iid) {
        const int32_t bands = ps_bands_of_mode(f.header.iid_mode);
        const bool fine = f.header.iid_mode >= 3;
        const int32_t range = fine ? 15 : 7;
        int8_t base[PS_MAX_PAR];
        time_base(h.iid, h.iid_bands, bands, base);
        for (int32_t e = 0; e < envelopes && !p.damaged; ++e) {
            const bool dt = take_bits(p.bits, 1) != 0;
            const SbrHuffmanTree &tree = fine ? (dt ? PS_IID_FINE_DT : PS_IID_FINE_DF) : (dt ? PS_IID_DT : PS_IID_DF);
            if (!read_values(p.bits, tree, dt, e ? f.iid[e - 1] : base, bands, -range, range, false, f.iid[e]))
                p.damaged = true;
        }
    }
    if (f.header.enable_icc) {
        const int32_t bands = ps_bands_of_mode(f.header.icc_mode);
        int8_t base[PS_MAX_PAR];
        time_base(h.icc, h.icc_bands, bands, base);
        for (int32_t e = 0; e < envelopes && !p.damaged; ++e) {
            const bool dt = take_bits(p.bits, 1) != 0;
            if (!read_values(p.bits, dt ? PS_ICC_DT : PS_ICC_DF, dt, e ? f.icc[e - 1] : base, bands, 0, 7, false,
                             f.icc[e]))
                p.damaged = true;
        }
    }
    if (f.header.enable_ext && !p.damaged) read_extensions(p, envelopes);
}

// The borders of the frame's envelopes; false when they do not ascend.
bool set_borders(PsFrameData &f, uint32_t frame_class, int32_t envelopes, const uint8_t *coded) {
    if (!frame_class) {
        // Equal shares of the frame; the last border comes out as PS_SLOTS - 1, so these frames
        // never need the added envelope in read_ps_data.
        for (int32_t e = 0; e < envelopes; ++e) f.border[e] = static_cast<uint8_t>(PS_SLOTS * (e + 1) / envelopes - 1);
        return true;
    }
    for (int32_t e = 0; e < envelopes; ++e) {
        // Equal borders are refused too, since the second envelope would own no slot.
        if (e > 0 && coded[e] <= coded[e - 1]) return false;
        f.border[e] = coded[e];
    }
    return true;
}

// The history after a frame: its last envelope's values, zeros for what it left disabled.
void keep_last(const PsFrameData &f, int32_t envelopes, PsHistory &next) {
    const int32_t last = envelopes - 1;
    next.iid_bands = static_cast<uint8_t>(ps_bands_of_mode(f.header.iid_mode));
    next.icc_bands = static_cast<uint8_t>(ps_bands_of_mode(f.header.icc_mode));
    next.phase_bands = static_cast<uint8_t>(ps_phase_bands_of_mode(f.header.iid_mode));
    for (int32_t b = 0; b < PS_MAX_PAR; ++b) {
        next.iid[b] = f.header.enable_iid ? f.iid[last][b] : 0;
        next.icc[b] = f.header.enable_icc ? f.icc[last][b] : 0;
    }
    for (int32_t b = 0; b < PS_MAX_PHASE_PAR; ++b) {
        next.ipd[b] = f.enable_ipdopd ? f.ipd[last][b] : 0;
        next.opd[b] = f.enable_ipdopd ? f.opd[last][b] : 0;
    }
}

}  // namespace

int32_t ps_bands_of_mode(int32_t mode) {
    constexpr int32_t BANDS[3] = {10, 20, 34};
    // Modes 3 to 5 repeat the resolutions of 0 to 2, so mode 4 gives 20 bands; a negative mode
    // counts as 0.
    return BANDS[(mode < 0 ? 0 : mode) % 3];
}

int32_t ps_phase_bands_of_mode(int32_t mode) {
    constexpr int32_t BANDS[3] = {5, 11, 17};
    return BANDS[(mode < 0 ? 0 : mode) % 3];
}

void read_ps_data(SbrBits &bits, const PsHistory &history, PsFrameData &frame, PsHistory &next) {
    frame = PsFrameData{};
    next = history;
    // Without a header in this payload, the last one accepted stays in force.
    PsHeader header = history.header;
    bool header_seen = history.header_seen != 0;
    bool damaged = false;
    if (take_bits(bits, 1)) {
        header = PsHeader{};
        header.enable_iid = static_cast<uint8_t>(take_bits(bits, 1));
        if (header.enable_iid) header.iid_mode = static_cast<uint8_t>(take_bits(bits, 3));
        header.enable_icc = static_cast<uint8_t>(take_bits(bits, 1));
        if (header.enable_icc) header.icc_mode = static_cast<uint8_t>(take_bits(bits, 3));
        header.enable_ext = static_cast<uint8_t>(take_bits(bits, 1));
        // Three bits can code 6 and 7, which the modulo in ps_bands_of_mode would otherwise map to
        // a valid band count.
        damaged = header.iid_mode > 5 || header.icc_mode > 5;
        header_seen = true;
    }
    const uint32_t frame_class = take_bits(bits, 1);
    const uint32_t env_index = take_bits(bits, 2);
    // An index of 2 means 2 envelopes in the fixed class but 3 in the variable one, where the
    // count is never zero.
    int32_t envelopes = frame_class ? static_cast<int32_t>(env_index) + 1 : FIX_ENVELOPES[env_index];
    uint8_t coded[PS_MAX_ENVELOPES] = {};
    if (frame_class)
        for (int32_t e = 0; e < envelopes; ++e) coded[e] = static_cast<uint8_t>(take_bits(bits, 5));
    if (!header_seen) {
        // nothing to decode with: the rest cannot even be delimited, so it is left unread
        return;
    }
    // Must precede read_envelopes, which takes modes and enable flags from the frame.
    frame.header = header;
    Parse p{bits, history, frame, damaged};
    if (!p.damaged && !set_borders(frame, frame_class, envelopes, coded)) p.damaged = true;
    if (!p.damaged) read_envelopes(p, envelopes);
    // Values decoded before the failure are already in the frame, so it is cleared whole.
    if (p.damaged || bits.overrun) {
        frame = PsFrameData{};
        frame.damaged = 1;
        next = history;
        return;
    }
    frame.present = 1;
    next.header_seen = 1;
    next.header = header;
    // No new values: the history keeps its old ones together with the band counts that describe
    // them, and only the header moves on.
    if (envelopes == 0) {
        frame.held = 1;
        return;
    }
    // Four coded envelopes can become five here, so the frame's arrays need room for one more than
    // the payload can code.
    if (frame.border[envelopes - 1] < PS_SLOTS - 1) {  // a last envelope that holds to the end
        frame.border[envelopes] = PS_SLOTS - 1;
        for (int32_t b = 0; b < PS_MAX_PAR; ++b) {
            frame.iid[envelopes][b] = frame.iid[envelopes - 1][b];
            frame.icc[envelopes][b] = frame.icc[envelopes - 1][b];
        }
        for (int32_t b = 0; b < PS_MAX_PHASE_PAR; ++b) {
            frame.ipd[envelopes][b] = frame.ipd[envelopes - 1][b];
            frame.opd[envelopes][b] = frame.opd[envelopes - 1][b];
        }
        ++envelopes;
    }
    frame.num_env = static_cast<uint8_t>(envelopes);
    keep_last(frame, envelopes, next);
}

void read_ps_extended_data(const uint8_t *data, int64_t begin, int64_t end, const PsHistory &history,
                           PsFrameData &frame, PsHistory &next) {
    frame = PsFrameData{};
    next = history;
    // Bounding the reader at `end` turns a payload that runs past it into an overrun, which
    // read_ps_data reports as damage.
    SbrBits bits{data, begin, end, 0};
    while (bits.end - bits.position > 7) {
        const uint32_t id = take_bits(bits, 2);
        if (id != 2) return;  // another extension: it takes the rest
        read_ps_data(bits, history, frame, next);
        return;
    }
}

}  // namespace vedover
