// SPDX-License-Identifier: BSD-2-Clause
// The twelve Huffman codebooks and the primitives that read codewords, signs and escapes.
#pragma once

#include <array>

#include "bitstream/bit_reader.h"
#include "common/arith.h"
#include "common/decoder_state.h"
#include "tables/huffman_tables.h"

namespace vedover {

inline constexpr int SCALE_FACTOR_CODEBOOK = 12;

// Shape of codebook slot 1..12 (slot 0 unused): values per codeword, largest absolute value,
// whether the values carry their signs.
struct CodebookForm {
    int32_t dimension;
    int32_t lav;
    int32_t is_signed;
};
inline constexpr CodebookForm CODEBOOK_FORMS[13] = {
    {1, 0, 0},  {4, 1, 1},  {4, 1, 1},   {4, 2, 0},   {4, 2, 0},  {2, 4, 1},  {2, 4, 1},
    {2, 7, 0},  {2, 7, 0},  {2, 12, 0},  {2, 12, 0},  {2, 16, 0}, {1, 60, 1},
};

constexpr Codebook make_codebook(const CodewordEntry *codewords, int32_t dimension, int32_t lav,
                                 int32_t is_signed) {
    Codebook book{};
    book.offset = is_signed ? lav : 0;
    book.modulus = is_signed ? 2 * lav + 1 : lav + 1;
    book.num_entries = 1;
    for (int32_t d = 0; d < dimension; ++d) book.num_entries *= book.modulus;
    book.dimension = dimension;
    book.lav = lav;
    book.is_signed = is_signed;
    book.codewords = codewords;
    return book;
}

// Slots 1..12: the eleven spectrum codebooks, then the scale factor codebook; slot 0 empty.
inline constexpr const CodewordEntry *CODEWORDS[13] = {
    nullptr, HCB_1, HCB_2, HCB_3, HCB_4, HCB_5, HCB_6, HCB_7, HCB_8, HCB_9, HCB_10, HCB_11, HCB_SF,
};

constexpr std::array<Codebook, 13> make_codebooks() {
    std::array<Codebook, 13> books{};
    for (int slot = 1; slot <= SCALE_FACTOR_CODEBOOK; ++slot) {
        const CodebookForm &form = CODEBOOK_FORMS[slot];
        books[slot] = make_codebook(CODEWORDS[slot], form.dimension, form.lav, form.is_signed);
    }
    return books;
}

// The codebook descriptors, built at compile time.
inline constexpr std::array<Codebook, 13> CODEBOOKS = make_codebooks();
int decode_codeword(BitReader &reader, const CodewordEntry *codewords);
// decode_codeword_fast (below) for the last two bytes of the chunk and a reader holding more
// than 16 bits: fetches only bytes the chunk has, then as decode_codeword_fast.
int decode_codeword_near_end(BitReader &reader, const CodewordEntry *codewords,
                             const CodewordLookup *lookup);
void unpack_values(int32_t *out, int index, const Codebook &book);

// A codeword index as its `dimension` values (w, x, y, z, or y, z) for modulus m and offset o.
// Inline, so that a caller with a constant codebook shape gets multiplies for the divisions;
// constexpr, so that the codeword value tables are built from it at compile time.
constexpr void unpack_index(int32_t *out, int32_t i, int32_t dimension, int32_t m, int32_t o) {
    if (dimension == 4) {
        const int32_t m2 = m * m;
        const int32_t m3 = m2 * m;
        out[0] = i / m3 - o;
        i %= m3;
        out[1] = i / m2 - o;
        out[2] = (i % m2) / m - o;
        out[3] = i % m - o;
    } else {
        out[0] = i / m - o;
        out[1] = i % m - o;
    }
}
int32_t decode_escape(BitReader &reader, int32_t value);

// The entry longer than HCB_LOOKUP_BITS, and at most 16 bits long, that `next16` (the next 16
// bits of the stream, first one most significant) begins with; null if there is none.
const CodewordEntry *find_long_codeword(const CodewordEntry *codewords, int32_t size,
                                        uint32_t next16);

// decode_codeword_fast for a table of `size` entries (0: size unknown). With the size known,
// a codeword longer than the lookup is found by find_long_codeword instead of the walk.
inline int decode_codeword_fast(BitReader &reader, const CodewordEntry *codewords, int32_t size,
                                const CodewordLookup *lookup) {
    // The held bits and the next two bytes (16 or more bits) cover the codeword when it is
    // not longer than 16 bits.
    BitWindow window;
    if (!peek_window(reader, window)) return decode_codeword_near_end(reader, codewords, lookup);
    const CodewordLookup &hit = lookup[window_bits(window, HCB_LOOKUP_BITS)];
    int32_t length = hit.length;  // 0: a longer codeword
    int index = hit.index;
    if (length == 0 && size > 0) {
        if (const CodewordEntry *e = find_long_codeword(codewords, size, window_bits(window, 16))) {
            length = e->length;
            index = static_cast<int>(e->index);
        }
    }
    consume_window(reader, window, length);
    if (length != 0) return index;
    return decode_codeword(reader, codewords);
}

// Same result and the same reader state afterwards as decode_codeword; codewords up to
// HCB_LOOKUP_BITS long come from the codebook's lookup row (HCB_LOOKUP), longer ones from the
// walk. Inline: it runs once per codeword of the spectrum.
inline int decode_codeword_fast(BitReader &reader, const CodewordEntry *codewords,
                                const CodewordLookup *lookup) {
    return decode_codeword_fast(reader, codewords, 0, lookup);
}

// Sign bits of up to four values, read at once: the same bits and reader state as one
// get_bit per nonzero value.
inline void read_signs_of_four(BitReader &reader, int32_t *values, int count) {
    int nonzero = 0;
    for (int i = 0; i < count; ++i) nonzero += values[i] != 0;
    if (nonzero == 0) return;
    const uint32_t signs = get_bits(reader, nonzero);
    for (int i = 0; i < count; ++i) {
        if (values[i] == 0) continue;
        --nonzero;
        if ((signs >> nonzero) & 1u) values[i] = wrap_neg(values[i]);
    }
}

// The sign bits of the nonzero values among values[0..count-1], in order.
inline void read_signs(BitReader &reader, int32_t *values, int count) {
    for (int i = 0; i < count; i += 4)
        read_signs_of_four(reader, values + i, count - i < 4 ? count - i : 4);
}

}  // namespace vedover
