#!/usr/bin/env python3
"""Reads a picture velmox kept (a PNG of Print Screen, a GIF recording) with
Pillow, a decoder that is not velmox's own, and checks it against the
demo's golden framebuffers (320 x 200 through the DAC):

  kept_picture_check.py png FILE GOLDEN SIZE
      FILE is GOLDEN at SIZE (1600x1200: each pixel a 5 x 6 block; 320x200:
      as it is, with pixels 5 wide for 6 tall in pHYs), an indexed PNG.
  kept_picture_check.py gif FILE SIZE MIN_SECONDS MAX_SECONDS [GOLDEN...]
      every frame reads; the delays add up to between MIN_SECONDS and
      MAX_SECONDS; the first frame is black for no time (the screen before
      the picture), the next is the first GOLDEN, and each further GOLDEN
      is some later frame, in order.
Prints what it found; exits 1 with the reason on a mismatch."""
import sys

from PIL import Image, ImageChops


def fail(reason):
    print(f"FAIL: {reason}")
    sys.exit(1)


def size_of(text):
    width, height = (int(n) for n in text.split("x"))
    return width, height


def expected(golden, size):
    picture = Image.open(golden).convert("RGB")
    return picture if size == picture.size else picture.resize(size, Image.NEAREST)


def same(a, b):
    return a.size == b.size and ImageChops.difference(a, b).getbbox() is None


def check_png(path, golden, size):
    picture = Image.open(path)
    if picture.format != "PNG" or picture.mode != "P":
        fail(f"{path}: {picture.format} in mode {picture.mode}, not an indexed PNG")
    if picture.size != size:
        fail(f"{path}: {picture.size}, not {size}")
    aspect = picture.info.get("aspect")
    if size == (320, 200) and aspect != (6, 5):
        fail(f"{path}: pixels per unit {aspect}, not 6 across for 5 down (a 5:6 pixel)")
    if not same(picture.convert("RGB"), expected(golden, size)):
        fail(f"{path} differs from {golden}")
    print(f"{path}: {size[0]}x{size[1]} indexed, the same as {golden}")


def check_gif(path, size, low, high, goldens):
    gif = Image.open(path)
    if gif.format != "GIF" or gif.size != size:
        fail(f"{path}: {gif.format} {gif.size}, not a GIF of {size}")
    wanted = [expected(golden, size) for golden in goldens]
    found = 0
    hundredths = 0
    frames = 0
    try:
        while True:
            frames += 1
            hundredths += round(gif.info.get("duration", 0) / 10)
            if frames == 1:
                if gif.info.get("duration", 0) != 0 or gif.convert("RGB").getbbox() is not None:
                    fail(f"{path}: the first frame is not black for no time")
            elif found < len(wanted) and same(gif.convert("RGB"), wanted[found]):
                found += 1
            elif frames == 2 and wanted:
                fail(f"{path}: the picture's first frame is not {goldens[0]}")
            gif.seek(gif.tell() + 1)
    except EOFError:
        pass
    seconds = hundredths / 100
    print(f"{path}: {frames} frames, {seconds:.2f} s in all, {found} of {len(wanted)} pictures found")
    if found < len(wanted):
        fail(f"{path}: no frame after the others is {goldens[found]}")
    if not low <= seconds <= high:
        fail(f"{path}: the delays add up to {seconds:.2f} s, not {low:.2f} to {high:.2f}")


def main(argv):
    if len(argv) >= 5 and argv[1] == "png":
        check_png(argv[2], argv[3], size_of(argv[4]))
    elif len(argv) >= 6 and argv[1] == "gif":
        check_gif(argv[2], size_of(argv[3]), float(argv[4]), float(argv[5]), argv[6:])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main(sys.argv)
