// SPDX-License-Identifier: BSD-2-Clause
// The container readers over the stock muxer's fixtures and synthetic files: detection
// by content, the access units, track lists and tags, lacing, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "host/containers/flv.h"
#include "host/containers/loas.h"
#include "host/containers/matroska.h"
#include "host/containers/mpegts.h"
#include "host/containers/readers.h"
#include "host/decode/stream_source.h"
#include "host/input/bytes.h"
#include "support/mp4_edit.h"
#include "support/test_files.h"

using namespace vedover::host;
using testfiles::Bytes;
using testfiles::concat;

namespace {

using Reader = std::function<bool(StreamBuffer &, Track &, ContainerInfo &, std::string &)>;

std::string fixture(const std::string &name) { return testfiles::vector_path("containers/" + name); }

struct ReadResult {
    bool ok = false;
    Track track;
    ContainerInfo info;
    std::string error;
};

ReadResult read_bytes_with(const Reader &reader, const Bytes &bytes) {
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("in"), bytes);
    InputFile file;
    ReadResult r;
    EXPECT_TRUE(open_input(dir.file("in"), file, r.error));
    StreamBuffer stream;
    init_stream_buffer(stream, file.fd, OPEN_CHUNK_SIZE);
    r.ok = reader(stream, r.track, r.info, r.error);
    close_input(file);
    return r;
}

const Reader READ_TS = read_mpegts, READ_LOAS = read_loas_file, READ_MKV = read_matroska, READ_FLV = read_flv;

// Matroska elements for synthetic files: an ID's bytes, then the body with a size.
Bytes element(std::initializer_list<uint8_t> id, const Bytes &body) {
    Bytes out(id);
    out.push_back(0x01);  // an 8-byte size
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(body.size() >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A Matroska file with one AAC track (number 1) and one audio track of another codec
// (number 2), then the blocks.
Bytes matroska_with(const Bytes &blocks) {
    const Bytes aac = element({0xAE}, concat({element({0xD7}, {1}), element({0x83}, {2}),
                                              element({0x86}, {'A', '_', 'A', 'A', 'C'}),
                                              element({0x63, 0xA2}, {0x13, 0x10})}));
    const Bytes opus = element({0xAE}, concat({element({0xD7}, {2}), element({0x83}, {2}),
                                               element({0x86}, {'A', '_', 'O', 'P', 'U', 'S'})}));
    const Bytes tracks = element({0x16, 0x54, 0xAE, 0x6B}, concat({opus, aac}));
    // the cluster of unknown size, as live muxers write it
    const Bytes cluster = concat({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                  element({0xE7}, {0}), blocks});
    return concat({element({0x1A, 0x45, 0xDF, 0xA3}, element({0x42, 0x82}, {'m', 'k', 'a'})),
                   element({0x18, 0x53, 0x80, 0x67}, concat({tracks, cluster}))});
}

// A SimpleBlock of `track` with lacing bits `lacing` and the given lace header and frames.
Bytes simple_block(uint8_t track, int lacing, const Bytes &lace_header, const std::vector<Bytes> &frames) {
    Bytes body = {static_cast<uint8_t>(0x80 | track), 0, 0, static_cast<uint8_t>(0x80 | lacing << 1)};
    body.insert(body.end(), lace_header.begin(), lace_header.end());
    for (const Bytes &f : frames) body.insert(body.end(), f.begin(), f.end());
    return element({0xA3}, body);
}

std::vector<Bytes> units_of(const Track &t) {
    std::vector<Bytes> out;
    for (const Sample &s : t.samples)
        out.emplace_back(t.units.begin() + static_cast<std::ptrdiff_t>(s.offset),
                         t.units.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
    return out;
}

}  // namespace

// The reader open_source finds for a file of no ID3v2 tags: "raw" for none.
std::string reader_of(const Bytes &head) {
    const size_t n = std::min<size_t>(head.size(), OPEN_CHUNK_SIZE);
    const ContainerReader *reader = find_reader(head.data(), n, true);
    if (reader == nullptr) reader = find_reader(head.data(), n, false);
    return reader != nullptr ? reader->name : "raw";
}

TEST(Containers, ToldApartByContent) {
    const struct {
        const char *path;
        const char *reader;
    } cases[] = {
        {"containers/fragmented.mp4", "mp4"},   {"containers/adts.ts", "mpegts"}, {"containers/latm.ts", "mpegts"},
        {"containers/loas.latm", "loas"},       {"containers/audio.mka", "matroska"},
        {"containers/audio.flv", "flv"},        {"music_stereo_44k.m4a", "mp4"},  {"tone_mono_44k.aac", "raw"},
        {"music_stereo_44k.adif", "raw"},       {"garbage_prefix_mono_44k.aac", "raw"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(reader_of(testmp4::read_file(testfiles::vector_path(c.path))), c.reader) << c.path;
}

// Each reader's words for `info`, and those of the raw streams.
TEST(Containers, ReadersNameTheirWords) {
    const struct {
        const char *name, *words;
    } cases[] = {{"mp4", "MP4"},           {"adts", "ADTS"}, {"adif", "ADIF"},      {"mpegts", "MPEG transport stream"},
                 {"matroska", "Matroska"}, {"flv", "FLV"},   {"loas", "LOAS/LATM"}, {"ogg", "unknown"}};
    for (const auto &c : cases) EXPECT_STREQ(container_words(c.name), c.words) << c.name;
}

// Every reader gives the 37 access units of the source, the same bytes whatever the
// container; the lists name every audio track and which one is decoded.
TEST(Containers, ReadersGiveTheSameAccessUnitsAndListTheTracks) {
    const ReadResult mkv = read_bytes_with(READ_MKV, testmp4::read_file(fixture("audio.mka")));
    ASSERT_TRUE(mkv.ok) << mkv.error;
    const auto want = units_of(mkv.track);
    ASSERT_EQ(want.size(), 37u);
    const struct {
        const char *file;
        const Reader &reader;
        const char *name;
        size_t tracks, chosen;
    } cases[] = {
        {"adts.ts", READ_TS, "mpegts", 1, 0},      {"latm.ts", READ_TS, "mpegts", 1, 0},
        {"mp2_then_aac.ts", READ_TS, "mpegts", 2, 1}, {"loas.latm", READ_LOAS, "loas", 1, 0},
        {"audio.flv", READ_FLV, "flv", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const ReadResult r = read_bytes_with(c.reader, testmp4::read_file(fixture(c.file)));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.info.name, c.name);
        EXPECT_TRUE(units_of(r.track) == want);
        EXPECT_TRUE(r.track.damage.empty());
        ASSERT_EQ(r.info.tracks.size(), c.tracks);
        EXPECT_EQ(r.info.chosen_track, static_cast<int>(c.chosen));
        EXPECT_TRUE(r.info.tracks[c.chosen].is_aac);
        if (c.tracks == 2) {
            EXPECT_EQ(r.info.tracks[0].codec, "mp2");
        }
    }
    ASSERT_EQ(mkv.info.tracks.size(), 1u);
    EXPECT_EQ(mkv.info.tracks[0].sample_rate, 24000);
    EXPECT_EQ(mkv.info.tracks[0].channels, 2);
    std::vector<std::string> tags;
    for (const ContainerTag &t : mkv.info.tags) tags.push_back(t.key + "=" + t.value);
    for (const char *want_tag : {"title=Fixture", "artist=Vedover", "album=Containers", "date=2026", "genre=Test",
                                 "comment=Remuxed"})
        EXPECT_NE(std::find(tags.begin(), tags.end(), want_tag), tags.end()) << want_tag;
}

TEST(Containers, MatroskaLacingAndTrackChoice) {
    const Bytes a = {1, 2, 3}, b(300, 7), c = {9}, d(2, 5);
    const Bytes blocks = concat({
        simple_block(1, 0, {}, {a}),                             // no lacing
        simple_block(2, 0, {}, {c}),                             // the other track: skipped
        simple_block(1, 1, {2, 3, 255, 45}, {a, b, c}),          // Xiph: 3, 255 + 45, then the rest
        simple_block(1, 3, {2, 0x83, 0x61, 0x28}, {a, b, c}),    // EBML: 3, then 3 + 297 (0x2128 - 0x1FFF)
        simple_block(1, 2, {1}, {d, d}),                         // fixed: two of two bytes
        element({0xA0}, element({0xA1}, concat({Bytes{0x81, 0, 0, 0}, a}))),  // BlockGroup
    });
    const ReadResult r = read_bytes_with(READ_MKV, matroska_with(blocks));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.info.tracks.size(), 2u);
    EXPECT_EQ(r.info.tracks[0].codec, "opus");
    EXPECT_FALSE(r.info.tracks[0].is_aac);
    EXPECT_EQ(r.info.chosen_track, 1);
    const std::vector<Bytes> want = {a, a, b, c, a, b, c, d, d, a};
    EXPECT_TRUE(units_of(r.track) == want);
    EXPECT_TRUE(r.track.damage.empty());
    // lace sizes that do not fit the block, or a lace count one too many (the sizes then
    // leave an empty frame): the block is lost, and said to be
    const struct {
        Bytes laces;
        std::vector<Bytes> frames;
    } bad_laces[] = {{{2, 200, 100}, {a}}, {{3, 3, 255, 45}, {a, b, d}}};  // (a's first byte read as a size)
    for (const auto &l : bad_laces) {
        const ReadResult bad = read_bytes_with(READ_MKV, matroska_with(simple_block(1, 1, l.laces, l.frames)));
        ASSERT_TRUE(bad.ok) << bad.error;
        EXPECT_EQ(bad.track.lost_samples, 1u) << int{l.laces[0]};
        EXPECT_FALSE(bad.track.damage.empty());
    }
}

// Cut anywhere, each reader ends with its units or a message, never astray.
TEST(Containers, CutFilesEndCleanly) {
    const struct {
        const char *file;
        const Reader &reader;
        bool tells_cut;  // the container shows where it should end (cut packets, segment size)
    } cases[] = {{"adts.ts", READ_TS, true}, {"latm.ts", READ_TS, true}, {"loas.latm", READ_LOAS, false},
                 {"audio.mka", READ_MKV, true}, {"audio.flv", READ_FLV, true}};  // FLV: by its metadata
    for (const auto &c : cases) {
        const Bytes file = testmp4::read_file(fixture(c.file));
        for (size_t n = 0; n < file.size(); n += n < 64 ? 1 : 211) {
            const ReadResult r = read_bytes_with(c.reader, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
            if (!r.ok) {
                EXPECT_FALSE(r.error.empty()) << c.file << " " << n;
                continue;
            }
            EXPECT_LE(r.track.samples.size(), 37u) << c.file << " " << n;  // none invented
            if (c.tells_cut) {
                EXPECT_FALSE(r.track.damage.empty()) << c.file << " " << n;
            }
        }
    }
}

// An old-style codec ID without CodecPrivate: the config comes from the ID, the rate and
// the channels; a rate no AAC stream has (here far beyond any integer) gives no track.
TEST(Containers, MatroskaOldStyleCodecIds) {
    const auto file = [](double rate) {
        uint64_t bits;
        std::memcpy(&bits, &rate, 8);
        Bytes r;
        for (int shift = 56; shift >= 0; shift -= 8) r.push_back(static_cast<uint8_t>(bits >> shift));
        const std::string id = "A_AAC/MPEG4/LC";
        const Bytes entry = element({0xAE}, concat({element({0xD7}, {1}), element({0x83}, {2}),
                                                    element({0x86}, Bytes(id.begin(), id.end())),
                                                    element({0xE1}, concat({element({0xB5}, r), element({0x9F}, {2})}))}));
        return concat({element({0x1A, 0x45, 0xDF, 0xA3}, {}),
                       element({0x18, 0x53, 0x80, 0x67},
                               concat({element({0x16, 0x54, 0xAE, 0x6B}, entry), simple_block(1, 0, {}, {{1, 2}})}))});
    };
    const ReadResult ok = read_bytes_with(READ_MKV, file(48000.0));
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.track.media_timescale, 48000u);
    EXPECT_EQ(ok.track.samples.size(), 1u);
    for (const double rate : {3.3e110, 1.0e14, -48000.0, 47999.5}) {
        const ReadResult bad = read_bytes_with(READ_MKV, file(rate));
        EXPECT_FALSE(bad.ok) << rate;
        EXPECT_NE(bad.error.find("no AAC audio track"), std::string::npos) << bad.error;
    }
}

// Damage that only the container shows: each reader says so (the CLI then exits 3).
TEST(Containers, DamageTheContainerShowsIsTold) {
    constexpr size_t PACKET = 188;
    const auto pid_of = [](const Bytes &ts, size_t at) { return (ts[at + 1] & 0x1F) << 8 | ts[at + 2]; };
    // drops the first `count` packets of `pid`
    const auto drop_packets = [&](int pid, size_t count) {
        return [=](Bytes &ts) {
            Bytes out;
            size_t dropped = 0;
            for (size_t at = 0; at + PACKET <= ts.size(); at += PACKET) {
                if (pid_of(ts, at) == pid && dropped < count) {
                    ++dropped;
                    continue;
                }
                out.insert(out.end(), ts.begin() + static_cast<std::ptrdiff_t>(at),
                           ts.begin() + static_cast<std::ptrdiff_t>(at + PACKET));
            }
            ts = out;
        };
    };
    const struct {
        const char *file;
        const Reader &reader;
        std::function<void(Bytes &)> damage;
        const char *said;
    } cases[] = {
        {"adts.ts", READ_TS, drop_packets(0x100, 2), "outside a PES packet"},
        {"latm.ts", READ_TS, drop_packets(0x1000, 1), "came before its program map"},
        {"adts.ts", READ_TS, [](Bytes &ts) { ts.resize(ts.size() - 100); }, "ends inside a packet"},
        {"audio.flv", READ_FLV,
         [](Bytes &f) {  // the size that follows the third tag
             size_t at = 9 + 4;
             for (int tag = 0; tag < 3; ++tag) at += 11 + (size_t{f[at + 1]} << 16 | size_t{f[at + 2]} << 8 | f[at + 3]) + 4;
             f[at - 1] ^= 0x01;
         },
         "damaged tag headers"},
        {"audio.flv", READ_FLV, [](Bytes &f) { f.resize(f.size() - 2); }, "ends inside a tag"},
        {"audio.flv", READ_FLV, [](Bytes &f) { f.resize(f.size() - 4 - be32(&f[f.size() - 4])); },
         "the FLV file is cut: its metadata says 13437 bytes"},  // at the boundary before the last tag
        {"audio.flv", READ_FLV,
         [](Bytes &f) {  // the same cut with the file size taken out of the metadata: its duration tells
             f.resize(f.size() - 4 - be32(&f[f.size() - 4]));
             const Bytes key = {0, 8, 'f', 'i', 'l', 'e', 's', 'i', 'z', 'e'};
             std::search(f.begin(), f.end(), key.begin(), key.end())[2] = 'F';
         },
         "its audio ends at 1.535 s, its metadata says 1.579 s"},
        {"loas.latm", READ_LOAS, [](Bytes &f) { f.resize(f.size() - 20); }, "ends early"},
        {"audio.mka", READ_MKV,
         [](Bytes &f) {  // the first block's track number (1, timecode 0, a key frame) to one no entry declares
             const Bytes first = {0x81, 0x00, 0x00, 0x80};
             *std::search(f.begin(), f.end(), first.begin(), first.end()) = 0x83;
         },
         "1 damaged blocks"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.said);
        Bytes file = testmp4::read_file(fixture(c.file));
        c.damage(file);
        const ReadResult r = read_bytes_with(c.reader, file);
        ASSERT_TRUE(r.ok) << r.error;
        std::string said;
        for (const std::string &d : r.track.damage) said += d + "\n";
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_LE(r.track.samples.size(), 37u);
        if (&c.reader == &READ_MKV) {
            EXPECT_EQ(r.track.samples.size(), 37u);  // the only track's lost block keeps its place
        }
    }
}
