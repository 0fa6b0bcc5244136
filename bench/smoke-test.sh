#!/bin/sh
# Smoke test of the job-to-PostScript converter: every benchmark page and a
# job with every kind of statement convert, Ghostscript renders each result
# without an error, and marks land where the job puts them (checked through
# the ink bounding box of each page).
#
#   smoke-test.sh JOB2PS BENCHPHOTO BENCH_DIR WORK_DIR
# Exits 77 (skipped) where Ghostscript is not installed.
set -u
job2ps=$1 photo=$2 bench=$3 work=$4
if ! command -v gs >/dev/null 2>&1; then
    echo "skipped: Ghostscript (gs, Debian package ghostscript) is not installed"
    exit 77
fi
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Renders PostScript file $1 with the bbox device; the page boxes go to $2.
render() {
    if ! gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox -r600 "$1" >"$2" 2>&1; then
        fail "gs failed on $1:"; cat "$2"; return 1
    fi
    if grep -qi "error" "$2"; then
        fail "gs reported an error on $1:"; cat "$2"; return 1
    fi
    return 0
}

# The benchmark pages, with small pictures of the right names.
cp "$bench"/pages/*.job "$work"/ || exit 1
"$photo" 420 300 "$work/photo.pgm" && "$photo" 120 90 "$work/photo-small.pgm" &&
    "$photo" 96 126 "$work/photo-colour.png" && "$photo" 96 126 "$work/photo-colour.jpg" || fail "benchphoto failed"
for job in "$work"/*.job; do
    ps=${job%.job}.ps
    if "$job2ps" "$job" -o "$ps"; then
        render "$ps" "${job%.job}.bbox" || true
        pages=$(grep -c "^%%Page:" "$ps")
        boxes=$(grep -c "^%%BoundingBox:" "${job%.job}.bbox")
        [ "$pages" = "$boxes" ] || fail "$ps: $pages pages, gs rendered $boxes"
    else
        fail "job2ps failed on $job"
    fi
done

# Every statement kind, on portrait and landscape pages. Each page holds one
# mark whose box is known: at 600 dpi a pixel is 0.12 point and the origin is
# a quarter inch (150 pixels, 18 points) in from the top left of the page.
printf 'P1\n# a 2 x 2 black square\n2 2\n1 1\n1 1\n' >"$work/mark.pbm"
printf 'P5\n4 2\n255\n\000\000\000\000\000\000\000\000' >"$work/dark.pgm"
cat >"$work/kinds.job" <<'EOF'
job "Every kind"
paper Letter
resolution 600
page
rect 0 0 600 600
endpage
page
path move 600 600 bezier 700 500 900 700 1200 600 line 1200 1200 line 600 1200 close fill gray 100
endpage
page
orientation landscape
rect 0 0 600 300
endpage
page
image 600 1200 file mark.pbm
endpage
page
paper A4
image 0 0 file dark.pgm
endpage
page
copies 2
duplex long
rect 3000 3000 600 600 gray 0
path move 0 0 line 1200 2400 stroke gray 100
endpage
page
text 600 600 "HH" font "Helvetica" size 72
endpage
EOF
# Expected boxes in points: left bottom right top (white marks no ink). The
# text's box: the baseline 72 points (600 pixels) below the top of the
# imageable area, the first H's left side bearing past 72 points in, and
# the cap height of 72-point Helvetica above the baseline.
cat >"$work/kinds.expected" <<'EOF'
18 702 90 774
90 630 162 705.5
18 18 54 90
90 629.76 90.24 630
18 823.65 18.48 823.89
18 486 162 774
95.98 702.06 188.35 754.5
EOF
if "$job2ps" "$work/kinds.job" -o "$work/kinds.ps" 2>"$work/kinds.err"; then
    [ ! -s "$work/kinds.err" ] || fail "job2ps said: $(cat "$work/kinds.err")"
    if render "$work/kinds.ps" "$work/kinds.bbox"; then
        grep "^%%HiResBoundingBox:" "$work/kinds.bbox" | sed 's/^%%HiResBoundingBox: //' >"$work/kinds.got"
        # Within a quarter point (two pixels): edges of fills and lines are
        # rounded to whole pixels.
        paste -d' ' "$work/kinds.expected" "$work/kinds.got" | awk -v f="$work/kinds.bbox" '
            NF != 8 { bad = 1; print "FAIL: page " NR ": box missing"; next }
            { for (i = 1; i <= 4; ++i) { d = $i - $(i + 4); if (d < -0.25 || d > 0.25) { bad = 1; print "FAIL: page " NR ": expected " $1 " " $2 " " $3 " " $4 ", got " $5 " " $6 " " $7 " " $8; break } } }
            END { exit bad }' || failures=$((failures + 1))
    fi
else
    fail "job2ps failed on kinds.job"
fi

# A text in a font qvprint does not know is refused with qvprint's message.
printf 'page\ntext 0 0 "a" font "Nowhere Sans"\nendpage\n' >"$work/font.job"
if "$job2ps" "$work/font.job" -o "$work/font.ps" 2>"$work/font.err"; then
    fail "job2ps took an unknown font"
else
    grep -q 'font.job:2: text: the font "Nowhere Sans" is not known; qvprint fonts lists the names a text may use' \
        "$work/font.err" || fail "unexpected message: $(cat "$work/font.err")"
fi

# A bad job is refused with the reader's own message.
printf 'page\nrect 0 0 0 10\nendpage\n' >"$work/bad.job"
if "$job2ps" "$work/bad.job" -o "$work/bad.ps" 2>"$work/bad.err"; then
    fail "job2ps took a job with a zero width"
else
    grep -q "bad.job:2: rect" "$work/bad.err" || fail "unexpected message: $(cat "$work/bad.err")"
fi

# An image whose pixels end early fails the job and leaves no document.
printf 'P2\n3 2\n255\n0 128\n' >"$work/short.pgm"
printf 'page\nimage 0 0 file short.pgm\nendpage\n' >"$work/short.job"
if "$job2ps" "$work/short.job" -o "$work/short.ps" 2>"$work/short.err"; then
    fail "job2ps took an image cut short"
else
    grep -q "short.job:2: image file '.*short.pgm': the pixels are cut short" "$work/short.err" ||
        fail "unexpected message: $(cat "$work/short.err")"
    [ ! -e "$work/short.ps" ] || fail "a half-written short.ps was left behind"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "job2ps smoke test: all pages rendered"
exit 0
