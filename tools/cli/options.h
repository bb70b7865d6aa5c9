// SPDX-License-Identifier: BSD-2-Clause
// Command line of vedover: `info FILE`, `decode [options] INPUT...`, --help, --version.
#pragma once

#include <string>
#include <vector>

#include "host/output/pcm_format.h"

namespace vedover::cli {

enum class Command { Help, Version, Info, Decode };

struct Options {
    Command command = Command::Help;
    std::vector<std::string> inputs;
    std::string output;      // empty: next to each input (or in output_dir)
    std::string output_dir;  // empty: each output next to its input
    // WAV unless --format says otherwise or -o's extension is .raw or .pcm
    host::OutputFormat format = host::OutputFormat::Wav;
    bool format_given = false;  // --format was given
    bool all_frames = false;
    bool core_only = false;  // HE-AAC: the AAC-LC core at its own rate
    bool quiet = false;
    bool force = false;  // overwrite existing output files
    bool verbose = false;  // every failed frame, not only the first ones
    bool json = false;     // info: one JSON object
    bool downmix_stereo = false;
    int track = -1;        // audio track from 0 (the user counts from 1); -1: the first AAC track that opens
    int jobs = 1;
};

inline constexpr int MAX_JOBS = 256;

// false with `error` for a usage error (one line).
bool parse_options(int argc, const char *const *argv, Options &options, std::string &error);
std::string usage_text();
// The format an output file's name asks for: raw for .raw and .pcm, WAV for .wav (any
// case); `fallback` for any other name.
host::OutputFormat format_of_name(const std::string &path, host::OutputFormat fallback);
// The input's name with its extension replaced by .wav (or .raw); "-" for standard input.
std::string default_output_path(const std::string &input, host::OutputFormat format);

}  // namespace vedover::cli
