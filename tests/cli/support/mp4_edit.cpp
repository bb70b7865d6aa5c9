// SPDX-License-Identifier: BSD-2-Clause
#include "support/mp4_edit.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testmp4 {

namespace {

// Big-endian, as MP4 stores its numbers. The checked at() turns a truncated file into an exception
// instead of a read past the end.
uint32_t get32(const Bytes &b, size_t at) {
    return uint32_t{b.at(at)} << 24 | uint32_t{b.at(at + 1)} << 16 | uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}
void set32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint64_t get64(const Bytes &b, size_t at) { return uint64_t{get32(b, at)} << 32 | get32(b, at + 4); }
void set64(Bytes &b, size_t at, uint64_t v) {
    set32(b, at, static_cast<uint32_t>(v >> 32));
    set32(b, at + 4, static_cast<uint32_t>(v));
}
// The type follows the 4-byte size. Only its first byte is range-checked, so the caller must know
// that the whole 8-byte header is there.
std::string type_at(const Bytes &b, size_t at) { return std::string(reinterpret_cast<const char *>(&b.at(at + 4)), 4); }

// Where the children of a box start: past its header and, for the sample description
// and the audio sample entry, past their fixed fields.
size_t children_start(const Bytes &b, size_t box) {
    const std::string t = type_at(b, box);
    // 8 bytes of header, 4 of version and flags, 4 of entry count.
    if (t == "stsd") return box + 16;
    // 8 bytes of header and 28 of fixed audio sample entry fields.
    if (t == "mp4a") return box + 36;
    return box + 8;
}

// Walks sibling boxes by their sizes and finds the first of the type; `found` is written only on
// success.
bool find_in(const Bytes &b, size_t from, size_t end, const std::string &type, size_t &found) {
    for (size_t at = from; at + 8 <= end;) {
        const size_t size = get32(b, at);
        // A size below 8 cannot cover its own header, and 0 would keep the loop in place. The
        // special sizes 0 (to the end of the file) and 1 (a 64-bit size follows) therefore end the
        // search as well.
        if (size < 8 || at + size > end) return false;
        if (type_at(b, at) == type) {
            found = at;
            return true;
        }
        at += size;
    }
    return false;
}

// Every stco/co64 box of every track.
std::vector<size_t> chunk_offset_boxes(const Bytes &b) {
    std::vector<size_t> out;
    Located moov;
    if (!locate(b, {"moov"}, moov)) return out;
    for (size_t at = moov.offset + 8; at + 8 <= moov.offset + moov.size; at += get32(b, at)) {
        if (get32(b, at) < 8) break;
        // The loop still advances by the box size on `continue`, so other boxes and tracks without
        // a sample table are just passed over.
        if (type_at(b, at) != "trak") continue;
        size_t mdia, minf, stbl, table;
        if (!find_in(b, at + 8, at + get32(b, at), "mdia", mdia) ||
            !find_in(b, mdia + 8, mdia + get32(b, mdia), "minf", minf) ||
            !find_in(b, minf + 8, minf + get32(b, minf), "stbl", stbl))
            continue;
        for (const char *t : {"stco", "co64"})
            if (find_in(b, stbl + 8, stbl + get32(b, stbl), t, table)) out.push_back(table);
    }
    return out;
}

// Adds `delta` to the chunk offsets at or after `from`, a position in the layout before the edit.
// The tables are found by walking the edited file, so its box sizes must already be right.
void shift_chunk_offsets(Bytes &b, size_t from, int64_t delta) {
    for (const size_t box : chunk_offset_boxes(b)) {
        const bool wide = type_at(b, box) == "co64";
        const uint32_t count = get32(b, box + 12);
        for (uint32_t i = 0; i < count; ++i) {
            // The entries follow the count at byte 12; they are 8 bytes wide in co64 and 4 in
            // stco.
            const size_t at = box + 16 + i * (wide ? 8u : 4u);
            const uint64_t v = wide ? get64(b, at) : get32(b, at);
            if (v < from) continue;
            const uint64_t moved = static_cast<uint64_t>(static_cast<int64_t>(v) + delta);
            if (wide) set64(b, at, moved);
            else set32(b, at, static_cast<uint32_t>(moved));
        }
    }
}

}  // namespace

Bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool locate(const Bytes &file, const std::vector<std::string> &path, Located &box) {
    box = Located{};
    size_t from = 0, end = file.size();
    for (size_t i = 0; i < path.size(); ++i) {
        size_t at;
        if (!find_in(file, from, end, path[i], at)) return false;
        // Every box on the path but the last is an ancestor, outermost first: moov, trak, mdia
        // gives moov and trak. splice later resizes exactly these.
        if (i + 1 < path.size()) box.ancestors.push_back(at);
        box.offset = at;
        box.size = get32(file, at);
        from = children_start(file, at);
        end = at + box.size;
    }
    return !path.empty();
}

Bytes make_box(const std::string &type, const Bytes &payload) {
    // The size counts its own 8 header bytes, so an empty payload gives 8.
    const auto size = static_cast<uint32_t>(payload.size() + 8);
    Bytes box = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                 static_cast<uint8_t>(size)};
    for (size_t i = 0; i < 4; ++i) box.push_back(static_cast<uint8_t>(type.at(i)));
    for (const uint8_t b : payload) box.push_back(b);
    return box;
}

Bytes make_edts(uint32_t segment_duration, int32_t media_time) {
    // Version 0 layout: 4 bytes of version and flags, 4 of entry count, then one 12-byte entry.
    // With headers, elst is 28 bytes and edts 36.
    Bytes elst(20, 0);
    set32(elst, 4, 1);  // one entry
    set32(elst, 8, segment_duration);
    // The cast keeps the bit pattern, so -1, which marks an empty edit, is stored as 0xFFFFFFFF.
    set32(elst, 12, static_cast<uint32_t>(media_time));
    set32(elst, 16, 0x00010000);  // rate 1.0
    return make_box("edts", make_box("elst", elst));
}

// Replaces `removed` bytes at `offset` and keeps sizes and chunk offsets in step. Putting 60 bytes
// in place of 100 at 400 makes delta -40: a chunk at 5000 moves to 4960, one at 300 stays.
void splice(Bytes &file, const Located &where, size_t offset, size_t removed, const Bytes &inserted) {
    const int64_t delta = static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(removed);
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(offset),
               file.begin() + static_cast<std::ptrdiff_t>(offset + removed));
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(offset), inserted.begin(), inserted.end());
    // Ancestors start before the edit, so their positions still hold. Their sizes must be mended
    // before the offsets are shifted, since that walk relies on them.
    for (const size_t a : where.ancestors)
        set32(file, a, static_cast<uint32_t>(static_cast<int64_t>(get32(file, a)) + delta));
    // Runs after the insertion, so the offsets in a newly inserted stco or co64 are shifted too;
    // they have to be given for the old layout.
    shift_chunk_offsets(file, offset + removed, delta);
}

void replace_box(Bytes &file, const std::vector<std::string> &path, const Bytes &box) {
    Located at;
    if (!locate(file, path, at)) throw std::runtime_error("no box " + path.back());
    splice(file, at, at.offset, at.size, box);
}

// An empty replacement makes delta the negated box size, so everything behind it moves up.
void remove_box(Bytes &file, const std::vector<std::string> &path) { replace_box(file, path, {}); }

void insert_child(Bytes &file, const std::vector<std::string> &parent_path, const Bytes &box,
                  const std::string &after) {
    Located parent;
    if (!locate(file, parent_path, parent)) throw std::runtime_error("no box " + parent_path.back());
    // Without `after` the new box becomes the first child, past any fixed fields of the parent.
    size_t offset = children_start(file, parent.offset);
    if (!after.empty()) {
        size_t child;
        if (!find_in(file, offset, parent.offset + parent.size, after, child))
            throw std::runtime_error("no box " + after);
        offset = child + get32(file, child);
    }
    // locate lists only the boxes above the parent, but the parent grows as well.
    parent.ancestors.push_back(parent.offset);
    splice(file, parent, offset, 0, box);
}

void move_moov_first(Bytes &file) {
    Located moov, mdat;
    // A missing box, or a moov already in front, leaves the file unchanged without an error.
    if (!locate(file, {"moov"}, moov) || !locate(file, {"mdat"}, mdat) || moov.offset < mdat.offset) return;
    const Bytes box(file.begin() + static_cast<std::ptrdiff_t>(moov.offset),
                    file.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size));
    // moov lies behind mdat here, so erasing it does not move mdat and mdat.offset stays valid for
    // the insertion.
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(moov.offset),
               file.begin() + static_cast<std::ptrdiff_t>(moov.offset + moov.size));
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(mdat.offset), box.begin(), box.end());
    // The media data moves back by the length of moov: with mdat at 40 and a moov of 600 bytes, a
    // chunk at 48 is then at 648.
    shift_chunk_offsets(file, mdat.offset, static_cast<int64_t>(box.size()));
}

}  // namespace testmp4
