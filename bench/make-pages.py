#!/usr/bin/env python3
"""Writes the benchmark's page set as job descriptions (bench/pages/*.job).

The pages are made from a fixed-seed generator of its own, so the same files
come out on every machine and Python version:

  vector.job    one Letter page: a ruled table of small rectangles, chart
                polylines and filled curve shapes (black)
  gray.job      one Letter page: full-width gray bands, overlapping gray
                rectangles and curve shapes in many levels
  image.job     one Letter page: a 7 x 5 inch 600-dpi photo (photo.pgm,
                made by benchphoto beside the job) with a caption bar and rules
  mixed-20.job  twenty pages mixing table, chart, gray and small-photo pages
                (photo-small.pgm)
  text.job      one Letter page of text: a heading, two columns of 10-point
                body text in Times with Helvetica subheadings, a Courier
                listing and a footer
  text-20.job   twenty such pages, each with its own words
  photo-png.job a full-page photograph (the whole imageable area of a
                Letter page, 4800 x 6300 pixels) from a colour PNG
                (photo-colour.png, made by benchphoto beside the job)
  photo-jpeg.job the same photograph from a colour JPEG (photo-colour.jpg)

bench/compare makes the 200-page job by repeating the pages of mixed-20.

usage: make-pages.py [OUT_DIR]   (default: the pages folder beside this file)
"""
import os
import sys

RES = 600
# The imageable area of a Letter page at 600 dpi (a quarter inch margin).
WIDTH = 4800
HEIGHT = 6300


class Lcg:
    """A small linear congruential generator: the same numbers everywhere."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state >> 8

    def range(self, lo, hi):
        """A whole number from lo to hi inclusive."""
        return lo + self.next() % (hi - lo + 1)


def table(out, rnd, x0, y0, cols, rows, cell_w, cell_h):
    """A ruled table: frame rules, cell rules and a filled bar in each cell."""
    w, h = cols * cell_w, rows * cell_h
    for r in range(rows + 1):
        out.append(f"rect {x0} {y0 + r * cell_h} {w} 3")
    for c in range(cols + 1):
        out.append(f"rect {x0 + c * cell_w} {y0} 3 {h}")
    for r in range(rows):
        for c in range(cols):
            bar = rnd.range(cell_w // 8, cell_w - 20)
            out.append(f"rect {x0 + c * cell_w + 10} {y0 + r * cell_h + 12} {bar} {cell_h - 24}")


def chart(out, rnd, x0, y0, w, h, lines, points):
    """Stroked polylines over a frame, like a line chart."""
    out.append(f"path move {x0} {y0} line {x0 + w} {y0} line {x0 + w} {y0 + h} line {x0} {y0 + h} close stroke")
    for _ in range(lines):
        y = y0 + rnd.range(h // 4, 3 * h // 4)
        words = [f"move {x0} {y}"]
        for i in range(1, points + 1):
            y = min(y0 + h, max(y0, y + rnd.range(-h // 10, h // 10)))
            words.append(f"line {x0 + i * w // points} {y}")
        out.append("path " + " ".join(words) + " stroke")


def blob(rnd, cx, cy, r):
    """A closed shape of four Bézier curves around (cx, cy)."""
    k = r * 55 // 100  # control arm for a near-circle
    j = [rnd.range(-r // 5, r // 5) for _ in range(8)]
    return (f"move {cx + r + j[0]} {cy} "
            f"bezier {cx + r + j[0]} {cy + k} {cx + k} {cy + r + j[1]} {cx} {cy + r + j[1]} "
            f"bezier {cx - k} {cy + r + j[1]} {cx - r + j[2]} {cy + k} {cx - r + j[2]} {cy} "
            f"bezier {cx - r + j[2]} {cy - k} {cx - k} {cy - r + j[3]} {cx} {cy - r + j[3]} "
            f"bezier {cx + k} {cy - r + j[3]} {cx + r + j[0]} {cy - k} {cx + r + j[0]} {cy} close")


def shapes(out, rnd, x0, y0, w, h, count, gray):
    for _ in range(count):
        r = rnd.range(60, 300)
        cx, cy = rnd.range(x0 + r + 60, x0 + w - r - 60), rnd.range(y0 + r + 60, y0 + h - r - 60)
        level = f" gray {rnd.range(5, 95)}" if gray else ""
        out.append(f"path {blob(rnd, cx, cy, r)} fill{level}")


def vector_page(out, rnd):
    table(out, rnd, 0, 0, 12, 100, 400, 40)            # 1200 cells: 1315 rectangles
    chart(out, rnd, 0, 4200, 4800, 1400, 200, 40)      # 200 polylines of 40 lines
    shapes(out, rnd, 0, 5600, 4800, 700, 60, False)     # 60 curve shapes
    table(out, rnd, 2400, 5700, 12, 12, 200, 50)        # a smaller table over them


def gray_page(out, rnd):
    bands = 19
    for i in range(bands):
        out.append(f"rect 0 {i * HEIGHT // bands} {WIDTH} {HEIGHT // bands - 20} gray {5 + 5 * i}")
    for _ in range(40):
        w, h = rnd.range(300, 1800), rnd.range(300, 1800)
        x, y = rnd.range(0, WIDTH - w), rnd.range(0, HEIGHT - h)
        out.append(f"rect {x} {y} {w} {h} gray {rnd.range(1, 99)}")
    shapes(out, rnd, 0, 0, WIDTH, HEIGHT, 40, True)


def image_page(out):
    out.append("rect 0 0 4800 240 gray 80")
    out.append("image 300 600 file photo.pgm")
    out.append("rect 300 3700 4200 6")
    out.append("rect 300 3800 2800 40")
    out.append("rect 300 3900 3400 40")


def photo_page(out, file):
    out.append(f"image 0 0 file {file}")


def mixed_page(out, rnd, n):
    kind = n % 4
    out.append(f"rect 0 0 {WIDTH} 120 gray 70")        # a header bar on every page
    out.append(f"rect 0 {HEIGHT - 60} {200 + 100 * n} 30")  # a footer mark
    if kind == 0:
        table(out, rnd, 0, 300, 8, 40, 600, 60)
        chart(out, rnd, 0, 3000, 4800, 1500, 40, 30)
    elif kind == 1:
        for i in range(8):
            out.append(f"rect 0 {300 + i * 700} {WIDTH} 600 gray {10 + 10 * i}")
        shapes(out, rnd, 0, 300, WIDTH, 5600, 20, True)
    elif kind == 2:
        chart(out, rnd, 0, 300, 4800, 2500, 60, 50)
        shapes(out, rnd, 0, 3000, WIDTH, 3000, 30, False)
    else:
        out.append("image 600 600 file photo-small.pgm")
        table(out, rnd, 0, 2400, 6, 20, 800, 60)
        chart(out, rnd, 0, 4000, 4800, 1800, 20, 30)


WORDS = ("the of and to in is that for on with as by this be are from at or an which it not have "
         "report quarter region sales figures growth market customer service product print page driver "
         "stream font glyph raster vector office paper tray copies budget plan review summary total "
         "north east south west revenue cost margin forecast estimate result table chart value share").split()


def sentence(rnd, words):
    text = " ".join(WORDS[rnd.range(0, len(WORDS) - 1)] for _ in range(words))
    return text[0].upper() + text[1:] + "."


def line_of(rnd, chars):
    """Body text of about `chars` characters."""
    out = ""
    while len(out) < chars:
        out += (" " if out else "") + sentence(rnd, rnd.range(4, 12))
    return out[:chars].rstrip()


def text_page(out, rnd, n):
    """A page of text: 10-point Times body in two columns of 56 lines at
    12-point leading, Helvetica headings, a Courier listing, a footer."""
    out.append(f'text 0 150 "Quarterly review, part {n + 1}" font "Helvetica" size 24')
    out.append(f"rect 0 250 {WIDTH} 6")
    column_w = (WIDTH - 200) // 2
    for column in range(2):
        x = column * (column_w + 200)
        y = 450
        for line in range(56):
            if line % 14 == 0:
                out.append(f'text {x} {y} "{sentence(rnd, 3)[:-1]}" font "Helvetica" size 12')
            else:
                out.append(f'text {x} {y} "{line_of(rnd, 48)}" font "Times" size 10')
            y += 100
    y = 450 + 56 * 100 - 20
    for i in range(2):
        out.append(f'text 0 {y + 80 * i} "{i + 1:03}  total = sum(values[{n}:{n + i + 8}]) * {rnd.range(2, 99)}  '
                   f'# {sentence(rnd, 4)}" font "Courier" size 8')
    out.append(f'text {WIDTH - 500} {HEIGHT - 10} "Page {n + 1}" font "Helvetica" size 9')


def job(name, pages):
    out = [f'job "{name}"', "paper Letter", "resolution 600"]
    for body in pages:
        out.append("page")
        out.extend(body)
        out.append("endpage")
    return "\n".join(out) + "\n"


def pages_of(make_page, rnd, count):
    """`count` pages made by make_page(body, rnd, page number), one generator throughout."""
    pages = []
    for n in range(count):
        body = []
        make_page(body, rnd, n)
        pages.append(body)
    return pages


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "pages")
    os.makedirs(out_dir, exist_ok=True)
    files = {}
    body = []
    vector_page(body, Lcg(1))
    files["vector.job"] = job("Vector page", [body])
    body = []
    gray_page(body, Lcg(2))
    files["gray.job"] = job("Gray fills", [body])
    body = []
    image_page(body)
    files["image.job"] = job("Photo page", [body])
    files["mixed-20.job"] = job("Mixed document", pages_of(mixed_page, Lcg(3), 20))
    body = []
    text_page(body, Lcg(4), 0)
    files["text.job"] = job("Text page", [body])
    files["text-20.job"] = job("Text document", pages_of(text_page, Lcg(5), 20))
    for kind, file in (("png", "photo-colour.png"), ("jpeg", "photo-colour.jpg")):
        body = []
        photo_page(body, file)
        files[f"photo-{kind}.job"] = job(f"Photograph from {kind.upper()}", [body])
    for name, text in files.items():
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
