// SPDX-License-Identifier: BSD-2-Clause
// PCM output: a 16-bit WAV file or raw interleaved s16le, to a file or standard output.
//
// The WAV header: RIFF, fmt (plain PCM for one or two channels, WAVE_FORMAT_EXTENSIBLE
// with a speaker mask for more), data. On a seekable output a JUNK chunk is reserved
// after the RIFF header; when the data outgrows the 32-bit sizes the file becomes RF64
// and the JUNK chunk its ds64 chunk. A pipe gets the 0xFFFFFFFF size convention.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/output/pcm_format.h"

namespace vedover::host {

// What the samples are: interleaved 16-bit frames of `channels` samples.
struct PcmLayout {
    int channels = 0;
    int sample_rate = 0;
    uint32_t channel_mask = 0;  // SpeakerBit set (speakers.h); written only for more than two channels
};

inline constexpr size_t WAV_HEADER_SIZE = 44;  // RIFF, 16-byte fmt, data
inline constexpr size_t WAV_JUNK_SIZE = 36;    // a reserved JUNK (later ds64) chunk
// Size fields of a WAV whose length was unknown when its header was written, or of an
// RF64 file whose real sizes are in its ds64 chunk.
inline constexpr uint32_t WAV_UNKNOWN_SIZE = 0xFFFFFFFFu;

// The header of `data_bytes` of samples (WAV_UNKNOWN_SIZE: sizes unknown). With
// `reserve_ds64` a JUNK chunk follows the RIFF header. One or two channels give the
// canonical 44-byte header; more give WAVE_FORMAT_EXTENSIBLE (68 bytes).
std::vector<uint8_t> wav_header(const PcmLayout &layout, uint32_t data_bytes, bool reserve_ds64 = false);

struct PcmWriter {
    int fd = -1;
    bool owned = false;        // opened here: closed here, removed when abandoned
    OutputFormat format = OutputFormat::Wav;
    bool seekable = false;     // the size placeholders get patched at the end
    int64_t start_offset = 0;  // where the header went
    uint64_t header_bytes = 0;   // 0 until the header is written
    uint64_t data_bytes = 0;     // bytes of samples accepted
    uint64_t written_bytes = 0;  // bytes of samples that reached the output
    PcmLayout layout;
    std::vector<uint8_t> pending;
    std::string name;
    std::string error;
    std::string warning;       // set by finish_pcm_output for the caller to show
};

// Opens `path` ("-" = standard output) and writes the WAV header. An existing regular
// file is left untouched and refused unless `overwrite`; devices are written as they
// are. false with `error`, and nothing left open or behind.
bool open_pcm_output(const std::string &path, OutputFormat format, const PcmLayout &layout, bool overwrite,
                     PcmWriter &writer);
// Appends interleaved samples, as little-endian 16-bit values.
bool write_pcm(PcmWriter &writer, const int16_t *samples, size_t count);
// Flushes, patches the WAV sizes when the output is seekable (RF64 beyond 4 GiB), closes
// a file it opened.
bool finish_pcm_output(PcmWriter &writer);
// After a failure: a regular file opened here is closed and removed (true); standard
// output, when seekable, gets the sizes of what reached it.
bool abandon_pcm_output(PcmWriter &writer);

}  // namespace vedover::host
