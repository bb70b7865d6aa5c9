// SPDX-License-Identifier: BSD-2-Clause
// A failed frame is worded by the library's reason: damage as damage, a tool the decoder
// lacks as unsupported; a stream of 960-sample frames is refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

// Sets `count` bits of the frame's first element, counted from the start of its payload.
void set_payload_bits(Bytes &stream, size_t frame, size_t first_bit, int count, uint32_t value) {
    for (int i = 0; i < count; ++i) {
        const size_t bit = (frame + 7) * 8 + first_bit + static_cast<size_t>(i);
        const auto mask = static_cast<uint8_t>(0x80u >> (bit % 8));
        const bool one = ((value >> (count - 1 - i)) & 1u) != 0;
        stream[bit / 8] = static_cast<uint8_t>(one ? stream[bit / 8] | mask : stream[bit / 8] & ~mask);
    }
}

}  // namespace

TEST(FailureWording, DamageIsNotAnUnsupportedTool) {
    Bytes stream = testmp4::read_file(vec("tone_mono_44k.aac"));
    const std::vector<size_t> at = testfiles::adts_frame_starts(stream);
    ASSERT_GT(at.size(), 30u);
    // a single channel element with a long window: its first section (codebook and length)
    // follows the element id, tag, global gain and ics_info (26 bits); codebook 12 is reserved
    set_payload_bits(stream, at[10], 16, 2, 0);  // ONLY_LONG_SEQUENCE
    set_payload_bits(stream, at[10], 19, 6, 1);  // max_sfb 1
    set_payload_bits(stream, at[10], 26, 4, 12);
    set_payload_bits(stream, at[10], 30, 5, 1);  // one band long
    set_payload_bits(stream, at[20], 0, 3, 2);  // the element becomes a coupling channel element
    testfiles::TempDir dir;
    const std::string input = dir.file("in.aac");
    testmp4::write_file(input, stream);
    const testproc::RunResult r = vedover({"decode", "-f", input, "-o", dir.file("out.wav")});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(lines_with(r.err, "damaged frame: a reserved codebook (Failed to call huffdecode)"), 1u) << r.err;
    EXPECT_EQ(lines_with(r.err, "coupling channels are not supported (nonsupport coupling channel)"), 1u) << r.err;
    EXPECT_EQ(lines_with(r.err, "unsupported coding tool"), 0u) << r.err;
}

// frameLengthFlag set in an MP4 file's AudioSpecificConfig: 960-sample frames are refused,
// not decoded as 1024-sample ones.
TEST(FailureWording, FramesOf960SamplesAreRefused) {
    Bytes m4a = testmp4::read_file(vec("music_stereo_44k.m4a"));
    // the DecoderSpecificInfo of its esds: tag 5, a four-byte size of 5, LC at 44.1 kHz in stereo
    const Bytes info = {0x05, 0x80, 0x80, 0x80, 0x05, 0x12, 0x10};
    const auto at = std::search(m4a.begin(), m4a.end(), info.begin(), info.end());
    ASSERT_NE(at, m4a.end());
    at[6] = 0x14;  // frameLengthFlag
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("in.m4a"), m4a);
    const testproc::RunResult r = vedover({"decode", "-f", dir.file("in.m4a"), "-o", dir.file("out.wav")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Frames of 960 samples are not supported"), std::string::npos) << r.err;
}
