#!/usr/bin/python3
"""Draws the about box's own pictures into main/app/ui/resources/zetsares.

Run once when a picture changes; the PNGs are kept in the repository and
packed into zetsares.rcc by the build.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "main", "app", "ui", "resources", "zetsares")
W, H = 360, 120


def font(size):
    for p in ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",):
        if os.path.exists(p):
            return ImageFont.truetype(p, size)
    return ImageFont.load_default()


def gradient(top, bottom):
    im = Image.new("RGB", (W, H))
    d = ImageDraw.Draw(im)
    for y in range(H):
        t = y / (H - 1)
        d.line([(0, y), (W, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return im, d


def film_strip(d, y, colour):
    d.rectangle([0, y, W, y + 14], fill=(20, 20, 20))
    for x in range(4, W, 16):
        d.rectangle([x, y + 4, x + 8, y + 10], fill=colour)


def logo():
    im, d = gradient((10, 20, 60), (0, 0, 0))
    film_strip(d, 0, (200, 200, 200))
    film_strip(d, H - 15, (200, 200, 200))
    # A frame-by-frame arc of a moving ball.
    for i in range(9):
        x = 200 + i * 17
        y = 88 - int(55 * math.sin(i / 8 * math.pi))
        r = 4 + i // 2
        d.ellipse([x - r, y - r, x + r, y + r], fill=(255, 140 + i * 12, 30))
    d.text((18, 30), "Zentaro", font=font(44), fill=(240, 240, 255))
    d.text((22, 80), "motion analysis", font=font(14), fill=(150, 180, 255))
    return im


def lens():
    im = Image.new("RGB", (64, 64), (0, 0, 0))
    d = ImageDraw.Draw(im)
    for r, c in ((30, (90, 90, 90)), (24, (30, 30, 40)), (17, (20, 60, 140)), (9, (10, 20, 50))):
        d.ellipse([32 - r, 32 - r, 32 + r, 32 + r], fill=c)
    d.ellipse([20, 18, 28, 26], fill=(220, 230, 255))
    return im


def egg():
    im, d = gradient((255, 240, 200), (250, 200, 120))
    d.ellipse([140, 8, 220, 114], fill=(255, 255, 250), outline=(120, 90, 40), width=3)
    d.ellipse([160, 45, 170, 55], fill=(0, 0, 0))
    d.ellipse([190, 45, 200, 55], fill=(0, 0, 0))
    d.arc([160, 60, 200, 90], 20, 160, fill=(200, 40, 40), width=3)
    d.text((10, 10), "1 April", font=font(22), fill=(150, 60, 0))
    d.text((236, 80), "Zentaro", font=font(22), fill=(150, 60, 0))
    return im


def credit(n):
    palettes = [((60, 0, 0), (0, 0, 0)), ((0, 50, 0), (0, 0, 0)), ((0, 0, 70), (0, 0, 0))]
    im, d = gradient(*palettes[n])
    if n == 0:  # code
        for i, line in enumerate(("for (frame : recording)", "  show(frame);", "}")):
            d.text((20, 20 + 26 * i), line, font=font(18), fill=(255, 200, 120))
    elif n == 1:  # pictures
        for i in range(6):
            d.rectangle([20 + i * 55, 30, 65 + i * 55, 90], outline=(140, 255, 140), width=2)
            d.ellipse([30 + i * 55, 40 + (i % 3) * 10, 50 + i * 55, 60 + (i % 3) * 10], fill=(80, 200, 80))
    else:  # testing
        for i in range(5):
            y = 25 + i * 18
            d.rectangle([30, y, 42, y + 12], outline=(160, 180, 255), width=2)
            d.line([32, y + 6, 36, y + 10, 44, y - 2], fill=(255, 255, 255), width=3)
            d.line([60, y + 6, 60 + 40 * (i + 2), y + 6], fill=(160, 180, 255), width=2)
    return im


def main():
    os.makedirs(OUT, exist_ok=True)
    logo().save(os.path.join(OUT, "ABOUTTOP.png"), optimize=True)
    lens().save(os.path.join(OUT, "ABOUTLENS.png"), optimize=True)
    egg().save(os.path.join(OUT, "FOOLEGG.png"), optimize=True)
    for n in range(3):
        credit(n).save(os.path.join(OUT, "CREDIT%d.png" % n), optimize=True)


if __name__ == "__main__":
    main()
