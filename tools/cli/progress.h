// SPDX-License-Identifier: BSD-2-Clause
// The progress line (terminal only) and the summary line of a decode, on stderr.
#pragma once

#include <cstdio>
#include <string>

#include "host/decode/decode_stream.h"

namespace vedover::cli {

// Seconds on a monotonic clock.
double now_seconds();

struct ProgressLine {
    bool enabled = false;
    std::FILE *out = stderr;
    std::string label;
    double start = 0;
    double last_draw = -1;
    bool drawn = false;
};

void start_progress(ProgressLine &line, bool enabled, const std::string &label);
// Redraws the line at most a few times per second.
void update_progress(ProgressLine &line, const host::DecodeProgress &progress);
// Erases the line so that other output starts on a clean line.
void clear_progress(ProgressLine &line);

// "NAME: F frames, X failed, D s, S x real time", then what was lost, skipped and tags
std::string summary_line(const std::string &name, const host::DecodeResult &result, double seconds);

}  // namespace vedover::cli
