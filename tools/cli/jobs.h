// SPDX-License-Identifier: BSD-2-Clause
// Running one decode per input in worker processes. The library holds many streams in
// one process; a worker per input keeps each input's messages, output and exit status
// its own, and a worker that dies takes only its own input with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vedover::cli {

// Runs `work` for every input, at most `jobs` at a time, each in a forked child whose
// exit status is what `work` returns; returns the combined status. SIGINT or SIGTERM to
// this process is passed on to the running workers and starts no more; a worker killed
// by a signal is reported with its input, and the output it was writing (`output_of`
// the input: a path, or "-" for standard output) is removed when the worker made or
// changed it, so that no incomplete file looks finished.
int run_in_workers(const std::vector<std::string> &inputs, int jobs,
                   const std::function<int(const std::string &)> &work,
                   const std::function<std::string(const std::string &)> &output_of);

}  // namespace vedover::cli
