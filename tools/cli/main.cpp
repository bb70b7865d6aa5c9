// SPDX-License-Identifier: BSD-2-Clause
// vedover: the command-line host of the decoder library.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "cli/jobs.h"
#include "cli/options.h"
#include "cli/output_paths.h"
#include "cli/progress.h"
#include "host/decode/decode_stream.h"
#include "host/decode/describe.h"
#include "host/input/interrupt.h"
#include "vedover.h"

#ifndef VEDOVER_VERSION
// Turns the command line into one action: help, version, a description of an input, or decoding of
// one or more inputs. Startup first secures the standard descriptors and signal handling, then
// parses the options and dispatches; each branch returns a status that becomes the exit code.
// Decoding checks the destinations before any work starts, then runs the inputs one after another
// here or hands them to worker processes, with the same per-input function in both cases.
// Messages, progress and summaries go to standard error, which leaves standard output to audio or
// to requested text.
#define VEDOVER_VERSION "unknown"
#endif

namespace {

using namespace vedover;

// Whether standard output was closed at the start: audio for it would be thrown away.
bool stdout_closed = false;

// One line; --help has the rest.
int usage_error(const std::string &error) {
    std::fprintf(stderr, "vedover: %s; try --help\n", error.c_str());
    return host::STATUS_USAGE;
}

// With json set, a failure is printed twice: the plain message on standard error and a JSON object
// on standard output, so a program reading the output still gets valid JSON. The status is the
// same either way.
int run_info(const std::string &path, bool json, int track) {
    host::InputDescription description;
    std::string error;
    if (host::describe_input(DaRozirEvarad, path, description, error, track) != host::SourceResult::Ok) {
        std::fprintf(stderr, "vedover: %s\n", error.c_str());
        if (json) std::printf("%s\n", host::description_error_json(error, path).c_str());
        return host::STATUS_INPUT_ERROR;
    }
    if (json) std::printf("%s\n", host::description_json(description, path).c_str());
    else
        for (const std::string &line : host::description_lines(description)) std::printf("%s\n", line.c_str());
    return host::STATUS_OK;
}

// Decodes one input with its progress and summary lines.
int decode_one(const cli::Options &options, const std::string &input, bool progress_allowed) {
    host::DecodeSettings settings;
    settings.format = options.format;
    settings.all_frames = options.all_frames;
    settings.core_only = options.core_only;
    settings.output = cli::output_path(options, input);
    // By now descriptor 1 is open on /dev/null, so writes would succeed and the audio would
    // vanish. Only the flag set at startup can tell, and the message appears even with --quiet.
    if (settings.output == "-" && stdout_closed) {
        std::fprintf(stderr, "vedover: %s: standard output is closed: the audio would be lost\n",
                     input == "-" ? "standard input" : input.c_str());
        return host::STATUS_INPUT_ERROR;
    }
    settings.overwrite = options.force;
    // Verbose wins over quiet here, but check_inputs has already refused the two together.
    settings.frame_reports =
        options.verbose ? host::EVERY_FRAME_REPORT : options.quiet ? 0 : host::DEFAULT_FRAME_REPORTS;
    settings.downmix_stereo = options.downmix_stereo;
    settings.verbose = options.verbose;
    settings.track = options.track;
    const std::string name = input == "-" ? "standard input" : input;
    // Both callbacks below capture this by reference, so it must outlive the decode_input call.
    cli::ProgressLine line;
    // A progress line needs a terminal on standard error and a single decoder writing to it;
    // parallel workers pass false, as their lines would overwrite each other.
    cli::start_progress(line, progress_allowed && !options.quiet && isatty(STDERR_FILENO), name);
    host::DecodeEvents events;
    events.message = [&line](const std::string &text) {
        // The progress line is erased first, otherwise the message would be appended to it.
        cli::clear_progress(line);
        std::fprintf(stderr, "vedover: %s\n", text.c_str());
    };
    events.progress = [&line](const host::DecodeProgress &p) { cli::update_progress(line, p); };
    const host::DecodeResult result = host::decode_input(DaRozirEvarad, input, settings, events);
    cli::clear_progress(line);
    // An input that failed outright has already been reported and has no result to sum up.
    if (!options.quiet && result.status != host::STATUS_INPUT_ERROR)
        std::fprintf(stderr, "%s\n", cli::summary_line(name, result, cli::now_seconds() - line.start).c_str());
    return result.status;
}

// Writing audio to a terminal helps nobody: standard output must be redirected.
bool writes_to_terminal(const cli::Options &options) {
    // Standard input without -o sends its audio to standard output, so that case counts as well as
    // an explicit -o -.
    const bool stdin_input = std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
    const bool to_stdout = options.output == "-" || (options.output.empty() && stdin_input);
    return to_stdout && isatty(STDOUT_FILENO);
}

// The destination checks cover all inputs at once, so a bad directory or two inputs with the same
// output stop the run before any file is written.
int run_decode(const cli::Options &options) {
    if (writes_to_terminal(options))
        return usage_error("refusing to write audio to a terminal: redirect it or use -o FILE");
    if (const std::string problem = cli::output_dir_problem(options); !problem.empty()) {
        std::fprintf(stderr, "vedover: %s\n", problem.c_str());
        return host::STATUS_INPUT_ERROR;
    }
    if (const std::string clash = cli::output_collision(options); !clash.empty()) {
        std::fprintf(stderr, "vedover: %s\n", clash.c_str());
        return host::STATUS_USAGE;
    }
    if (options.jobs > 1 && options.inputs.size() > 1) {
        // Each worker's exit status is what decode_one returns. The second callback computes the
        // same output path as decode_one does, so that the pool can find the file of a worker that
        // died.
        return cli::run_in_workers(
            options.inputs, options.jobs, [&options](const std::string &input) { return decode_one(options, input, false); },
            [&options](const std::string &input) { return cli::output_path(options, input); });
    }
    int status = host::STATUS_OK;
    // An interrupt stops the loop before the next input; the results so far are combined, then
    // replaced below by the status of the signal.
    for (size_t i = 0; i < options.inputs.size() && host::interrupt_signal() == 0; ++i)
        status = host::combine_status(status, decode_one(options, options.inputs[i], true));
    if (const int signal = host::interrupt_signal(); signal != 0) status = host::interrupt_status(signal);
    return status;
}

// A program started with a standard stream closed would otherwise open its output file
// there and mix messages into it: fds 0 to 2 are opened on /dev/null when closed (in
// order, so open takes the lowest free one, the closed stream).
void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        // F_GETFD fails on a closed descriptor and has no effect on an open one.
        if (::fcntl(fd, F_GETFD) >= 0) continue;
        stdout_closed = stdout_closed || fd == STDOUT_FILENO;
        ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Must run before anything else opens a file, which could otherwise be given descriptor 0, 1
    // or 2.
    open_closed_standard_streams();
    std::signal(SIGXFSZ, SIG_IGN);  // a file size limit is a write error, reported like a full disk
    // Installed before any decoding, and inherited by forked workers, so a signal is noted by the
    // handler and acted on at the next check.
    host::catch_interrupts();
    cli::Options options;
    std::string error;
    if (!cli::parse_options(argc, argv, options, error)) return usage_error(error);
    switch (options.command) {
    case cli::Command::Help: std::fputs(cli::usage_text().c_str(), stdout); return host::STATUS_OK;
    case cli::Command::Version: std::printf("vedover %s\n", VEDOVER_VERSION); return host::STATUS_OK;
    // front() is valid because parse_options accepts info only with exactly one input.
    case cli::Command::Info: return run_info(options.inputs.front(), options.json, options.track);
    case cli::Command::Decode: return run_decode(options);
    }
    // Reached only if command holds none of the four values above.
    return host::STATUS_USAGE;
}
