/* SPDX-License-Identifier: BSD-2-Clause */
/* One context taken and returned 2^16 times and more, through the public header only: no
 * handle value comes back, and a stale copy (the first handle, the last one) never reaches the
 * stream now in the context, on 32-bit targets as on 64-bit ones.
 * Usage: test_handle_reuse */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vedover.h"

enum { REUSES = (1 << 16) + 16 };

/* A whole ADTS frame (44.1 kHz stereo) with nothing but ID_END: it decodes through a live
 * handle. */
static const uint8_t FRAME[8] = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x1F, 0xFC, 0xE0};
static uintptr_t issued[REUSES];
static int failures;

static void fail(const char *what, int round) {
    if (failures++ < 10) fprintf(stderr, "FAIL: %s (round %d)\n", what, round);
}

/* A stale copy is refused by every operation and changes nothing. */
static void expect_stale(void *value, void *live, int round) {
    char message[VEDOVER_MESSAGE_SIZE] = "";
    int16_t pcm[2048];
    FrameIo io = {FRAME, (int32_t)sizeof FRAME, pcm, -1, -1};
    StreamFacts facts;
    void *handle = value;
    if (DaRozirEvarad(&handle, DECODER_DECODE, &io, message) != 1) fail("stale decode accepted", round);
    if (DaRozirEvarad(&handle, DECODER_GET_FACTS, &facts, message) != 1) fail("stale facts accepted", round);
    if (DaRozirEvarad(&handle, DECODER_CLOSE, NULL, NULL) != 1) fail("stale close accepted", round);
    if (handle != value) fail("stale handle variable changed", round);
    handle = live;
    if (DaRozirEvarad(&handle, DECODER_GET_FACTS, &facts, message) != 0) fail("live stream closed by a stale copy", round);
    if (DaRozirEvarad(&handle, DECODER_DECODE, &io, message) != 0) fail("live stream does not decode", round);
}

static int compare(const void *a, const void *b) {
    const uintptr_t x = *(const uintptr_t *)a, y = *(const uintptr_t *)b;
    return x < y ? -1 : x > y;
}

int main(void) {
    char message[VEDOVER_MESSAGE_SIZE] = "";
    void *first = NULL, *previous = NULL;
    for (int round = 0; round < REUSES; ++round) {
        StreamInfo info;
        memset(&info, 0, sizeof info);
        info.raw_stream = 1;
        info.input = FRAME;
        info.input_size = (int32_t)sizeof FRAME;
        void *handle = NULL;
        if (DaRozirEvarad(&handle, DECODER_OPEN, &info, message) != 0 || handle == NULL) {
            fail(message, round);
            break;
        }
        issued[round] = (uintptr_t)handle;
        if (round == 0) first = handle;
        if (round > 0) {
            expect_stale(first, handle, round);
            expect_stale(previous, handle, round);
        }
        previous = handle;
        DaRozirEvarad(&handle, DECODER_CLOSE, NULL, NULL);
    }
    qsort(issued, REUSES, sizeof issued[0], compare);
    for (int k = 1; k < REUSES; ++k)
        if (issued[k] == issued[k - 1]) fail("a handle value issued twice", k);
    if (failures != 0) return 1;
    printf("%d opens of one context: every handle new, every stale copy refused (%d-bit handles)\n", REUSES,
           (int)(sizeof(void *) * 8));
    return 0;
}
