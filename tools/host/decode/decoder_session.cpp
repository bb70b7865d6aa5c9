// SPDX-License-Identifier: BSD-2-Clause
#include "host/decode/decoder_session.h"

#include <climits>

namespace vedover::host {

namespace {

// Sizes reach the library as int32_t. A plain cast of 3000000000 bytes would come out negative, so
// anything above INT32_MAX is passed as 2147483647.
int32_t as_size(size_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size); }

// The message buffer as text, without the trailing newline some messages carry.
std::string take_message(DecoderSession &session) {
    // Ends the text inside the buffer even if a call filled it to the last byte, since the string
    // is built up to the first zero.
    session.message[sizeof session.message - 1] = '\0';
    std::string text = session.message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    session.message[0] = '\0';
    return text;
}

// The multichannel open. A stream already open is opened again the way it was; a fresh one
// tries the multichannel operation, which an older library ignores (the handle stays null).
bool open_multichannel(DecoderSession &session, const uint8_t *input, size_t size, bool raw_stream, bool &ok) {
    // A handle opened by the plain or the requested open is left to that way. `ok` is not touched
    // here, so only a true return makes it meaningful.
    if (session.handle != nullptr && (!session.multichannel || session.requested)) return false;
    StreamInfo record{};
    record.raw_stream = raw_stream ? 1 : 0;
    record.input = input;
    record.input_size = as_size(size);
    ok = session.entry(&session.handle, DECODER_OPEN_MULTICHANNEL, &record, session.message) == 0;
    // Success with a null handle means the operation is unknown, so the caller falls back. A
    // refusal goes on and returns true with `ok` false, which ends the attempts.
    if (ok && session.handle == nullptr) return false;
    session.multichannel = true;
    session.info = record;
    StreamFacts facts{};
    const bool told = ok && session.entry(&session.handle, DECODER_GET_FACTS, &facts, session.message) == 0;
    session.channel_mask = told ? facts.channel_mask : 0;
    return true;
}

// The open that says what the host takes (more channels, SBR at the full rate). A library
// older than the operation leaves the handle null: false, and the caller opens another way.
bool open_requested(DecoderSession &session, const uint8_t *input, size_t size, bool raw_stream, bool &ok) {
    // Without accept_sbr this open is never tried. A handle that came from another open is not
    // reopened here either.
    if (!session.accept_sbr || (session.handle != nullptr && !session.requested)) return false;
    OpenRequest request{};
    request.record_size = sizeof request;
    request.input_kind = raw_stream ? INPUT_RAW : INPUT_ESDS;
    request.input = input;
    request.input_size = as_size(size);
    request.accept = VEDOVER_ACCEPT_MULTICHANNEL | VEDOVER_ACCEPT_SBR | (session.accept_ps_stereo ? VEDOVER_ACCEPT_PS_STEREO : 0u);
    ok = session.entry(&session.handle, DECODER_OPEN_STREAM, &request, session.message) == 0;
    if (ok && session.handle == nullptr) return false;
    session.requested = true;
    session.multichannel = true;
    // The stream's description comes back inside the request, where the other two opens pass a
    // StreamInfo record directly.
    session.info = request.info;
    StreamFacts facts{};
    const bool told = ok && session.entry(&session.handle, DECODER_GET_FACTS, &facts, session.message) == 0;
    session.channel_mask = told ? facts.channel_mask : 0;
    return true;
}

}  // namespace

bool open_decoder(DecoderSession &session, const uint8_t *input, size_t size, bool raw_stream,
                  std::string &message) {
    session.message[0] = '\0';
    bool ok = false;
    // Each attempt returns true once it has settled the open, accepted or refused, with the
    // outcome in `ok`. The plain open runs only when both return false.
    if (!open_requested(session, input, size, raw_stream, ok) && !open_multichannel(session, input, size, raw_stream, ok)) {
        session.info = StreamInfo{};
        session.info.raw_stream = raw_stream ? 1 : 0;
        session.info.input = input;
        session.info.input_size = as_size(size);
        session.channel_mask = 0;
        ok = session.entry(&session.handle, DECODER_OPEN, &session.info, session.message) == 0;
    }
    message = take_message(session);
    if (!ok && message.empty()) message = "the decoder refused the stream";
    return ok;
}

bool decode_chunk(DecoderSession &session, const uint8_t *input, size_t size, int16_t *pcm, FrameIo &io,
                  std::string &message) {
    // Clears what the previous chunk left, so consumed_bytes cannot carry over from it.
    io = FrameIo{};
    io.input = input;
    io.input_size = as_size(size);
    io.pcm = pcm;
    session.message[0] = '\0';
    const bool ok = session.entry(&session.handle, DECODER_DECODE, &io, session.message) == 0;
    message = take_message(session);
    if (!ok && message.empty()) message = "decoding failed";
    // Stays 0 when the chunk decoded or when the query below fails, so a code never outlives the
    // call it belongs to.
    session.failure_code = 0;
    StreamFactsEx facts{};
    facts.record_size = sizeof facts;
    // The query gets its own buffer, which leaves the session's message empty after take_message.
    char ignored[VEDOVER_MESSAGE_SIZE];
    // a library without the operation leaves the record as it is
    if (!ok && session.entry(&session.handle, DECODER_GET_STREAM_FACTS, &facts, ignored) == 0)
        session.failure_code = facts.last_failure_code;
    return ok;
}

StreamFacts stream_facts(DecoderSession &session) {
    StreamFacts facts{};
    // A failed call may have written part of the record, so it is zeroed again as a whole.
    if (session.entry(&session.handle, DECODER_GET_FACTS, &facts, session.message) != 0) facts = StreamFacts{};
    session.message[0] = '\0';
    return facts;
}

StreamFactsEx stream_facts_ex(DecoderSession &session) {
    StreamFactsEx facts{};
    facts.record_size = sizeof facts;
    if (session.entry(&session.handle, DECODER_GET_STREAM_FACTS, &facts, session.message) != 0) facts = StreamFactsEx{};
    // The reset above also clears the size, so it is set again and holds on both paths.
    facts.record_size = sizeof facts;
    session.message[0] = '\0';
    return facts;
}

// A second call finds a null handle and does nothing. Clearing both flags lets the next open start
// from the first attempt again, while the accept_* choices are kept.
void close_decoder(DecoderSession &session) {
    if (session.handle != nullptr) session.entry(&session.handle, DECODER_CLOSE, nullptr, session.message);
    session.handle = nullptr;
    session.multichannel = false;
    session.requested = false;
}

}  // namespace vedover::host
