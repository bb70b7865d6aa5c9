// SPDX-License-Identifier: BSD-2-Clause
#include "api_fixture.h"

namespace vedover::test {

// The argument is null and the message preset, so an operation that is not known must return 0
// without using either. 8 lies just past the last known value and -1 below zero.
TEST(Open, UnknownOperationsDoNothing) {
    char message[128] = "untouched";
    void *handle = nullptr;
    for (int32_t op : {2, 8, -1}) {  // 4 to 7 open and report facts
        EXPECT_EQ(DaRozirEvarad(&handle, op, nullptr, message), 0);
        EXPECT_STREQ(message, "untouched");
    }
}

// A handle that is already null, and even a null handle address, count as closed and return 0, so
// cleanup code may close without checking first.
TEST(Open, CloseClearsHandleAndIsIdempotent) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0) << s.message;
    ASSERT_NE(s.handle, nullptr);
    EXPECT_EQ(DaRozirEvarad(&s.handle, DECODER_CLOSE, nullptr, nullptr), 0);
    EXPECT_EQ(s.handle, nullptr);
    EXPECT_EQ(DaRozirEvarad(&s.handle, DECODER_CLOSE, nullptr, nullptr), 0);
    EXPECT_EQ(DaRozirEvarad(nullptr, DECODER_CLOSE, nullptr, nullptr), 0);
}

TEST(Open, EsdsPayloadIsDescribed) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0) << s.message;
    EXPECT_EQ(s.info.format, STREAM_ESDS);
    // One less than the object type in the config: 2 gives 1 here, and 7 gives 6 in the test of
    // configuration zero below.
    EXPECT_EQ(s.info.profile, 1);
    EXPECT_EQ(s.info.sample_rate, 48000);
    EXPECT_EQ(s.info.channels, 2);
    EXPECT_EQ(s.info.bit_rate, 96000);
    // At 96000 bit/s a frame of 1024 samples averages 96000 * 1024 / 48000 / 8 = 256 bytes, so the
    // size reported leaves room above the average.
    EXPECT_EQ(s.info.input_bytes_per_frame, 456);
    EXPECT_EQ(s.info.header_length, 32);
    EXPECT_EQ(s.info.bits_per_sample, 16);
    EXPECT_EQ(s.info.samples_per_frame, 1024);
    EXPECT_EQ(s.info.reserved_zero, 0);
    EXPECT_EQ(s.info.reserved_one, 1);
    EXPECT_STREQ(s.message, "");
}

// One input that open must turn down. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores; raw selects raw stream or esds input.
struct RefusedStart {
    const char *name;
    std::vector<uint8_t> bytes;
    int32_t raw;
    const char *message;
};

class OpenRefuses : public ::testing::TestWithParam<RefusedStart> {};

TEST_P(OpenRefuses, WithItsMessage) {
    Session s;
    EXPECT_EQ(s.open(GetParam().bytes, GetParam().raw), 1);
    EXPECT_STREQ(s.message, GetParam().message);
    // A failed open leaves no handle to close, but info is still partly filled in: reserved_one is
    // set even here.
    EXPECT_EQ(s.handle, nullptr);
    EXPECT_EQ(s.info.reserved_one, 1);
}

// Most of these headers are wrong in a single field. 0xF3 sets a layer bit that ADTS keeps at
// zero; 0x51 0x80 splits the channel configuration over two bytes, 1 and 10, giving 6; 0x74 holds
// rate index 13, which has no rate and is reported as 0 Hz.
INSTANTIATE_TEST_SUITE_P(
    Starts, OpenRefuses,
    ::testing::Values(
        RefusedStart{"garbage", {0x12, 0x34, 0x56, 0x78, 0x9a}, 1, "AAC file format check error!!"},
        RefusedStart{"three_bytes", {0xFF, 0xF1, 0x50}, 1, "AAC file format check error!!"},
        RefusedStart{"empty", {}, 1, "AAC file format check error!!"},
        RefusedStart{"adts_layer_bits", {0xFF, 0xF3, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, 1,
                     "AAC file format check error!!"},
        RefusedStart{"six_channels", {0xFF, 0xF9, 0x51, 0x80, 0x2E, 0x7F, 0xFC}, 1,
                     "Nonsupport Multi-Channel !!"},
        RefusedStart{"not_esds", {0x65, 0x73, 0x64, 0x74, 0, 0, 0, 0}, 0, "esds data check error!!"},
        RefusedStart{"reserved_rate_index", {0xFF, 0xF1, 0x74, 0x80, 0x2E, 0x7F, 0xFC}, 1,
                     "Sampling frequency of 0 Hz is not supported"}),
    [](const auto &p) { return std::string(p.param.name); });

TEST(Open, AdtsOfEitherMpegIdIsAccepted) {
    // FF F9 ... is ID 1, FF F1 ... ID 0: same header otherwise
    for (int second : {0xF9, 0xF1, 0xF8, 0xF0}) {
        Session s;
        // 0xF8 and 0xF0 clear the protection bit, which announces a CRC after the header; the two
        // zero bytes stand in its place.
        std::vector<uint8_t> bytes = {0xFF, static_cast<uint8_t>(second), 0x50, 0x80, 0x2E, 0x7F, 0xFC, 0, 0, 0xE0};
        ASSERT_EQ(s.open(bytes), 0) << s.message;
        EXPECT_EQ(s.info.format, STREAM_ADTS);
        EXPECT_EQ(s.info.sample_rate, 44100);
        EXPECT_EQ(s.info.channels, 2);
        // 768 bytes for each channel plus 125, 1661 for stereo. An ADTS header states no bit rate,
        // hence the 0 below.
        EXPECT_EQ(s.info.input_bytes_per_frame, 768 * 2 + 125);
        EXPECT_EQ(s.info.bit_rate, 0);
        EXPECT_EQ(s.info.header_length, 0);
    }
}

TEST(Open, RateOutsideTableWarnsAndDecodeRefuses) {
    // AudioSpecificConfig: object type 2, index 15, explicit rate 900, one channel
    BitWriter w;
    // Index 15 is the escape that puts a 24-bit rate in the config. The fields add up to 40 bits,
    // so the config has 5 bytes instead of 2.
    w.put(2, 5).put(15, 4).put(900, 24).put(1, 4).put(0, 3);
    std::vector<uint8_t> asc = w.bytes();
    std::vector<uint8_t> payload = esds_payload(0, 0);
    // Removes the length byte together with the two config bytes, since both are replaced.
    payload.resize(payload.size() - 3);
    payload.push_back(static_cast<uint8_t>(asc.size()));
    payload.insert(payload.end(), asc.begin(), asc.end());
    Session s;
    // Success with a message: the text is a warning here, so callers must judge by the status and
    // not by whether the message is empty. The refusal comes at the first decode.
    ASSERT_EQ(s.open(payload, 0), 0);
    EXPECT_STREQ(s.message, "Unsupported sampling frequency 900\n");
    EXPECT_EQ(s.info.sample_rate, 900);
    EXPECT_EQ(s.decode({0xE0}), 1);
    EXPECT_STRNE(s.message, "");
}

TEST(Open, ChannelConfigurationZeroWithoutProgramOpensWithNoChannels) {
    // object type 7 (no GASpecificConfig) with configuration 0: no program configuration is read
    Session s;
    // Bits 00111 0011 0000 000: object type 7, rate index 3, configuration 0.
    ASSERT_EQ(s.open(esds_payload(0x39, 0x80), 0), 0) << s.message;
    EXPECT_EQ(s.info.channels, 0);
    EXPECT_EQ(s.info.profile, 6);
}

TEST(Open, BadHandlesAreRefusedWithoutBeingFollowed) {
    char message[128] = {};
    int16_t pcm[2048];
    uint8_t chunk[1] = {0xE0};
    FrameIo io{chunk, 1, pcm, 0, 0};
    void *handle = nullptr;
    EXPECT_EQ(DaRozirEvarad(&handle, DECODER_DECODE, &io, message), 1);
    EXPECT_STRNE(message, "");
    // The address of a local int is readable memory but no decoder handle, so it must be refused
    // by its value alone. Close reports 1 and leaves the pointer as it was, unlike a null handle,
    // which closes with 0.
    int foreign = 0;
    handle = &foreign;
    message[0] = 0;
    EXPECT_EQ(DaRozirEvarad(&handle, DECODER_DECODE, &io, message), 1);
    EXPECT_STRNE(message, "");
    EXPECT_EQ(DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr), 1);
    EXPECT_EQ(handle, &foreign);
    EXPECT_EQ(DaRozirEvarad(nullptr, DECODER_DECODE, &io, message), 1);
}

TEST(Open, FailedOpenInvalidatesTheOldHandle) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0);
    void *old = s.handle;
    EXPECT_EQ(s.open({1, 2, 3, 4}), 1);
    // The failed open has cleared the session's handle, so the saved value is put back to show
    // that it no longer reaches a stream: open gives up the old stream even when the new one is
    // refused.
    s.handle = old;
    EXPECT_EQ(s.decode({0xE0}), 1);
}

}  // namespace vedover::test
