// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include "host/decode/decode_stream.h"
#include "host/input/interrupt.h"
#include "support/fake_decoder.h"
#include "support/mp4_edit.h"
#include "support/test_files.h"

using namespace vedover::host;
using testfiles::Bytes;

namespace {

// Runs decode_input on small built streams and one vector file, with a fake decoder that fills
// each frame with the index of its call, so a sample's value shows which frame landed where and
// zero marks silence. The fixture writes the input into a temporary directory, decodes it, then
// reads the output file back into samples beside the result and the messages. Tests steer the fake
// through the global fake::control, which has to be set after fake::reset() and before decode().
// Frames are counted from 0, and frame 0 is zero even when it decodes well.
struct Decoded {
    DecodeResult result;
    std::vector<int16_t> samples;  // interleaved, header dropped
    std::vector<std::string> messages;
};

class DecodeStream : public ::testing::Test {
protected:
    // fake::control is shared by the whole program, so each test starts from a reset one. A test
    // that decodes several times and depends on call numbers resets it again between runs.
    void SetUp() override { fake::reset(); }

    std::string write_input(const std::string &name, const Bytes &bytes) {
        const std::string path = dir.file(name);
        testmp4::write_file(path, bytes);
        return path;
    }

    // Takes the settings by value because it fills in the output path and forces overwriting.
    // Callers that need another file, such as the WAV tests, set output themselves.
    Decoded decode(const std::string &input, DecodeSettings settings = {}) {
        Decoded d;
        if (settings.output.empty()) settings.output = dir.file("out.pcm");
        // Loops decode to the same path again and again, so the file of the previous case must not
        // stop the next one.
        settings.overwrite = true;
        DecodeEvents events;
        // The callback holds a reference to the local d, which works because it is called only
        // while decode_input runs. Messages keep the order in which they were told.
        events.message = [&d](const std::string &m) { d.messages.push_back(m); };
        d.result = decode_input(fake::entry, input, settings, events);
        // No output file is a valid outcome, expected after input errors: samples then stays empty
        // and the test judges result and messages.
        if (!std::filesystem::exists(settings.output)) return d;
        const Bytes out = testmp4::read_file(settings.output);
        // The format setting decides whether a header is skipped, not the file name: the default
        // name ends in .pcm even when a WAV is written.
        const size_t skip = settings.format == OutputFormat::Wav ? testfiles::wav_data_offset(out) : 0;
        // Joins two bytes, low byte first: 0x34 0x12 gives 0x1234, and 0xFF 0xFF gives 65535,
        // which the cast turns into -1. The bound i + 1 keeps a lone last byte from being read as
        // half a sample.
        for (size_t i = skip; i + 1 < out.size(); i += 2)
            d.samples.push_back(static_cast<int16_t>(out[i] | out[i + 1] << 8));
        return d;
    }

    testfiles::TempDir dir;
};

// Value of every sample of frame `k` (channels interleaved).
int16_t frame_value(const Decoded &d, size_t k, int channels) {
    // Reads only the first sample, which stands for the frame because the fake fills a frame with
    // one value. at() throws when the output is too short, so a missing frame fails the test.
    return d.samples.at(k * 1024 * static_cast<size_t>(channels));
}

// Checks all samples of all channels, so a frame shifted by even one sample is noticed. In stereo,
// frame 3 covers samples 6144 to 8191.
bool frame_is(const Decoded &d, size_t k, int channels, int16_t v) {
    const size_t n = 1024 * static_cast<size_t>(channels);
    for (size_t i = 0; i < n; ++i)
        if (d.samples.at(k * n + i) != v) return false;
    return true;
}

// Builds an 8-byte header with the channel count in its fifth byte, then frames that each open
// with their own length. The lengths differ so that a wrong step from one frame to the next shows
// up.
Bytes adif_stream(int channels, int frames) {
    Bytes s = {'A', 'D', 'I', 'F', static_cast<uint8_t>(channels), 0, 0, 0};
    for (int i = 0; i < frames; ++i) {
        // Frame 0 is 20 bytes long, frame 1 is 21, and so on. The length must fit one byte, so
        // frames may be at most 236: the last one is then 255 bytes.
        const auto length = static_cast<uint8_t>(20 + i);
        s.push_back(length);
        s.insert(s.end(), length - 1u, 0x22);
    }
    return s;
}

}  // namespace

TEST_F(DecodeStream, AdtsFramesInOrder) {
    const Decoded d = decode(write_input("a.aac", testfiles::adts_stream(2, 10)));
    EXPECT_EQ(d.result.status, STATUS_OK);
    EXPECT_EQ(d.result.frames, 10u);
    EXPECT_EQ(d.result.channels, 2);
    // Asserted, not just expected, because the frame checks below index into the samples.
    ASSERT_EQ(d.samples.size(), 10u * 2048u);
    for (size_t k = 0; k < 10; ++k) EXPECT_TRUE(frame_is(d, k, 2, static_cast<int16_t>(k))) << k;
}

// A failed frame becomes silence; decoding goes on after it with the same open decoder (a
// failed call costs the library only itself, and opening again would drop the overlap).
TEST_F(DecodeStream, FailedAdtsFrameIsSilenceAndDecodingGoesOn) {
    fake::reset();
    // Calls count from 0, so call 3 is frame 3 as long as each earlier frame took one call.
    fake::control.fail_calls = {3};
    const Decoded d = decode(write_input("a.aac", testfiles::adts_stream(1, 8)));
    EXPECT_EQ(d.result.status, STATUS_FRAMES_FAILED);
    EXPECT_EQ(d.result.frames, 8u);
    EXPECT_EQ(d.result.failed_frames, 1u);
    ASSERT_EQ(d.samples.size(), 8u * 1024u);
    // Frame 7 still holds 7 after the silent frame 3, so the silence takes exactly one frame's
    // room and the later frames keep their place in time.
    EXPECT_TRUE(frame_is(d, 3, 1, 0));
    EXPECT_TRUE(frame_is(d, 7, 1, 7));
    EXPECT_EQ(fake::control.opens, 1);
    // One line for the frame itself, then one with the total.
    ASSERT_EQ(d.messages.size(), 2u);
    EXPECT_NE(d.messages[0].find("frame 3: fake failure at call 3"), std::string::npos) << d.messages[0];
    EXPECT_EQ(d.messages[1], dir.file("a.aac") + ": 1 of 8 frames replaced by silence");
}

// Damage to a stream of 8 frames costs the damaged frame and nothing else: junk is
// stepped over and told, a header whose length cannot be is a failed frame, a frame whose
// header is damaged is lost and silence stands in its place, and after a failure the next
// frame is the next header that a second, agreeing one confirms.
TEST_F(DecodeStream, DamagedAdtsFramesCostOnlyThemselves) {
    // at[k] is the byte offset of frame k in the clean stream. Each case edits a fresh copy, so
    // these offsets hold when its damage is applied.
    const Bytes clean = testfiles::adts_stream(1, 8);
    const std::vector<size_t> at = testfiles::adts_frame_starts(clean);
    ASSERT_EQ(at.size(), 8u);
    struct Case {
        const char *name;
        // The single-bit edits hit header fields: 0x20 in the second byte breaks the syncword,
        // 0x3C in the third turns sampling index 4 (44100 Hz) into 11, and 0x06 in the second
        // makes the layer nonzero, which ADTS does not allow.
        std::function<void(Bytes &)> damage;
        std::set<int> fail_calls;
        // A failed frame had a header that was taken for one, a lost frame had none. With a length
        // that cannot be used, the search resumes one byte after the failed header, so skipped is
        // the frame's size less 1. A lost frame's bytes are all skipped.
        uint64_t failed, lost, skipped;
        int silent_frame;  // -1: none
    } cases[] = {
        {"junk between frames",
         [&](Bytes &s) {
             // Ten bytes: three letters and seven that resemble an ADTS header but for the layer.
             // All ten must be skipped, and no silence may be put in for them.
             const Bytes junk = {'T', 'A', 'G', 0xFF, 0xFB, 0x50, 0x80, 0x00, 0x1F, 0xFC};  // layer 1
             s.insert(s.begin() + static_cast<std::ptrdiff_t>(at[3]), junk.begin(), junk.end());
         },
         {}, 0, 0, 10, -1},
        {"aac_frame_length 0", [&](Bytes &s) { testfiles::set_adts_frame_length(s, at[3], 0); }, {}, 1, 0, at[4] - at[3] - 1, 3},
        {"aac_frame_length 5", [&](Bytes &s) { testfiles::set_adts_frame_length(s, at[3], 5); }, {}, 1, 0, at[4] - at[3] - 1, 3},
        {"a false syncword before a frame that fails",
         [&](Bytes &s) {
             // Puts a syncword into the last two bytes of frame 2, right before the true header of
             // frame 3. After frame 2 fails, decoding must go on at frame 3 and not at this pair,
             // hence no skipped bytes.
             s[at[3] - 2] = 0xFF;
             s[at[3] - 1] = 0xF1;
         },
         {2}, 1, 0, 0, 2},
        {"a length that runs into the next frame, which fails",
         [&](Bytes &s) { testfiles::set_adts_frame_length(s, at[2], at[3] - at[2] + 50); }, {2}, 1, 0, at[3] - at[2] - 1, 2},
        {"a broken syncword", [&](Bytes &s) { s[at[3] + 1] ^= 0x20; }, {}, 0, 1, at[4] - at[3], 3},
        {"another sampling index", [&](Bytes &s) { s[at[5] + 2] ^= 0x3C; }, {}, 0, 1, at[6] - at[5], 5},
        {"the last frame's layer", [&](Bytes &s) { s[at[7] + 1] |= 0x06; }, {}, 0, 1, clean.size() - at[7], 7},
    };
    for (const Case &c : cases) {
        fake::reset();
        fake::control.fail_calls = c.fail_calls;
        Bytes s = clean;
        c.damage(s);
        const Decoded d = decode(write_input("a.aac", s));
        // Failed and lost frames count too, since silence is written for them: the output keeps
        // its full length in every case.
        EXPECT_EQ(d.result.frames, 8u) << c.name;
        EXPECT_EQ(d.result.failed_frames, c.failed) << c.name;
        EXPECT_EQ(d.result.lost_frames, c.lost) << c.name;
        EXPECT_EQ(d.result.skipped_bytes, c.skipped) << c.name;
        // Skipped bytes alone are enough for this status: the junk case has no failed and no lost
        // frame.
        EXPECT_EQ(d.result.status, STATUS_FRAMES_FAILED) << c.name;
        ASSERT_EQ(d.samples.size(), 8u * 1024u) << c.name;
        // the fake writes the call's index: frame 0 is silent too, and so is a damaged one
        for (int k = 1; k < 8; ++k) {
            // Compares in both directions: the damaged frame must be silent and every other one
            // must not be. With -1 no frame matches, so all seven must carry sound. The exact
            // value is left open, because a frame that never reaches the decoder would shift the
            // call index.
            EXPECT_EQ(frame_is(d, static_cast<size_t>(k), 1, 0), k == c.silent_frame) << c.name << " frame " << k;
        }
    }
}

// Tags at the end of a stream, or between two streams joined, are metadata: stepped over
// without a word, status 0, and counted apart from skipped bytes. A "TAG" that is no
// ID3v1 tag (not 128 bytes) is junk.
TEST_F(DecodeStream, TagsAfterFramesAreNoDamage) {
    const Bytes clean = testfiles::adts_stream(1, 8);
    // Entry 4 is the start of the fifth frame, so the inserted tag has four frames on either side.
    const size_t fourth = testfiles::adts_frame_starts(clean)[4];
    Bytes id3v1(128, ' ');
    std::copy_n("TAG", 3, id3v1.begin());
    // An APE tag's header is 32 bytes, opened by the 8-letter mark. The zero bytes leave its size
    // field at 0, so nothing beyond these 32 bytes belongs to it.
    Bytes ape(32, 0);
    std::copy_n("APETAGEX", 8, ape.begin());
    // A 10-byte ID3v2 header whose last byte gives a body of 2 bytes, followed by that body: 12
    // bytes in all.
    const Bytes id3v2 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 2, 0, 0};
    struct Case {
        const char *name;
        Bytes tag;
        size_t at;
        int status;
    } cases[] = {
        {"ID3v1 at the end", id3v1, clean.size(), STATUS_OK},
        {"APE at the end", ape, clean.size(), STATUS_OK},
        {"ID3v2 between joined streams", id3v2, fourth, STATUS_OK},
        {"a short TAG at the end", Bytes(id3v1.begin(), id3v1.begin() + 20), clean.size(), STATUS_FRAMES_FAILED},
    };
    for (const Case &c : cases) {
        fake::reset();
        Bytes s = clean;
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(c.at), c.tag.begin(), c.tag.end());
        const Decoded d = decode(write_input("a.aac", s));
        EXPECT_EQ(d.result.status, c.status) << c.name;
        EXPECT_EQ(d.result.frames, 8u) << c.name;
        EXPECT_EQ(d.result.lost_frames, 0u) << c.name;
        // The inserted bytes must be counted on one side only: the 128 of the ID3v1 tag as
        // tag_bytes with 0 skipped, the 20 of the short one as skipped_bytes with 0 for tags.
        const bool is_tag = c.status == STATUS_OK;
        EXPECT_EQ(d.result.skipped_bytes, is_tag ? 0 : c.tag.size()) << c.name;
        EXPECT_EQ(d.result.tag_bytes, is_tag ? c.tag.size() : 0) << c.name;
    }
}

// Lost frames are told like failed ones: at most the settings' lines, then the count.
TEST_F(DecodeStream, LostFramesAreToldAndCounted) {
    Bytes s = testfiles::adts_stream(1, 8);
    const std::vector<size_t> at = testfiles::adts_frame_starts(s);
    // Each edit clears one bit of a frame's first byte, the lowest in frame 2 and the highest in
    // frame 5, so neither syncword matches any more.
    s[at[2]] = 0xFE;
    s[at[5]] = 0x7F;
    for (const uint64_t lines : {DEFAULT_FRAME_REPORTS, uint64_t{1}}) {
        fake::reset();
        DecodeSettings settings;
        settings.frame_reports = lines;
        const Decoded d = decode(write_input("a.aac", s), settings);
        EXPECT_EQ(d.result.lost_frames, 2u);
        const std::string name = dir.file("a.aac") + ": ";
        // The full list in order: a line for each lost frame, the sum of skipped bytes, then the
        // count of silent frames.
        std::vector<std::string> want = {name + "frame 2: skipped " + std::to_string(at[3] - at[2]) +
                                             " bytes of damaged data: 1 frame lost, replaced by silence",
                                         name + "frame 5: skipped " + std::to_string(at[6] - at[5]) +
                                             " bytes of damaged data: 1 frame lost, replaced by silence",
                                         name + "skipped " + std::to_string(at[3] - at[2] + at[6] - at[5]) +
                                             " bytes of damaged data between frames",
                                         name + "2 of 8 frames replaced by silence"};
        // With a limit of one line, only frame 5's own line goes. Both totals still cover the two
        // frames.
        if (lines == 1) want.erase(want.begin() + 1);
        EXPECT_EQ(d.messages, want);
    }
}

// A stream that ends inside a frame (or its header) stops there: no silence for the cut
// frame, one warning with what the file claimed, status 3.
TEST_F(DecodeStream, TruncatedAdtsStreamStopsWhereItsDataEnds) {
    const Bytes s = testfiles::adts_stream(2, 4);
    const std::vector<size_t> at = testfiles::adts_frame_starts(s);
    struct Case {
        // The first cut leaves 211 - 30 = 181 bytes of the last frame. The second leaves 4 bytes
        // of its header, too few to read a length, so the warning measures against the 7-byte
        // header instead.
        size_t cut_at;
        const char *warning;
    } cases[] = {
        {s.size() - 30, "it claims 4 frames, 3 are present (the last one is cut at 181 of its 211 bytes)"},
        {at[3] + 4, "it claims 4 frames, 3 are present (the last one is cut at 4 of its 7 bytes)"},
    };
    for (const Case &c : cases) {
        const Bytes cut(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(c.cut_at));
        const Decoded d = decode(write_input("a.aac", cut));
        EXPECT_EQ(d.result.status, STATUS_FRAMES_FAILED);
        EXPECT_TRUE(d.result.truncated);
        EXPECT_EQ(d.result.frames, 3u);
        // The cut frame is claimed but neither decoded nor failed. It adds no samples either: 3
        // frames of 2048 are written.
        EXPECT_EQ(d.result.failed_frames, 0u);
        EXPECT_EQ(d.samples.size(), 3u * 2048u);
        ASSERT_EQ(d.messages.size(), 1u);
        EXPECT_EQ(d.messages[0], dir.file("a.aac") + ": warning: the input is truncated: " + c.warning);
    }
}

TEST_F(DecodeStream, AdifStartsAfterTheHeaderAndStopsAtAFailure) {
    const std::string path = write_input("a.adif", adif_stream(2, 6));
    const Decoded whole = decode(path);
    EXPECT_EQ(whole.result.status, STATUS_OK);
    EXPECT_EQ(whole.result.frames, 6u);
    fake::reset();
    // Set after the reset, which would clear it. Calls 0 and 1 succeed, and call 2 ends the
    // stream, as ADIF frames have no syncword at which decoding could resume.
    fake::control.fail_calls = {2};
    const Decoded d = decode(path);
    EXPECT_EQ(d.result.status, STATUS_FRAMES_FAILED);
    EXPECT_EQ(d.result.frames, 3u);  // the failed frame is written as silence, then the stream ends
    ASSERT_EQ(d.samples.size(), 3u * 2048u);
    EXPECT_TRUE(frame_is(d, 1, 2, 1));
    EXPECT_TRUE(frame_is(d, 2, 2, 0));
}

// The vector's edit list: drop 1024 priming samples, keep 4000 ms at 44100 Hz.
TEST_F(DecodeStream, Mp4EditListTrimsTheOutput) {
    const std::string path = testfiles::vector_path("music_stereo_44k.m4a");
    const Decoded d = decode(path);
    EXPECT_EQ(d.result.status, STATUS_OK);
    EXPECT_EQ(d.result.frames, 174u);
    // Counted per channel: 4 s at 44100 Hz is 176400. The 174 frames hold 178176, so 1024 are
    // dropped at the start and 752 at the end.
    EXPECT_EQ(d.result.written_samples, 176400u);
    ASSERT_EQ(d.samples.size(), 176400u * 2);
    EXPECT_EQ(d.samples.front(), 1);  // frame 0 was all priming
    // The last kept sample is number 177423 of the untrimmed stream, and 177423 / 1024 gives frame
    // 173, the last of the 174.
    EXPECT_EQ(d.samples.back(), (1024 + 176400 - 1) / 1024);
    fake::reset();
    DecodeSettings all;
    // Turns the trimming off: all 174 frames are written in full, and the output opens with the
    // priming frame, whose value is 0.
    all.all_frames = true;
    const Decoded every = decode(path, all);
    EXPECT_EQ(every.samples.size(), 174u * 2048u);
    EXPECT_EQ(frame_value(every, 0, 2), 0);
}

TEST_F(DecodeStream, Mp4FailedAccessUnitIsSilence) {
    Bytes file = testmp4::read_file(testfiles::vector_path("music_stereo_44k.m4a"));
    // Without the edit list, frame k of the output is access unit k. With it, the 1024 dropped
    // samples would move everything one frame forward and the indices below would be off by one.
    testmp4::remove_box(file, {"moov", "trak", "edts"});
    fake::control.fail_calls = {5, 6};
    const Decoded d = decode(write_input("a.m4a", file));
    EXPECT_EQ(d.result.status, STATUS_FRAMES_FAILED);
    EXPECT_EQ(d.result.frames, 174u);
    EXPECT_EQ(d.result.failed_frames, 2u);
    EXPECT_TRUE(frame_is(d, 5, 2, 0));
    EXPECT_TRUE(frame_is(d, 6, 2, 0));
    // Two failures in a row still leave the next frame in its place, with the decoder opened only
    // once.
    EXPECT_TRUE(frame_is(d, 7, 2, 7));
    EXPECT_EQ(fake::control.opens, 1);
}

TEST_F(DecodeStream, RawFormatHasNoHeader) {
    DecodeSettings raw;
    raw.format = OutputFormat::Raw;
    const Decoded d = decode(write_input("a.aac", testfiles::adts_stream(2, 3)), raw);
    // A stereo frame is 1024 * 2 samples of 2 bytes, 4096 in all. The exact file size leaves no
    // room for a header.
    EXPECT_EQ(std::filesystem::file_size(dir.file("out.pcm")), 3u * 4096u);
    EXPECT_TRUE(frame_is(d, 2, 2, 2));
}

TEST_F(DecodeStream, InputErrorsLeaveNoOutput) {
    struct Case {
        const char *name;
        // The cases go from no file, through an empty one and one in no known format, to proper
        // ADTS frames whose header gives channel configuration 0.
        Bytes content;  // empty name: the file does not exist
    } cases[] = {
        {"", {}},
        {"empty.aac", {}},
        {"text.aac", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"nochannels.aac", testfiles::adts_stream(0, 2)},
    };
    for (const Case &c : cases) {
        const std::string path = *c.name ? write_input(c.name, c.content) : dir.file("missing.aac");
        const Decoded d = decode(path);
        EXPECT_EQ(d.result.status, STATUS_INPUT_ERROR) << c.name;
        // This is the default output path of decode(). The temporary directory belongs to this
        // test alone, so a file found here was left by one of these cases.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.pcm"))) << c.name;
        EXPECT_FALSE(d.messages.empty()) << c.name;
    }
}

TEST_F(DecodeStream, RefusesToOverwriteItsInput) {
    const Bytes s = testfiles::adts_stream(2, 3);
    const std::string path = write_input("a.raw", s);
    DecodeSettings same;
    same.output = path;
    // decode() reads the output path back if it exists, and here that is the ADTS input. Raw keeps
    // it from looking for a WAV header there.
    same.format = OutputFormat::Raw;
    // decode() always sets overwrite, so permission to overwrite must not extend to the input
    // itself.
    EXPECT_EQ(decode(path, same).result.status, STATUS_INPUT_ERROR);
    EXPECT_EQ(testmp4::read_file(path), s);
}

// The more serious status wins whichever side it is on, so a batch can fold its results in any
// order. Interrupts use the shell's 128 plus signal number: SIGINT (2) gives 130, SIGTERM (15)
// gives 143.
TEST(Status, InterruptOutranksInputErrorWhichOutranksFailedFrames) {
    EXPECT_EQ(combine_status(STATUS_OK, STATUS_FRAMES_FAILED), STATUS_FRAMES_FAILED);
    EXPECT_EQ(combine_status(STATUS_FRAMES_FAILED, STATUS_INPUT_ERROR), STATUS_INPUT_ERROR);
    EXPECT_EQ(combine_status(STATUS_INPUT_ERROR, STATUS_FRAMES_FAILED), STATUS_INPUT_ERROR);
    EXPECT_EQ(combine_status(STATUS_OK, STATUS_OK), STATUS_OK);
    // an interrupt outranks everything: a batch stopped by SIGINT or SIGTERM says so
    EXPECT_EQ(combine_status(STATUS_INPUT_ERROR, interrupt_status(SIGINT)), 130);
    EXPECT_EQ(combine_status(interrupt_status(SIGTERM), STATUS_FRAMES_FAILED), 143);
}

// SBR payloads met in the frames: one warning once the library reports them, none before.
TEST_F(DecodeStream, SbrPayloadsAreToldOnce) {
    // The payloads turn up at the fourth call, after decoding has begun. Calls 3 to 7 could each
    // report them, yet one message is expected and the status stays OK.
    fake::control.sbr_from_call = 3;
    const Decoded d = decode(write_input("a.aac", testfiles::adts_stream(2, 8)));
    EXPECT_EQ(d.result.status, STATUS_OK);
    EXPECT_TRUE(d.result.he_aac);
    ASSERT_EQ(d.messages.size(), 1u);
    EXPECT_EQ(d.messages[0], dir.file("a.aac") +
                                 ": warning: HE-AAC stream: decoding its AAC-LC core only, 44100 Hz (SBR/PS not decoded)");
    fake::reset();
    EXPECT_FALSE(decode(write_input("b.aac", testfiles::adts_stream(2, 8))).result.he_aac);
}

// Channels and speaker mask of a WAV output: the fmt chunk's fields.
struct WavFormat {
    // All fields at zero mean that no fmt chunk was found.
    int tag = 0, channels = 0;
    uint32_t mask = 0;
};

WavFormat wav_format(const Bytes &wav) {
    // Reads n bytes as a little-endian number, from the highest byte down: 0x2C 0x01 gives 0x012C,
    // 300.
    const auto le = [&wav](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | wav.at(at + static_cast<size_t>(i));
        return v;
    };
    // Chunks start at byte 12, after RIFF, the size and WAVE. Each has an 8-byte head with its
    // size at offset 4, and the loop needs a whole head before it reads one.
    for (size_t at = 12; at + 8 <= wav.size(); at += 8 + le(at + 4, 4)) {
        if (std::string(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4) != "fmt ") continue;
        WavFormat f{static_cast<int>(le(at + 8, 2)), static_cast<int>(le(at + 10, 2)), 0};
        // 0xFFFE marks the extensible format, the only one with a mask. It lies 28 bytes into the
        // chunk: 8 of head, 16 of basic fields, 2 for the extension's size and 2 for the valid
        // bits.
        if (f.tag == 0xFFFE) f.mask = le(at + 28, 4);
        return f;
    }
    return {};
}

TEST_F(DecodeStream, MultichannelWavCarriesTheDecodersSpeakerMask) {
    const struct {
        int channels;  // ADTS channel configuration
        bool downmix, old_library;
        int tag, written_channels;
        // Each nonzero mask has one bit per written channel: 0x3F has six, 0x63F eight and 0x107
        // four. Zero goes with the plain header, which has no such field.
        uint32_t mask;
    } cases[] = {
        {6, false, false, 0xFFFE, 6, 0x3F},
        {7, false, false, 0xFFFE, 8, 0x63F},  // configuration 7 is eight channels
        {4, false, false, 0xFFFE, 4, 0x107},
        {2, false, false, 1, 2, 0},           // stereo keeps the plain header
        {6, true, false, 1, 2, 0},            // mixed down to stereo
        {2, false, true, 1, 2, 0},            // a library without the multichannel open
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::control.old_library = c.old_library;
        DecodeSettings settings;
        settings.output = dir.file("out.wav");
        settings.downmix_stereo = c.downmix;
        const Decoded d = decode(write_input("a.aac", testfiles::adts_stream(c.channels, 4)), settings);
        ASSERT_EQ(d.result.status, STATUS_OK) << c.channels;
        const WavFormat f = wav_format(testmp4::read_file(settings.output));
        EXPECT_EQ(f.tag, c.tag) << c.channels;
        EXPECT_EQ(f.channels, c.written_channels) << c.channels;
        EXPECT_EQ(f.mask, c.mask) << c.channels;
        // opens counts every open, including the multichannel ones, so the two checks together
        // rule out a second attempt. Stereo and downmixed streams use the multichannel open as
        // well when the library has it.
        EXPECT_EQ(fake::control.multichannel_opens, c.old_library ? 0 : 1) << c.channels;
        EXPECT_EQ(fake::control.opens, 1) << c.channels;
        // every channel of frame k carries k: the mix of equal channels keeps the value
        EXPECT_TRUE(frame_is(d, 3, c.written_channels, 3)) << c.channels;
    }
}

TEST_F(DecodeStream, FailedFrameKeepsTheMultichannelStream) {
    fake::control.fail_calls = {1};
    const Decoded d = decode(write_input("a.aac", testfiles::adts_stream(6, 4)));
    EXPECT_EQ(d.result.status, STATUS_FRAMES_FAILED);
    EXPECT_EQ(fake::control.multichannel_opens, 1);
    // The silence must be six channels wide. Fewer zeros would pull frame 2 forward, and the next
    // check would fail.
    EXPECT_TRUE(frame_is(d, 1, 6, 0));
    EXPECT_TRUE(frame_is(d, 2, 6, 2));
}
