#include "host/containers/mp4/mp4_tags.h"

#include <string>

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

}  // namespace

void read_mp4_tags(ByteView moov_body, std::vector<ContainerTag> &tags) {
    Box meta, ilst;
    if (!find_path(moov_body, {fourcc("udta"), fourcc("meta")}, meta) ||
        !find_child(meta_children(meta), fourcc("ilst"), ilst))
        return;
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
