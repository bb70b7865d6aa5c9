// SPDX-License-Identifier: BSD-2-Clause
// Spectral data of one channel stream: Huffman values, pulses, short-block reordering,
// inverse quantisation and scale factors.
#include "spectral/spectral_data.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/arith.h"
#include "spectral/codebook_values.h"
#include "spectral/dequantize.h"
#include "spectral/huffman.h"
#include "tables/huffman_tables.h"
#include "tables/quant_tables.h"
#include "tables/spectral_codes.h"
#include "tables/spectral_pairs.h"

namespace vedover {

namespace {

constexpr int32_t BLOCK_BAND_CAPACITY = 200;  // entries of WindowInfo::block_band_end
// The quantised values of a block, with room past the frame for a codeword's values that
// reach beyond it (they are never read).
constexpr int32_t QUANT_SPAN = FRAME_LENGTH + 4;
// An escape prefix of up to this many ones (a magnitude below 2^13, never clamped) is read
// from the bit run in one window.
constexpr int32_t ESCAPE_RUN_MAX_ONES = 8;

bool carries_values(int32_t codebook) { return codebook >= 1 && codebook <= ESC_HCB; }

// Bands of the whole block with group stride, as sect_end counts them.
int32_t block_bands(const WindowInfo &layout) {
    const int32_t groups = layout.is_long ? 1 : layout.num_groups;
    return clamp32(groups * layout.window_bands[0], 0, BLOCK_BAND_CAPACITY);
}

int32_t band_stop(const WindowInfo &layout, int32_t band) {
    return clamp32(layout.block_band_end[band], 0, FRAME_LENGTH);
}

// The values of a codeword's table entry with their signs, `signs` holding the entry's
// sign_count sign bits (the first one most significant): each applied without a test.
template <int Cb>
inline void apply_signs(const CodewordValues &entry, uint32_t signs, int32_t values[4]) {
    for (int i = 0; i < CODEBOOK_FORMS[Cb].dimension; ++i) {
        const int32_t negative = static_cast<int32_t>((signs >> entry.sign_shift[i]) & entry.sign_mask[i]);
        values[i] = (values[i] ^ -negative) + negative;
    }
}

// Stores one codeword's values from quant[k] on, as far as the frame reaches.
template <int Cb>
inline void store_values(const int32_t values[4], int32_t quant[FRAME_LENGTH], int32_t k) {
    constexpr int32_t dimension = CODEBOOK_FORMS[Cb].dimension;
    if (k + dimension <= FRAME_LENGTH) {
        for (int32_t i = 0; i < dimension; ++i) quant[k + i] = values[i];
        return;
    }
    for (int32_t i = 0; i < FRAME_LENGTH - k; ++i) quant[k + i] = values[i];
}

// One codeword's values of spectrum codebook Cb with their signs and escapes, through the
// reader: near the end of the chunk and for the rare codewords longer than 16 bits.
template <int Cb>
void decode_values(BitReader &reader, int32_t quant[FRAME_LENGTH], int32_t k) {
    const int index = decode_codeword_fast(reader, CODEBOOKS[Cb].codewords, codebook_entries(Cb), HCB_LOOKUP[Cb]);
    const CodewordValues &entry = CODEWORD_VALUES<Cb>[static_cast<size_t>(index)];
    int32_t values[4] = {entry.value[0], entry.value[1], entry.value[2], entry.value[3]};
    if constexpr (!CODEBOOK_FORMS[Cb].is_signed) apply_signs<Cb>(entry, get_bits(reader, entry.sign_count), values);
    if constexpr (Cb == ESC_HCB) {
        values[0] = decode_escape(reader, values[0]);
        values[1] = decode_escape(reader, values[1]);
    }
    store_values<Cb>(values, quant, k);
}

// The two-level code tables by codebook (tables/spectral_codes.h).
inline constexpr const SpectralCode *SPECTRAL_CODES[ESC_HCB + 1] = {
    nullptr,           SPECTRAL_CODES_1, SPECTRAL_CODES_2, SPECTRAL_CODES_3,  SPECTRAL_CODES_4,
    SPECTRAL_CODES_5,  SPECTRAL_CODES_6, SPECTRAL_CODES_7, SPECTRAL_CODES_8,  SPECTRAL_CODES_9,
    SPECTRAL_CODES_10, SPECTRAL_CODES_11,
};

// Four int8 values widened into quant[0..3]: with SSE2 (every x86-64) in four vector steps,
// which the compiler does not find by itself.
inline void store_four(int32_t *quant, const int8_t *values) {
#if defined(__SSE2__)
    int32_t packed;
    std::memcpy(&packed, values, sizeof packed);
    __m128i v = _mm_cvtsi32_si128(packed);
    v = _mm_unpacklo_epi8(v, v);
    v = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 24);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(quant), v);
#else
    for (int i = 0; i < 4; ++i) quant[i] = values[i];
#endif
}

// The values with their signs applied, by codeword index and sign bits (unsigned books).
using SignedValues = const int8_t (*)[4];
inline constexpr SignedValues SPECTRAL_SIGNED[ESC_HCB + 1] = {
    nullptr,           nullptr,           nullptr,           SPECTRAL_SIGNED_3, SPECTRAL_SIGNED_4,
    nullptr,           nullptr,           SPECTRAL_SIGNED_7, SPECTRAL_SIGNED_8, SPECTRAL_SIGNED_9,
    SPECTRAL_SIGNED_10, SPECTRAL_SIGNED_11,
};

// The entry of the codeword that `bits` (first one most significant) begin with.
template <int Cb>
inline const SpectralCode &code_of(uint64_t bits) {
    const SpectralCode *codes = SPECTRAL_CODES[Cb];
    const SpectralCode *e = &codes[bits >> (64 - SPECTRAL_FIRST_BITS)];
    if (e->length == 0) e = &codes[e->link + ((bits << SPECTRAL_FIRST_BITS) >> (64 - e->sign_count))];
    return *e;
}

// The wide tables by codebook (tables/spectral_pairs.h).
inline constexpr const SpectralWide *WIDE_CODES[ESC_HCB + 1] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, SPECTRAL_WIDE_10, SPECTRAL_WIDE_11,
};

// A codeword of an unsigned book: its index, length and sign bits.
struct UnsignedCode {
    uint32_t index;
    int32_t length;
    int32_t sign_count;
};

// The codeword of unsigned book Cb that `bits` begin with: books 10 and 11 in one read of
// their wide tables, with no test for a second level.
template <int Cb>
inline UnsignedCode unsigned_code_of(uint64_t bits) {
    if constexpr (SPECTRAL_WIDE_BOOKS[Cb]) {
        const SpectralWide &w = WIDE_CODES[Cb][bits >> (64 - SPECTRAL_WIDE_BITS)];
        return {w.index, w.length, w.sign_count};
    } else {
        const SpectralCode &e = code_of<Cb>(bits);
        return {e.link, e.length, e.sign_count};
    }
}

// An escape's magnitude from the bit run when its prefix is short enough to be read in one
// window (fewer than 9 ones, so no clamp either); false, having read nothing, otherwise.
inline bool escape_from_run(BitRun &run, int32_t &value) {
    if (value != 16 && value != -16) return true;
    if (!peek_ready(run)) return false;
    const uint64_t bits = peek_bits(run);
    const int32_t ones = std::countl_one(bits);
    if (ones > ESCAPE_RUN_MAX_ONES) return false;
    const int32_t n = 4 + ones;
    const int32_t word = static_cast<int32_t>((bits << (ones + 1)) >> (64 - n));
    run.position += ones + 1 + n;
    const int32_t magnitude = (1 << n) + word;
    value = value < 0 ? -magnitude : magnitude;
    return true;
}

// One codeword's values with their signs from `bits` (the next bits of the stream, first one
// most significant): one table entry giving values, length and sign count. Stores all
// `dimension` values from quant[k] on (the block's buffer has room past the frame for them)
// and returns the bits read, 20 or fewer.
template <int Cb>
inline int32_t store_codeword(uint64_t bits, int32_t *quant, int32_t k) {
    constexpr int32_t dimension = CODEBOOK_FORMS[Cb].dimension;
    const int8_t *signed_values;
    int32_t length;
    if constexpr (!CODEBOOK_FORMS[Cb].is_signed) {
        // the sign_count bits after the codeword (none: shifted out whole) pick the values
        // with their signs
        const UnsignedCode e = unsigned_code_of<Cb>(bits);
        const uint32_t signs = static_cast<uint32_t>(((bits << e.length) >> 1) >> (63 - e.sign_count));
        signed_values = SPECTRAL_SIGNED[Cb][(e.index << dimension) | signs];
        length = e.length + e.sign_count;
    } else {
        const SpectralCode &e = code_of<Cb>(bits);
        signed_values = e.value;
        length = e.length;
    }
    if constexpr (dimension == 4) {
        store_four(quant + k, signed_values);
    } else {
        quant[k] = signed_values[0];
        quant[k + 1] = signed_values[1];
    }
    return length;
}

// The same read from the bit run (peek_ready). An escape is read from the run when it can
// be, else through the reader.
template <int Cb>
inline void decode_values_from_run(BitRun &run, BitReader &reader, int32_t *quant, int32_t k) {
    if constexpr (Cb != ESC_HCB) {
        run.position += store_codeword<Cb>(peek_bits(run), quant, k);
    } else {
        const uint64_t bits = peek_bits(run);
        const UnsignedCode e = unsigned_code_of<Cb>(bits);
        const int8_t *signed_values = SPECTRAL_SIGNED[Cb][(e.index << 2) |
                                                          static_cast<uint32_t>(((bits << e.length) >> 1) >> (63 - e.sign_count))];
        run.position += e.length + e.sign_count;
        int32_t values[2] = {signed_values[0], signed_values[1]};
        // an escape the run cannot read, and any after it, through the reader
        const bool first_left = !escape_from_run(run, values[0]);
        const bool second_left = first_left || !escape_from_run(run, values[1]);
        if (second_left) {
            close_bit_run(run, reader);
            if (first_left) values[0] = decode_escape(reader, values[0]);
            values[1] = decode_escape(reader, values[1]);
            run = open_bit_run(reader);
        }
        quant[k] = values[0];
        quant[k + 1] = values[1];
    }
}

// The pair and single tables by codebook (tables/spectral_pairs.h); book 2 reads one codeword
// at a time from its two-level table, books 10 and 11 from their wide tables.
inline constexpr const SpectralEight *EIGHT_PAIRS[5] = {nullptr, SPECTRAL_PAIRS_1, nullptr, SPECTRAL_PAIRS_3,
                                                        nullptr};
inline constexpr const SpectralFour *FOUR_PAIRS[ESC_HCB] = {
    nullptr,          nullptr,          nullptr, nullptr,          nullptr, SPECTRAL_PAIRS_5,
    SPECTRAL_PAIRS_6, SPECTRAL_PAIRS_7, nullptr, SPECTRAL_PAIRS_9, nullptr,
};
inline constexpr const SpectralFour *SINGLES[ESC_HCB] = {
    nullptr, nullptr, nullptr, nullptr, SPECTRAL_SINGLES_4, nullptr,
    nullptr, nullptr, SPECTRAL_SINGLES_8, nullptr, nullptr,
};
template <int Cb>
inline constexpr bool HAS_PAIRS = Cb < ESC_HCB && SPECTRAL_PAIR_BOOKS[Cb];
template <int Cb>
inline constexpr bool HAS_SINGLES = Cb < ESC_HCB && SPECTRAL_SINGLE_BOOKS[Cb];

// One or two codewords of book Cb (HAS_PAIRS) from `bits`, as the pair table has them, at
// quant[k] on: stores the values of two codewords (those of a second codeword not read are
// zeros, which the next codeword overwrites), so at least two must be left. Sets `count` to
// the codewords read and returns their bits, sign bits included.
template <int Cb>
inline int32_t store_pair(uint64_t bits, int32_t *quant, int32_t k, size_t &count) {
    const uint64_t index = bits >> (64 - SPECTRAL_PAIR_BITS);
    if constexpr (CODEBOOK_FORMS[Cb].dimension == 4) {
        const SpectralEight &p = EIGHT_PAIRS[Cb][index];
        if (p.count == 0) {
            count = 1;
            return store_codeword<Cb>(bits, quant, k);
        }
        store_four(quant + k, p.value);
        store_four(quant + k + 4, p.value + 4);
        count = p.count;
        return p.length;
    } else {
        const SpectralFour &p = FOUR_PAIRS[Cb][index];
        if (p.count == 0) {
            count = 1;
            return store_codeword<Cb>(bits, quant, k);
        }
        store_four(quant + k, p.value);
        count = p.count;
        return p.length;
    }
}

// store_codeword, for the books with a single table (HAS_SINGLES) through it: the values
// with their signs in one read where the codeword and its sign bits fit.
template <int Cb>
inline int32_t store_one(uint64_t bits, int32_t *quant, int32_t k) {
    if constexpr (HAS_SINGLES<Cb>) {
        const SpectralFour &e = SINGLES[Cb][bits >> (64 - SPECTRAL_PAIR_BITS)];
        if (e.count == 0) return store_codeword<Cb>(bits, quant, k);
        if constexpr (CODEBOOK_FORMS[Cb].dimension == 4) {
            store_four(quant + k, e.value);
        } else {
            quant[k] = e.value[0];
            quant[k + 1] = e.value[1];
        }
        return e.length;
    } else {
        return store_codeword<Cb>(bits, quant, k);
    }
}

// Codewords of book Cb read between two refills of the bit buffer (56 or more bits).
template <int Cb>
inline constexpr int32_t CODEWORDS_PER_REFILL = 56 / SPECTRAL_LONGEST_CODING[Cb];

// `count` codewords from quant[k] on, from the bit buffer (count <= CODEWORDS_PER_REFILL),
// the refill's bytes loaded before them.
template <int Cb>
inline void decode_buffered(BitBuffer &buffer, const BitRun &run, int32_t *quant, int32_t k, int32_t count) {
    constexpr int32_t dimension = CODEBOOK_FORMS[Cb].dimension;
    const uint64_t ahead = load_ahead(run, buffer);
    for (int32_t n = 0; n < count; ++n) consume_buffered(buffer, store_one<Cb>(buffer.bits, quant, k + n * dimension));
    refill_buffer(buffer, ahead);
}

// Steps of store_pair between two refills of the bit buffer (56 or more bits): a step reads
// a codeword of up to the book's longest coding, or two in SPECTRAL_PAIR_BITS.
template <int Cb>
inline constexpr int32_t PAIR_STEPS_PER_REFILL = 56 / std::max(SPECTRAL_LONGEST_CODING[Cb], SPECTRAL_PAIR_BITS);

// The codewords of quant[k..stop) from the bit buffer, two at a time where the book has a
// pair table; returns the position after them.
template <int Cb>
inline int32_t decode_band_buffered(BitBuffer &buffer, const BitRun &run, int32_t *quant, int32_t k,
                                    int32_t stop) {
    constexpr int32_t dimension = CODEBOOK_FORMS[Cb].dimension;
    int32_t codewords = (stop - k + dimension - 1) / dimension;
    if constexpr (HAS_PAIRS<Cb>) {
        constexpr int32_t steps = PAIR_STEPS_PER_REFILL<Cb>;
        // Held in locals: the stores of the values could write the caller's buffer, as far
        // as the compiler can tell, which would keep it in memory.
        BitBuffer bits = buffer;
        // The codewords left are counted by the values still to be written.
        int32_t *out = quant + k;
        int32_t *const end = out + codewords * dimension;
        // a step reads one or two codewords, so `steps` of them leave two or more for each
        // while at least 2 * steps are left
        const auto step = [&] {
            size_t count;
            consume_buffered(bits, store_pair<Cb>(bits.bits, out, 0, count));
            out += count * dimension;
        };
        while (end - out >= 2 * steps * dimension) {
            const uint64_t ahead = load_ahead(run, bits);
            for (int32_t n = 0; n < steps; ++n) step();
            refill_buffer(bits, ahead);
        }
        while (end - out >= 2 * dimension) {
            const uint64_t ahead = load_ahead(run, bits);
            for (int32_t n = 0; n < steps && end - out >= 2 * dimension; ++n) step();
            refill_buffer(bits, ahead);
        }
        k = static_cast<int32_t>(out - quant);
        codewords = static_cast<int32_t>(end - out) / dimension;
        buffer = bits;
        if (codewords > 0) decode_buffered<Cb>(buffer, run, quant, k, codewords);
        return k + codewords * dimension;
    } else {
        constexpr int32_t per_refill = CODEWORDS_PER_REFILL<Cb>;
        BitBuffer bits = buffer;  // in a local, as above
        for (; codewords >= per_refill; codewords -= per_refill, k += per_refill * dimension)
            decode_buffered<Cb>(bits, run, quant, k, per_refill);
        if (codewords > 0) decode_buffered<Cb>(bits, run, quant, k, codewords);
        buffer = bits;
        return k + codewords * dimension;
    }
}

// An escape's magnitude from the bit buffer (21 or more bits held) when its prefix has fewer
// than 9 ones; false, having read nothing, otherwise.
inline bool escape_from_buffer(BitBuffer &buffer, int32_t &value) {
    if (value != 16 && value != -16) return true;
    const int32_t ones = std::countl_one(buffer.bits);
    if (ones > ESCAPE_RUN_MAX_ONES) return false;
    const int32_t n = 4 + ones;
    const int32_t word = static_cast<int32_t>((buffer.bits << (ones + 1)) >> (64 - n));
    consume_buffered(buffer, ones + 1 + n);
    const int32_t magnitude = (1 << n) + word;
    value = value < 0 ? -magnitude : magnitude;
    return true;
}

// A codeword of the escape book with escapes of fewer than 9 ones each: at most 56 bits,
// what one refill of the bit buffer holds.
constexpr int64_t ESCAPE_CODING_BITS = SPECTRAL_LONGEST_CODING[ESC_HCB] + 2 * (2 * ESCAPE_RUN_MAX_ONES + 5);
static_assert(ESCAPE_CODING_BITS <= 56);

// The codewords of quant[k..stop) of the escape book from the bit buffer, one per refill.
// At a longer escape the bit run takes over: that escape and any after it are read through
// the reader, and `buffered` is cleared. Returns the position after the codewords read.
inline int32_t decode_escape_band_buffered(BitBuffer &buffer, BitRun &run, BitReader &reader, int32_t *quant,
                                           int32_t k, int32_t stop, bool &buffered) {
    for (; k < stop; k += 2) {
        const uint64_t ahead = load_ahead(run, buffer);
        const uint64_t bits = buffer.bits;
        const UnsignedCode e = unsigned_code_of<ESC_HCB>(bits);
        const uint32_t signs = static_cast<uint32_t>(((bits << e.length) >> 1) >> (63 - e.sign_count));
        const int8_t *signed_values = SPECTRAL_SIGNED[ESC_HCB][(e.index << 2) | signs];
        consume_buffered(buffer, e.length + e.sign_count);
        int32_t values[2] = {signed_values[0], signed_values[1]};
        const bool first_left = !escape_from_buffer(buffer, values[0]);
        const bool second_left = first_left || !escape_from_buffer(buffer, values[1]);
        if (second_left) {
            close_bit_buffer(buffer, run);
            close_bit_run(run, reader);
            if (first_left) values[0] = decode_escape(reader, values[0]);
            values[1] = decode_escape(reader, values[1]);
            run = open_bit_run(reader);
            buffered = false;
        } else {
            refill_buffer(buffer, ahead);
        }
        quant[k] = values[0];
        quant[k + 1] = values[1];
        if (!buffered) return k + 2;
    }
    return k;
}

// Reads the bands first..end-1 of one section; returns the coefficient position after them.
// One instance per codebook, so the codebook's shape is known at compile time. Codewords come
// from the bit buffer where the chunk holds a whole band's longest coding and 16 bytes after
// it, from the bit run while the chunk has 8 bytes left, else through the reader; all read
// the same bits and leave the reader alike.
template <int Cb>
int32_t decode_section(DecoderState &state, const WindowInfo &layout, int32_t first,
                       int32_t end, int32_t k, int32_t quant[FRAME_LENGTH]) {
    constexpr int32_t dimension = CODEBOOK_FORMS[Cb].dimension;
    BitReader &reader = state.frame.reader;
    BitRun run = open_bit_run(reader);
    if constexpr (Cb != ESC_HCB) {
        // The whole section at once where the chunk holds it (its bands end on multiples of
        // four: layout.cpp), else band by band.
        const int32_t stop = first < end ? band_stop(layout, end - 1) : 0;
        const int64_t codewords = (stop - k + dimension - 1) / dimension;
        if (k < stop && ((run.position + codewords * SPECTRAL_LONGEST_CODING[Cb]) >> 3) + 16 <= run.size) {
            BitBuffer buffer = open_full_bit_buffer(run);
            k = decode_band_buffered<Cb>(buffer, run, quant, k, stop);
            close_bit_buffer(buffer, run);
            close_bit_run(run, reader);
            return k;
        }
    }
    BitBuffer buffer{};
    bool buffered = false;  // the buffer, not the run, holds the position
    if constexpr (Cb == ESC_HCB) {
        // Likewise while the escapes are short; after a longer one the bands below go on
        // from where it left the run (those that end before it read nothing).
        const int32_t stop = first < end ? band_stop(layout, end - 1) : 0;
        const int64_t codewords = (stop - k + 1) / 2;
        if (k < stop && ((run.position + codewords * ESCAPE_CODING_BITS) >> 3) + 16 <= run.size) {
            buffer = open_full_bit_buffer(run);
            buffered = true;
            k = decode_escape_band_buffered(buffer, run, reader, quant, k, stop, buffered);
            if (buffered) {
                close_bit_buffer(buffer, run);
                close_bit_run(run, reader);
                return k;
            }
        }
    }
    for (int32_t band = first; band < end; ++band) {
        const int32_t stop = band_stop(layout, band);
        if constexpr (Cb != ESC_HCB) {
            // No check per codeword. (Escapes read an unbounded number of bits: checked each.)
            const int64_t codewords = (stop - k + dimension - 1) / dimension;
            const int64_t position = buffered ? buffer.next_byte * 8 - buffer.count : run.position;
            if (k < stop && ((position + codewords * SPECTRAL_LONGEST_CODING[Cb]) >> 3) + 16 <= run.size) {
                if (!buffered) buffer = open_full_bit_buffer(run);
                buffered = true;
                k = decode_band_buffered<Cb>(buffer, run, quant, k, stop);
                continue;
            }
            if (buffered) close_bit_buffer(buffer, run);
            buffered = false;
        } else {
            // Each codeword is bounded while its escapes are short; a longer one ends the
            // buffer's run, and the band goes on with a check per codeword.
            const int64_t codewords = (stop - k + 1) / 2;
            const int64_t position = buffered ? buffer.next_byte * 8 - buffer.count : run.position;
            if (k < stop && ((position + codewords * ESCAPE_CODING_BITS) >> 3) + 16 <= run.size) {
                if (!buffered) buffer = open_full_bit_buffer(run);
                buffered = true;
                k = decode_escape_band_buffered(buffer, run, reader, quant, k, stop, buffered);
            } else if (buffered) {
                close_bit_buffer(buffer, run);
                buffered = false;
            }
        }
        if (buffered) continue;
        for (; k < stop; k += dimension) {
            if (peek_ready(run)) {
                decode_values_from_run<Cb>(run, reader, quant, k);
                continue;
            }
            close_bit_run(run, reader);
            decode_values<Cb>(reader, quant, k);
            run = open_bit_run(reader);
        }
    }
    if (buffered) close_bit_buffer(buffer, run);
    close_bit_run(run, reader);
    return k;
}

using SectionDecoder = int32_t (*)(DecoderState &, const WindowInfo &, int32_t, int32_t,
                                   int32_t, int32_t *);
constexpr SectionDecoder SECTION_DECODERS[ESC_HCB + 1] = {
    nullptr,           decode_section<1>, decode_section<2>,  decode_section<3>,
    decode_section<4>, decode_section<5>, decode_section<6>,  decode_section<7>,
    decode_section<8>, decode_section<9>, decode_section<10>, decode_section<11>,
};

// quant[from..to) = 0 (nothing where to <= from).
void clear_values(int32_t *quant, int32_t from, int32_t to) {
    if (to > from) std::memset(quant + from, 0, static_cast<size_t>(to - from) * sizeof(int32_t));
}

// Sets the values of the sections that carry values; with clear_uncoded, every other value
// of the frame to 0.
void decode_sections(DecoderState &state, const WindowInfo &layout, int32_t num_sections,
                     const Section *sections, int32_t quant[FRAME_LENGTH], bool clear_uncoded) {
    const int32_t bands = block_bands(layout);
    int32_t k = 0;
    int32_t p = 0;
    for (int32_t s = 0; s < num_sections; ++s) {
        const int32_t codebook = sections[s].sect_cb;
        const int32_t end = min32(sections[s].sect_end, bands);
        if (carries_values(codebook)) {
            k = SECTION_DECODERS[codebook](state, layout, p, end, k, quant);
        } else {
            // zero, noise and intensity bands: nothing coded, the values are 0
            const int32_t stop = end > 0 ? band_stop(layout, end - 1) : 0;
            if (clear_uncoded) clear_values(quant, k, stop);
            k = stop;
        }
        p = end;
    }
    if (clear_uncoded) clear_values(quant, k, FRAME_LENGTH);
}

// The flag of each band of the sections that carry values (the bands decode_sections reads)
// in `coded`, left as it is elsewhere.
void flag_coded_bands(const WindowInfo &layout, int32_t num_sections, const Section *sections,
                      uint8_t coded[MAX_BANDS]) {
    const int32_t bands = block_bands(layout);
    int32_t p = 0;
    for (int32_t s = 0; s < num_sections; ++s) {
        const int32_t end = min32(sections[s].sect_end, bands);
        if (carries_values(sections[s].sect_cb) && end > p) std::memset(coded + p, 1, static_cast<size_t>(end - p));
        p = end;
    }
}

void reorder_short(int32_t quant[FRAME_LENGTH], const WindowInfo &layout) {
    int32_t reordered[FRAME_LENGTH];
    deinterleave_short(quant, reordered, layout.num_groups, layout.group_length,
                       layout.window_bands[0], layout.short_band_width);
    std::memcpy(quant, reordered, sizeof(reordered));
}

// Dequantises and scales every band of every window, band by band with the stream's
// kernels; positions outside the bands (above the coded bands of each window) are set to 0.
// With `coded` (a long window's flags; Flagged), a band without the flag holds no value and
// is set to 0 as well.
template <bool Flagged>
void dequantize_block(const SpectralKernels &kernels, const WindowInfo &layout, const int16_t *scale_factors,
                      const int32_t quant[FRAME_LENGTH], const uint8_t *coded, int32_t *spectrum) {
    const int32_t block_shift = coefficient_shift(layout);
    const int32_t windows = clamp32(layout.num_windows, 0, 8);
    BandSpan spans[MAX_BANDS];
    int32_t count = 0;
    int32_t offset = 0;
    int32_t s = 0;
    int32_t covered = 0;  // the spans so far reach up to here; what they leave out is cleared
    int32_t last_sf = 0;  // the scale factor of the last span
    for (int32_t w = 0; w < windows && offset < FRAME_LENGTH; ++w) {
        const int32_t limit = FRAME_LENGTH - offset;
        const int16_t *band_end = layout.band_end[w];
        const int32_t bands = min32(layout.window_bands[w], MAX_BANDS - s);
        int32_t start = 0;
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t end = clamp32(band_end[b], start, limit);
            if (Flagged && !coded[s + b]) {
                start = end;
                continue;
            }
            clear_values(spectrum, covered, offset + start);
            // a band that goes on from the last span with its scale factor extends that span
            const int32_t sf = scale_factors[s + b];
            if (count > 0 && sf == last_sf && spans[count - 1].end == offset + start)
                spans[count - 1].end = offset + end;
            else
                spans[count++] = {offset + start, offset + end, band_scale(sf, block_shift)};
            last_sf = sf;
            covered = std::max(covered, offset + end);
            start = end;
        }
        offset += layout.window_length[w];
        s += layout.window_bands[w];
    }
    clear_values(spectrum, covered, FRAME_LENGTH);
    kernels.dequantize_bands(spectrum, quant, spans, count);
}

// dequantize_block<true> for a long block, its coded bands taken from the sections (the
// bands of the sections that carry values, as decode_sections flags them) rather than band by
// band from the flags. False, having done nothing, where a section ends before the one ahead
// of it (no stream that parses has such sections).
bool dequantize_long_sections(const SpectralKernels &kernels, const WindowInfo &layout, int32_t num_sections,
                              const Section *sections, const int16_t *scale_factors,
                              const int32_t quant[FRAME_LENGTH], int32_t *spectrum) {
    const int32_t block = block_bands(layout);
    for (int32_t s = 0, p = 0; s < num_sections; ++s) {
        const int32_t end = min32(sections[s].sect_end, block);
        if (end < p) return false;
        p = end;
    }
    const int32_t block_shift = coefficient_shift(layout);
    const int32_t bands = min32(layout.window_bands[0], MAX_BANDS);
    const int16_t *band_end = layout.band_end[0];
    BandSpan spans[MAX_BANDS];
    int32_t count = 0;
    // The open span [span_start, span_end) under span_sf, not yet in `spans`; the next coded
    // band extends it when it goes on from it with the same scale factor. Scale factors are
    // 16-bit: no band matches the sentinel.
    int32_t span_start = 0;
    int32_t span_end = 0;
    int32_t span_sf = INT32_MIN;
    int32_t covered = 0;  // what the spans leave out below here is cleared
    int32_t first = 0;
    for (int32_t s = 0; s < num_sections; ++s) {
        const int32_t end = min32(sections[s].sect_end, block);
        const int32_t from = first;
        first = end;
        if (!carries_values(sections[s].sect_cb)) continue;
        const int32_t last = min32(end, bands);
        int32_t start = from == 0 ? 0 : clamp32(band_end[from - 1], 0, FRAME_LENGTH);
        for (int32_t b = from; b < last; ++b) {
            const int32_t stop = clamp32(band_end[b], start, FRAME_LENGTH);
            const int32_t sf = scale_factors[b];
            if (sf != span_sf || start != span_end) {
                if (span_sf != INT32_MIN) spans[count++] = {span_start, span_end, band_scale(span_sf, block_shift)};
                clear_values(spectrum, covered, start);
                span_start = start;
                span_sf = sf;
            }
            span_end = stop;
            covered = std::max(covered, stop);
            start = stop;
        }
    }
    if (span_sf != INT32_MIN) spans[count++] = {span_start, span_end, band_scale(span_sf, block_shift)};
    clear_values(spectrum, covered, FRAME_LENGTH);
    kernels.dequantize_bands(spectrum, quant, spans, count);
    return true;
}

}  // namespace

int32_t inverse_quantize(int32_t q) {
    if (q == 0) return 0;
    const int32_t magnitude = q < 0 ? (q < -MAX_QUANT ? MAX_QUANT : -q) : min32(q, MAX_QUANT);
    int32_t value;
    if (magnitude < POW43_SIZE) {
        value = POW43_TABLE[magnitude];
    } else {
        // 16 * x^(4/3) at x = |q| / 8, interpolated linearly between table entries
        const int32_t m = magnitude / 8;
        const int32_t f = magnitude % 8;
        value = 2 * (POW43_TABLE[m] * (8 - f) + POW43_TABLE[m + 1] * f);
    }
    return q < 0 ? -value : value;
}

void apply_pulses(int32_t quant[FRAME_LENGTH], const PulseInfo &info, const WindowInfo &layout) {
    const int32_t start_sfb = info.pulse_start_sfb;
    if (start_sfb < 0 || start_sfb > layout.window_bands[0]) return;
    int32_t position = start_sfb == 0 ? 0 : layout.band_end[0][start_sfb - 1];
    const int32_t count = clamp32(info.number_pulse, 0, 3) + 1;
    for (int32_t i = 0; i < count; ++i) {
        position += info.pulse_offset[i];
        if (position < 0 || position >= FRAME_LENGTH) continue;
        const int32_t q = quant[position];
        const int32_t amp = info.pulse_amp[i];
        quant[position] = clamp32(q > 0 ? q + amp : q - amp, -MAX_QUANT, MAX_QUANT);
    }
}

void deinterleave_short(const int32_t *source, int32_t *target, int32_t num_groups,
                        const int16_t *group_length, int32_t bands,
                        const int16_t *short_band_width) {
    std::memset(target, 0, FRAME_LENGTH * sizeof(int32_t));
    bands = clamp32(bands, 0, 16);
    int32_t window_span = 0;
    for (int32_t b = 0; b < bands; ++b) window_span += short_band_width[b];
    int32_t read = 0;
    int32_t first_window = 0;
    for (int32_t g = 0; g < clamp32(num_groups, 0, 8); ++g) {
        int32_t band_start = 0;
        for (int32_t b = 0; b < bands; ++b) {
            const int32_t width = short_band_width[b];
            for (int32_t j = 0; j < group_length[g]; ++j) {
                const int32_t at = (first_window + j) * window_span + band_start;
                if (width < 0 || at < 0 || at + width > FRAME_LENGTH ||
                    read + width > FRAME_LENGTH)
                    return;
                std::memcpy(target + at, source + read,
                            static_cast<size_t>(width) * sizeof(int32_t));
                read += width;
            }
            band_start += width;
        }
        first_window += group_length[g];
    }
}

void decode_spectral_data(DecoderState &state, const WindowInfo &ics_layout,
                             int32_t num_sections, const Section *sections,
                             const int16_t *scale_factors, const PulseInfo &pulse,
                             int32_t *spectrum) {
    // A long window's bands without values are left out, unless pulses may land there: their
    // values are neither set nor read. Otherwise every value is set.
    const bool skip_uncoded = ics_layout.is_long && !pulse.present;
    int32_t quant[QUANT_SPAN];
    decode_sections(state, ics_layout, num_sections, sections, quant, !skip_uncoded);
    if (ics_layout.is_long && pulse.present) apply_pulses(quant, pulse, ics_layout);
    if (!ics_layout.is_long) reorder_short(quant, ics_layout);
    const SpectralKernels &kernels = spectral_kernels_for(state.config.cpu_path);
    if (skip_uncoded) {
        if (!dequantize_long_sections(kernels, ics_layout, num_sections, sections, scale_factors, quant, spectrum)) {
            uint8_t coded[MAX_BANDS] = {};
            flag_coded_bands(ics_layout, num_sections, sections, coded);
            dequantize_block<true>(kernels, ics_layout, scale_factors, quant, coded, spectrum);
        }
    } else {
        dequantize_block<false>(kernels, ics_layout, scale_factors, quant, nullptr, spectrum);
    }
}

}  // namespace vedover
