// SPDX-License-Identifier: BSD-2-Clause
// Running a program as a child process with its standard streams redirected.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testproc {

struct RunRequest {
    std::vector<std::string> args;            // argv[0] is the program
    std::optional<std::string> stdin_path;    // default: /dev/null
    std::optional<std::vector<uint8_t>> stdin_bytes;  // fed through a pipe in small pieces
    std::optional<std::string> stdout_path;   // default: a pipe, captured
    bool stdout_append = false;               // open stdout_path for appending, not truncated
    std::vector<int> closed_fds;              // closed in the child, e.g. {1, 2}
    std::optional<uint64_t> file_size_limit;  // RLIMIT_FSIZE of the child, in bytes
    // Runs beside the child (with its pid) while the run's streams are drained: to
    // feed FIFOs, send signals.
    std::function<void(int pid)> while_running;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the child died of a signal
    std::string out;  // captured standard output (when not redirected to a file)
    std::string err;
};

RunResult run(const RunRequest &request);

// Whether the process `pid` (a child of this one) ends within `seconds`; it is left to
// be reaped by run().
bool exits_within(int pid, double seconds);
// The direct children of the process `pid`.
std::vector<int> children_of(int pid);

}  // namespace testproc
