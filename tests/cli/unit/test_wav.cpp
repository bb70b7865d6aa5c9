#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "host/wav.h"
#include "support/mp4_edit.h"
#include "support/test_files.h"

using namespace vedover::host;
using testfiles::Bytes;

namespace {

uint32_t le32(const Bytes &b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

const int16_t SAMPLES[] = {0, 1, -1, 32767, -32768, 0x1234};

// Writes SAMPLES x `repeat` through a writer on `path`.
void write_samples(const std::string &path, OutputFormat format, int repeat) {
    PcmWriter w;
    ASSERT_TRUE(open_pcm_output(path, format, 2, 48000, w)) << w.error;
    for (int i = 0; i < repeat; ++i) ASSERT_TRUE(write_pcm(w, SAMPLES, 6));
    ASSERT_TRUE(finish_pcm_output(w)) << w.error;
}

// Runs `body` with standard output redirected to `fd`.
template <typename F>
void with_stdout(int fd, F body) {
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(fd, STDOUT_FILENO);
    body();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
}

}  // namespace

TEST(Wav, HeaderFields) {
    const auto h = wav_header(2, 44100, 400);
    const Bytes b(h.begin(), h.end());
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 436u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(b[20] | b[21] << 8, 1);          // PCM
    EXPECT_EQ(b[22] | b[23] << 8, 2);          // channels
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le32(b, 28), 44100u * 4);        // bytes per second
    EXPECT_EQ(b[32] | b[33] << 8, 4);          // block align
    EXPECT_EQ(b[34] | b[35] << 8, 16);         // bits
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 400u);
    const auto unknown = wav_header(1, 8000, WAV_UNKNOWN_SIZE);
    EXPECT_EQ(le32(Bytes(unknown.begin(), unknown.end()), 4), WAV_UNKNOWN_SIZE);
}

TEST(Wav, FileGetsItsSizesAndLittleEndianSamples) {
    testfiles::TempDir dir;
    write_samples(dir.file("a.wav"), OutputFormat::Wav, 10000);  // several flushes
    const Bytes b = testmp4::read_file(dir.file("a.wav"));
    ASSERT_EQ(b.size(), 44u + 120000u);
    EXPECT_EQ(le32(b, 4), 120036u);
    EXPECT_EQ(le32(b, 40), 120000u);
    const Bytes first = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12};
    EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 56), first);
    write_samples(dir.file("a.raw"), OutputFormat::Raw, 1);
    EXPECT_EQ(testmp4::read_file(dir.file("a.raw")), first);
}

TEST(Wav, PipeGetsThePlaceholderSizes) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Bytes got;
    std::thread reader([&] {
        uint8_t buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    });
    with_stdout(fds[1], [] { write_samples("-", OutputFormat::Wav, 3000); });
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    ASSERT_EQ(got.size(), 44u + 36000u);
    EXPECT_EQ(le32(got, 4), WAV_UNKNOWN_SIZE);
    EXPECT_EQ(le32(got, 40), WAV_UNKNOWN_SIZE);
}

// Standard output already written to: the header is patched where it went; a file
// opened for appending cannot be patched and keeps the placeholders.
TEST(Wav, StandardOutputFilePatchedInPlaceUnlessAppending) {
    testfiles::TempDir dir;
    for (const bool append : {false, true}) {
        const std::string path = dir.file(append ? "append.wav" : "offset.wav");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | (append ? O_APPEND : 0), 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "hello", 5), 5);
        with_stdout(fd, [] { write_samples("-", OutputFormat::Wav, 1); });
        ::close(fd);
        const Bytes b = testmp4::read_file(path);
        ASSERT_EQ(b.size(), 5u + 44u + 12u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 9), "helloRIFF");
        EXPECT_EQ(le32(b, 5 + 40), append ? WAV_UNKNOWN_SIZE : 12u) << append;
    }
}

TEST(Wav, UnwritablePathFails) {
    PcmWriter w;
    EXPECT_FALSE(open_pcm_output("/nonexistent-dir/x.wav", OutputFormat::Wav, 1, 8000, w));
    EXPECT_NE(w.error.find("/nonexistent-dir/x.wav"), std::string::npos);
}
