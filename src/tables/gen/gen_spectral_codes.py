#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/spectral_codes.{h,cpp} from huffman_codebooks.tsv.

Usage: gen_spectral_codes.py [OUTPUT_DIR]   (default: src/tables)

For each spectrum codebook, a two-level table by the next bits of the stream: the first
FIRST_BITS bits index the first level; a codeword longer than that is found in a second
level under its prefix, indexed by as many further bits as the longest codeword under that
prefix needs. An entry gives the codeword's values, its length and its sign bits in one
read, so that no codeword needs a search. For the unsigned books, the values with their signs
applied, by codeword index and sign bits, so that signs cost one more read.
"""
import tablegen
from gen_huffman_tables import load, check

FIRST_BITS = 9
UNSIGNED = [3, 4, 7, 8, 9, 10, 11]
# dimension, largest absolute value, whether the values carry their signs (books 1..11)
FORMS = {1: (4, 1, True), 2: (4, 1, True), 3: (4, 2, False), 4: (4, 2, False),
         5: (2, 4, True), 6: (2, 4, True), 7: (2, 7, False), 8: (2, 7, False),
         9: (2, 12, False), 10: (2, 12, False), 11: (2, 16, False)}


def values_of(cb, index):
    if cb == 12:  # the scale factor book: the difference
        return [index - 60, 0, 0, 0]
    dimension, lav, signed = FORMS[cb]
    modulus = 2 * lav + 1 if signed else lav + 1
    offset = lav if signed else 0
    values = []
    for _ in range(dimension):
        values.append(index % modulus - offset)
        index //= modulus
    return list(reversed(values)) + [0] * (4 - dimension)


def direct_entry(cb, index, length):
    """(values, length, sign count, codeword index)"""
    values = values_of(cb, index)
    signed = cb == 12 or FORMS[cb][2]
    nonzero = 0 if signed else sum(1 for v in values if v != 0)
    return (values, length, nonzero, index)


def signed_values(cb, index, signs):
    """The values of codeword `index` under the sign bits `signs` (as many bits as the values
    that are not zero, the first one read most significant; higher bits are ignored)."""
    values = values_of(cb, index)
    left = sum(1 for v in values if v != 0)
    out = []
    for v in values:
        if v != 0:
            left -= 1
            if (signs >> left) & 1:
                v = -v
        out.append(v)
    return out


def table_of(cb, entries):
    first = [None] * (1 << FIRST_BITS)
    longest = {}  # prefix -> longest codeword length under it
    for index, length, codeword in entries:
        if length <= FIRST_BITS:
            start = codeword << (FIRST_BITS - length)
            for slot in range(start, start + (1 << (FIRST_BITS - length))):
                first[slot] = direct_entry(cb, index, length)
        else:
            prefix = codeword >> (length - FIRST_BITS)
            longest[prefix] = max(longest.get(prefix, 0), length)
    second = []
    for prefix in sorted(longest):
        bits = longest[prefix] - FIRST_BITS
        link = len(first) + len(second)
        level = [None] * (1 << bits)
        for index, length, codeword in entries:
            if length <= FIRST_BITS or codeword >> (length - FIRST_BITS) != prefix:
                continue
            rest = codeword & ((1 << (length - FIRST_BITS)) - 1)
            start = rest << (longest[prefix] - length)
            for slot in range(start, start + (1 << (longest[prefix] - length))):
                level[slot] = direct_entry(cb, index, length)
        assert None not in level, (cb, prefix)
        assert link < 1 << 16
        first[prefix] = ([0, 0, 0, 0], 0, bits, link)
        second += level
    assert None not in first, cb
    return first + second


def entry_text(e):
    values, length, count, link = e
    return "{{%d, %d, %d, %d}, %d, %d, %d}" % (values[0], values[1], values[2], values[3], length,
                                              count, link)


HEAD = [tablegen.generated_by(__file__, " from huffman_codebooks.tsv."),
        "// Do not edit; rerun the generator."]


def main():
    out_dir = tablegen.output_dir(__file__)
    books = load(tablegen.data_path("huffman_codebooks.tsv"))
    tables = {}
    for cb in range(1, 13):
        check(cb, books[cb])
        tables[cb] = table_of(cb, books[cb])
    header = HEAD + [
        "//",
        "// The spectrum codebooks as two-level tables by the next bits of the stream. The",
        "// first SPECTRAL_FIRST_BITS bits index the first level. An entry with a length gives",
        "// the codeword's values (signed books: with their signs), its length in bits, the",
        "// sign bits after it (unsigned books) and, in `link`, the codeword's index. An entry",
        "// with length 0 is the prefix of longer codewords: the next sign_count bits after",
        "// the first level's index the second level, whose entries start at `link`.",
        "//",
        "// SPECTRAL_SIGNED_n (unsigned books): the values of codeword index i with their signs,",
        "// at (i << dimension) | s for the sign_count sign bits s, the first one read most",
        "// significant.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int SPECTRAL_FIRST_BITS = %d;" % FIRST_BITS, "",
        "struct SpectralCode {",
        "    int8_t value[4];",
        "    uint8_t length;",
        "    uint8_t sign_count;",
        "    uint16_t link;",
        "};", ""]
    longest = [0] + [max(length + direct_entry(cb, index, length)[2] for index, length, _ in books[cb])
                     for cb in range(1, 13)]
    header += ["// The longest codeword of each book (slot 12: the scale factor book) with its sign bits.",
               "inline constexpr int SPECTRAL_LONGEST_CODING[13] = {%s};" % ", ".join(map(str, longest)), ""]
    for cb in range(1, 12):
        header.append("extern const SpectralCode SPECTRAL_CODES_%d[%d];" % (cb, len(tables[cb])))
    header += ["", "// The scale factor codebook in the same form: value[0] is the difference (index - 60).",
               "extern const SpectralCode SCALE_FACTOR_CODES[%d];" % len(tables[12]), ""]
    for cb in UNSIGNED:
        header.append("extern const int8_t SPECTRAL_SIGNED_%d[%d][4];" % (cb, len(books[cb]) << FORMS[cb][0]))
    header += [""] + tablegen.NAMESPACE_END
    source = HEAD + tablegen.source_start('"tables/spectral_codes.h"')
    for cb in range(1, 12):
        source += tablegen.c_array("SpectralCode", "SPECTRAL_CODES_%d" % cb, tables[cb], 4,
                                   fmt=entry_text) + [""]
    source += tablegen.c_array("SpectralCode", "SCALE_FACTOR_CODES", tables[12], 4, fmt=entry_text) + [""]
    for cb in UNSIGNED:
        dimension = FORMS[cb][0]
        rows = [signed_values(cb, i, s)
                for i in range(len(books[cb])) for s in range(1 << dimension)]
        source += tablegen.c_array("int8_t", "SPECTRAL_SIGNED_%d" % cb, rows, 4,
                                   dims="[%d][4]" % len(rows),
                                   fmt=lambda v: "{%d, %d, %d, %d}" % tuple(v)) + [""]
    source += tablegen.NAMESPACE_END
    tablegen.write_pair(out_dir, "spectral_codes", header, source)


if __name__ == "__main__":
    main()
