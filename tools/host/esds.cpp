/*
 * Reads the decoder configuration out of an esds box and writes it back in one fixed layout.
 * Parsing descends through nested descriptors, each searched with a cursor limited to its parent's
 * body, and collects the values in an EsdsConfig. Writing works from that same structure and
 * computes the sizes from the inside out before it emits any bytes, because each descriptor states
 * its length ahead of its contents.
 */
#include "host/esds.h"

namespace vedover::host {

namespace {

enum DescriptorTag : uint8_t {
    ES_DESCRIPTOR = 0x03,
    DECODER_CONFIG = 0x04,
    DECODER_SPECIFIC_INFO = 0x05,
    SL_CONFIG = 0x06,
};

// Far more than any AudioSpecificConfig with its program configuration takes.
constexpr size_t MAX_CONFIG_SIZE = 4096;

// A cursor over descriptor bytes; every read checks the remaining length.
struct Cursor {
    const uint8_t *p;
    size_t left;
};

bool take(Cursor &c, size_t n, const uint8_t *&out) {
    // Compares against the remaining length before moving the pointer, so an oversized n cannot
    // run past the end; on failure the cursor stays where it was.
    if (c.left < n) return false;
    out = c.p;
    c.p += n;
    c.left -= n;
    return true;
}

// Tag and expandable size (1 to 4 bytes, 7 bits each, high bit = more follow); the body
// cursor covers the descriptor's contents, and `c` moves past it.
bool read_descriptor(Cursor &c, uint8_t &tag, Cursor &body) {
    const uint8_t *b;
    if (!take(c, 1, b)) return false;
    tag = *b;
    size_t size = 0;
    for (int i = 0; i < 4; ++i) {
        if (!take(c, 1, b)) return false;
        // Each byte adds seven lower bits: 0x81 0x00 gives 1 << 7 | 0 = 128, and 0x80 0x80 0x80
        // 0x05 gives 5.
        size = size << 7 | (*b & 0x7Fu);
        if ((*b & 0x80) == 0) break;
        // A fourth byte that still announces another one is refused.
        if (i == 3) return false;
    }
    // The body is set before its size is checked against the bytes left, so it may be used only
    // when this returns true.
    body = Cursor{c.p, size};
    return take(c, size, b);
}

// Finds the first sub-descriptor with `tag` among the descriptors in `c`.
bool find_descriptor(Cursor c, uint8_t tag, Cursor &body) {
    // The cursor is a copy, so the caller's position does not move. The search also ends at the
    // first damaged descriptor, and body is then not usable.
    uint8_t t;
    while (read_descriptor(c, t, body))
        if (t == tag) return true;
    return false;
}

// ES_ID, then the flags byte and the optional fields it announces.
bool read_es_header(Cursor &c, EsdsConfig &config) {
    const uint8_t *b;
    if (!take(c, 3, b)) return false;
    config.es_id = static_cast<uint16_t>(be16(b));
    const uint8_t flags = b[2];
    if ((flags & 0x80) && !take(c, 2, b)) return false;  // streamDependenceFlag: dependsOn_ES_ID
    if (flags & 0x40) {                                   // URL_Flag: length and URL
        // The length byte is passed by value, so the second call can reuse b for the URL it steps
        // over.
        if (!take(c, 1, b) || !take(c, *b, b)) return false;
    }
    return (flags & 0x20) == 0 || take(c, 2, b);          // OCRstreamFlag: OCR_ES_Id
}

bool read_decoder_config(Cursor c, EsdsConfig &config) {
    const uint8_t *b;
    if (!take(c, 13, b)) return false;
    config.object_type_indication = b[0];
    config.stream_type_byte = b[1];
    config.buffer_size_db = be24(b + 2);
    config.max_bitrate = be32(b + 5);
    config.avg_bitrate = be32(b + 9);
    Cursor info;
    // Searches what follows the 13 fixed bytes. An empty or oversized configuration fails, though
    // the fields above have already been stored in config.
    if (!find_descriptor(c, DECODER_SPECIFIC_INFO, info) || info.left == 0 || info.left > MAX_CONFIG_SIZE)
        return false;
    config.audio_specific_config.assign(info.p, info.p + info.left);
    return true;
}

void put_size(std::vector<uint8_t> &out, size_t size) {
    if (size < 0x80) {
        out.push_back(static_cast<uint8_t>(size));
        return;
    }
    // Sizes from 128 up always take four bytes, leading zero groups included: 200 becomes 0x80
    // 0x80 0x81 0x48. This holds sizes below 2^28.
    for (int shift = 21; shift > 0; shift -= 7) out.push_back(static_cast<uint8_t>(0x80 | ((size >> shift) & 0x7F)));
    out.push_back(static_cast<uint8_t>(size & 0x7F));
}

// Counts the tag, the size field and the body; it must choose between 1 and 4 size bytes exactly
// as put_size does, or the enclosing sizes come out wrong.
size_t sized_length(size_t body) { return 1 + (body < 0x80 ? 1 : 4) + body; }

}  // namespace

bool parse_esds(ByteView esds_box, EsdsConfig &config, std::string &error) {
    static const uint8_t type[4] = {'e', 's', 'd', 's'};
    Cursor c{esds_box.data, esds_box.size};
    const uint8_t *b;
    Cursor es, dcd;
    // The view starts at the box type, not at a box length; the four bytes after the type are
    // skipped unchecked.
    if (!take(c, 8, b) || b[0] != type[0] || b[1] != type[1] || b[2] != type[2] || b[3] != type[3]) {
        error = "not an esds box";
        return false;
    }
    if (!find_descriptor(c, ES_DESCRIPTOR, es) || !read_es_header(es, config)) {
        error = "damaged ES_Descriptor in the esds box";
        return false;
    }
    if (!find_descriptor(es, DECODER_CONFIG, dcd) || !read_decoder_config(dcd, config)) {
        error = "no decoder configuration with an AudioSpecificConfig in the esds box";
        return false;
    }
    return true;
}

std::vector<uint8_t> canonical_esds(const EsdsConfig &config) {
    const size_t asc = config.audio_specific_config.size();
    const size_t dcd_body = 13 + sized_length(asc);
    // Three header bytes, the decoder configuration and the three-byte SL_CONFIG at the end. For a
    // 2-byte configuration dcd_body is 13 + 4 = 17 and es_body is 3 + 19 + 3 = 25.
    const size_t es_body = 3 + sized_length(dcd_body) + 3;
    std::vector<uint8_t> out = {'e', 's', 'd', 's', 0, 0, 0, 0, ES_DESCRIPTOR};
    put_size(out, es_body);
    uint8_t fields[13];
    put_be16(fields, config.es_id);
    fields[2] = 0;  // no optional fields
    out.insert(out.end(), fields, fields + 3);
    out.push_back(DECODER_CONFIG);
    put_size(out, dcd_body);
    fields[0] = config.object_type_indication;
    fields[1] = config.stream_type_byte;
    // The 24-bit buffer size is written as its upper 16 bits and then its low byte.
    put_be16(fields + 2, config.buffer_size_db >> 8);
    fields[4] = static_cast<uint8_t>(config.buffer_size_db);
    put_be32(fields + 5, config.max_bitrate);
    put_be32(fields + 9, config.avg_bitrate);
    out.insert(out.end(), fields, fields + 13);
    out.push_back(DECODER_SPECIFIC_INFO);
    put_size(out, asc);
    out.insert(out.end(), config.audio_specific_config.begin(), config.audio_specific_config.end());
    out.insert(out.end(), {SL_CONFIG, 1, 2});
    return out;
}

}  // namespace vedover::host
