// SPDX-License-Identifier: BSD-2-Clause
// Codeword tables, codebook descriptors and the codeword, sign and escape readers.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "bitstream/bit_reader.h"
#include "common/arith.h"
#include "spectral/huffman.h"
#include "spectral/spectral_data.h"
#include "support/bit_writer.h"
#include "tables/huffman_tables.h"
#include "tables/quant_tables.h"

namespace vedover {
namespace {

using test::BitWriter;

// Checks the spectral codeword tables and what reads them, from the shape of the tables up to
// signs and escapes. A row of TABLES states what one codebook must look like, and its slot also
// picks the descriptor and the lookup used with the table. The decoding tests run several readers
// over the same bits, with the plain decoder as the reference, and compare both the values and the
// place where each reader stops. The place matters as much as the value, since one bit too many or
// too few shifts what is read next.
struct TableCase {
    int slot;
    const CodewordEntry *table;
    int size;
    int min_length, max_length;
    int dimension, lav, is_signed, modulus, offset;
};

// The columns depend on each other. A signed codebook has modulus 2 * lav + 1 and offset lav, an
// unsigned one modulus lav + 1 and offset 0, and the size is the modulus to the power of the
// dimension. Codebook 5 has lav 4, so modulus 9, offset 4 and 9 * 9 = 81 entries.
const TableCase TABLES[] = {
    {1, HCB_1, 81, 1, 11, 4, 1, 1, 3, 1},      {2, HCB_2, 81, 3, 9, 4, 1, 1, 3, 1},
    {3, HCB_3, 81, 1, 16, 4, 2, 0, 3, 0},      {4, HCB_4, 81, 4, 12, 4, 2, 0, 3, 0},
    {5, HCB_5, 81, 1, 13, 2, 4, 1, 9, 4},      {6, HCB_6, 81, 4, 11, 2, 4, 1, 9, 4},
    {7, HCB_7, 64, 1, 12, 2, 7, 0, 8, 0},      {8, HCB_8, 64, 3, 10, 2, 7, 0, 8, 0},
    {9, HCB_9, 169, 1, 15, 2, 12, 0, 13, 0},   {10, HCB_10, 169, 4, 12, 2, 12, 0, 13, 0},
    {11, HCB_11, 289, 4, 12, 2, 16, 0, 17, 0}, {12, HCB_SF, 121, 1, 19, 1, 60, 1, 121, 60},
};

// Bits consumed so far by the reader.
int64_t bits_read(const BitReader &r) { return int64_t{r.byte_position} * 8 - r.bits_left; }

// Written bits together with a reader placed at their start. The zero bytes added behind them keep
// a test away from the end of the chunk; a padding of 0 puts that end right behind the written
// bytes.
struct Stream {
    std::vector<uint8_t> bytes;
    BitReader reader{};
    explicit Stream(const BitWriter &w, int padding = 8) : bytes(w.bytes()) {
        bytes.resize(bytes.size() + static_cast<size_t>(padding), 0);
        // This comes after the resize, which may move the bytes to another address.
        init_bit_reader(reader, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
};

TEST(HuffmanTables, EveryTableIsACompleteSortedPrefixCode) {
    for (const TableCase &t : TABLES) {
        SCOPED_TRACE(t.slot);
        // A codeword of length n takes 2^(max_length - n) units. In codebook 1, with lengths up to
        // 11, the one-bit codeword takes 1024 of the 2048 units, and the other 80 must fill the
        // rest exactly: less would leave bit patterns without a codeword, more cannot be a prefix
        // code.
        uint64_t kraft = 0;  // in units of 2^-max_length
        std::vector<bool> seen(static_cast<size_t>(t.size), false);
        for (int i = 0; i < t.size; ++i) {
            const CodewordEntry &e = t.table[i];
            ASSERT_GE(e.length, t.min_length);
            ASSERT_LE(e.length, t.max_length);
            ASSERT_LT(e.index, static_cast<uint32_t>(t.size));
            // With as many entries as indexes and each index below the size, no repeat means that
            // no index is left out.
            ASSERT_FALSE(seen[e.index]);
            seen[e.index] = true;
            ASSERT_LT(e.codeword, 1u << e.length);
            if (i > 0) {
                const CodewordEntry &p = t.table[i - 1];
                // Strictly rising codewords within one length also rule out duplicates.
                ASSERT_TRUE(p.length < e.length ||
                            (p.length == e.length && p.codeword < e.codeword));
            }
            kraft += uint64_t{1} << (t.max_length - e.length);
        }
        EXPECT_EQ(kraft, uint64_t{1} << t.max_length);
        EXPECT_EQ(t.table[0].length, t.min_length);
        EXPECT_EQ(t.table[t.size - 1].length, t.max_length);
        EXPECT_EQ(t.table[t.size - 1].codeword, (1u << t.max_length) - 1u);
    }
}

TEST(Codebooks, ConstantDescriptorsAndGains) {
    for (const TableCase &t : TABLES) {
        SCOPED_TRACE(t.slot);
        const Codebook &b = CODEBOOKS[t.slot];
        EXPECT_EQ(b.num_entries, t.size);
        EXPECT_EQ(b.dimension, t.dimension);
        EXPECT_EQ(b.lav, t.lav);
        EXPECT_EQ(b.modulus, t.modulus);
        EXPECT_EQ(b.offset, t.offset);
        EXPECT_EQ(b.is_signed, t.is_signed);
        EXPECT_EQ(b.codewords, t.table);
    }
    // The gains are 2^28 * 2^((k - 3) / 4), rounded down: k = 3 gives 2^28 = 268435456 itself, and
    // k = 5 gives 2^28 times the square root of 2, 379625062.
    const std::array<int32_t, 7> gains = {159612677, 189812531, 225726412, 268435456,
                                          319225354, 379625062, 451452825};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(POW2_QUARTER[k], gains[static_cast<size_t>(k)]);
    }
}

// Compares only the place, not the held bits; callers compare those through the reads that follow.
bool same_position(const BitReader &a, const BitReader &b) {
    return a.byte_position == b.byte_position && a.bits_left == b.bits_left;
}

// Every codeword of every table, followed by other bits or by the end of the chunk, decodes
// to its index and consumes exactly its own length, through both decoders.
TEST(DecodeCodeword, EveryCodewordDecodesToItsIndexWithItsLength) {
    for (const TableCase &t : TABLES) {
        for (int i = 0; i < t.size; ++i) {
            const CodewordEntry &e = t.table[i];
            for (int tail : {0, 3, 19}) {
                BitWriter w;
                // The tail is taken from the inverted codeword, so that what follows varies with
                // the entry.
                w.put(e.codeword, e.length).put(~e.codeword & 0x7ffffu, tail);
                // Without padding the long tail leaves whole bytes behind the codeword, while a
                // tail of 0 makes the decoders work on the last bytes of the chunk.
                Stream a(w, 0), b(w, 0), c(w, 0);
                ASSERT_EQ(decode_codeword(a.reader, t.table), static_cast<int>(e.index));
                ASSERT_EQ(bits_read(a.reader), e.length);
                ASSERT_EQ(decode_codeword_fast(b.reader, t.table, HCB_LOOKUP[t.slot]),
                          static_cast<int>(e.index));
                ASSERT_TRUE(same_position(a.reader, b.reader)) << t.slot << " " << i;
                // with the table size: long codewords by the search of the length runs
                ASSERT_EQ(decode_codeword_fast(c.reader, t.table, t.size, HCB_LOOKUP[t.slot]),
                          static_cast<int>(e.index));
                ASSERT_TRUE(same_position(a.reader, c.reader)) << t.slot << " " << i;
                // Looking at more bits than the codeword has must not count as an overrun when the
                // codeword itself still fits.
                ASSERT_EQ(a.reader.error.abort + b.reader.error.abort + c.reader.error.abort, 0);
                // one bit past the end: all deliver the same bits and report the overrun
                const uint32_t past = get_bits(a.reader, tail + 1);
                ASSERT_EQ(get_bits(b.reader, tail + 1), past);
                ASSERT_EQ(get_bits(c.reader, tail + 1), past);
            }
        }
    }
}

// Fixed pairs of bits and index, which do not depend on reading the expected values out of the
// tables under test.
TEST(DecodeCodeword, NamedCodewords) {
    struct Case { const CodewordEntry *table; uint32_t bits; int length; int index; };
    const Case cases[] = {
        {HCB_1, 0x0, 1, 40},      // one-bit 0
        {HCB_1, 0x7ff, 11, 78},   // eleven ones: the last entry
        {HCB_3, 0x0, 1, 0},
        {HCB_SF, 0x0, 1, 60},     // difference 0
        {HCB_SF, 0x7ffff, 19, 13},  // a longest codeword
    };
    for (const Case &c : cases) {
        BitWriter w;
        w.put(c.bits, c.length);
        Stream s(w);
        EXPECT_EQ(decode_codeword(s.reader, c.table), c.index);
        EXPECT_EQ(bits_read(s.reader), c.length);
    }
}

// Random bits, codewords mixed with plain reads and sign bits, up to the end of the chunk.
TEST(DecodeCodeword, LookupMatchesTheWalkOnRandomBits) {
    std::mt19937 rng(1234);
    for (const TableCase &t : TABLES) {
        std::vector<uint8_t> bytes(4096);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
        BitReader a{}, b{};
        init_bit_reader(a, bytes.data(), static_cast<int32_t>(bytes.size()));
        init_bit_reader(b, bytes.data(), static_cast<int32_t>(bytes.size()));
        // One pass takes at most 19 bits for a codeword and 17 for the plain read, 36 in all.
        // Stopping 40 bits early therefore keeps both readers inside the chunk, which the check
        // for no abort after the loop relies on.
        while (bits_read(a) < 4096 * 8 - 40) {
            ASSERT_EQ(decode_codeword(a, t.table),
                      decode_codeword_fast(b, t.table, HCB_LOOKUP[t.slot]));
            ASSERT_TRUE(same_position(a, b));
            // The choice is drawn once and applied to both readers. The odd widths move the next
            // codeword to other bit positions within a byte.
            switch (rng() % 4) {
                case 0: ASSERT_EQ(get_bits(a, 3), get_bits(b, 3)); break;
                case 1: ASSERT_EQ(get_bit(a), get_bit(b)); break;
                case 2: ASSERT_EQ(get_bits(a, 17), get_bits(b, 17)); break;
                default: break;
            }
        }
        ASSERT_EQ(a.error.abort + b.error.abort, 0);
    }
}

// Every codeword of 10 to 16 bits is found from its bits and any bits after it; shorter ones
// (the lookup's) and longer ones (the walk's) are not searched for.
TEST(DecodeCodeword, LongCodewordSearchFindsEachLongCodeword) {
    std::mt19937 rng(5);
    for (const TableCase &t : TABLES) {
        for (int i = 0; i < t.size; ++i) {
            const CodewordEntry &e = t.table[i];
            // Such a codeword does not fit the 16-bit window; of these tables only HCB_SF has any.
            if (e.length > 16) continue;
            const int after = 16 - e.length;
            // The codeword sits at the top of the window with random bits below it. A length of 12
            // leaves 4 random bits; a length of 16 leaves none, as the mask is then 0.
            const uint32_t next16 = (e.codeword << after) | (static_cast<uint32_t>(rng()) & ((1u << after) - 1u));
            const CodewordEntry *found = find_long_codeword(t.table, t.size, next16);
            if (e.length <= HCB_LOOKUP_BITS) {
                ASSERT_EQ(found, nullptr) << t.slot << " " << i;
            } else {
                // The address is compared, so the search must return this very entry of the table.
                ASSERT_EQ(found, &e) << t.slot << " " << i;
            }
        }
    }
}

// One get_bit per nonzero value.
void plain_read_signs(BitReader &reader, int32_t *values, int count) {
    // The reference for read_signs. The test for zero stands before get_bit, so a zero value takes
    // no bit from the stream; a set bit negates the value.
    for (int i = 0; i < count; ++i)
        if (values[i] != 0 && get_bit(reader)) values[i] = wrap_neg(values[i]);
}

// Everything of the reader that later reads can see: position, held bits and their values.
void expect_same_reader(const BitReader &a, const BitReader &b) {
    ASSERT_EQ(a.byte_position, b.byte_position);
    ASSERT_EQ(a.bits_left, b.bits_left);
    // Bits of the cache above the held ones may differ between two decoders, so they are masked
    // away: with 5 bits held the mask is 0x1f. A full 32 needs its own mask, because shifting a
    // 32-bit value by 32 is undefined.
    const int held = a.bits_left < 32 ? a.bits_left : 32;
    const uint32_t mask = held == 32 ? ~0u : (1u << held) - 1u;
    ASSERT_EQ(a.cache & mask, b.cache & mask);
}

// One random step on both readers: a plain read of some width, a byte alignment (which can
// leave 8 or 16 bits held) or nothing.
void random_read(std::mt19937 &rng, BitReader &a, BitReader &b) {
    // Both readers must stand at the same place on entry. Two of the five outcomes read nothing,
    // so codewords also follow each other directly.
    switch (rng() % 5) {
        case 0: { const int n = 1 + static_cast<int>(rng() % 32); ASSERT_EQ(get_bits(a, n), get_bits(b, n)); break; }
        case 1: ASSERT_EQ(get_bit(a), get_bit(b)); break;
        case 2: byte_align(a); byte_align(b); break;
        default: break;
    }
}

// The inline decoders against the plain ones on random bits, through the end of the chunk
// and past it: same values, same reader, same overrun report.
TEST(DecodeCodeword, FastDecodersMatchThePlainLookupToTheEndOfTheChunk) {
    std::mt19937 rng(77);
    for (const TableCase &t : TABLES) {
        // Runs the two overloads of the fast decoder in turn, without and with the table size.
        for (int sized = 0; sized < 2; ++sized) {
            SCOPED_TRACE(testing::Message() << "codebook " << t.slot << " sized " << sized);
            // The length varies from 1000 to 1007 bytes, so the chunk can end at any offset from a
            // multiple of eight.
            std::vector<uint8_t> bytes(1000 + rng() % 8);
            for (uint8_t &x : bytes) x = static_cast<uint8_t>(rng());
            BitReader a{}, b{};
            init_bit_reader(a, bytes.data(), static_cast<int32_t>(bytes.size()));
            init_bit_reader(b, bytes.data(), static_cast<int32_t>(bytes.size()));
            // Goes on for 64 bits behind the last byte, so that decoding, signs and plain reads
            // are also compared after the data has run out. The position has to keep advancing
            // there for the loop to end.
            while (bits_read(a) < static_cast<int64_t>(bytes.size()) * 8 + 64) {
                // the plain lookup decoder: a byte at a time, only bytes the chunk has
                const int want = decode_codeword_near_end(a, t.table, HCB_LOOKUP[t.slot]);
                const int got = sized ? decode_codeword_fast(b, t.table, t.size, HCB_LOOKUP[t.slot])
                                      : decode_codeword_fast(b, t.table, HCB_LOOKUP[t.slot]);
                ASSERT_EQ(got, want);
                ASSERT_STREQ(b.error.text, a.error.text);
                ASSERT_EQ(b.error.abort, a.error.abort);
                expect_same_reader(a, b);
                int32_t va[4], vb[4];
                // Gives -1, 0 or 1. The cast comes before the subtraction, which would otherwise
                // wrap around in unsigned arithmetic.
                for (int i = 0; i < 4; ++i) va[i] = vb[i] = static_cast<int32_t>(rng() % 3) - 1;
                plain_read_signs(a, va, 4);
                read_signs(b, vb, 4);
                ASSERT_EQ(std::vector<int32_t>(va, va + 4), std::vector<int32_t>(vb, vb + 4));
                expect_same_reader(a, b);
                random_read(rng, a, b);
                expect_same_reader(a, b);
            }
            // Shows that the run did reach the overrun, so the comparisons of the error state
            // covered it.
            EXPECT_EQ(a.error.abort, 1);
        }
    }
}

// An index is a number in base modulus with the first value as its highest digit, and the offset
// is taken off each digit. Index 78 of codebook 1 has the base-3 digits 2, 2, 2, 0, which less 1
// give 1, 1, 1, -1. For codebooks of dimension 2 the last two places are expected to stay 0.
TEST(UnpackValues, IndexesToValues) {
    struct Case { int slot; int index; std::array<int32_t, 4> values; };
    const Case cases[] = {
        {1, 40, {0, 0, 0, 0}},   {1, 78, {1, 1, 1, -1}},  {1, 0, {-1, -1, -1, -1}},
        {1, 80, {1, 1, 1, 1}},   {3, 0, {0, 0, 0, 0}},    {3, 80, {2, 2, 2, 2}},
        {3, 5, {0, 0, 1, 2}},    {5, 0, {-4, -4, 0, 0}},  {5, 80, {4, 4, 0, 0}},
        {5, 41, {0, 1, 0, 0}},   {7, 63, {7, 7, 0, 0}},   {9, 168, {12, 12, 0, 0}},
        {11, 288, {16, 16, 0, 0}}, {11, 17 * 3 + 5, {3, 5, 0, 0}},
    };
    for (const Case &c : cases) {
        std::array<int32_t, 4> out = {0, 0, 0, 0};
        unpack_values(out.data(), c.index, CODEBOOKS[c.slot]);
        EXPECT_EQ(out, c.values) << "codebook " << c.slot << " index " << c.index;
    }
}

// The first bit belongs to the first nonzero value and a set bit makes it negative: bits 10 on {0,
// 3, 0, 2} negate the 3 and leave the 2.
TEST(ReadSigns, OneBitPerNonzeroValueInOrder) {
    struct Case {
        std::array<int32_t, 4> in;
        uint32_t bits;
        int nbits;
        std::array<int32_t, 4> out;
    };
    const Case cases[] = {
        {{0, 3, 0, 2}, 0b10, 2, {0, -3, 0, 2}},
        {{0, 3, 0, 2}, 0b01, 2, {0, 3, 0, -2}},
        {{1, 1, 1, 1}, 0b1011, 4, {-1, 1, -1, -1}},
        {{0, 0, 0, 0}, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        BitWriter w;
        // Ones follow the sign bits, so a bit read too many would come back as set.
        w.put(c.bits, c.nbits).put(0xff, 8);
        Stream s(w);
        std::array<int32_t, 4> v = c.in;
        read_signs(s.reader, v.data(), 4);
        EXPECT_EQ(v, c.out);
        EXPECT_EQ(bits_read(s.reader), c.nbits);
    }
}

// An escape has n ones, a zero and a word of n + 4 bits; the magnitude is 2^(n + 4) plus the word,
// with the sign of the value passed in. One leading one and the word 0x1f give 32 + 31 = 63, over
// 1 + 1 + 5 = 7 bits.
TEST(DecodeEscape, PrefixAndWordGiveTheMagnitude) {
    struct Case { int32_t value; int ones; uint32_t word; int word_bits; int32_t result; };
    const Case cases[] = {
        {16, 0, 0x0, 4, 16},     {16, 0, 0xf, 4, 31},      {-16, 0, 0x3, 4, -19},
        {16, 1, 0x00, 5, 32},    {16, 1, 0x1f, 5, 63},     {16, 8, 0x000, 12, 4096},
        {16, 8, 0xfff, 12, 8191}, {-16, 8, 0xfff, 12, -8191},
        // beyond eight ones: the word is still consumed, the magnitude clamps
        {16, 9, 0x1fff, 13, MAX_QUANT}, {-16, 13, 0x1ffff, 17, -MAX_QUANT},
    };
    for (const Case &c : cases) {
        BitWriter w;
        for (int i = 0; i < c.ones; ++i) w.put(1, 1);
        w.put(0, 1).put(c.word, c.word_bits).put(0x5a, 8);
        Stream s(w);
        EXPECT_EQ(decode_escape(s.reader, c.value), c.result) << c.ones << " " << c.word;
        EXPECT_EQ(bits_read(s.reader), c.ones + 1 + c.word_bits);
    }
}

// Only 16 and -16 announce an escape. Their neighbours 15, -15 and 17 come back unchanged, and the
// ones in the stream would be taken as a prefix if any bit were read.
TEST(DecodeEscape, OtherValuesReadNothing) {
    for (int32_t v : {0, 1, -1, 15, -15, 17}) {
        BitWriter w;
        w.put(0xffff, 16);
        Stream s(w);
        EXPECT_EQ(decode_escape(s.reader, v), v);
        EXPECT_EQ(bits_read(s.reader), 0);
    }
}

// These prefixes call for words of 31, 32, 44 and 64 bits, whose magnitudes do not fit an int32_t.
// The result must still clamp with the right sign, and the whole word must be consumed so that the
// next read starts behind it: 60 ones take 60 + 1 + 64 = 125 bits.
TEST(DecodeEscape, VeryLongPrefixConsumesItsWordAndClamps) {
    for (int ones : {27, 28, 40, 60}) {
        const int n = 4 + ones;
        BitWriter w;
        for (int i = 0; i < ones; ++i) w.put(1, 1);
        w.put(0, 1);
        for (int i = 0; i < n; ++i) w.put(1, 1);
        Stream s(w);
        EXPECT_EQ(decode_escape(s.reader, -16), -MAX_QUANT);
        EXPECT_EQ(bits_read(s.reader), ones + 1 + n);
        EXPECT_EQ(s.reader.error.abort, 0);
    }
}

}  // namespace
}  // namespace vedover
