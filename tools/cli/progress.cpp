// SPDX-License-Identifier: BSD-2-Clause
#include "cli/progress.h"

#include <ctime>

#include "host/containers/counted.h"

namespace vedover::cli {

namespace {

// In seconds, so five redraws a second at most.
constexpr double REDRAW_INTERVAL = 0.2;

// A rate of 0 gives 0 seconds instead of a division by zero.
double audio_seconds(uint64_t samples, int rate) { return rate > 0 ? static_cast<double>(samples) / rate : 0.0; }

double speed(double audio, double wall) { return wall > 0 ? audio / wall : 0.0; }

}  // namespace

double now_seconds() {
    timespec ts{};
    // The monotonic clock does not jump when the system time is set, which would distort both the
    // speed and the redraw interval.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void start_progress(ProgressLine &line, bool enabled, const std::string &label) {
    line.enabled = enabled;
    line.label = label;
    line.start = now_seconds();
    // A negative time means nothing was drawn yet, so the first update draws without waiting.
    line.last_draw = -1;
    line.drawn = false;
}

void update_progress(ProgressLine &line, const host::DecodeProgress &p) {
    if (!line.enabled) return;
    const double now = now_seconds();
    if (line.last_draw >= 0 && now - line.last_draw < REDRAW_INTERVAL) return;
    line.last_draw = now;
    const double audio = audio_seconds(p.decoded_samples, p.sample_rate);
    // A negative fraction leaves the percentage out. Both forms return to the line's start and end
    // by clearing to its right edge, so a shorter text leaves no remains of a longer one.
    if (p.fraction >= 0)
        std::fprintf(line.out, "\r%s: %3.0f%%  %.1f s  %.1fx real time\033[K", line.label.c_str(), p.fraction * 100.0,
                     audio, speed(audio, now - line.start));
    else
        std::fprintf(line.out, "\r%s: %.1f s  %.1fx real time\033[K", line.label.c_str(), audio,
                     speed(audio, now - line.start));
    // The text has no newline, so it is flushed by hand.
    std::fflush(line.out);
    line.drawn = true;
}

void clear_progress(ProgressLine &line) {
    // Without a drawn line no escape codes are written, so a disabled line leaves the output
    // untouched.
    if (!line.drawn) return;
    std::fprintf(line.out, "\r\033[K");
    std::fflush(line.out);
    line.drawn = false;
}

std::string summary_line(const std::string &name, const host::DecodeResult &r, double seconds) {
    const double audio = audio_seconds(r.written_samples, r.sample_rate);
    // The fixed buffer takes just the numbers; the name is joined as a string, so a long path is
    // not cut.
    char text[128];
    std::snprintf(text, sizeof text, ", %llu failed, %.3f s, %.1fx real time",
                  static_cast<unsigned long long>(r.failed_frames), audio, speed(audio, seconds));
    std::string line = name + ": " + host::counted(r.frames, "frame") + text;
    if (r.lost_frames > 0) line += ", " + std::to_string(r.lost_frames) + " lost";
    if (r.skipped_bytes > 0) line += ", " + host::counted(r.skipped_bytes, "byte") + " skipped";
    if (r.tag_bytes > 0) line += ", " + host::counted(r.tag_bytes, "byte") + " of tags";
    return line;
}

}  // namespace vedover::cli
