// Stream headers: ADTS (before every frame), ADIF (once), and the MP4 esds payload.
#pragma once

#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover {

extern const int32_t sampling_frequencies[16];

// 0 success, 1 failure (no message written).
int32_t read_adts_header(DecoderState &state, AdtsHeader &header);
// 0 success, 1 failure (no message written).
int32_t read_adif_header(DecoderState &state, AdifHeader &header, ProgramConfig &pce);
// 0 success, 1 failure with a message in `message`.
int32_t read_esds(DecoderState &state, StreamInfo &info, char *message);

}  // namespace vedover
