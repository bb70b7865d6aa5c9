// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "host/containers/esds.h"
#include "host/containers/mp4/mp4.h"
#include "support/test_files.h"

using namespace vedover::host;
using Bytes = std::vector<uint8_t>;
using testfiles::concat;
using testfiles::descriptor;

namespace {

// Checks how parse_esds reads an esds payload into an EsdsConfig and how canonical_esds writes one
// back. The cases nest descriptor calls around ESDS_HEAD, DCD_FIELDS and ASC to build payloads,
// and PLAIN is the reference they share. Payloads that must parse go through parsed, while the
// refusal cases call parse_esds directly, because parsed would report the refusal as a test
// failure. All payloads start at the box type, without the size field of an MP4 box.
const Bytes ESDS_HEAD = {'e', 's', 'd', 's', 0, 0, 0, 0};
// The object type, the stream type byte, a 24-bit buffer size of 0x600, then the maximum and
// average bit rates in 32 bits each: 0x17700 is 96000.
const Bytes DCD_FIELDS = {0x40, 0x15, 0x00, 0x06, 0x00, 0x00, 0x01, 0x77, 0x00, 0x00, 0x01, 0x77, 0x00};
const Bytes ASC = {0x11, 0x90};

// The 32-byte payload in the layout the library reads.
const Bytes PLAIN = {0x65, 0x73, 0x64, 0x73, 0, 0, 0, 0, 0x03, 0x16, 0x00, 0x01, 0x00, 0x04, 0x11, 0x40,
                     0x15, 0x00, 0x06, 0x00, 0x00, 0x01, 0x77, 0x00, 0x00, 0x01, 0x77, 0x00, 0x05, 0x02, 0x11, 0x90};

// EXPECT_TRUE does not stop the test, so after a failed parse the caller still gets config as
// parse_esds left it.
EsdsConfig parsed(const Bytes &box) {
    EsdsConfig config;
    std::string error;
    EXPECT_TRUE(parse_esds(ByteView{box.data(), box.size()}, config, error)) << error;
    return config;
}

}  // namespace

TEST(Esds, ReadsThePlainLayoutAndWritesItBackWithAnSlConfig) {
    const EsdsConfig c = parsed(PLAIN);
    EXPECT_EQ(c.es_id, 1);
    EXPECT_EQ(c.object_type_indication, 0x40);
    EXPECT_EQ(c.stream_type_byte, 0x15);
    EXPECT_EQ(c.buffer_size_db, 0x600u);
    EXPECT_EQ(c.max_bitrate, 96000u);
    EXPECT_EQ(c.avg_bitrate, 96000u);
    EXPECT_EQ(c.audio_specific_config, ASC);
    Bytes expected = PLAIN;
    // Byte 9 goes from 22 to 25. The inner size at byte 14 stays 17, because the SLConfig follows
    // the DecoderConfigDescriptor and does not lie inside it.
    expected[9] = 0x19;  // the ES_Descriptor grows by the three SLConfig bytes
    expected = concat({expected, {0x06, 0x01, 0x02}});
    EXPECT_EQ(canonical_esds(c), expected);
}

// Layouts other muxers write: longer size fields, optional ES_Descriptor fields, extra
// descriptors. All must come out as the same canonical payload.
TEST(Esds, EveryDescriptorLayoutGivesTheSameCanonicalPayload) {
    struct Variant {
        const char *name;
        // Length of the size field of the three nested descriptors; the extra ones in the tails
        // pick their own.
        int size_bytes;
        // Flag 0x80 adds a two-byte stream reference, 0x40 a length byte with that many URL
        // characters, and 0x20 a two-byte OCR reference. They come in this order when all are set,
        // as in the 0xE0 row.
        Bytes es_fields;  // ES_ID, flags, optional fields
        Bytes dcd_tail;   // after the DecoderSpecificInfo
        Bytes es_tail;    // after the DecoderConfigDescriptor
    };
    const Bytes url = {0x00, 0x01, 0x40, 5, 'h', 't', 't', 'p', ':'};
    const Variant variants[] = {
        {"one-byte sizes", 1, {0x00, 0x01, 0x00}, {}, {}},
        {"two-byte sizes", 2, {0x00, 0x01, 0x00}, {}, {}},
        {"four-byte sizes", 4, {0x00, 0x01, 0x00}, {}, {}},
        {"stream dependence", 2, {0x00, 0x01, 0x80, 0x12, 0x34}, {}, {}},
        {"URL", 3, url, {}, {}},
        {"OCR stream", 1, {0x00, 0x01, 0x20, 0x00, 0x02}, {}, {}},
        {"all three flags", 2, {0x00, 0x01, 0xE0, 0x12, 0x34, 2, 'a', 'b', 0x00, 0x02}, {}, {}},
        {"profile level after the config", 2, {0x00, 0x01, 0x00}, descriptor(0x14, {0x01}, 2), {}},
        {"SLConfig and IPI after",
         4,
         {0x00, 0x01, 0x00},
         {},
         concat({descriptor(0x06, {0x02}, 4), descriptor(0x09, {1, 2}, 1)})},
    };
    // The reference is the written form of PLAIN, not PLAIN itself, as canonical_esds adds an
    // SLConfig. So variants with and without one must give the same bytes.
    const Bytes want = canonical_esds(parsed(PLAIN));
    for (const Variant &v : variants) {
        // Built from the inside out, because the size of each descriptor also counts the headers
        // of those within it.
        const Bytes dsi = descriptor(0x05, ASC, v.size_bytes);
        const Bytes dcd = descriptor(0x04, concat({DCD_FIELDS, dsi, v.dcd_tail}), v.size_bytes);
        const Bytes box = concat({ESDS_HEAD, descriptor(0x03, concat({v.es_fields, dcd, v.es_tail}), v.size_bytes)});
        EXPECT_EQ(canonical_esds(parsed(box)), want) << v.name;
    }
}

TEST(Esds, CanonicalisesTheVectorsFourByteSizes) {
    InputFile file;
    std::string error;
    ASSERT_TRUE(open_input(testfiles::vector_path("music_stereo_44k.m4a"), file, error));
    Track track;
    ASSERT_TRUE(read_mp4_track(file, track, error)) << error;
    close_input(file);
    EXPECT_EQ(track.esds_box[9], 0x80);  // the muxer wrote 80 80 80 nn sizes
    const Bytes canonical = canonical_esds(parsed(track.esds_box));
    // The size counts what follows it, so the ten bytes up to and including it are taken off:
    // eight of head, the tag and the size byte.
    EXPECT_EQ(canonical[9], canonical.size() - 10);  // one-byte ES_Descriptor size
    EXPECT_EQ(canonical[12], 0);                     // flags: no optional fields
    EXPECT_EQ(parsed(canonical).audio_specific_config, parsed(track.esds_box).audio_specific_config);
}

TEST(Esds, LongConfigUsesFourByteSizesThatStartWith0x80) {
    EsdsConfig c = parsed(PLAIN);
    // A size byte carries seven bits, so one byte reaches 127 at most. 200 bytes of config push
    // the sizes of the enclosing descriptors past that too.
    c.audio_specific_config.assign(200, 0x5A);
    const Bytes out = canonical_esds(c);
    EXPECT_EQ(out[9], 0x80);  // ES_Descriptor size: four bytes
    // Eight bytes of head, one tag and four size bytes put ES_ID at 13 and the flags at 15, so the
    // next tag is at 16. With a one-byte size it would be at 13.
    EXPECT_EQ(out[16], 0x04);  // after ES_ID and flags
    EXPECT_EQ(out[17], 0x80);
    EXPECT_EQ(parsed(out).audio_specific_config, c.audio_specific_config);
}

TEST(Esds, RefusesDamagedBoxesWithoutReadingPastThem) {
    EsdsConfig c;
    std::string error;
    // The loop stops short of the full length, which parses. At 0 the view is empty.
    for (size_t n = 0; n < PLAIN.size(); ++n) {
        const Bytes cut(PLAIN.begin(), PLAIN.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(parse_esds(ByteView{cut.data(), cut.size()}, c, error)) << "cut at " << n;
    }
    Bytes wrong_type = PLAIN;
    wrong_type[0] = 'x';
    EXPECT_FALSE(parse_esds(ByteView{wrong_type.data(), wrong_type.size()}, c, error));
    // The DecoderConfigDescriptor ends after its fixed fields, so only the DecoderSpecificInfo,
    // and with it the audio config, is absent.
    const Bytes no_dsi = concat({ESDS_HEAD, descriptor(0x03, concat({{0, 1, 0}, descriptor(0x04, DCD_FIELDS, 1)}), 1)});
    EXPECT_FALSE(parse_esds(ByteView{no_dsi.data(), no_dsi.size()}, c, error));
    // The size reads as 1 and the byte it counts is there, so the refusal has to come from the
    // size field being longer than four bytes.
    const Bytes five_size_bytes = {'e', 's', 'd', 's', 0, 0, 0, 0, 0x03, 0x80, 0x80, 0x80, 0x80, 0x01, 0};
    EXPECT_FALSE(parse_esds(ByteView{five_size_bytes.data(), five_size_bytes.size()}, c, error));
}
