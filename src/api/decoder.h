// Open, decode and close behind the exported entry point. Each returns the entry point's
// result: 0 success, 1 failure (open and decode then leave a message).
#pragma once

#include "bitstream/bit_reader.h"
#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover {

int32_t open_stream(void **handle, StreamInfo &info, char *message);
int32_t decode_frame(void **handle, FrameIo &io, char *message);
int32_t close_stream(void **handle);

// The stream behind a handle variable, or null when the variable holds anything but the
// state of a successful open.
DecoderState *stream_from_handle(void **handle);
void mark_stream_open(bool open);

}  // namespace vedover
