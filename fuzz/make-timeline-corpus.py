#!/usr/bin/env python3
"""Writes the seeds of the timeline fuzzer into a folder (default: corpus-timeline
beside this script): one small WAV file for each encoding the timeline decodes,
two holding a key, a cut-short and an unwritten data size, hostile floats.
Each seed starts with the fuzzer's option byte (channels, output, pipe).
usage: make-timeline-corpus.py [FOLDER]"""

import math
import os
import struct
import sys

GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


def fmt_chunk(tag, channels, rate, bits, ext=None):
    block = channels * bits // 8
    body = struct.pack("<HHIIHH", 0xFFFE if ext else tag, channels, rate, rate * block, block, bits)
    if ext:
        body += struct.pack("<HHIH", 22, bits, 3 if channels == 2 else 4, tag) + GUID_TAIL
    return b"fmt " + struct.pack("<I", len(body)) + body


def wav(fmt, data, declared=None):
    size = len(data) if declared is None else declared
    body = b"WAVE" + fmt + b"data" + struct.pack("<I", size) + data
    return b"RIFF" + struct.pack("<I", len(body) & 0xFFFFFFFF) + body


def key_values(rate, seconds, low, high, at, length):
    """A key's two tones (each at a quarter of full scale) from at for length seconds."""
    out = []
    for i in range(int(seconds * rate)):
        t = i / rate
        on = at <= t < at + length
        out.append(0.25 * (math.sin(2 * math.pi * low * t) + math.sin(2 * math.pi * high * t)) if on else 0.0)
    return out


def alaw(v):
    """G.711 A-law code of a value in [-1, 1]."""
    s = max(-32767, min(32767, int(v * 32767))) >> 3
    sign = 0x80 if s >= 0 else 0
    s = abs(s)
    if s < 32:
        code = s >> 1
    else:
        seg = s.bit_length() - 5
        code = (seg << 4) | ((s >> seg) & 0x0F)
    return (code | sign) ^ 0x55


def pcm16(values):
    return b"".join(struct.pack("<h", int(v * 32767)) for v in values)


def ramp(n, scale):
    return [scale * math.sin(i * 0.7) for i in range(n)]


def seeds():
    key5 = key_values(8000, 0.08, 770, 1336, 0.02, 0.045)
    stereo = [x for v in key_values(8000, 0.07, 941, 1477, 0.015, 0.042) for x in (v, 0.0)]
    short = ramp(24, 0.5)
    yield "pcm16-key5", 0x00, wav(fmt_chunk(1, 1, 8000, 16), pcm16(key5))
    yield "alaw-key5-json", 0x08, wav(fmt_chunk(6, 1, 8000, 8), bytes(alaw(v) for v in key5))
    yield "pcm8-stereo-each", 0x13, wav(fmt_chunk(1, 2, 8000, 8), bytes(128 + int(v * 127) for v in stereo))
    yield "mulaw-csv", 0x04, wav(fmt_chunk(7, 1, 8000, 8), bytes(range(0, 256, 11)))
    yield "pcm24-right", 0x02, wav(fmt_chunk(1, 2, 44100, 24),
                                   b"".join(struct.pack("<i", int(v * 8388607))[:3] for v in short))
    yield "pcm32-left", 0x11, wav(fmt_chunk(1, 1, 96000, 32), b"".join(struct.pack("<i", int(v * 2**31)) for v in short))
    yield "float32", 0x20, wav(fmt_chunk(3, 1, 16000, 32), b"".join(struct.pack("<f", v) for v in short))
    yield "float64-each", 0x3B, wav(fmt_chunk(3, 3, 192000, 64), b"".join(struct.pack("<d", v) for v in short))
    yield "ext-pcm24", 0x01, wav(fmt_chunk(1, 2, 48000, 24, ext=True),
                                 b"".join(struct.pack("<i", int(v * 8388607))[:3] for v in short))
    yield "ext-float-json", 0x0C, wav(fmt_chunk(3, 1, 22050, 32, ext=True),
                                      b"".join(struct.pack("<f", v) for v in short))
    yield "hostile-floats", 0x18, wav(fmt_chunk(3, 1, 8000, 32),
                                      struct.pack("<8f", 3.4e38, -3.4e38, float("inf"), float("nan"), 0, 1e-45, 2, -2))
    yield "cut-short", 0x10, wav(fmt_chunk(1, 1, 8000, 16), pcm16(short) + b"x", declared=100000)
    yield "size-unwritten-json", 0x18, wav(fmt_chunk(1, 1, 8000, 16), pcm16(short), declared=0xFFFFFFFF)
    yield "cut-inside-declared-frame", 0x3B, wav(fmt_chunk(3, 3, 192000, 64),
                                                 b"".join(struct.pack("<d", v) for v in short)[:33], declared=35)
    yield "size-0", 0x00, wav(fmt_chunk(1, 1, 8000, 16), pcm16(short), declared=0)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus-timeline")
    os.makedirs(folder, exist_ok=True)
    for name, options, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes([options]) + data)


if __name__ == "__main__":
    main()
