#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/ps_huffman_tables.{h,cpp} from ps_phase_time_codes.tsv: the code tables
of the stereo phase parameters (IPD and OPD) in time direction, as trees of the same form as
the other code tables (tables/sbr_huffman_tables.h), which hold the frequency-direction ones.

Usage: gen_ps_huffman_tables.py [OUTPUT_DIR]   (default: src/tables)

The script refuses a table that is not a complete prefix code or does not cover 0 to 7
exactly once.
"""
from fractions import Fraction

import tablegen

LEAF = 1024  # as SBR_HUFF_LEAF

TABLES = [
    ("ipd_dt", "PS_IPD_DT", "phase difference, time direction"),
    ("opd_dt", "PS_OPD_DT", "overall phase, time direction"),
]


def load(path):
    tables = {}
    with open(path, encoding="ascii") as f:
        lines = [l for l in f if l.strip() and not l.startswith("#")]
    assert lines[0].split() == ["table", "value", "length", "codeword"], lines[0]
    for line in lines[1:]:
        name, value, length, codeword = line.split()
        assert len(codeword) == int(length), line
        tables.setdefault(name, []).append((int(value), codeword))
    return tables


def check(name, codes):
    assert sorted(v for v, _ in codes) == list(range(8)), name
    assert sum(Fraction(1, 2 ** len(c)) for _, c in codes) == 1, "%s is incomplete" % name
    words = sorted(c for _, c in codes)
    for a, b in zip(words, words[1:]):
        assert not b.startswith(a), "%s is not a prefix code" % name


def tree_of(codes):
    nodes = [[None, None]]
    for value, word in codes:
        node = 0
        for i, bit in enumerate(word):
            b = int(bit)
            if i == len(word) - 1:
                assert nodes[node][b] is None
                nodes[node][b] = value - LEAF
            else:
                if nodes[node][b] is None:
                    nodes.append([None, None])
                    nodes[node][b] = len(nodes) - 1
                node = nodes[node][b]
                assert node >= 0
    assert all(c is not None for n in nodes for c in n)
    return nodes


def main():
    out_dir = tablegen.output_dir(__file__)
    tables = load(tablegen.data_path("ps_phase_time_codes.tsv"))
    assert sorted(tables) == sorted(t[0] for t in TABLES), sorted(tables)
    head = [tablegen.generated_by(__file__, " from ps_phase_time_codes.tsv."),
            "// Do not edit; rerun the generator."]
    header = head + [
        "//",
        "// Code tables of the stereo phase parameters in time direction, as trees walked like",
        "// those of tables/sbr_huffman_tables.h.",
    ] + tablegen.header_start('"tables/sbr_huffman_tables.h"')
    source = head + tablegen.source_start('"tables/ps_huffman_tables.h"') + ["namespace {", ""]
    for name, cname, what in TABLES:
        check(name, tables[name])
        nodes = tree_of(tables[name])
        header.append("extern const SbrHuffmanTree %s;  // %s, 0 to 7" % (cname, what))
        source += tablegen.c_array("int16_t", cname + "_NODES", ["{%d, %d}" % tuple(n) for n in nodes],
                                   4, dims="[%d][2]" % len(nodes)) + [""]
    source += ["}  // namespace", ""]
    for name, cname, _ in TABLES:
        longest = max(len(c) for _, c in tables[name])
        source.append("const SbrHuffmanTree %s = {%s_NODES, %d, %d};" %
                      (cname, cname, len(tree_of(tables[name])), longest))
    header.append("")
    source.append("")
    tablegen.write_pair(out_dir, "ps_huffman_tables", header + tablegen.NAMESPACE_END,
                        source + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    main()
