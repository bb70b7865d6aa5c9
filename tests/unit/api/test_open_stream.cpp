// SPDX-License-Identifier: BSD-2-Clause
// DECODER_OPEN_STREAM and DECODER_GET_STREAM_FACTS: records that carry their size, the input
// kinds, and the reasons a call failed.
#include "api/decoder.h"
#include "api_fixture.h"
#include "support/raw_stream_decoder.h"

namespace vedover::test {

namespace {

// Guard bytes are filled with this value. Being non-zero, it shows up a stray write of zeros as
// well as one of data.
constexpr uint8_t CANARY = 0xA5;

// Builds a request that borrows the bytes: input points into the vector, so the vector must live
// until the open call has returned. Fields not set here stay zero.
OpenRequest request_for(const std::vector<uint8_t> &bytes, int32_t kind, uint32_t accept = 0) {
    OpenRequest r{};
    // The record is refused if this is left at zero, so it is set before anything else.
    r.record_size = sizeof r;
    r.input_kind = kind;
    r.input = bytes.data();
    r.input_size = static_cast<int32_t>(bytes.size());
    r.accept = accept;
    return r;
}

// Fetches the extended facts and checks the status against expect. The caller passes the message
// buffer so that it can look at the text of a refusal afterwards.
StreamFactsEx facts_ex(void **handle, char *message, int32_t expect = 0) {
    StreamFactsEx f{};
    f.record_size = sizeof f;
    EXPECT_EQ(DaRozirEvarad(handle, DECODER_GET_STREAM_FACTS, &f, message), expect) << message;
    return f;
}

// A silent stereo ADTS frame at 44.1 kHz: header, one silent CPE, ID_END.
std::vector<uint8_t> silent_adts_frame() {
    BitWriter w;
    put_silent_cpe(w);
    std::vector<uint8_t> block = end_block(w);
    // The frame length counts the header too: 7 bytes, as the low bit of 0xF1 says that no CRC
    // follows.
    const auto length = static_cast<uint32_t>(block.size() + 7);
    // The 13-bit length is split 2, 8 and 3 bits over three bytes. A length of 20 gives 0x80, 0x02
    // and 0x9F: 20 >> 11 is 0, 20 >> 3 is 2, and 20 & 7 is 4, shifted to 0x80 and joined with
    // 0x1F. The leading 0x80 holds the low bits of channel configuration 2.
    std::vector<uint8_t> frame = {0xFF, 0xF1, 0x50, static_cast<uint8_t>(0x80 | (length >> 11)),
                                  static_cast<uint8_t>(length >> 3), static_cast<uint8_t>(((length & 7) << 5) | 0x1F), 0xFC};
    frame.insert(frame.end(), block.begin(), block.end());
    return frame;
}

// Outcome of one open, in the same shape for both ways of opening so that tests can compare field
// by field. The handle belongs to the test, which has to pass it to close.
struct Opened {
    int32_t result;
    StreamInfo info;
    std::string message;
    void *handle;
};

// Opens with a bare StreamInfo, where raw_stream tells a raw stream from an esds payload. The
// operation is a parameter because the stereo and the multichannel open take the same record.
Opened open_old_way(const std::vector<uint8_t> &bytes, int32_t raw, int32_t operation) {
    Opened o{};
    o.info.raw_stream = raw;
    o.info.input = bytes.data();
    o.info.input_size = static_cast<int32_t>(bytes.size());
    // Zero-filled, so that the string made from it is empty rather than garbage when the call
    // writes no text.
    char message[128] = {};
    o.result = DaRozirEvarad(&o.handle, operation, &o.info, message);
    o.message = message;
    return o;
}

// Opens through an OpenRequest and copies its info out, which puts the result beside that of
// open_old_way.
Opened open_new_way(const std::vector<uint8_t> &bytes, int32_t kind, uint32_t accept) {
    Opened o{};
    OpenRequest r = request_for(bytes, kind, accept);
    char message[128] = {};
    o.result = DaRozirEvarad(&o.handle, DECODER_OPEN_STREAM, &r, message);
    o.info = r.info;
    o.message = message;
    return o;
}

// Takes the variable by reference because the decoder wants its address. The status is dropped:
// tests also pass handles that a refused open left null.
void close(void *&handle) { DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr); }

// The AudioSpecificConfig inside an esds payload: its DecoderSpecificInfo (tag 5), reached
// through the ES_Descriptor (tag 3, no optional fields) and the DecoderConfigDescriptor (tag 4).
std::vector<uint8_t> asc_of(const std::vector<uint8_t> &esds) {
    size_t at = 8;  // type, version and flags
    // A descriptor needs at least a tag and one size byte; with fewer bytes left the walk ends and
    // the result is empty.
    while (at + 2 <= esds.size()) {
        const uint8_t tag = esds[at++];
        size_t size = 0;
        // The size is written in up to four bytes of 7 bits each, the top bit saying that another
        // follows. So 0x80 0x80 0x80 0x05 and a single 0x05 both mean 5.
        for (int i = 0; i < 4 && at < esds.size(); ++i) {
            const uint8_t b = esds[at++];
            size = (size << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) break;
        }
        // The end is clamped to the payload, so a size that claims too much yields the bytes there
        // are.
        if (tag == 5) return {esds.begin() + static_cast<long>(at), esds.begin() + static_cast<long>(std::min(at + size, esds.size()))};
        // Tags 3 and 4 contain the descriptor looked for, so only their fixed fields are skipped
        // (3 and 13 bytes) and the walk goes on inside them. Other descriptors are jumped over
        // whole.
        at += tag == 3 ? 3 : tag == 4 ? 13 : size;
    }
    return {};
}

}  // namespace

// With no accept flag the request opens what DECODER_OPEN opens and refuses what it refuses,
// with the same description; with VEDOVER_ACCEPT_MULTICHANNEL as DECODER_OPEN_MULTICHANNEL.
TEST(OpenStream, OpensAsTheOperationsBeforeIt) {
    // The last two entries are refused, so the loop compares error texts and null handles as well
    // as successful opens.
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t raw;
    } inputs[] = {
        {"adts", read_file(vector_path("music_stereo_44k_64k.aac")), 1},
        {"adif", read_file(vector_path("speech_mono_16k.adif")), 1},
        {"adts_5.1", read_file(vector_path("mc_5.1_48k.aac")), 1},
        {"esds", esds_stereo_48k(), 0},
        {"garbage", {0x12, 0x34, 0x56, 0x78, 0x9a}, 1},
        {"not_esds", {0x65, 0x73, 0x64, 0x74, 0, 0, 0, 0}, 0},
    };
    for (const auto &input : inputs) {
        for (const bool multi : {false, true}) {
            SCOPED_TRACE(std::string(input.name) + (multi ? " multichannel" : ""));
            Opened old = open_old_way(input.bytes, input.raw, multi ? DECODER_OPEN_MULTICHANNEL : DECODER_OPEN);
            Opened now = open_new_way(input.bytes, input.raw ? INPUT_RAW : INPUT_ESDS,
                                      multi ? VEDOVER_ACCEPT_MULTICHANNEL : 0);
            EXPECT_EQ(now.result, old.result);
            EXPECT_EQ(now.message, old.message);
            EXPECT_EQ(now.handle != nullptr, old.handle != nullptr);
            // The request was built with info zeroed, so a 1 here shows that the call itself
            // filled in raw_stream for a raw input.
            EXPECT_EQ(now.info.raw_stream, input.raw);
            // Compares the bytes from format to the end of the record in one go, so a field added
            // there later is covered without a change here.
            EXPECT_EQ(std::memcmp(&now.info.format, &old.info.format,
                                  sizeof(StreamInfo) - offsetof(StreamInfo, format)),
                      0);
            close(old.handle);
            close(now.handle);
        }
    }
}

// The hosts of today: any non-zero raw_stream is a raw stream.
TEST(OpenStream, OldOpenTakesAnyNonZeroRawStream) {
    const std::vector<uint8_t> frame = silent_adts_frame();
    // A decoder that tested for exactly 1 would take the frame as an esds payload for the other
    // three values.
    for (const int32_t raw : {1, 2, -1, 3}) {
        Opened o = open_old_way(frame, raw, DECODER_OPEN);
        EXPECT_EQ(o.result, 0) << raw << ": " << o.message;
        EXPECT_EQ(o.info.format, STREAM_ADTS);
        close(o.handle);
    }
}

TEST(OpenStream, AcceptFlagsGoToTheStreamsConfiguration) {
    // In bits this is 00010 0100 0010 000: object type 2, rate index 4, channel configuration 2,
    // then three zero flags.
    const std::vector<uint8_t> asc = {0x12, 0x10};  // LC, 44.1 kHz, stereo
    const struct {
        uint32_t accept;
        int32_t multichannel, sbr, ps;
    } cases[] = {
        {0, 0, 0, 0},
        {VEDOVER_ACCEPT_SBR, 0, 1, 0},
        {VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO, 0, 1, 1},
        {VEDOVER_ACCEPT_MULTICHANNEL | VEDOVER_ACCEPT_SBR | 0x100u, 1, 1, 0},  // unknown bits ignored
    };
    for (const auto &c : cases) {
        Opened o = open_new_way(asc, INPUT_AUDIO_SPECIFIC_CONFIG, c.accept);
        ASSERT_EQ(o.result, 0) << o.message;
        // The pointer leads into the open stream, so its configuration is read before close.
        const DecoderState *state = stream_from_handle(&o.handle);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->config.multichannel_open, c.multichannel) << c.accept;
        EXPECT_EQ(state->config.accept_sbr, c.sbr) << c.accept;
        EXPECT_EQ(state->config.accept_ps_stereo, c.ps) << c.accept;
        close(o.handle);
    }
}

// The configurations of the MP4 vectors (program configurations among them) open bare as they
// do inside their esds, to the same channels and speakers.
TEST(OpenStream, BareConfigurationsOfTheMp4VectorsOpenAsTheirEsds) {
    for (const char *name : {"music_stereo_44k.m4a", "pce_mono_22k.m4a", "mc_5.1_pce_48k.m4a", "mc_7.1_48k.m4a"}) {
        SCOPED_TRACE(name);
        // rfind from position 0 is a prefix test. A build with fewer than 8 channels passes over
        // both mc_ files, the 5.1 one included.
        if (std::string(name).rfind("mc_", 0) == 0 && VEDOVER_MAX_CHANNELS < 8) continue;  // refused there
        const std::vector<uint8_t> esds = esds_of(read_file(vector_path(name)));
        const std::vector<uint8_t> asc = asc_of(esds);
        // asc_of returns nothing when it finds no tag 5; this stops the test there instead of
        // opening an empty input.
        ASSERT_GE(asc.size(), 2u);
        Opened from_esds = open_new_way(esds, INPUT_ESDS, VEDOVER_ACCEPT_MULTICHANNEL);
        Opened bare = open_new_way(asc, INPUT_AUDIO_SPECIFIC_CONFIG, VEDOVER_ACCEPT_MULTICHANNEL);
        ASSERT_EQ(from_esds.result, 0) << from_esds.message;
        ASSERT_EQ(bare.result, 0) << bare.message;
        EXPECT_EQ(bare.info.profile, from_esds.info.profile);
        EXPECT_EQ(bare.info.sample_rate, from_esds.info.sample_rate);
        EXPECT_EQ(bare.info.channels, from_esds.info.channels);
        // Two bytes hold the shortest configuration. A program configuration makes it longer, and
        // the reported length must still stay within the bytes handed over.
        EXPECT_GE(bare.info.header_length, 2);
        EXPECT_LE(bare.info.header_length, static_cast<int32_t>(asc.size()));
        // The speakers are compared through the facts call, which needs both streams still open.
        StreamFacts a{}, b{};
        char message[128];
        ASSERT_EQ(DaRozirEvarad(&from_esds.handle, DECODER_GET_FACTS, &a, message), 0);
        ASSERT_EQ(DaRozirEvarad(&bare.handle, DECODER_GET_FACTS, &b, message), 0);
        EXPECT_EQ(a.channel_mask, b.channel_mask);
        close(from_esds.handle);
        close(bare.handle);
    }
}

// A bare AudioSpecificConfig opens as the esds payload around it does, without a bit rate.
TEST(OpenStream, BareAudioSpecificConfigOpensAsItsEsds) {
    Opened from_esds = open_new_way(esds_stereo_48k(), INPUT_ESDS, 0);
    // The temporary vector is gone once the open returns. The decode further down gets its input
    // from the block alone.
    Opened bare = open_new_way({0x11, 0x90}, INPUT_AUDIO_SPECIFIC_CONFIG, 0);
    ASSERT_EQ(bare.result, 0) << bare.message;
    // A bare configuration is reported under the same format as an esds payload, so a host cannot
    // tell the two apart by this field.
    EXPECT_EQ(bare.info.format, STREAM_ESDS);
    EXPECT_EQ(bare.info.raw_stream, 0);
    EXPECT_EQ(bare.info.profile, from_esds.info.profile);
    EXPECT_EQ(bare.info.sample_rate, 48000);
    EXPECT_EQ(bare.info.channels, 2);
    // The rates stand in the DecoderConfigDescriptor around the configuration, which a bare one
    // does not bring along.
    EXPECT_EQ(bare.info.bit_rate, 0);
    EXPECT_EQ(bare.info.header_length, 2);
    EXPECT_EQ(bare.info.input_bytes_per_frame, 2 * 768 + 125);
    EXPECT_EQ(bare.info.samples_per_frame, 1024);
    // and decodes raw data blocks as it does
    BitWriter w;
    put_silent_cpe(w);
    const std::vector<uint8_t> block = end_block(w);
    // Room for exactly one frame: 1024 samples for each of two channels, the 4096 bytes expected
    // below.
    int16_t pcm[2048];
    FrameIo io{block.data(), static_cast<int32_t>(block.size()), pcm, 0, 0};
    char message[128] = {};
    ASSERT_EQ(DaRozirEvarad(&bare.handle, DECODER_DECODE, &io, message), 0) << message;
    EXPECT_EQ(io.consumed_bytes, static_cast<int32_t>(block.size()));
    EXPECT_EQ(io.output_bytes, 4096);
    close(bare.handle);
    close(from_esds.handle);
}

TEST(OpenStream, RefusalsSayTheirClassAndCode) {
    BitWriter w960;  // LC, 48 kHz, stereo, frameLengthFlag set
    // put takes a value and its width. The 16 bits are 00010 0011 0010 1 00, or 0x11 0x94; with
    // the flag clear they would be the 0x11 0x90 of a stream that opens.
    const std::vector<uint8_t> asc_960 = w960.put(2, 5).put(3, 4).put(2, 4).put(1, 1).put(0, 2).bytes();
    std::vector<uint8_t> esds_960 = esds_payload(asc_960[0], asc_960[1]);
    // In six_channels the channel configuration straddles two bytes: 0x51 ends in 1 and 0x80
    // starts with 10, which makes 110, or 6. In reserved_rate 0x74 holds rate index 13, which has
    // no frequency, hence the 0 Hz in the text.
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t kind;
        const char *message;
        int32_t failure_class, code;
    } cases[] = {
        {"garbage", {0x12, 0x34, 0x56, 0x78, 0x9a}, INPUT_RAW, "AAC file format check error!!", FAILURE_DAMAGE,
         VEDOVER_FAIL_NOT_AAC},
        {"six_channels", {0xFF, 0xF9, 0x51, 0x80, 0x2E, 0x7F, 0xFC}, INPUT_RAW, "Nonsupport Multi-Channel !!",
         FAILURE_UNSUPPORTED, VEDOVER_FAIL_CHANNELS},
        {"reserved_rate", {0xFF, 0xF1, 0x74, 0x80, 0x2E, 0x7F, 0xFC}, INPUT_RAW,
         "Sampling frequency of 0 Hz is not supported", FAILURE_DAMAGE, VEDOVER_FAIL_SAMPLE_RATE},
        {"not_esds", {0x65, 0x73, 0x64, 0x74, 0, 0, 0, 0}, INPUT_ESDS, "esds data check error!!", FAILURE_DAMAGE,
         VEDOVER_FAIL_NOT_AAC},
        {"asc_one_byte", {0x12}, INPUT_AUDIO_SPECIFIC_CONFIG, "AudioSpecificConfig too short", FAILURE_DAMAGE,
         VEDOVER_FAIL_STREAM_HEADER},
        {"asc_cut", {0x12, 0x80}, INPUT_AUDIO_SPECIFIC_CONFIG, "AudioSpecificConfig too short", FAILURE_DAMAGE,
         VEDOVER_FAIL_TRUNCATED},  // configuration 0: the program configuration is missing
        {"asc_960", asc_960, INPUT_AUDIO_SPECIFIC_CONFIG, "Frames of 960 samples are not supported",
         FAILURE_UNSUPPORTED, VEDOVER_FAIL_FRAME_LENGTH},
        {"esds_960", esds_960, INPUT_ESDS, "Frames of 960 samples are not supported", FAILURE_UNSUPPORTED,
         VEDOVER_FAIL_FRAME_LENGTH},
        {"input_kind", {0x12, 0x10}, 9, "Unknown input kind 9", FAILURE_CALL, VEDOVER_FAIL_INPUT_KIND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OpenRequest r = request_for(c.bytes, c.kind);
        void *handle = nullptr;
        char message[128] = {};
        EXPECT_EQ(DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &r, message), 1);
        EXPECT_STREQ(message, c.message);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(r.failure_class, c.failure_class);
        EXPECT_EQ(r.failure_code, c.code);
        // Checks that the code alone leads to the same class as the one written in the record.
        EXPECT_EQ(failure_class_of(c.code), c.failure_class);
    }
    Opened ok = open_new_way({0x12, 0x10}, INPUT_AUDIO_SPECIFIC_CONFIG, 0);
    // The vector in this call is a temporary, so input is pointed at the longer-lived asc before
    // the request is used.
    OpenRequest r = request_for({0x12, 0x10}, INPUT_AUDIO_SPECIFIC_CONFIG);
    // Values no outcome uses: a successful open has to write both fields, where the zeros of a
    // fresh request would hide that it did not.
    r.failure_class = r.failure_code = -1;
    const std::vector<uint8_t> asc = {0x12, 0x10};
    r.input = asc.data();
    char message[128] = {};
    void *handle = nullptr;
    ASSERT_EQ(DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &r, message), 0);
    EXPECT_EQ(r.failure_class, FAILURE_NONE);
    EXPECT_EQ(r.failure_code, 0);
    close(handle);
    close(ok.handle);
}

// A record shorter than its first version is refused before a byte of it is read past its
// size or written; a longer one (a newer header's) keeps the bytes past today's record.
TEST(OpenStream, RecordSizeIsHeldTo) {
    const std::vector<uint8_t> asc = {0x12, 0x10};
    // The bytes behind the request catch writes past it, and also serve as the tail of a longer
    // record when the size given is that of the whole struct.
    struct Guarded {
        OpenRequest request;
        uint8_t after[32];
    };
    for (const int32_t size : {0, -1, 4, static_cast<int32_t>(sizeof(OpenRequest)) - 1,
                               static_cast<int32_t>(sizeof(OpenRequest)), static_cast<int32_t>(sizeof(Guarded))}) {
        SCOPED_TRACE(size);
        Guarded g;
        std::memset(&g, CANARY, sizeof g);
        g.request.record_size = size;
        g.request.input_kind = INPUT_AUDIO_SPECIFIC_CONFIG;
        g.request.input = asc.data();
        g.request.input_size = 2;
        g.request.accept = 0;
        // Taken after the inputs are set, so that a refused call can be compared with it over the
        // whole struct.
        const Guarded before = g;
        void *handle = nullptr;
        char message[128] = {};
        // The cast keeps the comparison signed. Against a plain sizeof, -1 would turn into a huge
        // unsigned number and pass as large enough.
        const bool too_small = size < static_cast<int32_t>(sizeof(OpenRequest));
        ASSERT_EQ(DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &g.request, message), too_small ? 1 : 0) << message;
        for (const uint8_t byte : g.after) EXPECT_EQ(byte, CANARY);
        if (too_small) {
            // Not even the failure class and code are written here, so this refusal is told by the
            // return value and the message alone.
            EXPECT_EQ(std::memcmp(&g, &before, sizeof g), 0);
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(std::string(message), "Record size " + std::to_string(size) + " is below the " +
                                                std::to_string(sizeof(OpenRequest)) + " bytes of its first version");
        } else {
            // The caller's size stays as given, not replaced by the decoder's own, even when it is
            // larger.
            EXPECT_EQ(g.request.record_size, size);
            EXPECT_EQ(g.request.info.sample_rate, 44100);
        }
        close(handle);
    }
}

TEST(StreamFactsEx, RecordSizeIsHeldTo) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0) << s.message;
    struct Guarded {
        StreamFactsEx facts;
        uint8_t after[32];
    };
    constexpr int32_t V1 = VEDOVER_STREAM_FACTS_EX_V1_SIZE;  // a host built before the second version
    // V1 + 2 ends two bytes past the first version and short of a size in whole 4-byte steps, so
    // writing has to stop at the byte, not at the next field.
    for (const int32_t size : {0, V1 - 4, V1, V1 + 2, static_cast<int32_t>(sizeof(StreamFactsEx)),
                               static_cast<int32_t>(sizeof(Guarded))}) {
        SCOPED_TRACE(size);
        Guarded g;
        std::memset(&g, CANARY, sizeof g);
        g.facts.record_size = size;
        const Guarded before = g;
        char message[128] = {};
        const bool too_small = size < V1;
        EXPECT_EQ(DaRozirEvarad(&s.handle, DECODER_GET_STREAM_FACTS, &g.facts, message), too_small ? 1 : 0);
        for (const uint8_t byte : g.after) EXPECT_EQ(byte, CANARY);
        if (too_small) {
            EXPECT_EQ(std::memcmp(&g, &before, sizeof g), 0);
            EXPECT_STREQ(message, ("Record size " + std::to_string(size) + " is below the " + std::to_string(V1) +
                                   " bytes of its first version").c_str());
        } else {
            EXPECT_EQ(g.facts.record_size, size);
            EXPECT_EQ(g.facts.output_sample_rate, 48000);
            // no byte at or past record_size is written
            const auto *bytes = reinterpret_cast<const uint8_t *>(&g);
            // Covers the part of today's record that a shorter size leaves out. At full size or
            // above the loop is empty and the check of after does the work.
            for (size_t k = static_cast<size_t>(size); k < sizeof(StreamFactsEx); ++k) {
                EXPECT_EQ(bytes[k], CANARY) << k;
            }
            // A shorter record may still hold canary bytes in this field, so it is read only when
            // the size takes in the whole record.
            if (size >= static_cast<int32_t>(sizeof(StreamFactsEx))) {
                EXPECT_EQ(g.facts.ps_payloads_seen, 0);
            }
        }
    }
}

// Today's StreamFacts is written exactly: a host built with it keeps what follows.
TEST(StreamFactsEx, GetFactsWritesTodaysRecordOnly) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0) << s.message;
    struct Guarded {
        StreamFacts facts;
        uint8_t after[64];
    } g;
    // Nothing in this record is set up before the call, not even a size, so the length written can
    // only be the fixed one of StreamFacts. The canary also makes the zero expected in
    // frames_decoded a value that was really written.
    std::memset(&g, CANARY, sizeof g);
    ASSERT_EQ(DaRozirEvarad(&s.handle, DECODER_GET_FACTS, &g.facts, s.message), 0);
    for (const uint8_t byte : g.after) EXPECT_EQ(byte, CANARY);
    EXPECT_EQ(g.facts.frames_decoded, 0);
    EXPECT_EQ(g.facts.version_major, VEDOVER_VERSION_MAJOR);
}

TEST(StreamFactsEx, SayWhatDecodeWritesNow) {
    char message[128] = {};
    // A null handle is a valid question here: the call succeeds with the library version and
    // leaves the stream's fields at zero.
    void *none = nullptr;
    StreamFactsEx f = facts_ex(&none, message);
    EXPECT_EQ(f.facts.version_minor, VEDOVER_VERSION_MINOR);
    EXPECT_EQ(f.output_sample_rate, 0);
    EXPECT_EQ(f.last_failure_class, FAILURE_NONE);
    // Non-null but never given out by an open, which is refused, unlike null.
    void *stale = reinterpret_cast<void *>(uintptr_t{0x7777});
    facts_ex(&stale, message, 1);
    EXPECT_STREQ(message, "Invalid decoder handle");

    // The bits are 00010 0011 0001 000: rate index 3 and one channel. No frame is decoded, so the
    // facts checked below are those known from open alone.
    Opened o = open_new_way({0x11, 0x88}, INPUT_AUDIO_SPECIFIC_CONFIG, 0);  // LC, 48 kHz, mono
    ASSERT_EQ(o.result, 0) << o.message;
    f = facts_ex(&o.handle, message);
    EXPECT_EQ(f.output_sample_rate, 48000);
    EXPECT_EQ(f.output_channels, 1);
    EXPECT_EQ(f.samples_per_frame, 1024);
    EXPECT_EQ(f.tools_active, 0u);
    EXPECT_EQ(f.sbr_frames_concealed, 0);
    EXPECT_EQ(f.ps_frames_concealed, 0);
    EXPECT_EQ(f.last_failure_class, FAILURE_NONE);
    EXPECT_EQ(f.last_failure_code, 0);
    close(o.handle);
}

}  // namespace vedover::test

namespace vedover::test {

// A call that is wrong in itself says so by class: no handle variable, a full pool.
TEST(OpenStream, CallFailuresAreOfTheCallClass) {
    const std::vector<uint8_t> asc = {0x12, 0x10};
    OpenRequest r = request_for(asc, INPUT_AUDIO_SPECIFIC_CONFIG);
    char message[128] = {};
    EXPECT_EQ(DaRozirEvarad(nullptr, DECODER_OPEN_STREAM, &r, message), 1);
    EXPECT_STREQ(message, "No handle variable given");
    // Without a place for the handle the record is still there, so the reason is written into it.
    EXPECT_EQ(r.failure_class, FAILURE_CALL);
    EXPECT_EQ(r.failure_code, VEDOVER_FAIL_NO_HANDLE_VARIABLE);

    // Takes up the whole pool, which works only if no stream from an earlier test is still open.
    std::vector<void *> handles(static_cast<size_t>(pool_size()), nullptr);
    for (void *&h : handles) {
        // Rebuilt for each open, as the call writes its results into the request.
        r = request_for(asc, INPUT_AUDIO_SPECIFIC_CONFIG);
        ASSERT_EQ(DaRozirEvarad(&h, DECODER_OPEN_STREAM, &r, message), 0) << message;
    }
    void *extra = nullptr;
    r = request_for(asc, INPUT_AUDIO_SPECIFIC_CONFIG);
    EXPECT_EQ(DaRozirEvarad(&extra, DECODER_OPEN_STREAM, &r, message), 1);
    EXPECT_EQ(r.failure_class, FAILURE_CALL);
    EXPECT_EQ(r.failure_code, VEDOVER_FAIL_POOL_FULL);
    EXPECT_EQ(extra, nullptr);
    // Gives the places back; otherwise later opens in the same process would find the pool full.
    for (void *&h : handles) close(h);
}

}  // namespace vedover::test
