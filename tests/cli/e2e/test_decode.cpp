// SPDX-License-Identifier: BSD-2-Clause
// Decoding through the real library: outputs, standard streams, batches, exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

// Decodes `input` with `args` into `out` and returns its bytes.
Bytes decode_to(const std::string &input, const std::string &out, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"decode", "-q", "-f", input, "-o", out});
    const auto r = vedover(args);
    EXPECT_EQ(r.status, 0) << input << ": " << r.err;
    return testmp4::read_file(out);
}

}  // namespace

// The samples arrive in the right order and byte order: the vectors' references agree
// within the decoder's one-LSB tolerance, with exactly their length.
TEST(Decode, OutputMatchesTheReferences) {
    struct Case {
        const char *input, *reference;
        std::vector<std::string> args;
    } cases[] = {
        {"tone_mono_44k.aac", "tone_mono_44k.s16", {}},
        {"sweep_stereo_32k.aac", "sweep_stereo_32k.s16", {}},
        {"speech_mono_16k.adif", "speech_mono_16k_adif.s16", {}},
        {"music_stereo_44k.m4a", "music_stereo_44k_m4a.s16", {"--all-frames"}},
        {"pce_mono_22k.m4a", "pce_mono_22k_m4a.s16", {"--all-frames"}},
    };
    testfiles::TempDir dir;
    for (const Case &c : cases) {
        const auto ref = samples_of(testmp4::read_file(vec(c.reference)), 0);
        auto args = c.args;
        args.insert(args.end(), {"--format", "raw"});
        const auto got = samples_of(decode_to(vec(c.input), dir.file("out.raw"), args), 0);
        ASSERT_EQ(got.size(), ref.size()) << c.input;
        EXPECT_LE(max_difference(got, ref), 1) << c.input;
    }
}

TEST(Decode, WavHeaderDescribesTheStream) {
    testfiles::TempDir dir;
    const Bytes wav = decode_to(vec("speech_mono_16k.aac"), dir.file("a.wav"));
    const size_t header = testfiles::wav_data_offset(wav);
    const size_t data = wav.size() - header;
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 12, wav.begin() + 16), "JUNK");  // room for RF64 sizes
    EXPECT_EQ(wav[header - 22], 1);             // channels
    EXPECT_EQ(le32(wav, header - 20), 16000u);  // sample rate
    EXPECT_EQ(le32(wav, header - 4), data);
    EXPECT_EQ(data % 2048, 0u);           // whole frames of 1024 mono samples
}

TEST(Decode, DefaultOutputsSitNextToTheInputs) {
    testfiles::TempDir dir;
    std::filesystem::copy_file(vec("tone_mono_44k.aac"), dir.file("t.aac"));
    std::filesystem::copy_file(vec("music_stereo_44k.adif"), dir.file("m.adif"));
    ASSERT_EQ(vedover({"decode", "-q", dir.file("t.aac"), dir.file("m.adif")}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("t.wav")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("m.wav")));
    ASSERT_EQ(vedover({"decode", "-q", "--format", "raw", dir.file("t.aac")}).status, 0);
    const Bytes wav = testmp4::read_file(dir.file("t.wav"));
    EXPECT_EQ(std::filesystem::file_size(dir.file("t.raw")), wav.size() - testfiles::wav_data_offset(wav));
}

// -o - writes the same bytes as -o FILE when standard output is a file (sizes patched);
// through a pipe the sizes are the placeholders and the samples the same.
TEST(Decode, StandardOutputMatchesFileOutput) {
    testfiles::TempDir dir;
    const Bytes file = decode_to(vec("music_stereo_44k.m4a"), dir.file("file.wav"));
    testproc::RunRequest to_file;
    to_file.stdout_path = dir.file("stdout.wav");
    EXPECT_EQ(vedover({"decode", "-q", vec("music_stereo_44k.m4a"), "-o", "-"}, to_file).status, 0);
    EXPECT_EQ(testmp4::read_file(dir.file("stdout.wav")), file);
    const auto piped = vedover({"decode", "-q", vec("music_stereo_44k.m4a"), "-o", "-"});
    ASSERT_EQ(piped.status, 0);
    const Bytes pipe_bytes(piped.out.begin(), piped.out.end());
    ASSERT_EQ(pipe_bytes.size(), file.size() - 36);  // no room reserved for RF64 sizes
    EXPECT_EQ(le32(pipe_bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(pipe_bytes, 40), 0xFFFFFFFFu);
    EXPECT_EQ(samples_of(pipe_bytes), samples_of(file));
}

// Standard input arrives through a pipe in odd pieces: the output equals the file's.
TEST(Decode, StandardInputIsStreamed) {
    testfiles::TempDir dir;
    for (const char *name : {"transients_stereo_48k.aac", "music_stereo_44k.adif", "crc_stereo_48k.aac"}) {
        const Bytes want = decode_to(vec(name), dir.file("file.wav"));
        testproc::RunRequest request;
        request.stdin_bytes = testmp4::read_file(vec(name));
        const auto r = vedover({"decode", "-q", "-f", "-", "-o", dir.file("stdin.wav")}, request);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(testmp4::read_file(dir.file("stdin.wav")), want) << name;
        request.stdin_bytes = testmp4::read_file(vec(name));
        const auto out = vedover({"decode", "-q", "-"}, request);  // standard input to standard output
        EXPECT_EQ(out.status, 0) << name;
        EXPECT_EQ(out.out.size(), want.size() - 36) << name;  // a pipe: no room reserved for RF64 sizes
    }
}

// Failing frames (garbage in every fourth frame of a copy) are written as silence, one
// message per frame, exit status 3, and the output keeps every frame's length.
TEST(Decode, FailedFramesExitWithThree) {
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("damaged.aac"),
                        testfiles::with_failing_frames(testmp4::read_file(vec("tone_mono_44k.aac"))));
    const auto r = vedover({"decode", dir.file("damaged.aac"), "-o", dir.file("p.wav")});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("frame 1: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("22 failed"), std::string::npos) << r.err;  // the summary line
    const auto info = vedover({"info", dir.file("damaged.aac")});
    const size_t frames_at = info.out.find("frames: ");
    ASSERT_NE(frames_at, std::string::npos);
    const unsigned long frames = std::stoul(info.out.substr(frames_at + 8));
    EXPECT_EQ(frames, 88u);
    EXPECT_EQ(std::filesystem::file_size(dir.file("p.wav")), 80 + frames * 2048);
}

TEST(Decode, QuietAndNonTerminalStderr) {
    testfiles::TempDir dir;
    const auto normal = vedover({"decode", vec("tone_mono_44k.aac"), "-o", dir.file("a.wav")});
    EXPECT_EQ(normal.status, 0);
    EXPECT_EQ(count_lines(normal.err), 1u) << normal.err;  // the summary, no progress line
    EXPECT_EQ(normal.err.find('\r'), std::string::npos);
    EXPECT_NE(normal.err.find("88 frames, 0 failed, 2.043 s"), std::string::npos) << normal.err;
    const auto quiet = vedover({"decode", "--quiet", "-f", vec("tone_mono_44k.aac"), "-o", dir.file("a.wav")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

// Several inputs in worker processes: the same files as one by one, and the combined
// exit status (an unreadable input outranks failed frames).
TEST(Decode, ParallelBatch) {
    testfiles::TempDir dir;
    const char *names[] = {"tone_mono_44k.aac", "speech_mono_16k.adif", "music_stereo_44k.m4a", "rate_8000_1ch.aac",
                           "sweep_stereo_32k.aac"};
    std::vector<std::string> args = {"decode", "-q", "-f", "-j", "3"};
    for (const char *name : names) {
        std::filesystem::copy_file(vec(name), dir.file(name));
        args.push_back(dir.file(name));
    }
    ASSERT_EQ(vedover(args).status, 0);
    for (const char *name : names) {
        const std::string stem = std::filesystem::path(name).stem().string();
        const Bytes alone = decode_to(vec(name), dir.file("alone.wav"));
        EXPECT_EQ(testmp4::read_file(dir.file(stem + ".wav")), alone) << name;
    }
    testmp4::write_file(dir.file("damaged.aac"),
                        testfiles::with_failing_frames(testmp4::read_file(vec("tone_mono_44k.aac"))));
    args.push_back(dir.file("damaged.aac"));
    EXPECT_EQ(vedover(args).status, 3);
    args.push_back(dir.file("missing.aac"));
    EXPECT_EQ(vedover(args).status, 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("damaged.wav")));
}

// Junk in front of the first frame (a tag, say): open refuses the stream from its first
// byte, so it is opened again from the first ADTS frame.
TEST(Decode, JunkBeforeTheFirstFrameIsSkipped) {
    testfiles::TempDir dir;
    const Bytes tone = decode_to(vec("tone_mono_44k.aac"), dir.file("tone.wav"));
    const auto r = vedover({"decode", vec("garbage_prefix_mono_44k.aac"), "-o", dir.file("junk.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("skipped 7 bytes before the first ADTS frame"), std::string::npos) << r.err;
    EXPECT_EQ(testmp4::read_file(dir.file("junk.wav")), tone);
}

TEST(Decode, Mp4CannotComeThroughAPipe) {
    testproc::RunRequest request;
    request.stdin_bytes = testmp4::read_file(vec("music_stereo_44k.m4a"));
    const auto r = vedover({"decode", "-", "-o", "/dev/null"}, request);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("regular file"), std::string::npos) << r.err;
}
