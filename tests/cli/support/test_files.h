// SPDX-License-Identifier: BSD-2-Clause
// Temporary directories, vector paths and synthetic streams for the host tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string vector_path(const std::string &name);

// Where the samples of a WAV file start: after the header of its data chunk, whatever
// chunks (JUNK, an extensible fmt) come first; the size when there is none.
size_t wav_data_offset(const Bytes &wav);

// The parts one after the other. (Built element by element: GCC 12 at -O2 warns
// falsely about vector::insert into a vector of a few bytes.)
Bytes concat(std::initializer_list<Bytes> parts);
// An MPEG-4 descriptor whose size takes `size_bytes` bytes (continuation bits set).
Bytes descriptor(uint8_t tag, const Bytes &body, int size_bytes);

// One ADTS frame (no CRC) of `total` bytes, header included, payload bytes `fill`.
Bytes adts_frame(int channels, size_t total, uint8_t fill = 0x11, int sampling_frequency_index = 4);
// `frames` ADTS frames of varied lengths, concatenated.
Bytes adts_stream(int channels, int frames);
// Offsets of the frames of a clean ADTS stream, each found by the length of the last.
std::vector<size_t> adts_frame_starts(const Bytes &stream);
// A clean ADTS stream with the payload of every fourth frame, from the second on, overwritten
// with garbage (0xA5 bytes): those frames fail to decode, the others decode as before.
Bytes with_failing_frames(Bytes stream);
// Rewrites aac_frame_length of the frame at `at`.
void set_adts_frame_length(Bytes &stream, size_t at, size_t length);

}  // namespace testfiles
