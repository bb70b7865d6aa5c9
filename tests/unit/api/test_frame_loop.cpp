// SPDX-License-Identifier: BSD-2-Clause
#include "api_fixture.h"
#include "api/decoder.h"

namespace vedover::test {

namespace {

// A single channel element followed by the end element that end_block adds;
// MissingEndOverrunsOnlyItsFrame writes the same element without it to provoke the overrun.
std::vector<uint8_t> silent_mono_block() {
    BitWriter w;
    put_silent_sce(w);
    return end_block(w);
}

std::vector<uint8_t> silent_stereo_block() {
    BitWriter w;
    put_silent_cpe(w);
    return end_block(w);
}

}  // namespace

// 0xE0 is 111 00000 in bits: the three-bit end element, then padding, so one byte is a complete
// block. The output is still a full frame, 2 channels * 1024 samples * 2 bytes = 4096.
TEST(FrameLoop, EndOnlyBlockFillsEveryReportedChannelWithSilence) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0);
    // A nonzero fill makes the zeros checked below proof that the decoder wrote them.
    std::fill(std::begin(s.pcm), std::end(s.pcm), int16_t{77});
    ASSERT_EQ(s.decode({0xE0}), 0) << s.message;
    EXPECT_EQ(s.io.consumed_bytes, 1);
    EXPECT_EQ(s.io.output_bytes, 4096);
    for (int16_t v : s.pcm) ASSERT_EQ(v, 0);
}

// The output size follows the channel count given at open, not the elements in the block: one
// channel element still yields 4096 bytes, and the channel without data must be zeroed rather than
// left at 77.
TEST(FrameLoop, MonoBlockInStereoStreamKeepsSlotOneSilent) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0);
    std::fill(std::begin(s.pcm), std::end(s.pcm), int16_t{77});
    ASSERT_EQ(s.decode(silent_mono_block()), 0) << s.message;
    EXPECT_EQ(s.io.output_bytes, 4096);
    for (int16_t v : s.pcm) ASSERT_EQ(v, 0);
}

TEST(FrameLoop, ZeroChannelStreamWritesNothing) {
    Session s;
    // The two bytes are the AudioSpecificConfig. In bits 00101 0011 0000 000: object type 5, rate
    // index 3, channel configuration 0, so open succeeds with no channels to write.
    ASSERT_EQ(s.open(esds_payload(0x29, 0x80), 0), 0);
    s.pcm[0] = 77;
    ASSERT_EQ(s.decode(silent_mono_block()), 0) << s.message;
    EXPECT_EQ(s.io.output_bytes, 0);
    EXPECT_EQ(s.pcm[0], 77);
}

TEST(FrameLoop, AdtsChunkCountsHeaderAndSkippedBytes) {
    const std::vector<uint8_t> header = {0xFF, 0xF1, 0x50, 0x40, 0x2E, 0x7F, 0xFC};  // mono 44.1k
    std::vector<uint8_t> chunk = header;
    chunk.push_back(0xE0);
    Session s;
    ASSERT_EQ(s.open(chunk), 0) << s.message;
    ASSERT_EQ(s.decode(chunk), 0) << s.message;
    // 7 header bytes plus the one-byte end-only block. Below, 5 bytes that hold no syncword are
    // skipped first and counted too, 5 + 8 = 13.
    EXPECT_EQ(s.io.consumed_bytes, 8);
    std::vector<uint8_t> garbage = {1, 2, 3, 4, 5};
    garbage.insert(garbage.end(), chunk.begin(), chunk.end());
    ASSERT_EQ(s.decode(garbage), 0) << s.message;
    EXPECT_EQ(s.io.consumed_bytes, 13);
    // Skipping needs a syncword to arrive at; a chunk without one is an error.
    EXPECT_EQ(s.decode({1, 2, 3}), 1);
    EXPECT_STREQ(s.message, "Sychronization word error for ADTS !!");
}

TEST(FrameLoop, CouplingElementFailsOnlyItsFrame) {
    Session s;
    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0);
    EXPECT_EQ(s.decode({0x40}), 1);  // ID_CCE
    EXPECT_STREQ(s.message, "nonsupport coupling channel");
    // The same session decodes on without a new open, so the failure leaves nothing behind that
    // blocks the stream.
    EXPECT_EQ(s.decode(silent_mono_block()), 0) << s.message;
}

TEST(FrameLoop, MissingEndOverrunsOnlyItsFrame) {
    Session s;
    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0);
    BitWriter w;
    for (int i = 0; i < 5; ++i) w.put(6, 3).put(0, 4);  // empty fill elements: 35 bits
    put_silent_sce(w);                                  // 29 bits: ends on a byte boundary
    // 35 + 29 = 64 bits, 8 bytes with none to spare. The loop then looks for the next element id
    // in byte 9, which gives "9 > 8" in the message. With padding left over, those bits would be
    // read as an element first.
    ASSERT_EQ(w.bit_count() % 8, 0u);
    std::vector<uint8_t> chunk = w.bytes();
    ASSERT_EQ(s.decode(chunk), 1);
    char expected[64];
    std::snprintf(expected, sizeof expected, "Failed to GetByte %d > %d",
                  static_cast<int>(chunk.size() + 1), static_cast<int>(chunk.size()));
    EXPECT_STREQ(s.message, expected);
    EXPECT_EQ(s.decode(silent_mono_block()), 0) << s.message;  // each call starts clear
}

TEST(FrameLoop, DataStreamAndFillElementsAreSkipped) {
    BitWriter w;
    // Data stream element: id 4, tag 0, align flag, then count 255 with its escape 255, so 510
    // bytes follow. These fields take 24 bits, so the payload already starts on a byte boundary.
    w.put(4, 3).put(0, 4).put(1, 1).put(255, 8).put(255, 8).align();
    for (int i = 0; i < 510; ++i) w.put(0xAB, 8);
    // Id, count and escape take 15 bits, so unlike the data stream bytes this payload of 269 bytes
    // is not byte aligned. A miscount in either element would make the parser take payload bits
    // for element ids.
    w.put(6, 3).put(15, 4).put(255, 8);  // fill element of 15 + 255 - 1 bytes
    for (int i = 0; i < 269; ++i) w.put(0xCD, 8);
    put_silent_sce(w);
    std::vector<uint8_t> chunk = end_block(w);
    Session s;
    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0);
    ASSERT_EQ(s.decode(chunk), 0) << s.message;
    EXPECT_EQ(s.io.consumed_bytes, static_cast<int32_t>(chunk.size()));
}

// The first decoded frame fixes the layout that later frames are held to, even where it has fewer
// channels than the stream reports. The last decode shows that the refused stereo frame did not
// replace the saved mono layout.
TEST(FrameLoop, ChannelLayoutChangeFailsItsOwnFrame) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0);
    ASSERT_EQ(s.decode(silent_mono_block()), 0) << s.message;
    EXPECT_EQ(s.decode(silent_stereo_block()), 1);
    EXPECT_STREQ(s.message, "Channel configuration inconsistency");
    EXPECT_EQ(s.decode(silent_mono_block()), 0) << s.message;  // the first frame's layout again
}

// The second open reuses the session whose saved layout is stereo. Were that layout kept, the mono
// block would fail at once.
TEST(FrameLoop, NewStreamDoesNotInheritTheSavedLayout) {
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0);
    ASSERT_EQ(s.decode(silent_stereo_block()), 0) << s.message;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0);
    ASSERT_EQ(s.decode(silent_mono_block()), 0) << s.message;
    EXPECT_EQ(s.decode(silent_stereo_block()), 1);  // mono, then stereo: caught again
    EXPECT_STREQ(s.message, "Channel configuration inconsistency");
}

// A failed access unit is stepped over whole, with no output and the PCM buffer untouched.
TEST(FrameLoop, FailedCallLeavesThePcmAloneAndStepsOverTheAccessUnit) {
    Session s;
    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0);
    s.pcm[0] = 77;
    EXPECT_EQ(s.decode({0x40, 0x00, 0x00}), 1);
    // Parsing fails on the first element id, yet all 3 bytes count as consumed, so a caller that
    // advances by consumed_bytes reaches the next access unit.
    EXPECT_EQ(s.io.consumed_bytes, 3);
    EXPECT_EQ(s.io.output_bytes, 0);
    EXPECT_EQ(s.pcm[0], 77);
}

}  // namespace vedover::test

namespace vedover::test {

// Each channel starts its frame with its own previous window shape: a pair that shares its
// window information in one frame and not in the next keeps both channels' histories.
TEST(FrameLoop, EachChannelKeepsItsOwnPreviousWindowShape) {
    auto common_window_pair = [](uint32_t shape) {
        BitWriter w;
        w.put(ID_CPE, 3).put(0, 4).put(1, 1);                      // common window
        w.put(0, 1).put(0, 2).put(shape, 1).put(0, 6).put(0, 1);  // ics_info
        w.put(0, 2);                                               // no M/S
        // The shared ics_info is already written above, so neither channel carries its own.
        put_silent_ics(w, false);
        put_silent_ics(w, false);
        return end_block(w);
    };
    Session s;
    ASSERT_EQ(s.open(esds_stereo_48k(), 0), 0);
    ASSERT_EQ(s.decode(common_window_pair(1)), 0) << s.message;
    // A reference, not a copy: the checks after the second decode read the values that frame left
    // behind. It holds only while this stream stays open.
    const StreamHistory &history = stream_from_handle(&s.handle)->history;
    EXPECT_EQ(history.previous_shape[0], 1);
    EXPECT_EQ(history.previous_shape[1], 1);  // channel 1 used the pair's common shape
    BitWriter w;
    put_silent_cpe(w);  // separate windows, sine
    ASSERT_EQ(s.decode(end_block(w)), 0) << s.message;
    EXPECT_EQ(history.previous_shape[0], 0);
    EXPECT_EQ(history.previous_shape[1], 0);
}

}  // namespace vedover::test
