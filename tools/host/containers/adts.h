// SPDX-License-Identifier: BSD-2-Clause
// ADTS frame headers as the host needs them: to find frames, resynchronise after a frame
// that failed, and tell a real frame start from a syncword that happens to sit in a payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vedover::host {

inline constexpr size_t ADTS_HEADER_SIZE = 7;  // 9 with the CRC
// aac_frame_length has 13 bits.
inline constexpr size_t MAX_ADTS_FRAME = 8191;
// Bytes that show a frame and the header after it, whatever their lengths.
inline constexpr size_t ADTS_PAIR_SPAN = 2 * MAX_ADTS_FRAME + ADTS_HEADER_SIZE;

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
// Syncword and layer 0 at `p`: the fields are read, whatever aac_frame_length says.
bool read_adts_fields(const uint8_t *p, size_t n, AdtsFrameHeader &header);
// A plausible header: the fields, and a frame length that covers the header.
bool parse_adts_header(const uint8_t *p, size_t n, AdtsFrameHeader &header);
// Two headers of the same stream: same ID, sampling index and channel configuration.
bool adts_headers_agree(const AdtsFrameHeader &a, const AdtsFrameHeader &b);
// Sampling frequency for an index, 0 for the reserved ones.
int adts_sample_rate(int sampling_frequency_index);

// Where a search for a frame start ended.
enum class AdtsSearch {
    Found,     // `at` starts a frame
    NeedMore,  // `at` may start one: the bytes to tell end at `n`
    None,      // no frame starts in the bytes
};
struct AdtsSearchResult {
    AdtsSearch kind = AdtsSearch::None;
    size_t at = 0;
};

// Whether `at` starts a frame: a plausible header that a second one, agreeing with it,
// follows at its aac_frame_length (see find_adts_frame).
AdtsSearch judge_adts_position(const uint8_t *p, size_t n, size_t at, bool stream_ends);
// First position at or after `from` that starts a frame: a plausible header that a second
// one, agreeing with it, follows at its aac_frame_length. When `stream_ends` the bytes are
// the rest of the stream, and a frame that ends the stream needs no header after it.
AdtsSearchResult find_adts_frame(const uint8_t *p, size_t n, size_t from, bool stream_ends);
// Frames that `n` damaged bytes held when they are a run of frames whose headers look like
// `model` (a good header: its first 28 bits differ in at most a few bits, as after bit
// errors in the syncword, layer, sampling index or channel configuration) and whose
// aac_frame_length fields end exactly at `n`; 0 when they are not.
size_t count_damaged_adts_frames(const uint8_t *p, size_t n, const uint8_t *model);
// Start of the first ADTS frame in `p` (a frame cut by the end of `p` counts); NO_SYNC
// when there is none.
size_t find_first_adts_frame(const uint8_t *p, size_t n);

}  // namespace vedover::host
