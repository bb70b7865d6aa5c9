// Codebook descriptors and the codeword, sign and escape readers.
#include "spectral/huffman.h"

#include "bitstream/bit_reader.h"
#include "common/arith.h"
#include "spectral/layout.h"
#include "spectral/spectral_data.h"
#include "tables/huffman_tables.h"
#include "tables/quant_tables.h"

namespace vedover {

namespace {

struct CodebookShape {
    const CodewordEntry *codewords;
    int32_t dimension;
    int32_t lav;
    int32_t is_signed;
};

// Slots 1..12: the eleven spectrum codebooks, then the scale factor codebook.
constexpr CodebookShape CODEBOOK_SHAPES[12] = {
    {HCB_1, 4, 1, 1},   {HCB_2, 4, 1, 1},   {HCB_3, 4, 2, 0},   {HCB_4, 4, 2, 0},
    {HCB_5, 2, 4, 1},   {HCB_6, 2, 4, 1},   {HCB_7, 2, 7, 0},   {HCB_8, 2, 7, 0},
    {HCB_9, 2, 12, 0},  {HCB_10, 2, 12, 0}, {HCB_11, 2, 16, 0}, {HCB_SF, 1, 60, 1},
};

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

void make_codebook(Codebook &book, const CodewordEntry *codewords, int32_t dimension,
                   int32_t lav, int32_t is_signed) {
    book.offset = is_signed ? lav : 0;
    book.modulus = is_signed ? 2 * lav + 1 : lav + 1;
    book.num_entries = 1;
    for (int32_t d = 0; d < dimension; ++d) book.num_entries *= book.modulus;
    book.dimension = dimension;
    book.lav = lav;
    book.is_signed = is_signed;
    book.codewords = codewords;
}

void setup_codebooks(DecoderState &state) {
    state.codebooks[0] = Codebook{};
    for (int slot = 1; slot <= SCALE_FACTOR_CODEBOOK; ++slot) {
        const CodebookShape &shape = CODEBOOK_SHAPES[slot - 1];
        make_codebook(state.codebooks[slot], shape.codewords, shape.dimension, shape.lav,
                      shape.is_signed);
    }
    for (int k = 0; k < 7; ++k) state.pow2_quarter[k] = POW2_QUARTER[k];
    build_layouts(state, sample_rate_record(state.channel_map.sample_rate_index));
}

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

int decode_codeword_fast(BitReader &reader, const CodewordEntry *codewords,
                         const CodewordLookup *lookup) {
    // Look ahead only into bytes the chunk has, so no overrun is reported early.
    while (reader.bits_left < HCB_LOOKUP_BITS && reader.byte_position < reader.buffer_size) {
        reader.cache = (reader.cache << 8) | reader.buffer[reader.byte_position];
        reader.byte_position += 1;
        reader.bits_left += 8;
    }
    const CodewordLookup *hit = nullptr;
    if (reader.bits_left >= HCB_LOOKUP_BITS) {
        const uint32_t next = reader.cache >> (reader.bits_left - HCB_LOOKUP_BITS);
        hit = &lookup[next & ((1u << HCB_LOOKUP_BITS) - 1u)];
        reader.bits_left -= hit->length;  // length 0: nothing consumed
    }
    // Hand back whole bytes not consumed, leaving the reader as get_bits would.
    while (reader.bits_left >= 8) {
        reader.cache >>= 8;
        reader.bits_left -= 8;
        reader.byte_position -= 1;
    }
    if (hit != nullptr && hit->length != 0) return hit->index;
    return decode_codeword(reader, codewords);
}

void unpack_values(int32_t *out, int index, const Codebook &book) {
    const int32_t m = book.modulus;
    const int32_t o = book.offset;
    int32_t i = index;
    if (book.dimension == 4) {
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

void read_signs(BitReader &reader, int32_t *values, int count) {
    for (int i = 0; i < count; ++i) {
        if (values[i] != 0 && get_bit(reader)) values[i] = wrap_neg(values[i]);
    }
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
