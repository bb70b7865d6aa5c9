// SPDX-License-Identifier: BSD-2-Clause
#include "support/process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testproc {

namespace {

// Runs a program as a child process and collects its exit status and output. run() opens or pipes
// the streams and forks; exec_child puts them in place in the child, while in the parent feed and
// drain serve the other ends from separate threads. The child is reaped last, after the
// while_running hook has returned, so its pid stays valid for exits_within and children_of.
void drain(int fd, std::string &into) {
    char buf[8192];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) into.append(buf, static_cast<size_t>(n));
    ::close(fd);
}

// A short write moves on only by what the pipe took. A failed one, as when nobody reads any more,
// ends the loop, and the close then gives the child its end of input.
void feed(int fd, const std::vector<uint8_t> &bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const size_t piece = std::min<size_t>(997, bytes.size() - at);  // odd sizes cut frames anywhere
        const ssize_t n = ::write(fd, bytes.data() + at, piece);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
}

[[noreturn]] void exec_child(const RunRequest &request, int in, int out, int err) {
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Comes after the dup2 calls, which would otherwise open descriptors 1 and 2 again.
    for (const int fd : request.closed_fds) ::close(fd);
    if (request.file_size_limit) {
        const rlimit limit{*request.file_size_limit, *request.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char *> argv;
    for (const std::string &a : request.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

int open_stdin(const RunRequest &request, int &feed_end) {
    if (request.stdin_bytes) {
        int p[2];
        if (::pipe(p) != 0) return -1;
        feed_end = p[1];
        return p[0];
    }
    // a FIFO is opened without waiting for its writer (the while_running hook)
    const int fd = ::open(request.stdin_path ? request.stdin_path->c_str() : "/dev/null", O_RDONLY | O_NONBLOCK);
    // Only the open had to be non-blocking; left set, the child's reads from an empty FIFO would
    // fail with EAGAIN instead of waiting.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int open_stdout(const RunRequest &request) {
    const int mode = request.stdout_append ? O_APPEND : O_TRUNC;
    return ::open(request.stdout_path->c_str(), O_WRONLY | O_CREAT | mode, 0644);
}

}  // namespace

RunResult run(const RunRequest &request) {
    RunResult result;
    // A child that exits before reading all its input then gives feed a write error, not a signal
    // that ends the test program.
    std::signal(SIGPIPE, SIG_IGN);
    int feed_end = -1, out_pipe[2] = {-1, -1}, err_pipe[2];
    const int in = open_stdin(request, feed_end);
    if (in < 0 || ::pipe(err_pipe) != 0) return result;
    int out = -1;
    if (request.stdout_path) out = open_stdout(request);
    else if (::pipe(out_pipe) == 0) out = out_pipe[1];
    const pid_t pid = ::fork();
    if (pid == 0) {
        // With this write end still open in the child, its own stdin would never reach end of
        // file.
        if (feed_end >= 0) ::close(feed_end);
        if (out_pipe[0] >= 0) ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        exec_child(request, in, out, err_pipe[1]);
    }
    ::close(in);
    ::close(out);
    ::close(err_pipe[1]);
    // Input and both outputs are served at the same time: one after the other, a child blocked on
    // a full pipe could hang the run.
    std::thread feeder([&] { if (feed_end >= 0) feed(feed_end, *request.stdin_bytes); });
    std::thread out_reader([&] { if (out_pipe[0] >= 0) drain(out_pipe[0], result.out); });
    std::thread beside([&] { if (request.while_running) request.while_running(pid); });
    drain(err_pipe[0], result.err);
    out_reader.join();
    feeder.join();
    beside.join();
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return result;
}

bool exits_within(int pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        siginfo_t info{};
        // With WNOHANG the call also returns 0 while the child still runs, so the zeroed si_pid
        // tells the two apart; WNOWAIT leaves the status for the waitpid in run().
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<int> children_of(int pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> pids;
    for (int child; list >> child;) pids.push_back(child);
    return pids;
}

}  // namespace testproc
