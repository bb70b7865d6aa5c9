// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/containers/mp4/mp4.h"
#include "host/containers/mp4/mp4_tags.h"
#include "host/containers/mp4/sample_table.h"
#include "support/mp4_edit.h"
#include "support/test_files.h"

using namespace vedover::host;
using testmp4::Bytes;
using testfiles::concat;

namespace {

// Checks the MP4 reader from whole files down to single tables. File cases go through read_track,
// which opens, reads and closes the file again even when reading fails; several first change a
// vector's bytes with the testmp4 helpers and write them to a TempDir. Table cases need no file:
// samples_of hands a hand-made stbl body to build_sample_table, and moov_with_freeform makes the
// input of read_itunes_gapless.
bool read_track(const std::string &path, Track &track, std::string &error) {
    InputFile file;
    if (!open_input(path, file, error)) return false;
    const bool ok = read_mp4_track(file, track, error);
    close_input(file);
    return ok;
}

// A failed read is recorded but does not stop the test, so callers should assert the sample count
// before they index into the track.
Track vector_track(const std::string &name) {
    Track track;
    std::string error;
    EXPECT_TRUE(read_track(testfiles::vector_path(name), track, error)) << error;
    return track;
}

// Big-endian 32-bit words, the unit of most MP4 box fields. A 64-bit field is written as two
// words, high one first: {1, 0} is 1 << 32.
Bytes u32(std::initializer_list<uint32_t> values) {
    Bytes out;
    for (const uint32_t v : values)
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
    return out;
}

// With expect_ok false the refusal itself is what is checked, here and not in the caller, which
// can ignore the returned samples.
std::vector<Sample> samples_of(const Bytes &stbl_body, bool expect_ok = true) {
    SampleTable table;
    std::string error;
    EXPECT_EQ(build_sample_table(ByteView{stbl_body.data(), stbl_body.size()}, UINT64_MAX, table, error), expect_ok)
        << error;
    return table.samples;
}

}  // namespace

TEST(Mp4, ReadsTheVectorTrack) {
    const Track t = vector_track("music_stereo_44k.m4a");
    EXPECT_EQ(t.movie_timescale, 1000u);
    EXPECT_EQ(t.media_timescale, 44100u);
    // The 1024 samples skipped by the edit plus 4 seconds at 44100 Hz: 1024 + 176400 = 177424.
    EXPECT_EQ(t.media_duration, 177424u);
    EXPECT_TRUE(t.edit.present);
    EXPECT_EQ(t.edit.media_time, 1024);
    EXPECT_EQ(t.edit.segment_duration, 4000u);
    ASSERT_EQ(t.samples.size(), 174u);
    EXPECT_EQ(t.samples[0].offset, 44u);  // one chunk holding every sample, right after the mdat header
    for (size_t i = 1; i < t.samples.size(); ++i)
        ASSERT_EQ(t.samples[i].offset, t.samples[i - 1].offset + t.samples[i - 1].size) << i;
    // The stored box begins with its type, without the size field before it, which is the form
    // parse_esds takes.
    EXPECT_EQ(std::memcmp(t.esds_box.data(), "esds", 4), 0);
    EXPECT_EQ(vector_track("pce_mono_22k.m4a").samples.size(), 88u);
}

// moov before mdat: the sample table must still point at the same access units.
TEST(Mp4, FastStartFileGivesTheSameAccessUnits) {
    const std::string path = testfiles::vector_path("music_stereo_44k.m4a");
    const Bytes original = testmp4::read_file(path);
    Bytes moved = original;
    testmp4::move_moov_first(moved);
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("fast.m4a"), moved);
    Track a = vector_track("music_stereo_44k.m4a"), b;
    std::string error;
    ASSERT_TRUE(read_track(dir.file("fast.m4a"), b, error)) << error;
    ASSERT_EQ(a.samples.size(), b.samples.size());
    // Shows that the move changed the layout; with equal offsets the comparison below would prove
    // nothing about relocated chunks.
    EXPECT_NE(a.samples[0].offset, b.samples[0].offset);
    for (size_t i = 0; i < a.samples.size(); ++i) {
        ASSERT_EQ(a.samples[i].size, b.samples[i].size);
        // Each offset is applied to the bytes of its own file, so the sample data is compared and
        // not its position.
        ASSERT_EQ(std::memcmp(&original[a.samples[i].offset], &moved[b.samples[i].offset], a.samples[i].size), 0) << i;
    }
}

TEST(Mp4, EditListVersionsAndEmptyEdits) {
    const std::string path = testfiles::vector_path("music_stereo_44k.m4a");
    testfiles::TempDir dir;
    Bytes file = testmp4::read_file(path);
    // The edit list has to go first: the same bytes get a new edts further down, and the track
    // must then hold only that one.
    testmp4::remove_box(file, {"moov", "trak", "edts"});
    testmp4::write_file(dir.file("none.m4a"), file);
    Track t;
    std::string error;
    ASSERT_TRUE(read_track(dir.file("none.m4a"), t, error)) << error;
    EXPECT_FALSE(t.edit.present);
    // an empty edit (media_time -1) first, then the real one, in a version 1 elst
    const Bytes elst = concat({u32({0x01000000, 2}), u32({0, 500, 0xFFFFFFFF, 0xFFFFFFFF, 0x10000}),
                            u32({0, 3000, 0, 2048, 0x10000})});
    // Version 1 entries hold a 64-bit duration, a 64-bit media time and a rate, where 0x10000 is
    // 1.0. The first entry is thus 500 long with media time -1, the second 3000 long from 2048.
    testmp4::insert_child(file, {"moov", "trak"}, testmp4::make_box("edts", testmp4::make_box("elst", elst)), "tkhd");
    testmp4::write_file(dir.file("v1.m4a"), file);
    ASSERT_TRUE(read_track(dir.file("v1.m4a"), t, error)) << error;
    EXPECT_TRUE(t.edit.present);
    EXPECT_EQ(t.edit.media_time, 2048);
    EXPECT_EQ(t.edit.segment_duration, 3000u);
}

TEST(Mp4, SampleTableFollowsChunkRunsAndSizeFormats) {
    // four chunks: the first two hold 3 samples, the others 2
    const Bytes stsc = testmp4::make_box("stsc", u32({0, 2, 1, 3, 1, 3, 2, 1}));
    // In stsc each entry gives a first chunk, its samples per chunk and a description index, and
    // holds until the next entry's first chunk. So chunks 1 and 2 have 3 samples and chunks 3 and
    // 4 have 2, which accounts for all 10 sizes.
    const Bytes stco = testmp4::make_box("stco", u32({0, 4, 1000, 2000, 3000, 4000}));
    // The zero before the count says that the sizes differ and are listed one by one; a nonzero
    // value there would be the size of every sample.
    const Bytes stsz = testmp4::make_box("stsz", u32({0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const std::vector<Sample> s = samples_of(concat({stsz, stsc, stco}));
    // Within a chunk the offset grows by the sizes before it: the second chunk starts at 2000 with
    // samples of 4, 5 and 6 bytes, so its last one is at 2000 + 4 + 5 = 2009.
    const Sample expected[] = {{1000, 1}, {1001, 2}, {1003, 3}, {2000, 4}, {2004, 5},
                                  {2009, 6}, {3000, 7}, {3007, 8}, {4000, 9}, {4009, 10}};
    ASSERT_EQ(s.size(), 10u);
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].offset, expected[i].offset) << i;
        EXPECT_EQ(s[i].size, expected[i].size) << i;
    }
    // compact sizes (4 bits each), 64-bit chunk offsets
    const Bytes stz2 = testmp4::make_box("stz2", concat({u32({0, 4, 3}), Bytes{0x12, 0x30}}));
    // The offset is above 32 bits, so a reader that kept only the low word would give 0. The stz2
    // bytes 0x12 0x30 hold the sizes 1, 2 and 3 and a half byte of filling, which puts the third
    // sample 3 bytes in.
    const Bytes co64 = testmp4::make_box("co64", concat({u32({0, 1}), u32({1, 0})}));
    const Bytes one_run = testmp4::make_box("stsc", u32({0, 1, 1, 3, 1}));
    const std::vector<Sample> c = samples_of(concat({stz2, one_run, co64}));
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].offset, uint64_t{1} << 32);
    EXPECT_EQ(c[2].offset, (uint64_t{1} << 32) + 3);
    EXPECT_EQ(c[2].size, 3u);
    // one constant size
    const Bytes constant = testmp4::make_box("stsz", u32({0, 100, 3}));
    // No size list follows a constant size, and two samples of 100 bytes come before the third.
    EXPECT_EQ(samples_of(concat({constant, one_run, co64}))[2].offset, (uint64_t{1} << 32) + 200);
}

TEST(Mp4, SampleTableRefusesDamagedTables) {
    // These three tables agree with each other: two samples of 5 bytes in one chunk at 100. Each
    // case below leaves out or replaces one of them, so that table is the reason for the refusal.
    const Bytes stsz = testmp4::make_box("stsz", u32({0, 0, 2, 5, 5}));
    const Bytes stco = testmp4::make_box("stco", u32({0, 1, 100}));
    const Bytes stsc = testmp4::make_box("stsc", u32({0, 1, 1, 2, 1}));
    samples_of(concat({stsc, stco}), false);                                                    // no stsz
    samples_of(concat({stsz, stsc}), false);                                                    // no stco
    samples_of(concat({testmp4::make_box("stsz", u32({0, 0, 9, 5})), stsc, stco}), false);      // sizes missing
    samples_of(concat({stsz, stsc, testmp4::make_box("stco", u32({0, 7, 100}))}), false);      // offsets missing
    samples_of(concat({stsz, testmp4::make_box("stsc", u32({0, 2, 2, 1, 1, 1, 1, 1})), stco}), false);  // out of order
    // A constant size needs no list, so the length of the stsz box cannot expose the count; it is
    // the chunk tables that place just two samples.
    samples_of(concat({testmp4::make_box("stsz", u32({0, 4, 0xFFFFFFFF})), stsc, stco}), false);        // absurd count
}

TEST(Mp4, ToldApartFromRawStreamsByContent) {
    for (const char *name :
         {"music_stereo_44k.m4a", "tone_mono_44k.aac", "music_stereo_44k.adif", "garbage_prefix_mono_44k.aac"}) {
        const Bytes head = testmp4::read_file(testfiles::vector_path(name));
        // The expected answer comes from the file name, so a vector added to this list must end in
        // .m4a exactly when it is an MP4 file.
        EXPECT_EQ(looks_like_mp4(head.data(), head.size()), std::string(name).ends_with(".m4a")) << name;
    }
}

// Every prefix of a real file: reading stops with an error or succeeds, never reads astray.
TEST(Mp4, TruncatedFilesFailCleanly) {
    const Bytes file = testmp4::read_file(testfiles::vector_path("pce_mono_22k.m4a"));
    testfiles::TempDir dir;
    // Lengths below 64 are tried one by one, so that cuts fall at each byte of the first box
    // headers; after that steps of 97 keep the number of files down.
    for (size_t n = 0; n < file.size(); n += n < 64 ? 1 : 97) {
        testmp4::write_file(dir.file("cut.m4a"), Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
        Track t;
        std::string error;
        // A cut file may still be readable, so success is accepted. A failure must come with a
        // text in error.
        if (!read_track(dir.file("cut.m4a"), t, error)) {
            EXPECT_FALSE(error.empty()) << n;
        }
    }
}

// A fragmented file: samples from its moof/trun boxes, its track list and its ilst tags.
TEST(Mp4, FragmentedFileGivesItsSamplesTracksAndTags) {
    InputFile file;
    std::string error;
    ASSERT_TRUE(open_input(testfiles::vector_path("containers/fragmented.mp4"), file, error)) << error;
    Track track;
    ContainerInfo info;
    // The info argument is optional, and read_track leaves it out; the track list and the tags are
    // filled in only through it.
    ASSERT_TRUE(read_mp4_track(file, track, error, &info)) << error;
    close_input(file);
    EXPECT_EQ(track.samples.size(), 37u);
    EXPECT_EQ(track.claimed_samples, 37u);
    EXPECT_TRUE(track.damage.empty());
    // 37 frames of 1024 samples each, counted in the media timescale.
    EXPECT_EQ(track.media_duration, 37u * 1024);
    ASSERT_EQ(info.tracks.size(), 1u);
    EXPECT_EQ(info.chosen_track, 0);
    EXPECT_EQ(info.tracks[0].codec, "aac");
    EXPECT_TRUE(info.tracks[0].is_aac);
    EXPECT_EQ(info.tracks[0].sample_rate, 24000);
    EXPECT_EQ(info.tracks[0].channels, 2);
    std::vector<std::pair<std::string, std::string>> tags;
    for (const ContainerTag &t : info.tags) tags.emplace_back(t.key, t.value);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"title", "Fixture"}, {"artist", "Vedover"}, {"album", "Containers"}, {"date", "2026"},
        {"track", "3/9"},     {"genre", "Test"},     {"comment", "Remuxed"}};
    // Looks for each pair anywhere in the list, so neither the order of the tags nor further ones
    // matter.
    for (const auto &w : want) EXPECT_NE(std::find(tags.begin(), tags.end(), w), tags.end()) << w.first;
}

namespace {

// A moov body of one udta/meta/ilst holding a freeform item of `mean`, `name` and text.
Bytes moov_with_freeform(const std::string &mean, const std::string &name, const std::string &text) {
    // mean and name have one word of version and flags before their text. The data box has two
    // words, the type, where 1 stands for UTF-8 text, and a locale, so it is built separately.
    auto text_box = [](const char *type, const std::string &s) {
        return testmp4::make_box(type, concat({u32({0}), Bytes(s.begin(), s.end())}));
    };
    const Bytes data = testmp4::make_box("data", concat({u32({1, 0}), Bytes(text.begin(), text.end())}));
    const Bytes item = testmp4::make_box("----", concat({text_box("mean", mean), text_box("name", name), data}));
    const Bytes hdlr = testmp4::make_box("hdlr", concat({u32({0, 0}), Bytes{'m', 'd', 'i', 'r'}, u32({0, 0, 0}), Bytes{0}}));
    // This meta box has its own version word before its children; a reader that took the word for
    // a child box would miss hdlr and ilst.
    const Bytes meta = testmp4::make_box("meta", concat({u32({0}), hdlr, testmp4::make_box("ilst", item)}));
    return testmp4::make_box("udta", meta);
}

}  // namespace

// iTunSMPB: " 00000000 DELAY PADDING VALID ..." in hex; anything else is no tag.
TEST(Mp4, ItunesGaplessTagIsReadFromItsFreeformItem) {
    const std::string apple = "com.apple.iTunes";
    // Hex fields, traced for the first row: 0x840 is 2112, 0x1D4 is 468 and 0xF1C2C is 990252. The
    // leading space is optional, digits may be in either case, and a valid count of 0 still makes
    // a tag. Both mean and name have to match.
    struct Case {
        std::string mean, name, text;
        bool found;
        uint64_t delay, padding, valid;
    } cases[] = {
        {apple, "iTunSMPB", " 00000000 00000840 000001D4 00000000000F1C2C 00000000 00000000", true, 2112, 468, 990252},
        {apple, "iTunSMPB", " 00000000 00000400 00000360 0000000000008CA0", true, 1024, 864, 36000},
        {apple, "iTunSMPB", "00000000 00000800 00000240 0000000000005dc0", true, 2048, 576, 24000},  // fdkaac
        {apple, "iTunSMPB", " 00000000 00000400 00000000 0000000000000000", true, 1024, 0, 0},
        {apple, "iTunSMPB", " 00000000 00000840", false, 0, 0, 0},                              // cut short
        {apple, "iTunSMPB", " 00000000 0000084G 000001D4 00000000000F1C2C", false, 0, 0, 0},    // not hex
        {apple, "iTunSMPB", " 00000000 00000840 000001D4 10000000000000000", false, 0, 0, 0},   // 17 digits
        {apple, "iTunSMPB", " 00000000 00000000 00000000 FFFFFFFFFFFFFFFF", false, 0, 0, 0},    // absurd length
        {apple, "iTunNORM", " 00000000 00000840 000001D4 00000000000F1C2C", false, 0, 0, 0},
        {"com.example", "iTunSMPB", " 00000000 00000840 000001D4 00000000000F1C2C", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const Bytes moov = moov_with_freeform(c.mean, c.name, c.text);
        GaplessTag tag;
        ASSERT_EQ(read_itunes_gapless(ByteView{moov.data(), moov.size()}, tag), c.found) << c.name << c.text;
        // The numbers are checked for refused texts too: they must still be 0, so a text that
        // fails in a late field may not leave its earlier ones behind in the tag.
        EXPECT_EQ(tag.present, c.found) << c.text;
        EXPECT_EQ(tag.delay, c.delay) << c.text;
        EXPECT_EQ(tag.padding, c.padding) << c.text;
        EXPECT_EQ(tag.valid_samples, c.valid) << c.text;
    }
}

// The tag of the fixture is read with its track; a tag that keeps nothing is dropped.
TEST(Mp4, ItunesGaplessTagComesWithTheTrack) {
    const Track track = vector_track("containers/itunsmpb.m4a");
    EXPECT_FALSE(track.edit.present);
    EXPECT_TRUE(track.gapless_tag.present);
    EXPECT_EQ(track.gapless_tag.delay, 1024u);
    EXPECT_EQ(track.gapless_tag.valid_samples, 36000u);
    // Two frames decode to 2048 samples and the delay takes them all, so nothing would be left to
    // play. The tag is dropped, but the track still passes and is not marked as damaged.
    Track beyond;
    beyond.samples.resize(2);
    beyond.gapless_tag = GaplessTag{true, 2048, 0, 100};
    std::string error;
    EXPECT_TRUE(check_track_coverage(beyond, error));
    EXPECT_FALSE(beyond.gapless_tag.present);
    EXPECT_TRUE(beyond.damage.empty());
}
