// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/mp4/mp4.h"

#include <algorithm>

#include "host/containers/audio_config.h"
#include "host/containers/counted.h"
#include "host/containers/esds.h"
#include "host/containers/mp4/mp4_box.h"
#include "host/containers/mp4/mp4_fragments.h"
#include "host/containers/mp4/mp4_tags.h"
#include "host/containers/mp4/sample_table.h"

namespace vedover::host {

namespace {

// A moov larger than this is not a real audio file's.
constexpr uint64_t MAX_MOOV_SIZE = uint64_t{256} << 20;

// Four printable characters, as every box type is.
bool is_box_type(uint32_t type) {
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t c = type >> shift & 0xFF;
        if (c < 0x20 || c > 0x7E) return c == 0xA9 && shift == 24;  // (C) item types
    }
    return true;
}

bool is_top_level_type(uint32_t type) {
    for (const uint32_t t : {fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("free"), fourcc("skip"),
                             fourcc("wide"), fourcc("pdin"), fourcc("uuid"), fourcc("styp"), fourcc("sidx"),
                             fourcc("moof")})
        if (type == t) return true;
    return false;
}

// Timescale and duration of an mvhd or mdhd box (both versions).
bool read_header_times(const Box &box, uint32_t &timescale, uint64_t &duration) {
    const ByteView b = box.body;
    const bool v1 = full_box_version(box) == 1;
    if (b.size < (v1 ? 32u : 20u)) return false;
    timescale = be32(b.data + (v1 ? 20 : 12));
    duration = v1 ? be64(b.data + 24) : be32(b.data + 16);
    return timescale != 0;
}

uint32_t read_track_id(ByteView trak) {
    Box tkhd;
    if (!find_child(trak, fourcc("tkhd"), tkhd)) return 0;
    const size_t at = full_box_version(tkhd) == 1 ? 20 : 12;
    return tkhd.body.size >= at + 4 ? be32(tkhd.body.data + at) : 0;
}

// The first non-empty edit; an empty edit (media_time -1) only delays presentation.
Edit read_edit_list(ByteView trak) {
    Box elst;
    Edit edit;
    if (!find_path(trak, {fourcc("edts"), fourcc("elst")}, elst) || elst.body.size < 8) return edit;
    const bool v1 = full_box_version(elst) == 1;
    const size_t entry_size = v1 ? 20 : 12;
    const uint64_t count = std::min<uint64_t>(be32(elst.body.data + 4), (elst.body.size - 8) / entry_size);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *p = elst.body.data + 8 + i * entry_size;
        const int64_t media_time = v1 ? static_cast<int64_t>(be64(p + 8)) : static_cast<int32_t>(be32(p + 4));
        if (media_time < 0) continue;
        edit = Edit{true, media_time, v1 ? be64(p) : be32(p)};
        break;
    }
    return edit;
}

// Child boxes of an audio sample entry start after its fixed fields, whose length
// depends on the (QuickTime) sound description version.
ByteView sample_entry_children(const Box &entry) {
    if (entry.body.size < 28) return ByteView{};
    const uint32_t version = be16(entry.body.data + 8);
    const size_t skip = version == 1 ? 44 : version == 2 ? 64 : 28;
    if (entry.body.size < skip) return ByteView{};
    return ByteView{entry.body.data + skip, entry.body.size - skip};
}

bool find_esds_box(const Box &mp4a, Box &esds) {
    const ByteView children = sample_entry_children(mp4a);
    return find_child(children, fourcc("esds"), esds) || find_path(children, {fourcc("wave"), fourcc("esds")}, esds);
}

bool find_esds(const Box &mp4a, std::vector<uint8_t> &esds_box) {
    Box esds;
    if (!find_esds_box(mp4a, esds)) return false;
    esds_box.assign({'e', 's', 'd', 's'});
    esds_box.insert(esds_box.end(), esds.body.data, esds.body.data + esds.body.size);
    return true;
}

// The track's first sample entry.
bool first_sample_entry(ByteView stbl, Box &entry) {
    Box stsd;
    if (!find_child(stbl, fourcc("stsd"), stsd) || stsd.body.size < 8) return false;
    ByteView rest{stsd.body.data + 8, stsd.body.size - 8};
    size_t base = 0;
    return next_box(rest, base, entry);
}

bool find_mp4a(ByteView stbl, Box &mp4a) { return first_sample_entry(stbl, mp4a) && mp4a.type == fourcc("mp4a"); }

bool is_sound_track(ByteView trak) {
    Box hdlr;
    return find_path(trak, {fourcc("mdia"), fourcc("hdlr")}, hdlr) && hdlr.body.size >= 12 &&
           be32(hdlr.body.data + 8) == fourcc("soun");
}

std::string fourcc_text(uint32_t type) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>(type >> shift);
        s.push_back(c >= 32 && c < 127 ? c : '?');
    }
    return s;
}

// The entry of the track list for a sound track.
void list_sound_track(ByteView trak, ContainerInfo &info) {
    Box stbl, entry;
    AudioTrackInfo t;
    if (find_path(trak, {fourcc("mdia"), fourcc("minf"), fourcc("stbl")}, stbl) &&
        first_sample_entry(stbl.body, entry)) {
        t.codec = fourcc_text(entry.type);
        if (entry.body.size >= 28) {
            t.channels = static_cast<int>(be16(entry.body.data + 16));
            t.sample_rate = static_cast<int>(be32(entry.body.data + 24) >> 16);
        }
    }
    std::vector<uint8_t> esds;
    EsdsConfig config;
    std::string ignored;
    if (entry.type == fourcc("mp4a") && find_esds(entry, esds) &&
        parse_esds(ByteView{esds.data(), esds.size()}, config, ignored)) {
        const int oti = config.object_type_indication;
        t.is_aac = oti == 0x40 || (oti >= 0x66 && oti <= 0x68);
        if (t.is_aac) {
            const AudioTrackInfo aac = aac_track_info(config.audio_specific_config);
            t.codec = aac.codec;
            if (aac.sample_rate > 0) t.sample_rate = aac.sample_rate;
            if (aac.channels > 0) t.channels = aac.channels;
        } else if (oti == 0x69 || oti == 0x6B) {
            t.codec = "mp3";
        }
    }
    info.tracks.push_back(t);
}

bool read_trak(ByteView trak, uint64_t file_size, Track &track, std::string &error) {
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
    track.track_id = read_track_id(trak);
    track.edit = read_edit_list(trak);
    SampleTable table;
    if (!build_sample_table(stbl.body, file_size, table, error)) return false;
    track.samples = std::move(table.samples);
    track.claimed_samples = table.claimed;
    return true;
}

// Top-level boxes of the file, one at a time, each strictly after the last and inside
// the file.
struct FileBoxWalk {
    const InputFile &file;
    uint64_t offset = 0;
    bool cut = false;  // the last box header read runs past the end of the file
};

bool next_file_box(FileBoxWalk &walk, BoxHeader &header, uint64_t &size) {
    const uint64_t file_size = static_cast<uint64_t>(walk.file.size);
    if (walk.offset >= file_size) return false;
    uint8_t head[16];
    const int64_t got = read_at(walk.file, walk.offset, head, sizeof head);
    if (got < 8 || !parse_box_header(head, static_cast<size_t>(got), header)) return false;
    const uint64_t remaining = file_size - walk.offset;
    size = header.size != 0 ? header.size : remaining;
    if (size > remaining) {
        walk.cut = true;
        size = remaining;
    }
    return true;
}

// Reads the moov box of the file into `moov` (its body only).
bool load_moov(const InputFile &file, std::vector<uint8_t> &moov, std::string &error) {
    FileBoxWalk walk{file};
    BoxHeader header;
    uint64_t size = 0;
    for (; next_file_box(walk, header, size); walk.offset += size) {
        if (header.type != fourcc("moov")) continue;
        if (walk.cut || size > MAX_MOOV_SIZE) break;
        moov.resize(static_cast<size_t>(size - header.header_size));
        if (read_at(file, walk.offset + header.header_size, moov.data(), moov.size()) ==
            static_cast<int64_t>(moov.size()))
            return true;
        break;
    }
    error = "no complete movie box (moov) in the file";
    return false;
}

// Boxes a fragmented file holds at its top level; any other type there is a damaged box.
bool is_fragment_level_type(uint32_t type) {
    for (const uint32_t t : {fourcc("mfra"), fourcc("meta"), fourcc("emsg"), fourcc("prft"), fourcc("ssix"),
                             fourcc("mvex"), fourcc("udta")})
        if (type == t) return true;
    return is_top_level_type(type);
}

// Reads a whole top-level box body of at most `limit` bytes; false when it cannot.
bool read_box_body(const InputFile &file, uint64_t offset, const BoxHeader &header, uint64_t size, uint64_t limit,
                   std::vector<uint8_t> &body) {
    if (size - header.header_size > limit) return false;
    body.resize(static_cast<size_t>(size - header.header_size));
    return read_at(file, offset + header.header_size, body.data(), body.size()) == static_cast<int64_t>(body.size());
}

// A segment index (sidx) of media references: where the fragments it lists end, and the
// presentation time they start at (in its own timescale).
struct SegmentIndex {
    bool present = false;
    uint32_t timescale = 0;
    uint64_t earliest = 0;
    uint64_t end = 0;  // file offset after the last fragment listed
    uint64_t duration = 0;  // of the fragments listed, in its timescale
};

void read_segment_index(const std::vector<uint8_t> &b, uint64_t box_end, SegmentIndex &index) {
    const bool v1 = !b.empty() && b[0] == 1;
    const size_t fixed = v1 ? 28 : 20;
    if (index.present || b.size() < fixed + 4) return;
    index.timescale = be32(b.data() + 8);
    index.earliest = v1 ? be64(b.data() + 12) : be32(b.data() + 12);
    uint64_t end = box_end + (v1 ? be64(b.data() + 20) : be32(b.data() + 16));
    const size_t count = be16(b.data() + fixed + 2);
    if (b.size() < fixed + 4 + 12 * count) return;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t reference = be32(b.data() + fixed + 4 + 12 * i);
        if ((reference & 0x80000000u) != 0) return;  // an index of indexes: not followed
        end += reference & 0x7FFFFFFFu;
        index.duration += be32(b.data() + fixed + 8 + 12 * i);
    }
    index.present = true;
    index.end = end;
}

// Movie fragments of `track_id` a fragment random access box (mfra) lists.
uint64_t listed_fragments(const std::vector<uint8_t> &mfra, uint32_t track_id) {
    size_t base = 0;
    Box tfra;
    ByteView rest{mfra.data(), mfra.size()};
    while (next_box(rest, base, tfra)) {
        if (tfra.type != fourcc("tfra") || tfra.body.size < 16 || be32(tfra.body.data + 4) != track_id) continue;
        return be32(tfra.body.data + 12);
    }
    return 0;
}

// What the walk over the fragments saw besides them.
struct FragmentWalk {
    FragmentReader reader;
    uint64_t referenced = 0;  // sample bytes of the last moof, which its mdat should hold
    bool after_moof = false;
    bool moov_samples = false;  // the moov's own table has samples: an mdat before any moof holds them
    SegmentIndex index;
    uint64_t listed = 0;      // fragments the mfra lists
};

// A box at the top level that is not a movie fragment: its media data, an index, or damage.
void note_top_box(FragmentWalk &w, const InputFile &file, const FileBoxWalk &walk, const BoxHeader &header,
                  uint64_t size) {
    Track &track = w.reader.track;
    const std::string at = std::to_string(walk.offset);
    const uint64_t body = size - header.header_size;
    if (header.type == fourcc("mdat") && w.reader.defaults.only_track) {
        if (w.after_moof && w.referenced == 0 && body > 0)  // a fragment whose run lost its count
            track.damage.push_back("the movie fragment before the media data at byte " + at + " lists no sample: its " +
                                   counted(body, "byte") + " are lost");
        else if (w.after_moof && w.referenced < body)  // unreferenced bytes lose no audio
            track.notes.push_back("the media data at byte " + at + " holds " + counted(body - w.referenced, "byte") +
                                  " that no sample of its movie fragment refers to");
        if (!w.after_moof && !(w.moov_samples && w.reader.fragments == 0)) {
            track.damage.push_back("the media data at byte " + at + " follows no movie fragment: its frames are lost");
            w.reader.lost_before = w.reader.lost_before || !w.reader.have_origin;
        }
    } else if (!is_fragment_level_type(header.type)) {
        track.damage.push_back("an unknown box at byte " + at + " (a damaged movie fragment?)");
        w.reader.lost_before = w.reader.lost_before || !w.reader.have_origin;
    }
    std::vector<uint8_t> b;
    if (header.type == fourcc("sidx") && !walk.cut && read_box_body(file, walk.offset, header, size, 1 << 20, b))
        read_segment_index(b, walk.offset + size, w.index);
    if (header.type == fourcc("mfra") && !walk.cut && read_box_body(file, walk.offset, header, size, 1 << 20, b))
        w.listed = listed_fragments(b, w.reader.defaults.track_id);
    w.after_moof = false;
}

// The size of a box at the top level; for the media data of a movie fragment whose size
// runs over a movie fragment right after the bytes its samples use (a damaged size, or
// 0 for "to the end of the file"), the size up to that fragment, told.
uint64_t media_data_size(FragmentWalk &w, const InputFile &file, const FileBoxWalk &walk, const BoxHeader &header,
                         uint64_t size) {
    if (header.type != fourcc("mdat") || !w.after_moof || !w.reader.defaults.only_track) return size;
    const uint64_t used = header.header_size + w.referenced;
    uint8_t next[8];
    if (used + sizeof next > size || read_at(file, walk.offset + used, next, sizeof next) != sizeof next ||
        be32(next + 4) != fourcc("moof") || be32(next) < 8)
        return size;
    w.reader.track.damage.push_back("the size of the media data at byte " + std::to_string(walk.offset) +
                                    " runs over the movie fragment after it");
    return used;
}

// What the indexes say is missing at the end.
void check_fragment_indexes(const FragmentWalk &w, uint64_t file_size, Track &track) {
    if (w.index.present && w.index.end > file_size)
        track.damage.push_back("the file is cut: its segment index (sidx) lists movie fragments to byte " +
                               std::to_string(w.index.end) + ", the file ends at " + std::to_string(file_size));
    // the fragments' durations, against what the fragments read hold (a frame to spare)
    const uint64_t listed = w.index.timescale > 0 && w.index.duration < (uint64_t{1} << 40)
                                ? w.index.duration * track.media_timescale / w.index.timescale
                                : 0;
    if (w.index.present && w.index.end <= file_size && listed >= track.media_duration + 1024)
        track.damage.push_back("the segment index (sidx) lists " + std::to_string(listed) +
                               " samples of movie fragments, the fragments hold " +
                               std::to_string(track.media_duration));
    if (w.listed > w.reader.fragments)
        track.damage.push_back("the fragment index (mfra) lists " + std::to_string(w.listed) +
                               " movie fragments of the track, " + std::to_string(w.reader.fragments) +
                               " are in the file");
}

// Samples of the movie fragments that follow the moov.
void read_movie_fragments(const InputFile &file, const FragmentDefaults &defaults, uint64_t declared_duration,
                          Track &track) {
    FileBoxWalk walk{file};
    BoxHeader header;
    uint64_t size = 0;
    std::vector<uint8_t> moof;
    FragmentWalk w{FragmentReader{defaults, static_cast<uint64_t>(file.size), track}, 0, false, false, {}, 0};
    w.reader.declared_duration = declared_duration;
    w.moov_samples = !track.samples.empty();
    bool whole = true;
    for (; next_file_box(walk, header, size); walk.offset += size) {
        if (!is_box_type(header.type)) break;
        if (w.index.present && !w.reader.have_origin && !w.reader.lost_before)
            w.reader.stated_origin = w.index.timescale == track.media_timescale ? w.index.earliest : 0;
        if (header.type != fourcc("moof")) {
            size = media_data_size(w, file, walk, header, size);
            note_top_box(w, file, walk, header, size);
            continue;
        }
        if (walk.cut || size > MAX_MOOF_SIZE) {
            track.damage.push_back("a movie fragment (moof) at byte " + std::to_string(walk.offset) +
                                   (walk.cut ? " is cut by the end of the file" : " is too large to read"));
            break;
        }
        moof.resize(static_cast<size_t>(size - header.header_size));
        const uint64_t bytes_before = w.reader.sample_bytes;
        if (read_at(file, walk.offset + header.header_size, moof.data(), moof.size()) !=
                static_cast<int64_t>(moof.size()) ||
            !read_fragment(w.reader, ByteView{moof.data(), moof.size()}, walk.offset)) {
            whole = false;
            break;
        }
        w.referenced = w.reader.sample_bytes - bytes_before;
        w.after_moof = true;
    }
    if (whole && (walk.offset < static_cast<uint64_t>(file.size) || walk.cut))
        track.damage.push_back("the file's boxes break at byte " + std::to_string(walk.offset) +
                               (walk.cut ? ": a box runs past the end of the file"
                                         : ": the movie fragments after it are not read"));
    check_fragment_indexes(w, static_cast<uint64_t>(file.size), track);
}

// The track's length as the moov declares it (mehd, else mvhd), in the media timescale;
// 0 when it declares none.
uint64_t declared_track_duration(ByteView moov_body, const Track &track) {
    uint64_t duration = 0;
    uint32_t timescale = 0;
    Box box;
    if (find_path(moov_body, {fourcc("mvex"), fourcc("mehd")}, box) && box.body.size >= 8)
        duration = full_box_version(box) == 1 && box.body.size >= 12 ? be64(box.body.data + 4) : be32(box.body.data + 4);
    if (duration == 0 && find_child(moov_body, fourcc("mvhd"), box)) read_header_times(box, timescale, duration);
    if (duration == 0 || track.movie_timescale == 0 || duration > (uint64_t{1} << 40)) return 0;
    return duration * track.media_timescale / track.movie_timescale;
}

}  // namespace

bool looks_like_mp4(const uint8_t *head, size_t n) {
    BoxHeader header;
    return parse_box_header(head, n, header) && is_top_level_type(header.type);
}

bool read_track_from_moov(ByteView moov_body, Track &track, std::string &error, uint64_t file_size,
                          ContainerInfo *info) {
    Box mvhd;
    uint64_t movie_duration = 0;
    if (!find_child(moov_body, fourcc("mvhd"), mvhd) ||
        !read_header_times(mvhd, track.movie_timescale, movie_duration)) {
        error = "missing or damaged movie header (mvhd)";
        return false;
    }
    if (info != nullptr) read_mp4_tags(moov_body, info->tags);
    size_t base = 0;
    Box trak;
    bool found = false;
    for (int index = 0; next_box(moov_body, base, trak) && error.empty();) {
        if (trak.type != fourcc("trak")) continue;
        const bool sound = is_sound_track(trak.body);
        if (sound && info != nullptr) list_sound_track(trak.body, *info);
        const bool wanted = info == nullptr || info->wanted_track < 0 || info->wanted_track == index;
        if (!found && sound && wanted && read_trak(trak.body, file_size, track, error)) {
            found = true;
            if (info != nullptr) info->chosen_track = index;
            read_itunes_gapless(moov_body, track.gapless_tag);
        }
        index += sound ? 1 : 0;
    }
    if (found || !error.empty()) return found;
    error = "no AAC audio track (mp4a) in the file";
    return false;
}

bool read_mp4_track(const InputFile &file, Track &track, std::string &error, ContainerInfo *info) {
    std::vector<uint8_t> moov;
    if (file.size < 0) {
        error = "an MP4 file must be read from a regular file, not a stream";
        return false;
    }
    if (!load_moov(file, moov, error)) return false;
    const ByteView body{moov.data(), moov.size()};
    if (!read_track_from_moov(body, track, error, static_cast<uint64_t>(file.size), info)) return false;
    FragmentDefaults defaults;
    if (read_fragment_defaults(body, track.track_id, defaults))
        read_movie_fragments(file, defaults, declared_track_duration(body, track), track);
    return check_track_coverage(track, error);
}

}  // namespace vedover::host
