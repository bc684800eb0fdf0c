#!/usr/bin/python3
"""Compares a printed page, as Ghostscript rendered it from the spooled PDF,
with what it must show, pixel by pixel and without tolerance:

  compare_pages.py RENDER.ppm EXPECT.ppm EXPECT.unknown [REFERENCE.png]

EXPECT.ppm holds the pixels the test host predicted; the rectangles listed in
EXPECT.unknown (left top right bottom, right and bottom exclusive) are left
out of that comparison. REFERENCE.png, when given, is the same page printed
on the Linux stand-in, and must match everywhere. A render that is a column
or row larger than the page (the PDF page size rounds up) must be white there.
Prints the mismatches found and exits 1 when there are any.
"""
import struct
import sys
import zlib


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def read_png(path):
    """8-bit RGB or RGBA, not interlaced: what the stand-in writes."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: unsupported PNG (depth {depth}, colour type {colour})")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    out = bytearray(width * height * 3)
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = row[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + pred) & 255
        # The next row's filters work on this row's bytes as stored.
        prev = bytes(row)
        if bpp == 4:
            del row[3::4]
        out[y * width * 3:(y + 1) * width * 3] = row
    return width, height, bytes(out)


class Mismatches:
    def __init__(self, label):
        self.label, self.count, self.shown, self.box = label, 0, [], None

    def add(self, x, y, got, want):
        self.count += 1
        if len(self.shown) < 8:
            self.shown.append(f"  ({x}, {y}): got {tuple(got)}, want {tuple(want)}")
        b = self.box or [x, y, x, y]
        self.box = [min(b[0], x), min(b[1], y), max(b[2], x), max(b[3], y)]

    def report(self):
        if not self.count:
            return True
        print(f"{self.label}: {self.count} pixels differ, within x {self.box[0]}..{self.box[2]}, "
              f"y {self.box[1]}..{self.box[3]}")
        print("\n".join(self.shown))
        return False


def compare_row(got, want, y, x0, x1, out):
    a, b = got[x0 * 3:x1 * 3], want[x0 * 3:x1 * 3]
    if a == b:
        return
    for x in range(x0, x1):
        i = (x - x0) * 3
        if a[i:i + 3] != b[i:i + 3]:
            out.add(x, y, a[i:i + 3], b[i:i + 3])


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__)
        return 2
    rw, rh, render = read_ppm(argv[1])
    ew, eh, expect = read_ppm(argv[2])
    with open(argv[3]) as f:
        unknown = [tuple(map(int, line.split())) for line in f if line.strip()]
    ok = True
    if rw < ew or rh < eh or rw > ew + 1 or rh > eh + 1:
        print(f"render is {rw} x {rh}, the page {ew} x {eh}")
        return 1
    reference = None
    if len(argv) == 5:
        fw, fh, reference = read_png(argv[4])
        if (fw, fh) != (ew, eh):
            print(f"reference page is {fw} x {fh}, the page {ew} x {eh}")
            return 1

    predicted = Mismatches("against the predicted pixels")
    stand_in = Mismatches("against the Linux stand-in's page")
    margin = Mismatches("outside the page (must be white)")
    white = b"\xff" * (rw * 3)
    for y in range(rh):
        row = render[y * rw * 3:(y + 1) * rw * 3]
        if y >= eh:
            compare_row(row, white, y, 0, rw, margin)
            continue
        if rw > ew:
            compare_row(row, white, y, ew, rw, margin)
        want = expect[y * ew * 3:(y + 1) * ew * 3]
        # The columns of this row outside the unknown rectangles.
        cuts = sorted((l, r) for (l, t, r, b) in unknown if t <= y < b)
        x = 0
        for l, r in cuts:
            if l > x:
                compare_row(row, want, y, x, min(l, ew), predicted)
            x = max(x, r)
        if x < ew:
            compare_row(row, want, y, x, ew, predicted)
        if reference is not None:
            compare_row(row, reference[y * ew * 3:(y + 1) * ew * 3], y, 0, ew, stand_in)
    for m in (predicted, stand_in, margin):
        ok = m.report() and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
