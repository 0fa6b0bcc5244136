// Seeded random jobs for the write sweep: pages that change pens (width,
// cap, join, miter, dashes, grey and colour), brushes (greys, colours,
// every hatch, pattern brushes of several sizes and depths), clips
// (rectangles, paths, the page), text in several faces and sizes, images
// (1, 8 and 24 bits, stretched and mirrored) and raw data, often and in a
// random order, so that the stream's buffer fills inside each kind of
// handler somewhere; a run of small rectangles of random length first
// moves where the buffer's edges fall. Jobs may ask for a page
// filter that spools the pages (reverse order with the driver's copies,
// N-up, booklet). Focus shapes weight a job towards the handlers whose
// bytes are few (the colour map and halftone, the settings).
#pragma once

#include <cstdint>
#include <string>

namespace faulttest {

// What the printer takes.
struct SweepJobShape {
    bool passThrough = false;  // raw data (a vector PCL 5e or PostScript printer, unspooled)
    bool postScript = false;   // the raw data is PostScript (else PCL)
    bool spooled = false;      // one of the page filters that spool pages
    int pages = 0;             // 0: one or two
    int drawings = 60;         // the most drawings a page (at least 10)
    // A printer that prints pages as raster renders every dot of a page in
    // each run: its jobs are one page at 300 dpi on A5 paper.
    bool raster = false;
    // One page of hundreds of tiny drawings, each with a pen, brush, clip,
    // raster operation (an image) or object kind (text) of its own: most
    // of the stream is the attribute handlers' (a handler writing ten bytes
    // of a stream's 8192-byte buffer is seldom where the buffer fills).
    bool dense = false;
    // Dense pages whose drawings change the kind of object (text, graphics,
    // image) at every one: a colour printer's colour map and halftone come
    // with each change, a few bytes each, and seldom meet the buffer's end
    // among drawings of one kind after another.
    bool objectKinds = false;
    // Pages of a few drawings each under a page filter that places every
    // page (a transform at each page start: PCL 5e's only settings bytes),
    // their fills changing fill rule from one to the next (PCL XL's and
    // PostScript's fill mode): the settings handlers' bytes.
    bool settings = false;
};

// The job's text; images are named by absolute paths (the examples'
// pictures), so the text repeats the job from anywhere. `padding` (0:
// none) draws the small rectangles the first page starts with: the same
// job with other padding has its stream's buffer fill elsewhere.
std::string sweepJob(uint64_t seed, const SweepJobShape& shape, uint64_t padding = 0);

}  // namespace faulttest
