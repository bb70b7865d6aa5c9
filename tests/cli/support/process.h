// Running a program as a child process with its standard streams redirected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testproc {

struct RunRequest {
    std::vector<std::string> args;            // argv[0] is the program
    std::optional<std::string> stdin_path;    // default: /dev/null
    std::optional<std::vector<uint8_t>> stdin_bytes;  // fed through a pipe in small pieces
    std::optional<std::string> stdout_path;   // default: a pipe, captured
};

struct RunResult {
    int status = -1;  // exit status, or -1 when the child died of a signal
    std::string out;  // captured standard output (when not redirected to a file)
    std::string err;
};

RunResult run(const RunRequest &request);

}  // namespace testproc
