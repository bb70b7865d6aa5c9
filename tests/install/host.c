/* SPDX-License-Identifier: BSD-2-Clause */
/* The smallest host of the installed library: decodes a raw ADTS or ADIF file to
 * interleaved 16-bit PCM.  usage: host INPUT OUTPUT.raw */
#include <stdio.h>
#include <stdlib.h>

#include <vedover.h>

/* Loads the whole input into memory, opens a decoder on it and writes the PCM of each frame as
   soon as it is decoded. One handle and one message buffer serve open, decode and close. The exit
   status is 2 for bad arguments or files, 1 when opening or decoding fails, and 0 otherwise. */
static unsigned char *read_all(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    unsigned char *data = NULL;
    /* An empty file fails the size test and ends as NULL, like one that cannot be opened. */
    if (f != NULL && fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = malloc((size_t)*size);
        if (data != NULL && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
            free(data);
            data = NULL;
        }
    }
    if (f != NULL) fclose(f);
    return data;
}

/* Decodes frame after frame, each chunk offering the rest of the input. */
static int decode_all(void **handle, const unsigned char *data, long size, long at, FILE *out, char *message) {
    /* Room for one frame of 1024 samples in two interleaved channels. */
    static int16_t pcm[2048];
    long frames = 0;
    while (at < size) {
        FrameIo io = {data + at, (int32_t)(size - at), pcm, 0, 0};
        if (DaRozirEvarad(handle, DECODER_DECODE, &io, message) != 0) {
            fprintf(stderr, "frame %ld: %s\n", frames, message);
            return 1;
        }
        fwrite(pcm, 1, (size_t)io.output_bytes, out);
        /* If 400 of 1000 bytes are consumed, the next chunk starts at 400 and offers 600. */
        at += io.consumed_bytes;
        ++frames;
    }
    return 0;
}

int main(int argc, char **argv) {
    char message[VEDOVER_MESSAGE_SIZE] = "";
    void *handle = NULL;
    long size = 0;
    unsigned char *data;
    FILE *out;
    StreamInfo info = {0};
    int status;
    /* Evaluated left to right: the output is created only once the input has been read, so an
       unreadable input leaves an existing output file untouched. */
    if (argc != 3 || (data = read_all(argv[1], &size)) == NULL || (out = fopen(argv[2], "wb")) == NULL) return 2;
    info.raw_stream = 1;
    info.input = data;
    info.input_size = (int32_t)size;
    if (DaRozirEvarad(&handle, DECODER_OPEN, &info, message) != 0) {
        fprintf(stderr, "open: %s\n", message);
        return 1;
    }
    status = decode_all(&handle, data, size, info.header_length, out, message);
    /* Runs after a failed decode too; decode_all has already printed its message, and its status
       is kept for the exit code. */
    DaRozirEvarad(&handle, DECODER_CLOSE, NULL, message);
    fclose(out);
    free(data);
    return status;
}
