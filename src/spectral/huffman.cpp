// SPDX-License-Identifier: BSD-2-Clause
// Codebook descriptors and the codeword, sign and escape readers.
#include "spectral/huffman.h"

#include <algorithm>

#include "bitstream/bit_reader.h"
#include "common/arith.h"
#include "spectral/spectral_data.h"
#include "tables/huffman_tables.h"
#include "tables/quant_tables.h"

namespace vedover {

namespace {

// The escape prefix is read up to its 0 bit however long it is; its count saturates here,
// far past the point where the magnitude is clamped.
constexpr int32_t ESCAPE_COUNT_LIMIT = 1 << 20;
constexpr int32_t ESCAPE_CLAMP_BITS = 13;  // n >= 13 gives 2^n + u >= 8192

// Reads `bits` bits (any count) in pieces that get_bits accepts; keeps the last 32.
uint32_t read_wide(BitReader &reader, int32_t bits) {
    uint32_t value = 0;
    while (bits > 0) {
        const int piece = bits > 16 ? 16 : static_cast<int>(bits);
        value = (value << piece) | get_bits(reader, piece);
        bits -= piece;
    }
    return value;
}

}  // namespace

int decode_codeword(BitReader &reader, const CodewordEntry *codewords) {
    const CodewordEntry *e = codewords;
    int32_t length = e->length;
    uint32_t c = get_bits(reader, length);
    // The table ends with the all-ones codeword of its greatest length, so this stops.
    while (c != e->codeword) {
        ++e;
        if (e->length > length) {
            const int extra = e->length - length;
            c = (c << extra) | get_bits(reader, extra);
            length = e->length;
        }
    }
    return static_cast<int>(e->index);
}

int decode_codeword_near_end(BitReader &reader, const CodewordEntry *codewords,
                             const CodewordLookup *lookup) {
    // Look ahead only into bytes the chunk has, so no overrun is reported early.
    int32_t length = 0;  // 0: nothing consumed
    int index = 0;
    if (fill_within_chunk(reader, HCB_LOOKUP_BITS) >= HCB_LOOKUP_BITS) {
        const CodewordLookup &hit = lookup[peek_held(reader, HCB_LOOKUP_BITS)];
        length = hit.length;
        index = hit.index;
    }
    skip_held(reader, length);
    if (length != 0) return index;
    return decode_codeword(reader, codewords);
}

// Each length's codewords are one run of the table, sorted by codeword: the runs are found
// and searched by bisection.
const CodewordEntry *find_long_codeword(const CodewordEntry *codewords, int32_t size,
                                        uint32_t next16) {
    const CodewordEntry *end = codewords + size;
    const CodewordEntry *run = std::partition_point(
        codewords, end, [](const CodewordEntry &e) { return e.length <= HCB_LOOKUP_BITS; });
    while (run != end && run->length <= 16) {
        const int32_t length = run->length;
        const CodewordEntry *run_end = std::partition_point(
            run, end, [length](const CodewordEntry &e) { return e.length <= length; });
        const uint32_t code = next16 >> (16 - length);
        const CodewordEntry *e = std::partition_point(
            run, run_end, [code](const CodewordEntry &x) { return x.codeword < code; });
        if (e != run_end && e->codeword == code) return e;
        run = run_end;
    }
    return nullptr;
}

void unpack_values(int32_t *out, int index, const Codebook &book) {
    unpack_index(out, index, book.dimension, book.modulus, book.offset);
}

int32_t decode_escape(BitReader &reader, int32_t value) {
    if (value != 16 && value != -16) return value;
    int32_t ones = 0;
    while (get_bit(reader)) {
        if (ones < ESCAPE_COUNT_LIMIT) ++ones;
    }
    const int32_t n = 4 + ones;
    uint32_t word = 0;
    if (n > 16) {
        const uint32_t top = read_wide(reader, n - 16);
        word = (top << 16) | get_bits(reader, 16);
    } else {
        word = get_bits(reader, static_cast<int>(n));
    }
    // Beyond eight prefix ones the magnitude leaves the range inverse quantisation covers.
    const int32_t magnitude =
        n >= ESCAPE_CLAMP_BITS ? MAX_QUANT : static_cast<int32_t>((1u << n) + word);
    return value < 0 ? -magnitude : magnitude;
}

}  // namespace vedover
