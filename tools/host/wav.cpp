/*
 * Writes 16-bit PCM to a file or standard output, raw or behind a fixed 44-byte WAV header.
 * open_pcm_output sends the header with unknown sizes, write_pcm collects samples in `pending` and
 * flushes them in blocks, and finish_pcm_output writes the rest and patches the sizes if the
 * output allows it. After a failure, abandon_pcm_output takes the place of the finish. The
 * PcmWriter carries all state between the calls.
 */
#include "host/wav.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vedover::host {

namespace {

constexpr size_t FLUSH_SIZE = 1 << 16;

void put_le16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_le32(uint8_t *p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}

// Loops because a write may accept only part of the block, and repeats a call that a signal
// interrupted. On failure the reason goes to `w.error`.
bool write_all(PcmWriter &w, const uint8_t *p, size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(w.fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            w.error = w.name + ": " + std::strerror(errno);
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

bool flush(PcmWriter &w) {
    const bool ok = write_all(w, w.pending.data(), w.pending.size());
    // Cleared on failure too, so a failed block is not sent again by a later flush.
    w.pending.clear();
    return ok;
}

// A regular file not opened for appending can take the sizes afterwards.
bool can_patch(int fd, int64_t &offset) {
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    // The header may start past zero when standard output is redirected into a file with content,
    // so patch offsets are counted from here. A pipe gives -1 and is not patched.
    offset = ::lseek(fd, 0, SEEK_CUR);
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && offset >= 0 && flags >= 0 && !(flags & O_APPEND);
}

// The RIFF size is the data size plus 36 and must not wrap. The cap is therefore 4294967259 data
// bytes, which gives exactly 0xFFFFFFFF for RIFF.
uint32_t clamp_size(uint64_t bytes) {
    return bytes > WAV_UNKNOWN_SIZE - 36 ? WAV_UNKNOWN_SIZE - 36 : static_cast<uint32_t>(bytes);
}

// The two size fields sit at bytes 4 and 40 of the header. pwrite leaves the file position alone.
bool patch_sizes(PcmWriter &w) {
    uint8_t field[4];
    const uint32_t data = clamp_size(w.data_bytes);
    put_le32(field, data + 36);
    if (::pwrite(w.fd, field, 4, w.start_offset + 4) != 4) return false;
    put_le32(field, data);
    return ::pwrite(w.fd, field, 4, w.start_offset + 40) == 4;
}

}  // namespace

std::array<uint8_t, WAV_HEADER_SIZE> wav_header(int channels, int sample_rate, uint32_t data_bytes) {
    std::array<uint8_t, WAV_HEADER_SIZE> h{};
    // One frame in bytes: stereo gives 4, and at 44100 Hz a byte rate of 176400.
    const uint32_t block = static_cast<uint32_t>(channels) * 2;
    std::memcpy(h.data(), "RIFF", 4);
    // 36 is the header without the 8 bytes of the RIFF chunk header, so 1000 data bytes give 1036.
    // The unknown marker is passed through, since adding to it would wrap.
    put_le32(h.data() + 4, data_bytes == WAV_UNKNOWN_SIZE ? WAV_UNKNOWN_SIZE : data_bytes + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put_le32(h.data() + 16, 16);
    put_le16(h.data() + 20, 1);  // PCM
    put_le16(h.data() + 22, static_cast<uint32_t>(channels));
    put_le32(h.data() + 24, static_cast<uint32_t>(sample_rate));
    put_le32(h.data() + 28, static_cast<uint32_t>(sample_rate) * block);
    put_le16(h.data() + 32, block);
    put_le16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put_le32(h.data() + 40, data_bytes);
    return h;
}

bool open_pcm_output(const std::string &path, OutputFormat format, int channels, int sample_rate,
                     PcmWriter &w) {
    w = PcmWriter{};
    w.format = format;
    w.channels = channels;
    w.sample_rate = sample_rate;
    w.name = path == "-" ? "standard output" : path;
    w.fd = path == "-" ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (w.fd < 0) {
        w.error = path + ": " + std::strerror(errno);
        return false;
    }
    w.owned = path != "-";
    // Has to come before the header is written, while the offset is still the header's start.
    w.seekable = can_patch(w.fd, w.start_offset);
    if (format == OutputFormat::Raw) return true;
    const auto header = wav_header(channels, sample_rate, WAV_UNKNOWN_SIZE);
    return write_all(w, header.data(), header.size());
}

bool write_pcm(PcmWriter &w, const int16_t *samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint16_t>(samples[i]);
        w.pending.push_back(static_cast<uint8_t>(v));
        w.pending.push_back(static_cast<uint8_t>(v >> 8));
    }
    w.data_bytes += 2 * count;
    // The threshold is checked once per call, after all its samples are appended, so a block can
    // be larger than FLUSH_SIZE. Less than that stays pending until a later call or the finish.
    return w.pending.size() < FLUSH_SIZE || flush(w);
}

bool finish_pcm_output(PcmWriter &w) {
    bool ok = flush(w);
    if (ok && w.format == OutputFormat::Wav && w.seekable && !patch_sizes(w)) {
        w.error = w.name + ": cannot write the WAV sizes: " + std::strerror(errno);
        ok = false;
    }
    // The file is closed even after a failure, and the earlier error message is kept.
    if (w.owned && ::close(w.fd) != 0 && ok) {
        w.error = w.name + ": " + std::strerror(errno);
        ok = false;
    }
    w.fd = -1;
    return ok;
}

void abandon_pcm_output(PcmWriter &w) {
    // Standard output is not closed or removed. After a finish `fd` is -1, so nothing happens.
    if (w.owned && w.fd >= 0) {
        ::close(w.fd);
        ::unlink(w.name.c_str());
    }
    w.fd = -1;
}

}  // namespace vedover::host
