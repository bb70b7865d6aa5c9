// Open, decode and close behind the exported entry point.
#pragma once

#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover {

int32_t open_stream(void **handle, StreamInfo &info, char *message);
int32_t decode_frame(void **handle, FrameIo &io, char *message);
void close_stream(void **handle);

}  // namespace vedover
