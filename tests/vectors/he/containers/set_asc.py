#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Replaces the AudioSpecificConfig of an MP4 file's first esds (moov after mdat, as ffmpeg
writes it with -c copy), fixing the sizes of the descriptors and boxes around it.
usage: set_asc.py IN.m4a OUT.m4a HEX"""
import struct, sys

def main(src, dst, hexasc):
    d = bytearray(open(src, 'rb').read())
    asc = bytes.fromhex(hexasc)
    e = d.find(b'esds') - 4
    # descriptors 0x03 > 0x04 > 0x05, each with a four-byte size (0x80 0x80 0x80 n)
    p = e + 12
    sizes = []
    for tag in (3, 4, 5):
        assert d[p] == tag and d[p + 1:p + 4] == b'\x80\x80\x80', (tag, d[p:p + 5].hex())
        sizes.append(p + 4)
        p += 5 + {3: 3, 4: 13, 5: 0}[tag]
    old = d[sizes[2]]
    delta = len(asc) - old
    start = sizes[2] + 1
    d[start:start + old] = asc
    for s in sizes: d[s] += delta
    # the boxes that hold the esds: each whose range covers it
    def walk(lo, hi):
        q = lo
        while q + 8 <= hi:
            size, kind = struct.unpack('>I4s', d[q:q + 8])
            if q <= e < q + size:
                struct.pack_into('>I', d, q, size + delta)
                body = {b'stsd': 16, b'mp4a': 36}.get(kind, 8)
                if kind != b'esds': walk(q + body, q + size)
                return
            q += size
    walk(0, len(d) - delta)
    open(dst, 'wb').write(d)

main(*sys.argv[1:])
