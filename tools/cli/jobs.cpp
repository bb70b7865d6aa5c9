// SPDX-License-Identifier: BSD-2-Clause
#include "cli/jobs.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/decode/decode_stream.h"
#include "host/input/interrupt.h"

namespace vedover::cli {

namespace {

// What was at a worker's output path before it started.
struct OutputMark {
    bool existed = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
};

OutputMark mark_output(const std::string &path) {
    struct stat st {};
    if (path == "-" || ::stat(path.c_str(), &st) != 0) return OutputMark{};
    return OutputMark{true, st.st_dev, st.st_ino, st.st_mtim};
}

struct Worker {
    pid_t pid;
    const std::string *input;
    std::string output;
    OutputMark before;
};

// A worker that died leaves its output incomplete (a WAV with the sizes of a stream):
// removed, when it is a regular file the worker made or changed.
void remove_incomplete_output(const Worker &w) {
    struct stat st {};
    if (w.output.empty() || w.output == "-" || ::stat(w.output.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const OutputMark &b = w.before;
    const bool changed = !b.existed || b.device != st.st_dev || b.inode != st.st_ino ||
                         b.modified.tv_sec != st.st_mtim.tv_sec || b.modified.tv_nsec != st.st_mtim.tv_nsec;
    if (!changed) return;
    if (::unlink(w.output.c_str()) == 0)
        std::fprintf(stderr, "vedover: %s: removed its incomplete output %s\n", w.input->c_str(), w.output.c_str());
    else
        std::fprintf(stderr, "vedover: %s: its output %s is incomplete and could not be removed: %s\n",
                     w.input->c_str(), w.output.c_str(), std::strerror(errno));
}

struct Pool {
    std::vector<Worker> running;
    int forwarded = 0;  // the interrupt already passed on to the workers
    int status = host::STATUS_OK;
};

// SIGINT or SIGTERM to the parent ends the workers the same way, at a frame boundary.
void forward_interrupt(Pool &pool) {
    const int signal = host::interrupt_signal();
    if (signal == 0 || pool.forwarded == signal) return;
    for (const Worker &w : pool.running) ::kill(w.pid, signal);
    pool.forwarded = signal;
}

int worker_status(const Worker &w, int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    const int signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    std::fprintf(stderr, "vedover: %s: the worker decoding it died (%s)\n", w.input->c_str(),
                 signal != 0 ? strsignal(signal) : "stopped");
    remove_incomplete_output(w);
    return host::STATUS_INPUT_ERROR;
}

// Waits for one worker and adds its status; false when none is left.
bool wait_one(Pool &pool) {
    int ws = 0;
    pid_t pid;
    do {
        forward_interrupt(pool);
        pid = ::waitpid(-1, &ws, 0);
    } while (pid < 0 && errno == EINTR);
    const auto it = std::find_if(pool.running.begin(), pool.running.end(), [pid](const Worker &w) { return w.pid == pid; });
    if (pid < 0 || it == pool.running.end()) return false;
    pool.status = host::combine_status(pool.status, worker_status(*it, ws));
    pool.running.erase(it);
    return true;
}

}  // namespace

int run_in_workers(const std::vector<std::string> &inputs, int jobs,
                   const std::function<int(const std::string &)> &work,
                   const std::function<std::string(const std::string &)> &output_of) {
    Pool pool;
    for (const std::string &input : inputs) {
        if (static_cast<int>(pool.running.size()) == jobs) wait_one(pool);
        if (host::interrupt_signal() != 0) break;
        std::fflush(nullptr);  // the child must not write the parent's buffered output again
        const std::string output = output_of(input);
        const OutputMark before = mark_output(output);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int code = work(input);
            std::fflush(nullptr);
            ::_exit(code);
        }
        if (pid < 0) {
            std::fprintf(stderr, "vedover: cannot start a worker for %s: %s\n", input.c_str(), std::strerror(errno));
            pool.status = host::combine_status(pool.status, host::STATUS_INPUT_ERROR);
            continue;
        }
        pool.running.push_back({pid, &input, output, before});
    }
    while (!pool.running.empty() && wait_one(pool)) {
    }
    if (const int signal = host::interrupt_signal(); signal != 0) return host::interrupt_status(signal);
    return pool.status;
}

}  // namespace vedover::cli
