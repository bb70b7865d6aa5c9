// SPDX-License-Identifier: BSD-2-Clause
// ID3v2 text frames of the versions and encodings taggers write, and the frames a reader
// must pass over.
#include <gtest/gtest.h>

#include "host/containers/id3.h"
#include "support/test_files.h"

using namespace vedover::host;
using testfiles::concat;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds ID3v2 tags byte by byte and checks what read_id3v2_tags makes of them. text and be
// produce raw fields, frame puts the header of its version before a body, and tag puts the
// ten-byte tag header before the frames; tags_of then runs the reader. Readable cases look up one
// key with value_of, while cases with a bad or cut frame must leave exactly the good frame before
// it.
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Most significant byte first. Syncsafe puts seven bits in each byte so that the top bit stays
// clear: 200 in four bytes ends in 0x01 0x48 instead of 0x00 0xC8.
Bytes be(uint32_t v, int bytes, bool syncsafe = false) {
    Bytes out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(syncsafe ? (v >> (7 * i)) & 0x7F : v >> (8 * i)));
    return out;
}

// A frame of version `major`: id, size (syncsafe in 2.4), flags, body.
Bytes frame(int major, const std::string &id, const Bytes &body, uint16_t flags = 0) {
    // A 2.2 frame has a three-byte size and no flags field, so the flags argument has no effect
    // here.
    if (major == 2) return concat({text(id), be(static_cast<uint32_t>(body.size()), 3), body});
    return concat({text(id), be(static_cast<uint32_t>(body.size()), 4, major == 4), be(flags, 2), body});
}

// The tag size is syncsafe in every version, unlike the frame size, and leaves out the ten header
// bytes. Anything passed in frames counts, an extended header or padding too.
Bytes tag(int major, const Bytes &frames, uint8_t flags = 0) {
    return concat({text("ID3"), Bytes{static_cast<uint8_t>(major), 0, flags},
                   be(static_cast<uint32_t>(frames.size()), 4, true), frames});
}

// A 0x00 after every 0xFF, as a tagger writes a tag marked unsynchronised.
Bytes unsynchronised(const Bytes &b) {
    Bytes out;
    for (const uint8_t v : b) {
        out.push_back(v);
        // The zero goes in after frame has written its size. In the 2.3 case the frame still
        // states a body of 4 while tag counts 15 bytes, so a reader has to take the zeros out
        // before it walks the frames.
        if (v == 0xFF) out.push_back(0);
    }
    return out;
}

std::vector<ContainerTag> tags_of(const Bytes &t) {
    std::vector<ContainerTag> tags;
    read_id3v2_tags(t.data(), t.size(), tags);
    return tags;
}

// The first match wins. A key that is absent gives a text that none of the cases expects, so the
// comparison fails and shows it.
std::string value_of(const std::vector<ContainerTag> &tags, const std::string &key) {
    for (const ContainerTag &t : tags)
        if (t.key == key) return t.value;
    return "(none)";
}

}  // namespace

TEST(Id3, TextFramesOfEachVersionAndEncoding) {
    // Encoding byte 1, then FF FE for little-endian. D83D DE35 is a surrogate pair that must
    // become one four-byte UTF-8 character, and the closing zero pair must not end up in the
    // value.
    const Bytes utf16_le = {1, 0xFF, 0xFE, 'C', 0, 'a', 0, 'f', 0, 0xE9, 0, 0x3D, 0xD8, 0x35, 0xDE, 0, 0};  // Café😵
    // Values come out as UTF-8 whatever the frame's encoding, so Latin-1 E9 becomes C3 A9. A genre
    // name after the number wins over the number, a COMM frame with a description is passed over
    // for the one without, and a TXXX frame takes its key from its description. The extended
    // header's size of 6 does not count its own four bytes.
    struct Case {
        const char *name;
        Bytes tag;
        const char *key, *value;
    } cases[] = {
        {"2.4 UTF-8", tag(4, frame(4, "TIT2", concat({Bytes{3}, text("Fixture")}))), "title", "Fixture"},
        {"2.3 Latin-1", tag(3, frame(3, "TPE1", Bytes{0, 'C', 'a', 'f', 0xE9})), "artist", "Caf\xC3\xA9"},
        {"2.3 UTF-16 with BOM", tag(3, frame(3, "TALB", utf16_le)), "album", "Caf\xC3\xA9\xF0\x9F\x98\xB5"},
        {"2.4 UTF-16BE", tag(4, frame(4, "TRCK", Bytes{2, 0, '3', 0, '/', 0, '9'})), "track", "3/9"},
        {"2.2 three-letter ids", tag(2, concat({frame(2, "TT2", concat({Bytes{0}, text("Old")})),
                                                frame(2, "TYE", concat({Bytes{0}, text("1998")}))})),
         "date", "1998"},
        {"2.3 year", tag(3, frame(3, "TYER", concat({Bytes{0}, text("2001")}))), "date", "2001"},
        {"genre by number", tag(3, frame(3, "TCON", concat({Bytes{0}, text("(17)")}))), "genre", "Rock"},
        {"genre by number and name", tag(3, frame(3, "TCON", concat({Bytes{0}, text("(17)Rock & more")}))), "genre",
         "Rock & more"},
        {"genre by name", tag(4, frame(4, "TCON", concat({Bytes{3}, text("Test")}))), "genre", "Test"},
        {"comment after a described one",
         tag(3, concat({frame(3, "COMM", concat({Bytes{0}, text("eng"), text("iTunNORM"), Bytes{0}, text(" 0000")})),
                        frame(3, "COMM", concat({Bytes{0}, text("eng"), Bytes{0}, text("Remuxed")}))})),
         "comment", "Remuxed"},
        {"user frame naming a key", tag(4, frame(4, "TXXX", concat({Bytes{3}, text("comment"), Bytes{0}, text("Hi")}))),
         "comment", "Hi"},
        {"2.4 frame unsynchronised", tag(4, frame(4, "TIT2", Bytes{0, 0xFF, 0x00, 'x'}, 0x0002)), "title", "\xC3\xBFx"},
        {"2.3 tag unsynchronised", tag(3, unsynchronised(frame(3, "TIT2", Bytes{0, 'a', 0xFF, 'b'})), 0x80), "title",
         "a\xC3\xBF" "b"},
        {"2.3 extended header", tag(3, concat({be(6, 4), Bytes(6, 0), frame(3, "TIT2", concat({Bytes{0}, text("Ext")}))}), 0x40),
         "title", "Ext"},
    };
    for (const Case &c : cases) EXPECT_EQ(value_of(tags_of(c.tag), c.key), c.value) << c.name;
}

// Frames that cannot be read, or are not all there, give nothing; the frames before them stay.
TEST(Id3, FramesThatCannotBeReadArePassedOver) {
    const Bytes title = frame(3, "TIT2", concat({Bytes{0}, text("Kept")}));
    // Flag bits differ by version: 0x0080 marks a compressed frame in 2.3 and 0x0004 an encrypted
    // one in 2.4, which is why that case builds its own title frame. Encoding 7 lies outside the
    // defined 0 to 3.
    struct Case {
        const char *name;
        Bytes tag;
        size_t cut;  // bytes of the tag that were read; 0: all
    } cases[] = {
        {"compressed", tag(3, concat({title, frame(3, "TPE1", concat({Bytes{0}, text("x")}), 0x0080)})), 0},
        {"encrypted", tag(4, concat({frame(4, "TIT2", concat({Bytes{3}, text("Kept")})), frame(4, "TPE1", Bytes{3, 'x'}, 0x0004)})), 0},
        {"unknown encoding", tag(3, concat({title, frame(3, "TPE1", Bytes{7, 'x'})})), 0},
        {"cut in a frame", tag(3, concat({title, frame(3, "TPE1", concat({Bytes{0}, text("Someone")}))})), 10 + title.size() + 12},
        {"padding after", tag(3, concat({title, Bytes(64, 0)})), 0},
        {"size past the tag", tag(3, concat({title, text("TPE1"), be(0x7FFFFFFF, 4), Bytes{0, 0, 0, 'x'}})), 0},
    };
    for (const Case &c : cases) {
        Bytes t = c.tag;
        // Keeps the tag header, the title frame, and the ten header bytes and two body bytes of
        // the second frame. The sizes in both headers still claim the full length, so only the
        // byte count handed to the reader shows the cut.
        if (c.cut != 0) t.resize(c.cut);
        const auto tags = tags_of(t);
        // Must be an ASSERT, as tags[0] below does not exist in an empty list.
        ASSERT_EQ(tags.size(), 1u) << c.name;
        EXPECT_EQ(tags[0].key, "title") << c.name;
        EXPECT_EQ(tags[0].value, "Kept") << c.name;
    }
    EXPECT_TRUE(tags_of(tag(5, title)).empty());                // a version not known
    EXPECT_TRUE(tags_of(tag(2, title, 0x40)).empty());          // 2.2 compressed as a whole
    EXPECT_TRUE(tags_of(text("ID3")).empty());                  // no whole header
}
