// SPDX-License-Identifier: BSD-2-Clause
#include "support/test_files.h"

#include <cstdlib>
#include <stdexcept>

#ifndef VEDOVER_VECTOR_DIR
#error "VEDOVER_VECTOR_DIR must name the test vector directory"
#endif

namespace testfiles {

// Gives the tests scratch directories, paths of stored vectors and byte streams built by hand. The
// ADTS helpers share one header layout: adts_frame writes the 13-bit frame length over three
// bytes, adts_frame_starts reads it back to step through a stream, and set_adts_frame_length
// rewrites it in place. with_failing_frames relies on those starts to spoil payloads while the
// framing stays whole.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vedover-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
    // path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload taking an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string vector_path(const std::string &name) { return std::string(VEDOVER_VECTOR_DIR) + "/" + name; }

size_t wav_data_offset(const Bytes &wav) {
    const auto le32 = [&wav](size_t at) {
        return uint32_t{wav[at]} | uint32_t{wav[at + 1]} << 8 | uint32_t{wav[at + 2]} << 16 | uint32_t{wav[at + 3]} << 24;
    };
    // Chunks start after the 12 bytes of RIFF header. A 16-byte fmt chunk at 12 leads to 12 + 8 +
    // 16 = 36, and a data chunk there gives 44.
    for (size_t at = 12; at + 8 <= wav.size(); at += 8 + size_t{le32(at + 4)}) {
        if (std::string(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4) == "data")
            return at + 8;
        if (le32(at + 4) == 0xFFFFFFFFu) break;
    }
    return wav.size();
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        for (const uint8_t b : p) out.push_back(b);
    return out;
}

Bytes descriptor(uint8_t tag, const Bytes &body, int size_bytes) {
    Bytes size;
    for (int i = size_bytes - 1; i >= 0; --i) {
        // Seven bits a byte, highest first: a body of 300 bytes with size_bytes 2 gives 0x82 0x2C.
        const auto bits = static_cast<uint8_t>((body.size() >> (7 * i)) & 0x7F);
        size.push_back(static_cast<uint8_t>(i > 0 ? 0x80 | bits : bits));
    }
    return concat({{tag}, size, body});
}

// The total must be at least 7, for the header, and at most 8191 to fit the length field. 300 is
// stored as 0, 0x25 and the top three bits of 0x9F.
Bytes adts_frame(int channels, size_t total, uint8_t fill, int sfi) {
    Bytes f(total, fill);
    const auto len = static_cast<uint32_t>(total);
    f[0] = 0xFF;
    f[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    f[2] = static_cast<uint8_t>(1 << 6 | sfi << 2 | (channels >> 2 & 1));
    f[3] = static_cast<uint8_t>((channels & 3) << 6 | (len >> 11 & 3));
    f[4] = static_cast<uint8_t>(len >> 3);
    f[5] = static_cast<uint8_t>((len & 7) << 5 | 0x1F);
    f[6] = 0xFC;
    return f;
}

Bytes adts_stream(int channels, int frames) {
    Bytes s;
    for (int i = 0; i < frames; ++i) {
        const Bytes f = adts_frame(channels, 100 + static_cast<size_t>(i * 37 % 400));
        s.insert(s.end(), f.begin(), f.end());
    }
    return s;
}

std::vector<size_t> adts_frame_starts(const Bytes &s) {
    std::vector<size_t> starts;
    size_t at = 0;
    while (at + 7 <= s.size()) {
        starts.push_back(at);
        const auto length = static_cast<size_t>((s[at + 3] & 3) << 11 | s[at + 4] << 3 | s[at + 5] >> 5);
        // A zero length would keep the loop at the same offset for ever.
        if (length == 0) break;
        at += length;
    }
    return starts;
}

Bytes with_failing_frames(Bytes s) {
    const std::vector<size_t> starts = adts_frame_starts(s);
    for (size_t f = 1; f < starts.size(); f += 4) {
        const size_t end = f + 1 < starts.size() ? starts[f + 1] : s.size();
        // The 7 header bytes stay, so a reader still finds the following frame.
        for (size_t k = starts[f] + 7; k < end; ++k) s[k] = 0xA5;
    }
    return s;
}

void set_adts_frame_length(Bytes &s, size_t at, size_t length) {
    s[at + 3] = static_cast<uint8_t>((s[at + 3] & 0xFC) | (length >> 11 & 3));
    s[at + 4] = static_cast<uint8_t>(length >> 3);
    s[at + 5] = static_cast<uint8_t>((length & 7) << 5 | (s[at + 5] & 0x1F));
}

}  // namespace testfiles
