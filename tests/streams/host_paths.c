/* SPDX-License-Identifier: BSD-2-Clause */
/* What hosts have, through the public header only, as a C host writes it: a stream opened from
 * a bare AudioSpecificConfig and fed its access units, an ADTS file behind an ID3v2 tag, a 5.1
 * ADTS stream whose channels are in the program configuration of its frames, a damaged ADTS
 * stream walked with at += consumed_bytes to its end, damage told from a missing tool by code,
 * and a 960-sample stream refused.
 * Usage: test_host_paths VECTOR_DIR */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vedover.h"

typedef struct {
    uint8_t *bytes;
    size_t size;
} Bytes;

static const char *vector_dir;
static int failures;

static void fail(const char *test, const char *what, const char *detail) {
    fprintf(stderr, "FAIL: %s: %s%s%s\n", test, what, detail ? ": " : "", detail ? detail : "");
    ++failures;
}

static Bytes read_vector(const char *name) {
    char path[1024];
    Bytes b = {NULL, 0};
    snprintf(path, sizeof path, "%s/%s", vector_dir, name);
    FILE *in = fopen(path, "rb");
    if (!in) return b;
    fseek(in, 0, SEEK_END);
    long n = ftell(in);
    fseek(in, 0, SEEK_SET);
    b.bytes = malloc((size_t)n);
    b.size = fread(b.bytes, 1, (size_t)n, in);
    fclose(in);
    return b;
}

static size_t adts_length(const uint8_t *p) { return ((size_t)(p[3] & 3) << 11) | ((size_t)p[4] << 3) | (p[5] >> 5); }

/* The PCM of a whole decode, frames in order; failed frames add nothing. */
typedef struct {
    int16_t *pcm;
    size_t samples;
    int frames, failed, calls;
    int32_t channels;
} Decoded;

static void add_pcm(Decoded *d, const int16_t *pcm, int32_t bytes) {
    size_t n = (size_t)bytes / 2;
    d->pcm = realloc(d->pcm, (d->samples + n) * sizeof(int16_t));
    memcpy(d->pcm + d->samples, pcm, n * sizeof(int16_t));
    d->samples += n;
}

/* The host loop of a raw stream: the first chunk at header_length, each next one
 * consumed_bytes on, whether the frame decoded or not. */
static Decoded walk(void **handle, const StreamInfo *info, const uint8_t *stream, size_t size, const char *test) {
    Decoded d = {NULL, 0, 0, 0, 0, info->channels};
    static int16_t pcm[8 * 1024];
    size_t at = (size_t)info->header_length;
    while (at < size) {
        char message[VEDOVER_MESSAGE_SIZE] = "";
        size_t left = size - at, want = (size_t)info->input_bytes_per_frame;
        FrameIo io = {stream + at, (int32_t)(left < want ? left : want), pcm, -1, -1};
        int32_t status = DaRozirEvarad(handle, DECODER_DECODE, &io, message);
        ++d.calls;
        if (status == 0) {
            ++d.frames;
            add_pcm(&d, pcm, io.output_bytes);
        } else {
            ++d.failed;
        }
        if (io.consumed_bytes <= 0) {
            fail(test, "no step after a call", message);
            break;
        }
        at += (size_t)io.consumed_bytes;
        if (d.calls > (int)size) {
            fail(test, "more calls than bytes", NULL);
            break;
        }
    }
    return d;
}

/* Largest difference to a reference of 16-bit samples; -1 when the lengths differ. */
static int max_difference(const Decoded *d, const Bytes *reference) {
    if (reference->size != d->samples * 2) return -1;
    int worst = 0;
    for (size_t i = 0; i < d->samples; ++i) {
        int16_t r = (int16_t)(reference->bytes[2 * i] | reference->bytes[2 * i + 1] << 8);
        int diff = abs(r - d->pcm[i]);
        if (diff > worst) worst = diff;
    }
    return worst;
}

static int open_request(void **handle, int32_t kind, const uint8_t *input, size_t size, uint32_t accept,
                        OpenRequest *request, char *message) {
    memset(request, 0, sizeof *request);
    request->record_size = (int32_t)sizeof *request;
    request->input_kind = kind;
    request->input = input;
    request->input_size = (int32_t)size;
    request->accept = accept;
    return DaRozirEvarad(handle, DECODER_OPEN_STREAM, request, message);
}

static void close_handle(void **handle) { DaRozirEvarad(handle, DECODER_CLOSE, NULL, NULL); }

/* The access units of an ADTS stream (its frames without their 7-byte headers) after the
 * two-byte AudioSpecificConfig its first header describes. */
static void bare_audio_specific_config(void) {
    const char *test = "bare AudioSpecificConfig";
    Bytes adts = read_vector("music_stereo_44k_64k.aac"), ref = read_vector("music_stereo_44k_64k.s16");
    if (!adts.bytes || !ref.bytes) {
        fail(test, "vector missing", NULL);
        return;
    }
    const uint8_t *h = adts.bytes;
    uint32_t object_type = (uint32_t)(h[2] >> 6) + 1, rate_index = (h[2] >> 2) & 15;
    uint32_t configuration = (uint32_t)((h[2] & 1) << 2) | (h[3] >> 6);
    uint8_t asc[2] = {(uint8_t)(object_type << 3 | rate_index >> 1), (uint8_t)((rate_index & 1) << 7 | configuration << 3)};
    void *handle = NULL;
    OpenRequest request;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    if (open_request(&handle, INPUT_AUDIO_SPECIFIC_CONFIG, asc, sizeof asc, 0, &request, message) != 0) {
        fail(test, "open", message);
        return;
    }
    if (request.info.sample_rate != 44100 || request.info.channels != 2) fail(test, "description", NULL);
    Decoded d = {NULL, 0, 0, 0, 0, 2};
    static int16_t pcm[2 * 1024];
    for (size_t at = 0; at + 7 <= adts.size;) {
        size_t length = adts_length(adts.bytes + at);
        if (length < 7 || at + length > adts.size) break;
        FrameIo io = {adts.bytes + at + 7, (int32_t)(length - 7), pcm, -1, -1};
        if (DaRozirEvarad(&handle, DECODER_DECODE, &io, message) != 0) fail(test, "access unit", message);
        else add_pcm(&d, pcm, io.output_bytes);
        at += length;
    }
    int diff = max_difference(&d, &ref);
    if (diff < 0 || diff > 1) fail(test, "PCM differs from the reference", NULL);
    close_handle(&handle);
    free(d.pcm);
    free(adts.bytes);
    free(ref.bytes);
}

/* An ID3v2.4 tag of 3000 bytes, 0xFF bytes in its body, in front of an ADTS file. */
static void adts_behind_id3(void) {
    const char *test = "ADTS behind an ID3v2 tag";
    Bytes adts = read_vector("tone_mono_44k.aac"), ref = read_vector("tone_mono_44k.s16");
    if (!adts.bytes || !ref.bytes) {
        fail(test, "vector missing", NULL);
        return;
    }
    enum { BODY = 2990 };
    size_t size = 10 + BODY + adts.size;
    uint8_t *stream = malloc(size);
    const uint8_t tag[10] = {'I', 'D', '3', 4, 0, 0, 0, 0, (BODY >> 7) & 0x7F, BODY & 0x7F};
    memcpy(stream, tag, sizeof tag);
    for (int i = 0; i < BODY; ++i) stream[10 + i] = (uint8_t)(i % 7 == 0 ? 0xFF : 0xF1);
    memcpy(stream + 10 + BODY, adts.bytes, adts.size);
    StreamInfo info;
    memset(&info, 0, sizeof info);
    info.raw_stream = 1;
    info.input = stream;
    info.input_size = (int32_t)size;
    void *handle = NULL;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    if (DaRozirEvarad(&handle, DECODER_OPEN, &info, message) != 0) {
        fail(test, "open", message);
        return;
    }
    if (info.format != STREAM_ADTS || info.header_length != 10 + BODY) fail(test, "header_length", NULL);
    Decoded d = walk(&handle, &info, stream, size, test);
    if (d.failed != 0) fail(test, "a frame failed", NULL);
    int diff = max_difference(&d, &ref);
    if (diff < 0 || diff > 1) fail(test, "PCM differs from the reference", NULL);
    close_handle(&handle);
    free(d.pcm);
    free(stream);
    free(adts.bytes);
    free(ref.bytes);
}

/* Channel configuration 0 in every header, the program configuration in the frames (a build
 * of fewer channels refuses it). */
static __attribute__((unused)) void adts_5_1_with_program_in_frames(void) {
    const char *test = "5.1 ADTS with its program in the frames";
    Bytes adts = read_vector("mc_5.1_pce_48k.aac");
    if (!adts.bytes) {
        fail(test, "vector missing", NULL);
        return;
    }
    void *handle = NULL;
    OpenRequest request;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    if (open_request(&handle, INPUT_RAW, adts.bytes, adts.size, VEDOVER_ACCEPT_MULTICHANNEL, &request, message) != 0) {
        fail(test, "open", message);
        return;
    }
    if (request.info.channels != 6) fail(test, "not 6 channels", NULL);
    StreamFacts facts;
    if (DaRozirEvarad(&handle, DECODER_GET_FACTS, &facts, message) != 0 || facts.channel_mask != 0x3F)
        fail(test, "speakers", NULL);
    Decoded d = walk(&handle, &request.info, adts.bytes, adts.size, test);
    if (d.failed != 0 || d.frames != 142 || d.samples != 142u * 1024 * 6) fail(test, "not decoded whole", NULL);
    /* each speaker carries its own tone: no channel is silent */
    for (int c = 0; c < 6; ++c) {
        int peak = 0;
        for (size_t i = (size_t)c; i < d.samples; i += 6) peak = abs(d.pcm[i]) > peak ? abs(d.pcm[i]) : peak;
        if (peak < 1000) fail(test, "a silent channel", NULL);
    }
    close_handle(&handle);
    free(d.pcm);
    free(adts.bytes);
}

/* Bytes replaced all over a stream, frame headers included, and the stream cut inside its last
 * frame: stepping by consumed_bytes reaches the end, and most frames still decode. */
static void damaged_adts_walk(void) {
    const char *test = "damaged ADTS walk";
    Bytes adts = read_vector("music_stereo_44k_64k.aac");
    if (!adts.bytes) {
        fail(test, "vector missing", NULL);
        return;
    }
    uint32_t seed = 12345;
    for (int i = 0; i < 120; ++i) {
        seed = seed * 1103515245u + 12345u;
        adts.bytes[16 + (seed >> 8) % (adts.size - 16)] = (uint8_t)(seed >> 24);
    }
    for (size_t at = 1000; at + 1 < adts.size; at += 2900) adts.bytes[at] = 0xFF;  /* would-be syncwords */
    adts.size -= 100;
    StreamInfo info;
    memset(&info, 0, sizeof info);
    info.raw_stream = 1;
    info.input = adts.bytes;
    info.input_size = (int32_t)adts.size;
    void *handle = NULL;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    if (DaRozirEvarad(&handle, DECODER_OPEN, &info, message) != 0) {
        fail(test, "open", message);
        return;
    }
    Decoded d = walk(&handle, &info, adts.bytes, adts.size, test);
    if (d.failed == 0) fail(test, "no frame failed", NULL);
    if (d.frames < 100) fail(test, "fewer than 100 frames decoded", NULL);
    close_handle(&handle);
    free(d.pcm);
    free(adts.bytes);
}

/* The class and code of the last failed decode, from DECODER_GET_STREAM_FACTS. */
static void failure_of(void **handle, int32_t *failure_class, int32_t *code) {
    StreamFactsEx facts;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    memset(&facts, 0, sizeof facts);
    facts.record_size = (int32_t)sizeof facts;
    *failure_class = *code = -1;
    if (DaRozirEvarad(handle, DECODER_GET_STREAM_FACTS, &facts, message) != 0) return;
    *failure_class = facts.last_failure_class;
    *code = facts.last_failure_code;
}

/* Sets `count` bits from bit `first` of the payload of the ADTS frame at `frame`. */
static void set_bits(uint8_t *stream, size_t frame, size_t first, int count, uint32_t value) {
    for (int i = 0; i < count; ++i) {
        size_t bit = (frame + 7) * 8 + first + (size_t)i;
        uint8_t mask = (uint8_t)(0x80u >> (bit % 8));
        if ((value >> (count - 1 - i)) & 1u) stream[bit / 8] |= mask;
        else stream[bit / 8] &= (uint8_t)~mask;
    }
}

static void damage_or_missing_tool(void) {
    const char *test = "damage or a missing tool";
    Bytes adts = read_vector("tone_mono_44k.aac");
    if (!adts.bytes) {
        fail(test, "vector missing", NULL);
        return;
    }
    size_t second = adts_length(adts.bytes), third = second + adts_length(adts.bytes + second);
    /* the second frame's single channel element: a long window, max_sfb 1, one section with
     * the reserved codebook 12; the third frame starts with a coupling channel element */
    set_bits(adts.bytes, second, 16, 2, 0);
    set_bits(adts.bytes, second, 19, 6, 1);
    set_bits(adts.bytes, second, 26, 4, 12);
    set_bits(adts.bytes, second, 30, 5, 1);
    set_bits(adts.bytes, third, 0, 3, 2);
    StreamInfo info;
    memset(&info, 0, sizeof info);
    info.raw_stream = 1;
    info.input = adts.bytes;
    info.input_size = (int32_t)adts.size;
    void *handle = NULL;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    int16_t pcm[2048];
    if (DaRozirEvarad(&handle, DECODER_OPEN, &info, message) != 0) {
        fail(test, "open", message);
        return;
    }
    const struct {
        size_t at, size;
        int32_t failure_class, code;
    } frames[] = {
        {0, second, FAILURE_NONE, VEDOVER_FAIL_NONE},
        {second, third - second, FAILURE_DAMAGE, VEDOVER_FAIL_RESERVED_CODEBOOK},
        {third, adts_length(adts.bytes + third), FAILURE_UNSUPPORTED, VEDOVER_FAIL_COUPLING},
    };
    for (int k = 0; k < 3; ++k) {
        FrameIo io = {adts.bytes + frames[k].at, (int32_t)frames[k].size, pcm, -1, -1};
        int32_t status = DaRozirEvarad(&handle, DECODER_DECODE, &io, message);
        int32_t failure_class, code;
        failure_of(&handle, &failure_class, &code);
        if (status != (frames[k].code != 0) || failure_class != frames[k].failure_class || code != frames[k].code)
            fail(test, "class or code", message);
        if (io.consumed_bytes != (int32_t)frames[k].size) fail(test, "consumed_bytes", message);
    }
    close_handle(&handle);
    free(adts.bytes);
}

/* frameLengthFlag set: 960 samples per frame, which this decoder does not build. */
static void refuses_960_samples(void) {
    const char *test = "960-sample frames";
    /* AAC LC, 48 kHz, stereo, frameLengthFlag 1 */
    const uint8_t asc[2] = {0x11, 0x94};
    void *handle = NULL;
    OpenRequest request;
    char message[VEDOVER_MESSAGE_SIZE] = "";
    if (open_request(&handle, INPUT_AUDIO_SPECIFIC_CONFIG, asc, sizeof asc, 0, &request, message) != 1) {
        fail(test, "opened", NULL);
        return;
    }
    if (strcmp(message, "Frames of 960 samples are not supported") != 0) fail(test, "message", message);
    if (request.failure_class != FAILURE_UNSUPPORTED || request.failure_code != VEDOVER_FAIL_FRAME_LENGTH)
        fail(test, "class or code", NULL);
    if (handle != NULL) fail(test, "a handle was stored", NULL);
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s VECTOR_DIR\n", argv[0]);
        return 2;
    }
    vector_dir = argv[1];
    bare_audio_specific_config();
    adts_behind_id3();
#if !defined(VEDOVER_MAX_CHANNELS) || VEDOVER_MAX_CHANNELS >= 6
    adts_5_1_with_program_in_frames();
#endif
    damaged_adts_walk();
    damage_or_missing_tool();
    refuses_960_samples();
    if (failures == 0) printf("host paths: all hold\n");
    return failures == 0 ? 0 : 1;
}
