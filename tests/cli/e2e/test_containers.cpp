// Every container the CLI reads, made by the stock muxer from one ADTS vector without
// re-encoding: each decodes to exactly the samples of that ADTS stream.
#include <gtest/gtest.h>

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
