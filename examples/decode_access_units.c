/* SPDX-License-Identifier: BSD-2-Clause */
/* A host whose demuxer (MP4, Matroska, WebCodecs, Android's MediaExtractor) hands over the
 * stream's AudioSpecificConfig and then one access unit at a time, decoded up to 7.1 to
 * raw PCM: interleaved signed 16-bit samples in the machine's byte order.
 *
 * So that it runs on its own, the example is its own demuxer: it reads an ADTS file, builds
 * the AudioSpecificConfig from the first frame's header, and takes each frame's payload,
 * without its header, as one access unit. An MP4 host passes the bytes of its esds box's
 * DecoderSpecificInfo (or Matroska's CodecPrivate) instead, and its samples as they come.
 *
 *   cc decode_access_units.c $(pkg-config --cflags --libs vedover) -o decode_access_units
 *   ./decode_access_units film.aac film.raw
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vedover.h>

/* ---- the stand-in demuxer ---- */

typedef struct Demuxer {
    uint8_t *data;
    long size, at;
} Demuxer;

static int demuxer_open(Demuxer *d, const char *path) {
    FILE *f = fopen(path, "rb");
    memset(d, 0, sizeof *d);
    if (f == NULL) return -1;
    if (fseek(f, 0, SEEK_END) == 0 && (d->size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (d->data = malloc((size_t)d->size)) != NULL && fread(d->data, 1, (size_t)d->size, f) != (size_t)d->size) {
        free(d->data);
        d->data = NULL;
    }
    fclose(f);
    return d->data == NULL ? -1 : 0;
}

/* The next frame of one raw data block: its payload is the access unit. 0 at the end. */
static int demuxer_next(Demuxer *d, const uint8_t **unit, int32_t *unit_size) {
    while (d->at + 7 <= d->size) {
        const uint8_t *p = d->data + d->at;
        long length = ((long)(p[3] & 0x03) << 11) | ((long)p[4] << 3) | (p[5] >> 5);
        long header = (p[1] & 0x01) ? 7 : 9; /* protection_absent: no CRC */
        if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0 || length <= header || length > d->size - d->at ||
            (p[6] & 0x03) != 0) {
            ++d->at; /* not a frame header we can take: look further */
            continue;
        }
        *unit = p + header;
        *unit_size = (int32_t)(length - header);
        d->at += length;
        return 1;
    }
    return 0;
}

/* AudioSpecificConfig: object type (profile + 1), sampling frequency index, channel
 * configuration, and a GASpecificConfig of three zero bits. */
static int demuxer_config(const Demuxer *d, uint8_t config[2]) {
    const uint8_t *p = d->data;
    int object_type, rate_index, channels;
    if (d->size < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return -1;
    object_type = (p[2] >> 6) + 1;
    rate_index = (p[2] >> 2) & 0x0F;
    channels = ((p[2] & 0x01) << 2) | (p[3] >> 6);
    config[0] = (uint8_t)((object_type << 3) | (rate_index >> 1));
    config[1] = (uint8_t)(((rate_index & 1) << 7) | (channels << 3));
    return 0;
}

/* ---- the decoder host ---- */

int main(int argc, char **argv) {
    static int16_t pcm[8 * 1024]; /* up to 8 channels of 1024 samples */
    char message[VEDOVER_MESSAGE_SIZE];
    void *handle = NULL;
    uint8_t config[2];
    OpenRequest request;
    Demuxer demuxer;
    const uint8_t *unit;
    int32_t unit_size;
    long frame = 0, failed = 0;
    FILE *out;

    if (argc != 3) {
        fprintf(stderr, "usage: %s INPUT.aac OUTPUT.raw\n", argv[0]);
        return 2;
    }
    if (demuxer_open(&demuxer, argv[1]) != 0 || demuxer_config(&demuxer, config) != 0) {
        fprintf(stderr, "%s: cannot read an ADTS stream\n", argv[1]);
        free(demuxer.data);
        return 1;
    }

    memset(&request, 0, sizeof request);
    request.record_size = sizeof request; /* the library never writes past it */
    request.input_kind = INPUT_AUDIO_SPECIFIC_CONFIG;
    request.input = config;
    request.input_size = sizeof config;
    request.accept = VEDOVER_ACCEPT_MULTICHANNEL; /* up to 8 channels, in speaker order */
    if (DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &request, message) != 0) {
        fprintf(stderr, "%s: %s\n", argv[1], message);
        free(demuxer.data);
        return 1;
    }
    if ((out = fopen(argv[2], "wb")) == NULL) {
        fprintf(stderr, "%s: cannot write\n", argv[2]);
        DaRozirEvarad(&handle, DECODER_CLOSE, NULL, NULL);
        free(demuxer.data);
        return 1;
    }
    fprintf(stderr, "%s: %d Hz, %d channel(s)\n", argv[1], (int)request.info.sample_rate,
            (int)request.info.channels);

    while (demuxer_next(&demuxer, &unit, &unit_size)) {
        FrameIo io;
        io.input = unit;
        io.input_size = unit_size;
        io.pcm = pcm;
        io.output_bytes = 0;
        io.consumed_bytes = 0;
        if (DaRozirEvarad(&handle, DECODER_DECODE, &io, message) != 0) {
            /* Only this access unit is lost. The facts say whether it was damaged or uses
             * a tool the library lacks: a host may give up on the latter. */
            StreamFactsEx facts;
            char facts_message[VEDOVER_MESSAGE_SIZE];
            memset(&facts, 0, sizeof facts);
            facts.record_size = sizeof facts;
            DaRozirEvarad(&handle, DECODER_GET_STREAM_FACTS, &facts, facts_message);
            fprintf(stderr, "frame %ld: %s (%s; written as silence)\n", frame, message,
                    facts.last_failure_class == FAILURE_UNSUPPORTED ? "not supported" : "damaged");
            memset(pcm, 0, sizeof pcm);
            io.output_bytes = request.info.channels * 1024 * (int32_t)sizeof pcm[0];
            ++failed;
        }
        fwrite(pcm, 1, (size_t)io.output_bytes, out);
        ++frame;
    }

    DaRozirEvarad(&handle, DECODER_CLOSE, NULL, NULL);
    free(demuxer.data);
    if (ferror(out) | fclose(out)) { /* both: the file is closed either way */
        fprintf(stderr, "%s: write error\n", argv[2]);
        return 1;
    }
    fprintf(stderr, "%ld frames, %ld replaced by silence\n", frame, failed);
    return failed == 0 ? 0 : 3;
}
