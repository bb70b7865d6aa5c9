// Open, decode and close behind the exported entry point. Each returns the entry point's
// result: 0 success, 1 failure (open and decode then leave a message).
#pragma once

#include "bitstream/bit_reader.h"
#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover {

// `multichannel`: up to MAX_CHANNELS channels in any layout (DECODER_OPEN_MULTICHANNEL);
// else at most two front channels.
int32_t open_stream(void **handle, StreamInfo &info, char *message, bool multichannel);
int32_t decode_frame(void **handle, FrameIo &io, char *message);
int32_t close_stream(void **handle);
// The library's version, and what the stream behind a live handle met so far.
int32_t read_stream_facts(void **handle, StreamFacts &facts, char *message);

// ---- the pool of contexts (handle.cpp) ----------------------------------------------------
int32_t pool_size();
// The slot a handle variable names while it is live, else -1 (null, closed, re-used since,
// never issued); nothing is read through the value.
int32_t live_slot(void *const *handle);
// Takes a free slot (-1: all are taken), or returns a taken one to the pool.
int32_t take_slot();
void release_slot(int32_t slot);
DecoderState &context_of_slot(int32_t slot);
// Holds the kernels of every stream opened from now on at or below `cap` (never above the
// build's cap); for the suite and the benchmarks, which run each path in turn.
void set_cpu_cap(CpuPath cap);
// The path a stream opened now takes: the machine's best, held to the cap.
CpuPath cpu_path_for_open();
// The handle value of a taken slot.
void *handle_of_slot(int32_t slot);
// The stream behind a handle variable, or null when it holds no live handle.
DecoderState *stream_from_handle(void *const *handle);

}  // namespace vedover
