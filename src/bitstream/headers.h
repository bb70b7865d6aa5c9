// SPDX-License-Identifier: BSD-2-Clause
// Stream headers: ADTS (before every frame), ADIF (once), and the MP4 esds payload.
#pragma once

#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover {

extern const int32_t sampling_frequencies[16];

// Input bytes to offer per frame: bit_rate x 128 / sample_rate + slack, in 64 bits.
// sample_rate must not be 0.
int32_t bytes_per_frame(int64_t bit_rate, int32_t sample_rate, int32_t slack);

// Bytes of the ID3v2 tags at the start of a raw stream (each header, body and footer), 0 when
// it starts with none; they may run past `size`.
int64_t id3v2_tags_length(const uint8_t *input, int32_t size);

// Fails without a message.
Status read_adts_header(DecoderState &state, AdtsHeader &header);
// Fails without a message.
Status read_adif_header(DecoderState &state, AdifHeader &header, ProgramConfig &pce);
// A failure leaves its message in `message` and its reason in the reader's error record.
Status read_esds(DecoderState &state, StreamInfo &info, char *message);
// A bare AudioSpecificConfig (MP4 extradata, Matroska CodecPrivate): as the esds payload's,
// without the descriptors around it and without a bit rate.
Status read_bare_audio_config(DecoderState &state, StreamInfo &info, char *message);

}  // namespace vedover
