// SPDX-License-Identifier: BSD-2-Clause
// One stream of the decoder library, driven through its entry point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vedover.h"

namespace vedover::host {

// The library's entry point, or a stand-in with the same contract.
using EntryPoint = int32_t (*)(void **handle, int32_t operation, void *record, char *message);

// Samples per channel in a decoded frame: of the core, and of HE-AAC at the full rate.
inline constexpr int FRAME_SAMPLES = 1024;
inline constexpr int MAX_FRAME_SAMPLES = 2048;
inline constexpr int MAX_OUTPUT_CHANNELS = 8;

struct DecoderSession {
    EntryPoint entry = nullptr;
    void *handle = nullptr;
    StreamInfo info{};
    uint32_t channel_mask = 0;  // speakers of the output channels (0: the library does not say)
    bool multichannel = false;  // the handle comes from DECODER_OPEN_MULTICHANNEL (or DECODER_OPEN_STREAM)
    bool accept_sbr = false;    // set before open: ask for HE-AAC at the full rate
    bool accept_ps_stereo = true;  // with accept_sbr: ask for stereo from a mono core (HE-AAC v2)
    bool requested = false;     // the handle comes from DECODER_OPEN_STREAM
    int32_t failure_code = 0;   // VEDOVER_FAIL_* of the last decode call (0: it decoded, or not told)
    char message[2 * VEDOVER_MESSAGE_SIZE] = {};
};

// Opens a stream on `input` (raw ADTS/ADIF, or an esds box from its type on), with up to
// MAX_OUTPUT_CHANNELS channels; a library without the multichannel open is opened the
// two-channel way (and the mask is 0). With accept_sbr the stream is opened to decode
// HE-AAC at the full rate, where the library can. On
// success `message` holds any warning open left (without its trailing newline); on
// failure, the reason.
bool open_decoder(DecoderSession &session, const uint8_t *input, size_t size, bool raw_stream,
                  std::string &message);
// Decodes one chunk into `pcm` (room for MAX_OUTPUT_CHANNELS x MAX_FRAME_SAMPLES samples).
bool decode_chunk(DecoderSession &session, const uint8_t *input, size_t size, int16_t *pcm, FrameIo &io,
                  std::string &message);
// What the library met in the stream so far (all zero from a library without the
// operation).
StreamFacts stream_facts(DecoderSession &session);
// What the library writes now and what it concealed (all zero from a library without the
// operation).
StreamFactsEx stream_facts_ex(DecoderSession &session);
void close_decoder(DecoderSession &session);

}  // namespace vedover::host
