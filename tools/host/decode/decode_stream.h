// SPDX-License-Identifier: BSD-2-Clause
// Decoding one input to PCM: open, feed the frames, replace failed frames by silence,
// trim an MP4 track to its edit list, write WAV or raw output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/decode/decoder_session.h"
#include "host/output/pcm_format.h"

namespace vedover::host {

// Exit statuses of the command-line decoder.
enum Status : int {
    STATUS_OK = 0,
    STATUS_INPUT_ERROR = 1,    // an input cannot be read or opened (or an output written)
    STATUS_USAGE = 2,
    STATUS_FRAMES_FAILED = 3,  // some frames were replaced by silence
    // 128 + the signal: interrupted by SIGINT (130) or SIGTERM (143), see interrupt.h
};
// The status of a run over several inputs: an interrupt outranks an input error, which
// outranks failed frames.
int combine_status(int a, int b);

// Lines about failed frames per input before only the summary is left to tell.
inline constexpr uint64_t DEFAULT_FRAME_REPORTS = 10;
inline constexpr uint64_t EVERY_FRAME_REPORT = UINT64_MAX;

struct DecodeSettings {
    OutputFormat format = OutputFormat::Wav;
    bool all_frames = false;  // write every decoded frame, ignoring an MP4 edit list
    std::string output;       // path, or "-" for standard output
    bool overwrite = false;   // replace an existing regular file
    uint64_t frame_reports = DEFAULT_FRAME_REPORTS;  // failed frames told one by one
    bool verbose = false;     // also tell what is odd in the input but loses no audio
    bool downmix_stereo = false;  // mix any layout to two channels (downmix.h)
    int track = -1;           // audio track of a container, from 0; -1: the first AAC track that opens
    bool core_only = false;   // HE-AAC: the AAC-LC core at its rate, not the full rate
};

struct DecodeProgress {
    double fraction = -1;          // of the input, -1 when unknown
    uint64_t decoded_samples = 0;  // per channel
    int sample_rate = 0;
};

struct DecodeEvents {
    std::function<void(const std::string &)> message;  // one line, no newline
    std::function<void(const DecodeProgress &)> progress;
};

struct DecodeResult {
    int status = STATUS_OK;
    uint64_t frames = 0;          // decode calls, failed ones included, and lost frames
    uint64_t failed_frames = 0;
    uint64_t lost_frames = 0;     // held by damaged bytes the feeder stepped over: silence
    uint64_t damaged_bytes = 0;   // skipped between frames after the stream started
    uint64_t written_samples = 0;  // per channel
    uint64_t skipped_bytes = 0;    // junk before the first frame and damage between frames
    uint64_t tag_bytes = 0;        // tags (ID3, APE, Lyrics3) around and between the frames
    bool truncated = false;        // the input ended inside a frame it announced
    bool he_aac = false;           // SBR (HE-AAC) signalled or met
    bool full_rate = false;        // ... and decoded at the full rate (else only its AAC-LC core)
    int sbr_frames_concealed = 0;  // frames whose SBR data was damaged: their high band concealed
    int sample_rate = 0;
    int channels = 0;
};

// Decodes `input` ("-" = standard input) to `settings.output`. A frame that fails is
// written as silence and reported through `events.message` with its number (from 0), up
// to `settings.frame_reports` of them; a summary line follows when any failed. The same
// decoder goes on after a failure (a failed call costs only itself). Frames that damaged
// bytes between ADTS frames held are lost: silence for each, told on the same terms. The feeder (feeder.h) says how the stream goes
// on after a failed frame; an ADIF stream cannot and ends there. A truncated input is
// one warning and status 3; an input without a single frame is an input error. A write
// error removes a file output. After SIGINT or SIGTERM (interrupt.h) the frame being
// decoded is the last one: the output gets its sizes and the status is interrupt_status().
DecodeResult decode_input(EntryPoint entry, const std::string &input, const DecodeSettings &settings,
                          const DecodeEvents &events);

}  // namespace vedover::host
