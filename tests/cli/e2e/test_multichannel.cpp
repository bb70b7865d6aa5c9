// SPDX-License-Identifier: BSD-2-Clause
// Multichannel files through the program: the layout in `info`, track choice, downmix.
#include <gtest/gtest.h>

#include "cli_runner.h"

using namespace e2e;

namespace {

// A 0.3 s movie whose first audio track is 5.1 (48 kHz) and whose second is mono (44.1 kHz).
const char *const TWO_TRACKS = "two_tracks_5.1_mono.m4a";

}  // namespace

TEST(Tracks, InfoListsEveryAudioTrackAndTrackChoosesOne) {
    const auto info = vedover({"info", vec(TWO_TRACKS)});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("track 1: aac, 48000 Hz, 6 channels"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("track 2: aac, 44100 Hz, 1 channel"), std::string::npos) << info.out;
    // The first and the last match coincide, so at most one track carries the mark. Both are npos
    // when none does, and the check still holds; which track is marked is left to
    // TheFirstTrackIsDecodedWhenItOpens.
    EXPECT_EQ(info.out.find("(decoded)"), info.out.rfind("(decoded)")) << info.out;

    const auto second = vedover({"info", "--track", "2", vec(TWO_TRACKS)});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("channels: 1 (mono)"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("track 2: aac, 44100 Hz, 1 channel (decoded)"), std::string::npos) << second.out;

    testfiles::TempDir dir;
    const auto decoded = vedover({"decode", "-q", "--track=2", vec(TWO_TRACKS), "-o", dir.file("a.wav")});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // 13 mono frames of 1024 (a six-channel track would be six times as long)
    const size_t samples = samples_of(testmp4::read_file(dir.file("a.wav"))).size();
    // The bounds are 12288 and 13312, which leaves room for padding to be trimmed from the ends:
    // 0.3 s at 44100 Hz is 13230 samples. Stereo output of the same length would already exceed
    // the upper bound.
    EXPECT_GT(samples, 12u * 1024);
    EXPECT_LE(samples, 13u * 1024);

    // Tracks count from 1, so 3 is past the end, 0 is before the start and x is no number. Only a
    // non-zero status is asked for because the kinds differ: 0 is a usage error with status 2,
    // while 3 can be judged only against the file.
    for (const char *bad : {"3", "0", "x"}) {
        const auto r = vedover({"decode", "-q", "--track", bad, vec(TWO_TRACKS), "-o", dir.file("b.wav")});
        EXPECT_NE(r.status, 0) << bad;
        EXPECT_FALSE(r.err.empty()) << bad;
    }
    EXPECT_EQ(vedover({"info", "--track", "2", vec("tone_mono_44k.aac")}).status, 1);  // a raw stream has one
}

TEST(Tracks, TheFirstTrackIsDecodedWhenItOpens) {
    if (VEDOVER_MAX_CHANNELS < 6) GTEST_SKIP() << "a build of " << VEDOVER_MAX_CHANNELS << " channels";
    // No --track here, so this also pins the default choice to track 1.
    const auto info = vedover({"info", vec(TWO_TRACKS)});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("layout: 5.1 (FL FR FC LFE BL BR)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("track 1: aac, 48000 Hz, 6 channels (decoded)"), std::string::npos) << info.out;
}

TEST(Multichannel, DecodeWritesTheLayoutOrItsStereoDownmix) {
    // The limit is 8 rather than 6 because the first input is 7.1, although the rest of the test
    // needs only 5.1.
    if (VEDOVER_MAX_CHANNELS < 8) GTEST_SKIP() << "a build of " << VEDOVER_MAX_CHANNELS << " channels";
    const auto info = vedover({"info", vec("mc_7.1_48k.m4a")});
    EXPECT_NE(info.out.find("layout: 7.1 (FL FR FC LFE BL BR SL SR)"), std::string::npos) << info.out;
    testfiles::TempDir dir;
    // Raw output has no header, so the two file sizes compare exactly as their channel counts do:
    // 6 / 2 = 3. A WAV header in both files would spoil that ratio.
    const auto all = vedover({"decode", "-q", "--format", "raw", vec("mc_5.1_48k.aac"), "-o", dir.file("a.raw")});
    const auto mixed = vedover({"decode", "-q", "--format=raw", "--downmix", "stereo", vec("mc_5.1_48k.aac"), "-o",
                                dir.file("b.raw")});
    ASSERT_EQ(all.status, 0) << all.err;
    ASSERT_EQ(mixed.status, 0) << mixed.err;
    EXPECT_EQ(testmp4::read_file(dir.file("a.raw")).size(), 3 * testmp4::read_file(dir.file("b.raw")).size());
    // Only the name of the target layout is at issue: 5.1 is refused as a usage error even though
    // the input has that layout.
    EXPECT_EQ(vedover({"decode", "--downmix", "5.1", vec("mc_5.1_48k.aac")}).status, 2);
}
