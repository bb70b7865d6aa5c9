#!/usr/bin/env python3
"""Generates src/tables/spectral_codes.{h,cpp} from huffman_codebooks.tsv.

Usage: gen_spectral_codes.py [OUTPUT_DIR]   (default: src/tables)

For each spectrum codebook, a two-level table by the next bits of the stream: the first
FIRST_BITS bits index the first level; a codeword longer than that is found in a second
level under its prefix, indexed by as many further bits as the longest codeword under that
prefix needs. An entry gives the codeword's values, its length and its sign bits in one
read, so that no codeword needs a search.
"""
import tablegen
from gen_huffman_tables import load, check

FIRST_BITS = 9
# dimension, largest absolute value, whether the values carry their signs (books 1..11)
FORMS = {1: (4, 1, True), 2: (4, 1, True), 3: (4, 2, False), 4: (4, 2, False),
         5: (2, 4, True), 6: (2, 4, True), 7: (2, 7, False), 8: (2, 7, False),
         9: (2, 12, False), 10: (2, 12, False), 11: (2, 16, False)}


def values_of(cb, index):
    dimension, lav, signed = FORMS[cb]
    modulus = 2 * lav + 1 if signed else lav + 1
    offset = lav if signed else 0
    values = []
    for _ in range(dimension):
        values.append(index % modulus - offset)
        index //= modulus
    return list(reversed(values)) + [0] * (4 - dimension)


def direct_entry(cb, index, length):
    """(values, length, sign count, sign shifts): value i's sign is bit ((shifts >> 2i) & 3)
    of the sign bits, the first one read most significant."""
    values = values_of(cb, index)
    signed = FORMS[cb][2]
    nonzero = 0 if signed else sum(1 for v in values if v != 0)
    shifts = 0
    left = nonzero
    for i, v in enumerate(values):
        if signed or v == 0:
            continue
        left -= 1
        shifts |= left << (2 * i)
    return (values, length, nonzero, shifts)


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
    for cb in range(1, 12):
        check(cb, books[cb])
        tables[cb] = table_of(cb, books[cb])
    header = HEAD + [
        "//",
        "// The spectrum codebooks as two-level tables by the next bits of the stream. The",
        "// first SPECTRAL_FIRST_BITS bits index the first level. An entry with a length gives",
        "// the codeword's values (signed books: with their signs), its length in bits, and for",
        "// the unsigned books the sign bits after it: value i takes bit (link >> 2i) & 3 of",
        "// them, where the first sign bit read is the most significant. An entry with length 0",
        "// is the prefix of longer codewords: the next sign_count bits after the first level's",
        "// index the second level, whose entries start at `link`.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int SPECTRAL_FIRST_BITS = %d;" % FIRST_BITS, "",
        "struct SpectralCode {",
        "    int8_t value[4];",
        "    uint8_t length;",
        "    uint8_t sign_count;",
        "    uint16_t link;",
        "};", ""]
    for cb in range(1, 12):
        header.append("extern const SpectralCode SPECTRAL_CODES_%d[%d];" % (cb, len(tables[cb])))
    header += [""] + tablegen.NAMESPACE_END
    source = HEAD + tablegen.source_start('"tables/spectral_codes.h"')
    for cb in range(1, 12):
        source += tablegen.c_array("SpectralCode", "SPECTRAL_CODES_%d" % cb, tables[cb], 4,
                                   fmt=entry_text) + [""]
    source += tablegen.NAMESPACE_END
    tablegen.write_pair(out_dir, "spectral_codes", header, source)


if __name__ == "__main__":
    main()
