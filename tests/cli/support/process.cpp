#include "support/process.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testproc {

namespace {

void drain(int fd, std::string &into) {
    char buf[8192];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) into.append(buf, static_cast<size_t>(n));
    ::close(fd);
}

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
    return ::open(request.stdin_path ? request.stdin_path->c_str() : "/dev/null", O_RDONLY);
}

}  // namespace

RunResult run(const RunRequest &request) {
    RunResult result;
    std::signal(SIGPIPE, SIG_IGN);
    int feed_end = -1, out_pipe[2] = {-1, -1}, err_pipe[2];
    const int in = open_stdin(request, feed_end);
    if (in < 0 || ::pipe(err_pipe) != 0) return result;
    int out = -1;
    if (request.stdout_path) out = ::open(request.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (::pipe(out_pipe) == 0) out = out_pipe[1];
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (feed_end >= 0) ::close(feed_end);
        if (out_pipe[0] >= 0) ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        exec_child(request, in, out, err_pipe[1]);
    }
    ::close(in);
    ::close(out);
    ::close(err_pipe[1]);
    std::thread feeder([&] { if (feed_end >= 0) feed(feed_end, *request.stdin_bytes); });
    std::thread out_reader([&] { if (out_pipe[0] >= 0) drain(out_pipe[0], result.out); });
    drain(err_pipe[0], result.err);
    out_reader.join();
    feeder.join();
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return result;
}

}  // namespace testproc
