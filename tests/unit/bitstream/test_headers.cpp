// SPDX-License-Identifier: BSD-2-Clause
// ADTS, ADIF and esds headers read from hand-made bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "bitstream/headers.h"
#include "spectral/layout.h"
#include "unit/bitstream/pce_writer.h"

namespace vedover {
namespace {

using Bytes = std::vector<uint8_t>;
using test::BitWriter;
using test::PceFields;

// Builds ADTS, ADIF and esds headers byte by byte and checks the parsed fields, the stream
// configuration they leave in the state and the reader's final position. Helper functions assemble
// the payloads from descriptors or from bit fields, with PCEs embedded where a header carries its
// channel layout that way. The fixture then points the reader at a copy of exactly those bytes and
// the parser runs on the shared state. Since that state outlives a case, it is reset before each
// one; failures show in the return value, in the error text, or, for a truncated chunk, in the
// abort flag alone.
DecoderState state;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class HeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_bitstream_state(state);
    }
    // The reader sees exactly these bytes, so any read beyond them is caught.
    void start(const Bytes &bytes) {
        // Copied into the fixture so that temporaries can be passed in; the reader works on the
        // copy for the rest of the case.
        bytes_ = bytes;
        init_bit_reader(state.frame.reader, bytes_.empty() ? nullptr : bytes_.data(),
                        static_cast<int32_t>(bytes_.size()));
    }
    Bytes bytes_;
};

// ---- ADTS -------------------------------------------------------------------------------

const Bytes ADTS_STEREO_44100 = {0xFF, 0xF9, 0x50, 0x80, 0x2E, 0x7F, 0xFC};

TEST_F(HeaderTest, AdtsFieldsAndStreamConfiguration) {
    start(ADTS_STEREO_44100);
    AdtsHeader &h = state.frame.adts_header;
    ASSERT_EQ(read_adts_header(state, h), 0);
    EXPECT_EQ(h.syncword, 0xFFF);
    EXPECT_EQ(h.id, 1);
    EXPECT_EQ(h.layer, 0);
    EXPECT_EQ(h.protection_absent, 1);
    EXPECT_EQ(h.profile, 1);
    EXPECT_EQ(h.sampling_frequency_index, 4);
    EXPECT_EQ(h.channel_configuration, 2);
    // The 13 length bits run over three bytes: 00 from 0x80, 00101110 from 0x2E and 011 from 0x7F,
    // which is 46 * 8 + 3 = 371.
    EXPECT_EQ(h.aac_frame_length, 371);
    EXPECT_EQ(h.adts_buffer_fullness, 0x7FF);
    EXPECT_EQ(h.number_of_raw_data_blocks_in_frame, 0);
    EXPECT_EQ(state.frame.reader.byte_position, 7);
    // Besides filling the header, a successful read passes profile and rate index on to the stream
    // configuration.
    EXPECT_EQ(state.config.profile, 1);
    EXPECT_EQ(state.config.sample_rate_index, 4);
    EXPECT_EQ(state.frame.reader.error.abort, 0);
}

TEST_F(HeaderTest, AdtsSyncwordSearchAndFailures) {
    Bytes with_crc = ADTS_STEREO_44100;
    // Clears the lowest bit, protection_absent, so a two-byte CRC follows the seven header bytes
    // and the read ends at 9.
    with_crc[1] = 0xF8;
    with_crc.insert(with_crc.end(), {0x12, 0x34});
    Bytes layer_one = ADTS_STEREO_44100;
    // Sets the layer bits to 01. The header is still read through to byte 7 before it is refused.
    layer_one[1] = 0xFB;
    struct Case {
        const char *name;
        Bytes bytes;
        int32_t result;
        int32_t end;  // byte_position afterwards
    };
    // 0xFF 0xE0 holds eleven ones, one short of a syncword, and the search has to go on from
    // there. The empty chunk ends at 2 because twelve bits span two bytes.
    const Case cases[] = {
        {"plain", ADTS_STEREO_44100, 0, 7},
        {"with CRC", with_crc, 0, 9},
        {"garbage before", concat({{0x00, 0x12, 0x34}, ADTS_STEREO_44100}), 0, 10},
        {"half a syncword before", concat({{0xFF, 0xE0}, ADTS_STEREO_44100}), 0, 9},
        {"layer 1", layer_one, 1, 7},
        // the search stops at the first fetch past the chunk
        {"no syncword", {0x00, 0x12, 0x34, 0x56, 0xFF}, 1, 6},
        {"syncword cut by the end", {0x00, 0xFF}, 1, 3},
        {"empty chunk", {}, 1, 2},
    };
    for (const Case &c : cases) {
        SetUp();
        start(c.bytes);
        EXPECT_EQ(read_adts_header(state, state.frame.adts_header), c.result) << c.name;
        EXPECT_EQ(state.frame.reader.byte_position, c.end) << c.name;
    }
    // Reads the CRC case once more, as the table has no column for the value itself.
    SetUp();
    start(with_crc);
    read_adts_header(state, state.frame.adts_header);
    EXPECT_EQ(state.frame.adts_header.crc_check, 0x1234);
}

TEST_F(HeaderTest, AdtsIndexWithoutARateIsKept) {
    Bytes bytes = ADTS_STEREO_44100;
    // 0xC3 keeps the profile and the bits below the index: 0x50 becomes 0x40, and 13 << 2 = 0x34
    // makes it 0x74.
    bytes[2] = static_cast<uint8_t>((bytes[2] & 0xC3) | (13 << 2));
    start(bytes);
    ASSERT_EQ(read_adts_header(state, state.frame.adts_header), 0);
    // A result of 0 does not mean the index has a sample rate; code that looks the rate up must
    // cope with 13.
    EXPECT_EQ(state.frame.adts_header.sampling_frequency_index, 13);
    EXPECT_EQ(state.config.sample_rate_index, 13);
}

// ---- ADIF -------------------------------------------------------------------------------

Bytes adif_header(uint32_t bitstream_type, bool with_ident, const std::vector<PceFields> &pces) {
    // pces needs at least one entry, because the count is stored minus one and an empty list would
    // wrap around. The 20-bit field before each PCE exists only for bitstream type 0. The PCEs
    // align relative to this writer's start, which is also where the reader starts.
    BitWriter w;
    for (char c : std::string("ADIF")) w.put(static_cast<uint8_t>(c), 8);
    w.put(with_ident ? 1 : 0, 1);
    if (with_ident)
        for (char c : std::string("copyright")) w.put(static_cast<uint8_t>(c), 8);
    w.put(1, 1).put(0, 1).put(bitstream_type, 1).put(96000, 23);
    w.put(static_cast<uint32_t>(pces.size() - 1), 4);
    for (const PceFields &p : pces) {
        if (bitstream_type == 0) w.put(0x12345, 20);
        test::put_pce(w, p);
    }
    return w.bytes();
}

TEST_F(HeaderTest, AdifHeaderWithItsPrograms) {
    PceFields stereo;
    stereo.tag = 2;
    stereo.sample_rate_index = 3;
    stereo.front = {{1, 0}};
    stereo.comment = "hi";
    // The copy keeps tag 2. A second PCE with another tag would be read but not applied to the
    // channel map, and its count would stay at 2.
    PceFields mono = stereo;
    mono.profile = 0;
    mono.sample_rate_index = 8;
    mono.front = {{0, 1}};
    struct Case {
        const char *name;
        Bytes bytes;
        int32_t channels, sample_rate_index, profile;
    };
    const Case cases[] = {
        {"constant rate", adif_header(0, false, {stereo}), 2, 3, 1},
        {"variable rate with ident", adif_header(1, true, {stereo}), 2, 3, 1},
        {"two programs: the last counts", adif_header(0, false, {stereo, mono}), 1, 8, 0},
    };
    for (const Case &c : cases) {
        SetUp();
        start(c.bytes);
        AdifHeader header{};
        ASSERT_EQ(read_adif_header(state, header, state.frame.pce), 0) << c.name;
        EXPECT_STREQ(header.adif_id, "ADIF") << c.name;
        EXPECT_EQ(header.bitrate, 96000) << c.name;
        EXPECT_EQ(header.original_copy, 1) << c.name;
        EXPECT_EQ(state.frame.pce.channel_count, c.channels) << c.name;
        EXPECT_EQ(state.frame.pce.sample_rate_index, c.sample_rate_index) << c.name;
        EXPECT_EQ(state.frame.pce.profile, c.profile) << c.name;
        EXPECT_STREQ(state.frame.pce.comment, "hi") << c.name;
        EXPECT_EQ(state.history.channel_map.channel_count, c.channels) << c.name;
        // Reading must end exactly at the last byte, for both bitstream types and with or without
        // the ident.
        EXPECT_EQ(state.frame.reader.byte_position, static_cast<int32_t>(c.bytes.size())) << c.name;
        EXPECT_EQ(state.frame.reader.error.abort, 0) << c.name;
    }
    SetUp();
    start(adif_header(1, true, {stereo}));
    AdifHeader header{};
    read_adif_header(state, header, state.frame.pce);
    EXPECT_STREQ(header.ident, "copyright");
}

TEST_F(HeaderTest, AdifHeaderFailures) {
    PceFields side;
    side.side = {{0, 0}};
    Bytes not_adif = adif_header(0, false, {PceFields{}});
    // Damages the last letter of the identifier; everything behind it stays valid.
    not_adif[3] = 'X';
    start(not_adif);
    AdifHeader header{};
    EXPECT_EQ(read_adif_header(state, header, state.frame.pce), 1);

    SetUp();
    start(adif_header(0, false, {side}));
    // A refused PCE fails the whole header, and the reason is found in the reader's error text.
    EXPECT_EQ(read_adif_header(state, header, state.frame.pce), 1);
    EXPECT_STREQ(state.frame.reader.error.text, "Unanticipated side channel");
}

// ---- esds -------------------------------------------------------------------------------

const Bytes ESDS_BOX = {0x65, 0x73, 0x64, 0x73, 0x00, 0x00, 0x00, 0x00};
const Bytes ES_DESCRIPTOR = {0x03, 0x16, 0x00, 0x01, 0x00};
// The same descriptor with its size spread over four bytes, three of them 0x80 continuation bytes,
// so header_length grows by 3.
const Bytes ES_DESCRIPTOR_LONG = {0x03, 0x80, 0x80, 0x80, 0x16, 0x00, 0x01, 0x00};
const Bytes DECODER_CONFIG = {0x04, 0x11, 0x40, 0x15, 0x00, 0x06, 0x00};
const Bytes DECODER_CONFIG_LONG = {0x04, 0x80, 0x80, 0x80, 0x11, 0x40, 0x15, 0x00, 0x06, 0x00};
const Bytes BITRATES_96000 = {0x00, 0x01, 0x77, 0x00, 0x00, 0x01, 0x77, 0x00};

// asc has to stay below 128 bytes: the top bit of a size byte announces another one.
Bytes specific_info(const Bytes &asc, bool long_size = false) {
    const uint8_t size = static_cast<uint8_t>(asc.size());
    return concat({long_size ? Bytes{0x05, 0x80, 0x80, 0x80, size} : Bytes{0x05, size}, asc});
}

Bytes esds(const Bytes &asc, const Bytes &es = ES_DESCRIPTOR, const Bytes &dc = DECODER_CONFIG,
           bool long_info = false) {
    // With the short forms the part before asc is 8 + 5 + 7 + 8 + 2 = 30 bytes, and a two-byte asc
    // gives the header_length of 32 expected below.
    return concat({ESDS_BOX, es, dc, BITRATES_96000, specific_info(asc, long_info)});
}

// AudioSpecificConfig with the GASpecificConfig of object types 1 to 4 (all flags 0); object
// types 5 and 29 carry the extension's rate and an LC core.
Bytes asc(uint32_t object_type, uint32_t index, uint32_t explicit_rate, uint32_t channels,
          const PceFields *pce = nullptr) {
    BitWriter w;
    w.put(object_type, 5).put(index, 4);
    // Index 15 is the escape value: the rate itself follows in 24 bits, and explicit_rate is
    // ignored for the other indexes.
    if (index == 15) w.put(explicit_rate, 24);
    w.put(channels, 4);
    if (object_type == 5 || object_type == 29) {
        // Three steps down the index table double the rate: 6 is 24000 and 3 is 48000. Indexes up
        // to 3 use 3 so that the subtraction cannot go below zero.
        w.put(index > 3 ? index - 3 : 3, 4);  // the extension's rate: twice the core's
        object_type = 2;                      // over an LC core
        w.put(object_type, 5);
    }
    // The tests use type 7 to get a config without these three bits; types 5 and 29 have become 2
    // by now and do get them.
    if (object_type >= 1 && object_type <= 4) w.put(0, 3);
    // the config starts on a byte boundary of the payload, so the PCE aligns alike
    if (pce != nullptr) test::put_pce(w, *pce);
    return w.bytes();
}

TEST_F(HeaderTest, EsdsPayloads) {
    PceFields pair;
    pair.front = {{1, 0}};
    struct Case {
        const char *name;
        Bytes payload;
        int32_t profile, sample_rate, channels, input_bytes_per_frame, header_length;
    };
    // The frame size is bit_rate * 128 / sample_rate + 200 in whole numbers: 96000 * 128 / 48000 +
    // 200 = 456. With an explicit rate of 0 it must come out as 0 instead of dividing. Profile is
    // the object type minus one, so type 7 gives 6. The PCE case has 2 config bytes, then 5 bytes
    // of PCE and padding and 1 byte of comment length, 8 in all.
    const Case cases[] = {
        {"short sizes", esds({0x11, 0x90}), 1, 48000, 2, 456, 32},
        {"long ES_Descriptor size", esds({0x11, 0x90}, ES_DESCRIPTOR_LONG), 1, 48000, 2, 456, 35},
        {"long sizes everywhere", esds({0x11, 0x90}, ES_DESCRIPTOR_LONG, DECODER_CONFIG_LONG, true),
         1, 48000, 2, 456, 41},
        {"explicit rate 900", esds(asc(2, 15, 900, 2)), 1, 900, 2, 96000 * 128 / 900 + 200, 35},
        {"explicit rate 0", esds(asc(2, 15, 0, 1)), 1, 0, 1, 0, 35},
        {"object type 5 over an LC core", esds(asc(5, 6, 0, 1)), 1, 24000, 1, 96000 * 128 / 24000 + 200, 34},
        {"object type 29 over an LC core", esds(asc(29, 6, 0, 1)), 1, 24000, 1, 96000 * 128 / 24000 + 200, 34},
        {"object type 7 reads no PCE", esds(asc(7, 3, 0, 0)), 6, 48000, 0, 456, 32},
        {"PCE in the config", esds(asc(2, 4, 0, 0, &pair)), 1, 44100, 2, 96000 * 128 / 44100 + 200,
         30 + 8},
    };
    for (const Case &c : cases) {
        SetUp();
        start(c.payload);
        StreamInfo info{};
        // Prefilled so that the check below notices if a successful read writes to the message.
        char message[128] = "untouched";
        ASSERT_EQ(read_esds(state, info, message), 0) << c.name;
        EXPECT_STREQ(message, "untouched") << c.name;
        EXPECT_EQ(info.profile, c.profile) << c.name;
        EXPECT_EQ(info.sample_rate, c.sample_rate) << c.name;
        EXPECT_EQ(info.channels, c.channels) << c.name;
        EXPECT_EQ(info.bit_rate, 96000) << c.name;
        EXPECT_EQ(info.input_bytes_per_frame, c.input_bytes_per_frame) << c.name;
        EXPECT_EQ(info.header_length, c.header_length) << c.name;
        EXPECT_EQ(info.bits_per_sample, 16) << c.name;
        EXPECT_EQ(state.config.profile, c.profile) << c.name;
        EXPECT_EQ(state.frame.reader.error.abort, 0) << c.name;
    }
}

TEST_F(HeaderTest, EsdsFailures) {
    PceFields side;
    side.side = {{0, 0}};
    Bytes wrong_type = esds({0x11, 0x90});
    wrong_type[3] = 'x';
    struct Case {
        const char *name;
        Bytes payload;
        const char *message;
    };
    // Three bytes that match the start of the type still fail, since the missing fourth reads as
    // zero. For a refused PCE the channel map's own text arrives in message.
    const Case cases[] = {
        {"wrong box type", wrong_type, "esds data check error!!"},
        {"shorter than the type", {0x65, 0x73, 0x64}, "esds data check error!!"},
        {"empty", {}, "esds data check error!!"},
        {"refused PCE", esds(asc(2, 4, 0, 0, &side)), "Unanticipated side channel"},
    };
    for (const Case &c : cases) {
        SetUp();
        start(c.payload);
        StreamInfo info{};
        char message[128] = "";
        EXPECT_EQ(read_esds(state, info, message), 1) << c.name;
        EXPECT_STREQ(message, c.message) << c.name;
    }
}

TEST_F(HeaderTest, TruncatedEsdsReadsZerosWithinTheChunk) {
    const Bytes full = esds({0x11, 0x90});
    // 8 + 5 + 7 = 20 bytes come before the bit rates, so the cut falls two bytes into them, and
    // all that follows reads as zero.
    start(Bytes(full.begin(), full.begin() + 22));
    StreamInfo info{};
    char message[128] = "";
    EXPECT_EQ(read_esds(state, info, message), 0);
    EXPECT_EQ(info.sample_rate, 96000);  // index 0 from the zero bits
    // read_esds itself returned 0, so a caller learns of the truncation from this flag and must
    // check it too.
    EXPECT_EQ(state.frame.reader.error.abort, 1);
}

}  // namespace
}  // namespace vedover
