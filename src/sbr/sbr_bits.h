// SPDX-License-Identifier: BSD-2-Clause
// The bounded bit reader of SBR and parametric stereo payloads, and their Huffman trees.
#pragma once

#include <cstdint>

#include "tables/sbr_huffman_tables.h"

namespace vedover {

// The bits of one payload: bits [position, end) of a buffer. Reading past end records an
// overrun and yields zeros.
struct SbrBits {
    const uint8_t *data;
    int64_t position;
    int64_t end;
    int32_t overrun;
};

// The next n bits (n <= 32), most significant first; 0 and an overrun past the end.
inline uint32_t take_bits(SbrBits &bits, int32_t n) {
    if (bits.position + n > bits.end) {
        bits.overrun = 1;
        bits.position = bits.end;
        return 0;
    }
    uint32_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t at = bits.position + i;
        value = (value << 1) | ((bits.data[at >> 3] >> (7 - (at & 7))) & 1u);
    }
    bits.position += n;
    return value;
}

// The value of the next codeword of a tree; 0 and an overrun when it runs past the end.
inline int32_t decode_huffman_value(SbrBits &bits, const SbrHuffmanTree &tree) {
    int32_t node = 0;
    for (int32_t i = 0; i < tree.longest; ++i) {
        const int32_t child = tree.nodes[node][take_bits(bits, 1)];
        if (child < 0) return child + SBR_HUFF_LEAF;
        node = child;
    }
    bits.overrun = 1;  // not reached with a complete code
    return 0;
}

}  // namespace vedover
