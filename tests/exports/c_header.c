/* SPDX-License-Identifier: BSD-2-Clause */
/* The public header from C: records laid out as documented, open and close through the one
   exported function. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "vedover.h"

/* Builds the public header as C and runs one open and one close through it. Each check returns 1
   at once, so ok is printed only after the record order, the open and the close have all passed. */
int main(void) {
    static const uint8_t esds[] = {0x65, 0x73, 0x64, 0x73, 0, 0, 0, 0, 0x03, 0x16, 0x00, 0x01, 0x00,
                                   0x04, 0x11, 0x40, 0x15, 0x00, 0x06, 0x00, 0x00, 0x01, 0x77, 0x00,
                                   0x00, 0x01, 0x77, 0x00, 0x05, 0x02, 0x11, 0x90};
    void *handle = NULL;
    char message[VEDOVER_MESSAGE_SIZE] = {0};
    StreamInfo info;
    memset(&info, 0, sizeof info);
    info.raw_stream = 0;
    info.input = esds;
    info.input_size = (int32_t)sizeof esds;
    /* Only the order of the fields is compared, not their exact offsets, so the check holds for
       any pointer size. */
    if (offsetof(StreamInfo, input_size) <= offsetof(StreamInfo, input) ||
        offsetof(FrameIo, consumed_bytes) <= offsetof(FrameIo, output_bytes)) {
        puts("record layout");
        return 1;
    }
    if (DaRozirEvarad(&handle, DECODER_OPEN, &info, message) != 0 || handle == NULL ||
        info.sample_rate != 48000 || info.channels != 2 || info.format != STREAM_ESDS) {
        printf("open failed: %s\n", message);
        return 1;
    }
    /* Closing needs neither a record nor a message buffer, and must set the caller's handle back
       to NULL. */
    if (DaRozirEvarad(&handle, DECODER_CLOSE, NULL, NULL) != 0 || handle != NULL) return 1;
    puts("ok");
    return 0;
}
