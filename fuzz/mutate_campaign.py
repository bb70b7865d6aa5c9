#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Structural mutation campaign over the bundled vectors and container fixtures.

Each mutant is one structural change to a real file: an MP4 box size or entry count, a
sample table entry, an edit list or header timescale, a descriptor byte, an ADTS frame
length or syncword, an ADIF header field, a transport stream packet, a Matroska or FLV
size field, or a truncation; for the stream containers also their own structure: a
movie fragment or its decode time, a PES dropped, repeated or its time moved, a LOAS
frame's syncword, length or StreamMuxConfig, a Matroska element ID, size or lace count,
an FLV tag's type, size or timestamp. Every mutant goes through `vedover info` and
`vedover decode --all-frames` with a timeout and a memory limit, and the run is
classified:

  crash   a signal, a sanitizer report or an exit status the program never gives
  hang    the timeout passed
  silent  decode exited 0 but its samples are not those of the unmutated file in a way
          the bytes show: fewer or more of them, or a frame of silence where the
          unmutated decode has sound (audio lost, or invented, without a word)

A mutant whose loss no reader could see (a raw LOAS frame dropped whole, a fragmented
file without an index cut at a fragment boundary: what is left is a valid file) is
marked "unseen:" and its exit-0 losses are counted apart, not as findings. A mutant that
changes audio payload bytes only (marked "payload:") may decode to other samples, silence
among them, without a word (the bytes are valid audio); only its length is held to the
unmutated decode.

The campaign is repeatable: the same --seed gives the same mutants. Findings are kept,
with the command that shows them, under --out.

    python3 fuzz/mutate_campaign.py --vedover build-sanitize/bin/vedover --count 2000 --seed 1

`make mutate-short` runs a short seeded campaign on the release build (what CI runs).
"""

import argparse
import concurrent.futures
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VECTORS = os.path.join(ROOT, "tests", "vectors")
SOURCES = [
    "music_stereo_44k.m4a", "pce_mono_22k.m4a", "tone_mono_44k.aac", "crc_stereo_48k.aac",
    "mpeg2_stereo_44k.aac", "rate_8000_1ch.aac", "music_stereo_44k.adif", "speech_mono_16k.adif",
    "containers/fragmented.mp4", "containers/fragmented_moof_base.mp4", "containers/fragmented_sidx.mp4",
    "containers/adts.ts", "containers/latm.ts", "containers/mp2_then_aac.ts", "containers/loas.latm",
    "containers/audio.mka", "containers/audio.flv",
]
CONTAINER_BOXES = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"udta", b"ilst", b"mvex",
                   b"moof", b"traf", b"dinf", b"wave"}
# full boxes with an entry count right after version and flags
COUNTED_BOXES = {b"stsz": 8, b"stz2": 8, b"stsc": 4, b"stco": 4, b"co64": 4, b"stts": 4, b"elst": 4,
                 b"stsd": 4, b"trun": 4, b"ctts": 4}
ALLOWED_STATUS = {0, 1, 2, 3}


def u32(b, at):
    return struct.unpack_from(">I", b, at)[0]


def put32(b, at, v):
    struct.pack_into(">I", b, at, v & 0xFFFFFFFF)


# ---------------------------------------------------------------- MP4

def mp4_boxes(b, start=0, end=None, depth=0, out=None):
    """Every box as (offset, size, type, header) in file order, children included."""
    out = [] if out is None else out
    end = len(b) if end is None else end
    at = start
    while at + 8 <= end and depth < 12:
        size, kind = u32(b, at), bytes(b[at + 4:at + 8])
        header = 8
        if size == 1 and at + 16 <= end:
            size, header = struct.unpack_from(">Q", b, at + 8)[0], 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            break
        out.append((at, size, kind, header))
        body = at + header
        if kind in CONTAINER_BOXES:
            mp4_boxes(b, body, at + size, depth + 1, out)
        elif kind == b"meta":
            mp4_boxes(b, body + 4, at + size, depth + 1, out)
        elif kind == b"stsd":
            mp4_boxes(b, body + 8, at + size, depth + 1, out)
        elif kind == b"mp4a":
            mp4_boxes(b, body + 28, at + size, depth + 1, out)
        at += size
    return out


def mutate_fragments(b, rng):
    """A fragmented file's own structure: a moof lost or unreadable, its mdat alone, a
    decode time moved, a cut at a fragment boundary."""
    top = mp4_top(b)
    moofs = [x for x in top if x[2] == b"moof"]
    kind = rng.choice(["drop_moof", "drop_fragment", "moof_type", "tfdt", "cut_at_fragment"])
    at, size, _, _ = rng.choice(moofs)
    if kind == "drop_moof":
        del b[at:at + size]
        return f"moof at {at} dropped", b
    if kind == "drop_fragment":
        after = [x for x in top if x[0] == at + size]
        end = at + size + (after[0][1] if after and after[0][2] == b"mdat" else 0)
        del b[at:end]
        return f"fragment at {at} dropped", b
    if kind == "moof_type":
        b[at + 4 + rng.randrange(4)] ^= 1 << rng.randrange(8)
        return f"moof at {at}: type damaged", b
    if kind == "tfdt":
        tfdt = [x for x in mp4_boxes(b) if x[2] == b"tfdt" and at < x[0] < at + size]
        if tfdt:
            t, _, _, header = tfdt[0]
            v1 = b[t + header] == 1
            field = t + header + 4
            old = struct.unpack_from(">Q" if v1 else ">I", b, field)[0]
            v = rng.choice([0, old + 1024 * rng.choice([1, 8, 1000, 100000]), max(0, old - 1024), 0xFFFFFFFF])
            struct.pack_into(">Q" if v1 else ">I", b, field, v & (0xFFFFFFFFFFFFFFFF if v1 else 0xFFFFFFFF))
            return f"tfdt of moof at {at}: {old} -> {v}", b
    indexed = any(x[2] in (b"sidx", b"mfra") and x[0] < at for x in top)
    return f"{'' if indexed else 'unseen: '}cut at the fragment at {at}", b[:at]


def mp4_top(b):
    out, at = [], 0
    while at + 8 <= len(b):
        size, kind = u32(b, at), bytes(b[at + 4:at + 8])
        if size < 8:
            break
        out.append((at, size, kind, 8))
        at += size
    return out


def mutate_mp4(b, rng):
    boxes = mp4_boxes(b)
    if not boxes:
        return "no boxes: truncate", truncate(b, rng)[1]
    if any(x[2] == b"moof" for x in boxes) and rng.random() < 0.4:
        return mutate_fragments(b, rng)
    kind = rng.choice(["size", "size", "count", "count", "table", "table", "edit", "timescale",
                       "descriptor", "truncate", "largesize"])
    if kind == "size":
        at, size, t, _ = rng.choice(boxes)
        v = rng.choice([0, 1, 7, 8, size - 1, size + 1, size * 2, 0xFFFFFFFF, rng.randrange(1 << 32)])
        put32(b, at, v)
        return f"{t.decode(errors='replace')} at {at}: size {size} -> {v}", b
    if kind == "largesize":
        at, size, t, header = rng.choice(boxes)
        if header != 8:
            return "largesize: skipped", b
        # a 64-bit size whose end wraps the file offset, in place of the box's first 8 body bytes
        put32(b, at, 1)
        big = rng.choice([(1 << 64) - at, (1 << 64) - 1, 16, size + (1 << 32)])
        b[at + 8:at + 16] = struct.pack(">Q", big & ((1 << 64) - 1))
        return f"{t.decode(errors='replace')} at {at}: 64-bit size {big:#x}", b
    counted = [x for x in boxes if x[2] in COUNTED_BOXES]
    if kind == "count" and counted:
        at, size, t, header = rng.choice(counted)
        field = at + header + COUNTED_BOXES[t]
        if field + 4 <= at + size:
            old = u32(b, field)
            v = rng.choice([0, 1, old - 1, old + 1, 1 << 27, 0xFFFFFFFF, old * 2])
            put32(b, field, v)
            return f"{t.decode()} count {old} -> {v & 0xFFFFFFFF}", b
    if kind == "table" and counted:
        at, size, t, header = rng.choice(counted)
        first = at + header + COUNTED_BOXES[t] + 4
        if first + 4 <= at + size:
            field = first + 4 * rng.randrange((at + size - first) // 4)
            old = u32(b, field)
            v = rng.choice([0, 1, 0xFFFFFFFF, old + 1, old - 1, rng.randrange(1 << 32), 0x7FFFFFFF])
            put32(b, field, v)
            return f"{t.decode()} entry at {field}: {old} -> {v & 0xFFFFFFFF}", b
    if kind == "edit":
        elst = [x for x in boxes if x[2] == b"elst"]
        if elst:
            at, size, _, header = elst[0]
            field = at + header + 8 + rng.choice([0, 4])
            if field + 4 <= at + size:
                v = rng.choice([0, 0xFFFFFFFF, 0x7FFFFFFF, 200000, 1 << 20, 1])
                put32(b, field, v)
                return f"elst field at {field} -> {v}", b
    if kind == "timescale":
        hd = [x for x in boxes if x[2] in (b"mvhd", b"mdhd", b"tkhd")]
        if hd:
            at, size, t, header = rng.choice(hd)
            field = at + header + rng.choice([12, 16])
            if field + 4 <= at + size:
                v = rng.choice([0, 1, 0xFFFFFFFF, 0x80000000])
                put32(b, field, v)
                return f"{t.decode()} field at {field} -> {v}", b
    if kind == "descriptor":
        esds = [x for x in boxes if x[2] == b"esds"]
        if esds:
            at, size, _, header = esds[0]
            field = at + header + 4 + rng.randrange(max(1, size - header - 4))
            v = rng.choice([0, 0x7F, 0x80, 0xFF, rng.randrange(256)])
            old = b[field]
            b[field] = v
            return f"esds byte at {field}: {old} -> {v}", b
    return truncate(b, rng)


# ---------------------------------------------------------------- ADTS

def adts_frames(b):
    frames, at = [], 0
    while at + 7 <= len(b):
        if b[at] == 0xFF and (b[at + 1] & 0xF6) == 0xF0:
            length = ((b[at + 3] & 3) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5)
            if length >= 7:
                frames.append((at, length))
                at += length
                continue
        at += 1
    return frames


def set_frame_length(b, at, length):
    b[at + 3] = (b[at + 3] & 0xFC) | ((length >> 11) & 3)
    b[at + 4] = (length >> 3) & 0xFF
    b[at + 5] = (b[at + 5] & 0x1F) | ((length & 7) << 5)


def mutate_adts(b, rng):
    frames = adts_frames(b)
    if not frames:
        return truncate(b, rng)
    kind = rng.choice(["length", "length", "sync", "false_sync", "header", "header_only", "truncate", "junk"])
    at, length = rng.choice(frames)
    if kind == "length":
        v = rng.choice([0, 1, 6, 7, 8, length - 1, length + 1, 8191, length // 2])
        set_frame_length(b, at, v)
        return f"frame at {at}: aac_frame_length {length} -> {v}", b
    if kind == "sync":  # one of the 12 bits of the syncword
        bit = rng.randrange(12)
        b[at + bit // 8] ^= 0x80 >> (bit % 8)
        return f"frame at {at}: syncword bit flipped", b
    if kind == "false_sync":
        pos = at + rng.randrange(7, max(8, length))
        if pos + 2 <= len(b):
            b[pos:pos + 2] = b"\xFF\xF1"
            return f"payload: false syncword at {pos}", b
    if kind == "header":
        field = rng.choice(["rate", "channels", "layer"])
        if field == "rate":
            b[at + 2] = (b[at + 2] & 0xC3) | (rng.choice([12, 13, 15, 0]) << 2)
        elif field == "channels":  # three bits across bytes 2 and 3
            channels = rng.choice([0, 3, 7])
            b[at + 2] = (b[at + 2] & 0xFE) | (channels >> 2)
            b[at + 3] = (b[at + 3] & 0x3F) | ((channels & 3) << 6)
        else:
            b[at + 1] |= 0x06
        return f"frame at {at}: {field} changed", b
    if kind == "header_only":
        header = bytes(b[at:at + 7])
        h = bytearray(header)
        set_frame_length(h, 0, 7)
        count = rng.choice([1, 10, 1000])
        b[at:at] = bytes(h) * count
        return f"{count} header-only frames at {at}", b
    if kind == "junk":
        n = rng.choice([1, 7, 188, 5000])
        b[at:at] = bytes(rng.randrange(256) for _ in range(n))
        return f"{n} junk bytes at {at}", b
    return truncate(b, rng)


# ---------------------------------------------------------------- ADIF

def mutate_adif(b, rng):
    kind = rng.choice(["field", "field", "cut_header", "truncate", "flip"])
    if kind == "cut_header":
        n = rng.randrange(4, 32)
        return f"cut at {n} bytes", b[:n]
    if kind == "field":  # a header with other values is still a header: nothing tells it
        at = rng.randrange(4, min(len(b), 40))
        v = rng.choice([0, 0xFF, rng.randrange(256)])
        old = b[at]
        b[at] = v
        return f"unseen: header byte {at}: {old} -> {v}", b
    if kind == "flip":
        at = rng.randrange(len(b))
        b[at] ^= 1 << rng.randrange(8)
        return f"bit flipped at {at}", b
    return truncate(b, rng)


# ---------------------------------------------------------------- other containers

def ts_audio_pes(b):
    """Packet indices of each PES of the first PID whose packets carry PES starts after
    the PSI (the audio), as lists."""
    pes, current, audio = [], None, None
    for i in range(len(b) // 188):
        p = i * 188
        pid = (b[p + 1] & 0x1F) << 8 | b[p + 2]
        if pid in (0, 0x11, 0x1FFF) or b[p] != 0x47:
            continue
        start = b[p + 1] & 0x40
        if audio is None and start and b[p + 4:p + 7] in (b"\0\0\1",) and (b[p + 3] & 0x30) == 0x10:
            audio = pid
        if pid != audio:
            continue
        if start:
            current = [i]
            pes.append(current)
        elif current is not None:
            current.append(i)
    return pes, audio


def renumber_cc(b, pid):
    cc = None
    for i in range(len(b) // 188):
        p = i * 188
        if b[p] == 0x47 and ((b[p + 1] & 0x1F) << 8 | b[p + 2]) == pid:
            cc = b[p + 3] & 15 if cc is None else (cc + 1) & 15
            b[p + 3] = (b[p + 3] & 0xF0) | cc


def mutate_ts_pes(b, rng):
    """A whole PES lost or sent twice with the counters kept clean, or its time moved."""
    pes, audio = ts_audio_pes(b)
    if len(pes) < 2:
        return truncate(b, rng)
    k = rng.randrange(len(pes))
    kind = rng.choice(["drop_pes", "repeat_pes", "pts"])
    if kind == "drop_pes":
        for i in reversed(pes[k]):
            del b[i * 188:(i + 1) * 188]
        renumber_cc(b, audio)
        return f"PES {k} dropped, counters clean", b
    if kind == "repeat_pes":
        copy = b"".join(bytes(b[i * 188:(i + 1) * 188]) for i in pes[k])
        end = (pes[k][-1] + 1) * 188
        b[end:end] = copy
        renumber_cc(b, audio)
        return f"PES {k} sent twice, counters clean", b
    p = pes[k][0] * 188 + 4
    if b[p - 1] & 0x20:
        p += 1 + b[p]
    if p + 14 <= len(b) and b[p + 7] & 0x80:
        b[p + 9 + rng.choice([1, 2, 3])] ^= 1 << rng.randrange(8)
        return f"PES {k}: presentation time changed", b
    return truncate(b, rng)


def mutate_ts(b, rng):
    packets = len(b) // 188
    if rng.random() < 0.35:
        return mutate_ts_pes(b, rng)
    kind = rng.choice(["cc", "drop", "psi", "pes", "sync", "flip", "truncate"])
    p = rng.randrange(packets) * 188
    if kind == "cc":
        b[p + 3] ^= rng.choice([1, 2, 4, 8])
        return f"packet {p // 188}: continuity counter changed", b
    if kind == "drop":  # at the start: a capture that begins there, as far as the bytes tell
        n = rng.choice([1, 2, 5])
        del b[p:p + 188 * n]
        return f"{'unseen: ' if p == 0 else ''}{n} packets dropped at {p // 188}", b
    if kind == "psi":
        q = rng.choice([0, 188])  # PAT and PMT come first
        at = q + rng.randrange(4, 40)
        b[at] = rng.randrange(256)
        return f"PSI byte at {at} changed", b
    if kind == "pes":  # the PES header of a packet that starts one; else the payload
        at = p + rng.randrange(4, 20)
        b[at] = rng.choice([0, 0xFF, rng.randrange(256)])
        start = b[p + 1] & 0x40
        return f"{'' if start else 'payload: '}PES/adaptation byte at {at} changed", b
    if kind == "sync":
        b[p] = 0x46
        return f"packet {p // 188}: sync byte broken", b
    if kind == "flip":
        at = rng.randrange(len(b))
        b[at] ^= 1 << rng.randrange(8)
        return f"payload: bit flipped at {at}", b
    return truncate(b, rng)


def loas_frames(b):
    frames, at = [], 0
    while at + 3 <= len(b) and b[at] == 0x56 and (b[at + 1] & 0xE0) == 0xE0:
        n = (b[at + 1] & 0x1F) << 8 | b[at + 2]
        frames.append((at, n))
        at += 3 + n
    return frames


def mutate_loas(b, rng):
    frames = loas_frames(b)
    if not frames:
        return mutate_bytes(b, rng, "")
    kind = rng.choice(["sync", "length", "config", "drop", "junk", "zero_tail"])
    k = rng.randrange(len(frames))
    at, n = frames[k]
    if kind == "sync":
        b[at + rng.choice([0, 1])] ^= 1 << rng.randrange(3, 8)
        return f"frame {k}: syncword damaged", b
    if kind == "length":
        v = rng.choice([0, 1, n - 1, n + 1, 0x1FFF, n // 2])
        b[at + 1] = (b[at + 1] & 0xE0) | (v >> 8 & 0x1F)
        b[at + 2] = v & 0xFF
        return f"frame {k}: length {n} -> {v}", b
    if kind == "config":
        with_config = [f for f in frames if not b[f[0] + 3] & 0x80]
        at, n = rng.choice(with_config or frames)
        b[at + 3 + rng.randrange(1, min(n, 6))] ^= 1 << rng.randrange(8)
        return f"StreamMuxConfig of the frame at {at} damaged", b
    if kind == "drop":
        del b[at:at + 3 + n]
        return f"unseen: frame {k} dropped", b
    if kind == "junk":
        m = rng.choice([1, 5, 300])
        b[at:at] = bytes(rng.randrange(256) for _ in range(m))
        return f"{m} junk bytes before frame {k}", b
    return "a zero tail of 100 000 bytes", b + bytes(100000)


def ebml_elements(b, start, end, depth, out):
    at = start
    while at < end and depth < 4:
        if b[at] == 0:
            return
        a = 1
        while a <= 4 and not b[at] & (0x80 >> (a - 1)):
            a += 1
        if a > 4 or at + a >= end or b[at + a] == 0:
            return
        c = 1
        while c <= 8 and not b[at + a] & (0x80 >> (c - 1)):
            c += 1
        size = b[at + a] & (0xFF >> c)
        for i in range(1, c):
            size = size << 8 | b[at + a + i]
        ident = int.from_bytes(b[at:at + a], "big")
        unknown = size == (1 << (7 * c)) - 1
        out.append((at, a, c, size, ident, depth))
        body = at + a + c
        if ident in (0x18538067, 0x1F43B675, 0xA0, 0x1654AE6B, 0xAE):
            ebml_elements(b, body, end if unknown else min(end, body + size), depth + 1, out)
        if unknown:
            return
        at = body + size
    return out


def mutate_matroska(b, rng):
    els = ebml_elements(b, 0, len(b), 0, []) or []
    blocks = [e for e in els if e[4] in (0xA3, 0xA1)]
    clusters = [e for e in els if e[4] == 0x1F43B675]
    if not blocks:
        return mutate_bytes(b, rng, "")
    kind = rng.choice(["block_id", "cluster_id", "block_size", "lace", "drop_block", "track_number"])
    at, a, c, size, ident, _ = rng.choice(clusters if kind == "cluster_id" and clusters else blocks)
    if kind in ("block_id", "cluster_id"):
        b[at + rng.randrange(a)] ^= 1 << rng.randrange(7)
        return f"element {ident:#x} at {at}: ID damaged", b
    if kind == "block_size":
        v = rng.choice([size + 1, size - 1, size * 2, size + 50, max(0, size - 50)])
        v = min(v, (1 << (7 * c)) - 2)
        field = bytearray(v.to_bytes(c, "big"))
        field[0] |= 0x80 >> (c - 1)
        b[at + a:at + a + c] = field
        return f"block at {at}: size {size} -> {v}", b
    if kind == "lace":
        flags = at + a + c + 3
        b[flags] ^= rng.choice([0x02, 0x04, 0x06])
        return f"block at {at}: lacing bits changed", b
    if kind == "track_number":
        b[at + a + c] ^= 1 << rng.randrange(7)
        return f"block at {at}: track number damaged", b
    del b[at:at + a + c + size]
    return f"block at {at} dropped", b


def flv_tags(b):
    if len(b) < 13 or b[:3] != b"FLV":
        return []
    at, out = u32(b, 5) + 4, []
    while at + 11 <= len(b):
        size = int.from_bytes(b[at + 1:at + 4], "big")
        out.append((at, size))
        at += 11 + size + 4
    return out


def mutate_flv(b, rng):
    tags = flv_tags(b)
    if not tags:
        return mutate_bytes(b, rng, "")
    kind = rng.choice(["type", "size", "timestamp", "drop", "previous_size", "sequence_header"])
    at, size = rng.choice(tags)
    if kind == "type":
        b[at] = rng.choice([9, 18, 0, 7, b[at] ^ 0x20])
        return f"tag at {at}: type -> {b[at]}", b
    if kind == "size":
        v = rng.choice([0, size + 1, size - 1, size * 2, 0xFFFFFF])
        b[at + 1:at + 4] = (v & 0xFFFFFF).to_bytes(3, "big")
        return f"tag at {at}: size {size} -> {v}", b
    if kind == "timestamp":
        b[at + 4 + rng.randrange(4)] ^= 1 << rng.randrange(8)
        return f"tag at {at}: timestamp changed", b
    if kind == "previous_size":
        p = at + 11 + size
        if p + 4 <= len(b):
            b[p + rng.randrange(4)] ^= 1 << rng.randrange(8)
            return f"previous tag size after the tag at {at} changed", b
    if kind == "sequence_header" and at + 13 <= len(b) and b[at] == 8:
        b[at + 12] ^= 1
        return f"tag at {at}: AAC packet type changed", b
    del b[at:at + 15 + size]
    return f"tag at {at} dropped", b


def mutate_bytes(b, rng, name):
    """Matroska, FLV, LOAS: size-like fields are bytes near element starts; flip and cut."""
    kind = rng.choice(["flip", "flip", "size", "truncate", "zero"])
    if kind == "size":
        at = rng.randrange(len(b))
        b[at] = rng.choice([0x01, 0x08, 0xFF, 0x00, 0x1F, 0x80])
        return f"byte at {at} set to a size-like value", b
    if kind == "zero":
        at = rng.randrange(len(b))
        n = rng.choice([1, 4, 16])
        b[at:at + n] = bytes(min(n, len(b) - at))
        return f"payload: {n} bytes zeroed at {at}", b
    if kind == "flip":
        at = rng.randrange(len(b))
        b[at] ^= 1 << rng.randrange(8)
        return f"payload: bit flipped at {at}", b
    return truncate(b, rng)


def truncate(b, rng):
    n = rng.randrange(len(b)) if b else 0
    return f"truncated to {n} of {len(b)} bytes", b[:n]


def at_boundary(name, data, n):
    """A cut the bytes cannot show: at a frame boundary of a raw stream (no length is
    stated; ADIF has no frame lengths at all), or at a packet boundary of a transport
    stream (a capture may end anywhere)."""
    if name.endswith(".aac"):
        return n in {at for at, _ in adts_frames(data)} or n == len(data)
    if name.endswith(".latm"):
        return n in {at for at, _ in loas_frames(data)}
    if name.endswith(".ts"):
        return n % 188 == 0
    if name.endswith(".adif"):  # no frame lengths: only a cut between frames decodes without a failure
        return True
    return False


def mutate(name, data, rng):
    what, mutant = mutate_as(name, data, rng)
    if what.startswith("truncated to ") and at_boundary(name, data, len(mutant)):
        what = "unseen: " + what
    return what, mutant


def mutate_as(name, data, rng):
    b = bytearray(data)
    if name.endswith((".m4a", ".mp4")):
        return mutate_mp4(b, rng)
    if name.endswith(".aac"):
        return mutate_adts(b, rng)
    if name.endswith(".adif"):
        return mutate_adif(b, rng)
    if name.endswith(".ts"):
        return mutate_ts(b, rng)
    structural = {".latm": mutate_loas, ".mka": mutate_matroska, ".flv": mutate_flv}
    for ending, mutator in structural.items():
        if name.endswith(ending) and rng.random() < 0.6:
            return mutator(b, rng)
    return mutate_bytes(b, rng, name)


# ---------------------------------------------------------------- running

def is_asan(binary):
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def run(cmd, timeout, memory_mb, asan):
    env = dict(os.environ)
    if asan:
        env["ASAN_OPTIONS"] = f"hard_rss_limit_mb={memory_mb}:malloc_limit_mb={memory_mb}:detect_leaks=1"
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        limit = None
    else:
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (memory_mb << 20, memory_mb << 20))
    try:
        p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout, env=env,
                           preexec_fn=limit)
        return p.returncode, p.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return None, ""


def pcm_data(path):
    """The samples of a WAV file the CLI wrote (after its data chunk header), as bytes."""
    try:
        with open(path, "rb") as f:
            wav = f.read()
    except OSError:
        return b""
    at = wav.find(b"data", 12)
    return wav[at + 8:] if at >= 0 else b""


def wav_format(path):
    """The sample rate and channels of a WAV file the CLI wrote, or (0, 0)."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return 0, 0
    fmt = head.find(b"fmt ")
    if fmt < 0 or fmt + 16 > len(head):
        return 0, 0
    channels, rate = struct.unpack_from("<HI", head, fmt + 10)
    return rate, channels


def same_duration(got, got_format, original, original_format):
    """Whether two decodes at different rates or channel counts last as long, within a frame
    (a configuration changed into another valid one, e.g. one that says SBR or two channels:
    the decoder follows it, and no audio is lost)."""
    (rate, channels), (rate0, channels0) = got_format, original_format
    if not (rate and channels and rate0 and channels0):
        return False
    seconds = len(got) / (2 * channels * rate)
    seconds0 = len(original) / (2 * channels0 * rate0)
    return abs(seconds - seconds0) <= 2048 / min(rate, rate0)


def silent_frames(pcm, frame_bytes):
    """Indices of the frames that are all zeros."""
    zero = bytes(frame_bytes)
    return {k for k in range(len(pcm) // frame_bytes) if pcm[k * frame_bytes:(k + 1) * frame_bytes] == zero}


def quiet_loss(got, original, frame_bytes, payload, got_format=None, original_format=None):
    """What an exit-0 decode shows against the unmutated one, or None: other lengths, or
    silence where the original has sound (not for payload mutants). Output at another rate or
    channel count is held to the original's duration."""
    if got_format is not None and got_format != original_format:
        if same_duration(got, got_format, original, original_format):
            return None
        return f"{len(got) // 2} samples at {got_format[0]} Hz x {got_format[1]} against {len(original) // 2} at {original_format[0]} Hz x {original_format[1]}, exit 0"
    if len(got) != len(original):
        return f"{len(got) // 2} of {len(original) // 2} samples written, exit 0"
    if payload:
        return None
    new = silent_frames(got, frame_bytes) - silent_frames(original, frame_bytes)
    if new:
        return f"{len(new)} frames of silence where the unmutated decode has sound (first {min(new)}), exit 0"
    return None


def classify(status, err):
    if status is None:
        return "hang"
    if status < 0 or status not in ALLOWED_STATUS or "Sanitizer" in err or "runtime error:" in err:
        return "crash"
    return None


def check_one(args, index, name, original, work):
    rng = random.Random(f"{args.seed}:{index}")
    with open(os.path.join(VECTORS, name), "rb") as f:
        data = f.read()
    what, mutant = mutate(name, data, rng)
    base = os.path.basename(name)
    path = os.path.join(work, f"m{index}_{base}")
    out = os.path.join(work, f"m{index}.wav")
    with open(path, "wb") as f:
        f.write(mutant)
    findings = []
    for cmd in ([args.vedover, "info", path],
                [args.vedover, "decode", "-q", "-f", "--all-frames", path, "-o", out]):
        status, err = run(cmd, args.timeout, args.memory_mb, args.asan)
        kind = classify(status, err)
        if kind is None and cmd[1] == "decode" and status == 0:
            loss = quiet_loss(pcm_data(out), original[0], original[1], what.startswith("payload:"),
                              wav_format(out), original[2])
            if loss is not None:
                kind, err = "unseen" if what.startswith("unseen:") else "silent", loss
        if kind is not None:
            findings.append((kind, cmd[1], status, err.strip().splitlines()[-3:] if err else []))
    keep = None
    if findings:
        keep = os.path.join(args.out, f"m{index}_{base}")
        shutil.copyfile(path, keep)
    for p in (path, out):
        if os.path.exists(p):
            os.remove(p)
    return index, name, what, findings, keep


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vedover", default=os.path.join(ROOT, "build-sanitize", "bin", "vedover"))
    ap.add_argument("--count", type=int, default=1000, help="mutants to run")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=30.0, help="seconds per run")
    ap.add_argument("--memory-mb", type=int, default=1024)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--show-unseen", action="store_true", help="list the losses no reader could see too")
    ap.add_argument("--out", default=os.path.join(tempfile.gettempdir(), "vedover-campaign"))
    args = ap.parse_args()
    args.vedover = os.path.abspath(args.vedover)
    args.asan = is_asan(args.vedover)
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vedover-mutants-")
    originals = {}
    for name in SOURCES:
        out = os.path.join(work, "original.wav")
        run([args.vedover, "decode", "-q", "-f", "--all-frames", os.path.join(VECTORS, name), "-o", out],
            args.timeout, args.memory_mb, args.asan)
        rate, channels = wav_format(out)
        originals[name] = (pcm_data(out), 2048 * max(channels, 1), (rate, channels))
    counts = {"crash": 0, "hang": 0, "silent": 0, "unseen": 0}
    findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = [pool.submit(check_one, args, i, SOURCES[i % len(SOURCES)], originals[SOURCES[i % len(SOURCES)]], work)
                for i in range(args.count)]
        for job in concurrent.futures.as_completed(jobs):
            index, name, what, found, keep = job.result()
            for kind, command, status, tail in found:
                counts[kind] += 1
                findings.append((index, name, what, kind, command, status, tail, keep))
    shutil.rmtree(work, ignore_errors=True)
    findings.sort()
    for index, name, what, kind, command, status, tail, keep in findings:
        if kind == "unseen" and not args.show_unseen:
            continue
        print(f"{kind:6} {command:6} status={status} #{index} {name}: {what}")
        for line in tail:
            print(f"         {line}")
        print(f"         {args.vedover} {command} {keep}")
    print(f"{args.count} mutants of {len(SOURCES)} files (seed {args.seed}), info and decode each: "
          f"{counts['crash']} crashes, {counts['hang']} hangs, {counts['silent']} exit-0 runs that lost audio "
          f"({counts['unseen']} more whose loss the bytes cannot show)")
    return 1 if counts["crash"] + counts["hang"] + counts["silent"] > 0 else 0


if __name__ == "__main__":
    sys.exit(main())
