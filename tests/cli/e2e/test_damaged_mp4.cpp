// SPDX-License-Identifier: BSD-2-Clause
// Damaged and hostile MP4 files made from a vector: each ends quickly with the status
// that tells the truth, never an empty WAV with status 0, never an abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "e2e/cli_runner.h"

using namespace e2e;
using testfiles::concat;

namespace {

// Each case takes a fresh copy of one good MP4 vector, damages it in memory and writes it to a
// temporary directory, where `info` and then `decode` run on it. The damage patches bytes, swaps a
// whole box or cuts the file. Status 1 means a refused file, 3 one that decodes with something to
// report, and then the WAV is measured in samples.
const std::vector<std::string> STBL = {"moov", "trak", "mdia", "minf", "stbl"};

// Big-endian, as MP4 stores its integers: 1 becomes 00 00 00 01.
Bytes u32(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (const uint32_t v : values)
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    return out;
}

// Overwrites four bytes without moving anything; at() throws past the end instead of writing
// there.
void put32(Bytes &file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The body excludes the box header, so its first word is the version and flags.
void replace_in_stbl(Bytes &file, const std::string &type, const Bytes &body) {
    std::vector<std::string> path = STBL;
    path.push_back(type);
    testmp4::replace_box(file, path, testmp4::make_box(type, body));
}

struct Case {
    const char *name;
    std::function<void(Bytes &)> damage;
    int status;
    const char *message;  // in stderr
    // -2 marks a cut file, whose sample count is only bounded.
    long frames;          // frames in the WAV (1024 samples each, no edit trimming), -1: no WAV
};

}  // namespace

TEST(DamagedMp4, EachDamageGivesItsStatusAndMessage) {
    const Case cases[] = {
        {"64-bit box size that wraps the file offset",
         [](Bytes &f) {
             // a box after ftyp whose 64-bit size reaches exactly 2^64 from its offset
             testmp4::Located ftyp;
             ASSERT_TRUE(testmp4::locate(f, {"ftyp"}, ftyp));
             const size_t at = ftyp.offset + ftyp.size;
             // A 32-bit size of 1 says that a 64-bit one follows the type. The low word is -at
             // modulo 2^32: with at = 32 the size is 0xFFFFFFFFFFFFFFE0, and offset plus size
             // wraps to 0.
             Bytes box = concat({u32({1}), Bytes{'f', 'r', 'e', 'e'}, u32({0xFFFFFFFF, static_cast<uint32_t>(-at)})});
             f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), box.begin(), box.end());
         },
         1, "no complete movie box", -1},
        {"2^27 samples of size 1 with 0xFFFFFFFF samples per chunk",
         [](Bytes &f) {
             // A nonzero common size needs no table, so twelve bytes can claim 134217728 samples.
             replace_in_stbl(f, "stsz", u32({0, 1, 1u << 27}));
             replace_in_stbl(f, "stsc", u32({0, 1, 1, 0xFFFFFFFF, 1}));
         },
         1, "more than the", -1},
        {"sample size table counting no samples", [](Bytes &f) { replace_in_stbl(f, "stsz", u32({0, 0, 0})); }, 1,
         "holds none of the 174 frames", -1},
        {"sample-to-chunk table placing 1 of 174", [](Bytes &f) { replace_in_stbl(f, "stsc", u32({0, 1, 1, 1, 1})); },
         3, "holds 1 of the 174 frames", 1},
        {"edit list starting after the end",
         [](Bytes &f) {
             // 174 frames are 178176 samples, so a start at 200000 lies beyond them.
             testmp4::replace_box(f, {"moov", "trak", "edts"}, testmp4::make_edts(4000, 200000));
         },
         3, "edit list keeps none", 174},
        {"movie timescale 0xFFFFFFFF",
         [](Bytes &f) {
             testmp4::Located mvhd;
             ASSERT_TRUE(testmp4::locate(f, {"moov", "mvhd"}, mvhd));
             // After the 8-byte header, version, flags and two 32-bit times take 12 bytes before
             // the timescale.
             put32(f, mvhd.offset + 8 + 12, 0xFFFFFFFF);
         },
         3, "edit list keeps none", 174},
        {"file cut in the middle of its media data",
         [](Bytes &f) {
             // The movie box has to precede the cut to survive it; mdat is located after the move,
             // which can change its offset.
             testmp4::move_moov_first(f);
             testmp4::Located mdat;
             ASSERT_TRUE(testmp4::locate(f, {"mdat"}, mdat));
             f.resize(mdat.offset + mdat.size / 2);
         },
         3, "of the 174 frames", -2},
    };
    testfiles::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = testmp4::read_file(vec("music_stereo_44k.m4a"));
        c.damage(file);
        testmp4::write_file(dir.file("damaged.m4a"), file);
        const auto info = vedover({"info", dir.file("damaged.m4a")});
        EXPECT_EQ(info.status, c.status == 1 ? 1 : 0) << info.err;
        // A WAV left by the case before must not be measured as this one's.
        std::filesystem::remove(dir.file("out.wav"));
        const auto r = vedover({"decode", dir.file("damaged.m4a"), "-o", dir.file("out.wav")});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.frames == -1) continue;
        const size_t samples = samples_of(testmp4::read_file(dir.file("out.wav"))).size();
        if (c.frames == -2) {  // a cut file: some frames, fewer than all, none invented
            EXPECT_GT(samples, 0u);
            EXPECT_LT(samples, 174u * 1024 * 2);
        } else {
            // In stereo, 174 frames give 356352 samples and 1 frame gives 2048.
            EXPECT_EQ(samples, static_cast<size_t>(c.frames) * 1024 * 2);
        }
    }
}
