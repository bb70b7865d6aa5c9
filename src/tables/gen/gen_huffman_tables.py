#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/huffman_tables.{h,cpp} from huffman_codebooks.tsv.

Usage: gen_huffman_tables.py [OUTPUT_DIR]   (default: src/tables)

Each codebook becomes one CodewordEntry table in the data file's order (length ascending,
then codeword ascending), plus a lookup by the next LOOKUP_BITS bits of the stream for the
codewords that are no longer than that.
The script refuses data that is not sorted or not a complete prefix code.
"""
from fractions import Fraction

import tablegen

LOOKUP_BITS = 9
NAMES = {c: "HCB_%d" % c for c in range(1, 12)}
NAMES[12] = "HCB_SF"
DESCRIPTIONS = {c: "spectrum codebook %d" % c for c in range(1, 12)}
DESCRIPTIONS[12] = "scale factor codebook (index = difference + 60)"


def load(path):
    books = {}
    with open(path) as f:
        header = f.readline().split()
        assert header == ["codebook", "index", "length", "codeword"], header
        for line in f:
            if not line.strip():
                continue
            cb, index, length, codeword = line.split()
            books.setdefault(int(cb), []).append((int(index), int(length), int(codeword, 16)))
    return books


def check(cb, entries):
    keys = [(l, c) for _, l, c in entries]
    assert keys == sorted(keys), "codebook %d not sorted" % cb
    assert sorted(i for i, _, _ in entries) == list(range(len(entries))), cb
    assert sum(Fraction(1, 2 ** l) for _, l, _ in entries) == 1, "codebook %d incomplete" % cb
    for i, (_, l1, c1) in enumerate(entries):
        for _, l2, c2 in entries[i + 1:]:
            assert (c2 >> (l2 - l1)) != c1, "codebook %d is not a prefix code" % cb


def lookup_of(entries):
    """(index, length) per LOOKUP_BITS-bit prefix; (0, 0) where the codeword is longer."""
    table = [(0, 0)] * (1 << LOOKUP_BITS)
    for index, length, codeword in entries:
        if length > LOOKUP_BITS:
            continue
        first = codeword << (LOOKUP_BITS - length)
        for slot in range(first, first + (1 << (LOOKUP_BITS - length))):
            table[slot] = (index, length)
    return table


HEAD = [tablegen.generated_by(__file__, " from huffman_codebooks.tsv."),
        "// Do not edit; rerun the generator."]


def header_lines(books):
    out = HEAD + [
        "//",
        "// Codeword tables of the AAC Huffman codebooks. Each table holds every codeword",
        "// of its codebook once, sorted by length ascending and, within a length, by",
        "// codeword ascending; each is a complete prefix code, so its last entry is the",
        "// all-ones codeword of the greatest length. Entry: {index, length in bits,",
        "// codeword right-aligned, first transmitted bit most significant}.",
    ] + tablegen.header_start('"common/decoder_state.h"')
    for cb in sorted(books):
        out.append("extern const CodewordEntry %s[%d];  // %s" %
                   (NAMES[cb], len(books[cb]), DESCRIPTIONS[cb]))
    out += ["",
            "// The codeword that the next HCB_LOOKUP_BITS bits of the stream begin with, when",
            "// it is no longer than that: {index, length}; length 0 marks a longer codeword.",
            "inline constexpr int HCB_LOOKUP_BITS = %d;" % LOOKUP_BITS, "",
            "struct CodewordLookup {", "    uint16_t index;", "    uint16_t length;", "};", "",
            "// By codebook number (1..11 spectrum, 12 scale factor; row 0 unused), then by the",
            "// next HCB_LOOKUP_BITS bits.",
            "extern const CodewordLookup HCB_LOOKUP[13][1 << HCB_LOOKUP_BITS];", ""]
    return out + tablegen.NAMESPACE_END


def source_lines(books):
    out = HEAD + tablegen.source_start('"tables/huffman_tables.h"')
    for cb in sorted(books):
        entries = ["{%d, %d, 0x%x}" % entry for entry in books[cb]]
        out += tablegen.c_array("CodewordEntry", NAMES[cb], entries, 1) + [""]
    out.append("const CodewordLookup HCB_LOOKUP[13][1 << HCB_LOOKUP_BITS] = {")
    out.append("    {},")
    for cb in sorted(books):
        table = lookup_of(books[cb])
        out.append("    {  // %s" % NAMES[cb])
        out += tablegen.rows(table, 8, indent="        ", fmt=lambda t: "{%d, %d}" % t)
        out.append("    },")
    return out + ["};", ""] + tablegen.NAMESPACE_END


def main():
    out_dir = tablegen.output_dir(__file__)
    books = load(tablegen.data_path("huffman_codebooks.tsv"))
    assert sorted(books) == list(range(1, 13)), sorted(books)
    for cb, entries in books.items():
        check(cb, entries)
    tablegen.write_pair(out_dir, "huffman_tables", header_lines(books), source_lines(books))


if __name__ == "__main__":
    main()
