// Open, decode and close behind the exported entry point. Each returns the entry point's
// result: 0 success, 1 failure (open and decode then leave a message).
#pragma once

#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover {

inline constexpr int32_t MIN_MESSAGE_SIZE = 128;

int32_t open_stream(void **handle, StreamInfo &info, char *message);
int32_t decode_frame(void **handle, FrameIo &io, char *message);
int32_t close_stream(void **handle);

// The stream behind a handle variable, or null when the variable holds anything but the
// state of a successful open.
DecoderState *stream_from_handle(void **handle);
void mark_stream_open(bool open);

// Writes a fixed or formatted text into the host's message buffer.
void write_message(char *message, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace vedover
