// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "host/containers/adts.h"
#include "host/decode/feeder.h"
#include "support/mp4_edit.h"
#include "support/test_files.h"

using namespace vedover::host;
using testfiles::Bytes;

namespace {

// Tests the ADTS parser from single headers up to whole files: field decoding, the syncword
// search, the choice of a first frame, and the scan that counts frames and skipped bytes. The
// in-memory tests call the search functions directly on small arrays. The file tests go through
// this helper, whose capacity sets the size of the stream buffer, so that a scan can be made to
// work with less than the whole file in memory.
AdtsScan scan_file(const std::string &path, size_t capacity) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    StreamBuffer stream;
    init_stream_buffer(stream, fd, capacity);
    const AdtsScan scan = scan_adts_frames(stream);
    ::close(fd);
    return scan;
}

}  // namespace

TEST(Adts, ParsesHeaderFields) {
    // The length is spread over three bytes: the low two bits of 0x80 give 0, 0x2E << 3 gives 368
    // and 0x7F >> 5 gives 3, together 371. In 0x50 0x80 the channel bits are 0 and 10, so 2.
    const uint8_t h[] = {0xFF, 0xF9, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
    AdtsFrameHeader a;
    ASSERT_TRUE(parse_adts_header(h, sizeof h, a));
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(a.profile, 1);
    EXPECT_EQ(a.sampling_frequency_index, 4);
    EXPECT_EQ(a.channel_configuration, 2);
    EXPECT_EQ(a.frame_length, 371u);
    EXPECT_EQ(a.header_length, 7u);
    // 0xF8 differs from 0xF9 only in the last bit, which when clear announces a CRC: two more
    // header bytes, 9 in all.
    uint8_t crc[] = {0xFF, 0xF8, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
    ASSERT_TRUE(parse_adts_header(crc, sizeof crc, a));
    EXPECT_EQ(a.header_length, 9u);
    uint8_t layer1[] = {0xFF, 0xFB, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
    EXPECT_FALSE(parse_adts_header(layer1, sizeof layer1, a));
    uint8_t too_short[] = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xDF, 0xFC};  // aac_frame_length 6
    EXPECT_FALSE(parse_adts_header(too_short, sizeof too_short, a));
    // The same valid header, but with one byte fewer than the 7 it needs.
    EXPECT_FALSE(parse_adts_header(h, 6, a));
}

TEST(Adts, SyncSearchIsByteAligned) {
    const uint8_t b[] = {0x0F, 0xFF, 0x00, 0xFF, 0xF1, 0x7F, 0xF0, 0xFF};
    EXPECT_EQ(find_adts_sync(b, sizeof b, 0), 3u);  // 0x0FFF at bit 4 does not count
    EXPECT_EQ(find_adts_sync(b, sizeof b, 4), NO_SYNC);  // a lone FF at the end is no syncword
}

TEST(Adts, FirstFrameIsAHeaderThatTheNextOneFollows) {
    // These frames are 100, 137 and 174 bytes long, so each prefix is followed by a frame whose
    // successor is really there. The wanted offset is thus the length of the prefix.
    const Bytes frames = testfiles::adts_stream(1, 3);
    struct Case {
        const char *name;
        Bytes prefix;
        size_t want;
    } cases[] = {
        {"no junk", {}, 0},
        {"text", {'I', 'D', '3', 4, 0, 0}, 6},
        {"a lone header in the junk", {0xFF, 0xF1, 0x50, 0x40, 0x04, 0x1F, 0xFC, 0, 0, 0}, 10},  // length 32, nothing there
        {"a broken syncword", {0xFF, 0xFB, 0x50, 0x40}, 4},
    };
    for (const Case &c : cases) {
        Bytes s = c.prefix;
        s.insert(s.end(), frames.begin(), frames.end());
        EXPECT_EQ(find_first_adts_frame(s.data(), s.size()), c.want) << c.name;
    }
    const Bytes junk(500, 0x33);
    EXPECT_EQ(find_first_adts_frame(junk.data(), junk.size()), NO_SYNC);
}

TEST(Adts, ScanCountsTheFramesOfTheVectors) {
    // The result must not depend on how the file is split into reads, so both buffer sizes have to
    // give the same counts.
    for (const size_t capacity : {size_t{1} << 16, size_t{700}}) {
        const AdtsScan tone = scan_file(testfiles::vector_path("tone_mono_44k.aac"), capacity);
        EXPECT_EQ(tone.frames, 88u);
        EXPECT_EQ(tone.sample_rate, 44100);
        EXPECT_EQ(tone.skipped_bytes, 0u);
        const AdtsScan garbage = scan_file(testfiles::vector_path("garbage_prefix_mono_44k.aac"), capacity);
        EXPECT_EQ(garbage.frames, 88u);
        EXPECT_EQ(garbage.skipped_bytes, 7u);
    }
}

TEST(Adts, ScanStepsOverJunkAndBrokenHeaders) {
    // The five frames take 100, 137, 174, 211 and 248 bytes. The insertion below relies on the
    // first being exactly 100 long.
    Bytes s = testfiles::adts_stream(2, 5);
    const Bytes junk = {0xFF, 0xFB, 0x00, 0x12, 0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC, 0x00};  // layer 1; length 0
    s.insert(s.begin() + 100, junk.begin(), junk.end());  // right after the first frame
    const Bytes tail = testfiles::adts_frame(2, 300);
    // Only 50 of the 300 bytes its header claims are written. With the lone 0xFF after them that
    // makes the 51 present bytes, and the cut frame is the sixth claimed one though not among the
    // 5 counted.
    s.insert(s.end(), tail.begin(), tail.begin() + 50);  // a frame cut short counts
    s.push_back(0xFF);
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("s.aac"), s);
    // 256 bytes hold the longest whole frame, 248, but not the file, so the scan has to refill its
    // buffer on the way.
    const AdtsScan scan = scan_file(dir.file("s.aac"), 256);
    EXPECT_EQ(scan.frames, 5u);  // a frame cut short is not there
    EXPECT_EQ(scan.skipped_bytes, junk.size());
    EXPECT_TRUE(scan.truncation.cut);
    EXPECT_EQ(scan.truncation.claimed_frames, 6u);
    EXPECT_EQ(scan.truncation.present_bytes, 51u);
}

// A frame start needs the header after it to agree: a syncword inside a payload, or a
// header of another stream, is no frame.
TEST(Adts, FrameStartNeedsAnAgreeingHeaderAfterIt) {
    const Bytes frames = testfiles::adts_stream(2, 3);
    // Both odd frames are 120 bytes long. Put before the stereo stream, each is complete but
    // followed by a header that differs in rate or channels, so the search must pass over it and
    // settle on offset 120.
    const Bytes other = testfiles::adts_frame(2, 120, 0x11, 3);  // 48 kHz
    const Bytes mono = testfiles::adts_frame(1, 120);
    // stream_ends decides what missing bytes mean: a whole frame with nothing after it is Found at
    // the end of the stream, but NeedMore while data may still come.
    struct Case {
        const char *name;
        Bytes bytes;
        bool stream_ends;
        AdtsSearch kind;
        size_t at;
    } cases[] = {
        {"a frame and the next", frames, false, AdtsSearch::Found, 0},
        {"the last frame of a stream", testfiles::adts_frame(2, 100), true, AdtsSearch::Found, 0},
        {"the last frame, more may follow", testfiles::adts_frame(2, 100), false, AdtsSearch::NeedMore, 0},
        {"a frame cut by the end", Bytes(frames.begin(), frames.begin() + 60), true, AdtsSearch::None, 0},
        {"another rate follows", testfiles::concat({other, frames}), false, AdtsSearch::Found, 120},
        {"other channels follow", testfiles::concat({mono, frames}), false, AdtsSearch::Found, 120},
        {"a trailing 0xFF", {1, 2, 0xFF}, false, AdtsSearch::NeedMore, 2},
    };
    for (const Case &c : cases) {
        const AdtsSearchResult r = find_adts_frame(c.bytes.data(), c.bytes.size(), 0, c.stream_ends);
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind)) << c.name;
        // The table's offset for None is only a filler, so it is not compared.
        if (r.kind != AdtsSearch::None) {
            EXPECT_EQ(r.at, c.at) << c.name;
        }
    }
}
