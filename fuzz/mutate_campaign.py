#!/usr/bin/env python3
"""Structural mutation campaign over the bundled vectors and container fixtures.

Each mutant is one structural change to a real file: an MP4 box size or entry count, a
sample table entry, an edit list or header timescale, a descriptor byte, an ADTS frame
length or syncword, an ADIF header field, a transport stream packet, a Matroska or FLV
size field, or a truncation. Every mutant goes through `vedover info` and
`vedover decode --all-frames` with a timeout and a memory limit, and the run is
classified:

  crash   a signal, a sanitizer report or an exit status the program never gives
  hang    the timeout passed
  silent  decode exited 0 but wrote fewer samples than the unmutated file gives
          (audio lost without a word)

The campaign is repeatable: the same --seed gives the same mutants. Findings are kept,
with the command that shows them, under --out.

    python3 fuzz/mutate_campaign.py --vedover build-sanitize/bin/vedover --count 2000 --seed 1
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
    "containers/fragmented.mp4", "containers/fragmented_moof_base.mp4", "containers/adts.ts",
    "containers/latm.ts", "containers/loas.latm", "containers/audio.mka", "containers/audio.flv",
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


def mutate_mp4(b, rng):
    boxes = mp4_boxes(b)
    if not boxes:
        return "no boxes: truncate", truncate(b, rng)[1]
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
    if kind == "sync":
        b[at + rng.choice([0, 1])] ^= 1 << rng.randrange(8)
        return f"frame at {at}: syncword bit flipped", b
    if kind == "false_sync":
        pos = at + rng.randrange(7, max(8, length))
        if pos + 2 <= len(b):
            b[pos:pos + 2] = b"\xFF\xF1"
            return f"false syncword at {pos}", b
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
    if kind == "field":
        at = rng.randrange(4, min(len(b), 40))
        v = rng.choice([0, 0xFF, rng.randrange(256)])
        old = b[at]
        b[at] = v
        return f"header byte {at}: {old} -> {v}", b
    if kind == "flip":
        at = rng.randrange(len(b))
        b[at] ^= 1 << rng.randrange(8)
        return f"bit flipped at {at}", b
    return truncate(b, rng)


# ---------------------------------------------------------------- other containers

def mutate_ts(b, rng):
    packets = len(b) // 188
    kind = rng.choice(["cc", "drop", "psi", "pes", "sync", "flip", "truncate"])
    p = rng.randrange(packets) * 188
    if kind == "cc":
        b[p + 3] ^= rng.choice([1, 2, 4, 8])
        return f"packet {p // 188}: continuity counter changed", b
    if kind == "drop":
        n = rng.choice([1, 2, 5])
        del b[p:p + 188 * n]
        return f"{n} packets dropped at {p // 188}", b
    if kind == "psi":
        q = rng.choice([0, 188])  # PAT and PMT come first
        at = q + rng.randrange(4, 40)
        b[at] = rng.randrange(256)
        return f"PSI byte at {at} changed", b
    if kind == "pes":
        at = p + rng.randrange(4, 20)
        b[at] = rng.choice([0, 0xFF, rng.randrange(256)])
        return f"PES/adaptation byte at {at} changed", b
    if kind == "sync":
        b[p] = 0x46
        return f"packet {p // 188}: sync byte broken", b
    if kind == "flip":
        at = rng.randrange(len(b))
        b[at] ^= 1 << rng.randrange(8)
        return f"bit flipped at {at}", b
    return truncate(b, rng)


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
        return f"{n} bytes zeroed at {at}", b
    if kind == "flip":
        at = rng.randrange(len(b))
        b[at] ^= 1 << rng.randrange(8)
        return f"bit flipped at {at}", b
    return truncate(b, rng)


def truncate(b, rng):
    n = rng.randrange(len(b)) if b else 0
    return f"truncated to {n} of {len(b)} bytes", b[:n]


def mutate(name, data, rng):
    b = bytearray(data)
    if name.endswith((".m4a", ".mp4")):
        return mutate_mp4(b, rng)
    if name.endswith(".aac"):
        return mutate_adts(b, rng)
    if name.endswith(".adif"):
        return mutate_adif(b, rng)
    if name.endswith(".ts"):
        return mutate_ts(b, rng)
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


def pcm_samples(path):
    try:
        size = os.path.getsize(path)
    except OSError:
        return 0
    return max(0, size - 44) // 2


def classify(status, err):
    if status is None:
        return "hang"
    if status < 0 or status not in ALLOWED_STATUS or "Sanitizer" in err or "runtime error:" in err:
        return "crash"
    return None


def check_one(args, index, name, original_samples, work):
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
        if kind is None and cmd[1] == "decode" and status == 0 and pcm_samples(out) < original_samples:
            kind = "silent"
            err = f"{pcm_samples(out)} of {original_samples} samples written, exit 0"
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
        originals[name] = pcm_samples(out)
    counts = {"crash": 0, "hang": 0, "silent": 0}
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
        print(f"{kind:6} {command:6} status={status} #{index} {name}: {what}")
        for line in tail:
            print(f"         {line}")
        print(f"         {args.vedover} {command} {keep}")
    print(f"{args.count} mutants of {len(SOURCES)} files (seed {args.seed}), info and decode each: "
          f"{counts['crash']} crashes, {counts['hang']} hangs, {counts['silent']} exit-0 runs that lost audio")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
