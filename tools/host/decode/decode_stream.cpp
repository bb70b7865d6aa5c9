// SPDX-License-Identifier: BSD-2-Clause
#include "host/decode/decode_stream.h"

#include <algorithm>
#include <unistd.h>

#include "host/containers/counted.h"
#include "host/containers/gapless.h"
#include "host/decode/describe.h"
#include "host/decode/feeder.h"
#include "host/decode/messages.h"
#include "host/decode/stream_source.h"
#include "host/input/interrupt.h"
#include "host/output/downmix.h"
#include "host/output/speakers.h"
#include "host/output/wav.h"

namespace vedover::host {

int combine_status(int a, int b) {
    if (a > 128 || b > 128) return std::max(a, b);
    if (a == STATUS_INPUT_ERROR || b == STATUS_INPUT_ERROR) return STATUS_INPUT_ERROR;
    return std::max(a, b);
}

namespace {

constexpr size_t PCM_CAPACITY = MAX_OUTPUT_CHANNELS * MAX_FRAME_SAMPLES;

struct Run {
    const DecodeEvents &events;
    const DecodeSettings &settings;
    std::string input;
    StreamSource source{};
    Feeder feeder{};
    PcmWriter writer{};
    TrimWindow window{};
    DecodeResult result{};
    bool write_failed = false;
    uint64_t frame_lines = 0;  // lines told about failed or lost frames
    size_t damage_told = 0, notes_told = 0;  // of the container's
    bool damage_counted = false;
    int decoded_channels = 0;  // what the decoder writes; result.channels is what is written
    int probed_channels = 0;   // the first frames' channels when parametric stereo made them two
    int frame_samples = FRAME_SAMPLES;  // per channel in each frame: 2048 for HE-AAC at the full rate
    uint32_t channel_mask = 0;
    bool downmix = false;
    StereoDownmix mix{};
    int16_t pcm[PCM_CAPACITY] = {};
    int16_t mixed[2 * MAX_FRAME_SAMPLES] = {};
};

void say(Run &run, const std::string &text) {
    if (run.events.message) run.events.message(run.input + ": " + text);
}

std::string frame_label(const Run &run) { return "frame " + std::to_string(run.result.frames); }

// One line about a frame, while the settings allow lines.
void tell_frame(Run &run, const std::string &text) {
    if (run.frame_lines >= run.settings.frame_reports) return;
    ++run.frame_lines;
    say(run, text);
}

// The part of the frame in `run.pcm` that the trim window keeps.
bool write_frame(Run &run) {
    const auto samples = static_cast<uint32_t>(run.frame_samples);
    const FrameSlice slice = slice_frame(run.window, run.result.frames * samples, samples);
    const auto ch = static_cast<size_t>(run.result.channels);
    run.result.written_samples += slice.keep;
    const int16_t *frame = run.pcm;
    if (run.downmix) {
        apply_stereo_downmix(run.mix, run.pcm, run.frame_samples, run.mixed);
        frame = run.mixed;
    }
    return write_pcm(run.writer, frame + slice.skip * ch, slice.keep * ch);
}

// Writes the frame in `run.pcm` as the next one; false (told) after a write error.
bool write_next_frame(Run &run) {
    const bool written = write_frame(run);
    ++run.result.frames;
    if (written) return true;
    say(run, run.writer.error);
    run.result.status = STATUS_INPUT_ERROR;
    run.write_failed = true;
    return false;
}

// A decoded frame fills every sample it reports; a frame that fails is silenced by the caller.
bool decode_into_pcm(Run &run, const Chunk &chunk, FrameIo &io, std::string &message) {
    if (!chunk.damage.empty()) {
        message = chunk.damage;
        return false;
    }
    // a failed frame costs only itself: the stream goes on in the same decoder
    if (!decode_chunk(run.source.decoder, chunk.data, chunk.size, run.pcm, io, message)) return false;
    if (io.output_bytes == run.decoded_channels * 2 * run.frame_samples) return true;
    if (run.probed_channels == 2 && io.output_bytes == 2 * run.frame_samples) {
        // before parametric stereo begins: the mono output in both channels
        for (int n = run.frame_samples - 1; n >= 0; --n) run.pcm[2 * n] = run.pcm[2 * n + 1] = run.pcm[n];
        return true;
    }
    message = "the decoder reported " + std::to_string(io.output_bytes) + " output bytes";
    return false;
}

// What the container reader found wrong since the last call, one line each, bounded as
// frame lines are (a container read as the decoding goes tells more at the end).
void tell_container_damage(Run &run) {
    const std::vector<std::string> &damage = run.source.track.damage;
    const uint64_t limit = std::max<uint64_t>(run.settings.frame_reports, 1);
    for (; run.damage_told < damage.size(); ++run.damage_told)
        if (run.damage_told < limit) say(run, "warning: " + damage[run.damage_told]);
    if (run.damage_told > limit && !run.damage_counted) {
        run.damage_counted = true;
        say(run, "warning: and " + std::to_string(damage.size() - limit) + " more of the container's damage (-v tells each)");
    }
    if (run.settings.verbose)
        for (; run.notes_told < run.source.track.notes.size(); ++run.notes_told)
            say(run, "note: " + run.source.track.notes[run.notes_told]);
}

// Once per input: the stream is HE-AAC; told when the decoder gives only its AAC-LC core.
void note_he_aac(Run &run) {
    if (run.result.he_aac) return;
    run.result.he_aac = true;
    if (!run.result.full_rate)
        say(run, "warning: " + he_aac_warning(run.source.decoder.info.sample_rate, run.source.coding.sbr_denied));
}

// Decodes one chunk and writes its frame, or silence in its place; false when the
// stream ends here.
bool decode_frame(Run &run, const Chunk &chunk) {
    FrameIo io{};
    std::string message;
    bool more = true;
    if (decode_into_pcm(run, chunk, io, message)) {
        frame_decoded(run.feeder, std::min(static_cast<size_t>(std::max(io.consumed_bytes, 0)), chunk.size));
        if (!run.result.he_aac && stream_facts(run.source.decoder).sbr_payloads_seen > 0) note_he_aac(run);
    } else {
        const int32_t code = chunk.damage.empty() ? run.source.decoder.failure_code : 0;
        tell_frame(run, frame_label(run) + ": " + plain_failure(message, code));
        std::fill(std::begin(run.pcm), std::end(run.pcm), int16_t{0});
        ++run.result.failed_frames;
        more = frame_failed(run.feeder);
        if (!more) say(run, "the next frame cannot be found after a failed one: decoding stops here");
    }
    if (!write_next_frame(run)) more = false;
    return more;
}

// Silence for each frame that damaged bytes the feeder stepped over held; false after a
// write error.
bool fill_lost_frames(Run &run) {
    DamagedSpan span;
    if (!take_damaged_span(run.feeder, span)) return true;
    run.result.damaged_bytes += span.bytes;
    run.result.lost_frames += span.lost_frames;
    const std::string skipped = "skipped " + counted(span.bytes, "byte") + " of damaged data";
    if (span.lost_frames == 0)
        tell_frame(run, "after frame " + std::to_string(run.result.frames - 1) + ": " + skipped);
    else
        tell_frame(run, frame_label(run) + ": " + skipped + ": " + counted(span.lost_frames, "frame") +
                            " lost, replaced by silence");
    std::fill(std::begin(run.pcm), std::end(run.pcm), int16_t{0});
    for (uint64_t k = 0; k < span.lost_frames; ++k)
        if (!write_next_frame(run)) return false;
    return true;
}

void report_progress(Run &run) {
    if (!run.events.progress) return;
    DecodeProgress p;
    p.fraction = feed_progress(run.feeder);
    p.decoded_samples = run.result.frames * static_cast<uint64_t>(run.frame_samples);
    p.sample_rate = run.result.sample_rate;
    run.events.progress(p);
}

void decode_frames(Run &run) {
    Chunk chunk;
    bool more = true;
    for (;;) {
        const bool have = more && next_chunk(run.feeder, chunk);
        if (!run.write_failed && !fill_lost_frames(run)) break;
        if (!have || interrupt_signal() != 0) break;
        more = decode_frame(run, chunk);
        report_progress(run);
    }
    if (const int signal = interrupt_signal(); signal != 0) {
        say(run, "interrupted: stopped after " + counted(run.result.frames, "frame"));
        run.result.status = interrupt_status(signal);
        return;
    }
    if (!run.feeder.error.empty()) {
        say(run, run.feeder.error);
        run.result.status = STATUS_INPUT_ERROR;
    }
    run.result.skipped_bytes = run.source.skipped_prefix + run.feeder.skipped_bytes;
    run.result.tag_bytes = run.source.tag_bytes + run.feeder.tag_bytes;
    if (run.result.full_rate) run.result.sbr_frames_concealed = stream_facts_ex(run.source.decoder).sbr_frames_concealed;
    const Track &track = run.source.track;
    run.result.truncated = run.feeder.truncation.cut || track.claimed_samples > track_units(track);
}

// What the user learns at the end: a truncation, how many frames became silence.
void report_losses(Run &run) {
    // (a container's own damage lines tell of its cut tables)
    tell_container_damage(run);  // what a container read as the decoding went found on the way
    if (run.feeder.truncation.cut) say(run, "warning: " + truncation_warning(run.feeder.truncation));
    if (run.feeder.tail_bytes > 0)
        say(run, "warning: " + std::to_string(run.feeder.tail_bytes) +
                     " bytes after the last frame hold no frame (zero bytes or junk): ignored");
    if (run.result.damaged_bytes > 0)
        say(run, "skipped " + counted(run.result.damaged_bytes, "byte") + " of damaged data between frames");
    if (run.result.full_rate && run.result.sbr_frames_concealed > 0)
        say(run, "warning: " + counted(run.result.sbr_frames_concealed, "frame") +
                     " with damaged SBR data: their high band was concealed");
    if (const uint64_t silent = run.result.failed_frames + run.result.lost_frames; silent > 0)
        say(run, std::to_string(silent) + " of " + counted(run.result.frames, "frame") + " replaced by silence");
}

// The WAV speaker mask of the output: the decoder's, when it names every channel.
uint32_t output_mask(const Run &run) {
    return speaker_count(run.channel_mask) == run.decoded_channels ? run.channel_mask : 0;
}

// Checks the stream can be written, opens the output and sets up the feeder.
bool prepare_output(Run &run, const DecodeSettings &settings) {
    const StreamInfo &info = run.source.decoder.info;
    if (info.channels < 1 || info.channels > MAX_OUTPUT_CHANNELS || info.sample_rate <= 0) {
        say(run, "cannot write " + std::to_string(info.channels) + " channels at " + std::to_string(info.sample_rate) +
                     " Hz");
        return false;
    }
    if (settings.output == "-" ? same_regular_file(run.source.file.fd, STDOUT_FILENO)
                               : is_same_file(run.source.file.fd, settings.output)) {
        say(run, (settings.output == "-" ? "standard output" : "the output " + settings.output) +
                     " is the input itself");
        return false;
    }
    const int channels = run.probed_channels > 0 ? run.probed_channels : info.channels;
    run.decoded_channels = channels;
    run.channel_mask = run.probed_channels > 0 ? 0 : run.source.decoder.channel_mask;
    run.downmix = settings.downmix_stereo && make_stereo_downmix(run.channel_mask, channels, run.mix);
    run.result.channels = run.downmix ? 2 : channels;
    if (run.result.sample_rate == 0) run.result.sample_rate = info.sample_rate;
    const PcmLayout layout{run.result.channels, run.result.sample_rate, run.downmix ? 0u : output_mask(run)};
    if (!open_pcm_output(settings.output, settings.format, layout, settings.overwrite, run.writer)) {
        say(run, run.writer.error);
        return false;
    }
    if (in_access_units(run.source)) {
        init_access_unit_feeder(run.feeder, run.source.file, run.source.track);
        run.feeder.stream = &run.source.stream;  // for the progress of a container read as it goes
        run.feeder.stream_size = run.source.file.size > 0 ? static_cast<uint64_t>(run.source.file.size) : 0;
        if (!settings.all_frames) run.window = edit_window(run.source.track);
        // the edit list counts media samples: at the full rate, samples of the output
        if (run.result.full_rate) run.window = rescale_window(run.window, run.source.track.media_timescale, run.result.sample_rate);
    } else {
        const uint64_t size = run.source.file.size > 0 ? static_cast<uint64_t>(run.source.file.size) : 0;
        init_raw_feeder(run.feeder, run.source.stream, size, info);
        if (run.source.prefix_lost_frames > 0) {  // the first frames' headers are damaged
            run.feeder.damage = DamagedSpan{true, false, run.source.skipped_prefix, run.source.prefix_lost_frames};
            run.feeder.lost_frames = run.source.prefix_lost_frames;
        }
    }
    return true;
}

// HE-AAC at the full rate where the library says so, at open or at the first frame it
// decodes: 2048 samples a frame at the doubled rate. Else the stream decodes as the core
// alone (the library asked again not to take SBR, so that SBR met later does not change the
// rate). At the full rate, a mono output turns stereo where parametric stereo begins within
// the frames the probe looks at (the frames before it are the mono output in both channels, as
// a configuration that says PS has it); where it does not, the library is asked again not to
// take stereo from a mono core, so that PS met later does not change the channels. Either way
// the decoder starts again from the stream's first frame.
bool choose_full_rate(Run &run, std::string &error) {
    if (!run.source.decoder.requested) return true;  // a library that cannot: the core, as it is
    const SbrProbe probe = probe_sbr(run.source);
    run.result.full_rate = probe.full_rate && probe.output_rate > 0;
    if (run.result.full_rate) {
        run.frame_samples = MAX_FRAME_SAMPLES;
        run.result.sample_rate = probe.output_rate;
        run.probed_channels = probe.output_channels;
        if (probe.output_channels != 2) run.source.decoder.accept_ps_stereo = false;
    } else {
        run.source.decoder.accept_sbr = false;
    }
    return reopen_decoder(run.source, error);
}

// Closes the output: with its sizes, or removed after a write error.
void finish_output(Run &run) {
    if (run.write_failed) {
        if (abandon_pcm_output(run.writer)) say(run, "removed the incomplete " + run.writer.name);
        return;
    }
    if (!finish_pcm_output(run.writer)) {
        say(run, run.writer.error);
        run.result.status = combine_status(run.result.status, STATUS_INPUT_ERROR);
    }
    if (!run.writer.warning.empty()) say(run, "warning: " + run.writer.warning);
}

}  // namespace

DecodeResult decode_input(EntryPoint entry, const std::string &input, const DecodeSettings &settings,
                          const DecodeEvents &events) {
    Run run{events, settings, input == "-" ? "standard input" : input};
    run.source.decoder.accept_sbr = !settings.core_only;
    std::string error;
    if (open_source(entry, input, run.source, error, settings.track) != SourceResult::Ok) {
        if (events.message) events.message(error);
        close_source(run.source);
        run.result.status = STATUS_INPUT_ERROR;
        return run.result;
    }
    if (!run.source.warning.empty()) say(run, "warning: " + plain_message(run.source.warning));
    if (!settings.core_only && !choose_full_rate(run, error)) {
        say(run, error);
        close_source(run.source);
        run.result.status = STATUS_INPUT_ERROR;
        return run.result;
    }
    if (run.source.coding.sbr) note_he_aac(run);
    tell_container_damage(run);
    if (run.source.skipped_prefix > 0 && run.source.prefix_lost_frames == 0)
        say(run, "skipped " + counted(run.source.skipped_prefix, "byte") + " before the first ADTS frame");
    if (!stream_header_present(run.source.stream, run.source.decoder.info, error) ||
        (in_access_units(run.source) && run.source.track.samples.empty())) {
        say(run, error.empty() ? "no audio frame in the input" : error);
        close_source(run.source);
        run.result.status = STATUS_INPUT_ERROR;
        return run.result;
    }
    if (!prepare_output(run, settings)) {
        close_source(run.source);
        run.result.status = STATUS_INPUT_ERROR;
        return run.result;
    }
    decode_frames(run);
    close_source(run.source);
    if (run.result.frames == 0 && interrupt_signal() == 0) {
        say(run, "no audio frame in the input" +
                     (run.feeder.truncation.cut ? ": " + truncation_warning(run.feeder.truncation) : std::string()));
        abandon_pcm_output(run.writer);
        run.result.status = STATUS_INPUT_ERROR;
        return run.result;
    }
    if (interrupt_signal() == 0) report_losses(run);
    finish_output(run);
    if (run.result.failed_frames > 0 || run.result.lost_frames > 0 || run.result.damaged_bytes > 0 ||
        run.result.truncated || run.feeder.tail_bytes > 0 || !run.source.track.damage.empty())
        run.result.status = combine_status(run.result.status, STATUS_FRAMES_FAILED);
    return run.result;
}

}  // namespace vedover::host
