// SPDX-License-Identifier: BSD-2-Clause
// The library's only export.
#include "api/decoder.h"
#include "common/messages.h"

namespace {

// True for the operations whose record is dereferenced or passed on below; a new operation that
// reads its record must be added here too. DECODER_CLOSE and unknown operations may come with a
// null record.
bool takes_record(int32_t operation) {
    return operation == DECODER_OPEN || operation == DECODER_DECODE || operation == DECODER_OPEN_MULTICHANNEL ||
           operation == DECODER_GET_FACTS || operation == DECODER_OPEN_STREAM ||
           operation == DECODER_GET_STREAM_FACTS;
}

}  // namespace

extern "C" VEDOVER_API int32_t DaRozirEvarad(void **handle, int32_t operation, void *record,
                                             char *message) {
    using namespace vedover;
    // Must come before the switch, whose cases form references from the record.
    if (takes_record(operation) && record == nullptr) {
        write_text(message, msg::NO_RECORD);
        return 1;
    }
    // The class and code of a failed open are dropped for these two operations; their caller gets
    // the result 1 and the message.
    Failure ignored{};
    switch (operation) {
    case DECODER_OPEN:
    case DECODER_OPEN_MULTICHANNEL: {
        StreamInfo &info = *static_cast<StreamInfo *>(record);
        // today's hosts: any raw_stream but 0 is a raw stream
        OpenOptions options{info.raw_stream != 0 ? INPUT_RAW : INPUT_ESDS, 0};
        if (operation == DECODER_OPEN_MULTICHANNEL) options.accept = VEDOVER_ACCEPT_MULTICHANNEL;
        return open_stream(handle, info, options, message, ignored);
    }
    case DECODER_OPEN_STREAM:
        // Passed on untyped, since its size is checked before its other fields are read.
        return open_from_request(handle, record, message);
    case DECODER_DECODE:
        return decode_frame(handle, *static_cast<FrameIo *>(record), message);
    case DECODER_CLOSE:
        return close_stream(handle);
    case DECODER_GET_FACTS:
        return read_stream_facts(handle, *static_cast<StreamFacts *>(record), message);
    case DECODER_GET_STREAM_FACTS:
        return read_stream_facts_ex(handle, record, message);
    // An unknown operation reports success and touches neither handle, record nor message.
    default:
        return 0;
    }
}
