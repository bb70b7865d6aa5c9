// SPDX-License-Identifier: BSD-2-Clause
// What a raw stream may carry before its first frame is decoded: ID3v2 tags in front, and an
// ADTS stream whose channels are in the program configuration of its first frame.
#include "api_fixture.h"
#include "support/raw_stream_decoder.h"

namespace vedover::test {

namespace {

// An ID3v2 tag of `body` bytes (of 0x00), version 3 or 4; with a footer when `footer`.
std::vector<uint8_t> id3_tag(uint32_t body, uint8_t version = 3, bool footer = false) {
    // byte by byte: GCC 12 warns falsely about growing a vector built from a short list
    std::vector<uint8_t> tag;
    const auto flags = static_cast<uint8_t>(footer ? 0x10 : 0);
    for (const uint8_t byte : {uint8_t{'I'}, uint8_t{'D'}, uint8_t{'3'}, version, uint8_t{0}, flags}) tag.push_back(byte);
    for (const int shift : {21, 14, 7, 0}) tag.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
    for (uint32_t i = 0; i < body; ++i) tag.push_back(0);
    if (!footer) return tag;
    for (const uint8_t byte : {uint8_t{'3'}, uint8_t{'D'}, uint8_t{'I'}, version, uint8_t{0}, flags}) tag.push_back(byte);
    for (int i = 0; i < 4; ++i) tag.push_back(0);
    return tag;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A silent stereo ADTS frame at 44.1 kHz with channel configuration 0 and, when `with_pce`,
// a program configuration (one front pair) as its first element.
std::vector<uint8_t> config0_frame(bool with_pce) {
    BitWriter w;
    w.put(0xFFF, 12).put(0, 1).put(0, 2).put(1, 1).put(1, 2).put(4, 4).put(0, 1).put(0, 3).put(0, 4);
    w.put(0, 13).put(0x7FF, 11).put(0, 2);  // the length is not read by the decoder
    if (with_pce) {
        w.put(5, 3).put(0, 4).put(1, 2).put(4, 4).put(1, 4).put(0, 4).put(0, 4).put(0, 2).put(0, 3).put(0, 4);
        w.put(0, 3).put(1, 1).put(0, 4);  // no mixdowns; the front pair, tag 0
        w.align().put(0, 8);              // no comment
    }
    put_silent_cpe(w);
    return end_block(w);
}

}  // namespace

TEST(OpenRawStarts, Id3v2TagsInFrontAreSkippedAndCounted) {
    const std::vector<uint8_t> frame = config0_frame(true);
    const std::vector<uint8_t> adif = read_file(vector_path("speech_mono_16k.adif"));
    Session plain_adif;
    ASSERT_EQ(plain_adif.open(adif), 0) << plain_adif.message;
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t format, header_length;
    } cases[] = {
        {"version 3", join({id3_tag(300), frame}), STREAM_ADTS, 310},
        {"version 4 with a footer", join({id3_tag(200, 4, true), frame}), STREAM_ADTS, 220},
        {"two tags", join({id3_tag(20), id3_tag(0, 4), frame}), STREAM_ADTS, 40},
        {"a size of 2^21 + 1 in 7-bit bytes", join({id3_tag((1u << 21) + 1), frame}), STREAM_ADTS, (1 << 21) + 11},
        {"before ADIF", join({id3_tag(64), adif}), STREAM_ADIF, 74 + plain_adif.info.header_length},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_EQ(s.open(c.bytes), 0) << s.message;
        EXPECT_EQ(s.info.format, c.format);
        EXPECT_EQ(s.info.header_length, c.header_length);
        if (c.format != STREAM_ADTS) continue;
        EXPECT_EQ(s.info.channels, 2);
        const std::vector<uint8_t> first(c.bytes.begin() + c.header_length, c.bytes.end());
        ASSERT_EQ(s.decode(first), 0) << s.message;
        EXPECT_EQ(s.io.consumed_bytes, static_cast<int32_t>(frame.size()));
    }
}

TEST(OpenRawStarts, WhatIsNotATagIsNotSkipped) {
    const std::vector<uint8_t> frame = config0_frame(true);
    std::vector<uint8_t> bad_size = join({id3_tag(4), frame});
    bad_size[9] = 0x84;  // a size byte with its top bit set
    std::vector<uint8_t> bad_version = join({id3_tag(4), frame});
    bad_version[3] = 0xFF;
    const std::vector<uint8_t> cut = join({id3_tag(5000), frame});
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
    } cases[] = {
        {"size byte", bad_size, "AAC file format check error!!"},
        {"version", bad_version, "AAC file format check error!!"},
        {"tag only", id3_tag(16), "AAC file format check error!!"},
        {"tag cut", std::vector<uint8_t>(cut.begin(), cut.begin() + 1000),
         "The ID3v2 tag of 5010 bytes runs past the 1000 bytes given"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        EXPECT_EQ(s.open(c.bytes), 1);
        EXPECT_STREQ(s.message, c.message);
    }
}

// Channel configuration 0: open reads the program configuration of the first frame, as the
// frames themselves do; without one there, the stream still opens with no channels.
TEST(OpenRawStarts, ProgramOfTheFirstAdtsFrameGivesTheChannels) {
    Session stereo;
    ASSERT_EQ(stereo.open(config0_frame(true)), 0) << stereo.message;
    EXPECT_EQ(stereo.info.channels, 2);
    EXPECT_EQ(stereo.info.input_bytes_per_frame, 2 * 768 + 125);
    ASSERT_EQ(stereo.decode(config0_frame(true)), 0) << stereo.message;
    EXPECT_EQ(stereo.io.output_bytes, 4096);

    Session none;
    ASSERT_EQ(none.open(config0_frame(false)), 0) << none.message;
    EXPECT_EQ(none.info.channels, 0);

    const std::vector<uint8_t> mc = read_file(vector_path("mc_5.1_pce_48k.aac"));
    DecodedStream two = decode_raw_stream(mc);
    EXPECT_EQ(two.open_status, 1);
    EXPECT_EQ(two.open_message, "Unanticipated front channel");
    if (VEDOVER_MAX_CHANNELS < 6) return;  // a build of fewer channels refuses it
    DecodedStream six = decode_raw_stream(mc, RawOpen{DECODER_OPEN_MULTICHANNEL, 0});
    ASSERT_EQ(six.open_status, 0) << six.open_message;
    EXPECT_EQ(six.info.channels, 6);
    EXPECT_EQ(six.channel_mask, 0x3Fu);
    size_t failed = 0;
    for (const FrameResult &f : six.frames) failed += f.status != 0 ? 1 : 0;
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(six.pcm.size(), 6u * 1024 * 142);
}

}  // namespace vedover::test
