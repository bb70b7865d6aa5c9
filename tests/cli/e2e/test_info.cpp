// SPDX-License-Identifier: BSD-2-Clause
// `vedover info`: the facts of an input in words, or as one JSON object for scripts.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/cli_runner.h"

using namespace e2e;

// Matches are made on the raw text rather than on parsed JSON, so spacing and number format are
// part of what is pinned. For the first input, 174 frames of 1024 samples at 44100 Hz would last
// 4.040 s; the 4.000 expected is the length left by the file's edit list.
TEST(Info, JsonIsOneObjectPerInput) {
    struct Case {
        std::string file;
        // Each string is searched for separately from the start of the output, so order between
        // strings is free. A string that spans several members also fixes their order and that
        // nothing stands between them.
        std::vector<std::string> members;
    } cases[] = {
        {vec("music_stereo_44k.m4a"),
         {"{\"file\":\"" + vec("music_stereo_44k.m4a") + "\",\"container\":\"mp4\",\"codec\":\"AAC-LC\",",
          "\"sample_rate\":44100,\"channels\":2,\"layout\":\"stereo\",\"frames\":174,\"duration_s\":4.000,",
          "\"tracks\":[{\"codec\":\"aac\",\"sample_rate\":44100,\"channels\":2,\"decoded\":true}],\"tags\":{},"
          "\"warnings\":[]}"}},
        {vec("tone_mono_44k.aac"), {"\"container\":\"adts\"", "\"frames\":88,\"duration_s\":2.043,\"bit_rate\":98348,"}},
        {vec("music_stereo_44k.adif"),
         {"\"container\":\"adif\"", "\"frames\":null,\"duration_s\":null,\"bit_rate\":256000,"}},
        {vec("containers/fragmented.mp4"),
         {"\"frames\":37,", "\"tags\":{\"title\":\"Fixture\",\"artist\":\"Vedover\",\"album\":\"Containers\","}},
    };
    for (const Case &c : cases) {
        const auto r = vedover({"info", "--json", c.file});
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_EQ(count_lines(r.out), 1u) << r.out;
        EXPECT_EQ(r.out.front(), '{') << r.out;
        // The closing brace directly before the newline shows that no text follows the object.
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << r.out;
        for (const std::string &m : c.members) EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
        EXPECT_EQ(r.out.find("header_length"), std::string::npos);
    }
}

// A file that cannot be described is still one object, with the reason in "error", and
// status 1; the reason also goes to standard error.
TEST(Info, JsonTellsAFailure) {
    // The file missing.m4a is never written, so that case fails at opening; the other three open
    // and fail on their content.
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("empty.aac"), {});
    // A run of 0x5A holds neither the twelve set bits of an ADTS syncword nor the letters ADIF, so
    // no frame or header can be found in it.
    testmp4::write_file(dir.file("noise.aac"), Bytes(3000, 0x5A));
    Bytes cut = testmp4::read_file(vec("music_stereo_44k.m4a"));
    cut.resize(600);  // ftyp and the start of mdat: no movie box
    testmp4::write_file(dir.file("cut.m4a"), cut);
    struct Case {
        std::string file;
        // Only the start of the reason: the match leaves the string open, so the message may go on
        // after it.
        const char *error;
    } cases[] = {
        {dir.file("missing.m4a"), "No such file or directory"},
        {dir.file("empty.aac"), "empty input"},
        {dir.file("noise.aac"), "not an AAC stream"},
        {dir.file("cut.m4a"), "no complete movie box (moov) in the file"},
    };
    for (const Case &c : cases) {
        const auto r = vedover({"info", "--json", c.file});
        EXPECT_EQ(r.status, 1) << c.file;
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test. The path goes in unescaped, which holds while it has no quote or backslash.
        EXPECT_EQ(r.out.rfind("{\"file\":\"" + c.file + "\",\"error\":\"" + c.error, 0), 0u) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 3), "\"}\n") << r.out;
        EXPECT_EQ(count_lines(r.out), 1u);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

// ID3 tags of an ADTS file are its tags: ID3v2 in front (the stock muxer's, fixture
// containers/id3v2.aac), ID3v1 at the end, the first one's values first.
TEST(Info, Id3TagsOfAdtsFilesAreShown) {
    testfiles::TempDir dir;
    const auto v2 = vedover({"info", vec("containers/id3v2.aac")});
    ASSERT_EQ(v2.status, 0) << v2.err;
    for (const char *line : {"frames: 37\n", "title: Fixture \xE2\x80\x93 tagged\n", "artist: Vedover\n",
                             "album: Containers\n", "date: 2026\n", "track: 3/9\n", "genre: Test\n",
                             "comment: Remuxed\n"})
        EXPECT_NE(v2.out.find(line), std::string::npos) << line << v2.out;
    EXPECT_EQ(v2.out.find("warning"), std::string::npos) << v2.out;

    // Builds the 128-byte ID3v1 block: title at 3, artist at 33, album at 63, year at 93, comment
    // at 97. The title must fit in 30 bytes or it runs into the artist. Byte 125 stays zero, which
    // is what marks byte 126 as a track number (ID3v1.1) and not the comment's end.
    const auto v1 = [](const std::string &title, uint8_t track, uint8_t genre) {
        Bytes t(128, 0);
        std::copy_n("TAG", 3, t.begin());
        std::copy(title.begin(), title.end(), t.begin() + 3);
        std::copy_n("Someone", 7, t.begin() + 33);
        std::copy_n("1999", 4, t.begin() + 93);
        std::copy_n("said so", 7, t.begin() + 97);
        t[126] = track;
        t[127] = genre;
        return t;
    };
    const Bytes adts = testmp4::read_file(vec("rate_24000_2ch.aac"));
    testmp4::write_file(dir.file("v1.aac"), testfiles::concat({adts, v1("Caf\xE9", 7, 17)}));
    const auto only_v1 = vedover({"info", "--json", dir.file("v1.aac")});
    ASSERT_EQ(only_v1.status, 0) << only_v1.err;
    // The Latin-1 byte E9 comes out as UTF-8 C3 A9, and genre 17 as its name. The album field is
    // all zeros and gets no member.
    EXPECT_NE(only_v1.out.find("\"tags\":{\"title\":\"Caf\xC3\xA9\",\"artist\":\"Someone\",\"date\":\"1999\","
                               "\"comment\":\"said so\",\"track\":\"7\",\"genre\":\"Rock\"}"),
              std::string::npos)
        << only_v1.out;
    // The tag's 128 bytes after the last frame must not make decoding fail.
    EXPECT_EQ(vedover({"decode", "-q", dir.file("v1.aac"), "-o", dir.file("v1.wav")}).status, 0);

    // Track 0 and genre 255 stand for "not set" in ID3v1, so the title is the value that competes
    // with the front tag.
    const Bytes both = testfiles::concat({testmp4::read_file(vec("containers/id3v2.aac")), v1("Other", 0, 255)});
    testmp4::write_file(dir.file("both.aac"), both);
    const auto r = vedover({"info", dir.file("both.aac")});
    EXPECT_NE(r.out.find("title: Fixture \xE2\x80\x93 tagged\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Other"), std::string::npos) << r.out;
}

// The duration is what the frames hold; a header that claims far more is a warning.
TEST(Info, DurationIsWhatTheFramesHold) {
    testfiles::TempDir dir;
    Bytes file = testmp4::read_file(vec("music_stereo_44k.m4a"));
    // With the edit list in place the duration would be its 4.000 s. Without it all frames count:
    // 174 * 1024 / 44100 = 4.040 s. The removal comes before the mdhd box is located because it
    // shifts the bytes behind it.
    testmp4::remove_box(file, {"moov", "trak", "edts"});
    testmp4::Located mdhd;
    ASSERT_TRUE(testmp4::locate(file, {"moov", "trak", "mdia", "mdhd"}, mdhd));
    // Past the 8-byte box header come four 4-byte fields, 16 bytes in all, before the duration.
    // Version 1 has 8-byte times, so this offset would be wrong there.
    const size_t duration_at = mdhd.offset + 8 + 16;  // version 0: flags, times, timescale
    const uint32_t claimed = 154 * 44100;
    // Box fields are big-endian: 154 * 44100 = 6791400 is written as 00 67 A0 E8. Overwriting in
    // place keeps every box size as it was.
    for (int i = 0; i < 4; ++i) file[duration_at + static_cast<size_t>(i)] = static_cast<uint8_t>(claimed >> (24 - 8 * i));
    testmp4::write_file(dir.file("claims.m4a"), file);
    const auto r = vedover({"info", dir.file("claims.m4a")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("duration: 4.040 s\n"), std::string::npos) << r.out;  // 174 frames
    EXPECT_NE(r.out.find("warning: the track claims a duration of 154.000 s; its frames hold 4.040 s\n"),
              std::string::npos)
        << r.out;
    // The counter-check: the unedited file must not bring up the warning.
    EXPECT_EQ(vedover({"info", vec("music_stereo_44k.m4a")}).out.find("claims"), std::string::npos);
}

// The same facts in words: the container's tags included, no internal fields.
TEST(Info, WordsTellTheTags) {
    const auto r = vedover({"info", vec("containers/fragmented.mp4")});
    ASSERT_EQ(r.status, 0) << r.err;
    // The newline in each string pins the value to its end, so "frames: 37" cannot pass on a
    // longer number.
    for (const char *line : {"container: MP4\n", "codec: AAC-LC\n", "sample rate: 24000 Hz\n", "channels: 2 (stereo)\n",
                             "frames: 37\n", "title: Fixture\n", "artist: Vedover\n", "track: 3/9\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    for (const char *internal : {"header_length", "input_bytes_per_frame", "profile"})
        EXPECT_EQ(r.out.find(internal), std::string::npos) << internal;
}
