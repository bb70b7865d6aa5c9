/*
 * Opens an input, collects its stream description, warnings, frame count and duration, and turns
 * them into text lines. The count and duration come from the sample table of a container track or
 * from a scan over the frames of an ADTS stream. For other raw streams both stay unknown, and
 * their lines are left out.
 */
#include "host/describe.h"

#include <algorithm>
#include <cstdio>

#include "host/adts.h"
#include "host/feeder.h"
#include "host/gapless.h"

namespace vedover::host {

namespace {

// Samples per channel that decoding with the edit list applied writes.
uint64_t trimmed_samples(const Mp4Track &track) {
    const TrimWindow window = edit_window(track);
    const uint64_t decoded = track.samples.size() * uint64_t{FRAME_SAMPLES};
    // The subtraction is unsigned, so a window that starts past the end must give 0 here instead
    // of wrapping. If 10240 samples decode and the window starts at 2112 with a count of 9000,
    // 8128 remain and the result is 8128.
    const uint64_t after_start = decoded > window.first ? decoded - window.first : 0;
    return std::min(window.count, after_start);
}

void describe_mp4(const Mp4Track &track, InputDescription &d) {
    d.known_frames = true;
    d.frames = track.samples.size();
    const uint64_t samples = track.edit.present ? trimmed_samples(track) : track.media_duration;
    // A timescale of 0 leaves the duration unknown and avoids dividing by it.
    d.known_duration = track.media_timescale != 0;
    if (d.known_duration) d.duration_seconds = static_cast<double>(samples) / track.media_timescale;
}

void describe_adts(StreamBuffer &stream, InputDescription &d) {
    const AdtsScan scan = scan_adts_frames(stream);
    d.known_frames = true;
    d.frames = scan.frames;
    // The rate found by the scan wins; the one reported by open is the fallback, so d.info must be
    // filled in before this call.
    const int rate = scan.sample_rate != 0 ? scan.sample_rate : d.info.sample_rate;
    d.known_duration = rate > 0;
    if (d.known_duration) d.duration_seconds = static_cast<double>(scan.frames * FRAME_SAMPLES) / rate;
}

const char *format_name(int32_t format) {
    switch (format) {
    case STREAM_ADIF: return "adif";
    case STREAM_ADTS: return "adts";
    case STREAM_ESDS: return "esds";
    default: return "unknown";
    }
}

std::string line(const char *key, long long value) { return std::string(key) + ": " + std::to_string(value); }

}  // namespace

SourceResult describe_input(EntryPoint entry, const std::string &path, InputDescription &d, std::string &error) {
    StreamSource source;
    const SourceResult result = open_source(entry, path, source, error);
    if (result == SourceResult::Ok) {
        // The results are copied into the description because the source is closed before
        // returning; when opening fails, the description stays as the caller passed it.
        d.info = source.decoder.info;
        d.warning = source.warning;
        d.damage = source.track.damage;
        d.container = source.container;
        if (source.is_mp4) describe_mp4(source.track, d);
        else if (d.info.format == STREAM_ADTS) describe_adts(source.stream, d);
    }
    // Runs after a failed open as well, so whatever open_source left in the source is released on
    // both paths.
    close_source(source);
    return result;
}

std::vector<std::string> description_lines(const InputDescription &d) {
    const StreamInfo &i = d.info;
    std::vector<std::string> lines = {
        std::string("format: ") + format_name(i.format), line("profile", i.profile), line("bit_rate", i.bit_rate),
        line("sample_rate", i.sample_rate), line("channels", i.channels), line("bits_per_sample", i.bits_per_sample),
        line("samples_per_frame", i.samples_per_frame), line("input_bytes_per_frame", i.input_bytes_per_frame),
        line("header_length", i.header_length)};
    if (!d.warning.empty()) lines.push_back("warning: " + d.warning);
    // Damage notes share the warning key, so that key can appear on several lines.
    for (const std::string &damage : d.damage) lines.push_back("warning: " + damage);
    if (d.known_frames) lines.push_back(line("frames", static_cast<long long>(d.frames)));
    if (d.known_duration) {
        char text[64];
        std::snprintf(text, sizeof text, "duration: %.3f s", d.duration_seconds);
        lines.push_back(text);
    }
    return lines;
}

}  // namespace vedover::host
