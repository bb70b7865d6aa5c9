#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/spectral_pairs.{h,cpp} from huffman_codebooks.tsv.

Usage: gen_spectral_pairs.py [OUTPUT_DIR]   (default: src/tables)

Tables by the next PAIR_BITS bits of the stream for spectrum codebooks whose codewords and
sign bits mostly fit in them, so that a codeword and its sign bits take one read:
- pairs (books 1, 3, 5, 6, 7, 9, whose short codewords make up most of their codings): where
  a codeword and its sign bits fit, the entry gives its values with their signs, and, where
  the next codeword and its sign bits fit in the bits left, that codeword's values as well;
  its length is the bits of both. So the short codewords are read two at a time.
- singles (books 4 and 8, whose codewords with their sign bits seldom fit twice): the values
  of one codeword with their signs and the bits of both.
Where the first codeword does not fit, the entry's count is 0 and the codeword is read from the
two-level tables (spectral_codes.h). Book 2 reads as fast from those alone (its codewords carry
their signs and fit in their first level).
- wide (books 10 and 11, whose codewords are often too long for the pairs' bits but never longer
  than WIDE_BITS): the codeword's index, length and sign count by the next WIDE_BITS bits, so
  that every codeword takes one read and no test for a fit.
"""
import tablegen
from gen_huffman_tables import load, check
from gen_spectral_codes import FORMS, signed_values

PAIR_BITS = 10
PAIR_BOOKS = [1, 3, 5, 6, 7, 9]
SINGLE_BOOKS = [4, 8]
WIDE_BITS = 12
WIDE_BOOKS = [10, 11]


def codings_of(cb, entries):
    """Every codeword with every choice of its sign bits, as (bits, length, values): the
    bits the stream carries, first one most significant."""
    dimension, _, signed = FORMS[cb]
    out = []
    for index, length, codeword in entries:
        values = signed_values(cb, index, 0)
        signs = 0 if signed else sum(1 for v in values if v != 0)
        for s in range(1 << signs):
            out.append(((codeword << signs) | s, length + signs,
                        signed_values(cb, index, s)[:dimension]))
    return out


def first_coding(codings, bits, width):
    """The coding that the `width` bits `bits` begin with, when it fits in them."""
    for code, length, values in codings:
        if length <= width and bits >> (width - length) == code:
            return length, values
    return None


def table_of(cb, entries, pairs):
    dimension = FORMS[cb][0]
    codings = codings_of(cb, entries)
    # the codings that fit, by their bits padded to PAIR_BITS: one dictionary per length
    by_length = {}
    for code, length, values in codings:
        if length <= PAIR_BITS:
            by_length.setdefault(length, {})[code] = values

    def fitting(bits, width):
        for length in sorted(by_length):
            if length > width:
                break
            values = by_length[length].get(bits >> (width - length))
            if values is not None:
                return length, values
        return None

    table = []
    zeros = [0] * dimension
    for bits in range(1 << PAIR_BITS):
        first = fitting(bits, PAIR_BITS)
        if first is None:
            table.append((zeros + zeros if pairs else [0] * 4, 0, 0))
            continue
        length, values = first
        if not pairs:
            table.append((values + [0] * (4 - dimension), length, 1))
            continue
        rest = PAIR_BITS - length
        second = fitting(bits & ((1 << rest) - 1), rest) if rest > 0 else None
        if second is None:
            table.append((values + zeros, length, 1))
        else:
            table.append((values + second[1], length + second[0], 2))
    return table


def wide_table_of(cb, entries):
    """(codeword index, length, sign count) by the next WIDE_BITS bits."""
    table = [None] * (1 << WIDE_BITS)
    for index, length, codeword in entries:
        assert length <= WIDE_BITS, (cb, index)
        signs = sum(1 for v in signed_values(cb, index, 0) if v != 0)
        start = codeword << (WIDE_BITS - length)
        for slot in range(start, start + (1 << (WIDE_BITS - length))):
            table[slot] = (index, length, signs)
    assert None not in table
    return table


def wide_text(e):
    return "{%d, %d, %d}" % e


def entry_text(e):
    values, length, count = e
    return "{{%s}, %d, %d}" % (", ".join(map(str, values)), length, count)


HEAD = [tablegen.generated_by(__file__, " from huffman_codebooks.tsv."),
        "// Do not edit; rerun the generator."]


def kind_of(cb):
    return "SpectralEight" if cb in PAIR_BOOKS and FORMS[cb][0] == 4 else "SpectralFour"


def name_of(cb):
    return ("SPECTRAL_PAIRS_%d" if cb in PAIR_BOOKS else "SPECTRAL_SINGLES_%d") % cb


def main():
    out_dir = tablegen.output_dir(__file__)
    books = load(tablegen.data_path("huffman_codebooks.tsv"))
    tables = {}
    for cb in sorted(PAIR_BOOKS + SINGLE_BOOKS):
        check(cb, books[cb])
        tables[cb] = table_of(cb, books[cb], cb in PAIR_BOOKS)
    wide = {}
    for cb in WIDE_BOOKS:
        check(cb, books[cb])
        wide[cb] = wide_table_of(cb, books[cb])
    header = HEAD + [
        "//",
        "// Spectrum codebooks 1 and 3 to 9 by the next SPECTRAL_PAIR_BITS bits of the stream.",
        "// An entry gives `count` codewords: their values with their signs and the bits they",
        "// take, sign bits included. SPECTRAL_PAIRS_n: one or two codewords (the second one's",
        "// values zeros for a count of 1); SPECTRAL_SINGLES_n: one. A count of 0: the first",
        "// codeword with its sign bits is longer than SPECTRAL_PAIR_BITS (read it from",
        "// spectral_codes.h).",
        "//",
        "// SPECTRAL_WIDE_n (books 10 and 11): by the next SPECTRAL_WIDE_BITS bits, the index",
        "// of the codeword they begin with (for SPECTRAL_SIGNED_n), its length and its sign",
        "// bits; every codeword of these books fits.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int SPECTRAL_PAIR_BITS = %d;" % PAIR_BITS, "",
        "// Two codewords of four values (a power of two in size, for the index).",
        "struct alignas(16) SpectralEight {",
        "    int8_t value[8];",
        "    uint8_t length;",
        "    uint8_t count;",
        "};", "",
        "// Two codewords of two values, or one of four.",
        "struct alignas(8) SpectralFour {",
        "    int8_t value[4];",
        "    uint8_t length;",
        "    uint8_t count;",
        "};", "",
        "inline constexpr int SPECTRAL_WIDE_BITS = %d;" % WIDE_BITS, "",
        "// A codeword of book 10 or 11.",
        "struct SpectralWide {",
        "    uint16_t index;",
        "    uint8_t length;",
        "    uint8_t sign_count;",
        "};", ""]
    header += ["// Which books (by number, 0..11) have a pair table, a single table and a wide table.",
               "inline constexpr bool SPECTRAL_PAIR_BOOKS[12] = {%s};"
               % ", ".join("true" if cb in PAIR_BOOKS else "false" for cb in range(12)),
               "inline constexpr bool SPECTRAL_SINGLE_BOOKS[12] = {%s};"
               % ", ".join("true" if cb in SINGLE_BOOKS else "false" for cb in range(12)),
               "inline constexpr bool SPECTRAL_WIDE_BOOKS[12] = {%s};"
               % ", ".join("true" if cb in WIDE_BOOKS else "false" for cb in range(12)), ""]
    for cb in sorted(tables):
        header.append("extern const %s %s[%d];" % (kind_of(cb), name_of(cb), len(tables[cb])))
    for cb in WIDE_BOOKS:
        header.append("extern const SpectralWide SPECTRAL_WIDE_%d[%d];" % (cb, len(wide[cb])))
    header += [""] + tablegen.NAMESPACE_END
    source = HEAD + tablegen.source_start('"tables/spectral_pairs.h"')
    for cb in sorted(tables):
        source += tablegen.c_array(kind_of(cb), name_of(cb), tables[cb], 4, fmt=entry_text) + [""]
    for cb in WIDE_BOOKS:
        source += tablegen.c_array("SpectralWide", "SPECTRAL_WIDE_%d" % cb, wide[cb], 8, fmt=wide_text) + [""]
    source += tablegen.NAMESPACE_END
    tablegen.write_pair(out_dir, "spectral_pairs", header, source)


if __name__ == "__main__":
    main()
