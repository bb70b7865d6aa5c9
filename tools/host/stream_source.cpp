/*
 * Opens an audio input as MP4 or as a raw AAC stream and leaves a running decoder and a container
 * description in the source. open_source reads a first window and picks the path from it. The raw
 * path works on the shared stream buffer: it skips ID3 tags, opens the decoder on the window and,
 * if that fails, tries once more from the first ADTS frame. reopen_decoder depends on the `is_mp4`
 * and `esds` values stored by that first open.
 */
#include "host/stream_source.h"

#include "host/adts.h"
#include "host/esds.h"
#include "host/id3.h"
#include "host/messages.h"

namespace vedover::host {

namespace {

SourceResult open_mp4(StreamSource &source, std::string &error) {
    source.container.name = "mp4";
    if (!read_mp4_track(source.file, source.track, error, &source.container)) return SourceResult::CannotRead;
    EsdsConfig config;
    const ByteView box{source.track.esds_box.data(), source.track.esds_box.size()};
    if (!parse_esds(box, config, error)) return SourceResult::CannotOpen;
    // The decoder gets a descriptor rebuilt from the parsed values, not the file's own bytes. It
    // stays in the source for reopen_decoder.
    source.esds = canonical_esds(config);
    if (!open_decoder(source.decoder, source.esds.data(), source.esds.size(), false, source.warning)) {
        // open_decoder reports failures through the warning, so the text is moved and a failed
        // open leaves no warning behind.
        error = source.warning;
        source.warning.clear();
        return SourceResult::CannotOpen;
    }
    return SourceResult::Ok;
}

bool open_raw_window(StreamSource &source) {
    return open_decoder(source.decoder, window_data(source.stream), window_size(source.stream), true, source.warning);
}

// Junk or a tag in front of an ADTS stream: try again from the first frame.
bool open_after_prefix(StreamSource &source) {
    const size_t at = find_first_adts_frame(window_data(source.stream), window_size(source.stream));
    // A frame at 0 means the window just tried already began there, so a second attempt would see
    // the same bytes.
    if (at == NO_SYNC || at == 0) return false;
    source.skipped_prefix = skip_stream_bytes(source.stream, at);
    // Skipping used up part of the window, so it is filled again before the decoder sees it.
    fill_stream_buffer(source.stream, OPEN_CHUNK_SIZE);
    return open_raw_window(source);
}

SourceResult open_raw(StreamSource &source, std::string &error) {
    // An empty window is either the end of the input or a failed read; only the stream's error
    // text tells them apart.
    if (window_size(source.stream) == 0) {
        error = source.stream.error.empty() ? "empty input" : source.stream.error;
        return source.stream.error.empty() ? SourceResult::CannotOpen : SourceResult::CannotRead;
    }
    if (open_raw_window(source)) return SourceResult::Ok;
    // The first attempt's reason is the one reported. If the retry fails too, its own text is
    // discarded.
    error = source.warning;
    source.warning.clear();
    if (open_after_prefix(source)) return SourceResult::Ok;
    source.warning.clear();
    return SourceResult::CannotOpen;
}

// ID3v2 tags (cover art can make them large) in front of a raw stream.
void skip_id3_tags(StreamSource &source) {
    // Tags can follow one another, so the loop runs until the window no longer starts with one.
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
    // Valid only after a successful open, which fills in the decoder's info.
    const StreamInfo &info = source.decoder.info;
    source.container.name = info.format == STREAM_ADIF ? "adif" : "adts";
    source.container.tracks = {AudioTrackInfo{"aac", true, info.sample_rate, info.channels}};
    source.container.chosen_track = 0;
}

}  // namespace

SourceResult open_source(EntryPoint entry, const std::string &path, StreamSource &source, std::string &error) {
    source.decoder.entry = entry;
    if (!open_input(path, source.file, error)) return SourceResult::CannotRead;
    init_stream_buffer(source.stream, source.file.fd, OPEN_CHUNK_SIZE);
    const size_t n = fill_stream_buffer(source.stream, OPEN_CHUNK_SIZE);
    source.is_mp4 = looks_like_mp4(window_data(source.stream), n);
    if (!source.is_mp4) skip_id3_tags(source);
    const SourceResult result = source.is_mp4 ? open_mp4(source, error) : open_raw(source, error);
    if (result == SourceResult::Ok && !source.is_mp4) describe_raw_stream(source);
    if (result != SourceResult::Ok) error = (path == "-" ? "standard input" : path) + ": " + plain_message(error);
    return result;
}

bool reopen_decoder(StreamSource &source, const uint8_t *chunk, size_t size, std::string &error) {
    // A local warning leaves the one from the first open untouched; on success the new text is
    // dropped.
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
