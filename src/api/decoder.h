// SPDX-License-Identifier: BSD-2-Clause
// Open, decode and close behind the exported entry point. Each returns the entry point's
// result: 0 success, 1 failure (open and decode then leave a message).
#pragma once

#include "bitstream/bit_reader.h"
#include "common/decoder_state.h"
#include "vedover.h"

namespace vedover {

// How a stream opens: what its input holds (INPUT_*) and what the host accepts
// (VEDOVER_ACCEPT_*; with VEDOVER_ACCEPT_MULTICHANNEL up to MAX_CHANNELS channels in any
// layout, else at most two front channels).
struct OpenOptions {
    int32_t input_kind;
    uint32_t accept;
};

// A failed open leaves its class and code in `failure`.
int32_t open_stream(void **handle, StreamInfo &info, const OpenOptions &options, char *message,
                    Failure &failure);
// DECODER_OPEN_STREAM: the request's record_size is checked before anything else is read.
int32_t open_from_request(void **handle, void *record, char *message);
int32_t decode_frame(void **handle, FrameIo &io, char *message);
int32_t close_stream(void **handle);
// The library's version, and what the stream behind a live handle met so far.
int32_t read_stream_facts(void **handle, StreamFacts &facts, char *message);
// DECODER_GET_STREAM_FACTS, with the record_size check.
int32_t read_stream_facts_ex(void **handle, void *record, char *message);

// The class of a VEDOVER_FAIL_* code, by its range; FAILURE_NONE for 0.
inline int32_t failure_class_of(int32_t code) {
    if (code <= 0) return FAILURE_NONE;
    if (code < 32) return FAILURE_CALL;
    return code < 64 ? FAILURE_DAMAGE : FAILURE_UNSUPPORTED;
}
inline Failure failure_of(int32_t code) { return Failure{failure_class_of(code), code}; }
// The size a record that carries its size says it has (its first four bytes).
int32_t record_size_of(const void *record);

// ---- the pool of contexts (handle.cpp) ----------------------------------------------------
int32_t pool_size();
// The slot a handle variable names while it is live, else -1 (null, closed, re-used since,
// never issued); nothing is read through the value.
int32_t live_slot(void *const *handle);
// Takes a free slot (-1: all are taken), or returns a taken one to the pool.
int32_t take_slot();
void release_slot(int32_t slot);
DecoderState &context_of_slot(int32_t slot);
// How often one slot is taken before it retires (its handles would no longer be new).
uint32_t slot_issue_limit();
// For the suite: a free slot as if it had been taken `issues` times.
void set_slot_issues(int32_t slot, uint32_t issues);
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
