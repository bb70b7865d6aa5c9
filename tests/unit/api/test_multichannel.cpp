// SPDX-License-Identifier: BSD-2-Clause
// Opening and decoding multichannel streams through the entry point: which operation takes
// which layout, the LFE, and a layout that changes between frames.
#include <algorithm>

#include "api_fixture.h"
#include "unit/bitstream/pce_writer.h"

namespace vedover::test {

namespace {

// esds payload around an AudioSpecificConfig of any length.
std::vector<uint8_t> esds_with_config(const std::vector<uint8_t> &asc) {
    // the two-byte layout of esds_payload with the sizes grown by the longer config
    std::vector<uint8_t> out = esds_payload(0, 0);
    // Drops the two config bytes of the base payload. The sizes at 9 and 14 enclose the config and
    // grow by the difference, 5 for a 7-byte config, while byte 29 is the config's own length and
    // is set outright. Each size is a single byte and the subtraction is unsigned, so the config
    // must have at least two bytes and stay short.
    out.resize(out.size() - 2);
    const auto extra = static_cast<uint8_t>(asc.size() - 2);
    out[9] = static_cast<uint8_t>(out[9] + extra);
    out[14] = static_cast<uint8_t>(out[14] + extra);
    out[29] = static_cast<uint8_t>(asc.size());
    for (const uint8_t b : asc) out.push_back(b);
    return out;
}

// AAC LC at 48 kHz with channel configuration `c`.
std::vector<uint8_t> esds_configuration(uint32_t c) {
    // Bits 00010 0011 cccc 000: object type 2, rate index 3, the configuration, three zero flags.
    // The shift binds before the or, so c = 6 gives 0x80 | 0x30 = 0xB0.
    return esds_with_config({0x11, static_cast<uint8_t>(0x80 | c << 3)});
}

// Configuration 0 and a program configuration after the GASpecificConfig.
std::vector<uint8_t> esds_program(const PceFields &pce) {
    // These fields fill exactly 16 bits, so the program configuration starts on a byte boundary.
    BitWriter w;
    w.put(2, 5).put(3, 4).put(0, 4).put(0, 3);
    put_pce(w, pce);
    return esds_with_config(w.bytes());
}

// Owns one decoder handle and the buffers its calls point into; the destructor closes the handle.
// Copying a session would leave two objects closing the same handle, so each test or case makes
// its own. The PCM buffer has room for eight channels of 1024 samples and 64 more, filled with
// 0x5555 to reveal stray writes.
struct MultichannelSession {
    void *handle = nullptr;
    StreamInfo info{};
    char message[128] = {};
    std::vector<uint8_t> input;
    std::vector<int16_t> pcm = std::vector<int16_t>(8 * 1024 + 64, 0x5555);
    FrameIo io{};

    // The bytes move into the member first, so the pointer in info stays valid for as long as the
    // session, or until the next open.
    int32_t open(std::vector<uint8_t> bytes) {
        input = std::move(bytes);
        info = StreamInfo{};
        info.raw_stream = 0;
        info.input = input.data();
        info.input_size = static_cast<int32_t>(input.size());
        return DaRozirEvarad(&handle, DECODER_OPEN_MULTICHANNEL, &info, message);
    }
    int32_t decode(const std::vector<uint8_t> &chunk) {
        // The -1 values cannot pass for real byte counts, so a test notices if the call leaves
        // them unset. The message is cleared for the same reason.
        io = FrameIo{chunk.data(), static_cast<int32_t>(chunk.size()), pcm.data(), -1, -1};
        message[0] = 0;
        return DaRozirEvarad(&handle, DECODER_DECODE, &io, message);
    }
    // Returns 0 when the facts cannot be had; no case expects a mask of 0, so that failure shows
    // up as a mismatch.
    uint32_t mask() {
        StreamFacts facts{};
        return DaRozirEvarad(&handle, DECODER_GET_FACTS, &facts, message) == 0 ? facts.channel_mask : 0;
    }
    ~MultichannelSession() { DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr); }
};

// The channel stream after the element id and tag, which the caller writes. With max_sfb 0 there
// are no sections, scale factors or spectral data, so the three flags follow ics_info directly.
void put_short_ics(BitWriter &w) {
    w.put(100, 8);                                            // global_gain
    w.put(0, 1).put(2, 2).put(0, 1).put(0, 4).put(0x7F, 7);   // EIGHT_SHORT_SEQUENCE, max_sfb 0, one group
    w.put(0, 1).put(0, 1).put(0, 1);                          // pulse, tns, gain control
}

// One frame of 5.1 elements: SCE, CPE, CPE, LFE (short windows or none).
std::vector<uint8_t> surround_block(bool lfe, bool short_lfe = false) {
    BitWriter w;
    put_silent_sce(w, 0);
    // The two pairs carry tags 0 and 1 to tell them apart; tags count per element type, so the
    // first pair may share 0 with the single channel element.
    put_silent_cpe(w, 0);
    put_silent_cpe(w, 1);
    if (lfe) {
        w.put(ID_LFE, 3).put(0, 4);
        if (short_lfe) put_short_ics(w);
        else put_silent_ics(w);
    }
    return end_block(w);
}

// Skips in SetUp, so the test body does not run: a build below six channels refuses the 5.1 open
// these tests start with.
class MultichannelDecode : public ::testing::Test {
protected:
    void SetUp() override {
        if (MAX_CHANNELS < 6) GTEST_SKIP() << "a build of " << MAX_CHANNELS << " channels";
    }
};

}  // namespace

TEST(MultichannelOpen, EachOperationTakesTheLayoutsItMay) {
    PceFields side_back;
    side_back.sample_rate_index = 3;
    // Each entry is a pair flag and a tag: front pair and centre, side pair, back pair, 3 + 2 + 2
    // = 7 channels. The mask 0x637 has those seven bits set; 0x63F for 7.1 adds bit 3, the LFE.
    side_back.front = {{1, 0}, {0, 0}};
    side_back.side = {{1, 1}};
    side_back.back = {{1, 2}};
    const struct {
        const char *name;
        std::vector<uint8_t> esds;
        int32_t channels;
        uint32_t mask;
    } cases[] = {
        {"mono", esds_configuration(1), 1, 0x4},
        {"stereo", esds_configuration(2), 2, 0x3},
        {"3.0", esds_configuration(3), 3, 0x7},
        {"5.1", esds_configuration(6), 6, 0x3F},
        {"7.1", esds_configuration(7), 8, 0x63F},
        {"program 7.0", esds_program(side_back), 7, 0x637},
    };
    for (const auto &c : cases) {
        MultichannelSession m;
        if (c.channels > MAX_CHANNELS) {  // a build of fewer channels refuses them in both opens
            EXPECT_EQ(m.open(c.esds), 1) << c.name;
            EXPECT_STREQ(m.message, "Nonsupport Multi-Channel !!") << c.name;
            EXPECT_EQ(m.handle, nullptr) << c.name;
        } else {
            ASSERT_EQ(m.open(c.esds), 0) << c.name << ": " << m.message;
            EXPECT_EQ(m.info.channels, c.channels) << c.name;
            EXPECT_EQ(m.mask(), c.mask) << c.name;
        }
        Session s;
        // Becomes 0 or 1, which is also the status expected of the ordinary open: it takes at most
        // two channels, whatever the build allows.
        const int32_t refused = c.channels > 2;
        EXPECT_EQ(s.open(c.esds, 0), refused) << c.name;
        if (refused) {
            EXPECT_STRNE(s.message, "") << c.name;
            EXPECT_EQ(s.handle, nullptr) << c.name;
        }
    }
    Session s;
    EXPECT_EQ(s.open(esds_configuration(6), 0), 1);
    EXPECT_STREQ(s.message, "Nonsupport Multi-Channel !!");
}

TEST_F(MultichannelDecode, WritesEveryChannelAndNoMore) {
    MultichannelSession m;
    ASSERT_EQ(m.open(esds_configuration(6)), 0) << m.message;
    ASSERT_EQ(m.decode(surround_block(true)), 0) << m.message;
    // 6 channels * 1024 samples * 2 bytes. The buffer holds 8256 samples, so the 2112 after the
    // first 6144 must keep their fill.
    EXPECT_EQ(m.io.output_bytes, 6 * 2048);
    EXPECT_TRUE(std::all_of(m.pcm.begin(), m.pcm.begin() + 6 * 1024, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(m.pcm.begin() + 6 * 1024, m.pcm.end(), [](int16_t v) { return v == 0x5555; }));
}

TEST_F(MultichannelDecode, LfeWithShortWindowsFailsItsFrameOnly) {
    MultichannelSession m;
    ASSERT_EQ(m.open(esds_configuration(6)), 0) << m.message;
    ASSERT_EQ(m.decode(surround_block(true)), 0) << m.message;
    // Only the LFE's window sequence differs from the good frames on either side, so the error can
    // come from nothing else.
    EXPECT_EQ(m.decode(surround_block(true, true)), 1);
    EXPECT_STREQ(m.message, "LFE channel with short windows");
    EXPECT_EQ(m.decode(surround_block(true)), 0) << m.message;
}

TEST_F(MultichannelDecode, LayoutChangeBetweenFramesIsInconsistent) {
    MultichannelSession m;
    ASSERT_EQ(m.open(esds_configuration(6)), 0) << m.message;
    // This frame saves the 5.1 layout that the next one is compared with.
    ASSERT_EQ(m.decode(surround_block(true)), 0) << m.message;
    // the frame without its LFE fails, and only it
    EXPECT_EQ(m.decode(surround_block(false)), 1);
    EXPECT_STREQ(m.message, "Channel configuration inconsistency");
    EXPECT_EQ(m.decode(surround_block(true)), 0) << m.message;
}

TEST_F(MultichannelDecode, CouplingElementFailsOnlyItsFrame) {
    MultichannelSession m;
    ASSERT_EQ(m.open(esds_configuration(6)), 0) << m.message;
    // Here the failing frame is the stream's first, so the good frame after it also shows that no
    // partial layout was saved.
    EXPECT_EQ(m.decode({0x40}), 1);  // ID_CCE
    EXPECT_STREQ(m.message, "nonsupport coupling channel");
    EXPECT_EQ(m.decode(surround_block(true)), 0) << m.message;
}

}  // namespace vedover::test
