/*
 * Drives a decoder through one entry function that takes the session's handle, a command code,
 * that command's structure and a message buffer, and returns 0 on success. All calls share the
 * handle and the buffer, so a session is opened first and closed last, and old text is cleared
 * before opening or decoding.
 */
#include "host/decoder_session.h"

#include <climits>

namespace vedover::host {

namespace {

// Clamps instead of casting, since a size above INT32_MAX could turn negative; the decoder is then
// offered only the first 2147483647 bytes.
int32_t as_size(size_t size) { return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size); }

// The message buffer as text, without the trailing newline some messages carry.
std::string take_message(DecoderSession &session) {
    // Terminates the text inside the buffer even if the decoder filled it to the last byte.
    session.message[sizeof session.message - 1] = '\0';
    std::string text = session.message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    session.message[0] = '\0';
    return text;
}

}  // namespace

bool open_decoder(DecoderSession &session, const uint8_t *input, size_t size, bool raw_stream,
                  std::string &message) {
    session.info = StreamInfo{};
    session.info.raw_stream = raw_stream ? 1 : 0;
    session.info.input = input;
    session.info.input_size = as_size(size);
    session.message[0] = '\0';
    const bool ok = session.entry(&session.handle, DECODER_OPEN, &session.info, session.message) == 0;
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
    return ok;
}

StreamFacts stream_facts(DecoderSession &session) {
    StreamFacts facts{};
    // A failed query may have written some fields, so all are reset.
    if (session.entry(&session.handle, DECODER_GET_FACTS, &facts, session.message) != 0) facts = StreamFacts{};
    session.message[0] = '\0';
    return facts;
}

void close_decoder(DecoderSession &session) {
    if (session.handle != nullptr) session.entry(&session.handle, DECODER_CLOSE, nullptr, session.message);
    // A second close then does nothing.
    session.handle = nullptr;
}

}  // namespace vedover::host
