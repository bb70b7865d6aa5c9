// `vedover info`: the facts of an input in words, or as one JSON object for scripts.
#include <gtest/gtest.h>

#include "e2e/cli_runner.h"

using namespace e2e;

TEST(Info, JsonIsOneObjectPerInput) {
    struct Case {
        std::string file;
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
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n") << r.out;
        for (const std::string &m : c.members) EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
        EXPECT_EQ(r.out.find("header_length"), std::string::npos);
    }
    const auto missing = vedover({"info", "--json", "/nonexistent.m4a"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.empty());
}

// The same facts in words: the container's tags included, no internal fields.
TEST(Info, WordsTellTheTags) {
    const auto r = vedover({"info", vec("containers/fragmented.mp4")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line : {"container: MP4\n", "codec: AAC-LC\n", "sample rate: 24000 Hz\n", "channels: 2 (stereo)\n",
                             "frames: 37\n", "title: Fixture\n", "artist: Vedover\n", "track: 3/9\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    for (const char *internal : {"header_length", "input_bytes_per_frame", "profile"})
        EXPECT_EQ(r.out.find(internal), std::string::npos) << internal;
}
