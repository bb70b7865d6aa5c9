// SPDX-License-Identifier: BSD-2-Clause
// Damaged, cut and empty inputs through the real library: what comes out is what the
// input holds, every loss is told, and the exit status says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

// `count` frames of the stream's own header with aac_frame_length 7: no payload at all.
Bytes header_only_frames(const Bytes &stream, int count) {
    Bytes header(stream.begin(), stream.begin() + 7);
    testfiles::set_adts_frame_length(header, 0, 7);
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), header.begin(), header.end());
    return out;
}

struct Outcome {
    testproc::RunResult r;
    std::vector<int16_t> samples;
};

Outcome decode_file(const testfiles::TempDir &dir, const std::string &input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"decode", "-f", input, "-o", dir.file("out.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome run{vedover(args), {}};
    if (std::filesystem::exists(dir.file("out.wav"))) run.samples = samples_of(testmp4::read_file(dir.file("out.wav")));
    return run;
}

}  // namespace

// An .m4a cut at half its mdat and an ADTS stream cut inside a frame: the frames that are
// there, one warning with what the file claimed, exit 3.
TEST(DamagedInputs, TruncatedFilesStopWhereTheirDataEnds) {
    testfiles::TempDir dir;
    Bytes m4a = testmp4::read_file(vec("music_stereo_44k.m4a"));
    testmp4::move_moov_first(m4a);
    testmp4::Located mdat;
    ASSERT_TRUE(testmp4::locate(m4a, {"mdat"}, mdat));
    const Bytes adts = testmp4::read_file(vec("tone_mono_44k.aac"));
    const size_t cut_frame = testfiles::adts_frame_starts(adts)[40];
    struct Case {
        const char *name;
        Bytes bytes;
        const char *reference;
        const char *warning;
        int channels;
    } cases[] = {
        {"cut.m4a", Bytes(m4a.begin(), m4a.begin() + static_cast<std::ptrdiff_t>(mdat.offset + mdat.size / 2)),
         "music_stereo_44k.m4a", " of the 174 frames its track claims", 2},
        {"cut.aac", Bytes(adts.begin(), adts.begin() + static_cast<std::ptrdiff_t>(cut_frame + 100)), "tone_mono_44k.aac",
         "the input is truncated: it claims 41 frames, 40 are present (the last one is cut at 100 of its ", 1},
    };
    for (const Case &c : cases) {
        testmp4::write_file(dir.file(c.name), c.bytes);
        const Outcome whole = decode_file(dir, vec(c.reference), {"--all-frames"});
        const Outcome cut = decode_file(dir, dir.file(c.name), {"--all-frames"});
        EXPECT_EQ(cut.r.status, 3) << c.name << ": " << cut.r.err;
        EXPECT_EQ(lines_with(cut.r.err, "warning: "), 1u) << cut.r.err;
        EXPECT_NE(cut.r.err.find(c.warning), std::string::npos) << cut.r.err;
        EXPECT_EQ(lines_with(cut.r.err, "frame "), 0u) << cut.r.err;  // no frame failed
        ASSERT_GT(cut.samples.size(), 0u) << c.name;
        ASSERT_LT(cut.samples.size(), whole.samples.size()) << c.name;
        EXPECT_EQ(cut.samples.size() % (1024u * c.channels), 0u) << c.name;
        EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), whole.samples.begin())) << c.name;
    }
}

// No frame at all is an input error, with a message and no output file.
TEST(DamagedInputs, InputsWithoutAudioExitWithOne) {
    testfiles::TempDir dir;
    Bytes no_samples = testmp4::read_file(vec("music_stereo_44k.m4a"));
    testmp4::replace_box(no_samples, {"moov", "trak", "mdia", "minf", "stbl", "stsz"},
                         testmp4::make_box("stsz", Bytes(12, 0)));
    const Bytes adif = testmp4::read_file(vec("music_stereo_44k.adif"));
    Bytes init_only = testmp4::read_file(vec("containers/fragmented.mp4"));
    testmp4::Located moof;
    ASSERT_TRUE(testmp4::locate(init_only, {"moof"}, moof));
    init_only.resize(moof.offset);
    struct Case {
        const char *name;
        Bytes bytes;
        const char *message;
    } cases[] = {
        {"four.aac", Bytes(4, 0), "not an AAC stream (ADTS, ADIF or MP4) (AAC file format check error!!)"},
        {"header.aac", Bytes{0xFF, 0xF1, 0x50, 0x80}, "no audio frame in the input: the input is truncated"},
        {"cut.adif", Bytes(adif.begin(), adif.begin() + 20), "the ADIF header is cut short: 20 of its"},
        {"empty.m4a", no_samples, "the file holds none of the 174 frames its track claims"},
        {"init.mp4", init_only, "no audio frame in the input"},
    };
    for (const Case &c : cases) {
        testmp4::write_file(dir.file(c.name), c.bytes);
        const Outcome run = decode_file(dir, dir.file(c.name));
        EXPECT_EQ(run.r.status, 1) << c.name << ": " << run.r.err;
        EXPECT_NE(run.r.err.find(c.message), std::string::npos) << c.name << ": " << run.r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav"))) << c.name;
    }
    const auto info = vedover({"info", dir.file("cut.adif")});
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find("the ADIF header is cut short: 20 of its"), std::string::npos) << info.err;
}

// Damaged ADTS frames fail one by one, in their place: a length shorter than the header,
// frames with a header only, a syncword two bytes before a frame.
TEST(DamagedInputs, DamagedAdtsFramesFailInTheirPlace) {
    testfiles::TempDir dir;
    const Bytes clean = testmp4::read_file(vec("tone_mono_44k.aac"));
    const std::vector<size_t> at = testfiles::adts_frame_starts(clean);
    ASSERT_EQ(at.size(), 88u);
    struct Case {
        const char *name;
        Bytes bytes;
        uint64_t frames, max_failed;
    } cases[] = {
        {"length0.aac", clean, 88, 1},
        {"length5.aac", clean, 88, 1},
        {"headers.aac", clean, 88 + 30, 30},
        {"falsesync.aac", clean, 88, 1},
    };
    testfiles::set_adts_frame_length(cases[0].bytes, at[10], 0);
    testfiles::set_adts_frame_length(cases[1].bytes, at[10], 5);
    const Bytes headers = header_only_frames(clean, 30);
    cases[2].bytes.insert(cases[2].bytes.begin() + static_cast<std::ptrdiff_t>(at[10]), headers.begin(), headers.end());
    cases[3].bytes[at[3] - 2] = 0xFF;
    cases[3].bytes[at[3] - 1] = 0xF1;
    const Outcome whole = decode_file(dir, vec("tone_mono_44k.aac"));
    for (const Case &c : cases) {
        testmp4::write_file(dir.file(c.name), c.bytes);
        const Outcome run = decode_file(dir, dir.file(c.name), {"-v"});
        EXPECT_EQ(run.samples.size(), c.frames * 1024) << c.name << ": " << run.r.err;
        const size_t failed = lines_with(run.r.err, ": frame ");
        EXPECT_LE(failed, c.max_failed) << c.name << ": " << run.r.err;
        EXPECT_EQ(run.r.status, failed > 0 ? 3 : 0) << c.name << ": " << run.r.err;
        const std::string count = std::to_string(failed) + " of " + std::to_string(c.frames) + " frames replaced";
        EXPECT_EQ(run.r.err.find(count) != std::string::npos, failed > 0) << c.name << ": " << run.r.err;
        // the frames before the damage are the clean stream's
        EXPECT_TRUE(std::equal(run.samples.begin(), run.samples.begin() + 2 * 1024, whole.samples.begin())) << c.name;
    }
}

// A frame whose header is damaged (syncword, sampling index, layer) is skipped by the
// resync: it is lost, silence stands in its place, the run says so and exits 3. The first
// frame is no prefix to skip quietly, the last no trailing junk.
TEST(DamagedInputs, FramesWithDamagedHeadersAreLostInTheirPlace) {
    testfiles::TempDir dir;
    const Bytes clean = testmp4::read_file(vec("tone_mono_44k.aac"));
    const std::vector<size_t> at = testfiles::adts_frame_starts(clean);
    ASSERT_EQ(at.size(), 88u);
    const Outcome whole = decode_file(dir, vec("tone_mono_44k.aac"));
    ASSERT_EQ(whole.samples.size(), 88u * 1024);
    struct Case {
        size_t frame;
        size_t byte;
        uint8_t flip;
    } cases[] = {{0, 0, 0x01}, {40, 2, 0x3C}, {41, 1, 0x06}, {87, 1, 0x80}};
    for (const Case &c : cases) {
        Bytes s = clean;
        s[at[c.frame] + c.byte] ^= c.flip;
        const std::string name = std::to_string(c.frame) + ".aac";
        testmp4::write_file(dir.file(name), s);
        const Outcome run = decode_file(dir, dir.file(name), {"-v"});
        const std::string what = name + ": " + run.r.err;
        EXPECT_EQ(run.r.status, 3) << what;
        ASSERT_EQ(run.samples.size(), whole.samples.size()) << what;
        const size_t end = c.frame + 1 < at.size() ? at[c.frame + 1] : clean.size();
        std::string told = ": frame ";
        told += std::to_string(c.frame);
        told += ": skipped ";
        told += std::to_string(end - at[c.frame]);
        told += " bytes of damaged data: 1 frame lost, replaced by silence";
        EXPECT_NE(run.r.err.find(told), std::string::npos) << what;
        EXPECT_NE(run.r.err.find("1 of 88 frames replaced by silence"), std::string::npos) << what;
        const auto frame = [](const std::vector<int16_t> &v, size_t k) { return v.begin() + static_cast<std::ptrdiff_t>(k * 1024); };
        EXPECT_TRUE(std::all_of(frame(run.samples, c.frame), frame(run.samples, c.frame + 1), [](int16_t v) { return v == 0; }))
            << what;
        EXPECT_TRUE(std::equal(run.samples.begin(), frame(run.samples, c.frame), whole.samples.begin())) << what;
        // after the frame that follows the gap (its overlap is missing) the stream is the clean one
        if (c.frame + 2 < 88) {
            EXPECT_TRUE(std::equal(frame(run.samples, c.frame + 2), run.samples.end(), frame(whole.samples, c.frame + 2)))
                << what;
        }
    }
}

// Failed frames are told one by one up to 10 per input, then only counted; -q keeps the
// count alone, -v tells every frame.
TEST(DamagedInputs, FailedFrameLinesAreBounded) {
    testfiles::TempDir dir;
    Bytes s = testmp4::read_file(vec("tone_mono_44k.aac"));
    const Bytes headers = header_only_frames(s, 25);
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(testfiles::adts_frame_starts(s)[5]), headers.begin(), headers.end());
    testmp4::write_file(dir.file("h.aac"), s);
    const std::string summary = dir.file("h.aac") + ": 25 of 113 frames replaced by silence\n";
    struct Case {
        std::vector<std::string> args;
        size_t frame_lines, lines;
    } cases[] = {
        {{}, 10, 12},           // ten frames, the count, the decode summary
        {{"-q"}, 0, 1},         // the count alone
        {{"-v"}, 25, 27},  // (-q with -v is a usage error)
    };
    for (const Case &c : cases) {
        const Outcome run = decode_file(dir, dir.file("h.aac"), c.args);
        EXPECT_EQ(run.r.status, 3);
        EXPECT_EQ(lines_with(run.r.err, ": frame "), c.frame_lines) << run.r.err;
        EXPECT_EQ(count_lines(run.r.err), c.lines) << run.r.err;
        EXPECT_NE(run.r.err.find("vedover: " + summary), std::string::npos) << run.r.err;
        const bool told = run.r.err.find(": frame 5: the frame's data runs past its end (Failed to GetByte") !=
                          std::string::npos;
        EXPECT_EQ(told, c.frame_lines > 0) << run.r.err;
    }
}

// Frames whose fill elements carry SBR data: HE-AAC signalled only in the frames. The core
// decodes (here to silence), one warning says what is left out, info names the codec.
TEST(DamagedInputs, SbrInFillElementsIsToldOnce) {
    // a silent mono element, a fill element with an SBR payload (type 13), the end
    const Bytes block = pack_bits({{0, 3}, {0, 4}, {100, 8}, {0, 1}, {0, 2}, {0, 1}, {0, 6}, {0, 1}, {0, 3},
                                   {6, 3}, {3, 4}, {13, 4}, {0xA, 4}, {0x5A5A, 16}, {7, 3}});
    Bytes stream;
    for (int i = 0; i < 6; ++i) {
        Bytes frame = testfiles::adts_frame(1, 7 + block.size(), 0, 3);  // 48 kHz
        std::copy(block.begin(), block.end(), frame.begin() + 7);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("he.aac"), stream);
    // the core alone: one warning that it is only the core
    const Outcome core = decode_file(dir, dir.file("he.aac"), {"--core-only"});
    EXPECT_EQ(core.r.status, 0) << core.r.err;
    EXPECT_EQ(core.samples, std::vector<int16_t>(6 * 1024, 0));
    EXPECT_EQ(lines_with(core.r.err, "HE-AAC stream: decoding its AAC-LC core only, 48000 Hz (SBR/PS not decoded)"), 1u)
        << core.r.err;
    // at the full rate: the payloads are damaged (they read past their end), so each frame's
    // high band is concealed, told once at the end; the audio is whole
    const Outcome run = decode_file(dir, dir.file("he.aac"));
    EXPECT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.samples.size(), 6u * 2048);
    EXPECT_EQ(lines_with(run.r.err, "HE-AAC"), 0u) << run.r.err;
    EXPECT_EQ(lines_with(run.r.err, "warning: 6 frames with damaged SBR data: their high band was concealed"), 1u)
        << run.r.err;
    const auto info = vedover({"info", "--json", dir.file("he.aac")});
    EXPECT_NE(info.out.find("\"codec\":\"HE-AAC (SBR)\",\"sample_rate\":96000"), std::string::npos) << info.out;
}
