// What the library is and what a stream met: for hosts that tell their users.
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

}  // namespace vedover
