#include "host/containers/mp4/mp4.h"

#include <algorithm>

#include "host/containers/audio_config.h"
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

// Samples of the movie fragments that follow the moov.
void read_movie_fragments(const InputFile &file, const FragmentDefaults &defaults, Track &track) {
    FileBoxWalk walk{file};
    BoxHeader header;
    uint64_t size = 0;
    std::vector<uint8_t> moof;
    FragmentReader reader{defaults, static_cast<uint64_t>(file.size), track};
    uint64_t referenced = 0;  // sample bytes of the last moof, which its mdat should hold
    bool after_moof = false;
    for (; next_file_box(walk, header, size); walk.offset += size) {
        if (!is_box_type(header.type)) break;
        const bool moof_data = after_moof && header.type == fourcc("mdat") && defaults.only_track;
        after_moof = false;
        if (moof_data && referenced < size - header.header_size)
            track.damage.push_back("the media data at byte " + std::to_string(walk.offset) + " holds " +
                                   std::to_string(size - header.header_size - referenced) +
                                   " bytes that no sample of its movie fragment refers to");
        if (header.type != fourcc("moof")) continue;
        if (walk.cut || size > MAX_MOOF_SIZE) {
            track.damage.push_back("a movie fragment (moof) at byte " + std::to_string(walk.offset) +
                                   (walk.cut ? " is cut by the end of the file" : " is too large to read"));
            break;
        }
        moof.resize(static_cast<size_t>(size - header.header_size));
        const uint64_t bytes_before = reader.sample_bytes;
        if (read_at(file, walk.offset + header.header_size, moof.data(), moof.size()) !=
                static_cast<int64_t>(moof.size()) ||
            !read_fragment(reader, ByteView{moof.data(), moof.size()}, walk.offset))
            return;
        referenced = reader.sample_bytes - bytes_before;
        after_moof = true;
    }
    if (walk.offset < static_cast<uint64_t>(file.size) || walk.cut)
        track.damage.push_back("the file's boxes break at byte " + std::to_string(walk.offset) +
                               (walk.cut ? ": a box runs past the end of the file"
                                         : ": the movie fragments after it are not read"));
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
    if (read_fragment_defaults(body, track.track_id, defaults)) read_movie_fragments(file, defaults, track);
    return check_track_coverage(track, error);
}

}  // namespace vedover::host
