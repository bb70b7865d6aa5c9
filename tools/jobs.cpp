/*
 * Runs the work for each input in its own forked process, with at most `jobs` at a time, and
 * merges the exit statuses into one.
 */
#include "jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "host/decode_stream.h"

namespace vedover::cli {

namespace {

int child_status(int wait_status) {
    // A child ended by a signal has no exit code and counts as an input error.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : host::STATUS_INPUT_ERROR;
}

// Waits for one child; returns its status, or -1 when no child is left.
int wait_one() {
    int ws = 0;
    pid_t pid;
    do pid = ::waitpid(-1, &ws, 0);
    while (pid < 0 && errno == EINTR);
    return pid < 0 ? -1 : child_status(ws);
}

}  // namespace

int run_in_workers(const std::vector<std::string> &inputs, int jobs,
                   const std::function<int(const std::string &)> &work) {
    int status = host::STATUS_OK;
    int running = 0;
    for (const std::string &input : inputs) {
        // All slots are taken, so one child must end first. `jobs` has to be at least 1.
        if (running == jobs) {
            const int s = wait_one();
            if (s >= 0) status = host::combine_status(status, s);
            --running;
        }
        std::fflush(nullptr);  // the child must not write the parent's buffered output again
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int code = work(input);
            // _exit does not flush stdio buffers, so the child's output would be lost without
            // this.
            std::fflush(nullptr);
            ::_exit(code);
        }
        if (pid < 0) {
            std::fprintf(stderr, "vedover: cannot start a worker for %s: %s\n", input.c_str(), std::strerror(errno));
            // A failed fork costs only this input; the loop goes on with the next.
            status = host::combine_status(status, host::STATUS_INPUT_ERROR);
            continue;
        }
        ++running;
    }
    for (int s; running > 0 && (s = wait_one()) >= 0; --running) status = host::combine_status(status, s);
    return status;
}

}  // namespace vedover::cli
