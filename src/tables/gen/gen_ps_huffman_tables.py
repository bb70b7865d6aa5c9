#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/ps_huffman_tables.{h,cpp} from ps_phase_time_codes.tsv: the code tables
of the stereo phase parameters (IPD and OPD) in time direction, as trees of the same form as
the other code tables (tables/sbr_huffman_tables.h), which hold the frequency-direction ones.

Usage: gen_ps_huffman_tables.py [OUTPUT_DIR]   (default: src/tables)

The script refuses a table that is not a complete prefix code or does not cover 0 to 7
exactly once.
"""
import tablegen
# the same file format, checks and tree form as the other code tables
from gen_sbr_huffman_tables import check, load, tree_of

TABLES = [
    ("ipd_dt", "PS_IPD_DT", "phase difference, time direction"),
    ("opd_dt", "PS_OPD_DT", "overall phase, time direction"),
]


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
        check(name, tables[name], 0, 7)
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
