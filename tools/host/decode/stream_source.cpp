#include "host/decode/stream_source.h"

#include "host/containers/adts.h"
#include "host/containers/audio_config.h"
#include "host/containers/esds.h"
#include "host/containers/flv.h"
#include "host/containers/id3.h"
#include "host/containers/loas.h"
#include "host/containers/matroska.h"
#include "host/containers/mpegts.h"
#include "host/decode/messages.h"

namespace vedover::host {

namespace {

// Opens the decoder on the esds of the track a container reader filled in.
SourceResult open_track(StreamSource &source, std::string &error) {
    EsdsConfig config;
    const ByteView box{source.track.esds_box.data(), source.track.esds_box.size()};
    if (!parse_esds(box, config, error) || !check_audio_coding(config.audio_specific_config, source.coding, error))
        return SourceResult::CannotOpen;
    ContainerInfo &c = source.container;
    if (c.chosen_track >= 0 && static_cast<size_t>(c.chosen_track) < c.tracks.size()) {
        AudioTrackInfo &t = c.tracks[static_cast<size_t>(c.chosen_track)];
        const AudioTrackInfo stated = aac_track_info(config.audio_specific_config);
        if (t.sample_rate == 0) t.sample_rate = stated.sample_rate;
        if (t.channels == 0) t.channels = stated.channels;
    }
    source.esds = canonical_esds(config);
    if (!open_decoder(source.decoder, source.esds.data(), source.esds.size(), false, source.warning)) {
        error = source.warning;
        source.warning.clear();
        return SourceResult::CannotOpen;
    }
    return SourceResult::Ok;
}

// Reads audio track `wanted` (-1: the first AAC one) with the container's track list.
bool read_mp4_audio(StreamSource &source, int wanted, std::string &error) {
    source.container = ContainerInfo{};
    source.container.name = "mp4";
    source.container.wanted_track = wanted;
    source.track = Mp4Track{};
    return read_mp4_track(source.file, source.track, error, &source.container);
}

// Tracks are numbered from 1 where the user sees them.
bool check_track_number(const ContainerInfo &container, int track, std::string &error) {
    const int count = static_cast<int>(container.tracks.size());
    if (track < count && container.tracks[static_cast<size_t>(track)].is_aac) return true;
    error = track < count ? "audio track " + std::to_string(track + 1) + " is not AAC"
                          : "no audio track " + std::to_string(track + 1) + " (the file has " + std::to_string(count) + ")";
    return false;
}

// The track asked for, or else the first AAC track the decoder opens.
SourceResult open_mp4(StreamSource &source, std::string &error, int track) {
    if (!read_mp4_audio(source, -1, error)) return SourceResult::CannotRead;
    if (track >= 0) {
        if (!check_track_number(source.container, track, error)) return SourceResult::CannotOpen;
        if (track != source.container.chosen_track && !read_mp4_audio(source, track, error))
            return SourceResult::CannotRead;
        return open_track(source, error);
    }
    SourceResult result = open_track(source, error);
    const std::string first_error = error;
    for (int next = source.container.chosen_track + 1; result != SourceResult::Ok; ++next) {
        if (next >= static_cast<int>(source.container.tracks.size())) {
            error = first_error;
            return result;
        }
        std::string ignored;
        if (source.container.tracks[static_cast<size_t>(next)].is_aac && read_mp4_audio(source, next, ignored))
            result = open_track(source, ignored);
    }
    return result;
}

// A container of access units read from the stream's current position to its end.
SourceResult open_stream_container(StreamSource &source, std::string &error) {
    bool ok = false;
    switch (source.kind) {
    case ContainerKind::MpegTs: ok = read_mpegts(source.stream, source.track, source.container, error); break;
    case ContainerKind::Loas: ok = read_loas_file(source.stream, source.track, source.container, error); break;
    case ContainerKind::Matroska: ok = read_matroska(source.stream, source.track, source.container, error); break;
    case ContainerKind::Flv: ok = read_flv(source.stream, source.track, source.container, error); break;
    default: break;
    }
    if (!ok || !check_track_coverage(source.track, error)) return SourceResult::CannotRead;
    return open_track(source, error);
}

bool open_raw_window(StreamSource &source) {
    return open_decoder(source.decoder, window_data(source.stream), window_size(source.stream), true, source.warning);
}

// Junk or a tag in front of an ADTS stream: try again from the first frame.
bool open_after_prefix(StreamSource &source) {
    const size_t at = find_first_adts_frame(window_data(source.stream), window_size(source.stream));
    if (at == NO_SYNC || at == 0) return false;
    // a prefix that is a run of frames like the first one, their headers damaged, is damage
    source.prefix_lost_frames = count_damaged_adts_frames(window_data(source.stream), at, window_data(source.stream) + at);
    source.skipped_prefix = skip_stream_bytes(source.stream, at);
    fill_stream_buffer(source.stream, OPEN_CHUNK_SIZE);
    return open_raw_window(source);
}

SourceResult open_raw(StreamSource &source, std::string &error) {
    if (window_size(source.stream) == 0) {
        error = source.stream.error.empty() ? "empty input" : source.stream.error;
        return source.stream.error.empty() ? SourceResult::CannotOpen : SourceResult::CannotRead;
    }
    if (open_raw_window(source)) return SourceResult::Ok;
    error = source.warning;
    source.warning.clear();
    if (open_after_prefix(source)) return SourceResult::Ok;
    source.warning.clear();
    return SourceResult::CannotOpen;
}

// ID3v2 tags (cover art can make them large) in front of a raw stream.
void skip_id3_tags(StreamSource &source) {
    for (;;) {
        const size_t n = fill_stream_buffer(source.stream, ID3V2_HEADER_SIZE);
        const uint64_t size = id3v2_tag_size(window_data(source.stream), n);
        if (size == 0) break;
        source.tag_bytes += skip_stream_bytes(source.stream, size);
    }
    fill_stream_buffer(source.stream, OPEN_CHUNK_SIZE);
}

// A raw stream is its one track.
void describe_raw_stream(StreamSource &source) {
    const StreamInfo &info = source.decoder.info;
    source.container.name = info.format == STREAM_ADIF ? "adif" : "adts";
    source.container.tracks = {AudioTrackInfo{"aac", true, info.sample_rate, info.channels}};
    source.container.chosen_track = 0;
}

}  // namespace

ContainerKind detect_container(const uint8_t *head, size_t n) {
    if (looks_like_mp4(head, n)) return ContainerKind::Mp4;
    if (looks_like_mpegts(head, n)) return ContainerKind::MpegTs;
    if (looks_like_loas(head, n)) return ContainerKind::Loas;
    if (looks_like_matroska(head, n)) return ContainerKind::Matroska;
    if (looks_like_flv(head, n)) return ContainerKind::Flv;
    return ContainerKind::Raw;
}

SourceResult open_source(EntryPoint entry, const std::string &path, StreamSource &source, std::string &error,
                         int track) {
    source.decoder.entry = entry;
    if (!open_input(path, source.file, error)) return SourceResult::CannotRead;
    init_stream_buffer(source.stream, source.file.fd, OPEN_CHUNK_SIZE);
    const size_t n = fill_stream_buffer(source.stream, OPEN_CHUNK_SIZE);
    source.kind = looks_like_mp4(window_data(source.stream), n) ? ContainerKind::Mp4 : ContainerKind::Raw;
    if (source.kind == ContainerKind::Raw) {
        skip_id3_tags(source);
        source.kind = detect_container(window_data(source.stream), window_size(source.stream));
    }
    source.is_mp4 = source.kind != ContainerKind::Raw;
    SourceResult result = source.kind == ContainerKind::Mp4   ? open_mp4(source, error, track)
                          : source.kind == ContainerKind::Raw ? open_raw(source, error)
                                                              : open_stream_container(source, error);
    if (result == SourceResult::Ok && !source.is_mp4) describe_raw_stream(source);
    // only MP4 files offer a choice; other inputs have their one track
    if (result == SourceResult::Ok && source.kind != ContainerKind::Mp4 && track >= 0 &&
        track != source.container.chosen_track) {
        error = "no audio track " + std::to_string(track + 1) + " to choose (tracks are chosen in MP4 files)";
        result = SourceResult::CannotOpen;
    }
    if (result != SourceResult::Ok) error = (path == "-" ? "standard input" : path) + ": " + plain_message(error);
    return result;
}

void close_source(StreamSource &source) {
    close_decoder(source.decoder);
    close_input(source.file);
}

}  // namespace vedover::host
