/* SPDX-License-Identifier: BSD-2-Clause */
/* VeDoverIdizozov: fixed-point AAC Low Complexity decoder, with HE-AAC (spectral band
 * replication and parametric stereo) for hosts that ask for it.
 *
 * One exported function, DaRozirEvarad, with seven operations:
 *   DECODER_OPEN    record is a StreamInfo: the host fills raw_stream, input, input_size;
 *                   open fills the rest and stores a handle in *handle. At most two
 *                   channels: a stream with more is refused, so a PCM buffer of
 *                   2 x 1024 samples is always enough.
 *   DECODER_OPEN_MULTICHANNEL
 *                   record is a StreamInfo: opens like DECODER_OPEN but accepts up to 8
 *                   channels (VEDOVER_MAX_CHANNELS of the build); DECODER_GET_FACTS then
 *                   says which speaker each output channel is. A library older than this
 *                   operation returns 0 without storing a handle: a host that set its
 *                   handle variable to null before the call finds it still null, and can
 *                   open with DECODER_OPEN instead.
 *   DECODER_DECODE  record is a FrameIo: one frame in (see FrameIo for what a chunk holds),
 *                   1024 samples per channel of interleaved signed 16-bit PCM out (2048 at
 *                   the full rate of an HE-AAC stream opened with VEDOVER_ACCEPT_SBR).
 *   DECODER_CLOSE   clears *handle; record and message are not touched.
 *   DECODER_GET_FACTS  record is a StreamFacts: what the library is and what it met in
 *                   the stream so far (with a null *handle, only the version).
 *   DECODER_OPEN_STREAM  record is an OpenRequest: opens as DECODER_OPEN (with
 *                   VEDOVER_ACCEPT_MULTICHANNEL as DECODER_OPEN_MULTICHANNEL), from the input
 *                   kind it names, and says why an open failed by code. A library older than
 *                   this operation returns 0 without storing a handle, as above.
 *   DECODER_GET_STREAM_FACTS  record is a StreamFactsEx: StreamFacts and what decode writes
 *                   now, with the class and code of the stream's last failed decode (with a
 *                   null *handle, only the version; the other fields 0).
 * Result: 0 on success (or for an unknown operation), 1 on failure with a NUL-terminated
 * English message in `message` (at least 128 bytes). The library allocates nothing.
 * A failed decode costs only itself: it leaves the stream as it was (no reopen is needed),
 * and the next chunk decodes as if the failed call had not been made.
 *
 * Several streams: each open stream has its own context from a fixed pool in the library
 * (16 by default; the build option VEDOVER_POOL_SIZE sets another number).
 *   - Open with *handle NULL, or holding no live handle, takes a free context; with every
 *     context in use it fails ("All N decoder contexts are in use"). Open with *handle
 *     holding a live handle starts the new stream in that handle's context; the handle stays.
 *     A failed open returns the context to the pool and leaves *handle as it was.
 *   - Close returns the context and sets *handle to NULL.
 *   - A handle is a checked value, not a pointer: one from before its close, one whose context
 *     was taken again since, or one never handed out is refused ("Invalid decoder handle"),
 *     and nothing is touched through it. No handle value is issued twice: a context retires
 *     before its handles could repeat (with 32-bit pointers after 2^27 opens of a pool of 16,
 *     with 64-bit ones after 2^31), and the pool goes on with the others.
 * Threads: calls on different handles may run at the same time on different threads; calls
 * on one handle must not overlap (a handle may pass between threads between calls). Decoding
 * takes no lock; taking and returning a context uses atomics only, no operating-system call.
 */
#ifndef VEDOVER_H
#define VEDOVER_H

#include <stdint.h>

/* The library's version (the build reads it from here). */
#define VEDOVER_VERSION_MAJOR 0
#define VEDOVER_VERSION_MINOR 1
#define VEDOVER_VERSION_PATCH 0

/* VEDOVER_BUILDING is defined only while the library itself is compiled. */
#if defined(_WIN32) && defined(VEDOVER_BUILDING)
#define VEDOVER_API __declspec(dllexport)
#elif defined(_WIN32)
#define VEDOVER_API __declspec(dllimport)
#else
#define VEDOVER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DECODER_OPEN = 0,
    DECODER_DECODE = 1,
    DECODER_CLOSE = 3,
    DECODER_OPEN_MULTICHANNEL = 4,
    DECODER_GET_FACTS = 5,
    DECODER_OPEN_STREAM = 6,       /* record is an OpenRequest (see below) */
    DECODER_GET_STREAM_FACTS = 7   /* record is a StreamFactsEx (see below) */
};

enum {
    STREAM_ADIF = 0,
    STREAM_ADTS = 1,
    STREAM_ESDS = 2
};

/* Smallest message buffer the host must pass. */
#define VEDOVER_MESSAGE_SIZE 128

typedef struct StreamInfo {
    int32_t raw_stream;            /* in: 0 = MP4 esds payload (from its "esds" type on), else raw ADIF/ADTS
                                      (ID3v2 tags in front of it are skipped) */
    const uint8_t *input;          /* in: first input byte */
    int32_t input_size;            /* in: number of input bytes */
    int32_t format;                /* out: STREAM_ADIF, STREAM_ADTS or STREAM_ESDS */
    int32_t profile;               /* out: 0 Main, 1 LC, 2 SSR, 3 LTP */
    int32_t bit_rate;              /* out: bits per second, 0 when the stream does not say */
    int32_t sample_rate;           /* out: samples per second */
    int32_t channels;              /* out: output channels (1 or 2, up to 8 for DECODER_OPEN_MULTICHANNEL;
                                      ADTS with channel configuration 0: those of the program
                                      configuration that begins the first frame; 0 when the
                                      stream declares none) */
    int32_t bits_per_sample;       /* out: always 16 */
    int32_t reserved_zero;         /* out: 0 */
    int32_t samples_per_frame;     /* out: 1024 */
    int32_t input_bytes_per_frame; /* out: bytes to offer to one decode call */
    int32_t header_length;         /* out: bytes taken by the stream header, with any ID3v2 tags
                                      in front of a raw stream: the first chunk starts here
                                      (for ADTS that is the first frame's header) */
    int32_t reserved_one;          /* out: 1 */
} StreamInfo;

/* What one DECODER_DECODE call takes, by the stream's format:
 *   STREAM_ADTS  one ADTS frame with its header; bytes before its syncword are skipped and
 *                counted. Offer at least the whole frame (input_bytes_per_frame is enough).
 *                Decoded: consumed_bytes runs to the end of the frame's first raw data block.
 *                Failed: consumed_bytes runs to the end of the frame its header announces
 *                (within the chunk); past a syncword whose header cannot be one, by one byte;
 *                with no syncword in the chunk, the whole chunk but a last 0xFF byte. A host
 *                that steps on by consumed_bytes after every call reaches the end of the stream.
 *   STREAM_ESDS  one access unit, whole (an MP4 sample, a Matroska block): one raw data block.
 *                Decoded: the bytes of the block. Failed: the whole chunk, the access unit.
 *   STREAM_ADIF  raw data blocks back to back, the first header_length bytes into the stream;
 *                each call decodes the next and consumed_bytes says where the one after starts.
 *                Failed: consumed_bytes is 0, since a block does not carry its length: the
 *                stream cannot go on from there (open it again to start over).
 * A call that fails for the call itself (FAILURE_CALL: handle, record, buffer) writes neither
 * count. A failed decode writes output_bytes 0 and leaves pcm as it was. */
typedef struct FrameIo {
    const uint8_t *input;          /* in: first byte of the chunk */
    int32_t input_size;            /* in: bytes in the chunk */
    int16_t *pcm;                  /* in: room for channels x 1024 samples */
    int32_t output_bytes;          /* out: channels x 2048; 0 when the decode failed */
    int32_t consumed_bytes;        /* out: bytes of the chunk the frame used (see above) */
} FrameIo;

typedef struct StreamFacts {
    int32_t version_major;         /* out: the library's version, as VEDOVER_VERSION_* */
    int32_t version_minor;
    int32_t version_patch;
    int32_t frames_decoded;        /* out: frames decoded since open */
    int32_t sbr_payloads_seen;     /* out: SBR extension payloads (fill element types 13 and 14)
                                      met since open: the stream is HE-AAC (decoded at the full
                                      rate for a host that takes SBR, else its core alone; its
                                      core alone too where its configuration says no SBR) */
    uint32_t channel_mask;         /* out: for a stream opened with DECODER_OPEN_MULTICHANNEL,
                                      the speakers of its output channels, else 0 (see below) */
} StreamFacts;

/* ---- Records that carry their own size ----------------------------------------------------
 * Each begins with record_size, set by the host to sizeof the record as its header declares
 * it. The library reads and writes no byte at or past record_size, so a host built against an
 * older header, whose record is shorter, is never written past; a record_size smaller than
 * the first version of the record is refused. Later versions only append fields. */

/* What an OpenRequest's input holds. */
enum {
    INPUT_RAW = 1,                 /* an ADTS or ADIF stream, told apart by its first bytes */
    INPUT_ESDS = 2,                /* an MP4 esds payload, as DECODER_OPEN with raw_stream 0 */
    INPUT_AUDIO_SPECIFIC_CONFIG = 3  /* a bare AudioSpecificConfig (MP4 extradata, Matroska
                                        CodecPrivate, Android csd-0, WebCodecs description) */
};

/* What the host accepts, ORed into OpenRequest.accept. With none of them, DECODER_OPEN_STREAM
 * decodes as DECODER_OPEN does. */
#define VEDOVER_ACCEPT_MULTICHANNEL 0x1u  /* up to 8 channels, as DECODER_OPEN_MULTICHANNEL */
#define VEDOVER_ACCEPT_SBR 0x2u           /* HE-AAC at the full rate: an SBR stream decodes to
                                             2048 samples per channel per call at twice the core
                                             rate (the PCM buffer needs channels x 2048) */
/* How a host that accepts SBR learns the rate. A configuration that says SBR (object type 5
 * or 29, or the sync extension after an LC configuration, in an esds or a bare
 * AudioSpecificConfig) gives it at open: OpenRequest.info has the output rate and 2048
 * samples per frame, and DECODER_GET_STREAM_FACTS says the same before the first decode. An
 * ADTS, ADIF or LC configuration says only the core rate: the stream turns to the full rate
 * at the first frame that carries SBR data, and that frame's PCM is already at the full rate.
 * After each decode, FrameIo.output_bytes says how many samples were written, and
 * DECODER_GET_STREAM_FACTS says output_sample_rate, samples_per_frame and VEDOVER_TOOL_SBR in
 * tools_active. From then on every frame is at the full rate. A sync extension that says
 * there is no SBR (sbrPresentFlag 0) keeps the core at its rate: SBR data in the frames is
 * counted in sbr_payloads_seen and not decoded. A core above 48 kHz has no doubled rate: it
 * stays at its rate whatever its frames carry. Damaged SBR data never fails a decode: the
 * frame's core is decoded, its high band concealed from the previous frame's (a long run of
 * such frames fades the high band out), and sbr_frames_concealed counts the frame. */
#define VEDOVER_ACCEPT_PS_STEREO 0x4u     /* with VEDOVER_ACCEPT_SBR: two channels from a mono
                                             core (HE-AAC v2); size the buffer for 2 channels */
/* How a host that accepts stereo from a mono core learns the channel count. A configuration
 * that says parametric stereo (object type 29, or the PS sync extension 0x548 after the SBR
 * one) of a mono core gives it at open: OpenRequest.info.channels is 2, and
 * DECODER_GET_STREAM_FACTS says output_channels 2 and VEDOVER_TOOL_SBR | VEDOVER_TOOL_PS
 * before the first decode; every frame is stereo (until the first frame with PS data, both
 * channels carry the mono output). Otherwise open reports the core's one channel; the output
 * turns stereo at the first frame that carries parametric stereo data, and that frame's PCM
 * is already two interleaved channels of 2048 samples. After each decode FrameIo.output_bytes
 * says how many samples were written, and DECODER_GET_STREAM_FACTS says output_channels 2 and
 * VEDOVER_TOOL_PS in tools_active. From then on every frame is stereo. A PS sync extension
 * that says there is no PS keeps the output mono. Damaged PS data never fails a decode: the
 * frame keeps the last stereo image and ps_frames_concealed counts it. */

typedef struct OpenRequest {
    int32_t record_size;           /* in: sizeof(OpenRequest) */
    int32_t input_kind;            /* in: INPUT_RAW, INPUT_ESDS or INPUT_AUDIO_SPECIFIC_CONFIG */
    const uint8_t *input;          /* in: first input byte */
    int32_t input_size;            /* in: number of input bytes */
    uint32_t accept;               /* in: VEDOVER_ACCEPT_* (bits this library does not know are
                                      ignored: they only widen what the host takes) */
    StreamInfo info;               /* out: as DECODER_OPEN fills it; its in fields are not read,
                                      and open sets them to the request's input */
    int32_t failure_class;         /* out: FAILURE_* of a failed open, FAILURE_NONE when it opened */
    int32_t failure_code;          /* out: VEDOVER_FAIL_* of a failed open, 0 when it opened */
} OpenRequest;

/* Tools the stream uses at present (StreamFactsEx.tools_active). */
#define VEDOVER_TOOL_SBR 0x1u             /* spectral band replication decoded at the full rate */
#define VEDOVER_TOOL_PS 0x2u              /* parametric stereo decoded to two channels */

/* What kind of fault a failed call met (StreamFactsEx.last_failure_class). */
enum {
    FAILURE_NONE = 0,
    FAILURE_DAMAGE = 1,            /* the data is damaged or not AAC: skip the frame */
    FAILURE_UNSUPPORTED = 2,       /* a valid stream uses a tool this library lacks */
    FAILURE_CALL = 3               /* the call itself was wrong: handle, record, buffer */
};

typedef struct StreamFactsEx {
    int32_t record_size;           /* in: sizeof(StreamFactsEx) */
    StreamFacts facts;             /* out: as DECODER_GET_FACTS */
    int32_t output_sample_rate;    /* out: rate of the PCM decode writes now */
    int32_t output_channels;       /* out: channels of the PCM decode writes now */
    int32_t samples_per_frame;     /* out: samples per channel one decode writes now */
    uint32_t tools_active;         /* out: VEDOVER_TOOL_* */
    int32_t sbr_frames_concealed;  /* out: frames whose SBR data was damaged since open */
    int32_t ps_frames_concealed;   /* out: frames whose parametric-stereo data was damaged */
    int32_t last_failure_class;    /* out: FAILURE_* of the stream's last failed decode since
                                      open (FAILURE_NONE: none failed); a later decode that
                                      succeeds leaves it. A failed open leaves no stream: its
                                      reason is in OpenRequest.failure_class/failure_code */
    int32_t last_failure_code;     /* out: VEDOVER_FAIL_* reason of that failure, 0 none */
    /* second version (a first-version record, VEDOVER_STREAM_FACTS_EX_V1_SIZE bytes, ends here) */
    int32_t ps_payloads_seen;      /* out: SBR payloads of a mono element met since open whose
                                      extended data carries parametric stereo (read for a host
                                      that takes SBR), whether or not it could be decoded yet: a
                                      stream cut out of a broadcast may carry PS data the output
                                      turns stereo with only at the next PS header */
} StreamFactsEx;
#define VEDOVER_STREAM_FACTS_EX_V1_SIZE 60  /* the record up to last_failure_code */

/* Why a call failed (OpenRequest.failure_code, StreamFactsEx.last_failure_code). Each code
 * keeps its number; new ones are added. The range tells the class: 1-31 FAILURE_CALL, 32-63
 * FAILURE_DAMAGE, 64-95 FAILURE_UNSUPPORTED. The message says the same in words. */
enum {
    VEDOVER_FAIL_NONE = 0,
    /* the call */
    VEDOVER_FAIL_NO_RECORD = 1,             /* record is null */
    VEDOVER_FAIL_RECORD_SIZE = 2,           /* record_size below the record's first version */
    VEDOVER_FAIL_NO_HANDLE_VARIABLE = 3,    /* handle is null */
    VEDOVER_FAIL_INVALID_HANDLE = 4,        /* *handle is not a live handle */
    VEDOVER_FAIL_POOL_FULL = 5,             /* every decoder context is in use */
    VEDOVER_FAIL_NO_PCM_BUFFER = 6,         /* FrameIo.pcm is null */
    VEDOVER_FAIL_INPUT_KIND = 7,            /* OpenRequest.input_kind is none of INPUT_* */
    VEDOVER_FAIL_INPUT_SHORT = 8,           /* open: the input ends inside an ID3v2 tag in front
                                               of the stream: give open the bytes after it too */
    /* damage (or not AAC at all) */
    VEDOVER_FAIL_NOT_AAC = 32,              /* open: no ADIF or ADTS start, no esds payload */
    VEDOVER_FAIL_STREAM_HEADER = 33,        /* an ADTS/ADIF header or a configuration unreadable */
    VEDOVER_FAIL_SAMPLE_RATE = 34,          /* a reserved sampling frequency index, or rate 0 */
    VEDOVER_FAIL_TRUNCATED = 35,            /* the frame runs past the end of its chunk */
    VEDOVER_FAIL_ELEMENT = 36,              /* a channel element unreadable (no finer reason) */
    VEDOVER_FAIL_RESERVED_CODEBOOK = 37,    /* a section uses the reserved codebook 12 */
    VEDOVER_FAIL_SCALE_FACTOR = 38,         /* a scale factor outside 0..255 */
    VEDOVER_FAIL_SECTION_DATA = 39,         /* section lengths that do not add up to the bands */
    VEDOVER_FAIL_CHANNEL_LAYOUT = 40,       /* an element with no place in the stream's layout,
                                               or a frame whose channels differ from the first */
    VEDOVER_FAIL_PROGRAM_CONFIG = 41,       /* a program configuration that cannot be applied */
    VEDOVER_FAIL_SHORT_LFE = 42,            /* an LFE channel coded with short windows */
    VEDOVER_FAIL_SHORT_BLOCK_PULSES = 43,   /* pulse data in a short block */
    VEDOVER_FAIL_BLOCK_TYPE = 44,           /* a window sequence the filterbank cannot take */
    /* a valid stream that needs what this library lacks */
    VEDOVER_FAIL_CHANNELS = 64,             /* more channels (or other speakers) than the open takes */
    VEDOVER_FAIL_MIXDOWN = 65,              /* a program's mixdown, in a two-channel open */
    VEDOVER_FAIL_PREDICTION = 66,           /* Main-profile prediction */
    VEDOVER_FAIL_GAIN_CONTROL = 67,         /* gain control (SSR) */
    VEDOVER_FAIL_COUPLING = 68,             /* a coupling channel element */
    VEDOVER_FAIL_SSR = 69,                  /* the SSR profile */
    VEDOVER_FAIL_FRAME_LENGTH = 70          /* frames of 960 samples (frameLengthFlag) */
};

/* channel_mask is a WAVE_FORMAT_EXTENSIBLE speaker mask: bit 0 FL, 1 FR, 2 FC, 3 LFE, 4 BL,
 * 5 BR, 6 FLC, 7 FRC, 8 BC, 9 SL, 10 SR. Decode writes channels x 1024 samples per frame,
 * the channels of a sample in the order of the mask's set bits: 5.1 is 0x3F
 * (FL FR FC LFE BL BR), 7.1 0x63F (FL FR FC LFE BL BR SL SR). It is 0 when the stream
 * header names no channels. */

VEDOVER_API int32_t DaRozirEvarad(void **handle, int32_t operation, void *record, char *message);

#ifdef __cplusplus
}
#endif

#endif
