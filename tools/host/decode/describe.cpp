// SPDX-License-Identifier: BSD-2-Clause
#include "host/decode/describe.h"

#include <algorithm>
#include <cstdio>

#include "host/containers/gapless.h"
#include "host/containers/id3.h"
#include "host/containers/readers.h"
#include "host/decode/feeder.h"
#include "host/decode/messages.h"
#include "host/output/json.h"
#include "host/output/speakers.h"

namespace vedover::host {

namespace {

// Frames of difference between what a track claims to last and what it holds that are
// more than priming and padding explain.
constexpr uint64_t CLAIM_SLACK_FRAMES = 4;

// Samples per channel that decoding with the edit list (or gapless tag) applied writes.
uint64_t trimmed_samples(const Track &track) {
    const TrimWindow window = edit_window(track);
    const uint64_t decoded = decoded_samples(track);
    const uint64_t after_start = decoded > window.first ? decoded - window.first : 0;
    return std::min(window.count, after_start);
}

int64_t average_bit_rate(uint64_t bytes, uint64_t frames, int sample_rate) {
    if (frames == 0 || sample_rate <= 0) return 0;
    const double seconds = static_cast<double>(frames * FRAME_SAMPLES) / sample_rate;
    return static_cast<int64_t>(static_cast<double>(bytes) * 8.0 / seconds + 0.5);
}

std::string seconds_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// The duration the track's header claims, beside what its frames hold, when the two
// differ by more than priming and padding.
void check_claimed_duration(const Track &track, InputDescription &d) {
    if (track.media_timescale == 0 || track.media_duration == 0 || d.info.sample_rate <= 0) return;
    const double claimed = static_cast<double>(track.media_duration) / track.media_timescale;
    const double held = static_cast<double>(decoded_samples(track)) / d.info.sample_rate;
    const double slack = static_cast<double>(CLAIM_SLACK_FRAMES * FRAME_SAMPLES) / d.info.sample_rate;
    if (claimed > held + slack || held > claimed + slack)
        d.damage.push_back("the track claims a duration of " + seconds_text(claimed) + "; its frames hold " +
                           seconds_text(held));
}

// Frames, duration and bit rate from the access units the file holds.
void describe_track(const Track &track, InputDescription &d) {
    d.known_frames = true;
    d.frames = track.samples.size();
    const int rate = d.info.sample_rate > 0 ? d.info.sample_rate : static_cast<int>(track.media_timescale);
    d.known_duration = rate > 0;
    if (d.known_duration) d.duration_seconds = static_cast<double>(trimmed_samples(track)) / rate;
    check_claimed_duration(track, d);
    uint64_t bytes = 0;
    for (const Sample &s : track.samples) bytes += s.size;
    d.bit_rate = average_bit_rate(bytes, d.frames, d.info.sample_rate);
}

void describe_adts(StreamBuffer &stream, InputDescription &d) {
    const AdtsScan scan = scan_adts_frames(stream);
    d.known_frames = true;
    d.frames = scan.frames;
    const int rate = scan.sample_rate != 0 ? scan.sample_rate : d.info.sample_rate;
    d.known_duration = rate > 0;
    if (d.known_duration) d.duration_seconds = static_cast<double>(scan.frames * FRAME_SAMPLES) / rate;
    d.bit_rate = average_bit_rate(scan.payload_bytes, scan.frames, rate);
    if (scan.truncation.cut) d.damage.push_back(truncation_warning(scan.truncation));
}

// Whether the probe goes on after `decoded` frames: to the first frame that decodes, which
// decides the rate where the configuration did not; then, for SBR, to the first payload (for
// the stream's name alone) within SBR_PROBE_FRAMES; at the full rate with a mono output that
// may turn stereo and carries PS data the library could not decode yet, to the first frame
// that turns it stereo within PS_PROBE_FRAMES.
bool probe_goes_on(const SbrProbe &probe, int attempts, int decoded, bool may_turn_stereo) {
    if (decoded == 0 || (!probe.full_rate && !probe.payloads)) return attempts < SBR_PROBE_FRAMES;
    return probe.full_rate && may_turn_stereo && probe.ps_payloads && probe.output_channels != 2 &&
           attempts < PS_PROBE_FRAMES;
}

}  // namespace

// What the library says at open (a configuration that says SBR, and PS), else what it says
// after the first frames it decodes (a raw stream from a copy of the bytes in view, so that it
// is not consumed; the caller starts the decoding over).
SbrProbe probe_sbr(StreamSource &source) {
    SbrProbe probe;
    const StreamFactsEx at_open = stream_facts_ex(source.decoder);
    probe.full_rate = (at_open.tools_active & VEDOVER_TOOL_SBR) != 0;
    probe.output_rate = probe.full_rate ? at_open.output_sample_rate : 0;
    if ((at_open.tools_active & VEDOVER_TOOL_PS) != 0) probe.output_channels = at_open.output_channels;
    // a mono output that parametric stereo may turn stereo (a configuration that said so is
    // stereo from open)
    const bool may_turn_stereo = source.decoder.accept_sbr && source.decoder.accept_ps_stereo &&
                                 source.decoder.info.channels == 1 && probe.output_channels != 2;
    if (probe.full_rate && !may_turn_stereo) {
        probe.payloads = true;  // said by the configuration
        return probe;
    }
    static thread_local int16_t pcm[MAX_OUTPUT_CHANNELS * MAX_FRAME_SAMPLES];
    FrameIo io{};
    std::string message;
    StreamBuffer in_view = window_copy(source.stream);
    // a container read as the decoding goes: the probe reads only the units already in
    // memory, from a copy, so that the decoding still starts at the first
    Track units_in_view;
    Track *track = &source.track;
    if (source.track.read_more) {
        units_in_view = source.track;
        units_in_view.read_more = nullptr;
        track = &units_in_view;
    }
    Feeder feeder;
    if (in_access_units(source)) init_access_unit_feeder(feeder, source.file, *track);
    else init_raw_feeder(feeder, in_view, 0, source.decoder.info);
    Chunk chunk;
    int attempts = 0, decoded = 0;
    while (probe_goes_on(probe, attempts, decoded, may_turn_stereo) && next_chunk(feeder, chunk)) {
        ++attempts;
        if (!chunk.damage.empty() || !decode_chunk(source.decoder, chunk.data, chunk.size, pcm, io, message)) {
            if (!frame_failed(feeder)) break;
            continue;
        }
        const StreamFactsEx facts = stream_facts_ex(source.decoder);
        if (++decoded == 1 && (facts.tools_active & VEDOVER_TOOL_SBR) != 0) {
            probe.full_rate = true;  // at the full rate from the first frame, which carries SBR data
            probe.output_rate = facts.output_sample_rate;
        }
        if (probe.full_rate && (facts.tools_active & VEDOVER_TOOL_PS) != 0) probe.output_channels = facts.output_channels;
        probe.ps_payloads = probe.ps_payloads || facts.ps_payloads_seen > 0;
        probe.payloads = probe.payloads || stream_facts(source.decoder).sbr_payloads_seen > 0;
        frame_decoded(feeder, std::min(static_cast<size_t>(std::max(io.consumed_bytes, 0)), chunk.size));
    }
    return probe;
}

namespace {

// The ID3v1 tag in the last bytes of a raw stream's file, if any (ID3v2 tags are read
// when the stream is opened, and come first).
void read_trailing_id3v1(const InputFile &file, std::vector<ContainerTag> &tags) {
    uint8_t tail[ID3V1_SIZE];
    if (file.size < static_cast<int64_t>(ID3V1_SIZE) ||
        read_at(file, static_cast<uint64_t>(file.size) - ID3V1_SIZE, tail, ID3V1_SIZE) != ID3V1_SIZE)
        return;
    read_id3v1_tags(tail, ID3V1_SIZE, tags);
}

std::string codec_name(const StreamInfo &info, bool he_aac, bool full_rate, bool stereo_from_mono) {
    if (he_aac && full_rate && stereo_from_mono) return "HE-AAC v2 (SBR+PS)";
    if (he_aac) return full_rate ? "HE-AAC (SBR)" : "HE-AAC (core decoded)";
    switch (info.profile) {
    case 0: return "AAC Main";
    case 1: return "AAC-LC";
    case 2: return "AAC SSR";
    case 3: return "AAC LTP";
    default: return "AAC";
    }
}

std::string track_words(const AudioTrackInfo &t, bool chosen) {
    std::string text = t.codec;
    if (t.sample_rate > 0) text += ", " + std::to_string(t.sample_rate) + " Hz";
    if (t.channels > 0) text += ", " + std::to_string(t.channels) + (t.channels == 1 ? " channel" : " channels");
    return chosen ? text + " (decoded)" : text;
}

std::vector<std::string> warnings_of(const InputDescription &d) {
    std::vector<std::string> all;
    if (!d.warning.empty()) all.push_back(d.warning);
    if (d.he_aac && !d.full_rate) all.push_back(he_aac_warning(d.info.sample_rate, d.sbr_denied));
    all.insert(all.end(), d.damage.begin(), d.damage.end());
    return all;
}

// Tags as a JSON object; a key met again keeps its first value.
std::string tags_json(const std::vector<ContainerTag> &tags) {
    JsonList members;
    std::vector<std::string> seen;
    for (const ContainerTag &t : tags) {
        if (std::find(seen.begin(), seen.end(), t.key) != seen.end()) continue;
        seen.push_back(t.key);
        members.add(t.key, json_string(t.value));
    }
    return json_object(members);
}

std::string tracks_json(const ContainerInfo &c) {
    JsonList items;
    for (size_t i = 0; i < c.tracks.size(); ++i) {
        const AudioTrackInfo &t = c.tracks[i];
        JsonList track;
        track.add("codec", json_string(t.codec));
        track.add("sample_rate", t.sample_rate > 0 ? json_number(t.sample_rate) : "null");
        track.add("channels", t.channels > 0 ? json_number(t.channels) : "null");
        track.add("decoded", static_cast<int>(i) == c.chosen_track ? "true" : "false");
        items.add(json_object(track));
    }
    return json_array(items);
}

}  // namespace

std::string channel_layout_name(int channels) {
    switch (channels) {
    case 1: return "mono";
    case 2: return "stereo";
    default: return "";
    }
}

// "mono", "stereo", or the layout with its speakers, "5.1 (FL FR FC LFE BL BR)".
std::string layout_words(uint32_t mask, int channels) {
    if (channels <= 2) return channel_layout_name(channels);
    return speaker_count(mask) == channels ? describe_layout(mask, channels) : "";
}

SourceResult describe_input(EntryPoint entry, const std::string &path, InputDescription &d, std::string &error,
                            int track) {
    StreamSource source;
    source.decoder.accept_sbr = true;  // told as it decodes: HE-AAC at the full rate
    SourceResult result = open_source(entry, path, source, error, track);
    if (result == SourceResult::Ok && !stream_header_present(source.stream, source.decoder.info, error)) {
        error = path + ": " + error;
        result = SourceResult::CannotOpen;
    }
    if (result == SourceResult::Ok) {
        read_track_to_end(source.track);  // a container read as the decoding goes: all of it
        d.info = source.decoder.info;
        d.warning = source.warning.empty() ? "" : plain_message(source.warning);
        d.damage = source.track.damage;
        d.container = source.container;
        d.channel_mask = source.decoder.channel_mask;
        d.layout = layout_words(d.channel_mask, d.info.channels);
        const SbrProbe probe = probe_sbr(source);
        d.he_aac = source.coding.sbr || probe.payloads;
        d.sbr_denied = source.coding.sbr_denied;
        d.full_rate = probe.full_rate && probe.output_rate > 0;
        if (d.full_rate) d.info.sample_rate = probe.output_rate;
        const bool stereo_from_mono = d.full_rate && probe.output_channels == 2;
        if (stereo_from_mono) {
            d.info.channels = 2;
            d.layout = layout_words(0, 2);
        }
        d.codec = codec_name(d.info, d.he_aac, d.full_rate, stereo_from_mono);
        d.bit_rate = d.info.bit_rate;
        if (in_access_units(source)) describe_track(source.track, d);
        else if (d.info.format == STREAM_ADTS) describe_adts(source.stream, d);
        if (!in_access_units(source)) read_trailing_id3v1(source.file, d.container.tags);
    }
    close_source(source);
    return result;
}

std::vector<std::string> description_lines(const InputDescription &d) {
    const StreamInfo &i = d.info;
    std::vector<std::string> lines = {"container: " + std::string(container_words(d.container.name)),
                                      "codec: " + d.codec, "sample rate: " + std::to_string(i.sample_rate) + " Hz"};
    if (i.channels > 2) {
        lines.push_back("channels: " + std::to_string(i.channels));
        if (!d.layout.empty()) lines.push_back("layout: " + d.layout);
    } else {
        lines.push_back("channels: " + std::to_string(i.channels) + (d.layout.empty() ? "" : " (" + d.layout + ")"));
    }
    if (d.known_frames) lines.push_back("frames: " + std::to_string(d.frames));
    if (d.known_duration) lines.push_back("duration: " + seconds_text(d.duration_seconds));
    if (d.bit_rate > 0) lines.push_back("bit rate: " + std::to_string(d.bit_rate) + " bit/s");
    const ContainerInfo &c = d.container;
    for (size_t t = 0; c.tracks.size() > 1 && t < c.tracks.size(); ++t)
        lines.push_back("track " + std::to_string(t + 1) + ": " + track_words(c.tracks[t], static_cast<int>(t) == c.chosen_track));
    for (const ContainerTag &tag : c.tags) lines.push_back(tag.key + ": " + tag.value);
    for (const std::string &w : warnings_of(d)) lines.push_back("warning: " + w);
    return lines;
}

std::string description_error_json(const std::string &error, const std::string &file) {
    const std::string name = (file == "-" ? "standard input" : file) + ": ";
    JsonList m;
    m.add("file", json_string(file));
    m.add("error", json_string(error.rfind(name, 0) == 0 ? error.substr(name.size()) : error));
    return json_object(m);
}

std::string description_json(const InputDescription &d, const std::string &file) {
    const StreamInfo &i = d.info;
    JsonList m;
    m.add("file", json_string(file));
    m.add("container", json_string(d.container.name));
    m.add("codec", json_string(d.codec));
    m.add("sample_rate", json_number(i.sample_rate));
    m.add("channels", json_number(i.channels));
    m.add("layout", d.layout.empty() ? "null" : json_string(d.layout));
    m.add("frames", d.known_frames ? json_number(static_cast<int64_t>(d.frames)) : "null");
    m.add("duration_s", d.known_duration ? json_seconds(d.duration_seconds) : "null");
    m.add("bit_rate", d.bit_rate > 0 ? json_number(d.bit_rate) : "null");
    m.add("tracks", tracks_json(d.container));
    m.add("tags", tags_json(d.container.tags));
    JsonList warnings;
    for (const std::string &w : warnings_of(d)) warnings.add(json_string(w));
    m.add("warnings", json_array(warnings));
    return json_object(m);
}

}  // namespace vedover::host
