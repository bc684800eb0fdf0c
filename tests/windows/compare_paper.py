#!/usr/bin/python3
"""Finds a printed page on the paper, pixel by pixel and without tolerance:

  compare_paper.py RENDER.ppm REFERENCE.png X Y [--rotate]

RENDER.ppm is the whole sheet as Ghostscript rendered it from the spooled PDF;
REFERENCE.png the stand-in's page for a printer of the same printable size and
resolution. The page must lie in the render with its top-left corner at
(X, Y), the printable area's offset on the paper, and everything around it
must be white. --rotate turns the render 90 degrees clockwise first (a
landscape page, which the PDF holds rotated on portrait paper).
Prints the mismatches and exits 1 when there are any; for a mismatch it also
says whether the page is found at a nearby offset instead.
"""
import sys

from compare_pages import Mismatches, compare_row, read_png, read_ppm


def rotate_clockwise(width, height, data):
    """The image turned 90 degrees clockwise: row y of the result is column y
    of the original, read from the bottom up."""
    out = bytearray(width * height * 3)
    stride = width * 3
    row_bytes = height * 3
    for x in range(width):
        row = out[x * row_bytes:(x + 1) * row_bytes]
        for c in range(3):
            row[c::3] = data[x * 3 + c::stride][::-1]
        out[x * row_bytes:(x + 1) * row_bytes] = row
    return height, width, bytes(out)


def mismatches(rw, rh, render, fw, fh, reference, ox, oy, limit=None):
    inside = Mismatches(f"the page at ({ox}, {oy})")
    around = Mismatches("outside the page (must be white)")
    if ox < 0 or oy < 0 or ox + fw > rw or oy + fh > rh:
        inside.add(ox, oy, b"", b"")
        return inside, around
    white = b"\xff" * (rw * 3)
    for y in range(rh):
        row = render[y * rw * 3:(y + 1) * rw * 3]
        if oy <= y < oy + fh:
            compare_row(row[ox * 3:(ox + fw) * 3], reference[(y - oy) * fw * 3:(y - oy + 1) * fw * 3],
                        y, 0, fw, inside)
            compare_row(row, white, y, 0, ox, around)
            compare_row(row, white, y, ox + fw, rw, around)
        else:
            compare_row(row, white, y, 0, rw, around)
        if limit is not None and inside.count + around.count > limit:
            break
    return inside, around


def main(argv):
    args = [a for a in argv[1:] if a != "--rotate"]
    if len(args) != 4:
        print(__doc__)
        return 2
    rw, rh, render = read_ppm(args[0])
    if "--rotate" in argv:
        rw, rh, render = rotate_clockwise(rw, rh, render)
    fw, fh, reference = read_png(args[1])
    ox, oy = int(args[2]), int(args[3])
    inside, around = mismatches(rw, rh, render, fw, fh, reference, ox, oy)
    ok = inside.report() & around.report()
    if not ok:
        print(f"render {rw} x {rh}, page {fw} x {fh}")
        for dy in (-2, -1, 0, 1, 2):
            for dx in (-2, -1, 0, 1, 2):
                if (dx or dy) and sum(m.count for m in mismatches(
                        rw, rh, render, fw, fh, reference, ox + dx, oy + dy, limit=0)) == 0:
                    print(f"  the page is found exactly at ({ox + dx}, {oy + dy}) instead")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
