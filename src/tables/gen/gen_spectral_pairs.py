#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/spectral_pairs.{h,cpp} from huffman_codebooks.tsv.

Usage: gen_spectral_pairs.py [OUTPUT_DIR]   (default: src/tables)

For the spectrum codebooks without escapes but book 2, a table by the next PAIR_BITS bits of the
stream: where a codeword and its sign bits fit in them, the entry gives its values with their
signs, and, where the next codeword and its sign bits fit in the bits left, that codeword's
values as well; its length is the bits of both. So the short codewords, most of any spectrum,
are read two at a time. Where the first codeword does not fit, the entry's count is 0 and the
codeword is read from the two-level tables (spectral_codes.h). The books with sign bits gain
even where two codewords seldom fit (4, 8, 10): the entry has the values with their signs.
Book 2's codewords seldom fit twice and carry their signs: its two-level table reads faster.
"""
import tablegen
from gen_huffman_tables import load, check
from gen_spectral_codes import FORMS, signed_values

PAIR_BITS = 10
BOOKS = [1, 3, 4, 5, 6, 7, 8, 9, 10]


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


def table_of(cb, entries):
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
            table.append((zeros + zeros, 0, 0))
            continue
        length, values = first
        rest = PAIR_BITS - length
        second = fitting(bits & ((1 << rest) - 1), rest) if rest > 0 else None
        if second is None:
            table.append((values + zeros, length, 1))
        else:
            table.append((values + second[1], length + second[0], 2))
    return table


def entry_text(e):
    values, length, count = e
    return "{{%s}, %d, %d}" % (", ".join(map(str, values)), length, count)


HEAD = [tablegen.generated_by(__file__, " from huffman_codebooks.tsv."),
        "// Do not edit; rerun the generator."]


def main():
    out_dir = tablegen.output_dir(__file__)
    books = load(tablegen.data_path("huffman_codebooks.tsv"))
    tables = {}
    for cb in BOOKS:
        check(cb, books[cb])
        tables[cb] = table_of(cb, books[cb])
    header = HEAD + [
        "//",
        "// Spectrum codebooks 1 and 3 to 10 by the next SPECTRAL_PAIR_BITS bits",
        "// of the stream, two codewords at a time where both fit. An entry gives `count`",
        "// codewords: their values with their signs (the second one's zeros for a count of 1),",
        "// and the bits they take, sign bits included. A count of 0: the first codeword with",
        "// its sign bits is longer than SPECTRAL_PAIR_BITS (read it from spectral_codes.h).",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int SPECTRAL_PAIR_BITS = %d;" % PAIR_BITS, "",
        "// Books of four values (a power of two in size, for the index).",
        "struct alignas(16) SpectralQuadPair {",
        "    int8_t value[8];",
        "    uint8_t length;",
        "    uint8_t count;",
        "};", "",
        "// Books of two values.",
        "struct alignas(8) SpectralDuoPair {",
        "    int8_t value[4];",
        "    uint8_t length;",
        "    uint8_t count;",
        "};", ""]
    for cb in BOOKS:
        kind = "SpectralQuadPair" if FORMS[cb][0] == 4 else "SpectralDuoPair"
        header.append("extern const %s SPECTRAL_PAIRS_%d[%d];" % (kind, cb, len(tables[cb])))
    header += [""] + tablegen.NAMESPACE_END
    source = HEAD + tablegen.source_start('"tables/spectral_pairs.h"')
    for cb in BOOKS:
        kind = "SpectralQuadPair" if FORMS[cb][0] == 4 else "SpectralDuoPair"
        source += tablegen.c_array(kind, "SPECTRAL_PAIRS_%d" % cb, tables[cb], 4,
                                   fmt=entry_text) + [""]
    source += tablegen.NAMESPACE_END
    tablegen.write_pair(out_dir, "spectral_pairs", header, source)


if __name__ == "__main__":
    main()
