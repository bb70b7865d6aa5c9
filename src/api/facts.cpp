// SPDX-License-Identifier: BSD-2-Clause
// What the library is and what a stream met: for hosts that tell their users.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "api/decoder.h"
#include "common/messages.h"

namespace vedover {

int32_t read_stream_facts(void **handle, StreamFacts &facts, char *message) {
    facts = StreamFacts{};
    facts.version_major = VEDOVER_VERSION_MAJOR;
    facts.version_minor = VEDOVER_VERSION_MINOR;
    facts.version_patch = VEDOVER_VERSION_PATCH;
    if (handle == nullptr || *handle == nullptr) return 0;  // the version alone
    const DecoderState *state = stream_from_handle(handle);
    if (state == nullptr) {
        write_text(message, msg::INVALID_HANDLE);
        return 1;
    }
    facts.frames_decoded = state->history.frame_counter;
    facts.sbr_payloads_seen = state->history.sbr_payloads_seen;
    facts.channel_mask = state->config.channel_mask;
    return 0;
}

namespace {

int32_t fill_stream_facts_ex(void **handle, StreamFactsEx &ex, char *message) {
    if (read_stream_facts(handle, ex.facts, message) != 0) return 1;
    const DecoderState *state = stream_from_handle(handle);
    if (state == nullptr) return 0;  // no stream: the version alone
    const bool full_rate = state->sbr.active != 0;
    ex.output_sample_rate = full_rate ? 2 * state->config.sample_rate : state->config.sample_rate;
    ex.output_channels = state->config.output_channels;
    ex.samples_per_frame = full_rate ? SBR_OUTPUT_LENGTH : FRAME_LENGTH;
    ex.tools_active = full_rate ? VEDOVER_TOOL_SBR : 0;
    if (state->ps.active || state->config.stereo_from_open) ex.tools_active |= VEDOVER_TOOL_PS;
    ex.sbr_frames_concealed = state->sbr.frames_concealed;
    ex.ps_frames_concealed = state->ps.frames_concealed;
    ex.last_failure_class = state->last_failure.failure_class;
    ex.last_failure_code = state->last_failure.code;
    ex.ps_payloads_seen = state->history.ps_payloads_seen;
    return 0;
}

}  // namespace

static_assert(offsetof(StreamFactsEx, ps_payloads_seen) == VEDOVER_STREAM_FACTS_EX_V1_SIZE,
              "the first version of StreamFactsEx ends where the second one's fields begin");

// A record of the first version gets the fields of the first version; a longer one (a newer
// header's) keeps the bytes past this library's record as they are.
int32_t read_stream_facts_ex(void **handle, void *record, char *message) {
    const int32_t size = record_size_of(record);
    if (size < VEDOVER_STREAM_FACTS_EX_V1_SIZE) {
        write_message(message, msg::RECORD_SIZE, static_cast<int>(size), VEDOVER_STREAM_FACTS_EX_V1_SIZE);
        return 1;
    }
    StreamFactsEx ex{};
    ex.record_size = size;
    const int32_t result = fill_stream_facts_ex(handle, ex, message);
    std::memcpy(record, &ex, std::min(static_cast<size_t>(size), sizeof ex));
    return result;
}

}  // namespace vedover
