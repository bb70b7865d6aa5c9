/* SPDX-License-Identifier: BSD-2-Clause */
/* Decodes an ADTS file (.aac) to raw PCM: interleaved signed 16-bit samples in the
 * machine's byte order. A frame that fails to decode is written as silence, so the
 * output keeps its length, and decoding goes on with the next frame.
 *
 *   cc decode_adts.c $(pkg-config --cflags --libs vedover) -o decode_adts
 *   ./decode_adts song.aac song.raw && aplay -f S16_LE -r 44100 -c 2 song.raw
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vedover.h>

/* The whole file in memory (NULL when it cannot be read or is empty). */
static uint8_t *read_file(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    uint8_t *data = NULL;
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (data = malloc((size_t)*size)) != NULL && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    return data;
}

/* An ADTS frame header starts with the 12-bit syncword and layer 0. */
static int is_adts_header(const uint8_t *p, long left) {
    return left >= 7 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;
}

/* aac_frame_length: the frame's size, header included. */
static long adts_frame_length(const uint8_t *p) {
    return ((long)(p[3] & 0x03) << 11) | ((long)p[4] << 3) | (p[5] >> 5);
}

int main(int argc, char **argv) {
    char message[VEDOVER_MESSAGE_SIZE];
    void *handle = NULL;
    StreamInfo info;
    int16_t pcm[2 * 1024]; /* DECODER_OPEN gives at most two channels */
    long size = 0, at = 0, frame = 0, failed = 0;
    uint8_t *data;
    FILE *out;

    if (argc != 3) {
        fprintf(stderr, "usage: %s INPUT.aac OUTPUT.raw\n", argv[0]);
        return 2;
    }
    if ((data = read_file(argv[1], &size)) == NULL) {
        fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    memset(&info, 0, sizeof info);
    info.raw_stream = 1; /* the start of an ADTS or ADIF stream */
    info.input = data;
    info.input_size = size > INT32_MAX ? INT32_MAX : (int32_t)size;
    if (DaRozirEvarad(&handle, DECODER_OPEN, &info, message) != 0) {
        fprintf(stderr, "%s: %s\n", argv[1], message);
        free(data);
        return 1;
    }
    if ((out = fopen(argv[2], "wb")) == NULL) {
        fprintf(stderr, "%s: cannot write\n", argv[2]);
        DaRozirEvarad(&handle, DECODER_CLOSE, NULL, NULL);
        free(data);
        return 1;
    }
    fprintf(stderr, "%s: %d Hz, %d channel(s)\n", argv[1], (int)info.sample_rate, (int)info.channels);

    at = info.header_length; /* the frames start after what open read as the stream's header */
    while (at < size) {
        FrameIo io;
        long length;
        if (!is_adts_header(data + at, size - at)) { /* damaged bytes: look for the next header */
            ++at;
            continue;
        }
        length = adts_frame_length(data + at);
        if (length < 7 || length > size - at) length = size - at; /* a cut last frame */
        io.input = data + at;
        io.input_size = (int32_t)length; /* one frame, its header included */
        io.pcm = pcm;
        io.output_bytes = 0;
        io.consumed_bytes = 0;
        if (DaRozirEvarad(&handle, DECODER_DECODE, &io, message) != 0) {
            /* Only this frame is lost: the stream is as it was before the call. */
            fprintf(stderr, "frame %ld: %s (written as silence)\n", frame, message);
            memset(pcm, 0, sizeof pcm);
            io.output_bytes = info.channels * 1024 * (int32_t)sizeof pcm[0];
            ++failed;
        }
        fwrite(pcm, 1, (size_t)io.output_bytes, out);
        at += length;
        ++frame;
    }

    DaRozirEvarad(&handle, DECODER_CLOSE, NULL, NULL);
    free(data);
    if (ferror(out) | fclose(out)) { /* both: the file is closed either way */
        fprintf(stderr, "%s: write error\n", argv[2]);
        return 1;
    }
    fprintf(stderr, "%ld frames, %ld replaced by silence\n", frame, failed);
    return failed == 0 ? 0 : 3;
}
