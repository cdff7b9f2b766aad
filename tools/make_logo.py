#!/usr/bin/env python3
"""Draws resources/logo.gif, the 296x212 logo of the blank page.

Needs python3-pil (Debian). The GIF is committed; run this only to change it.
"""
import math
import sys
from PIL import Image, ImageDraw, ImageFont

W, H = 296, 212
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_LIGHT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def main(out):
    img = Image.new("RGB", (W, H), (255, 255, 255))
    d = ImageDraw.Draw(img)
    # Soft vertical gradient card.
    for y in range(H):
        t = y / (H - 1)
        c = (int(236 - 30 * t), int(243 - 22 * t), int(252 - 10 * t))
        d.line([(0, y), (W, y)], fill=c)
    # Signal arcs over a dot: the "connection" mark.
    cx, cy = W // 2, 96
    for i, r in enumerate((22, 40, 58)):
        col = (30 + 25 * i, 90 + 30 * i, 200 - 10 * i)
        d.arc([cx - r, cy - r, cx + r, cy + r], start=215, end=325, fill=col, width=9)
    d.ellipse([cx - 9, cy - 9, cx + 9, cy + 9], fill=(20, 70, 170))
    title = ImageFont.truetype(FONT, 30)
    sub = ImageFont.truetype(FONT_LIGHT, 14)
    for text, font, y, col in (("KVT Quelt", title, 122, (20, 50, 120)),
                               ("клиент абонента", sub, 162, (70, 90, 130))):
        w = d.textlength(text, font=font)
        d.text(((W - w) / 2, y), text, font=font, fill=col)
    d.rounded_rectangle([1, 1, W - 2, H - 2], radius=14, outline=(150, 170, 210), width=2)
    img.convert("P", palette=Image.ADAPTIVE, colors=64).save(out, "GIF")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/logo.gif")
