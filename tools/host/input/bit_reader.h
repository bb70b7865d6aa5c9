// SPDX-License-Identifier: BSD-2-Clause
// Bit fields, most significant bit first, from a byte range the host parses (LATM, the
// AudioSpecificConfig). Reading past the end yields zeros and clears `ok`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vedover::host {

struct BitReader {
    const uint8_t *data = nullptr;
    size_t size = 0;   // bytes
    size_t pos = 0;    // bits read
    bool ok = true;

    uint32_t get(int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i, ++pos) {
            if (pos >= 8 * size) {
                ok = false;
                return v << (count - i);
            }
            v = v << 1 | ((data[pos / 8] >> (7 - pos % 8)) & 1u);
        }
        return v;
    }
    void skip(size_t bits) {
        if (bits > 8 * size - pos) {
            ok = false;
            pos = 8 * size;
            return;
        }
        pos += bits;
    }
    size_t left() const { return 8 * size - pos; }
};

}  // namespace vedover::host
