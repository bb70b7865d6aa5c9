// SPDX-License-Identifier: BSD-2-Clause
#include "host/input/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/input/interrupt.h"

namespace vedover::host {

// The result starts from a cleared InputFile, so a descriptor still held in `file` has to be
// closed before the call or it is lost.
bool open_input(const std::string &path, InputFile &file, std::string &error) {
    file = InputFile{};
    file.name = path;
    if (path == "-") {
        file.fd = STDIN_FILENO;
    } else {
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        file.owned = true;
    }
    struct stat st {};
    // `size` stays -1 for pipes and devices and when fstat fails; standard input redirected from a
    // regular file does get its size.
    if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) file.size = st.st_size;
    // Opening a directory read-only succeeds, so it has to be turned away here. If fstat failed,
    // `st` is still all zeros and this test is false.
    if (file.owned && S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        close_input(file);
        return false;
    }
    return true;
}

void close_input(InputFile &file) {
    if (file.owned && file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    file.owned = false;
}

// Loops because pread may deliver less than asked. The descriptor's own file position does not
// move, and an error after some bytes have arrived still gives -1, not a partial count.
int64_t read_at(const InputFile &file, uint64_t offset, uint8_t *dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(file.fd, dst + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool is_same_file(int fd, const std::string &path) {
    struct stat a {}, b {};
    // Device and inode together identify a file, so a symbolic or hard link to the input matches
    // too; a path that does not exist gives false.
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_regular_file(int a, int b) {
    struct stat x {}, y {};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && S_ISREG(x.st_mode) && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

void init_stream_buffer(StreamBuffer &buffer, int fd, size_t capacity) {
    buffer = StreamBuffer{};
    buffer.fd = fd;
    buffer.data.resize(capacity);
}

namespace {

// Moves the unread bytes to the front so the whole capacity is usable.
void compact(StreamBuffer &buffer) {
    if (buffer.begin == 0) return;
    // The ranges can overlap, hence memmove. `position` needs no change, since data[begin] is
    // still the same stream byte.
    std::memmove(buffer.data.data(), buffer.data.data() + buffer.begin, window_size(buffer));
    buffer.end -= buffer.begin;
    buffer.begin = 0;
}

// One read into the free tail; false once the stream has ended.
bool read_more(StreamBuffer &buffer) {
    if (!wait_readable(buffer.fd)) return false;  // interrupted while waiting for input
    // The tail must not be empty: a read of 0 bytes returns 0 and would be taken for the end of
    // the stream. fill_stream_buffer sees to that before it calls.
    const ssize_t got = ::read(buffer.fd, buffer.data.data() + buffer.end, buffer.data.size() - buffer.end);
    // Returning true without new bytes makes the caller's loop try again. An interrupt returns
    // false but leaves `at_eof` and `error` unset.
    if (got < 0 && errno == EINTR) return interrupt_signal() == 0;  // an interrupt ends the wait
    if (got <= 0) {
        if (got < 0) buffer.error = std::strerror(errno);
        buffer.at_eof = true;
        return false;
    }
    buffer.end += static_cast<size_t>(got);
    return true;
}

}  // namespace

// Resizing may move the storage, so pointers taken from window_data earlier are invalid after this
// call.
void reserve_stream_buffer(StreamBuffer &buffer, size_t capacity) {
    compact(buffer);
    if (capacity > buffer.data.size()) buffer.data.resize(capacity);
}

size_t fill_stream_buffer(StreamBuffer &buffer, size_t want) {
    if (want > buffer.data.size()) want = buffer.data.size();
    if (window_size(buffer) >= want) return window_size(buffer);
    // Moves the data only when `want` bytes do not fit behind `begin`. With a capacity of 100,
    // begin 80 and end 90, a want of 15 fits (95), while 30 would need 110 and compacts first.
    if (buffer.begin + want > buffer.data.size()) compact(buffer);
    while (window_size(buffer) < want && !buffer.at_eof && read_more(buffer)) {
    }
    return window_size(buffer);
}

uint64_t skip_stream_bytes(StreamBuffer &buffer, uint64_t n) {
    uint64_t dropped = 0;
    while (dropped < n) {
        if (window_size(buffer) == 0 && fill_stream_buffer(buffer, buffer.data.size()) == 0) break;
        const size_t step = static_cast<size_t>(std::min<uint64_t>(n - dropped, window_size(buffer)));
        buffer.begin += step;
        buffer.position += step;
        dropped += step;
    }
    // An empty window goes back to the front, which spares the next fill a move.
    if (buffer.begin == buffer.end) buffer.begin = buffer.end = 0;
    return dropped;
}

StreamBuffer window_copy(const StreamBuffer &buffer) {
    StreamBuffer copy;
    copy.data.assign(window_data(buffer), window_data(buffer) + window_size(buffer));
    copy.end = copy.data.size();
    copy.position = buffer.position;
    // Marked as ended so that fill_stream_buffer never reaches a read; the copy has no descriptor
    // (fd is -1).
    copy.at_eof = true;
    return copy;
}

// `n` may exceed the capacity: with 4096 bytes of capacity and an empty window, 10000 bytes arrive
// as 4096, 4096 and 1808. On false the bytes taken so far are already consumed from the stream.
bool read_stream_exact(StreamBuffer &buffer, size_t n, std::vector<uint8_t> &out) {
    out.resize(n);
    size_t got = 0;
    while (got < n) {
        const size_t have = fill_stream_buffer(buffer, n - got);
        if (have == 0) return false;
        const size_t take = std::min(have, n - got);
        std::memcpy(out.data() + got, window_data(buffer), take);
        skip_stream_bytes(buffer, take);
        got += take;
    }
    return true;
}

bool read_whole_stream(StreamBuffer &buffer, std::vector<uint8_t> &out, std::string &error) {
    while (fill_stream_buffer(buffer, buffer.data.size()) > 0) {
        out.insert(out.end(), window_data(buffer), window_data(buffer) + window_size(buffer));
        skip_stream_bytes(buffer, window_size(buffer));
    }
    // The loop also stops on a failed read, so `error` tells that apart from the normal end; what
    // was read before stays in `out`.
    if (buffer.error.empty()) return true;
    error = "read error: " + buffer.error;
    return false;
}

}  // namespace vedover::host
