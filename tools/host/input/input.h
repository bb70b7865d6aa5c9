// SPDX-License-Identifier: BSD-2-Clause
// Input files: random access for containers, a sliding window for raw streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vedover::host {

// An open input. "-" is standard input, which is never closed here.
struct InputFile {
    int fd = -1;
    bool owned = false;
    int64_t size = -1;  // bytes, -1 when not a regular file
    std::string name;
};

// false with `error` set when the file cannot be opened.
bool open_input(const std::string &path, InputFile &file, std::string &error);
void close_input(InputFile &file);
// Reads up to `n` bytes at `offset` (fewer at the end of the file); -1 on a read error.
int64_t read_at(const InputFile &file, uint64_t offset, uint8_t *dst, size_t n);

// True when `path` names the file open on `fd` (so writing it would destroy the input).
bool is_same_file(int fd, const std::string &path);
// True when `a` and `b` are open on the same regular file (devices and pipes are never
// the same file in this sense).
bool same_regular_file(int a, int b);

// A window over a sequential stream, in constant memory: bytes [begin, end) of `data`
// are the stream from `position` on.
struct StreamBuffer {
    int fd = -1;
    std::vector<uint8_t> data;
    size_t begin = 0;
    size_t end = 0;
    uint64_t position = 0;  // stream offset of data[begin]
    bool at_eof = false;
    std::string error;      // set by a failed read, which also ends the stream
};

void init_stream_buffer(StreamBuffer &buffer, int fd, size_t capacity);
// Grows the window's capacity (never shrinks it), keeping the unread bytes.
void reserve_stream_buffer(StreamBuffer &buffer, size_t capacity);
// Reads until at least `want` bytes (at most the capacity) are available or the stream
// ends; returns the bytes available.
size_t fill_stream_buffer(StreamBuffer &buffer, size_t want);
inline const uint8_t *window_data(const StreamBuffer &b) { return b.data.data() + b.begin; }
inline size_t window_size(const StreamBuffer &b) { return b.end - b.begin; }
// Drops `n` bytes from the front, reading and discarding past the window if needed;
// returns the bytes actually dropped (fewer only at the end of the stream).
uint64_t skip_stream_bytes(StreamBuffer &buffer, uint64_t n);
// The bytes in view as a stream of their own that ends with them: reading it reads
// nothing from the input, and `buffer` stays where it is.
StreamBuffer window_copy(const StreamBuffer &buffer);
// Reads the next `n` bytes of the stream into `out` (resized to `n`); false when the
// stream ends first.
bool read_stream_exact(StreamBuffer &buffer, size_t n, std::vector<uint8_t> &out);
// Appends the rest of the stream to `out`; false with `error` on a read error.
bool read_whole_stream(StreamBuffer &buffer, std::vector<uint8_t> &out, std::string &error);

}  // namespace vedover::host
