// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/adts.h"

namespace vedover::host {

// Finds frame starts in ADTS bytes by testing each syncword candidate against the header expected
// right after its frame. A search steps from sync to sync, judges each position and stops at the
// first that is not ruled out. Reading the fields is separate from checking the length, so a
// header with an impossible length can still be read. A second path counts frames in damaged bytes
// by following their length fields, without needing an intact syncword.
size_t find_adts_sync(const uint8_t *p, size_t n, size_t from) {
    for (size_t i = from; i + 1 < n; ++i)
        if (p[i] == 0xFF && (p[i + 1] & 0xF0) == 0xF0) return i;
    return NO_SYNC;
}

bool read_adts_fields(const uint8_t *p, size_t n, AdtsFrameHeader &h) {
    // The mask 0xF6 checks the last four sync bits and the two layer bits, leaving out ID and
    // protection_absent, which may take either value.
    if (n < ADTS_HEADER_SIZE || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;
    h.id = (p[1] >> 3) & 1;
    h.protection_absent = p[1] & 1;
    h.profile = p[2] >> 6;
    h.sampling_frequency_index = (p[2] >> 2) & 15;
    h.channel_configuration = (p[2] & 1) << 2 | p[3] >> 6;
    // Thirteen bits over three bytes: low bits 1 in p[3], 0x40 in p[4] and 0x60 in p[5] give 2048
    // + 512 + 3 = 2563.
    h.frame_length = static_cast<size_t>((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
    h.header_length = h.protection_absent ? 7 : 9;
    return true;
}

bool parse_adts_header(const uint8_t *p, size_t n, AdtsFrameHeader &h) {
    return read_adts_fields(p, n, h) && h.frame_length >= h.header_length;
}

bool adts_headers_agree(const AdtsFrameHeader &a, const AdtsFrameHeader &b) {
    return a.id == b.id && a.sampling_frequency_index == b.sampling_frequency_index &&
           a.channel_configuration == b.channel_configuration;
}

int adts_sample_rate(int index) {
    static const int RATES[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  0,     0,     0,     0};
    return RATES[index & 15];
}

AdtsSearch judge_adts_position(const uint8_t *p, size_t n, size_t at, bool stream_ends) {
    AdtsFrameHeader first, next;
    if (n - at < ADTS_HEADER_SIZE) return stream_ends ? AdtsSearch::None : AdtsSearch::NeedMore;
    if (!parse_adts_header(p + at, n - at, first)) return AdtsSearch::None;
    const size_t follow = at + first.frame_length;
    // Testing follow > n first keeps the unsigned subtraction from wrapping.
    if (follow > n || n - follow < ADTS_HEADER_SIZE) {
        if (!stream_ends) return AdtsSearch::NeedMore;
        // the last frame of the stream (a few stray bytes may trail it)
        return follow <= n ? AdtsSearch::Found : AdtsSearch::None;
    }
    return parse_adts_header(p + follow, n - follow, next) && adts_headers_agree(first, next) ? AdtsSearch::Found
                                                                                               : AdtsSearch::None;
}

AdtsSearchResult find_adts_frame(const uint8_t *p, size_t n, size_t from, bool stream_ends) {
    for (size_t at = find_adts_sync(p, n, from); at != NO_SYNC; at = find_adts_sync(p, n, at + 1)) {
        const AdtsSearch kind = judge_adts_position(p, n, at, stream_ends);
        // NeedMore also ends the search, so a later match cannot displace an earlier position
        // still undecided.
        if (kind != AdtsSearch::None) return AdtsSearchResult{kind, at};
    }
    // a last byte 0xFF may begin a syncword that the next bytes complete
    if (!stream_ends && n > from && p[n - 1] == 0xFF) return AdtsSearchResult{AdtsSearch::NeedMore, n - 1};
    return AdtsSearchResult{};
}

namespace {

constexpr int MAX_DAMAGED_HEADER_BITS = 4;

// Bits in which the fixed fields up to the channel configuration differ.
int header_distance(const uint8_t *a, const uint8_t *b) {
    int bits = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned mask = i < 3 ? 0xFFu : 0xF0u;
        // Each pass clears the lowest set bit, so the loop runs once per differing bit.
        for (unsigned x = (a[i] ^ b[i]) & mask; x != 0; x &= x - 1) ++bits;
    }
    return bits;
}

size_t frame_length_field(const uint8_t *p) { return static_cast<size_t>((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5); }

}  // namespace

size_t count_damaged_adts_frames(const uint8_t *p, size_t n, const uint8_t *model) {
    size_t at = 0, frames = 0;
    while (n - at >= ADTS_HEADER_SIZE && header_distance(p + at, model) <= MAX_DAMAGED_HEADER_BITS) {
        const size_t length = frame_length_field(p + at);
        // The lower bound guarantees progress, since a zero length would loop forever; the upper
        // one keeps n - at from wrapping.
        if (length < ADTS_HEADER_SIZE || length > n - at) return 0;
        at += length;
        ++frames;
    }
    return at == n ? frames : 0;
}

size_t find_first_adts_frame(const uint8_t *p, size_t n) {
    const AdtsSearchResult r = find_adts_frame(p, n, 0, false);
    AdtsFrameHeader header;
    // NeedMore may also mean a lone trailing 0xFF or a header cut short; parsing again accepts
    // only a complete, plausible header.
    return r.kind != AdtsSearch::None && parse_adts_header(p + r.at, n - r.at, header) ? r.at : NO_SYNC;
}

}  // namespace vedover::host
