#!/usr/bin/python3
"""Checks a picture with three annotations on a plain grey background
against independent renderings:

  annot_check.py BMP
    - a line from (10, 5) to (70, 41) in green (0, 255, 0): exactly the
      pixels of skimage.draw.line without its end point;
    - a mark at (120, 20): the red cross of arms 3 to the left and top and
      2 to the right and bottom (end points excluded);
    - the text "Zentaro" in DejaVu Sans whose cell (ascent + descent) is 24
      pixels, black, at (5, 50): against PIL's rendering thresholded at the
      sizes whose integer ascent + descent is 24 or 25 (Qt measures the cell
      in fractions, so it may round the pixel size up), the ink overlaps
      with IoU >= 0.6 at the best shift within 1 pixel and the bounding boxes
      agree within 2 pixels. Qt and FreeType (PIL) hint strokes differently,
      which keeps the IoU of 2-pixel strokes near 0.65 even for the same
      size; a wrong size or place gives well under 0.5.
Exit 0 when all three agree.
"""
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from skimage.draw import line as sk_line

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def main(argv):
    img = np.asarray(Image.open(argv[1]).convert("RGB")).astype(int)
    h, w = img.shape[:2]
    ok = True
    # The line: the green pixels are the line's.
    rr, cc = sk_line(5, 10, 41, 70)
    want = set(zip(cc[:-1].tolist(), rr[:-1].tolist()))
    mine = {(10 + round(i * 60 / 60), 5 + round(i * 36 / 60)) for i in range(60)}
    green = (img[:, :, 0] == 0) & (img[:, :, 1] == 255) & (img[:, :, 2] == 0)
    got = set(zip(np.nonzero(green)[1].tolist(), np.nonzero(green)[0].tolist()))
    if got != want or want != mine:
        print("line differs:", sorted(got ^ want)[:10], file=sys.stderr)
        ok = False
    # The mark's cross.
    red = (img[:, :, 0] == 255) & (img[:, :, 1] == 0) & (img[:, :, 2] == 0)
    cross = {(120 + d, 20) for d in range(-3, 3)} | {(120, 20 + d) for d in range(-3, 3)}
    for x, y in cross:
        if not red[y, x]:
            print("mark pixel not red:", x, y, file=sys.stderr)
            ok = False
    for x, y in [(117, 19), (117, 21), (123, 20), (120, 23), (119, 17)]:
        if red[y, x]:
            print("red outside the cross:", x, y, file=sys.stderr)
            ok = False
    # The text: ink below mid-grey in the text's area.
    sizes = [s for s in range(4, 80) if sum(ImageFont.truetype(FONT, s).getmetrics()) in (24, 25)]
    area = np.zeros((h, w), bool)
    area[45:h, 0:100] = True
    ink = (img.max(axis=2) < 64) & area
    best, best_shift, best_ref, size = 0.0, None, None, 0
    for sz in sizes:
        ref = Image.new("L", (w, h), 0)
        ImageDraw.Draw(ref).text((5, 50), "Zentaro", font=ImageFont.truetype(FONT, sz), fill=255)
        ref = np.asarray(ref) > 127
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                s = np.roll(np.roll(ref, dy, 0), dx, 1)
                iou = (s & ink).sum() / max(1, (s | ink).sum())
                if iou > best:
                    best, best_shift, best_ref, size = iou, (dx, dy), s, sz
    def box(m):
        ys, xs = np.nonzero(m)
        return (xs.min(), ys.min(), xs.max(), ys.max()) if len(xs) else None
    b1, b2 = box(ink), box(best_ref) if best_ref is not None else None
    print("text IoU %.3f at shift %s, boxes %s %s (PIL size %d)" % (best, best_shift, b1, b2, size))
    if best < 0.6 or b1 is None or b2 is None or max(abs(a - b) for a, b in zip(b1, b2)) > 2:
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
