#!/usr/bin/python3
"""Writes still-image fixtures with Pillow and, beside each, NAME.raw: the
picture as Pillow decodes it, as B, G, R bytes, top-down (16-bit samples
shifted right by 8).

    make_image_fixtures.py OUTDIR
"""
import os
import sys

import numpy as np
from PIL import Image


def rgb_image(w=37, h=23):
    a = np.zeros((h, w, 3), np.uint8)
    for y in range(h):
        for x in range(w):
            a[y, x] = ((x * 7) & 255, (y * 11) & 255, (x * y) & 255)
    return Image.fromarray(a, "RGB")


def dump(path, arr):
    if arr.ndim == 2:
        arr = np.stack([arr, arr, arr], axis=2)
    arr = arr[:, :, :3][:, :, ::-1]
    with open(path + ".raw", "wb") as f:
        f.write(np.ascontiguousarray(arr, np.uint8).tobytes())


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    im = rgb_image()
    grey = im.convert("L")
    pal = im.convert("P", palette=Image.ADAPTIVE, colors=50)
    g16 = np.arange(37 * 23, dtype=np.uint16).reshape(23, 37) * 71
    cases = []

    def save(name, image, **kw):
        p = os.path.join(out, name)
        image.save(p, **kw)
        cases.append(p)
        return p

    p = save("grey8.tif", grey)
    dump(p, np.asarray(Image.open(p)))
    p = save("rgb.tif", im)
    dump(p, np.asarray(Image.open(p)))
    p = save("palette.tif", pal)
    dump(p, np.asarray(Image.open(p).convert("RGB")))
    p = os.path.join(out, "grey16.tif")
    Image.fromarray(g16, "I;16").save(p)
    dump(p, (np.asarray(Image.open(p)).astype(np.uint32) >> 8).astype(np.uint8))
    p = save("lzw.tif", im, compression="tiff_lzw")
    dump(p, np.asarray(Image.open(p)))
    p = os.path.join(out, "multipage.tif")
    im.save(p, save_all=True, append_images=[grey, im.transpose(Image.FLIP_LEFT_RIGHT)])
    dump(p, np.asarray(Image.open(p)))
    p = save("baseline.jpg", im, quality=90)
    dump(p, np.asarray(Image.open(p)))
    p = save("grey.jpg", grey, quality=90)
    dump(p, np.asarray(Image.open(p)))
    p = save("mono1.bmp", im.convert("1"))
    dump(p, np.asarray(Image.open(p).convert("L")))
    p = save("pal8.bmp", pal)
    dump(p, np.asarray(Image.open(p).convert("RGB")))
    p = save("rgb24.bmp", im)
    dump(p, np.asarray(Image.open(p)))
    p = save("rgba32.bmp", im.convert("RGBA"))
    dump(p, np.asarray(Image.open(p).convert("RGB")))


if __name__ == "__main__":
    main()
