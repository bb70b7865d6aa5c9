// ADTS frame headers as the host needs them: to find frames, step over a frame that
// failed to decode, and count the frames of a stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/input.h"

namespace vedover::host {

inline constexpr size_t ADTS_HEADER_SIZE = 7;  // 9 with the CRC

struct AdtsFrameHeader {
    int id = 0;
    int protection_absent = 1;
    int profile = 0;
    int sampling_frequency_index = 0;
    int channel_configuration = 0;
    size_t frame_length = 0;   // aac_frame_length: header included
    size_t header_length = 0;  // 7 or 9
};

inline constexpr size_t NO_SYNC = static_cast<size_t>(-1);

// First byte-aligned position at or after `from` whose 12 bits are the syncword 0xFFF
// (the test the decoder's own header search makes), or NO_SYNC.
size_t find_adts_sync(const uint8_t *p, size_t n, size_t from);
// A plausible header at `p`: syncword, layer 0, a frame length that covers the header.
bool parse_adts_header(const uint8_t *p, size_t n, AdtsFrameHeader &header);
// Sampling frequency for an index, 0 for the reserved ones.
int adts_sample_rate(int sampling_frequency_index);

// Start of the first ADTS frame in `p`: a plausible header that the next one follows at
// its aac_frame_length (or that runs to the end of `p`). NO_SYNC when there is none.
size_t find_first_adts_frame(const uint8_t *p, size_t n);

struct AdtsScan {
    uint64_t frames = 0;
    int sample_rate = 0;         // of the first frame
    uint64_t skipped_bytes = 0;  // bytes outside frames (junk, broken headers)
};

// Walks the frames from the stream's current position to its end by aac_frame_length,
// searching for the next syncword where a header is missing or broken.
AdtsScan scan_adts_frames(StreamBuffer &stream);

}  // namespace vedover::host
