// SPDX-License-Identifier: BSD-2-Clause
#include "host/output/wav.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Outputs pass 4 GiB: 32-bit targets need _FILE_OFFSET_BITS=64 (set by the build).
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");

namespace vedover::host {

namespace {

constexpr size_t FLUSH_SIZE = 1 << 16;
constexpr uint32_t FMT_PCM = 1;
constexpr uint32_t FMT_EXTENSIBLE = 0xFFFE;
constexpr size_t DS64_BODY = 28;  // RIFF size, data size, sample count (64 bits each), table length
// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00aa00389b71.
constexpr uint8_t SUBTYPE_PCM[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Only the low 16 bits of `v` are stored. put_le32 relies on that: 0x12345678 is written as 78 56,
// then, shifted down by 16, as 34 12.
void put_le16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put_le32(uint8_t *p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}
void put_le64(uint8_t *p, uint64_t v) {
    put_le32(p, static_cast<uint32_t>(v));
    put_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Appends a chunk header and a zeroed body of `size` bytes; returns the body.
uint8_t *add_chunk(std::vector<uint8_t> &out, const char *id, size_t size) {
    // The old size has to be taken before the resize, since it is where the new chunk starts. The
    // returned pointer points into the vector, so it must be used before the next chunk is added:
    // growth can move the storage.
    const size_t at = out.size();
    out.resize(at + 8 + size);
    std::memcpy(out.data() + at, id, 4);
    put_le32(out.data() + at + 4, static_cast<uint32_t>(size));
    return out.data() + at + 8;
}

// The longer body is the 16 plain bytes, the 2-byte cbSize and the 22 bytes it announces: 40. Six
// channels at 48000 Hz give a block align of 12 and 576000 bytes per second.
void add_fmt_chunk(std::vector<uint8_t> &out, const PcmLayout &layout) {
    const bool extensible = layout.channels > 2;
    uint8_t *f = add_chunk(out, "fmt ", extensible ? 40 : 16);
    const auto channels = static_cast<uint32_t>(layout.channels);
    const auto rate = static_cast<uint32_t>(layout.sample_rate);
    put_le16(f, extensible ? FMT_EXTENSIBLE : FMT_PCM);
    put_le16(f + 2, channels);
    put_le32(f + 4, rate);
    put_le32(f + 8, rate * channels * 2);  // bytes per second
    put_le16(f + 12, channels * 2);        // block align
    put_le16(f + 14, 16);                  // bits per sample
    if (!extensible) return;
    put_le16(f + 16, 22);  // cbSize
    put_le16(f + 18, 16);  // valid bits per sample
    put_le32(f + 20, layout.channel_mask);
    std::memcpy(f + 24, SUBTYPE_PCM, sizeof SUBTYPE_PCM);
}

// A write may take only part of the block, as on a pipe, so the loop advances by what was taken
// and retries when a signal interrupts it. An empty block succeeds without a system call. On
// failure, part of the block may already be out.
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

// The block is dropped even when the write fails, and `written_bytes` grows only for blocks that
// went out whole. That makes it a lower bound abandon_pcm_output can put into the header.
bool flush(PcmWriter &w) {
    const bool ok = write_all(w, w.pending.data(), w.pending.size());
    if (ok) w.written_bytes += w.pending.size();
    w.pending.clear();
    return ok;
}

// Appends `count` samples to the pending block as little-endian 16-bit values.
void append_le16(std::vector<uint8_t> &block, const int16_t *samples, size_t count) {
    const size_t at = block.size();
    block.resize(at + 2 * count);
    uint8_t *p = block.data() + at;
    // Samples already lie in file order on a little-endian host, so one copy replaces the
    // per-sample loop.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, samples, 2 * count);
    } else {
        for (size_t i = 0; i < count; ++i) put_le16(p + 2 * i, static_cast<uint16_t>(samples[i]));
    }
}

// A regular file not opened for appending can take the sizes afterwards.
bool can_patch(int fd, int64_t &offset) {
    struct stat st {};
    // O_APPEND rules patching out because Linux then appends the data of pwrite whatever offset is
    // given.
    const int flags = ::fcntl(fd, F_GETFL);
    // Standard output may be redirected into a file at a position other than zero, so the current
    // offset is kept as the header's place. A pipe fails here with -1, which the check below turns
    // into "not patchable".
    offset = ::lseek(fd, 0, SEEK_CUR);
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && offset >= 0 && flags >= 0 && !(flags & O_APPEND);
}

bool is_regular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// `at` counts from the start of the header, not of the file. The file position does not move, and
// a short write counts as failure.
bool put_at(const PcmWriter &w, uint64_t at, const uint8_t *p, size_t n) {
    return ::pwrite(w.fd, p, n, static_cast<off_t>(static_cast<uint64_t>(w.start_offset) + at)) ==
           static_cast<ssize_t>(n);
}

bool patch_field(const PcmWriter &w, uint64_t at, uint32_t value) {
    uint8_t field[4];
    put_le32(field, value);
    return put_at(w, at, field, 4);
}

// The sizes of `data` bytes: 32-bit fields while they fit, else RF64 with a ds64 chunk
// where the JUNK chunk was.
bool patch_sizes(const PcmWriter &w, uint64_t data) {
    // Needs the header with its reserved chunk. For stereo that is 80 bytes, so the RIFF size is
    // 72 + `data` and the data size field sits at 76, the last four header bytes.
    const uint64_t riff = w.header_bytes - 8 + data;
    const uint64_t data_field = w.header_bytes - 4;
    // The comparison is strict because 0xFFFFFFFF itself means "unknown". With the 80-byte header,
    // up to 4294967222 data bytes stay in 32-bit fields.
    if (riff < WAV_UNKNOWN_SIZE) return patch_field(w, 4, static_cast<uint32_t>(riff)) &&
                                        patch_field(w, data_field, static_cast<uint32_t>(data));
    // These 48 bytes cover exactly the RIFF header and the JUNK chunk, so the fmt chunk behind
    // them is untouched. The last four stay zero: an empty ds64 table.
    uint8_t head[12 + 8 + DS64_BODY] = {};
    std::memcpy(head, "RF64", 4);
    put_le32(head + 4, WAV_UNKNOWN_SIZE);
    std::memcpy(head + 8, "WAVEds64", 8);
    put_le32(head + 16, DS64_BODY);
    put_le64(head + 20, riff);
    put_le64(head + 28, data);
    put_le64(head + 36, data / (2 * static_cast<uint64_t>(w.layout.channels)));  // sample frames
    return put_at(w, 0, head, sizeof head) && patch_field(w, data_field, WAV_UNKNOWN_SIZE);
}

// Opens a file output. An existing regular file is refused unless `overwrite`; an
// existing device or pipe is opened as it is.
int open_output_file(const std::string &path, bool overwrite, std::string &error) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // O_EXCL makes the existence check and the creation one step, so a file appearing in between
    // is not overwritten.
    int fd = ::open(path.c_str(), flags | (overwrite ? O_TRUNC : O_EXCL), 0644);
    if (fd < 0 && errno == EEXIST) {
        struct stat st {};
        // Only the O_EXCL attempt gets here. stat follows links, so a link to a device counts as
        // the device, while a dangling link is refused.
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        } else {
            error = path + " exists: not overwritten (-f overwrites it)";
            return -1;
        }
    }
    if (fd < 0) error = path + ": " + std::strerror(errno);
    return fd;
}

}  // namespace

// The sizes add up as 12 for RIFF and WAVE, 36 for JUNK if reserved, 24 or 48 for fmt and 8 for
// the data header.
std::vector<uint8_t> wav_header(const PcmLayout &layout, uint32_t data_bytes, bool reserve_ds64) {
    std::vector<uint8_t> h;
    add_chunk(h, "RIFF", 0);
    h.insert(h.end(), {'W', 'A', 'V', 'E'});
    if (reserve_ds64) add_chunk(h, "JUNK", DS64_BODY);
    add_fmt_chunk(h, layout);
    add_chunk(h, "data", 0);
    const bool unknown = data_bytes == WAV_UNKNOWN_SIZE;
    // The RIFF size leaves out its own 8-byte chunk header: 1000 data bytes after a 44-byte header
    // give 1036. It can only be filled in once all chunks are added.
    put_le32(h.data() + 4, unknown ? WAV_UNKNOWN_SIZE : static_cast<uint32_t>(h.size() - 8 + data_bytes));
    put_le32(h.data() + h.size() - 4, data_bytes);
    return h;
}

bool open_pcm_output(const std::string &path, OutputFormat format, const PcmLayout &layout, bool overwrite,
                     PcmWriter &w) {
    w = PcmWriter{};
    w.format = format;
    w.layout = layout;
    w.name = path == "-" ? "standard output" : path;
    w.fd = path == "-" ? STDOUT_FILENO : open_output_file(path, overwrite, w.error);
    if (w.fd < 0) return false;
    w.owned = path != "-";
    // Must run before the header is written, or `start_offset` would point behind it.
    w.seekable = can_patch(w.fd, w.start_offset);
    w.pending.reserve(FLUSH_SIZE);
    if (format == OutputFormat::Raw) return true;
    const std::vector<uint8_t> header = wav_header(layout, WAV_UNKNOWN_SIZE, w.seekable);
    // `header_bytes` is still 0 here, which keeps abandon_pcm_output from patching a header that
    // may be incomplete.
    if (!write_all(w, header.data(), header.size())) {
        abandon_pcm_output(w);
        return false;
    }
    w.header_bytes = header.size();
    return true;
}

bool write_pcm(PcmWriter &w, const int16_t *samples, size_t count) {
    w.data_bytes += 2 * count;
    while (count > 0) {
        // `pending` holds an even number of bytes below FLUSH_SIZE here, so `n` is at least 1 and
        // the loop advances. From an empty block, 100000 samples cause three flushes of 32768
        // samples and leave 1696 pending.
        const size_t n = std::min(count, (FLUSH_SIZE - w.pending.size()) / 2);
        append_le16(w.pending, samples, n);
        samples += n;
        count -= n;
        if (w.pending.size() + 2 > FLUSH_SIZE && !flush(w)) return false;
    }
    return true;
}

bool finish_pcm_output(PcmWriter &w) {
    bool ok = flush(w);
    const bool wav = w.format == OutputFormat::Wav;
    // Reached only when the last flush worked. `data_bytes` also counts samples a failed write_pcm
    // lost, so after such a failure the caller should abandon the output instead.
    if (ok && wav && w.seekable && !patch_sizes(w, w.data_bytes)) {
        w.error = w.name + ": cannot write the WAV sizes: " + std::strerror(errno);
        ok = false;
    }
    if (wav && !w.seekable && w.header_bytes - 8 + w.data_bytes >= WAV_UNKNOWN_SIZE)
        w.warning = w.name + ": more than 4 GiB of audio in a WAV that cannot be rewound: its sizes stay 0xFFFFFFFF "
                             "(unknown), which some readers take as 4 GiB";
    // close runs even after an earlier failure, but its error is reported only if there was none,
    // so the first cause is kept.
    if (w.owned && ::close(w.fd) != 0 && ok) {
        w.error = w.name + ": " + std::strerror(errno);
        ok = false;
    }
    w.fd = -1;
    return ok;
}

// Does nothing once the output is finished or abandoned, since both set `fd` to -1.
bool abandon_pcm_output(PcmWriter &w) {
    bool removed = false;
    if (w.fd < 0) return removed;
    if (w.owned) {
        // The file type has to be read while the descriptor is open. A device or pipe is closed
        // but not unlinked.
        removed = is_regular(w.fd);
        ::close(w.fd);
        if (removed) ::unlink(w.name.c_str());
    } else if (w.format == OutputFormat::Wav && w.seekable && w.header_bytes > 0) {
        // Uses `written_bytes`, because `data_bytes` includes samples that never reached the
        // output.
        patch_sizes(w, w.written_bytes);
    }
    w.pending.clear();
    w.fd = -1;
    return removed;
}

}  // namespace vedover::host
