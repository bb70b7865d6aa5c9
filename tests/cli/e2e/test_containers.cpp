// SPDX-License-Identifier: BSD-2-Clause
// Every container the CLI reads, made by the stock muxer from one ADTS vector without
// re-encoding: each decodes to exactly the samples of that ADTS stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

const char *const SOURCE = "rate_24000_2ch.aac";

std::string fixture(const std::string &name) { return vec("containers/" + name); }

std::vector<int16_t> decoded(const std::string &input, const testfiles::TempDir &dir, int want_status = 0) {
    std::filesystem::remove(dir.file("out.wav"));
    const auto r = vedover({"decode", "-q", input, "-o", dir.file("out.wav")});
    EXPECT_EQ(r.status, want_status) << input << ": " << r.err;
    return samples_of(testmp4::read_file(dir.file("out.wav")));
}

struct Fixture {
    const char *file;
    const char *container;
};

const Fixture FIXTURES[] = {
    {"fragmented.mp4", "mp4"},
    {"fragmented_sidx.mp4", "mp4"},
    {"fragmented_moof_base.mp4", "mp4"},
    {"adts.ts", "mpegts"},
    {"latm.ts", "mpegts"},
    {"mp2_then_aac.ts", "mpegts"},
    {"loas.latm", "loas"},
    {"audio.mka", "matroska"},
    {"audio.flv", "flv"},
};

}  // namespace

TEST(Containers, EachDecodesToTheSamplesOfItsAdtsSource) {
    testfiles::TempDir dir;
    const auto want = decoded(vec(SOURCE), dir);
    ASSERT_EQ(want.size(), 37u * 1024 * 2);
    for (const Fixture &f : FIXTURES) {
        SCOPED_TRACE(f.file);
        EXPECT_TRUE(decoded(fixture(f.file), dir) == want);
        const auto info = vedover({"info", fixture(f.file)});
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("frames: 37\n"), std::string::npos) << info.out;
    }
}

// The init segment of a fragmented file alone: a valid file without a single frame.
TEST(Containers, InitSegmentAloneHasNoFrames) {
    testfiles::TempDir dir;
    Bytes file = testmp4::read_file(fixture("fragmented.mp4"));
    testmp4::Located moof;
    ASSERT_TRUE(testmp4::locate(file, {"moof"}, moof));
    file.resize(moof.offset);
    testmp4::write_file(dir.file("init.mp4"), file);
    const auto info = vedover({"info", dir.file("init.mp4")});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("frames: 0\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("duration: 0.000 s\n"), std::string::npos) << info.out;  // what the file holds
    EXPECT_EQ(info.err.find("warning"), std::string::npos) << info.err;
}

// Fragments cut by the end of the file: the frames present, and a word about the rest.
TEST(Containers, CutFragmentedFileKeepsWhatIsThere) {
    testfiles::TempDir dir;
    const auto all = decoded(vec(SOURCE), dir);
    Bytes file = testmp4::read_file(fixture("fragmented.mp4"));
    file.resize(file.size() / 2);
    testmp4::write_file(dir.file("cut.mp4"), file);
    const auto got = decoded(dir.file("cut.mp4"), dir, 3);
    ASSERT_GT(got.size(), 0u);
    ASSERT_LT(got.size(), all.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
}

// Bytes in a fragment's media data that no sample refers to lose no audio: status 0, and
// a note with -v only.
TEST(Containers, UnreferencedMediaDataIsNoDamage) {
    testfiles::TempDir dir;
    const auto want = decoded(vec(SOURCE), dir);
    Bytes file = testmp4::read_file(fixture("fragmented.mp4"));
    // the last fragment's mdat grows by 16 bytes: only the random access index (mfra)
    // follows, whose offsets point before it
    const auto be32 = [&file](size_t at) {
        return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
    };
    size_t last_mdat = 0;
    for (size_t at = 0; at + 8 <= file.size(); at += be32(at))
        if (be32(at + 4) == 0x6D646174u) last_mdat = at;  // "mdat"
    ASSERT_GT(last_mdat, 0u);
    const size_t end = last_mdat + be32(last_mdat);
    const uint32_t size = be32(last_mdat) + 16;
    for (int i = 0; i < 4; ++i) file[last_mdat + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(end), 16, 0xA5);
    testmp4::write_file(dir.file("extra.mp4"), file);
    EXPECT_TRUE(decoded(dir.file("extra.mp4"), dir) == want);
    const auto quiet = vedover({"decode", dir.file("extra.mp4"), "-o", dir.file("out.wav"), "-f"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err.find("refers to"), std::string::npos) << quiet.err;
    const auto verbose = vedover({"decode", "-v", dir.file("extra.mp4"), "-o", dir.file("out.wav"), "-f"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_NE(verbose.err.find("note: the media data at byte"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("holds 16 bytes that no sample of its movie fragment refers to"), std::string::npos);
}

// ADTS behind ID3v2 tags of any size (cover art makes them large), with and without a
// footer, read from a file and from standard input.
TEST(Containers, AdtsBehindLargeId3TagsDecodesWhole) {
    testfiles::TempDir dir;
    const Bytes adts = testmp4::read_file(vec(SOURCE));
    const auto want = decoded(vec(SOURCE), dir);
    const auto tag = [](size_t body, bool footer) {
        Bytes t = {'I', 'D', '3', 4, 0, static_cast<uint8_t>(footer ? 0x10 : 0)};
        for (int shift = 21; shift >= 0; shift -= 7) t.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
        // the body: frames whose bytes hold false ADTS syncwords
        for (size_t i = 0; i < body; ++i) t.push_back(i % 3 == 0 ? 0xFF : 0xF1);
        if (footer) t.insert(t.end(), {'3', 'D', 'I', 4, 0, 0x10, t[6], t[7], t[8], t[9]});
        return t;
    };
    const Bytes file = testfiles::concat({tag(300 * 1024, false), tag(100, true), adts});
    testmp4::write_file(dir.file("tagged.aac"), file);
    EXPECT_TRUE(decoded(dir.file("tagged.aac"), dir) == want);
    testproc::RunRequest piped;
    piped.stdin_bytes = file;
    const auto r = vedover({"decode", "-q", "-", "-o", dir.file("piped.wav")}, piped);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(samples_of(testmp4::read_file(dir.file("piped.wav"))) == want);
}

// Transport streams with audio packets lost: the frames they cut are silence, counted
// and reported (status 3); the frames before are intact and the timing is kept.
TEST(Containers, TransportStreamContinuityErrorsLoseOnlyTheirFrames) {
    testfiles::TempDir dir;
    const auto all = decoded(vec(SOURCE), dir);
    constexpr size_t PACKET = 188, FRAME = 1024 * 2;
    for (const char *name : {"adts.ts", "latm.ts"}) {
        for (const size_t lost : {1, 3}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(lost));
            const Bytes ts = testmp4::read_file(fixture(name));
            Bytes cut;
            size_t audio = 0;  // audio packets (PID 0x100) seen
            for (size_t at = 0; at + PACKET <= ts.size(); at += PACKET) {
                const bool is_audio = ((ts[at + 1] & 0x1F) << 8 | ts[at + 2]) == 0x100;
                if (is_audio && audio >= 30 && audio < 30 + lost) {
                    ++audio;
                    continue;
                }
                audio += is_audio ? 1 : 0;
                cut.insert(cut.end(), ts.begin() + static_cast<std::ptrdiff_t>(at),
                           ts.begin() + static_cast<std::ptrdiff_t>(at + PACKET));
            }
            testmp4::write_file(dir.file("lost.ts"), cut);
            std::filesystem::remove(dir.file("out.wav"));
            const auto r = vedover({"decode", dir.file("lost.ts"), "-o", dir.file("out.wav")});
            EXPECT_EQ(r.status, 3) << r.err;
            EXPECT_NE(r.err.find("1 continuity error in the audio stream"), std::string::npos) << r.err;
            const auto got = samples_of(testmp4::read_file(dir.file("out.wav")));
            ASSERT_EQ(got.size(), all.size());
            size_t same_prefix = 0;
            while (same_prefix < got.size() && got[same_prefix] == all[same_prefix]) ++same_prefix;
            EXPECT_GE(same_prefix / FRAME, 10u);  // the loss is near the middle
            EXPECT_LT(same_prefix / FRAME, 37u);
            const size_t silent_from = same_prefix / FRAME;
            EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(silent_from * FRAME),
                                    got.begin() + static_cast<std::ptrdiff_t>((silent_from + 1) * FRAME),
                                    [](int16_t v) { return v == 0; }));
            // the end of the stream comes out as it should
            EXPECT_TRUE(std::equal(got.end() - 8 * FRAME, got.end(), all.end() - 8 * FRAME));
        }
    }
}

// A fragmented file with one of its fragments (moof and mdat) cut out: the decode times
// of the next fragment show the jump, silence stands in for the missing frames, and the
// frames after come out where they belong.
TEST(Containers, MissingMovieFragmentKeepsTheTiming) {
    testfiles::TempDir dir;
    const auto all = decoded(vec(SOURCE), dir);
    Bytes file = testmp4::read_file(fixture("fragmented_moof_base.mp4"));
    std::vector<std::pair<size_t, size_t>> boxes;  // top-level offset and size
    for (size_t at = 0; at + 8 <= file.size();) {
        const size_t size = size_t{file[at]} << 24 | size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
        boxes.emplace_back(at, size);
        at += size;
    }
    // ftyp moov moof mdat moof mdat ...: the second fragment goes
    const size_t from = boxes.at(4).first, to = boxes.at(5).first + boxes.at(5).second;
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to));
    testmp4::write_file(dir.file("gap.mp4"), file);
    std::filesystem::remove(dir.file("out.wav"));
    const auto r = vedover({"decode", dir.file("gap.mp4"), "-o", dir.file("out.wav")});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("movie fragments are missing"), std::string::npos) << r.err;
    const auto got = samples_of(testmp4::read_file(dir.file("out.wav")));
    ASSERT_EQ(got.size(), all.size());
    constexpr size_t FRAME = 1024 * 2;
    EXPECT_TRUE(std::equal(got.end() - 4 * FRAME, got.end(), all.end() - 4 * FRAME));
}
