#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/sbr_huffman_tables.{h,cpp} from sbr_huffman_codes.tsv: the code tables
of spectral band replication (envelope, balance and noise floor, in time and frequency
direction) and of parametric stereo.

Usage: gen_sbr_huffman_tables.py [OUTPUT_DIR]   (default: src/tables)

Each table becomes a binary tree of nodes, walked one bit at a time from node 0: a child of 0
or more is the node to go on with, a negative child is a leaf whose value is child +
SBR_HUFF_LEAF. The script refuses a table that is not a complete prefix code or does not
cover its values exactly once, from -lav to lav (0 to 7 for the phase tables).
"""
from fractions import Fraction

import tablegen

LEAF = 1024  # leaf child = value - LEAF: negative for every value a table holds

# name in the data file -> (C name, what it codes, values from, values to)
TABLES = [
    ("t_env_1_5", "SBR_T_ENV_1_5", "envelope, time direction, 1.5 dB", -60, 60),
    ("f_env_1_5", "SBR_F_ENV_1_5", "envelope, frequency direction, 1.5 dB", -60, 60),
    ("t_bal_1_5", "SBR_T_BAL_1_5", "balance, time direction, 1.5 dB", -24, 24),
    ("f_bal_1_5", "SBR_F_BAL_1_5", "balance, frequency direction, 1.5 dB", -24, 24),
    ("t_env_3_0", "SBR_T_ENV_3_0", "envelope, time direction, 3 dB", -31, 31),
    ("f_env_3_0", "SBR_F_ENV_3_0", "envelope and noise floor, frequency direction, 3 dB", -31, 31),
    ("t_bal_3_0", "SBR_T_BAL_3_0", "balance, time direction, 3 dB", -12, 12),
    ("f_bal_3_0", "SBR_F_BAL_3_0", "balance and noise balance, frequency direction, 3 dB", -12, 12),
    ("t_noise_3_0", "SBR_T_NOISE_3_0", "noise floor, time direction", -31, 31),
    ("t_noise_bal_3_0", "SBR_T_NOISE_BAL_3_0", "noise balance, time direction", -12, 12),
    ("iid_df", "PS_IID_DF", "stereo intensity, frequency direction", -14, 14),
    ("iid_dt", "PS_IID_DT", "stereo intensity, time direction", -14, 14),
    ("iid_fine_df", "PS_IID_FINE_DF", "stereo intensity, fine, frequency direction", -30, 30),
    ("iid_fine_dt", "PS_IID_FINE_DT", "stereo intensity, fine, time direction", -30, 30),
    ("icc_df", "PS_ICC_DF", "stereo coherence, frequency direction", -7, 7),
    ("icc_dt", "PS_ICC_DT", "stereo coherence, time direction", -7, 7),
    ("ipd_df", "PS_IPD_DF", "phase difference, frequency direction", 0, 7),
    ("opd_df", "PS_OPD_DF", "overall phase, frequency direction", 0, 7),
]


def load(path):
    """Codewords by table from a file of lines: table, value, length, codeword (after a head
    line; blank lines and lines starting with # are skipped)."""
    tables = {}
    with open(path, encoding="ascii") as f:
        lines = [l for l in f if l.strip() and not l.startswith("#")]
    assert lines[0].split() == ["table", "value", "length", "codeword"], lines[0]
    for line in lines[1:]:
        name, value, length, codeword = line.split()
        assert len(codeword) == int(length), line
        tables.setdefault(name, []).append((int(value), codeword))
    return tables


def check(name, codes, low, high):
    assert sorted(v for v, _ in codes) == list(range(low, high + 1)), name
    assert sum(Fraction(1, 2 ** len(c)) for _, c in codes) == 1, "%s is incomplete" % name
    words = sorted(c for _, c in codes)
    for a, b in zip(words, words[1:]):
        assert not b.startswith(a), "%s is not a prefix code" % name


def tree_of(codes):
    """Nodes [zero child, one child]; built whole, so no child is left open."""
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


HEAD = [tablegen.generated_by(__file__, " from sbr_huffman_codes.tsv."),
        "// Do not edit; rerun the generator."]


def main():
    out_dir = tablegen.output_dir(__file__)
    tables = load(tablegen.data_path("sbr_huffman_codes.tsv"))
    assert sorted(tables) == sorted(t[0] for t in TABLES), sorted(tables)
    trees = {}
    for name, _, _, low, high in TABLES:
        check(name, tables[name], low, high)
        trees[name] = tree_of(tables[name])
    header = HEAD + [
        "//",
        "// Code tables of spectral band replication and parametric stereo as binary trees:",
        "// from node 0, each bit read picks child [bit]; a child of 0 or more is the next",
        "// node, a negative one a leaf of value child + SBR_HUFF_LEAF.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int32_t SBR_HUFF_LEAF = %d;" % LEAF, "",
        "struct SbrHuffmanTree {",
        "    const int16_t (*nodes)[2];",
        "    int16_t node_count;",
        "    int16_t longest;  // bits of the longest codeword",
        "};", ""]
    source = HEAD + tablegen.source_start('"tables/sbr_huffman_tables.h"') + ["namespace {", ""]
    for name, cname, what, low, high in TABLES:
        header.append("extern const SbrHuffmanTree %s;  // %s, %d to %d" % (cname, what, low, high))
        nodes = trees[name]
        source += tablegen.c_array("int16_t", cname + "_NODES", ["{%d, %d}" % tuple(n) for n in nodes],
                                   4, dims="[%d][2]" % len(nodes)) + [""]
    source += ["}  // namespace", ""]
    for name, cname, _, _, _ in TABLES:
        longest = max(len(c) for _, c in tables[name])
        source.append("const SbrHuffmanTree %s = {%s_NODES, %d, %d};" %
                      (cname, cname, len(trees[name]), longest))
    header.append("")
    source.append("")
    tablegen.write_pair(out_dir, "sbr_huffman_tables", header + tablegen.NAMESPACE_END,
                        source + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    main()
