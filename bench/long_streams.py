#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Long streams for measuring the CLI's memory: the frames of an ADTS file repeated for
--minutes, written as raw ADTS, MPEG-TS (ADTS in PES packets), LOAS/LATM, Matroska and
FLV, and a LOAS stream followed by a zero tail of --zero-tail-mib (a sparse file, so it
costs no disk). bench/memory.sh decodes each under /usr/bin/time -v.

    python3 bench/long_streams.py tests/vectors/music_stereo_44k_256k.aac /tmp/long --minutes 10
"""

import argparse
import os
import struct
import zlib

RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350]


def adts_frames(data):
    frames, at = [], 0
    while at + 7 <= len(data) and data[at] == 0xFF and (data[at + 1] & 0xF6) == 0xF0:
        length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
        header = 7 if data[at + 1] & 1 else 9
        frames.append((bytes(data[at:at + length]), header))
        at += length
    return frames


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits.extend((value >> (n - 1 - i)) & 1 for i in range(n))

    def bytes(self):
        while len(self.bits) % 8:
            self.bits.append(0)
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def config_of(header):
    profile = header[2] >> 6
    index = header[2] >> 2 & 15
    channels = (header[2] & 1) << 2 | header[3] >> 6
    return profile + 1, index, channels


def audio_specific_config(obj, index, channels):
    b = Bits()
    b.put(obj, 5)
    b.put(index, 4)
    b.put(channels, 4)
    b.put(0, 3)
    return b.bytes()


# ---------------------------------------------------------------- MPEG-TS

def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def psi_packet(pid, table):
    section = table + struct.pack(">I", crc32_mpeg(table))
    payload = b"\x00" + section
    return bytes([0x47, 0x40 | pid >> 8, pid & 0xFF, 0x10]) + payload + b"\xff" * (184 - len(payload))


def ts_packets(pid, pes, cc):
    out = []
    first = True
    while pes:
        room = 184
        if len(pes) < room:  # the last packet: stuffing in an adaptation field
            stuffing = room - len(pes)
            field = bytes([stuffing - 1]) + (b"\x00" + b"\xff" * (stuffing - 2) if stuffing >= 2 else b"")
            head = bytes([0x47, (0x40 if first else 0) | pid >> 8, pid & 0xFF, 0x30 | cc])
            out.append(head + field[:stuffing] + pes)
            pes = b""
        else:
            out.append(bytes([0x47, (0x40 if first else 0) | pid >> 8, pid & 0xFF, 0x10 | cc]) + pes[:room])
            pes = pes[room:]
        first = False
        cc = (cc + 1) & 15
    return out, cc


def pts_field(pts):
    return bytes([0x21 | (pts >> 29 & 0x0E), pts >> 22 & 0xFF, 0x01 | (pts >> 14 & 0xFE), pts >> 7 & 0xFF,
                  0x01 | (pts << 1 & 0xFE)])


def write_ts(path, frames, rate, count):
    pat = psi_packet(0, bytes([0x00, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0, 1, 0xF0, 0x00]))
    pmt = psi_packet(0x1000, bytes([0x02, 0xB0, 18, 0, 1, 0xC1, 0, 0, 0xE1, 0x00, 0xF0, 0, 0x0F, 0xE1, 0x00, 0xF0, 0]))
    cc = 0
    with open(path, "wb") as f:
        for k in range(0, count, 8):
            if k % 64 == 0:
                f.write(pat + pmt)
            body = b"".join(frames[(k + i) % len(frames)][0] for i in range(min(8, count - k)))
            pts = (k * 1024 * 90000 // rate) % (1 << 33)
            header = b"\x00\x00\x01\xc0" + struct.pack(">H", len(body) + 8) + b"\x80\x80\x05" + pts_field(pts)
            packets, cc = ts_packets(0x100, header + body, cc)
            f.write(b"".join(packets))


# ---------------------------------------------------------------- LOAS

def loas_frame(asc_fields, payload):
    b = Bits()
    b.put(0, 1)  # useSameStreamMux
    b.put(0, 1)  # audioMuxVersion
    b.put(1, 1)  # allStreamsSameTimeFraming
    b.put(0, 6)
    b.put(0, 4)
    b.put(0, 3)
    obj, index, channels = asc_fields
    b.put(obj, 5)
    b.put(index, 4)
    b.put(channels, 4)
    b.put(0, 3)
    b.put(0, 3)     # frameLengthType
    b.put(0xFF, 8)  # latmBufferFullness
    b.put(0, 1)     # otherDataPresent
    b.put(0, 1)     # crcCheckPresent
    n = len(payload)
    while n >= 255:
        b.put(255, 8)
        n -= 255
    b.put(n, 8)
    for byte in payload:
        b.put(byte, 8)
    element = b.bytes()
    return bytes([0x56, 0xE0 | len(element) >> 8, len(element) & 0xFF]) + element


def write_loas(path, frames, count, zero_tail=0):
    fields = config_of(frames[0][0])
    made = [loas_frame(fields, f[header:]) for f, header in frames]
    with open(path, "wb") as f:
        for k in range(count):
            f.write(made[k % len(made)])
        if zero_tail:
            f.truncate(f.tell() + zero_tail)


# ---------------------------------------------------------------- Matroska

def vsize(n):
    return bytes([0x10]) + n.to_bytes(3, "big") if n < (1 << 21) else bytes([0x01]) + n.to_bytes(7, "big")


def element(ident, body):
    return ident + vsize(len(body)) + body


def write_matroska(path, frames, rate, count):
    obj, index, channels = config_of(frames[0][0])
    header = element(b"\x1a\x45\xdf\xa3", element(b"\x42\x86", b"\x01") + element(b"\x42\x82", b"matroska") +
                     element(b"\x42\x87", b"\x04") + element(b"\x42\x85", b"\x02"))
    info = element(b"\x15\x49\xa9\x66", element(b"\x2a\xd7\xb1", b"\x0f\x42\x40"))
    track = element(b"\xae", element(b"\xd7", b"\x01") + element(b"\x83", b"\x02") + element(b"\x86", b"A_AAC") +
                    element(b"\x63\xa2", audio_specific_config(obj, index, channels)) +
                    element(b"\xe1", element(b"\xb5", struct.pack(">d", RATES[index])) +
                            element(b"\x9f", bytes([channels]))))
    with open(path, "wb") as f:
        f.write(header + b"\x18\x53\x80\x67\x01\xff\xff\xff\xff\xff\xff\xff" + info + element(b"\x16\x54\xae\x6b", track))
        for k in range(0, count, 32):
            start_ms = k * 1024 * 1000 // rate
            body = element(b"\xe7", struct.pack(">I", start_ms))
            for i in range(k, min(count, k + 32)):
                frame, h = frames[i % len(frames)]
                rel = i * 1024 * 1000 // rate - start_ms
                body += element(b"\xa3", b"\x81" + struct.pack(">h", rel) + b"\x80" + frame[h:])
            f.write(element(b"\x1f\x43\xb6\x75", body))


# ---------------------------------------------------------------- FLV

def flv_tag(ms, body):
    return (bytes([8]) + len(body).to_bytes(3, "big") + (ms & 0xFFFFFF).to_bytes(3, "big") + bytes([ms >> 24 & 0xFF]) +
            b"\x00\x00\x00" + body + struct.pack(">I", 11 + len(body)))


def write_flv(path, frames, rate, count):
    obj, index, channels = config_of(frames[0][0])
    with open(path, "wb") as f:
        f.write(b"FLV\x01\x04\x00\x00\x00\x09\x00\x00\x00\x00")
        f.write(flv_tag(0, b"\xaf\x00" + audio_specific_config(obj, index, channels)))
        for k in range(count):
            frame, h = frames[k % len(frames)]
            f.write(flv_tag(k * 1024 * 1000 // rate, b"\xaf\x01" + frame[h:]))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("adts")
    ap.add_argument("out_dir")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--zero-tail-mib", type=int, default=1024)
    args = ap.parse_args()
    with open(args.adts, "rb") as f:
        frames = adts_frames(f.read())
    rate = RATES[config_of(frames[0][0])[1]]
    count = int(args.minutes * 60 * rate / 1024)
    os.makedirs(args.out_dir, exist_ok=True)
    out = lambda name: os.path.join(args.out_dir, name)
    with open(out("long.aac"), "wb") as f:
        for k in range(count):
            f.write(frames[k % len(frames)][0])
    write_ts(out("long.ts"), frames, rate, count)
    write_loas(out("long.latm"), frames, count)
    write_loas(out("zero_tail.latm"), frames, count, args.zero_tail_mib << 20)
    write_matroska(out("long.mka"), frames, rate, count)
    write_flv(out("long.flv"), frames, rate, count)
    print(f"{count} frames ({args.minutes} min at {rate} Hz) in each of {args.out_dir}/long.*")


if __name__ == "__main__":
    main()
