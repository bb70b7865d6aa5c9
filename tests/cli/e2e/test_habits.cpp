// SPDX-License-Identifier: BSD-2-Clause
// The habits users bring from other command-line decoders: the output's name says its
// format, a directory takes a batch, standard output carries only data, a track is
// counted as `info` lists it in every container.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

// These tests run the command line on good vectors and on streams assembled from them, then
// compare exit status, message text and output bytes. One short mono tone serves most of them: its
// known length turns a size check into proof that the output holds the audio and nothing more.
// Each test works in its own temporary directory, and loops that reuse an output name remove the
// file between runs, so that a result belongs to the run being checked. Statuses 1 and 2 mark
// refusals, 3 a decode that met damage.
const char *const TONE = "tone_mono_44k.aac";  // 88 frames, mono
// 1024 samples a frame at two bytes each: 180224 bytes of audio, without any header.
constexpr size_t TONE_BYTES = 88 * 1024 * 2;

// The size test comes first, so a short or empty output is simply not a WAV and begin() + 4 stays
// in range.
bool is_wav(const Bytes &b) { return b.size() > 12 && std::string(b.begin(), b.begin() + 4) == "RIFF"; }

// Names the failing command in an assertion; the trailing space also separates it from the error
// text appended after it.
std::string joined(const std::vector<std::string> &args) {
    std::string text;
    for (const std::string &a : args) text += a + " ";
    return text;
}

}  // namespace

// -o's extension chooses the format (any case) unless --format is given.
TEST(Habits, OutputFormatFollowsTheExtension) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool wav;
    } cases[] = {
        {"a.raw", {}, false},
        {"a.pcm", {}, false},
        {"a.PCM", {}, false},
        {"a.wav", {}, true},
        {"a.WAV", {}, true},
        {"a.s16", {}, true},  // a name that says nothing: the default
        {"a.raw", {"--format", "wav"}, true},
        {"a.wav", {"--format=raw"}, false},
    };
    testfiles::TempDir dir;
    for (const Case &c : cases) {
        std::vector<std::string> args = {"decode", "-q", "-f", vec(TONE), "-o", dir.file(c.name)};
        // The extra options follow -o, so an explicit --format has to win even when it is read
        // after the name it overrides.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = vedover(args);
        ASSERT_EQ(r.status, 0) << joined(args) << r.err;
        const Bytes out = testmp4::read_file(dir.file(c.name));
        EXPECT_EQ(is_wav(out), c.wav) << joined(args);
        // Lacking a RIFF header is not enough, since an empty file lacks one too; raw output must
        // have the exact size of the samples.
        if (!c.wav) {
            EXPECT_EQ(out.size(), TONE_BYTES) << joined(args);
        }
        // Names repeat in the table, and a.pcm and a.PCM are one file where the file system
        // ignores case.
        std::filesystem::remove(dir.file(c.name));
    }
}

// -d DIR: every output in DIR under its input's name, the inputs' folder untouched; two
// inputs of one name are refused before anything is written.
TEST(Habits, OutputDirectoryTakesABatch) {
    testfiles::TempDir dir;
    std::filesystem::create_directories(dir.file("in"));
    std::filesystem::create_directories(dir.file("out"));
    // Copies give the test an input folder of its own, so it can check that no WAV appears beside
    // the inputs.
    std::filesystem::copy_file(vec(TONE), dir.file("in/tone.aac"));
    std::filesystem::copy_file(vec("music_stereo_44k.m4a"), dir.file("in/music.m4a"));
    const auto r = vedover({"decode", "-q", "-d", dir.file("out"), dir.file("in/tone.aac"), dir.file("in/music.m4a")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("in/tone.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("in/music.wav")));
    // The same tone decoded without -d is the reference: the directory may change where the output
    // goes, but not its bytes.
    ASSERT_EQ(vedover({"decode", "-q", vec(TONE), "-o", dir.file("alone.wav")}).status, 0);
    EXPECT_EQ(testmp4::read_file(dir.file("out/tone.wav")), testmp4::read_file(dir.file("alone.wav")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/music.wav")));

    // The long option in its = form, together with two worker processes, must choose the same
    // directory and names.
    const auto raw = vedover({"decode", "-q", "--output-dir=" + dir.file("out"), "--format", "raw", "-j", "2",
                              dir.file("in/tone.aac"), dir.file("in/music.m4a")});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(std::filesystem::file_size(dir.file("out/tone.raw")), TONE_BYTES);

    std::filesystem::create_directories(dir.file("other"));
    std::filesystem::copy_file(vec(TONE), dir.file("other/tone.aac"));
    // Both inputs map to out/tone.wav. -f permits replacing a file from an earlier run, but not
    // one input's output replacing another's, so the command is still refused, with status 2.
    const auto clash = vedover({"decode", "-q", "-f", "-d", dir.file("out"), dir.file("in/tone.aac"),
                                dir.file("other/tone.aac")});
    EXPECT_EQ(clash.status, 2);
    EXPECT_NE(clash.err.find("would both write"), std::string::npos) << clash.err;

    struct Bad {
        std::string dir;
        const char *message;
    } bad[] = {{dir.file("missing"), ": no such directory\n"}, {dir.file("in/tone.aac"), ": not a directory\n"}};
    // A missing directory and a regular file in its place are told apart by their messages, both
    // with status 1.
    for (const Bad &b : bad) {
        const auto refused = vedover({"decode", "-q", "-d", b.dir, dir.file("in/tone.aac")});
        EXPECT_EQ(refused.status, 1) << b.dir;
        // Equality rather than a search: even with -q the reason is printed, and it is the whole
        // of standard error.
        EXPECT_EQ(refused.err, "vedover: " + b.dir + b.message);
    }
}

// Standard output holds the audio alone (messages and the summary go to standard error);
// `info` prints to standard output and nothing else.
TEST(Habits, StandardOutputCarriesOnlyData) {
    testfiles::TempDir dir;
    // Without -q there is a summary to print, which is what could end up among the samples.
    const auto to_stdout = vedover({"decode", vec(TONE), "-o", "-"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    const Bytes wav(to_stdout.out.begin(), to_stdout.out.end());
    EXPECT_TRUE(is_wav(wav));
    // Any text mixed into standard output would make the data longer than 180224 bytes.
    EXPECT_EQ(wav.size() - testfiles::wav_data_offset(wav), TONE_BYTES);
    EXPECT_NE(to_stdout.err.find("88 frames, 0 failed"), std::string::npos) << to_stdout.err;

    testproc::RunRequest piped;
    piped.stdin_bytes = testmp4::read_file(vec(TONE));
    const auto from_stdin = vedover({"decode", "-"}, piped);  // no -o: standard output
    ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_TRUE(is_wav(Bytes(from_stdin.out.begin(), from_stdin.out.end())));
    EXPECT_NE(from_stdin.err.find("standard input: 88 frames"), std::string::npos) << from_stdin.err;

    const auto info = vedover({"info", vec(TONE)});
    EXPECT_EQ(info.status, 0);
    // rfind from position 0 can match only at the start, so this tests that the listing begins
    // with the container.
    EXPECT_EQ(info.out.rfind("container: ADTS\n", 0), 0u);
    EXPECT_TRUE(info.err.empty()) << info.err;
    EXPECT_NE(vedover({"--help"}).out.find("standard input goes to standard output"), std::string::npos);
}

// --track N is the Nth audio track of `info`'s list in any container: a track that is
// not there, or not AAC, is refused with its reason (status 1).
TEST(Habits, TrackCountsAsInfoListsThem) {
    testfiles::TempDir dir;
    // The ADTS file supplies the expected samples for every track that decodes, whichever
    // container it comes from.
    ASSERT_EQ(vedover({"decode", "-q", vec("rate_24000_2ch.aac"), "-o", dir.file("want.wav")}).status, 0);
    const Bytes want = testmp4::read_file(dir.file("want.wav"));
    struct Case {
        const char *file, *track;
        const char *refusal;  // nullptr: decodes to the samples of the ADTS source
    } cases[] = {
        {"containers/mp2_then_aac.ts", "2", nullptr},
        {"containers/mp2_then_aac.ts", "1", "audio track 1 is not AAC"},
        {"containers/mp2_then_aac.ts", "3", "no audio track 3 (the file has 2)"},
        {"containers/adts.ts", "1", nullptr},
        {"containers/audio.mka", "1", nullptr},
        {"containers/audio.mka", "2", "no audio track 2 (the file has 1)"},
        {"containers/audio.flv", "1", nullptr},
        {"containers/loas.latm", "1", nullptr},
        {"containers/fragmented.mp4", "1", nullptr},
        {"rate_24000_2ch.aac", "1", nullptr},
        {"rate_24000_2ch.aac", "2", "no audio track 2 (the file has 1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " --track " + c.track);
        // The check below that a refusal leaves no output needs the WAV of the previous case gone.
        std::filesystem::remove(dir.file("out.wav"));
        const auto r = vedover({"decode", "-q", "--track", c.track, vec(c.file), "-o", dir.file("out.wav")});
        // `info` gets the same track number and must accept or refuse it as `decode` does, with
        // the same reason.
        const auto info = vedover({"info", "--track", c.track, vec(c.file)});
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.status, 0) << r.err;
            // The samples are compared, not the whole files, so the test does not depend on the
            // headers.
            EXPECT_EQ(samples_of(testmp4::read_file(dir.file("out.wav"))), samples_of(want));
            EXPECT_EQ(info.status, 0) << info.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
            EXPECT_EQ(info.status, 1);
            EXPECT_NE(info.err.find(c.refusal), std::string::npos) << info.err;
        }
    }
    // The AAC track keeps number 2 in the listing, the number --track takes, and is marked as the
    // one decoded.
    const auto listed = vedover({"info", "--track", "2", vec("containers/mp2_then_aac.ts")});
    EXPECT_NE(listed.out.find("track 2: aac, 24000 Hz, 2 channels (decoded)\n"), std::string::npos) << listed.out;
}

// One count of skipped bytes, the same in the warning and the summary, with a tag told
// apart; nouns in the right number.
TEST(Habits, WordsCountRight) {
    testfiles::TempDir dir;
    const Bytes tone = testmp4::read_file(vec(TONE));
    const std::vector<size_t> at = testfiles::adts_frame_starts(tone);
    // An ID3v1 tag is a fixed 128-byte block at the end of a file, starting with TAG; zeros leave
    // its fields empty.
    Bytes id3v1(128, 0);
    std::copy_n("TAG", 3, id3v1.begin());
    Bytes s = tone;
    // The offset was found in the unchanged tone, so it holds for this first insertion: the four
    // bytes land just before the eleventh frame.
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(at[10]), {0x12, 0x34, 0x56, 0x78});
    s.insert(s.end(), id3v1.begin(), id3v1.end());
    testmp4::write_file(dir.file("junk.aac"), s);
    const auto r = vedover({"decode", dir.file("junk.aac"), "-o", dir.file("junk.wav")});
    // All 88 frames are intact, yet the stream is reported as damaged.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("skipped 4 bytes of damaged data between frames\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", 4 bytes skipped, 128 bytes of tags\n"), std::string::npos) << r.err;
    // 4 junk bytes and 128 tag bytes must not be added up into one count.
    EXPECT_EQ(r.err.find("132 bytes"), std::string::npos) << r.err;

    // The first two frames with one stray byte between them, the smallest stream that needs both a
    // plural and a singular.
    Bytes one = testfiles::concat({Bytes(tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(at[1])), Bytes{0x77}});
    one.insert(one.end(), tone.begin() + static_cast<std::ptrdiff_t>(at[1]), tone.begin() + static_cast<std::ptrdiff_t>(at[2]));
    testmp4::write_file(dir.file("two.aac"), one);
    const auto two = vedover({"decode", dir.file("two.aac"), "-o", dir.file("two.wav")});
    EXPECT_NE(two.err.find("skipped 1 byte of damaged data"), std::string::npos) << two.err;
    // The leading colon and space pin the whole number, so a count such as 12 frames would not
    // match.
    EXPECT_NE(two.err.find(": 2 frames, 0 failed, "), std::string::npos) << two.err;
    // The newline right after the count shows that no tag part is printed when there is no tag.
    EXPECT_NE(two.err.find(", 1 byte skipped\n"), std::string::npos) << two.err;

    // The file ends with its only frame, so no second header follows it, and it must still decode
    // with status 0.
    testmp4::write_file(dir.file("single.aac"), Bytes(tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(at[1])));
    const auto single = vedover({"decode", dir.file("single.aac"), "-o", dir.file("single.wav")});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_NE(single.err.find(": 1 frame, 0 failed, "), std::string::npos) << single.err;
}
