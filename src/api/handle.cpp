#include "api/decoder.h"

namespace vedover {

DecoderState TheDecoder;

namespace {
bool StreamOpen;  // a successful open that no later open has undone
}

void mark_stream_open(bool open) { StreamOpen = open; }

DecoderState *stream_from_handle(void **handle) {
    if (handle == nullptr || *handle != &TheDecoder || !StreamOpen) return nullptr;
    return &TheDecoder;
}

int32_t close_stream(void **handle) {
    if (handle == nullptr || *handle == nullptr) return 0;
    // a value that is not ours is left alone and never dereferenced
    if (*handle != &TheDecoder) return 1;
    *handle = nullptr;
    return 0;
}


}  // namespace vedover
