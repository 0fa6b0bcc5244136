// Paths, clips, brushes and colour translation of the engine stand-in.
//
// Every object the engine makes is a private record whose first member is
// the public object the driver sees, and is listed in a registry, so an
// object the driver made itself (a CLIPOBJ or BRUSHOBJ on its stack) is
// recognised and served from its public fields only.
#include "engine/ddi.h"
#include "engine/testing.h"
#include "clip_region.h"
#include "drawing_internal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

// --- Paths ----------------------------------------------------------------------------------

struct Record {
    FLONG flags = 0;  // PD_BEGINSUBPATH and PD_BEZIERS only; the end flags are added when enumerated
    // The first record of a figure begins with the figure's start point. Later records hold only
    // their new points and go on from the last point of the record before.
    std::vector<POINTFIX> points;
};

// A figure in a path has at least one record, since PATHOBJ_bMoveTo, currentFigure and addFigure
// each put one in before adding the figure. PATHOBJ_bEnum indexes the records without a check and
// relies on it.
struct Figure {
    std::vector<Record> records;
    bool closed = false;
};

struct EnginePath {
    PATHOBJ object{};  // first: the driver's pointer is this record's address
    std::vector<Figure> figures;
    // Enumeration of records.
    std::size_t figure = 0;
    // Together with `figure`, the place of the next record to hand out. The place lives in the
    // path, so a path has one enumeration under way at a time.
    std::size_t record = 0;
    std::vector<POINTFIX> emptyPoint;
    // Enumeration of clip lines.
    std::vector<CLIPLINE> lines;          // A, B and the style state of each line
    // runs[i] belongs to lines[i]; the two lists are filled and cleared together.
    std::vector<std::vector<RUN>> runs;   // the runs of each line
    std::size_t line = 0;
    // The next run within runs[line], kept between calls so that a line with more runs than the
    // caller's buffer holds can go on in the next call.
    std::size_t run = 0;
};

// Guards the three registries, not the contents of the objects listed in them.
std::mutex g_objectMutex;
std::set<const void*> g_paths;
std::set<const void*> g_clips;

// Only the address is looked up, so a driver's own object is never read as an engine record. The
// lock is gone when the pointer comes back: the caller must see to it that the object is not
// deleted while in use.
EnginePath* pathOf(PATHOBJ* ppo) {
    std::lock_guard<std::mutex> lock(g_objectMutex);
    return ppo && g_paths.count(ppo) ? reinterpret_cast<EnginePath*>(ppo) : nullptr;
}

// The figure points are added to: the last one, or a new one at (0, 0).
Figure* currentFigure(EnginePath& path) {
    // After a closed figure the new one starts at the closed figure's first point, where its
    // closing line ended; (0, 0) serves only when the path has no figure yet.
    if (path.figures.empty() || path.figures.back().closed) {
        POINTFIX start{0, 0};
        if (!path.figures.empty() && !path.figures.back().records.empty() &&
            !path.figures.back().records.front().points.empty())
            start = path.figures.back().records.front().points.front();
        Figure figure;
        Record first;
        first.flags = PD_BEGINSUBPATH;
        first.points.push_back(start);
        figure.records.push_back(std::move(first));
        path.figures.push_back(std::move(figure));
    }
    // The pointer holds only until another figure is added, which may move the list.
    return &path.figures.back();
}

bool addPoints(PATHOBJ* ppo, const POINTFIX* points, ULONG count, bool bezier) {
    EnginePath* path = pathOf(ppo);
    if (!path || (count && !points)) return false;
    // A cubic curve takes three points, two controls and its end, so the count must be a multiple
    // of three.
    if (bezier && count % 3 != 0) return false;
    // Adding no points succeeds without opening a figure.
    if (count == 0) return true;
    try {
        Figure* figure = currentFigure(*path);
        Record& last = figure->records.back();
        const bool lastIsBezier = (last.flags & PD_BEZIERS) != 0;
        // Points of the same kind lengthen the last record. A start record without curves counts
        // as lines, so the first lines of a figure join their start point there.
        if (lastIsBezier == bezier) {
            last.points.insert(last.points.end(), points, points + count);
        } else if (bezier && (last.flags & PD_BEGINSUBPATH) && last.points.size() == 1) {
            // A start point alone turns into the head of a curve record, which then holds 1 + 3n
            // points. PATHOBJ_vEnumStartClipLines takes that first point off before it reads the
            // curves in threes.
            last.flags |= PD_BEZIERS;
            last.points.insert(last.points.end(), points, points + count);
        } else {
            // A change between lines and curves begins a new record: a start point, two lines and
            // one curve give a record of 3 points and then another of 3.
            Record next;
            next.flags = bezier ? PD_BEZIERS : 0;
            next.points.assign(points, points + count);
            figure->records.push_back(std::move(next));
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The flag and the count change only after the points are stored, so running out of memory
    // leaves both as they were.
    if (bezier) path->object.fl |= PO_BEZIERS;
    // Six line points add 6 here, six curve points add 2.
    path->object.cCurves += bezier ? count / 3 : count;
    return true;
}

}  // namespace

namespace engine {

// Flattens a cubic curve into line points (the end point included).
void flattenBezier(POINTFIX p0, const POINTFIX* c, std::vector<POINTFIX>& out) {
    // The measure is the chord plus the first two legs, x and y apart, in double so that
    // differences of far points cannot overflow. A flat curve from 0 with controls 160 and 320 and
    // end 480 gives 480 + 160 + 160 = 800, and 800 / 64 makes 12 pieces.
    const double dx = std::abs(double(c[2].x) - p0.x) + std::abs(double(c[0].x) - p0.x) +
                      std::abs(double(c[1].x) - c[0].x);
    const double dy = std::abs(double(c[2].y) - p0.y) + std::abs(double(c[0].y) - p0.y) +
                      std::abs(double(c[1].y) - c[0].y);
    // About one piece per 4 pixels of control polygon, at least 4, at most 256.
    int pieces = static_cast<int>((dx + dy) / 64.0);
    pieces = std::clamp(pieces, 4, 256);
    for (int i = 1; i <= pieces; ++i) {
        // On the last step t is 1 and the other weights are 0, so the last point is exactly c[2]
        // and the next line or curve joins without a gap.
        const double t = double(i) / pieces, u = 1.0 - t;
        const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
        // Growing `out` may move its elements, so `c` must not point into it.
        out.push_back(POINTFIX{static_cast<FIX>(std::lround(a * p0.x + b * c[0].x + cc * c[1].x + d * c[2].x)),
                               static_cast<FIX>(std::lround(a * p0.y + b * c[0].y + cc * c[1].y + d * c[2].y))});
    }
}

}  // namespace engine

namespace {

// --- Clips ----------------------------------------------------------------------------------

struct EngineClip {
    CLIPOBJ object{};  // first, as for paths
    // Shared by the clips QVEng_CopyClip made of it: never changed in place
    // (null: none).
    std::shared_ptr<const std::vector<RECTL>> rectangles;
    // The rectangles lie in bands as a path's region is made: enumerated
    // where they are, in the order asked, without a sorted copy.
    bool banded = false;
    // The box round the bands as they were set. A driver may narrow object.rclBounds, and
    // comparing the two shows whether rectangles have to be cut at all.
    RECTL regionBounds{0, 0, 0, 0};
    // Enumeration: a sorted copy of rectangles not in bands; for bands,
    // the bounds cut to, the order (empty: as they lie, or all turned
    // round) and the next place in it.
    std::vector<RECTL> enumeration;
    // Tells CLIPOBJ_bEnum which of the two enumerations CLIPOBJ_cEnumStart prepared. Giving the
    // clip another region clears it.
    bool byBands = false;
    bool reversed = false;
    // Indexes into the shared rectangles, filled only for CD_LEFTDOWN and CD_RIGHTUP.
    std::vector<uint32_t> order;
    RECTL cut{0, 0, 0, 0};
    std::size_t next = 0;
};

EngineClip* clipOf(CLIPOBJ* pco) {
    std::lock_guard<std::mutex> lock(g_objectMutex);
    return pco && g_clips.count(pco) ? reinterpret_cast<EngineClip*>(pco) : nullptr;
}

// Right and bottom edges lie outside a rectangle. Inverted ones count as empty too, which is what
// intersect makes of two that lie apart: 0 to 10 and 20 to 30 give left 20 and right 10.
bool isEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// The static list lets a clip without rectangles answer by reference as well. A reference into a
// clip's own list is good only until that list is replaced.
const std::vector<RECTL>& rectanglesOf(const EngineClip& clip) {
    static const std::vector<RECTL> none;
    return clip.rectangles ? *clip.rectangles : none;
}

RECTL intersect(const RECTL& a, const RECTL& b) {
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}

}  // namespace

namespace engine {

// The rectangles a clip stands for, cut to its bounds (which a driver may
// have narrowed), without empty ones.
std::vector<RECTL> clipRectangles(CLIPOBJ* pco) {
    std::vector<RECTL> result;
    if (!pco) return result;
    EngineClip* clip = clipOf(pco);
    // Only a complex engine clip has a list that says more than its bounds. For others, a driver's
    // own clip included, the bounds are the whole answer. Cutting keeps the order, so a region in
    // bands is still in bands afterwards.
    if (clip && pco->iDComplexity == DC_COMPLEX) {
        for (const RECTL& r : rectanglesOf(*clip)) {
            RECTL cut = intersect(r, pco->rclBounds);
            if (!isEmpty(cut)) result.push_back(cut);
        }
    } else if (!isEmpty(pco->rclBounds)) {
        // A clip fresh from EngCreateClip has bounds of zeros, which are empty, and so gives no
        // rectangle.
        result.push_back(pco->rclBounds);
    }
    return result;
}

bool setClipRegion(CLIPOBJ* pco, std::vector<RECTL>&& bands) {
    EngineClip* clip = clipOf(pco);
    if (!clip) return false;
    RECTL bounds{0, 0, 0, 0};
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const RECTL& r = bands[i];
        // The first rectangle replaces the zeros instead of being joined with them; otherwise the
        // bounds would always reach to the origin.
        bounds = i == 0 ? r
                        : RECTL{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                                std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
    }
    // Makes a new list, since clips copied from this one may still share the old. It comes before
    // the other changes, so if memory runs out here the clip keeps its former region.
    clip->rectangles = std::make_shared<const std::vector<RECTL>>(std::move(bands));
    // The prepared enumeration belongs to the old region. Assigning an empty list also gives up
    // its memory, which clear() would keep.
    clip->enumeration = std::vector<RECTL>();
    clip->order = std::vector<uint32_t>();
    clip->byBands = false;
    clip->banded = true;
    clip->regionBounds = bounds;
    pco->rclBounds = bounds;
    // One rectangle is fully described by the bounds. A region of none also becomes DC_RECT, with
    // bounds of zeros that clipRectangles leaves out.
    pco->iDComplexity = rectanglesOf(*clip).size() > 1 ? DC_COMPLEX : DC_RECT;
    pco->iFComplexity = rectanglesOf(*clip).size() > 1 ? FC_COMPLEX : FC_RECT;
    pco->iMode = TC_RECTANGLES;
    return true;
}

}  // namespace engine

namespace {

using engine::clipRectangles;
using engine::flattenBezier;


// The runs of the line A-B (28.4) that lie inside the rectangles, in whole
// pixels along the major axis from A.
std::vector<RUN> lineRuns(const POINTFIX& a, const POINTFIX& b, const engine::RegionIndex& rects, bool trivial) {
    std::vector<RUN> runs;
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    // The longer side in whole pixels, so each step moves at most one pixel on either axis. From
    // (0, 0) to (160, 48) that is 10 steps, and step 5 lies at (80, 24), in pixel (5, 1).
    const int64_t major = std::max(std::llabs(dx), std::llabs(dy)) / 16;
    // Lines longer than the coordinate space cannot be walked pixel by pixel.
    if (major > (int64_t{1} << 20)) return runs;
    bool open = false;
    RUN current{0, 0};
    for (int64_t i = 0; i <= major; ++i) {
        // A line shorter than a pixel has a major length of 0: only A is tested, with no division,
        // and it can give the one run 0 to 0.
        const int64_t px = major ? (a.x + dx * i / major) : a.x;
        const int64_t py = major ? (a.y + dy * i / major) : a.y;
        const bool in = trivial || rects.contains(static_cast<LONG>(px >> 4), static_cast<LONG>(py >> 4));
        if (in && !open) {
            current.iStart = static_cast<LONG>(i);
            open = true;
        }
        if (!in && open) {
            // Runs include both ends, so this one stops at the step before the one that fell
            // outside.
            current.iStop = static_cast<LONG>(i - 1);
            runs.push_back(current);
            open = false;
        }
    }
    // A line that ends inside still has its last run open.
    if (open) {
        current.iStop = static_cast<LONG>(major);
        runs.push_back(current);
    }
    return runs;
}

// --- Brushes --------------------------------------------------------------------------------

struct BrushInfo {
    ULONG hatch = 0;
    HSURF pattern = nullptr;
    XLATEOBJ* xlate = nullptr;
    // Handed to the realize function as it was given to QVEng_CreateBrush.
    SURFOBJ* target = nullptr;
    PFN_DrvRealizeBrush realize = nullptr;
    // Allocated by BRUSHOBJ_pvAllocRbrush. The public pvRbrush points at the same memory once a
    // realization has succeeded, so it must be freed only through this field.
    void* block = nullptr;  // the realization, engine-owned
    // Counts the calls of the realize function, failed ones included.
    uint32_t realizations = 0;
};

struct EngineBrush {
    // Must stay first, since brushOf turns the driver's pointer into the whole record.
    BRUSHOBJ object{};
    BrushInfo info;
};

// Guarded by g_objectMutex like the other two registries.
std::set<const void*> g_brushes;

EngineBrush* brushOf(BRUSHOBJ* pbo) {
    std::lock_guard<std::mutex> lock(g_objectMutex);
    return pbo && g_brushes.count(pbo) ? reinterpret_cast<EngineBrush*>(pbo) : nullptr;
}

}  // namespace

// --- Paths ----------------------------------------------------------------------------------

extern "C" PATHOBJ* EngCreatePath(void) {
    EnginePath* path = new (std::nothrow) EnginePath;
    if (!path) return nullptr;
    try {
        std::lock_guard<std::mutex> lock(g_objectMutex);
        // An object that cannot be listed would not be recognised by any later call, so a failure
        // here throws the record away.
        g_paths.insert(&path->object);
    } catch (const std::bad_alloc&) {
        delete path;
        return nullptr;
    }
    return &path->object;
}

extern "C" void EngDeletePath(PATHOBJ* ppo) {
    if (!ppo) return;
    {
        std::lock_guard<std::mutex> lock(g_objectMutex);
        // Taking the address off the list decides who deletes: a driver's own object, or one
        // already deleted and not listed again, is left alone.
        if (!g_paths.erase(ppo)) return;
    }
    delete reinterpret_cast<EnginePath*>(ppo);
}

extern "C" BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx) {
    EnginePath* path = pathOf(ppo);
    if (!path) return FALSE;
    try {
        // A figure of its start point alone is replaced by the new one.
        if (!path->figures.empty() && !path->figures.back().closed && path->figures.back().records.size() == 1 &&
            path->figures.back().records.front().points.size() == 1) {
            // Moves in a row leave only the last one: moving to (16, 16) and then to (32, 32)
            // gives one figure that starts at (32, 32).
            path->figures.back().records.front().points.front() = ptfx;
            return TRUE;
        }
        Figure figure;
        Record first;
        first.flags = PD_BEGINSUBPATH;
        first.points.push_back(ptfx);
        figure.records.push_back(std::move(first));
        // The figure before stays open if it was not closed, and cCurves does not change, as a
        // move draws nothing.
        path->figures.push_back(std::move(figure));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

extern "C" BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
    return addPoints(ppo, pptfx, cptfx, false) ? TRUE : FALSE;
}

extern "C" BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx) {
    return addPoints(ppo, pptfx, cptfx, true) ? TRUE : FALSE;
}

extern "C" BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo) {
    EnginePath* path = pathOf(ppo);
    if (!path || path->figures.empty()) return FALSE;
    // Only the mark is set. The closing line is neither stored as a point nor counted in cCurves;
    // PATHOBJ_bEnum reports it as a flag and the clip line enumeration adds it as a line.
    path->figures.back().closed = true;
    return TRUE;
}

extern "C" void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    EnginePath* path = pathOf(ppo);
    if (!path) return;
    path->figure = 0;
    path->record = 0;
}

extern "C" BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    if (!ppd) return FALSE;
    *ppd = PATHDATA{0, 0, nullptr};
    EnginePath* path = pathOf(ppo);
    if (!path || path->figure >= path->figures.size()) return FALSE;
    Figure& figure = path->figures[path->figure];
    Record& record = figure.records[path->record];
    ppd->flags = record.flags;
    ppd->count = static_cast<ULONG>(record.points.size());
    // Points into the path's own storage, so it holds only until the path is changed or deleted.
    ppd->pptfx = record.points.data();
    // The end flags go into the caller's copy, as the stored record may still grow. A closed
    // figure of one record comes with begin, end and close flags together.
    if (path->record + 1 == figure.records.size()) {
        ppd->flags |= PD_ENDSUBPATH;
        if (figure.closed) ppd->flags |= PD_CLOSEFIGURE;
        ++path->figure;
        path->record = 0;
    } else {
        ++path->record;
    }
    // Tells whether more records follow, so the last record comes together with FALSE and must
    // still be used. An empty path answers FALSE with a count of 0.
    return path->figure < path->figures.size() ? TRUE : FALSE;
}

extern "C" void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx) {
    if (!prectfx) return;
    *prectfx = RECTFX{0, 0, 0, 0};
    EnginePath* path = pathOf(ppo);
    if (!path) return;
    // The first point sets the box; joined with the zeros, a path far away would reach back to the
    // origin. Control points count as well, so the box holds each curve but may be larger than it.
    bool first = true;
    for (const Figure& f : path->figures)
        for (const Record& r : f.records)
            for (const POINTFIX& p : r.points) {
                if (first) {
                    *prectfx = RECTFX{p.x, p.y, p.x, p.y};
                    first = false;
                    continue;
                }
                prectfx->xLeft = std::min(prectfx->xLeft, p.x);
                prectfx->yTop = std::min(prectfx->yTop, p.y);
                prectfx->xRight = std::max(prectfx->xRight, p.x);
                prectfx->yBottom = std::max(prectfx->yBottom, p.y);
            }
}

extern "C" void PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* /*pso*/, LINEATTRS* /*pla*/) {
    EnginePath* path = pathOf(ppo);
    if (!path) return;
    path->lines.clear();
    path->runs.clear();
    path->line = path->run = 0;
    // With no clip or a trivial one, lineRuns takes every step as inside and does not ask the
    // rectangles.
    const bool trivial = !pco || pco->iDComplexity == DC_TRIVIAL;
    try {
        const engine::RegionIndex rects(clipRectangles(pco));
        for (const Figure& f : path->figures) {
            std::vector<POINTFIX> points;
            for (const Record& r : f.records) {
                if (!(r.flags & PD_BEZIERS)) {
                    points.insert(points.end(), r.points.begin(), r.points.end());
                    continue;
                }
                std::size_t i = 0;
                // Only the record that begins the figure carries the start point ahead of its
                // curves, so the threes begin at index 1 there and at 0 elsewhere.
                if (r.flags & PD_BEGINSUBPATH) points.push_back(r.points[i++]);
                for (; i + 3 <= r.points.size(); i += 3) {
                    // A curve starts at the last point gathered, which may come from the record
                    // before.
                    POINTFIX start = points.empty() ? POINTFIX{0, 0} : points.back();
                    flattenBezier(start, &r.points[i], points);
                }
            }
            // The closing line becomes an ordinary one: a closed triangle has 4 points here and
            // gives 3 lines.
            if (f.closed && points.size() > 1) points.push_back(points.front());
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                CLIPLINE line{};
                line.ptfxA = points[i];
                line.ptfxB = points[i + 1];
                path->lines.push_back(line);
                // A line wholly outside the clip still gets its empty list, which keeps the two
                // lists in step.
                path->runs.push_back(lineRuns(points[i], points[i + 1], rects, trivial));
            }
        }
    } catch (const std::bad_alloc&) {
        // There is no result to report a failure with, so the lines gathered so far are dropped
        // and PATHOBJ_bEnumClipLines finds none.
        path->lines.clear();
        path->runs.clear();
    }
}

extern "C" BOOL PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl) {
    EnginePath* path = pathOf(ppo);
    if (!path || !pcl || cb < sizeof(CLIPLINE)) return FALSE;
    // The runs that fit behind the fixed part of the buffer. With room for 4, a line of 10 runs
    // comes in three calls, with 4, 4 and 2, and its end points are repeated each time.
    const ULONG room = static_cast<ULONG>((cb - offsetof(CLIPLINE, arun)) / sizeof(RUN));
    if (path->line >= path->lines.size()) {
        pcl->c = 0;
        return FALSE;
    }
    const CLIPLINE& line = path->lines[path->line];
    const std::vector<RUN>& runs = path->runs[path->line];
    pcl->ptfxA = line.ptfxA;
    pcl->ptfxB = line.ptfxB;
    pcl->lStyleState = line.lStyleState;
    ULONG n = 0;
    while (n < room && path->run < runs.size()) pcl->arun[n++] = runs[path->run++];
    pcl->c = n;
    // Goes to the next line only when this one's runs are all handed out. A line with no runs is
    // reported once, with a count of 0.
    if (path->run >= runs.size()) {
        ++path->line;
        path->run = 0;
    }
    return path->line < path->lines.size() ? TRUE : FALSE;
}

// --- Clips ----------------------------------------------------------------------------------

extern "C" CLIPOBJ* EngCreateClip(void) {
    EngineClip* clip = new (std::nothrow) EngineClip;
    if (!clip) return nullptr;
    // A new clip limits nothing until it is given rectangles or a region.
    clip->object.iDComplexity = DC_TRIVIAL;
    clip->object.iFComplexity = FC_RECT;
    clip->object.iMode = TC_RECTANGLES;
    try {
        std::lock_guard<std::mutex> lock(g_objectMutex);
        g_clips.insert(&clip->object);
    } catch (const std::bad_alloc&) {
        delete clip;
        return nullptr;
    }
    return &clip->object;
}

extern "C" void EngDeleteClip(CLIPOBJ* pco) {
    if (!pco) return;
    {
        std::lock_guard<std::mutex> lock(g_objectMutex);
        if (!g_clips.erase(pco)) return;
    }
    // The rectangles themselves go only when no copy made by QVEng_CopyClip shares them any more.
    delete reinterpret_cast<EngineClip*>(pco);
}

namespace {

bool contains(const RECTL& outer, const RECTL& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// A region in bands is enumerated where it lies. Bands lie top to bottom
// and a band's rectangles left to right: down and right is their own
// order, up and left all of it turned round; the two other directions turn
// round either the bands or each band's rectangles, through a list of
// places.
ULONG startBandEnumeration(EngineClip& clip, ULONG iDirection) {
    const std::vector<RECTL>& rects = rectanglesOf(clip);
    clip.byBands = true;
    // For CD_LEFTUP, bandRectangle counts from the end, so no list is needed.
    clip.reversed = iDirection == CD_LEFTUP;
    clip.order.clear();
    clip.next = 0;
    // The bounds are taken once, here, so the count and the rectangles handed out agree even if
    // the driver changes rclBounds during the enumeration.
    clip.cut = clip.object.rclBounds;
    if (iDirection == CD_LEFTDOWN || iDirection == CD_RIGHTUP) {
        clip.order.reserve(rects.size());
        std::vector<std::pair<std::size_t, std::size_t>> bands;
        for (std::size_t i = 0; i < rects.size();) {
            // Bands do not overlap, so neighbours with the same top belong to one band.
            std::size_t j = i + 1;
            while (j < rects.size() && rects[j].top == rects[i].top) ++j;
            bands.emplace_back(i, j);
            i = j;
        }
        if (iDirection == CD_RIGHTUP) std::reverse(bands.begin(), bands.end());
        for (const auto& [from, to] : bands) {
            // With bands of places 0-1 and 2-4, CD_LEFTDOWN gives 1, 0, 4, 3, 2 and CD_RIGHTUP
            // gives 2, 3, 4, 0, 1.
            for (std::size_t k = 0; k < to - from; ++k)
                clip.order.push_back(static_cast<uint32_t>(iDirection == CD_RIGHTUP ? from + k : to - 1 - k));
        }
    }
    // When the bounds still hold the whole region nothing is cut away, which saves the walk.
    // Otherwise only rectangles that keep some area count, since CLIPOBJ_bEnum passes over the
    // rest.
    if (contains(clip.cut, clip.regionBounds)) return static_cast<ULONG>(rects.size());
    ULONG count = 0;
    for (const RECTL& r : rects)
        if (!isEmpty(intersect(r, clip.cut))) ++count;
    return count;
}

// The rectangle at place `k` of a band enumeration.
const RECTL& bandRectangle(const EngineClip& clip, std::size_t k) {
    const std::vector<RECTL>& rects = rectanglesOf(clip);
    const std::size_t n = rects.size();
    // The list of places goes first, then the turned order, then the order as it lies. Of 5
    // rectangles turned round, place 0 is index 4.
    return rects[!clip.order.empty() ? clip.order[k] : clip.reversed ? n - 1 - k : k];
}

}  // namespace

extern "C" ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL /*bAll*/, ULONG /*iType*/, ULONG iDirection, ULONG cLimit) {
    EngineClip* engineClip = clipOf(pco);
    if (engineClip && engineClip->banded && pco->iDComplexity == DC_COMPLEX) {
        ULONG count = 0;
        try {
            count = startBandEnumeration(*engineClip, iDirection);
        } catch (const std::bad_alloc&) {
            // No room for the list of places: the rectangles come in their
            // own order, as for CD_ANY.
            engineClip->order.clear();
            // CD_ANY builds no list, so this second try needs no memory.
            count = startBandEnumeration(*engineClip, CD_ANY);
        }
        // The enumeration is ready even when the limit is exceeded, so the caller can still fetch
        // the rectangles.
        if (cLimit && count > cLimit) return CLIPOBJ_ENUM_LIMIT_EXCEEDED;
        return count;
    }
    // Other clips get a sorted copy, already cut to the bounds. Each order below goes by top first
    // and then by left, and equal rectangles keep the order they were given in.
    std::vector<RECTL> rects = clipRectangles(pco);
    switch (iDirection) {
    case CD_RIGHTDOWN:
        std::stable_sort(rects.begin(), rects.end(), [](const RECTL& a, const RECTL& b) {
            return a.top != b.top ? a.top < b.top : a.left < b.left;
        });
        break;
    case CD_LEFTDOWN:
        std::stable_sort(rects.begin(), rects.end(), [](const RECTL& a, const RECTL& b) {
            return a.top != b.top ? a.top < b.top : a.left > b.left;
        });
        break;
    case CD_RIGHTUP:
        std::stable_sort(rects.begin(), rects.end(), [](const RECTL& a, const RECTL& b) {
            return a.top != b.top ? a.top > b.top : a.left < b.left;
        });
        break;
    case CD_LEFTUP:
        std::stable_sort(rects.begin(), rects.end(), [](const RECTL& a, const RECTL& b) {
            return a.top != b.top ? a.top > b.top : a.left > b.left;
        });
        break;
    // CD_ANY and unknown directions leave the rectangles as they were listed.
    default:
        break;
    }
    const ULONG count = static_cast<ULONG>(rects.size());
    // A driver's own clip has no record to keep the copy in: it gets the count, and CLIPOBJ_bEnum
    // answers from its bounds.
    if (engineClip) {
        engineClip->byBands = false;
        engineClip->enumeration = std::move(rects);
        engineClip->next = 0;
    }
    if (cLimit && count > cLimit) return CLIPOBJ_ENUM_LIMIT_EXCEEDED;
    return count;
}

extern "C" BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pv) {
    if (!pv || cj < sizeof(ULONG)) return FALSE;
    auto* out = reinterpret_cast<ENUMRECTS*>(pv);
    // Set before anything else can return, so that a caller who ignores the result reads no stale
    // count.
    out->c = 0;
    // This is 0 when the buffer holds less than one rectangle behind the count.
    const ULONG room = static_cast<ULONG>((cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL));
    EngineClip* clip = clipOf(pco);
    if (!clip) {
        // A clip the engine did not make: its bounds, once per call.
        if (pco && room && !isEmpty(pco->rclBounds)) {
            out->arcl[0] = pco->rclBounds;
            out->c = 1;
        }
        return FALSE;
    }
    ULONG n = 0;
    if (clip->byBands) {
        const std::size_t total = rectanglesOf(*clip).size();
        // Run before the first rectangle and after each one, so that `next` rests either on a
        // rectangle with some area or at the end. Otherwise TRUE could be answered when only
        // cut-away rectangles remain.
        auto skipEmpty = [&] {
            while (clip->next < total && isEmpty(intersect(bandRectangle(*clip, clip->next), clip->cut)))
                ++clip->next;
        };
        skipEmpty();
        while (n < room && clip->next < total) {
            out->arcl[n++] = intersect(bandRectangle(*clip, clip->next++), clip->cut);
            skipEmpty();
        }
        out->c = n;
        return clip->next < total ? TRUE : FALSE;
    }
    while (n < room && clip->next < clip->enumeration.size()) out->arcl[n++] = clip->enumeration[clip->next++];
    out->c = n;
    return clip->next < clip->enumeration.size() ? TRUE : FALSE;
}

namespace {

// One closed figure of the points (28.4) into the path, given in parts
// (records) that follow each other.
bool addFigure(PATHOBJ* ppo, std::vector<std::vector<POINTFIX>>&& parts) {
    EnginePath* path = pathOf(ppo);
    if (!path) return false;
    try {
        Figure figure;
        ULONG lines = 0;
        for (std::vector<POINTFIX>& points : parts) {
            if (points.empty()) continue;
            Record record;
            record.flags = figure.records.empty() ? PD_BEGINSUBPATH : 0;
            // The figure's very first point starts it and makes no line, and the closing line is
            // not counted, as in PATHOBJ_bCloseFigure. A square of 4 points adds 3; a second part
            // of 10 points adds 10.
            lines += static_cast<ULONG>(points.size()) - (figure.records.empty() ? 1 : 0);
            record.points = std::move(points);
            figure.records.push_back(std::move(record));
        }
        // Nothing to add counts as success, and the path gets no figure.
        if (figure.records.empty()) return true;
        figure.closed = true;
        // The figure goes in whole and last, so a failure before this leaves the path unchanged.
        path->figures.push_back(std::move(figure));
        path->object.cCurves += lines;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Beyond this many pieces and holes, a region's outline is one figure.
constexpr std::size_t kOutlineFigures = 64;

}  // namespace

extern "C" PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco) {
    // The path belongs to the caller, who ends it with EngDeletePath; the failure branches below
    // do so themselves.
    PATHOBJ* ppo = EngCreatePath();
    if (!ppo) return nullptr;
    EngineClip* clip = clipOf(pco);
    try {
        // A region in bands goes as its outline: a figure for each piece
        // of it and each hole in one (all in one when there are many),
        // rather than one for each rectangle.
        if (clip && clip->banded && pco->iDComplexity == DC_COMPLEX) {
            // When the bounds still hold the region, its own list is outlined by reference. Only a
            // narrowed clip pays for a cut copy.
            const bool whole = contains(pco->rclBounds, clip->regionBounds);
            const std::vector<RECTL> cut = whole ? std::vector<RECTL>() : clipRectangles(pco);
            engine::RegionOutline outline = engine::regionOutline(whole ? rectanglesOf(*clip) : cut, kOutlineFigures);
            // An empty outline is not an error here: the code falls through to one figure for each
            // rectangle.
            if (!outline.figures.empty()) {
                bool ok = true;
                if (outline.joined) {
                    // The vectors of a joined outline are consecutive parts of one figure, so they
                    // go in together; otherwise each vector is a figure of its own.
                    ok = addFigure(ppo, std::move(outline.figures));
                } else {
                    for (std::vector<POINTFIX>& figure : outline.figures) {
                        std::vector<std::vector<POINTFIX>> one;
                        one.push_back(std::move(figure));
                        // After a first failure no further figure is added, and the half-made path
                        // is deleted below.
                        ok = ok && addFigure(ppo, std::move(one));
                    }
                }
                if (!ok) {
                    EngDeletePath(ppo);
                    return nullptr;
                }
                return ppo;
            }
        }
        for (const RECTL& r : clipRectangles(pco)) {
            // Pixel edges in 28.4: an edge at 3 becomes 48. Four corners are enough, as addFigure
            // marks the figure closed.
            std::vector<std::vector<POINTFIX>> corners = {{{r.left * 16, r.top * 16},
                                                           {r.right * 16, r.top * 16},
                                                           {r.right * 16, r.bottom * 16},
                                                           {r.left * 16, r.bottom * 16}}};
            if (!addFigure(ppo, std::move(corners))) {
                EngDeletePath(ppo);
                return nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        EngDeletePath(ppo);
        return nullptr;
    }
    return ppo;
}

extern "C" int QVEng_SetClipRectangles(CLIPOBJ* pco, const RECTL* rects, ULONG count) {
    EngineClip* clip = clipOf(pco);
    if (!clip || (count && !rects)) return 0;
    try {
        // Copies the caller's array into a new list, so clips that share the old one keep theirs.
        // With a count of 0 the pointer may be null.
        clip->rectangles = std::make_shared<const std::vector<RECTL>>(rects, rects + count);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // These rectangles may overlap and come in any order, so the shortcuts for bands must not be
    // used on them.
    clip->banded = false;
    clip->byBands = false;
    RECTL bounds{0, 0, 0, 0};
    bool first = true;
    for (const RECTL& r : rectanglesOf(*clip)) {
        // Empty rectangles do not widen the bounds. They stay in the list and in `count`, so one
        // real and one empty rectangle still make a complex clip; clipRectangles leaves the empty
        // one out.
        if (isEmpty(r)) continue;
        if (first) {
            bounds = r;
            first = false;
            continue;
        }
        bounds.left = std::min(bounds.left, r.left);
        bounds.top = std::min(bounds.top, r.top);
        bounds.right = std::max(bounds.right, r.right);
        bounds.bottom = std::max(bounds.bottom, r.bottom);
    }
    pco->rclBounds = bounds;
    pco->iDComplexity = count > 1 ? DC_COMPLEX : DC_RECT;
    pco->iFComplexity = count > 1 ? FC_COMPLEX : FC_RECT;
    pco->iMode = TC_RECTANGLES;
    return 1;
}

extern "C" int QVEng_CopyClip(CLIPOBJ* pco, CLIPOBJ* source) {
    EngineClip* clip = clipOf(pco);
    EngineClip* from = clipOf(source);
    if (!clip || !from) return 0;
    // Copying a clip onto itself changes nothing, and an enumeration under way goes on.
    if (clip == from) return 1;
    // Only the pointer is copied. That works because a list is never written to once made: a
    // change to either clip puts a new list in its place.
    clip->rectangles = from->rectangles;
    clip->banded = from->banded;
    clip->regionBounds = from->regionBounds;
    clip->byBands = false;
    clip->enumeration = std::vector<RECTL>();
    clip->order = std::vector<uint32_t>();
    clip->next = 0;
    // Taken from the public fields, so bounds the driver has narrowed on the source carry over,
    // while regionBounds keeps the full box.
    pco->rclBounds = source->rclBounds;
    pco->iDComplexity = source->iDComplexity;
    pco->iFComplexity = source->iFComplexity;
    pco->iMode = source->iMode;
    pco->fjOptions = source->fjOptions;
    return 1;
}

// --- Brushes --------------------------------------------------------------------------------

extern "C" BRUSHOBJ* QVEng_CreateBrush(ULONG solidColor, ULONG hatch, HSURF pattern, XLATEOBJ* xlate,
                                       SURFOBJ* target, PFN_DrvRealizeBrush realize) {
    EngineBrush* brush = new (std::nothrow) EngineBrush;
    if (!brush) return nullptr;
    brush->object.iSolidColor = solidColor;
    brush->info.hatch = hatch;
    brush->info.pattern = pattern;
    // The brush only keeps these pointers and the pattern handle. QVEng_DeleteBrush does not
    // release them, so they must outlast the brush's use.
    brush->info.xlate = xlate;
    brush->info.target = target;
    brush->info.realize = realize;
    try {
        std::lock_guard<std::mutex> lock(g_objectMutex);
        g_brushes.insert(&brush->object);
    } catch (const std::bad_alloc&) {
        delete brush;
        return nullptr;
    }
    return &brush->object;
}

extern "C" void QVEng_DeleteBrush(BRUSHOBJ* pbo) {
    if (!pbo) return;
    {
        std::lock_guard<std::mutex> lock(g_objectMutex);
        if (!g_brushes.erase(pbo)) return;
    }
    EngineBrush* brush = reinterpret_cast<EngineBrush*>(pbo);
    EngFreeMem(brush->info.block);
    delete brush;
}

extern "C" uint32_t QVEng_BrushRealizations(BRUSHOBJ* pbo) {
    EngineBrush* brush = brushOf(pbo);
    return brush ? brush->info.realizations : 0;
}

extern "C" int QVEng_BrushInfo(BRUSHOBJ* pbo, ULONG* hatch, HSURF* pattern, XLATEOBJ** xlate) {
    EngineBrush* brush = brushOf(pbo);
    if (!brush) return 0;
    if (hatch) *hatch = brush->info.hatch;
    if (pattern) *pattern = brush->info.pattern;
    if (xlate) *xlate = brush->info.xlate;
    return 1;
}

extern "C" PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
    EngineBrush* brush = brushOf(pbo);
    if (!brush || cj == 0) return nullptr;
    // The new block is made before the old one goes, so a failure keeps the old. After a success,
    // pointers from an earlier call are no longer valid.
    void* block = EngAllocMem(FL_ZERO_MEMORY, cj, 0);
    if (!block) return nullptr;
    EngFreeMem(brush->info.block);
    brush->info.block = block;
    return block;
}

extern "C" PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
    if (!pbo) return nullptr;
    // A finished realization is used again without calling the driver. This also serves a driver's
    // own brush that has filled in pvRbrush itself.
    if (pbo->pvRbrush) return pbo->pvRbrush;
    EngineBrush* brush = brushOf(pbo);
    if (!brush || !brush->info.realize) return nullptr;
    // The pattern surface is locked only while the realize function runs; a brush without a
    // pattern passes null.
    SURFOBJ* pattern = brush->info.pattern ? EngLockSurface(brush->info.pattern) : nullptr;
    ++brush->info.realizations;
    const BOOL done = brush->info.realize(pbo, brush->info.target, pattern, nullptr, brush->info.xlate,
                                          brush->info.hatch);
    if (pattern) EngUnlockSurface(pattern);
    // A realize function that reports success without having allocated a block counts as failed.
    // pvRbrush then stays null, so the next call tries again.
    if (!done || !brush->info.block) {
        EngFreeMem(brush->info.block);
        brush->info.block = nullptr;
        return nullptr;
    }
    pbo->pvRbrush = brush->info.block;
    return pbo->pvRbrush;
}

extern "C" ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
    if (!pbo) return 0xFFFFFFFF;
    // 0xFFFFFFFF in iSolidColor marks a brush that is not solid. The same value as a result means
    // that there is no single colour to give.
    if (pbo->iSolidColor != 0xFFFFFFFF) return pbo->iSolidColor;
    return engine::patternColour(pbo);
}

// --- Colour translation ---------------------------------------------------------------------

extern "C" ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
    if (!pxlo) return iColor;
    // The table goes before the trivial flag. With 2 entries, colour 5 lies past the table and
    // comes back as 5 if the translation is trivial, otherwise as 0.
    if (pxlo->pulXlate && iColor < pxlo->cEntries) return pxlo->pulXlate[iColor];
    if (pxlo->flXlate & XO_TRIVIAL) return iColor;
    return 0;
}

// Gives the translation's own table, not a copy.
extern "C" ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo) { return pxlo ? pxlo->pulXlate : nullptr; }

extern "C" int32_t QVEng_LiveDrawingObjects(void) {
    // One lock covers the three sizes, so the sum belongs to a single moment.
    std::lock_guard<std::mutex> lock(g_objectMutex);
    return static_cast<int32_t>(g_paths.size() + g_clips.size() + g_brushes.size());
}
