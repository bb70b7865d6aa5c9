/*
 * Reads the description of an AAC track out of an MP4 file without touching the audio data.
 * read_mp4_track walks the top-level boxes to load the moov body into memory, then
 * read_track_from_moov takes the movie timescale and tries each trak in turn until read_trak
 * accepts one. A trak that is not mp4a is passed over silently, while a damaged mp4a trak sets
 * `error` and ends the search. The empty or filled `error` string is therefore part of the control
 * flow between these functions.
 */
#include "host/mp4.h"

#include "host/mp4_box.h"
#include "host/sample_table.h"

namespace vedover::host {

namespace {

// A moov larger than this is not a real audio file's.
constexpr uint64_t MAX_MOOV_SIZE = uint64_t{256} << 20;

bool is_top_level_type(uint32_t type) {
    for (const uint32_t t : {fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("free"),
                             fourcc("skip"), fourcc("wide"), fourcc("pdin"), fourcc("uuid")})
        if (type == t) return true;
    return false;
}

// Timescale and duration of an mvhd or mdhd box (both versions).
bool read_header_times(const Box &box, uint32_t &timescale, uint64_t &duration) {
    const ByteView b = box.body;
    const bool v1 = full_box_version(box) == 1;
    // Version 1 widens both dates and the duration to 64 bits, so the fields end at 4 + 8 + 8 + 4
    // + 8 = 32 bytes instead of 4 + 4 + 4 + 4 + 4 = 20.
    if (b.size < (v1 ? 32u : 20u)) return false;
    timescale = be32(b.data + (v1 ? 20 : 12));
    duration = v1 ? be64(b.data + 24) : be32(b.data + 16);
    return timescale != 0;
}

// The first non-empty edit; an empty edit (media_time -1) only delays presentation.
Mp4Edit read_edit_list(ByteView trak) {
    Box elst;
    Mp4Edit edit;
    if (!find_path(trak, {fourcc("edts"), fourcc("elst")}, elst) || elst.body.size < 8) return edit;
    const bool v1 = full_box_version(elst) == 1;
    const size_t entry_size = v1 ? 20 : 12;
    const uint32_t count = be32(elst.body.data + 4);
    // The count comes from the file, so each entry must also fit the body: in version 0 the second
    // entry needs 8 + 2 x 12 = 32 bytes.
    for (uint32_t i = 0; i < count && 8 + (i + 1) * entry_size <= elst.body.size; ++i) {
        const uint8_t *p = elst.body.data + 8 + i * entry_size;
        // The 32-bit value goes through int32_t to keep its sign: 0xFFFFFFFF must become -1, not
        // 4294967295.
        const int64_t media_time = v1 ? static_cast<int64_t>(be64(p + 8)) : static_cast<int32_t>(be32(p + 4));
        if (media_time < 0) continue;
        edit = Mp4Edit{true, media_time, v1 ? be64(p) : be32(p)};
        break;
    }
    return edit;
}

// Child boxes of an audio sample entry start after its fixed fields, whose length
// depends on the (QuickTime) sound description version.
ByteView sample_entry_children(const Box &entry) {
    if (entry.body.size < 28) return ByteView{};
    const uint32_t version = be16(entry.body.data + 8);
    // Version 1 adds 16 bytes to the 28 fixed ones. A version 2 entry has 64 bytes before its
    // children.
    const size_t skip = version == 1 ? 44 : version == 2 ? 64 : 28;
    if (entry.body.size < skip) return ByteView{};
    return ByteView{entry.body.data + skip, entry.body.size - skip};
}

bool find_esds(const Box &mp4a, std::vector<uint8_t> &esds_box) {
    const ByteView children = sample_entry_children(mp4a);
    Box esds;
    // QuickTime files may nest the esds inside a wave box, so that place is tried second.
    if (!find_child(children, fourcc("esds"), esds) && !find_path(children, {fourcc("wave"), fourcc("esds")}, esds))
        return false;
    // The type is put back in front because the box body starts after it; Mp4Track::esds_box is
    // defined to begin with "esds".
    esds_box.assign({'e', 's', 'd', 's'});
    esds_box.insert(esds_box.end(), esds.body.data, esds.body.data + esds.body.size);
    return true;
}

// The track's first sample entry when it is AAC audio (mp4a).
bool find_mp4a(ByteView stbl, Box &mp4a) {
    Box stsd;
    if (!find_child(stbl, fourcc("stsd"), stsd) || stsd.body.size < 8) return false;
    // Skips version, flags and the entry count, 8 bytes in all. Only the first entry is looked at.
    const ByteView entries{stsd.body.data + 8, stsd.body.size - 8};
    size_t base = 0;
    ByteView rest = entries;
    return next_box(rest, base, mp4a) && mp4a.type == fourcc("mp4a");
}

// Returns false with `error` untouched when the trak is not an mp4a track; from the esds check on,
// a failure is a real error and sets it.
bool read_trak(ByteView trak, Mp4Track &track, std::string &error) {
    Box mdia, mdhd, stbl, mp4a;
    if (!find_child(trak, fourcc("mdia"), mdia) ||
        !find_path(mdia.body, {fourcc("minf"), fourcc("stbl")}, stbl) || !find_mp4a(stbl.body, mp4a))
        return false;
    if (!find_esds(mp4a, track.esds_box)) {
        error = "the mp4a sample entry has no esds box";
        return false;
    }
    if (!find_child(mdia.body, fourcc("mdhd"), mdhd) ||
        !read_header_times(mdhd, track.media_timescale, track.media_duration)) {
        error = "missing or damaged media header (mdhd)";
        return false;
    }
    track.edit = read_edit_list(trak);
    return build_sample_table(stbl.body, track.samples, error);
}

// Reads the moov box of the file into `moov` (its body only).
bool load_moov(const InputFile &file, std::vector<uint8_t> &moov, std::string &error) {
    uint64_t offset = 0;
    uint8_t head[16];
    for (;;) {
        // 16 bytes hold a header with a 64-bit size; near the end of the file a plain 8-byte
        // header is enough.
        const int64_t got = read_at(file, offset, head, sizeof head);
        BoxHeader header;
        if (got < 8 || !parse_box_header(head, static_cast<size_t>(got), header)) break;
        // Size 0 means that the box runs to the end of the file, which needs a known file size.
        const uint64_t size = header.size != 0 ? header.size : static_cast<uint64_t>(file.size) - offset;
        if (header.type == fourcc("moov")) {
            // Checked before the resize, so a damaged size field cannot ask for a huge allocation.
            if (size > MAX_MOOV_SIZE) break;
            moov.resize(static_cast<size_t>(size - header.header_size));
            if (read_at(file, offset + header.header_size, moov.data(), moov.size()) ==
                static_cast<int64_t>(moov.size()))
                return true;
            break;
        }
        if (header.size == 0) break;
        // Payloads are skipped, not read: after an ftyp of 32 bytes and an mdat of 1000000, the
        // next header is read at 1000032.
        offset += size;
    }
    error = "no complete movie box (moov) in the file";
    return false;
}

}  // namespace

bool looks_like_mp4(const uint8_t *head, size_t n) {
    BoxHeader header;
    return parse_box_header(head, n, header) && is_top_level_type(header.type);
}

bool read_track_from_moov(ByteView moov_body, Mp4Track &track, std::string &error) {
    Box mvhd;
    uint64_t movie_duration = 0;
    if (!find_child(moov_body, fourcc("mvhd"), mvhd) ||
        !read_header_times(mvhd, track.movie_timescale, movie_duration)) {
        error = "missing or damaged movie header (mvhd)";
        return false;
    }
    size_t base = 0;
    Box trak;
    while (next_box(moov_body, base, trak)) {
        if (trak.type == fourcc("trak") && read_trak(trak.body, track, error)) return true;
        // Tells a damaged track from one that is merely not AAC. `error` must be empty on entry,
        // or the search stops at the first trak that does not match.
        if (!error.empty()) return false;
    }
    error = "no AAC audio track (mp4a) in the file";
    return false;
}

bool read_mp4_track(const InputFile &file, Mp4Track &track, std::string &error) {
    std::vector<uint8_t> moov;
    if (file.size < 0) {
        error = "an MP4 file must be read from a regular file, not a stream";
        return false;
    }
    if (!load_moov(file, moov, error)) return false;
    return read_track_from_moov(ByteView{moov.data(), moov.size()}, track, error);
}

}  // namespace vedover::host
