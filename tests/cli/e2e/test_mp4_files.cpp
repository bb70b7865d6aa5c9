// SPDX-License-Identifier: BSD-2-Clause
// MP4 files through the real library: stream description, gapless trimming by the edit
// list, and descriptor layouts of other muxers.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/cli_runner.h"

using namespace e2e;
using testfiles::concat;
using testfiles::descriptor;

namespace {

const std::vector<std::string> TRAK = {"moov", "trak"};
const std::vector<std::string> ESDS = {"moov", "trak", "mdia", "minf", "stbl", "stsd", "mp4a", "esds"};

std::vector<int16_t> decode_samples(const std::string &input, const testfiles::TempDir &dir,
                                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"decode", "-q", "-f", input, "-o", dir.file("out.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = vedover(args);
    EXPECT_EQ(r.status, 0) << input << ": " << r.err;
    return samples_of(testmp4::read_file(dir.file("out.wav")));
}

// A copy of the vector with moov in front of mdat and `edts` in place of its edit list.
std::string with_edit_list(const testfiles::TempDir &dir, const Bytes &edts) {
    Bytes file = testmp4::read_file(vec("music_stereo_44k.m4a"));
    testmp4::move_moov_first(file);
    testmp4::remove_box(file, {"moov", "trak", "edts"});
    if (!edts.empty()) testmp4::insert_child(file, TRAK, edts, "tkhd");
    testmp4::write_file(dir.file("edited.m4a"), file);
    return dir.file("edited.m4a");
}

// The esds box of the vector rewritten as another muxer might: two-byte sizes and every
// optional ES_Descriptor field; `asc` replaces the AudioSpecificConfig when given.
Bytes variant_esds(const Bytes &file, Bytes asc = {}) {
    testmp4::Located esds;
    EXPECT_TRUE(testmp4::locate(file, ESDS, esds));
    // the vector's layout: 03 80 80 80 nn | ES_ID flags | 04 80 80 80 nn | 13 bytes | 05 80 80 80 nn | ASC
    const size_t es = esds.offset + 12;
    const Bytes dcd_fields(file.begin() + static_cast<std::ptrdiff_t>(es + 5 + 3 + 5),
                           file.begin() + static_cast<std::ptrdiff_t>(es + 5 + 3 + 5 + 13));
    const size_t dsi = es + 5 + 3 + 5 + 13;
    if (asc.empty()) asc.assign(file.begin() + static_cast<std::ptrdiff_t>(dsi + 5),
                                file.begin() + static_cast<std::ptrdiff_t>(dsi + 5 + file[dsi + 4]));
    const Bytes es_fields = {0x00, 0x02, 0xE0, 0x00, 0x07, 4, 'n', 'o', 'n', 'e', 0x00, 0x03};
    const Bytes dcd = descriptor(0x04, concat({dcd_fields, descriptor(0x05, asc, 2)}), 2);
    const Bytes body =
        concat({Bytes{0, 0, 0, 0}, descriptor(0x03, concat({es_fields, dcd, descriptor(0x06, {0x02}, 2)}), 2)});
    return testmp4::make_box("esds", body);
}

}  // namespace

TEST(Mp4Files, InfoDescribesTheTrack) {
    const auto r = vedover({"info", vec("music_stereo_44k.m4a")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "container: MP4\ncodec: AAC-LC\nsample rate: 44100 Hz\nchannels: 2 (stereo)\nframes: 174\n"
              "duration: 4.000 s\nbit rate: 127518 bit/s\n");
    const auto adts = vedover({"info", vec("tone_mono_44k.aac")});
    ASSERT_EQ(adts.status, 0) << adts.err;
    EXPECT_EQ(adts.out,
              "container: ADTS\ncodec: AAC-LC\nsample rate: 44100 Hz\nchannels: 1 (mono)\nframes: 88\n"
              "duration: 2.043 s\nbit rate: 98348 bit/s\n");
    const auto adif = vedover({"info", vec("music_stereo_44k.adif")});
    ASSERT_EQ(adif.status, 0) << adif.err;
    EXPECT_EQ(adif.out.rfind("container: ADIF\n", 0), 0u);
    EXPECT_EQ(adif.out.find("frames:"), std::string::npos);
}

// The vector's own edit list: 1024 priming samples, 4000 ms at 44100 Hz.
TEST(Mp4Files, GaplessOutputHasTheEditListsLength) {
    testfiles::TempDir dir;
    const auto every = decode_samples(vec("music_stereo_44k.m4a"), dir, {"--all-frames"});
    EXPECT_EQ(every.size(), 174u * 1024 * 2);
    const auto trimmed = decode_samples(vec("music_stereo_44k.m4a"), dir);
    ASSERT_EQ(trimmed.size(), 176400u * 2);
    EXPECT_TRUE(std::equal(trimmed.begin(), trimmed.end(), every.begin() + 1024 * 2));
}

// Edit lists written into a copy with moov before mdat (so the chunk offsets move too).
TEST(Mp4Files, InsertedEditListsTrimAsTheySay) {
    testfiles::TempDir dir;
    const auto every = decode_samples(vec("music_stereo_44k.m4a"), dir, {"--all-frames"});
    struct Case {
        uint32_t segment_ms;
        int32_t media_time;
        size_t first, count;
    } cases[] = {
        {3000, 2112, 2112, 132300},  // 3 s after 2112 priming samples
        {1, 0, 0, 44},               // 44.1 samples round to 44
        {0, 700, 700, 177424 - 700}, // zero duration: the rest of the media
        {9000, 0, 0, 174 * 1024},    // longer than the track: everything decoded
    };
    for (const Case &c : cases) {
        const auto got = decode_samples(with_edit_list(dir, testmp4::make_edts(c.segment_ms, c.media_time)), dir);
        ASSERT_EQ(got.size(), c.count * 2) << c.segment_ms << " " << c.media_time;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), every.begin() + static_cast<std::ptrdiff_t>(c.first * 2)));
    }
    EXPECT_EQ(decode_samples(with_edit_list(dir, {}), dir).size(), every.size());  // no edit list: every frame
}

// A file with no edit list whose iTunSMPB tag gives 1024 priming samples, 36000 valid
// ones and 864 of padding (containers/README.md). The float reference drops the same
// priming (and keeps the padding); the tag's length ends the output. An edit list wins
// over the tag; --all-frames writes everything.
TEST(Mp4Files, ItunesGaplessTagTrimsWhereThereIsNoEditList) {
    testfiles::TempDir dir;
    const std::string tagged = vec("containers/itunsmpb.m4a");
    const auto reference = samples_of(testmp4::read_file(vec("rate_24000_2ch.s16")), 0);
    ASSERT_EQ(reference.size(), 37u * 1024 * 2);
    const auto got = decode_samples(tagged, dir);
    ASSERT_EQ(got.size(), 36000u * 2);
    EXPECT_LE(max_difference(got, {reference.begin() + 1024 * 2, reference.begin() + 37024 * 2}), 1);
    EXPECT_EQ(decode_samples(tagged, dir, {"--all-frames"}).size(), reference.size());
    EXPECT_NE(vedover({"info", tagged}).out.find("duration: 1.500 s\n"), std::string::npos);

    Bytes file = testmp4::read_file(tagged);
    testmp4::insert_child(file, TRAK, testmp4::make_edts(1000, 2112), "tkhd");  // 1 s after 2112 samples
    testmp4::write_file(dir.file("edited.m4a"), file);
    const auto edited = decode_samples(dir.file("edited.m4a"), dir);
    ASSERT_EQ(edited.size(), 24000u * 2);
    EXPECT_LE(max_difference(edited, {reference.begin() + 2112 * 2, reference.begin() + 26112 * 2}), 1);
}

TEST(Mp4Files, OtherMuxersDescriptorLayoutsDecodeTheSame) {
    testfiles::TempDir dir;
    Bytes file = testmp4::read_file(vec("music_stereo_44k.m4a"));
    const auto want = decode_samples(vec("music_stereo_44k.m4a"), dir);
    const auto want_info = vedover({"info", vec("music_stereo_44k.m4a")}).out;
    testmp4::move_moov_first(file);
    testmp4::replace_box(file, ESDS, variant_esds(file));
    testmp4::write_file(dir.file("variant.m4a"), file);
    EXPECT_EQ(decode_samples(dir.file("variant.m4a"), dir), want);
    EXPECT_EQ(vedover({"info", dir.file("variant.m4a")}).out, want_info);
}

// An AudioSpecificConfig with an explicit rate of 900 Hz: open succeeds with a warning.
TEST(Mp4Files, InfoShowsTheOpenWarning) {
    testfiles::TempDir dir;
    Bytes file = testmp4::read_file(vec("music_stereo_44k.m4a"));
    // object type 2, index 15, rate 900 (24 bits), two channels, GASpecificConfig zeros
    const Bytes asc = {0x17, 0x80, 0x01, 0xC2, 0x10};
    testmp4::replace_box(file, ESDS, variant_esds(file, asc));
    testmp4::write_file(dir.file("odd.m4a"), file);
    const auto r = vedover({"info", dir.file("odd.m4a")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sample rate: 900 Hz\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("warning: sampling rate outside the standard ones (Unsupported sampling frequency 900)\n"),
              std::string::npos)
        << r.out;
}

namespace {

std::string with_config(const testfiles::TempDir &dir, const Bytes &asc) {
    Bytes file = testmp4::read_file(vec("music_stereo_44k.m4a"));
    testmp4::replace_box(file, ESDS, variant_esds(file, asc));
    testmp4::write_file(dir.file("config.m4a"), file);
    return dir.file("config.m4a");
}

}  // namespace

// The vector's AAC-LC data behind configs that signal HE-AAC. By default the stream decodes
// at the full rate the configuration says (88200 Hz, twice the samples, no warning: the
// high band is empty); with --core-only the core decodes to the same samples as the plain
// stream, with one warning. Info names the codec and the rate it decodes at.
TEST(Mp4Files, HeAacConfigsDecodeAtTheFullRateOrTheirCore) {
    testfiles::TempDir dir;
    const auto want = decode_samples(vec("music_stereo_44k.m4a"), dir);
    const Bytes configs[] = {
        pack_bits({{5, 5}, {4, 4}, {2, 4}, {1, 4}, {2, 5}, {0, 3}}),    // object type 5, core LC
        pack_bits({{29, 5}, {4, 4}, {2, 4}, {1, 4}, {2, 5}, {0, 3}}),   // object type 29 (PS)
        pack_bits({{2, 5}, {4, 4}, {2, 4}, {0, 3}, {0x2b7, 11}, {5, 5}, {1, 1}, {1, 4}}),  // sync extension
    };
    const std::string warning = "warning: HE-AAC stream: decoding its AAC-LC core only, 44100 Hz (SBR/PS not decoded)\n";
    for (const Bytes &asc : configs) {
        const std::string path = with_config(dir, asc);
        const auto core = vedover({"decode", "-f", "--core-only", path, "-o", dir.file("he.wav")});
        EXPECT_EQ(core.status, 0) << core.err;
        EXPECT_EQ(lines_with(core.err, "HE-AAC"), 1u) << core.err;
        EXPECT_NE(core.err.find(warning), std::string::npos) << core.err;
        EXPECT_EQ(samples_of(testmp4::read_file(dir.file("he.wav"))), want);
        const auto full = vedover({"decode", "-f", path, "-o", dir.file("he.wav")});
        EXPECT_EQ(full.status, 0) << full.err;
        EXPECT_EQ(lines_with(full.err, "HE-AAC"), 0u) << full.err;
        const Bytes wav = testmp4::read_file(dir.file("he.wav"));
        const std::string text(wav.begin(), wav.end());
        const size_t fmt = text.find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        EXPECT_EQ(wav[fmt + 12] | wav[fmt + 13] << 8 | wav[fmt + 14] << 16, 88200);  // the fmt chunk's rate
        EXPECT_EQ(samples_of(wav).size(), 2 * want.size());  // the edit list at the output rate
        const auto info = vedover({"info", path});
        EXPECT_NE(info.out.find("codec: HE-AAC (SBR)\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("sample rate: 88200 Hz\n"), std::string::npos) << info.out;
        const auto json = vedover({"info", "--json", path});
        EXPECT_NE(json.out.find("\"codec\":\"HE-AAC (SBR)\""), std::string::npos) << json.out;
    }
}

// Object types whose coding is not AAC's are refused by name, before anything is decoded.
TEST(Mp4Files, OtherObjectTypesAreRefusedByName) {
    testfiles::TempDir dir;
    struct Case {
        Bytes asc;
        const char *message;
    } cases[] = {
        {pack_bits({{31, 5}, {10, 6}, {4, 4}, {2, 4}}), "unsupported audio object type 42 (USAC, xHE-AAC)"},
        {pack_bits({{23, 5}, {4, 4}, {2, 4}}), "unsupported audio object type 23 (ER AAC LD)"},
        {pack_bits({{31, 5}, {7, 6}, {4, 4}, {2, 4}}), "unsupported audio object type 39 (ER AAC ELD)"},
        {pack_bits({{5, 5}, {4, 4}, {2, 4}, {1, 4}, {31, 5}, {10, 6}}), "unsupported audio object type 42"},
    };
    for (const Case &c : cases) {
        const std::string path = with_config(dir, c.asc);
        const auto r = vedover({"decode", path, "-o", dir.file("x.wav")});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.wav")));
        const auto info = vedover({"info", path});
        EXPECT_EQ(info.status, 1);
        EXPECT_NE(info.err.find(c.message), std::string::npos) << info.err;
    }
}
