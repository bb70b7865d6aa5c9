// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <unistd.h>

#include "host/input/input.h"

using namespace vedover::host;

namespace {

// Without i / 251 the bytes would repeat every 256, and a window off by 256 would still compare
// equal.
uint8_t pattern(uint64_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

// A pipe holding `n` pattern bytes, its write end closed.
int pipe_with(size_t n) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = pattern(i);
    // Nothing reads yet, so `n` must fit the pipe's capacity or this write blocks forever.
    EXPECT_EQ(::write(fds[1], data.data(), n), static_cast<ssize_t>(n));
    ::close(fds[1]);
    return fds[0];
}

}  // namespace

TEST(StreamBuffer, SlidesOverAStreamInConstantMemory) {
    const int fd = pipe_with(10000);
    StreamBuffer b;
    init_stream_buffer(b, fd, 100);
    uint64_t pos = 0;
    // One round asks for 554 bytes, so 20 rounds ask for 11080 and pass the end at 10000. The 250
    // is more than the whole 100-byte buffer holds.
    const size_t steps[] = {1, 37, 99, 100, 250, 3, 64};
    for (int round = 0; round < 20; ++round) {
        for (const size_t step : steps) {
            const size_t n = fill_stream_buffer(b, 80);
            ASSERT_GE(n, std::min<uint64_t>(80, 10000 - pos));
            ASSERT_EQ(b.position, pos);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(window_data(b)[i], pattern(pos + i)) << pos + i;
            // Adds the count returned, not `step`, because a skip near the end falls short.
            pos += skip_stream_bytes(b, step);
            ASSERT_EQ(b.data.size(), 100u);
        }
    }
    EXPECT_EQ(pos, 10000u);  // the last skips ran out of stream
    EXPECT_EQ(fill_stream_buffer(b, 10), 0u);
    EXPECT_TRUE(b.at_eof);
    EXPECT_TRUE(b.error.empty());
    ::close(fd);
}

TEST(StreamBuffer, GrowingKeepsTheUnreadBytes) {
    const int fd = pipe_with(500);
    StreamBuffer b;
    init_stream_buffer(b, fd, 64);
    fill_stream_buffer(b, 64);
    skip_stream_bytes(b, 10);
    // Bytes 10 to 63 are still unread here, and a pipe cannot give them a second time.
    reserve_stream_buffer(b, 400);
    ASSERT_EQ(fill_stream_buffer(b, 400), 400u);
    for (size_t i = 0; i < 400; ++i) ASSERT_EQ(window_data(b)[i], pattern(10 + i));
    ::close(fd);
}
