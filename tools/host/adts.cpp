/*
 * Finds ADTS frames by their syncword and header fields and counts the frames of a stream without
 * decoding them. A header match alone can be chance, so the search in a memory block also looks at
 * the place where the next header should be. The stream scan instead trusts one header, steps over
 * the frame by its length, and returns to the syncword search when a header does not parse.
 */
#include "host/adts.h"

namespace vedover::host {

size_t find_adts_sync(const uint8_t *p, size_t n, size_t from) {
    // Written as i + 1 < n because n - 1 would wrap for an empty block.
    for (size_t i = from; i + 1 < n; ++i)
        if (p[i] == 0xFF && (p[i + 1] & 0xF0) == 0xF0) return i;
    return NO_SYNC;
}

bool parse_adts_header(const uint8_t *p, size_t n, AdtsFrameHeader &h) {
    // The mask 0xF6 tests the syncword's low four bits and the two layer bits, and ignores the id
    // and CRC bits, which may take either value.
    if (n < ADTS_HEADER_SIZE || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;
    h.id = (p[1] >> 3) & 1;
    h.protection_absent = p[1] & 1;
    h.profile = p[2] >> 6;
    h.sampling_frequency_index = (p[2] >> 2) & 15;
    h.channel_configuration = (p[2] & 1) << 2 | p[3] >> 6;
    // Thirteen bits over three bytes: low bits 0 in p[3], 0x2E in p[4] and 0x20 in p[5] give 46 *
    // 8 + 1 = 369.
    h.frame_length = static_cast<size_t>((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
    h.header_length = h.protection_absent ? 7 : 9;
    return h.frame_length >= h.header_length;
}

int adts_sample_rate(int index) {
    static const int RATES[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  0,     0,     0,     0};
    return RATES[index & 15];
}

size_t find_first_adts_frame(const uint8_t *p, size_t n) {
    AdtsFrameHeader first, next;
    for (size_t at = find_adts_sync(p, n, 0); at != NO_SYNC; at = find_adts_sync(p, n, at + 1)) {
        if (!parse_adts_header(p + at, n - at, first)) continue;
        const size_t follow = at + first.frame_length;
        // When the block ends before the next header is complete, the candidate is accepted on its
        // own header.
        if (follow + ADTS_HEADER_SIZE > n || parse_adts_header(p + follow, n - follow, next)) return at;
    }
    return NO_SYNC;
}

namespace {

// Drops bytes up to the next syncword; false when the stream ends first.
bool seek_sync(StreamBuffer &stream, AdtsScan &scan) {
    for (;;) {
        const size_t n = fill_stream_buffer(stream, stream.data.size());
        const size_t at = n < 2 ? NO_SYNC : find_adts_sync(window_data(stream), n, 0);
        if (at != NO_SYNC) {
            scan.skipped_bytes += skip_stream_bytes(stream, at);
            return true;
        }
        // keep the last byte unless the stream ended: it may start a syncword
        scan.skipped_bytes += skip_stream_bytes(stream, stream.at_eof || n < 2 ? n : n - 1);
        if (stream.at_eof && window_size(stream) == 0) return false;
    }
}

}  // namespace

AdtsScan scan_adts_frames(StreamBuffer &stream) {
    AdtsScan scan;
    AdtsFrameHeader header;
    while (fill_stream_buffer(stream, ADTS_HEADER_SIZE) != 0) {
        if (parse_adts_header(window_data(stream), window_size(stream), header)) {
            if (scan.frames == 0) scan.sample_rate = adts_sample_rate(header.sampling_frequency_index);
            ++scan.frames;
            skip_stream_bytes(stream, header.frame_length);
            continue;
        }
        // Stepping one byte first matters: a broken header may itself start with a syncword, and
        // seek_sync would stop at the same place again.
        scan.skipped_bytes += skip_stream_bytes(stream, 1);
        if (!seek_sync(stream, scan)) break;
    }
    return scan;
}

}  // namespace vedover::host
