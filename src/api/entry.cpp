// The library's only export.
#include "api/decoder.h"
#include "common/messages.h"

extern "C" VEDOVER_API int32_t DaRozirEvarad(void **handle, int32_t operation, void *record,
                                             char *message) {
    using namespace vedover;
    if ((operation == DECODER_OPEN || operation == DECODER_DECODE || operation == DECODER_OPEN_MULTICHANNEL ||
         operation == DECODER_GET_FACTS) &&
        record == nullptr) {
        write_text(message, msg::NO_RECORD);
        return 1;
    }
    switch (operation) {
    case DECODER_OPEN:
        return open_stream(handle, *static_cast<StreamInfo *>(record), message, false);
    case DECODER_OPEN_MULTICHANNEL:
        return open_stream(handle, *static_cast<StreamInfo *>(record), message, true);
    case DECODER_DECODE:
        return decode_frame(handle, *static_cast<FrameIo *>(record), message);
    case DECODER_CLOSE:
        return close_stream(handle);
    case DECODER_GET_FACTS:
        return read_stream_facts(handle, *static_cast<StreamFacts *>(record), message);
    default:
        return 0;
    }
}
