#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/sbr_freq_tables.{h,cpp}: the start and stop bands of spectral band
replication per core sampling frequency index, and the highest band the patches aim at.

Usage: gen_sbr_freq_tables.py [OUTPUT_DIR]   (default: src/tables)

The replication runs at twice the core rate, fs. For each core rate index 0..11:
- SBR_START_BAND[i][s]: k0 for bs_start_freq s: round(start_min * 128 / fs) plus the offset
  of s in the row of fs (start_min 3000 Hz below 32 kHz, 4000 Hz below 64 kHz, else 5000 Hz);
- SBR_STOP_BAND[i][s]: k2 for bs_stop_freq s < 14, at most 64: stop_min = round(stop_hz *
  128 / fs) (stop_hz 6000, 8000, 10000 in the same ranges), plus the first s steps, in
  ascending order, of round(stop_min * (64 / stop_min) ^ (k / 13)), k = 0..13;
- SBR_GOAL_BAND[i]: round(2.048e6 / fs), the band the patches of the HF generator end near.
Rows of rates at which the replication is not defined (a doubled rate above 96 kHz) are 0.
Rounding is half up, on values that are never near a half.
"""
import math

import tablegen

CORE_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000]

OFFSETS = {
    16000: [-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7],
    22050: [-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13],
    24000: [-5, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16],
    32000: [-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16],
    "44100-64000": [-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20],
    "above 64000": [-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 24],
}


def nint(x):
    return int(math.floor(x + 0.5))


def offsets_for(fs):
    if fs in OFFSETS:
        return OFFSETS[fs]
    return OFFSETS["44100-64000"] if fs <= 64000 else OFFSETS["above 64000"]


def band_hz(fs, low, mid, high):
    return low if fs < 32000 else mid if fs < 64000 else high


def start_bands(fs):
    start_min = nint(band_hz(fs, 3000, 4000, 5000) * 128 / fs)
    return [start_min + o for o in offsets_for(fs)]


def stop_bands(fs):
    stop_min = nint(band_hz(fs, 6000, 8000, 10000) * 128 / fs)
    vector = [nint(stop_min * (64 / stop_min) ** (k / 13)) for k in range(14)]
    steps = sorted(vector[k + 1] - vector[k] for k in range(13))
    return [min(64, stop_min + sum(steps[:s])) for s in range(14)]


def main():
    out_dir = tablegen.output_dir(__file__)
    starts, stops, goals = [], [], []
    for core in CORE_RATES:
        fs = 2 * core
        if fs > 96000:
            starts.append([0] * 16)
            stops.append([0] * 14)
            goals.append(0)
            continue
        starts.append(start_bands(fs))
        stops.append(stop_bands(fs))
        goals.append(nint(2.048e6 / fs))
    head = [tablegen.generated_by(__file__, ". Do not edit; rerun the generator.")]
    header = head + [
        "//",
        "// Start and stop bands of spectral band replication by core sampling frequency index",
        "// (the replication runs at twice the core rate); 0 where it is not defined.",
    ] + tablegen.header_start("<cstdint>") + [
        "extern const uint8_t SBR_START_BAND[12][16];  // k0 by bs_start_freq",
        "extern const uint8_t SBR_STOP_BAND[12][14];   // k2 by bs_stop_freq 0..13",
        "extern const uint8_t SBR_GOAL_BAND[12];       // round(2.048e6 / output rate)",
        "",
    ] + tablegen.NAMESPACE_END
    source = head + tablegen.source_start('"tables/sbr_freq_tables.h"')
    source.append("const uint8_t SBR_START_BAND[12][16] = {")
    source += ["    {%s},  // core %d Hz" % (", ".join(map(str, r)), c) for r, c in zip(starts, CORE_RATES)]
    source += ["};", "", "const uint8_t SBR_STOP_BAND[12][14] = {"]
    source += ["    {%s},  // core %d Hz" % (", ".join(map(str, r)), c) for r, c in zip(stops, CORE_RATES)]
    source += ["};", ""]
    source += tablegen.c_array("uint8_t", "SBR_GOAL_BAND", goals, 12) + [""]
    tablegen.write_pair(out_dir, "sbr_freq_tables", header, source + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    main()
