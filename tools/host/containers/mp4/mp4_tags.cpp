// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/mp4/mp4_tags.h"

#include <cctype>
#include <string>
#include <string_view>

#include "host/containers/mp4/mp4_box.h"

namespace vedover::host {

namespace {

constexpr uint32_t COPYRIGHT_SIGN = 0xA9u << 24;

struct TagItem {
    uint32_t type;
    const char *key;
};

constexpr TagItem ITEMS[] = {
    {COPYRIGHT_SIGN | ('n' << 16 | 'a' << 8 | 'm'), "title"},
    {COPYRIGHT_SIGN | ('A' << 16 | 'R' << 8 | 'T'), "artist"},
    {COPYRIGHT_SIGN | ('a' << 16 | 'l' << 8 | 'b'), "album"},
    {COPYRIGHT_SIGN | ('d' << 16 | 'a' << 8 | 'y'), "date"},
    {fourcc("trkn"), "track"},
    {COPYRIGHT_SIGN | ('g' << 16 | 'e' << 8 | 'n'), "genre"},
    {COPYRIGHT_SIGN | ('c' << 16 | 'm' << 8 | 't'), "comment"},
};

// The children of a meta box: a full box in MP4 files, a plain one in QuickTime files.
ByteView meta_children(const Box &meta) {
    const ByteView b = meta.body;
    if (b.size >= 8 && be32(b.data + 4) == fourcc("hdlr")) return b;
    return b.size >= 4 ? ByteView{b.data + 4, b.size - 4} : ByteView{};
}

// The value of an item's data box: UTF-8 text, or the track number of trkn.
bool item_value(const Box &item, std::string &value) {
    Box data;
    if (!find_child(item.body, fourcc("data"), data) || data.body.size < 8) return false;
    const uint8_t *p = data.body.data + 8;
    const size_t n = data.body.size - 8;
    if (item.type == fourcc("trkn")) {
        if (n < 4) return false;
        value = std::to_string(be16(p + 2));
        if (n >= 6 && be16(p + 4) != 0) {  // (appended in two steps: GCC 12 warns falsely on a + b)
            value.push_back('/');
            value.append(std::to_string(be16(p + 4)));
        }
        return true;
    }
    value.assign(reinterpret_cast<const char *>(p), n);
    return !value.empty();
}

bool find_item_list(ByteView moov_body, Box &ilst) {
    Box meta;
    return find_path(moov_body, {fourcc("udta"), fourcc("meta")}, meta) &&
           find_child(meta_children(meta), fourcc("ilst"), ilst);
}

// The text after the version and flags of a mean or name box.
std::string_view full_box_text(const Box &box) {
    if (box.body.size < 4) return {};
    return {reinterpret_cast<const char *>(box.body.data + 4), box.body.size - 4};
}

// The UTF-8 value of a freeform ("----") item named `name` of mean `mean`.
bool freeform_value(const Box &item, std::string_view mean, std::string_view name, std::string &value) {
    Box m, n;
    if (item.type != fourcc("----") || !find_child(item.body, fourcc("mean"), m) ||
        !find_child(item.body, fourcc("name"), n) || full_box_text(m) != mean || full_box_text(n) != name)
        return false;
    return item_value(item, value);
}

// The next field of hex digits after spaces; false when there is none or it is too long.
bool next_hex_field(std::string_view &text, uint64_t &value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    size_t digits = 0;
    value = 0;
    for (; digits < text.size() && std::isxdigit(static_cast<unsigned char>(text[digits])) != 0; ++digits) {
        if (digits == 16) return false;
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[digits])));
        value = value << 4 | static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    text.remove_prefix(digits);
    return digits > 0 && (text.empty() || text.front() == ' ');
}

// " 00000000 DELAY PADDING VALID_SAMPLES ...": the first field is unused.
bool parse_itunes_gapless(std::string_view text, GaplessTag &tag) {
    uint64_t fields[4];
    for (uint64_t &f : fields)
        if (!next_hex_field(text, f)) return false;
    // each count within a day of audio at 192 kHz: anything larger is no real tag
    constexpr uint64_t LIMIT = uint64_t{192000} * 86400;
    if (fields[1] > LIMIT || fields[2] > LIMIT || fields[3] > LIMIT) return false;
    tag = GaplessTag{true, fields[1], fields[2], fields[3]};
    return true;
}

}  // namespace

bool read_itunes_gapless(ByteView moov_body, GaplessTag &tag) {
    Box ilst;
    if (!find_item_list(moov_body, ilst)) return false;
    ByteView rest = ilst.body;
    size_t base = 0;
    Box item;
    std::string value;
    while (next_box(rest, base, item))
        if (freeform_value(item, "com.apple.iTunes", "iTunSMPB", value)) return parse_itunes_gapless(value, tag);
    return false;
}

void read_mp4_tags(ByteView moov_body, std::vector<ContainerTag> &tags) {
    Box ilst;
    if (!find_item_list(moov_body, ilst)) return;
    ByteView rest = ilst.body;
    size_t base = 0;
    Box item;
    while (next_box(rest, base, item)) {
        std::string value;
        for (const TagItem &t : ITEMS)
            if (item.type == t.type && item_value(item, value)) tags.push_back(ContainerTag{t.key, value});
    }
}

}  // namespace vedover::host
