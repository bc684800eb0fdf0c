#!/usr/bin/env python3
# Writes the seed inputs of jni_boundary_fuzz (corpus/jni/seed-*) in the input format that
# jni_boundary_fuzz.cpp reads: a byte for the default printer, the dialog answers, then one
# call after another (the case numbers of Call()). Run it again after changing that format:
#   python3 tests/fuzz/jni_boundary_seeds.py tests/fuzz/corpus/jni
import os, struct, sys
out = sys.argv[1]
SETUP, PRINTDLG, WIDTH, HEIGHT, XRES, YRES, NAME, STARTDOC, ENDDOC, STARTPAGE, _, ENDPAGE, PREPARE, _, FITTING, DRAW, IMAGE, FAIL = range(18)
FUNCS = ["PrintDlgW", "CreateDCW", "StartDocW", "StartPage", "EndPage", "EndDoc", "CreateDIBSection", "CreateCompatibleDC", "GlobalAlloc", "HeapAlloc"]
def small(v): return [2, v + 8]
def table(i): return [0, i]
def raw(v): return [1] + list(struct.pack('>i', v))
def startdoc(text='doc'):
    b = [STARTDOC, 0, len(text)]
    for ch in text: b += [2, ord(ch) - ord('a')]
    return b
def near(v): return [1, v + 8]
def image(w, h, left, top, dw, dh, chunk):
    b = [IMAGE, w - 1, h - 1] + near(left) + near(top) + near(dw) + near(dh)
    row = 0
    while row < h:
        rows = min(h - row, chunk)
        b += [rows - 1, 0x40 + row] + [(row * 31 + i * 7) & 255 for i in range(min(24, rows * w * 3))]
        row += rows
    return b
def fail(function, nth): return [FAIL, FUNCS.index(function), nth - 1]
def fail_always(function): return [FAIL, FUNCS.index(function), 8]
def prepare(*vals):
    b = [PREPARE]
    for v in vals: b += v
    return b
def fitting(rows_byte, pitch_extra=0): return [FITTING, pitch_extra, rows_byte, 1, 0x33] + [5] * 48
def page(*images):
    b = [STARTPAGE]
    for im in images: b += im
    return b + [ENDPAGE]
job = [WIDTH] + startdoc() + page(image(8, 6, 2, 4, 32, 22, 4), image(20, 3, -5, 20, 16, 9, 1)) + \
      page(image(5, 5, 10, 0, 40, 30, 5)) + [ENDDOC]
seeds = {
    'seed-whole-job': [0, 0] + job,
    'seed-faults-in-a-job': [0, 0] + fail('CreateDIBSection', 2) + fail('GlobalAlloc', 3) + fail('EndPage', 1) + job,
    'seed-failing-always': [1, 0] + fail_always('CreateCompatibleDC') + job,
    'seed-dialog-mid-page': [1, 1, 0, 1, 0, 0] + [WIDTH] + startdoc('x') + [STARTPAGE] +
        image(6, 6, 0, 0, 30, 30, 2) + prepare(small(6), small(6), small(1), small(1), small(20), small(20)) +
        [PRINTDLG] + small(3) + [3] + fitting(3) + fitting(7) + image(4, 4, 3, 3, 8, 8, 4) + [ENDPAGE, ENDDOC],
    'seed-out-of-order': [2, 0] + [DRAW, 4, 1, 0, 0, 0, 48, 0x5A] + [9] * 48 + small(4) + small(4) +
        [ENDPAGE, STARTPAGE] + fitting(2) + [PRINTDLG] + small(2) + [1, SETUP, NAME] +
        image(3, 3, 0, 0, 9, 9, 3) + startdoc() + [ENDDOC, ENDDOC, STARTPAGE, STARTPAGE] + image(2, 2, 1, 1, 4, 4, 1),
    'seed-edges': [0, 0] + [HEIGHT] + startdoc('edge') + [STARTPAGE] +
        prepare(small(1), small(1), raw(-2**31), raw(-2**31), table(40), table(40)) + fitting(2) +
        prepare(small(1), small(1), raw(-(2**31 - 1) // 2), raw(-(2**31 - 1) // 2), table(40), table(40)) + fitting(2) +
        prepare(small(3), small(3), small(0), small(0), table(40), small(2)) + fitting(4) +
        prepare(table(29), small(1), small(0), small(0), small(1), small(1)) +
        prepare(table(30), small(1), small(0), small(0), small(1), small(1)) + fitting(2) + [ENDPAGE, ENDDOC],
}
os.makedirs(out, exist_ok=True)
for f in os.listdir(out):
    if f.startswith('seed-'): os.remove(os.path.join(out, f))
for name, data in seeds.items():
    open(os.path.join(out, name), 'wb').write(bytes(b & 255 for b in data))
print(len(seeds), 'seeds')
