// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <filesystem>

#include "host/decode/describe.h"
#include "host/output/json.h"
#include "support/fake_decoder.h"
#include "support/mp4_edit.h"
#include "support/test_files.h"

using namespace vedover::host;

namespace {

// Checks how an input is described without being decoded to a file: describe_input fills an
// InputDescription, which description_lines turns into text and description_json into one JSON
// object. The tests use the fake decoder, whose global control must be reset before it is set and
// before each describe call that depends on it. The JSON tests at the end need no input file: they
// fill the description by hand or call json_string directly.
InputDescription describe(const std::string &path) {
    InputDescription d;
    std::string error;
    EXPECT_EQ(describe_input(fake::entry, path, d, error), SourceResult::Ok) << error;
    return d;
}

std::vector<std::string> lines_of(const std::string &path) { return description_lines(describe(path)); }

// Matches a whole line, not a part, so a changed number or ending counts as missing.
bool has_line(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(Describe, Mp4DurationFollowsTheEditList) {
    fake::reset();
    const std::string path = testfiles::vector_path("music_stereo_44k.m4a");
    const auto lines = lines_of(path);
    EXPECT_EQ(lines.at(0), "container: MP4");
    EXPECT_TRUE(has_line(lines, "frames: 174"));
    // The edit list keeps 176400 samples, and 176400 / 44100 is 4.000 s.
    EXPECT_TRUE(has_line(lines, "duration: 4.000 s"));
    testfiles::TempDir dir;
    testmp4::Bytes file = testmp4::read_file(path);
    // Now all 174 * 1024 = 178176 samples count, which gives 4.040 s. The header's 177424 would
    // give 4.023 s, so the expected text tells the two sources apart.
    testmp4::remove_box(file, {"moov", "trak", "edts"});
    testmp4::write_file(dir.file("a.m4a"), file);
    // no edit list: the 174 frames decoding writes (the header claims 177424 samples, within
    // priming and padding of them)
    EXPECT_TRUE(has_line(lines_of(dir.file("a.m4a")), "duration: 4.040 s"));
}

// Every fact in words, the open warning in plain words; no internal fields.
TEST(Describe, AdtsInWords) {
    fake::reset();
    // The library's text ends in a line break, which must not reach the description: the expected
    // line closes the bracket right after the number.
    fake::control.open_warning = "Unsupported sampling frequency 900\n";
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("a.aac"), testfiles::adts_stream(2, 43));
    const auto bytes = std::filesystem::file_size(dir.file("a.aac"));
    // The rate covers the whole file, frame headers included, over the duration of 43 * 1024
    // samples. Adding 0.5 before the cast rounds to the nearest whole number.
    const auto rate = static_cast<long long>(static_cast<double>(bytes) * 8 * 44100 / (43 * 1024) + 0.5);
    const std::vector<std::string> want = {
        "container: ADTS", "codec: AAC-LC", "sample rate: 44100 Hz", "channels: 2 (stereo)", "frames: 43",
        "duration: 0.998 s", "bit rate: " + std::to_string(rate) + " bit/s",
        "warning: sampling rate outside the standard ones (Unsupported sampling frequency 900)"};
    // Compares the complete list, so an extra line or another order fails as well.
    EXPECT_EQ(lines_of(dir.file("a.aac")), want);
}

TEST(Describe, AdifHasNoFrameCount) {
    fake::reset();
    testfiles::TempDir dir;
    // An 8-byte header for one channel, then a single frame of 5 bytes that opens with its own
    // length.
    testmp4::write_file(dir.file("a.adif"), {'A', 'D', 'I', 'F', 1, 0, 0, 0, 5, 0, 0, 0, 0});
    const InputDescription d = describe(dir.file("a.adif"));
    EXPECT_EQ(description_lines(d).at(0), "container: ADIF");
    EXPECT_FALSE(d.known_frames);
    // An unknown count is written as null, so that readers can tell it from a stream of 0 frames.
    EXPECT_NE(description_json(d, "a").find("\"frames\":null,\"duration_s\":null"), std::string::npos);
}

// SBR payloads that only the first frames show make the stream HE-AAC.
TEST(Describe, SbrPayloadsInTheFirstFramesMakeItHeAac) {
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("a.aac"), testfiles::adts_stream(1, 8));
    // Tries both sides of the limit: no SBR at all (-1), the first call, the last call that is
    // still probed and the first one that is not. The last case must read as plain AAC-LC.
    for (const int from : {-1, 0, SBR_PROBE_FRAMES - 1, SBR_PROBE_FRAMES}) {
        fake::reset();
        fake::control.sbr_from_call = from;
        const InputDescription d = describe(dir.file("a.aac"));
        const bool he = from >= 0 && from < SBR_PROBE_FRAMES;
        EXPECT_EQ(d.codec, he ? "HE-AAC (core decoded)" : "AAC-LC") << from;
        // The warning has to come and go with the codec name, so the line's presence is compared
        // with he and not just expected.
        EXPECT_EQ(has_line(description_lines(d),
                           "warning: HE-AAC stream: decoding its AAC-LC core only, 44100 Hz (SBR/PS not decoded)"),
                  he)
            << from;
    }
}

TEST(Describe, JsonIsOneObjectWithEveryFact) {
    InputDescription d;
    d.info.sample_rate = 48000;
    d.info.channels = 2;
    d.codec = "AAC-LC";
    d.layout = "stereo";
    // These flags decide whether the numbers are shown. Without known_frames, the count below
    // would come out as null.
    d.known_frames = d.known_duration = true;
    d.frames = 3;
    d.duration_seconds = 0.064;
    d.bit_rate = 128000;
    d.container.name = "matroska";
    d.container.tracks = {{"opus", false, 48000, 2}, {"aac", true, 48000, 2}};
    // An index into tracks, counted from 0: only the second track is written with decoded true.
    d.container.chosen_track = 1;
    d.container.tags = {{"title", "say \"hi\"\\\n"}, {"artist", "Bj\xC3\xB6rk \xFF"}, {"title", "again"}};
    // Damage notes come out under warnings, with the tab escaped.
    d.damage = {"a\tb"};
    EXPECT_EQ(description_json(d, "x.mka"),
              "{\"file\":\"x.mka\",\"container\":\"matroska\",\"codec\":\"AAC-LC\",\"sample_rate\":48000,"
              "\"channels\":2,\"layout\":\"stereo\",\"frames\":3,\"duration_s\":0.064,\"bit_rate\":128000,"
              "\"tracks\":[{\"codec\":\"opus\",\"sample_rate\":48000,\"channels\":2,\"decoded\":false},"
              "{\"codec\":\"aac\",\"sample_rate\":48000,\"channels\":2,\"decoded\":true}],"
              "\"tags\":{\"title\":\"say \\\"hi\\\"\\\\\\u000a\",\"artist\":\"Bj\xC3\xB6rk \\ufffd\"},"
              "\"warnings\":[\"a\\u0009b\"]}");
}

TEST(Json, StringsAreEscapedAndValidUtf8) {
    struct Case {
        // std::string keeps its length, so the last case can carry a zero byte in the middle. A
        // plain C string would end there.
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"\x01\x1f", "\"\\u0001\\u001f\""},
        {"\xE2\x82\xAC \xF0\x9F\x8E\xB5", "\"\xE2\x82\xAC \xF0\x9F\x8E\xB5\""},  // kept as they are
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                                        // an overlong form
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},                             // a surrogate
        {"\xE2\x82", "\"\\ufffd\\ufffd\""},                                        // cut short
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const Case &c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}
