// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "host/output/speakers.h"
#include "host/output/wav.h"
#include "support/mp4_edit.h"
#include "support/test_files.h"

using namespace vedover::host;
using testfiles::Bytes;

namespace {

uint32_t le16(const Bytes &b, size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8; }
uint32_t le32(const Bytes &b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
uint64_t le64(const Bytes &b, size_t at) { return le32(b, at) | uint64_t{le32(b, at + 4)} << 32; }
std::string id(const Bytes &b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

const int16_t SAMPLES[] = {0, 1, -1, 32767, -32768, 0x1234};
const PcmLayout STEREO{2, 48000, 0};

// Writes SAMPLES x `repeat` through a writer on `path`.
void write_samples(const std::string &path, OutputFormat format, int repeat) {
    PcmWriter w;
    ASSERT_TRUE(open_pcm_output(path, format, STEREO, false, w)) << w.error;
    for (int i = 0; i < repeat; ++i) ASSERT_TRUE(write_pcm(w, SAMPLES, 6));
    ASSERT_TRUE(finish_pcm_output(w)) << w.error;
    EXPECT_EQ(w.warning, "");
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

// The first `n` bytes of a file, however large it is.
Bytes head_of(const std::string &path, size_t n) {
    Bytes b(n);
    const int fd = ::open(path.c_str(), O_RDONLY);
    b.resize(static_cast<size_t>(std::max<ssize_t>(::pread(fd, b.data(), n, 0), 0)));
    ::close(fd);
    return b;
}

}  // namespace

// One and two channels: the canonical 44-byte header, byte for byte.
TEST(Wav, PlainHeaderBytes) {
    const Bytes stereo = {'R', 'I', 'F', 'F', 0xB4, 0x01, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                          16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                          4, 0, 16, 0, 'd', 'a', 't', 'a', 0x90, 0x01, 0, 0};
    EXPECT_EQ(wav_header({2, 44100, 0}, 400), stereo);
    const Bytes mono = wav_header({1, 8000, SPEAKER_FRONT_CENTER}, WAV_UNKNOWN_SIZE);  // the mask is not written
    ASSERT_EQ(mono.size(), WAV_HEADER_SIZE);
    EXPECT_EQ(le32(mono, 4), WAV_UNKNOWN_SIZE);
    EXPECT_EQ(le16(mono, 20), 1u);
    EXPECT_EQ(le16(mono, 22), 1u);
    EXPECT_EQ(le32(mono, 28), 16000u);
    EXPECT_EQ(le16(mono, 32), 2u);
    EXPECT_EQ(le32(mono, 40), WAV_UNKNOWN_SIZE);
}

// More than two channels: WAVE_FORMAT_EXTENSIBLE with the speaker mask and the PCM
// subformat; a reserved JUNK chunk goes between RIFF and fmt.
TEST(Wav, ExtensibleHeaderForMoreThanTwoChannels) {
    const uint32_t mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY |
                          SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    for (const bool junk : {false, true}) {
        const Bytes h = wav_header({6, 48000, mask}, 1200, junk);
        const size_t fmt = junk ? 12 + WAV_JUNK_SIZE : 12;
        ASSERT_EQ(h.size(), fmt + 8 + 40 + 8) << junk;
        if (junk) {
            EXPECT_EQ(id(h, 12), "JUNK");
            EXPECT_EQ(le32(h, 16), 28u);
            EXPECT_EQ(Bytes(h.begin() + 20, h.begin() + 48), Bytes(28, 0));
        }
        EXPECT_EQ(le32(h, 4), h.size() - 8 + 1200);
        EXPECT_EQ(id(h, fmt), "fmt ");
        EXPECT_EQ(le32(h, fmt + 4), 40u);
        EXPECT_EQ(le16(h, fmt + 8), 0xFFFEu);
        EXPECT_EQ(le16(h, fmt + 10), 6u);
        EXPECT_EQ(le32(h, fmt + 12), 48000u);
        EXPECT_EQ(le32(h, fmt + 16), 48000u * 12);
        EXPECT_EQ(le16(h, fmt + 20), 12u);
        EXPECT_EQ(le16(h, fmt + 22), 16u);
        EXPECT_EQ(le16(h, fmt + 24), 22u);  // cbSize
        EXPECT_EQ(le16(h, fmt + 26), 16u);  // valid bits
        EXPECT_EQ(le32(h, fmt + 28), 0x3Fu);
        const Bytes pcm_guid = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        EXPECT_EQ(Bytes(h.begin() + fmt + 32, h.begin() + fmt + 48), pcm_guid);
        EXPECT_EQ(id(h, fmt + 48), "data");
        EXPECT_EQ(le32(h, fmt + 52), 1200u);
    }
}

// A file is seekable: JUNK reserved, sizes patched, samples little-endian in the order
// given, across several 64 KiB blocks.
TEST(Wav, FileGetsItsSizesAndLittleEndianSamples) {
    testfiles::TempDir dir;
    write_samples(dir.file("a.wav"), OutputFormat::Wav, 10000);
    const Bytes b = testmp4::read_file(dir.file("a.wav"));
    const size_t header = WAV_HEADER_SIZE + WAV_JUNK_SIZE;
    ASSERT_EQ(b.size(), header + 120000u);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(id(b, 12), "JUNK");
    EXPECT_EQ(id(b, header - 8), "data");
    EXPECT_EQ(le32(b, header - 4), 120000u);
    const Bytes first = {0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80, 0x34, 0x12};
    EXPECT_EQ(Bytes(b.begin() + header, b.begin() + header + 12), first);
    EXPECT_EQ(Bytes(b.end() - 12, b.end()), first);
    write_samples(dir.file("a.raw"), OutputFormat::Raw, 1);
    EXPECT_EQ(testmp4::read_file(dir.file("a.raw")), first);
}

// A pipe cannot be rewound: no JUNK, placeholder sizes, and past 4 GiB a warning.
TEST(Wav, PipeGetsThePlaceholderSizes) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Bytes got;
    std::thread reader([&] {
        uint8_t buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    });
    std::string warning;
    with_stdout(fds[1], [&] {
        write_samples("-", OutputFormat::Wav, 3000);
        PcmWriter w;
        ASSERT_TRUE(open_pcm_output("-", OutputFormat::Wav, STEREO, false, w));
        w.data_bytes = uint64_t{1} << 32;  // as if 4 GiB had gone through
        ASSERT_TRUE(finish_pcm_output(w));
        warning = w.warning;
    });
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    ASSERT_EQ(got.size(), 44u + 36000u + 44u);
    EXPECT_EQ(le32(got, 4), WAV_UNKNOWN_SIZE);
    EXPECT_EQ(id(got, 12), "fmt ");
    EXPECT_EQ(le32(got, 40), WAV_UNKNOWN_SIZE);
    EXPECT_NE(warning.find("standard output"), std::string::npos);
    EXPECT_NE(warning.find("4 GiB"), std::string::npos);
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
        const size_t header = append ? WAV_HEADER_SIZE : WAV_HEADER_SIZE + WAV_JUNK_SIZE;
        ASSERT_EQ(b.size(), 5u + header + 12u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 9), "helloRIFF");
        EXPECT_EQ(le32(b, 5 + 4), append ? WAV_UNKNOWN_SIZE : header - 8 + 12) << append;
        EXPECT_EQ(le32(b, 5 + header - 4), append ? WAV_UNKNOWN_SIZE : 12u) << append;
    }
}

// Past the 32-bit sizes the file becomes RF64, its JUNK chunk the ds64 chunk. The data
// is a hole in a sparse file: the test writes a few bytes, not 4 GiB.
TEST(Wav, BeyondFourGibibytesTheFileBecomesRf64) {
    testfiles::TempDir dir;
    const uint64_t header = WAV_HEADER_SIZE + WAV_JUNK_SIZE;
    const uint64_t last_plain = WAV_UNKNOWN_SIZE - 1 - (header - 8);  // RIFF size 0xFFFFFFFE
    for (const uint64_t hole : {last_plain - 12, last_plain - 10, (uint64_t{5} << 30) - 12}) {
        const std::string path = dir.file("big.wav");
        PcmWriter w;
        ASSERT_TRUE(open_pcm_output(path, OutputFormat::Wav, STEREO, true, w)) << w.error;
        ASSERT_EQ(::lseek(w.fd, static_cast<off_t>(hole), SEEK_CUR), static_cast<off_t>(header + hole));
        w.data_bytes = w.written_bytes = hole;
        ASSERT_TRUE(write_pcm(w, SAMPLES, 6));
        ASSERT_TRUE(finish_pcm_output(w)) << w.error;
        const uint64_t data = hole + 12;
        EXPECT_EQ(std::filesystem::file_size(path), header + data);
        const Bytes b = head_of(path, header);
        EXPECT_EQ(id(b, 12 + WAV_JUNK_SIZE), "fmt ");
        EXPECT_EQ(id(b, header - 8), "data");
        if (data <= last_plain) {
            EXPECT_EQ(id(b, 0), "RIFF");
            EXPECT_EQ(le32(b, 4), header - 8 + data);
            EXPECT_EQ(id(b, 12), "JUNK");
            EXPECT_EQ(le32(b, header - 4), data);
            continue;
        }
        EXPECT_EQ(id(b, 0) + id(b, 8) + id(b, 12), "RF64WAVEds64") << data;
        EXPECT_EQ(le32(b, 4), WAV_UNKNOWN_SIZE);
        EXPECT_EQ(le32(b, 16), 28u);
        EXPECT_EQ(le64(b, 20), header - 8 + data);
        EXPECT_EQ(le64(b, 28), data);
        EXPECT_EQ(le64(b, 36), data / 4);  // sample frames
        EXPECT_EQ(le32(b, 44), 0u);        // no table
        EXPECT_EQ(le32(b, header - 4), WAV_UNKNOWN_SIZE);
        ::unlink(path.c_str());
    }
}

// An existing regular file is refused and left untouched unless overwriting is asked
// for; a device is not a file and is written.
TEST(Wav, ExistingFileNeedsOverwrite) {
    testfiles::TempDir dir;
    const std::string path = dir.file("old.wav");
    const Bytes old = {'o', 'l', 'd'};
    testmp4::write_file(path, old);
    PcmWriter w;
    EXPECT_FALSE(open_pcm_output(path, OutputFormat::Wav, STEREO, false, w));
    EXPECT_NE(w.error.find(path + " exists"), std::string::npos) << w.error;
    EXPECT_EQ(testmp4::read_file(path), old);
    write_samples("/dev/null", OutputFormat::Wav, 1);
    ASSERT_TRUE(open_pcm_output(path, OutputFormat::Raw, STEREO, true, w));
    ASSERT_TRUE(write_pcm(w, SAMPLES, 6));
    ASSERT_TRUE(finish_pcm_output(w));
    EXPECT_EQ(std::filesystem::file_size(path), 12u);
}

// After a failure a file output is removed; a device never is, and standard output in
// a file gets the sizes of what reached it.
TEST(Wav, AbandonRemovesOnlyFilesItCreated) {
    testfiles::TempDir dir;
    PcmWriter w;
    ASSERT_TRUE(open_pcm_output(dir.file("gone.wav"), OutputFormat::Wav, STEREO, false, w));
    ASSERT_TRUE(write_pcm(w, SAMPLES, 6));
    EXPECT_TRUE(abandon_pcm_output(w));
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone.wav")));

    EXPECT_FALSE(open_pcm_output("/dev/full", OutputFormat::Wav, STEREO, false, w));  // no room for the header
    EXPECT_NE(w.error.find("/dev/full"), std::string::npos) << w.error;
    ASSERT_TRUE(open_pcm_output("/dev/full", OutputFormat::Raw, STEREO, false, w));
    EXPECT_FALSE(write_pcm(w, std::vector<int16_t>(40000).data(), 40000));  // more than one block
    EXPECT_FALSE(abandon_pcm_output(w));
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));

    const std::string path = dir.file("stdout.wav");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    with_stdout(fd, [&] {
        ASSERT_TRUE(open_pcm_output("-", OutputFormat::Wav, STEREO, false, w));
        ASSERT_TRUE(write_pcm(w, std::vector<int16_t>(40000).data(), 40000));  // one block of 65536 bytes out
        EXPECT_FALSE(abandon_pcm_output(w));
    });
    ::close(fd);
    const Bytes b = testmp4::read_file(path);
    ASSERT_EQ(b.size(), 80u + 65536u);
    EXPECT_EQ(le32(b, 76), 65536u);
    EXPECT_EQ(le32(b, 4), b.size() - 8);
}

TEST(Wav, UnwritablePathFails) {
    PcmWriter w;
    EXPECT_FALSE(open_pcm_output("/nonexistent-dir/x.wav", OutputFormat::Wav, {1, 8000, 0}, false, w));
    EXPECT_NE(w.error.find("/nonexistent-dir/x.wav"), std::string::npos);
}
