// PCM output: a 16-bit WAV file or raw interleaved s16le, to a file or standard output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vedover::host {

enum class OutputFormat { Wav, Raw };

inline constexpr size_t WAV_HEADER_SIZE = 44;
// Size fields of a WAV whose length was unknown when its header was written.
inline constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFFu;

// The canonical 44-byte header: RIFF, fmt (PCM, 16 bits), data of `data_bytes`.
std::array<uint8_t, WAV_HEADER_SIZE> wav_header(int channels, int sample_rate, uint32_t data_bytes);

struct PcmWriter {
    int fd = -1;
    bool owned = false;
    OutputFormat format = OutputFormat::Wav;
    bool seekable = false;     // the size placeholders get patched at the end
    int64_t start_offset = 0;  // where the header went
    uint64_t data_bytes = 0;
    int channels = 0;
    int sample_rate = 0;
    std::vector<uint8_t> pending;
    std::string name;
    std::string error;
};

// Opens `path` ("-" = standard output) and writes the WAV header. false with `error`.
bool open_pcm_output(const std::string &path, OutputFormat format, int channels, int sample_rate,
                     PcmWriter &writer);
// Appends interleaved samples, as little-endian 16-bit values.
bool write_pcm(PcmWriter &writer, const int16_t *samples, size_t count);
// Flushes, patches the WAV sizes when the output is seekable, closes a file it opened.
bool finish_pcm_output(PcmWriter &writer);
// Closes and removes a file output after a failure.
void abandon_pcm_output(PcmWriter &writer);

}  // namespace vedover::host
