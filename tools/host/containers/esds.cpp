// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/esds.h"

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
        size = size << 7 | (*b & 0x7Fu);
        if ((*b & 0x80) == 0) break;
        if (i == 3) return false;
    }
    body = Cursor{c.p, size};
    return take(c, size, b);
}

// Finds the first sub-descriptor with `tag` among the descriptors in `c`.
bool find_descriptor(Cursor c, uint8_t tag, Cursor &body) {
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
    for (int shift = 21; shift > 0; shift -= 7) out.push_back(static_cast<uint8_t>(0x80 | ((size >> shift) & 0x7F)));
    out.push_back(static_cast<uint8_t>(size & 0x7F));
}

size_t sized_length(size_t body) { return 1 + (body < 0x80 ? 1 : 4) + body; }

// MSB-first bits of a config; reads past the end give zeros and set `over`.
struct BitCursor {
    const uint8_t *p;
    size_t bits;
    size_t pos = 0;
    bool over = false;
};

uint32_t read_bits(BitCursor &c, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++c.pos) {
        const bool inside = c.pos < c.bits;
        c.over = c.over || !inside;
        v = v << 1 | (inside ? (c.p[c.pos >> 3] >> (7 - (c.pos & 7))) & 1u : 0u);
    }
    return v;
}

int read_object_type(BitCursor &c) {
    const auto t = static_cast<int>(read_bits(c, 5));
    return t == 31 ? 32 + static_cast<int>(read_bits(c, 6)) : t;
}

void skip_rate(BitCursor &c) {
    if (read_bits(c, 4) == 15) read_bits(c, 24);  // an explicit rate
}

struct BitWriter {
    std::vector<uint8_t> out;
    size_t bits = 0;
};

void write_bits(BitWriter &w, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i, ++w.bits) {
        if (w.bits % 8 == 0) w.out.push_back(0);
        w.out.back() = static_cast<uint8_t>(w.out.back() | ((value >> i) & 1u) << (7 - w.bits % 8));
    }
}

bool is_aac_core(int object_type) { return object_type >= 1 && object_type <= 4; }

// After the GASpecificConfig of a config without a program configuration: the sync
// extension 0x2b7 that announces SBR to decoders that know it (sbrPresentFlag 1), or says
// there is none (0): 1, 0, or -1 where the config has no such extension.
int sbr_sync_extension(BitCursor c, int channel_configuration) {
    if (channel_configuration == 0) return -1;      // the program configuration is not walked here
    read_bits(c, 1);                                // frameLengthFlag
    if (read_bits(c, 1) != 0) read_bits(c, 14);     // dependsOnCoreCoder: coreCoderDelay
    read_bits(c, 1);                                // extensionFlag
    if (c.over || c.bits - c.pos < 16 || read_bits(c, 11) != 0x2b7 || read_object_type(c) != 5) return -1;
    const auto present = static_cast<int>(read_bits(c, 1));
    return c.over ? -1 : present;
}

// The same config with object type `core` and without the SBR extension's rate and type:
// start bits [0, rate_end) keep the rate and channels, [core_end, end) the rest.
std::vector<uint8_t> core_config(const std::vector<uint8_t> &asc, int core, size_t rate_start, size_t rate_end,
                                 size_t core_end) {
    BitWriter w;
    write_bits(w, core < 31 ? static_cast<uint32_t>(core) : 31u, 5);
    if (core >= 31) write_bits(w, static_cast<uint32_t>(core - 32), 6);
    BitCursor c{asc.data(), asc.size() * 8};
    c.pos = rate_start;
    while (c.pos < rate_end) write_bits(w, read_bits(c, 1), 1);
    c.pos = core_end;
    while (c.pos < c.bits) write_bits(w, read_bits(c, 1), 1);
    return w.out;
}

}  // namespace

const char *audio_object_type_name(int t) {
    switch (t) {
    case 1: return "AAC Main";
    case 2: return "AAC LC";
    case 3: return "AAC SSR";
    case 4: return "AAC LTP";
    case 5: return "SBR, HE-AAC";
    case 6: return "AAC Scalable";
    case 7: return "TwinVQ";
    case 8: return "CELP";
    case 9: return "HVXC";
    case 17: return "ER AAC LC";
    case 19: return "ER AAC LTP";
    case 20: return "ER AAC Scalable";
    case 22: return "ER BSAC";
    case 23: return "ER AAC LD";
    case 29: return "PS, HE-AACv2";
    case 32: return "MPEG-1/2 Layer 1";
    case 33: return "MPEG-1/2 Layer 2";
    case 34: return "MPEG-1/2 Layer 3";
    case 39: return "ER AAC ELD";
    case 42: return "USAC, xHE-AAC";
    default: return "";
    }
}

bool check_audio_coding(std::vector<uint8_t> &asc, AudioCoding &audio, std::string &error) {
    audio = AudioCoding{};
    BitCursor c{asc.data(), asc.size() * 8};
    audio.object_type = audio.core_object_type = read_object_type(c);
    const size_t rate_start = c.pos;
    skip_rate(c);
    const auto channel_configuration = static_cast<int>(read_bits(c, 4));
    const size_t rate_end = c.pos;
    audio.sbr = audio.object_type == 5 || audio.object_type == 29;
    audio.ps = audio.object_type == 29;
    if (audio.sbr) {
        skip_rate(c);  // the extension's (output) rate
        audio.core_object_type = read_object_type(c);
    }
    if (c.over || !is_aac_core(audio.core_object_type)) {
        const int shown = c.over ? audio.object_type : audio.core_object_type;
        const std::string name = audio_object_type_name(shown);
        error = c.over ? "the AudioSpecificConfig is cut short"
                       : "unsupported audio object type " + std::to_string(shown) + (name.empty() ? "" : " (" + name + ")") +
                             ": only AAC-LC and the AAC-LC core of HE-AAC are decoded";
        return false;
    }
    if (audio.sbr) asc = core_config(asc, audio.core_object_type, rate_start, rate_end, c.pos);
    else {
        const int said = sbr_sync_extension(c, channel_configuration);
        audio.sbr = said == 1;
        audio.sbr_denied = said == 0;
    }
    return true;
}

bool parse_esds(ByteView esds_box, EsdsConfig &config, std::string &error) {
    static const uint8_t type[4] = {'e', 's', 'd', 's'};
    Cursor c{esds_box.data, esds_box.size};
    const uint8_t *b;
    Cursor es, dcd;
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
