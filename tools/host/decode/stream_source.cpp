// SPDX-License-Identifier: BSD-2-Clause
#include "host/decode/stream_source.h"

#include "host/containers/adts.h"
#include "host/containers/audio_config.h"
#include "host/containers/esds.h"
#include "host/containers/id3.h"
#include "host/decode/messages.h"

namespace vedover::host {

namespace {

// Opens the decoder on the esds of the track a container reader filled in.
SourceResult open_track(StreamSource &source, std::string &error) {
    EsdsConfig config;
    const ByteView box{source.track.esds_box.data(), source.track.esds_box.size()};
    if (!parse_esds(box, config, error)) return SourceResult::CannotOpen;
    const std::vector<uint8_t> stored = config.audio_specific_config;
    if (!check_audio_coding(config.audio_specific_config, source.coding, error)) return SourceResult::CannotOpen;
    // a decoder asked for HE-AAC at the full rate reads the configuration as it is, SBR's rate and all
    if (source.decoder.accept_sbr && source.coding.sbr) config.audio_specific_config = stored;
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
bool read_container(StreamSource &source, int wanted, std::string &error) {
    source.container = ContainerInfo{};
    source.container.name = source.reader->name;
    source.container.wanted_track = wanted;
    source.track = Track{};
    ReaderInput input{source.file, source.stream};
    return source.reader->read(input, source.track, source.container, error);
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
SourceResult open_chosen_track(StreamSource &source, std::string &error, int track) {
    if (!read_container(source, -1, error)) return SourceResult::CannotRead;
    if (track >= 0) {
        if (!check_track_number(source.container, track, error)) return SourceResult::CannotOpen;
        if (track != source.container.chosen_track && !read_container(source, track, error))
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
        if (source.container.tracks[static_cast<size_t>(next)].is_aac && read_container(source, next, ignored))
            result = open_track(source, ignored);
    }
    return result;
}

// A container read once from the stream's current position to its end, for the track
// asked for or its first AAC track.
SourceResult open_container(StreamSource &source, std::string &error, int track) {
    if (source.reader->chooses_track) return open_chosen_track(source, error, track);
    const bool read = read_container(source, track, error);
    // a track asked for that is not there, or not AAC, is why the reader found none
    if (track >= 0 && !source.container.tracks.empty() && !check_track_number(source.container, track, error))
        return SourceResult::CannotOpen;
    if (!read) return SourceResult::CannotRead;
    return open_track(source, error);
}

bool open_raw_window(StreamSource &source) {
    return open_decoder(source.decoder, window_data(source.stream), window_size(source.stream), true, source.warning);
}

// The first frame that a second, agreeing header confirms, when it is not the first
// byte: the headers before it are damaged (NO_SYNC when there is none).
size_t first_confirmed_frame(const StreamSource &source) {
    const StreamBuffer &b = source.stream;
    const AdtsSearchResult r = find_adts_frame(window_data(b), window_size(b), 0, b.at_eof);
    return r.kind == AdtsSearch::Found && r.at > 0 ? r.at : NO_SYNC;
}

// Junk or a tag in front of an ADTS stream, or a first header damaged: try again from
// the first confirmed frame (else the first frame).
bool open_after_prefix(StreamSource &source) {
    size_t at = first_confirmed_frame(source);
    if (at == NO_SYNC) at = find_first_adts_frame(window_data(source.stream), window_size(source.stream));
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
    if (open_raw_window(source)) {
        // an ADTS header whose channel configuration says nothing (0, a damaged one when
        // the headers after it agree on another): open from the first confirmed one
        const bool unplaced = source.decoder.info.format != STREAM_ADIF && source.decoder.info.channels == 0;
        if (!unplaced || first_confirmed_frame(source) == NO_SYNC) return SourceResult::Ok;
        const std::string first_warning = source.warning;
        source.warning.clear();
        if (open_after_prefix(source)) return SourceResult::Ok;
        error = first_warning.empty() ? "the first ADTS header cannot be used" : first_warning;
        source.warning.clear();
        return SourceResult::CannotOpen;
    }
    error = source.warning;
    source.warning.clear();
    if (open_after_prefix(source)) return SourceResult::Ok;
    source.warning.clear();
    return SourceResult::CannotOpen;
}

// ID3v2 tags (cover art can make them large) in front of a raw stream: their text
// frames read into the container's tags, the rest skipped.
void skip_id3_tags(StreamSource &source) {
    std::vector<uint8_t> head;
    for (;;) {
        const size_t n = fill_stream_buffer(source.stream, ID3V2_HEADER_SIZE);
        const uint64_t size = id3v2_tag_size(window_data(source.stream), n);
        if (size == 0) break;
        const uint64_t start = source.stream.position;
        if (read_stream_exact(source.stream, static_cast<size_t>(std::min<uint64_t>(size, ID3V2_READ_LIMIT)), head))
            read_id3v2_tags(head.data(), head.size(), source.container.tags);
        skip_stream_bytes(source.stream, size - (source.stream.position - start));
        source.tag_bytes += source.stream.position - start;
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

SourceResult open_source(EntryPoint entry, const std::string &path, StreamSource &source, std::string &error,
                         int track) {
    source.decoder.entry = entry;
    if (!open_input(path, source.file, error)) return SourceResult::CannotRead;
    init_stream_buffer(source.stream, source.file.fd, OPEN_CHUNK_SIZE);
    const size_t n = fill_stream_buffer(source.stream, OPEN_CHUNK_SIZE);
    source.reader = find_reader(window_data(source.stream), n, true);
    if (source.reader == nullptr) {
        skip_id3_tags(source);
        source.reader = find_reader(window_data(source.stream), window_size(source.stream), false);
    }
    SourceResult result = in_access_units(source) ? open_container(source, error, track) : open_raw(source, error);
    if (result == SourceResult::Ok && !in_access_units(source)) describe_raw_stream(source);
    // a raw stream is its one track
    if (result == SourceResult::Ok && track >= 0 && !check_track_number(source.container, track, error))
        result = SourceResult::CannotOpen;
    if (result != SourceResult::Ok) error = (path == "-" ? "standard input" : path) + ": " + plain_message(error);
    return result;
}

bool reopen_decoder(StreamSource &source, std::string &error) {
    close_decoder(source.decoder);
    std::string warning;
    const bool ok = in_access_units(source)
                        ? open_decoder(source.decoder, source.esds.data(), source.esds.size(), false, warning)
                        : open_decoder(source.decoder, window_data(source.stream), window_size(source.stream), true, warning);
    if (!ok) error = warning;
    return ok;
}

void close_source(StreamSource &source) {
    close_decoder(source.decoder);
    close_input(source.file);
}

}  // namespace vedover::host
