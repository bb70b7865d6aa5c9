/* SPDX-License-Identifier: BSD-2-Clause */
/* Many streams at once through the public header, as a C host uses them: streams decoded in
 * turn frame by frame, streams on their own threads, and the pool's limits and handle checks.
 * Usage: test_many_streams VECTOR_DIR [interleaved|threads|handles|stack] (no mode: the first
 * three; stack measures the library's stack use and is meaningless under the sanitizers). */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vedover.h"

#ifndef VEDOVER_POOL_SIZE
#define VEDOVER_POOL_SIZE 16
#endif

enum { STREAMS = 16, MAX_FRAMES = 120, ROUNDS = 3, CHUNK = 1661 };
/* streams open at once: all of them, or as many as a smaller pool holds */
#define OPEN_AT_ONCE (VEDOVER_POOL_SIZE < STREAMS ? VEDOVER_POOL_SIZE : STREAMS)

/* ADTS vectors of different rates, channel counts and tools. */
static const char *const FILES[STREAMS] = {
    "crc_stereo_48k.aac",      "loud_stereo_44k.aac",  "mpeg2_stereo_44k.aac",
    "music_stereo_44k_64k.aac", "rate_8000_1ch.aac",   "rate_11025_1ch.aac",
    "rate_12000_2ch.aac",      "rate_16000_2ch.aac",   "rate_22050_1ch.aac",
    "rate_24000_2ch.aac",      "rate_64000_2ch.aac",   "rate_96000_2ch.aac",
    "speech_mono_16k.aac",     "sweep_stereo_32k.aac", "tone_mono_44k.aac",
    "transients_stereo_48k.aac",
};

typedef struct {
    uint8_t *bytes;
    size_t size;
} File;

/* One stream being decoded: where it stands and what it has produced so far. */
typedef struct {
    const File *file;
    void *handle;
    size_t offset;
    int frames;
    int done;
    uint64_t hash;  /* FNV-1a over every frame's status and PCM */
    int16_t pcm[2 * 2048];
} Stream;

/* HE-AAC streams, decoded at the full rate for the stack measure (the ps/ one in stereo). */
enum { HE_STREAMS = 4 };
static const char *const HE_FILES[HE_STREAMS] = {
    "he/sbr_s24_coupling_amp0.aac", "he/sbr_m24_var_amp0.aac", "he/sbr_m48_96k.aac",
    "ps/ps_m24_34_var.aac",
};
static File he_files[HE_STREAMS];

static File files[STREAMS];
static uint64_t alone[STREAMS];
static int failures;

static void fail(const char *what, int stream, const char *detail) {
    fprintf(stderr, "FAIL: %s (stream %d %s): %s\n", what, stream,
            stream >= 0 ? FILES[stream] : "-", detail ? detail : "");
    ++failures;
}

static File read_file(const char *dir, const char *name) {
    char path[1024];
    File f = {NULL, 0};
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *in = fopen(path, "rb");
    if (!in) return f;
    fseek(in, 0, SEEK_END);
    long n = ftell(in);
    fseek(in, 0, SEEK_SET);
    f.bytes = malloc((size_t)n);
    f.size = fread(f.bytes, 1, (size_t)n, in);
    fclose(in);
    return f;
}

static void mix(uint64_t *h, const void *data, size_t n) {
    const uint8_t *p = data;
    for (size_t i = 0; i < n; ++i) *h = (*h ^ p[i]) * 1099511628211ull;
}

static int open_stream(Stream *s, const File *file, char *message) {
    StreamInfo info;
    memset(&info, 0, sizeof info);
    memset(s, 0, sizeof *s);
    s->file = file;
    s->hash = 14695981039346656037ull;
    info.raw_stream = 1;
    info.input = file->bytes;
    info.input_size = (int32_t)file->size;
    return DaRozirEvarad(&s->handle, DECODER_OPEN, &info, message);
}

/* Decodes the stream's next frame; a failed frame counts too and skips one byte. */
static void decode_next(Stream *s) {
    char message[VEDOVER_MESSAGE_SIZE] = "";
    size_t left = s->file->size - s->offset;
    FrameIo io = {s->file->bytes + s->offset, (int32_t)(left < CHUNK ? left : CHUNK), s->pcm, 0, 0};
    int32_t status = DaRozirEvarad(&s->handle, DECODER_DECODE, &io, message);
    mix(&s->hash, &status, sizeof status);
    if (status == 0) {
        mix(&s->hash, s->pcm, (size_t)io.output_bytes);
        s->offset += io.consumed_bytes > 0 ? (size_t)io.consumed_bytes : 1;
    } else {
        mix(&s->hash, message, strlen(message));
        s->offset += 1;
    }
    if (++s->frames >= MAX_FRAMES || s->offset >= s->file->size) s->done = 1;
}

static void close_stream(Stream *s) { DaRozirEvarad(&s->handle, DECODER_CLOSE, NULL, NULL); }

static uint64_t decode_alone(int k) {
    Stream s;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    if (open_stream(&s, &files[k], message) != 0) {
        fail("open", k, message);
        return 0;
    }
    while (!s.done) decode_next(&s);
    close_stream(&s);
    return s.hash;
}

/* All streams open at once, each with its own handle, decoded one frame each in turn. */
static void interleaved(void) {
    static Stream streams[STREAMS];
    char message[VEDOVER_MESSAGE_SIZE] = "";
    for (int k = 0; k < OPEN_AT_ONCE; ++k)
        if (open_stream(&streams[k], &files[k], message) != 0) fail("open", k, message);
    for (int k = 0; k < OPEN_AT_ONCE; ++k)
        for (int j = 0; j < k; ++j)
            if (streams[k].handle == streams[j].handle) fail("two opens gave one handle", k, NULL);
    for (int active = OPEN_AT_ONCE; active > 0;) {
        active = 0;
        for (int k = 0; k < OPEN_AT_ONCE; ++k) {
            if (streams[k].done) continue;
            decode_next(&streams[k]);
            ++active;
        }
    }
    for (int k = 0; k < OPEN_AT_ONCE; ++k) {
        if (streams[k].hash != alone[k]) fail("interleaved PCM differs from the stream alone", k, NULL);
        close_stream(&streams[k]);
    }
}

static void *decode_rounds(void *arg) {
    const int k = (int)(intptr_t)arg;
    for (int round = 0; round < ROUNDS; ++round)
        if (decode_alone(k) != alone[k]) fail("threaded PCM differs from the stream alone", k, NULL);
    return NULL;
}

/* One thread per stream, each opening, decoding and closing its stream several times. */
static void threads(void) {
    pthread_t t[STREAMS];
    for (int k = 0; k < OPEN_AT_ONCE; ++k)
        if (pthread_create(&t[k], NULL, decode_rounds, (void *)(intptr_t)k) != 0)
            fail("pthread_create", k, NULL);
    for (int k = 0; k < OPEN_AT_ONCE; ++k) pthread_join(t[k], NULL);
}

static void expect_refused(void *value, const char *what) {
    char message[VEDOVER_MESSAGE_SIZE] = "";
    int16_t pcm[2048];
    FrameIo io = {files[0].bytes, CHUNK, pcm, -1, -1};
    void *handle = value;
    if (DaRozirEvarad(&handle, DECODER_DECODE, &io, message) != 1) fail(what, -1, "decoded");
    if (strcmp(message, "Invalid decoder handle") != 0) fail(what, -1, message);
    if (io.output_bytes != -1 || io.consumed_bytes != -1) fail(what, -1, "record written");
    if (handle != value) fail(what, -1, "handle variable changed");
    if (DaRozirEvarad(&handle, DECODER_CLOSE, NULL, NULL) != 1) fail(what, -1, "closed");
}

/* The pool is full after VEDOVER_POOL_SIZE opens; handles of closed or re-used contexts and
 * values never handed out are refused; re-opening a live handle keeps its context. */
static void handles(void) {
    static Stream streams[VEDOVER_POOL_SIZE + 1];
    char message[VEDOVER_MESSAGE_SIZE] = "";
    char expected[VEDOVER_MESSAGE_SIZE];
    for (int k = 0; k < VEDOVER_POOL_SIZE; ++k)
        if (open_stream(&streams[k], &files[k % STREAMS], message) != 0) fail("open", k, message);
    Stream *extra = &streams[VEDOVER_POOL_SIZE];
    snprintf(expected, sizeof expected, "All %d decoder contexts are in use", VEDOVER_POOL_SIZE);
    if (open_stream(extra, &files[0], message) != 1 || strcmp(message, expected) != 0)
        fail("open beyond the pool", -1, message);
    if (extra->handle != NULL) fail("open beyond the pool", -1, "handle written");

    void *closed = streams[0].handle;
    close_stream(&streams[0]);
    if (streams[0].handle != NULL) fail("close", 0, "handle variable not cleared");
    expect_refused(closed, "closed handle");
    message[0] = '\0';
    if (open_stream(extra, &files[1], message) != 0) fail("open after a close", 1, message);
    if (extra->handle == closed) fail("re-used context kept its old handle", 1, NULL);
    expect_refused(closed, "handle of a re-used context");
    expect_refused((void *)(uintptr_t)0x12345678u, "never issued handle");
    expect_refused((void *)&streams, "pointer as handle");

    /* re-opening into a live handle starts a new stream on the same context, even with the
     * pool full */
    for (int frame = 0; frame < 10; ++frame) decode_next(extra);
    void *live = extra->handle;
    StreamInfo info;
    memset(&info, 0, sizeof info);
    info.raw_stream = 1;
    info.input = files[1].bytes;
    info.input_size = (int32_t)files[1].size;
    if (DaRozirEvarad(&extra->handle, DECODER_OPEN, &info, message) != 0 || extra->handle != live)
        fail("re-open of a live handle", 1, message);
    extra->frames = 0;
    extra->done = 0;
    extra->offset = 0;
    extra->hash = 14695981039346656037ull;
    while (!extra->done) decode_next(extra);
    if (extra->hash != alone[1]) fail("stream in a re-used context", 1, NULL);
    close_stream(extra);
    for (int k = 1; k < VEDOVER_POOL_SIZE; ++k) close_stream(&streams[k]);
}

/* ---- stack use ------------------------------------------------------------------------ */
enum { STACK_SIZE = 256 * 1024, STACK_BUDGET = 32 * 1024, PAINT = 0xA5 };
static unsigned char stack_area[STACK_SIZE] __attribute__((aligned(4096)));

/* An HE-AAC stream opened to decode at the full rate, every frame. */
static void decode_full_rate(const File *file, int stereo_from_mono) {
    static Stream s;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    OpenRequest request;
    memset(&request, 0, sizeof request);
    memset(&s, 0, sizeof s);
    s.file = file;
    request.record_size = (int32_t)sizeof request;
    request.input_kind = INPUT_RAW;
    request.input = file->bytes;
    request.input_size = (int32_t)file->size;
    request.accept = VEDOVER_ACCEPT_SBR;
    if (stereo_from_mono) request.accept |= VEDOVER_ACCEPT_PS_STEREO;
    if (DaRozirEvarad(&s.handle, DECODER_OPEN_STREAM, &request, message) != 0) {
        fail("open at the full rate", -1, message);
        return;
    }
    while (!s.done) decode_next(&s);
    close_stream(&s);
}

static void *decode_every_stream(void *arg) {
    (void)arg;
    for (int k = 0; k < STREAMS; ++k) decode_alone(k);
    for (int k = 0; k < HE_STREAMS; ++k) decode_full_rate(&he_files[k], strncmp(HE_FILES[k], "ps/", 3) == 0);
    return NULL;
}

/* The host's part: decode_alone's frame with its Stream, and a call without effect. */
static void *do_nothing(void *arg) {
    char message[VEDOVER_MESSAGE_SIZE] = "";
    Stream s;
    (void)arg;
    memset(&s, 0, sizeof s);
    DaRozirEvarad(&s.handle, 2, NULL, message);
    return NULL;
}

/* Bytes of a painted thread stack that `body` overwrote. */
static size_t stack_used(void *(*body)(void *)) {
    pthread_attr_t attr;
    pthread_t t;
    memset(stack_area, PAINT, sizeof stack_area);
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack_area, sizeof stack_area);
    if (pthread_create(&t, &attr, body, NULL) != 0) fail("pthread_create", -1, "painted stack");
    pthread_join(t, NULL);
    pthread_attr_destroy(&attr);
    size_t low = 0;
    while (low < sizeof stack_area && stack_area[low] == PAINT) ++low;
    return sizeof stack_area - low;
}

/* The deepest the library's calls go below the host's frame, over every stream (the HE-AAC
 * ones at the full rate too). */
static void stack(void) {
    const size_t base = stack_used(do_nothing);
    const size_t used = stack_used(decode_every_stream);
    const size_t library = used > base ? used - base : 0;
    printf("stack: %zu bytes in the library's calls (thread %zu, host alone %zu)\n", library, used,
           base);
    if (library >= STACK_BUDGET) fail("stack use per call", -1, "32 KiB or more");
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s VECTOR_DIR [interleaved|threads|handles]\n", argv[0]);
        return 2;
    }
    const char *mode = argc > 2 ? argv[2] : "";
    for (int k = 0; k < STREAMS; ++k) {
        files[k] = read_file(argv[1], FILES[k]);
        if (files[k].size == 0) fail("read", k, argv[1]);
    }
    for (int k = 0; k < HE_STREAMS; ++k) {
        he_files[k] = read_file(argv[1], HE_FILES[k]);
        if (he_files[k].size == 0) fail("read", -1, HE_FILES[k]);
    }
    if (failures) return 1;
    for (int k = 0; k < STREAMS; ++k) alone[k] = decode_alone(k);
    if (!*mode || !strcmp(mode, "interleaved")) interleaved();
    if (!*mode || !strcmp(mode, "threads")) threads();
    if (!*mode || !strcmp(mode, "handles")) handles();
    if (!strcmp(mode, "stack")) stack();
    for (int k = 0; k < STREAMS; ++k) free(files[k].bytes);
    for (int k = 0; k < HE_STREAMS; ++k) free(he_files[k].bytes);
    if (failures) return 1;
    printf("%d streams: interleaved, threaded and alone decode alike; handles checked\n", STREAMS);
    return 0;
}
