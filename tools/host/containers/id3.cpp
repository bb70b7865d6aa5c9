// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/id3.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/containers/id3_genres.h"

namespace vedover::host {

namespace {

// The frames read, by their ID3v2.3/2.4 and ID3v2.2 names.
struct FrameKey {
    const char *id4, *id3, *key;
};
// TYE stands in two rows because both later date frames share it; key_of takes the first match,
// and either row gives "date".
constexpr FrameKey FRAMES[] = {
    {"TIT2", "TT2", "title"}, {"TPE1", "TP1", "artist"}, {"TALB", "TAL", "album"}, {"TDRC", "TYE", "date"},
    {"TYER", "TYE", "date"},  {"TRCK", "TRK", "track"},  {"TCON", "TCO", "genre"}, {"COMM", "COM", "comment"},
    {"TXXX", "TXX", "user"},
};
// The keys a user-defined text frame (TXXX) may name in its description, as some
// muxers write what has no frame of its own.
constexpr const char *USER_KEYS[] = {"title", "artist", "album", "date", "track", "genre", "comment"};

// The values are the encoding bytes stored in the frames; read_frame rejects anything above UTF8,
// so that one must stay the highest.
enum Encoding : uint8_t { LATIN1 = 0, UTF16_BOM = 1, UTF16_BE = 2, UTF8 = 3 };

// The shifts bind tighter than the ORs: 0xE9 becomes 0xC3 0xA9. Callers pass at most 0x10FFFF,
// which four bytes can hold.
void append_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 code units from `p` (a BOM, where allowed, sets the byte order) up to a zero
// unit; `used` gets the bytes taken, the terminator included.
std::string utf16_text(const uint8_t *p, size_t n, bool big_endian, bool bom, size_t &used) {
    size_t at = 0;
    if (bom && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        big_endian = p[0] == 0xFE;
        at = 2;
    }
    std::string out;
    const auto unit = [&](size_t i) { return big_endian ? uint32_t{p[i]} << 8 | p[i + 1] : uint32_t{p[i + 1]} << 8 | p[i]; };
    // Takes whole units, so an odd byte at the end is ignored.
    for (; at + 1 < n; at += 2) {
        uint32_t c = unit(at);
        if (c == 0) {
            // Steps over the terminator, since `break` skips the loop's own step and `used` must
            // point at the next string.
            at += 2;
            break;
        }
        // A high surrogate followed by a low one makes a single character: 0xD83D 0xDE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step here and the loop's own consume all
        // four bytes.
        if (c >= 0xD800 && c < 0xDC00 && at + 3 < n && unit(at + 2) >= 0xDC00 && unit(at + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character takes its place.
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    used = std::min(at, n);
    return out;
}

// One string of `encoding` from `p`, up to its terminator or the end.
std::string id3_text(uint8_t encoding, const uint8_t *p, size_t n, size_t &used) {
    // Text marked UTF16_BOM that lacks the mark is read as little-endian.
    if (encoding == UTF16_BOM || encoding == UTF16_BE) return utf16_text(p, n, encoding == UTF16_BE, encoding == UTF16_BOM, used);
    const size_t end = static_cast<size_t>(std::find(p, p + n, uint8_t{0}) - p);
    // Counts the terminator where there is one; without it `end` is already n, and the minimum
    // keeps `used` inside the buffer.
    used = std::min(end + 1, n);
    if (encoding == UTF8) return std::string(reinterpret_cast<const char *>(p), end);
    std::string out;
    // Latin-1 byte values equal their Unicode code points, so each byte can be encoded directly.
    for (size_t i = 0; i < end; ++i) append_utf8(out, p[i]);
    return out;
}

void trim(std::string &s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && s[lead] == ' ') ++lead;
    s.erase(0, lead);
}

// "(17)", "17" or "(17)Rock": the number's name where the text gives no other.
std::string genre_text(const std::string &value) {
    // `at` is 1 when a parenthesis opens the text. "(17)" and "17" both reach the table lookup,
    // while "80s" stays text because its digits do not fill the string. Stopping at three digits
    // also leaves "1999" as text.
    size_t at = value.size() > 2 && value.front() == '(' ? 1 : 0;
    int number = 0;
    size_t digits = 0;
    for (; at + digits < value.size() && digits < 3 && value[at + digits] >= '0' && value[at + digits] <= '9'; ++digits)
        number = number * 10 + (value[at + digits] - '0');
    const size_t end = at + digits + (at == 1 ? 1 : 0);
    const bool only_number = digits > 0 && (at == 0 ? end == value.size() : value[at + digits] == ')');
    if (!only_number) return value;
    if (end < value.size()) return value.substr(end);  // "(17)Rock"
    const char *name = id3_genre_name(number);
    return name != nullptr ? name : value;
}

bool has_key(const std::vector<ContainerTag> &tags, const std::string &key) {
    return std::any_of(tags.begin(), tags.end(), [&](const ContainerTag &t) { return t.key == key; });
}

// The first value for a key wins. Trimming comes first so that "17 " still counts as a bare genre
// number, and a blank value is dropped so that it cannot block a later one.
void add_tag(std::vector<ContainerTag> &tags, const std::string &key, std::string value) {
    trim(value);
    if (key == "genre") value = genre_text(value);
    if (!value.empty() && !has_key(tags, key)) tags.push_back(ContainerTag{key, value});
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// A text frame's first string; a comment frame's text when its description is empty
// (players keep their own data in described comments); a user-defined text frame's
// value when its description is one of the keys.
void read_frame(const char *key, const uint8_t *p, size_t n, std::vector<ContainerTag> &tags) {
    if (n < 1 || p[0] > UTF8) return;
    const uint8_t encoding = p[0];
    size_t used = 0;
    if (std::strcmp(key, "user") == 0) {
        const std::string description = lower(id3_text(encoding, p + 1, n - 1, used));
        // The value starts after the encoding byte and the description with its terminator: for
        // Latin-1 "Album", `used` is 6 and `at` is 7. It is fixed here because the calls below
        // overwrite `used`.
        const size_t at = 1 + used;
        for (const char *k : USER_KEYS)
            if (description == k) add_tag(tags, k, id3_text(encoding, p + at, n - at, used));
        return;
    }
    if (std::strcmp(key, "comment") == 0) {
        // One encoding byte and a three-byte language code come before the description.
        if (n < 4) return;
        const std::string description = id3_text(encoding, p + 4, n - 4, used);
        if (!description.empty()) return;
        const size_t at = 4 + used;
        add_tag(tags, key, id3_text(encoding, p + at, n - at, used));
        return;
    }
    add_tag(tags, key, id3_text(encoding, p + 1, n - 1, used));
}

const char *key_of(const uint8_t *id, int major) {
    for (const FrameKey &f : FRAMES)
        if (std::memcmp(id, major == 2 ? f.id3 : f.id4, major == 2 ? 3 : 4) == 0) return f.key;
    return nullptr;
}

// Each byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257, where be32 gives 513.
uint32_t syncsafe(const uint8_t *p) { return uint32_t{p[0]} << 21 | uint32_t{p[1]} << 14 | uint32_t{p[2]} << 7 | p[3]; }
uint32_t be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The bytes with each 0xFF 0x00 pair back to 0xFF (unsynchronisation undone).
std::vector<uint8_t> resynchronised(const uint8_t *p, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        // Drops just one zero per 0xFF, so FF 00 00 comes back as FF 00.
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) ++i;
    }
    return out;
}

// The frames of a tag body (extended header skipped) of ID3v2 version `major`.
void read_frames(const uint8_t *p, size_t n, int major, std::vector<ContainerTag> &tags) {
    const size_t header = major == 2 ? 6 : 10;
    // A zero where a frame name should start means padding, which ends the frames.
    for (size_t at = 0; at + header <= n && p[at] != 0;) {
        const uint8_t *h = p + at;
        const size_t size = major == 2 ? (size_t{h[3]} << 16 | size_t{h[4]} << 8 | h[5])
                            : major == 4 ? syncsafe(h + 4) : be32(h + 4);
        if (size > n - at - header) break;  // runs past what was read
        const uint8_t *body = h + header;
        size_t body_size = size;
        bool readable = true;
        if (major == 3) readable = (h[9] & 0xC0) == 0;  // compressed or encrypted
        if (major == 3 && (h[9] & 0x20) != 0 && body_size > 0) ++body, --body_size;  // group byte
        // Declared outside the branch below because `body` may point into it until read_frame
        // returns.
        std::vector<uint8_t> plain;
        if (major == 4) {
            readable = (h[9] & 0x0C) == 0;
            if ((h[9] & 0x40) != 0 && body_size > 0) ++body, --body_size;             // group byte
            if ((h[9] & 0x01) != 0 && body_size >= 4) body += 4, body_size -= 4;      // data length
            // Undone last, on the data left after the group byte and data length have been stepped
            // over.
            if ((h[9] & 0x02) != 0) {
                plain = resynchronised(body, body_size);
                body = plain.data();
                body_size = plain.size();
            }
        }
        if (const char *key = key_of(h, major); key != nullptr && readable) read_frame(key, body, body_size, tags);
        // Advances by the stored size, not by body_size, which may have shrunk above. Unknown and
        // unreadable frames are passed over the same way.
        at += header + size;
    }
}

}  // namespace

uint64_t id3v2_tag_size(const uint8_t *p, size_t n) {
    // "ID3", major version below 0xFF, revision, flags, then a 28-bit size in 7-bit bytes
    if (n < ID3V2_HEADER_SIZE || p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF)
        return 0;
    uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        // A size byte with its top bit set cannot belong to a tag, so the bytes are taken as
        // something else.
        if ((p[i] & 0x80) != 0) return 0;
        size = size << 7 | p[i];
    }
    const bool footer = (p[5] & 0x10) != 0;
    return ID3V2_HEADER_SIZE + size + (footer ? ID3V2_HEADER_SIZE : 0);
}

void read_id3v2_tags(const uint8_t *p, size_t n, std::vector<ContainerTag> &tags) {
    const uint64_t whole = id3v2_tag_size(p, n);
    // Without a tag the version becomes 0, and the range check below returns before the body is
    // touched.
    const int major = whole != 0 ? p[3] : 0;
    const uint8_t flags = whole != 0 ? p[5] : 0;
    if (major < 2 || major > 4 || (major == 2 && (flags & 0x40) != 0)) return;  // unknown, or 2.2 compressed
    // Cannot go below zero: a nonzero `whole` means both it and n are at least the header size.
    const size_t body_size = static_cast<size_t>(std::min<uint64_t>(whole, n) - ID3V2_HEADER_SIZE);
    std::vector<uint8_t> body(p + ID3V2_HEADER_SIZE, p + ID3V2_HEADER_SIZE + body_size);
    // Has to precede any size read from the body, as those sizes count the restored bytes. Version
    // 2.4 marks this per frame, which read_frames handles.
    if (major < 4 && (flags & 0x80) != 0) body = resynchronised(body.data(), body.size());
    size_t at = 0;
    // The 2.3 size leaves out its own four bytes and the 2.4 size includes them, so a stored 6
    // puts the frames at 10 or at 6.
    if (major >= 3 && (flags & 0x40) != 0 && body.size() >= 4)  // extended header
        at = major == 3 ? 4 + size_t{be32(body.data())} : size_t{syncsafe(body.data())};
    if (at < body.size()) read_frames(body.data() + at, body.size() - at, major, tags);
}

bool read_id3v1_tags(const uint8_t *p, size_t n, std::vector<ContainerTag> &tags) {
    if (n != ID3V1_SIZE || p[0] != 'T' || p[1] != 'A' || p[2] != 'G') return false;
    // Fields have fixed widths and may fill them without a terminator, so the width bounds the
    // read.
    const auto field = [p](size_t at, size_t size) {
        size_t used = 0;
        return id3_text(LATIN1, p + at, size, used);
    };
    add_tag(tags, "title", field(3, 30));
    add_tag(tags, "artist", field(33, 30));
    add_tag(tags, "album", field(63, 30));
    add_tag(tags, "date", field(93, 4));
    // A zero at 125 followed by a nonzero byte marks v1.1, where the comment gives up its last two
    // bytes for the track number.
    add_tag(tags, "comment", field(97, p[125] == 0 && p[126] != 0 ? 28 : 30));
    if (p[125] == 0 && p[126] != 0) add_tag(tags, "track", std::to_string(p[126]));
    if (const char *genre = id3_genre_name(p[127]); genre != nullptr) add_tag(tags, "genre", genre);
    return true;
}

}  // namespace vedover::host
