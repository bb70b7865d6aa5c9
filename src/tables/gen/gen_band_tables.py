#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Writes the scale factor band tables and the sample-rate records over them.

Usage: gen_band_tables.py [OUTPUT_DIR]   (default: src/tables); writes band_tables.h

The tables are constexpr in the header, so that the window layouts of every rate
(spectral/layout.cpp) are built from them at compile time.

Input: band_ends.tsv beside this script, one row per sampling frequency index and window
kind (long, short) with the band ends (exclusive, without the leading 0). Rows with the same
ends share one array, named after the first rate that uses it; indices missing from the input
(12..15) get rate 0 and no bands. The output is committed, not regenerated at build time.
"""

import csv
import sys

import tablegen

NUM_INDICES = 16
LENGTH = {"long": 1024, "short": 128}
# capacities of the layout records that these tables fill
MAX_BANDS = {"long": 200, "short": 16}


def read_rows(path):
    records = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            index, kind = int(row["index"]), row["window"]
            ends = [int(v) for v in row["band_ends"].split()]
            if len(ends) != int(row["bands"]):
                sys.exit("index %d %s: band count does not match the ends" % (index, kind))
            if ends[-1] != LENGTH[kind] or any(b <= a for a, b in zip([0] + ends, ends)):
                sys.exit("index %d %s: ends must rise to %d" % (index, kind, LENGTH[kind]))
            if len(ends) > MAX_BANDS[kind] or (kind == "short" and 8 * len(ends) > 200):
                sys.exit("index %d %s: too many bands for the layout" % (index, kind))
            rec = records.setdefault(index, {"rate": int(row["rate"])})
            rec[kind] = ends
    return records


def share_arrays(records):
    """Returns {(kind, tuple(ends)): name} in index order, first rate names the array."""
    names = {}
    for index in sorted(records):
        rec = records[index]
        for kind in ("long", "short"):
            key = (kind, tuple(rec[kind]))
            if key not in names:
                names[key] = "BAND_ENDS_%s_%d" % (kind.upper(), rec["rate"])
    return names


def users(records, kind, ends):
    return [str(records[i]["rate"]) for i in sorted(records) if tuple(records[i][kind]) == ends]


HEAD = [
    tablegen.generated_by(__file__, " from band_ends.tsv."),
    "// Do not edit: change the generator or its data and run it again.",
]


def header_lines(records, names):
    lines = HEAD + [
        "//",
        "// Scale factor band ends of the long (1024) and short (128) windows, without the",
        "// leading 0: entry k is the end (exclusive) of band k, the last entry 1024 or 128.",
        "// SAMPLE_RATE_TABLE binds them to the sampling frequency indices.",
    ] + tablegen.header_start('"common/decoder_state.h"')
    for (kind, ends), name in names.items():
        rates = ", ".join(users(records, kind, ends))
        lines.append("// %s Hz" % rates)
        lines += tablegen.c_array("int16_t", name, ends, 12, qualifier="inline constexpr") + [""]
    lines += [
        "// Band ends of a rate without bands: one zero, so the pointer is never null.",
        "inline constexpr int16_t NO_BAND_ENDS[1] = {0};",
        "",
        "// {rate, long bands, long ends, short bands, short ends} per sampling frequency index;",
        "// indices 12..15 have rate 0 and no bands.",
        "inline constexpr SampleRateRecord SAMPLE_RATE_TABLE[%d] = {" % NUM_INDICES,
    ]
    lines += [record_text(i, records, names) for i in range(NUM_INDICES)]
    return lines + ["};", ""] + tablegen.NAMESPACE_END


def record_text(index, records, names):
    if index not in records:
        return "    {0, 0, NO_BAND_ENDS, 0, NO_BAND_ENDS},  // %d" % index
    rec = records[index]
    long_ends, short_ends = tuple(rec["long"]), tuple(rec["short"])
    return "    {%d, %d, %s, %d, %s},  // %d" % (
        rec["rate"], len(long_ends), names[("long", long_ends)],
        len(short_ends), names[("short", short_ends)], index)


def main():
    out_dir = tablegen.output_dir(__file__)
    records = read_rows(tablegen.data_path("band_ends.tsv"))
    for index, rec in records.items():
        if not 0 <= index < NUM_INDICES or "long" not in rec or "short" not in rec:
            sys.exit("index %d: needs one long and one short row" % index)
    names = share_arrays(records)
    tablegen.write_file(out_dir, "band_tables.h", header_lines(records, names))


if __name__ == "__main__":
    main()
