#include "host/decode/decoder_session.h"

#include <climits>

namespace vedover::host {

namespace {

int32_t as_size(size_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size); }

// The message buffer as text, without the trailing newline some messages carry.
std::string take_message(DecoderSession &session) {
    session.message[sizeof session.message - 1] = '\0';
    std::string text = session.message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    session.message[0] = '\0';
    return text;
}

// The multichannel open. A stream already open is opened again the way it was; a fresh one
// tries the multichannel operation, which an older library ignores (the handle stays null).
bool open_multichannel(DecoderSession &session, const uint8_t *input, size_t size, bool raw_stream, bool &ok) {
    if (session.handle != nullptr && !session.multichannel) return false;
    StreamInfo record{};
    record.raw_stream = raw_stream ? 1 : 0;
    record.input = input;
    record.input_size = as_size(size);
    ok = session.entry(&session.handle, DECODER_OPEN_MULTICHANNEL, &record, session.message) == 0;
    if (ok && session.handle == nullptr) return false;
    session.multichannel = true;
    session.info = record;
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
    if (!open_multichannel(session, input, size, raw_stream, ok)) {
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
    io = FrameIo{};
    io.input = input;
    io.input_size = as_size(size);
    io.pcm = pcm;
    session.message[0] = '\0';
    const bool ok = session.entry(&session.handle, DECODER_DECODE, &io, session.message) == 0;
    message = take_message(session);
    if (!ok && message.empty()) message = "decoding failed";
    session.failure_code = 0;
    StreamFactsEx facts{};
    facts.record_size = sizeof facts;
    char ignored[VEDOVER_MESSAGE_SIZE];
    // a library without the operation leaves the record as it is
    if (!ok && session.entry(&session.handle, DECODER_GET_STREAM_FACTS, &facts, ignored) == 0)
        session.failure_code = facts.last_failure_code;
    return ok;
}

StreamFacts stream_facts(DecoderSession &session) {
    StreamFacts facts{};
    if (session.entry(&session.handle, DECODER_GET_FACTS, &facts, session.message) != 0) facts = StreamFacts{};
    session.message[0] = '\0';
    return facts;
}

void close_decoder(DecoderSession &session) {
    if (session.handle != nullptr) session.entry(&session.handle, DECODER_CLOSE, nullptr, session.message);
    session.handle = nullptr;
    session.multichannel = false;
}

}  // namespace vedover::host
