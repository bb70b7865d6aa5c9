#include "host/stream_source.h"

#include "host/adts.h"
#include "host/esds.h"
#include "host/messages.h"

namespace vedover::host {

namespace {

// Reads audio track `wanted` (-1: the first AAC one) with the container's track list.
bool read_mp4_audio(StreamSource &source, int wanted, std::string &error) {
    source.container = ContainerInfo{};
    source.container.name = "mp4";
    source.container.wanted_track = wanted;
    source.track = Mp4Track{};
    return read_mp4_track(source.file, source.track, error, &source.container);
}

SourceResult open_mp4_track(StreamSource &source, std::string &error) {
    EsdsConfig config;
    const ByteView box{source.track.esds_box.data(), source.track.esds_box.size()};
    if (!parse_esds(box, config, error)) return SourceResult::CannotOpen;
    source.esds = canonical_esds(config);
    if (!open_decoder(source.decoder, source.esds.data(), source.esds.size(), false, source.warning)) {
        error = source.warning;
        source.warning.clear();
        return SourceResult::CannotOpen;
    }
    return SourceResult::Ok;
}

bool check_track_number(const ContainerInfo &container, int track, std::string &error) {
    const int count = static_cast<int>(container.tracks.size());
    if (track < count && container.tracks[static_cast<size_t>(track)].is_aac) return true;
    error = track < count ? "audio track " + std::to_string(track) + " is not AAC"
                          : "no audio track " + std::to_string(track) + " (the file has " + std::to_string(count) + ")";
    return false;
}

// The track asked for, or else the first AAC track the decoder opens.
SourceResult open_mp4(StreamSource &source, std::string &error, int track) {
    if (!read_mp4_audio(source, -1, error)) return SourceResult::CannotRead;
    if (track >= 0) {
        if (!check_track_number(source.container, track, error)) return SourceResult::CannotOpen;
        if (track != source.container.chosen_track && !read_mp4_audio(source, track, error))
            return SourceResult::CannotRead;
        return open_mp4_track(source, error);
    }
    SourceResult result = open_mp4_track(source, error);
    const std::string first_error = error;
    for (int next = source.container.chosen_track + 1; result != SourceResult::Ok; ++next) {
        if (next >= static_cast<int>(source.container.tracks.size())) {
            error = first_error;
            return result;
        }
        std::string ignored;
        if (source.container.tracks[static_cast<size_t>(next)].is_aac && read_mp4_audio(source, next, ignored))
            result = open_mp4_track(source, ignored);
    }
    return result;
}

bool open_raw_window(StreamSource &source) {
    return open_decoder(source.decoder, window_data(source.stream), window_size(source.stream), true, source.warning);
}

// Junk or a tag in front of an ADTS stream: try again from the first frame.
bool open_after_prefix(StreamSource &source) {
    const size_t at = find_first_adts_frame(window_data(source.stream), window_size(source.stream));
    if (at == NO_SYNC || at == 0) return false;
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
    source.is_mp4 = looks_like_mp4(window_data(source.stream), n);
    SourceResult result = source.is_mp4 ? open_mp4(source, error, track) : open_raw(source, error);
    if (result == SourceResult::Ok && !source.is_mp4 && track > 0) {
        error = "no audio track " + std::to_string(track) + " (a raw stream has one)";
        result = SourceResult::CannotOpen;
    }
    if (result == SourceResult::Ok && !source.is_mp4) describe_raw_stream(source);
    if (result != SourceResult::Ok) error = (path == "-" ? "standard input" : path) + ": " + plain_message(error);
    return result;
}

bool reopen_decoder(StreamSource &source, const uint8_t *chunk, size_t size, std::string &error) {
    std::string warning;
    const bool ok = source.is_mp4 ? open_decoder(source.decoder, source.esds.data(), source.esds.size(), false, warning)
                                  : open_decoder(source.decoder, chunk, size, true, warning);
    if (!ok) error = warning;
    return ok;
}

void close_source(StreamSource &source) {
    close_decoder(source.decoder);
    close_input(source.file);
}

}  // namespace vedover::host
