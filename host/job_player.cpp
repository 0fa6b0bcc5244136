#include "job_player.h"

#include "spool_folder.h"

#include "job_session.h"

#include "engine/testing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

template <class F>
bool takeEntry(const DriverModule& module, ULONG index, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(module.entry(index));
    if (!out) error = std::string("the driver's table has no ") + name;
    return out != nullptr;
}

// The engine's usual mix: copy the pen or brush (R2_COPYPEN both ways).
constexpr MIX kCopyPen = 0x0D0D;
constexpr FIX kFixOne = 16;
constexpr int32_t kLevels = 255;
constexpr int32_t kHalfLevel = 128;
constexpr ULONG kGrayOfLevel = 0x010101;
constexpr ROP4 kSourceCopy = 0xCCCC;

// An engine path of a rectangle or of path operations moved by minus
// `offset`; null when the engine had no memory.
PATHOBJ* pathOf(const job::Rect* rect, const std::vector<job::PathSegment>* segments, POINTL offset) {
    auto fixOf = [offset](int32_t x, int32_t y) {
        return POINTFIX{(x - offset.x) * kFixOne, (y - offset.y) * kFixOne};
    };
    PATHOBJ* ppo = EngCreatePath();
    if (!ppo) return nullptr;
    bool ok = true;
    if (rect) {
        const int32_t r = rect->x + rect->width, b = rect->y + rect->height;
        POINTFIX corners[3] = {fixOf(r, rect->y), fixOf(r, b), fixOf(rect->x, b)};
        ok = PATHOBJ_bMoveTo(ppo, fixOf(rect->x, rect->y)) && PATHOBJ_bPolyLineTo(ppo, corners, 3) &&
             PATHOBJ_bCloseFigure(ppo);
    } else if (segments) {
        for (const job::PathSegment& segment : *segments) {
            const int32_t* p = segment.points;
            switch (segment.op) {
            case job::PathSegment::Op::Move: ok = PATHOBJ_bMoveTo(ppo, fixOf(p[0], p[1])); break;
            case job::PathSegment::Op::Line: {
                POINTFIX to = fixOf(p[0], p[1]);
                ok = PATHOBJ_bPolyLineTo(ppo, &to, 1);
                break;
            }
            case job::PathSegment::Op::Bezier: {
                POINTFIX curve[3] = {fixOf(p[0], p[1]), fixOf(p[2], p[3]), fixOf(p[4], p[5])};
                ok = PATHOBJ_bPolyBezierTo(ppo, curve, 3);
                break;
            }
            case job::PathSegment::Op::Close: ok = PATHOBJ_bCloseFigure(ppo); break;
            }
            if (!ok) break;
        }
    }
    if (!ok) {
        EngDeletePath(ppo);
        return nullptr;
    }
    return ppo;
}

// The path's figures each closed, as an application's call to stroke and
// fill a path closes its open figures before the path reaches the driver.
std::vector<job::PathSegment> closedFigures(const std::vector<job::PathSegment>& segments) {
    std::vector<job::PathSegment> out;
    job::PathSegment close;
    close.op = job::PathSegment::Op::Close;
    bool open = false;
    for (const job::PathSegment& segment : segments) {
        if (segment.op == job::PathSegment::Op::Move && open) out.push_back(close);
        out.push_back(segment);
        if (segment.op != job::PathSegment::Op::Move) open = segment.op != job::PathSegment::Op::Close;
    }
    if (open) out.push_back(close);
    return out;
}

}  // namespace

bool DdiEntries::take(const DriverModule& module, std::string& error) {
    return takeEntry(module, INDEX_DrvEnablePDEV, "DrvEnablePDEV", enablePDEV, error) &&
           takeEntry(module, INDEX_DrvCompletePDEV, "DrvCompletePDEV", completePDEV, error) &&
           takeEntry(module, INDEX_DrvResetPDEV, "DrvResetPDEV", resetPDEV, error) &&
           takeEntry(module, INDEX_DrvEnableSurface, "DrvEnableSurface", enableSurface, error) &&
           takeEntry(module, INDEX_DrvStartDoc, "DrvStartDoc", startDoc, error) &&
           takeEntry(module, INDEX_DrvStartPage, "DrvStartPage", startPage, error) &&
           takeEntry(module, INDEX_DrvSendPage, "DrvSendPage", sendPage, error) &&
           takeEntry(module, INDEX_DrvEndDoc, "DrvEndDoc", endDoc, error) &&
           takeEntry(module, INDEX_DrvStrokePath, "DrvStrokePath", strokePath, error) &&
           takeEntry(module, INDEX_DrvFillPath, "DrvFillPath", fillPath, error) &&
           takeEntry(module, INDEX_DrvStrokeAndFillPath, "DrvStrokeAndFillPath", strokeAndFillPath, error) &&
           takeEntry(module, INDEX_DrvBitBlt, "DrvBitBlt", bitBlt, error) &&
           takeEntry(module, INDEX_DrvStretchBlt, "DrvStretchBlt", stretchBlt, error) &&
           takeEntry(module, INDEX_DrvStartBanding, "DrvStartBanding", startBanding, error) &&
           takeEntry(module, INDEX_DrvNextBand, "DrvNextBand", nextBand, error) &&
           takeEntry(module, INDEX_DrvDisableSurface, "DrvDisableSurface", disableSurface, error) &&
           takeEntry(module, INDEX_DrvDisablePDEV, "DrvDisablePDEV", disablePDEV, error) &&
           takeEntry(module, INDEX_DrvEscape, "DrvEscape", escape, error) &&
           takeEntry(module, INDEX_DrvTextOut, "DrvTextOut", textOut, error) &&
           takeEntry(module, INDEX_DrvDestroyFont, "DrvDestroyFont", destroyFont, error) &&
           takeEntry(module, INDEX_DrvRealizeBrush, "DrvRealizeBrush", realizeBrush, error);
}

JobPlayer::~JobPlayer() { close(); }

bool JobPlayer::open(const std::string& modulePath, std::string& error) {
    close();
    if (!module_.load(modulePath, error)) return false;
    if (!module_.enable(kHostEngineVersion, error) || !ddi_.take(module_, error)) {
        close();
        return false;
    }
    open_ = true;
    modulePath_ = modulePath;
    return true;
}

void JobPlayer::close() {
    module_.unload();
    ddi_ = DdiEntries{};
    open_ = false;
    modulePath_.clear();
}

JobReport JobPlayer::play(const job::JobDescription& job, const std::string& printerName,
                          const std::string& outputPath) {
    // The description's statements, a page at a time, as a reader gives them.
    std::size_t at = 0;
    auto next = [&](std::vector<job::Statement>& chunk, std::string&) {
        chunk.clear();
        while (at < job.statements.size()) {
            chunk.push_back(job.statements[at++]);
            const job::Body& body = chunk.back().body;
            if (std::holds_alternative<job::PageEnd>(body) || std::holds_alternative<job::Abort>(body)) break;
        }
        return true;
    };
    return playChunks(next, &job.statements, job.source, printerName, outputPath);
}

JobReport JobPlayer::play(job::JobReader& reader, const std::string& printerName, const std::string& outputPath) {
    auto next = [&](std::vector<job::Statement>& chunk, std::string& error) { return reader.next(chunk, error); };
    return playChunks(next, nullptr, reader.path(), printerName, outputPath, &reader);
}

JobReport JobPlayer::playChunks(const NextChunk& nextChunk, const std::vector<job::Statement>* whole,
                                const std::string& source, const std::string& printerName,
                                const std::string& outputPath, const job::JobReader* checked) {
    JobSession session(open_ ? &ddi_ : nullptr, nextJobId_, keepFailedStreams_, nextChunk, whole, source,
                       printerName, outputPath);
    session.setModulePath(modulePath_);
    if (checked) {
        session.setPrinterAsks(checked->asks());
        session.setImageFiles(checked->imageFiles());
        session.setFontFamilies(checked->fontFamilies());
    }
    return session.play();
}

ULONG grayColor(int32_t percent, ULONG colorFormat) { return paintColor(percent, job::Rgb{}, colorFormat); }

ULONG paintRgb(int32_t percent, const job::Rgb& rgb) {
    if (rgb.set) return ULONG{rgb.red} << 16 | ULONG{rgb.green} << 8 | rgb.blue;
    percent = std::clamp(percent, 0, job::kMaxGrayPercent);
    const int32_t level = (kLevels * (job::kMaxGrayPercent - percent) + job::kMaxGrayPercent / 2) / job::kMaxGrayPercent;
    return static_cast<ULONG>(level) * kGrayOfLevel;
}

ULONG inColorFormat(ULONG rgb, ULONG colorFormat) {
    if (colorFormat != BMF_1BPP && colorFormat != BMF_8BPP) return rgb;
    const uint8_t level = image::grayOf(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                        static_cast<uint8_t>(rgb));
    if (colorFormat == BMF_8BPP) return level;
    return level >= kHalfLevel ? 1 : 0;
}

ULONG paintColor(int32_t percent, const job::Rgb& rgb, ULONG colorFormat) {
    return inColorFormat(paintRgb(percent, rgb), colorFormat);
}

namespace {

// The page in the band's coordinates (when the page is banded).
RECTL pageBounds(const DrawingTarget& target) {
    if (!target.surface) return RECTL{0, 0, 0, 0};
    return RECTL{-target.offset.x, -target.offset.y, target.surface->sizlBitmap.cx - target.offset.x,
                 target.surface->sizlBitmap.cy - target.offset.y};
}

// Whether the engine would draw anything under the clip: not when it is
// empty (a clip outside the page).
bool clipHasRoom(const CLIPOBJ* pco) {
    return pco->iDComplexity == DC_TRIVIAL ||
           (pco->rclBounds.left < pco->rclBounds.right && pco->rclBounds.top < pco->rclBounds.bottom);
}

}  // namespace

ClipRegion setClipRegion(CLIPOBJ* pco, const DrawingTarget& target, const job::Clip& clip) {
    PATHOBJ* ppo = pathOf(nullptr, &clip.segments, target.offset);
    if (!ppo) return ClipRegion::NoMemory;
    // Only what lies on the surface: the engine cuts a clip to it.
    RECTL page = pageBounds(target);
    const int made = QVEng_SetClipPathWithin(pco, ppo, clip.winding ? TRUE : FALSE, &page, kMaxClipRectangles);
    EngDeletePath(ppo);
    return made == 1 ? ClipRegion::Made : made < 0 ? ClipRegion::TooComplex : ClipRegion::NoMemory;
}

CLIPOBJ* makeClip(const DrawingTarget& target, const RECTL* drawn) {
    CLIPOBJ* pco = EngCreateClip();
    if (!pco) return nullptr;
    const RECTL page = pageBounds(target);
    pco->iDComplexity = DC_TRIVIAL;
    pco->rclBounds = page;
    const job::Clip* clip = target.clip;
    if (!clip || clip->kind == job::Clip::Kind::Page) {
        const bool within = !drawn || (drawn->left >= page.left && drawn->top >= page.top &&
                                       drawn->right <= page.right && drawn->bottom <= page.bottom);
        if (!within && !QVEng_SetClipRectangles(pco, &page, 1)) {
            EngDeleteClip(pco);
            return nullptr;
        }
        return pco;
    }
    bool ok = false;
    if (clip->kind == job::Clip::Kind::Rectangles) {
        // The engine cuts a clip to the surface.
        std::vector<RECTL> rects;
        for (const auto& r : clip->rectangles) {
            const RECTL cut{std::max(r[0] - target.offset.x, page.left), std::max(r[1] - target.offset.y, page.top),
                            std::min(r[0] + r[2] - target.offset.x, page.right),
                            std::min(r[1] + r[3] - target.offset.y, page.bottom)};
            if (cut.left < cut.right && cut.top < cut.bottom) rects.push_back(cut);
        }
        ok = QVEng_SetClipRectangles(pco, rects.data(), static_cast<ULONG>(rects.size())) != 0;
    } else if (target.clipRegion) {
        // Made once for the statement: lent to each drawing.
        ok = QVEng_CopyClip(pco, target.clipRegion) != 0;
    } else {
        ok = setClipRegion(pco, target, *clip) == ClipRegion::Made;
    }
    if (!ok) {
        EngDeleteClip(pco);
        return nullptr;
    }
    return pco;
}

namespace {

// An image statement as the engine sends a bitmap: a bitmap of the image's
// pixels blitted (source copy) with a translation into the surface's
// colours to the image's place, or stretched there when the statement
// gives another size.
BOOL sendImage(const DdiEntries& ddi, const DrawingTarget& target, const job::Image& im, const image::Pixels& given,
               std::string& call) {
    if (given.width <= 0 || given.height <= 0) return TRUE;
    const int32_t width = im.drawWidth > 0 ? im.drawWidth : given.width;
    const int32_t height = im.drawHeight > 0 ? im.drawHeight : given.height;
    // A mirrored image goes as a stretch whose destination is turned.
    const bool stretch = width != given.width || height != given.height || im.mirror != job::Mirror::None;
    if (stretch ? !(target.hooks & HOOK_STRETCHBLT) || !ddi.stretchBlt : !(target.hooks & HOOK_BITBLT) || !ddi.bitBlt)
        return TRUE;
    call = stretch ? "StretchBlt" : "BitBlt";
    // Colour stays colour only on a colour surface.
    const bool colour = given.bits == 24 && target.colorFormat == BMF_24BPP;
    const image::Pixels gray = given.bits == 24 && !colour ? image::toGray(given) : image::Pixels();
    const image::Pixels& pixels = given.bits == 24 && !colour ? gray : given;
    if (pixels.data.empty()) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const ULONG format = pixels.bits == 1 ? BMF_1BPP : pixels.bits == 8 ? BMF_8BPP : BMF_24BPP;
    // The bitmap lends the decoded rows rather than copying them: a blit
    // only reads its source, and a picture can be tens of megabytes.
    HBITMAP handle = EngCreateBitmap(SIZEL{pixels.width, pixels.height}, static_cast<LONG>(pixels.stride), format,
                                     BMF_TOPDOWN, const_cast<uint8_t*>(pixels.data.data()));
    SURFOBJ* source = handle ? EngLockSurface(reinterpret_cast<HSURF>(handle)) : nullptr;
    const RECTL drawn{im.x - target.offset.x, im.y - target.offset.y, im.x - target.offset.x + width,
                      im.y - target.offset.y + height};
    CLIPOBJ* pco = source ? makeClip(target, &drawn) : nullptr;
    if (!pco) {
        if (source) EngUnlockSurface(source);
        if (handle) EngDeleteSurface(reinterpret_cast<HSURF>(handle));
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!clipHasRoom(pco)) {
        // The engine draws nothing outside its clip.
        EngDeleteClip(pco);
        EngUnlockSurface(source);
        EngDeleteSurface(reinterpret_cast<HSURF>(handle));
        call.clear();
        return TRUE;
    }
    // The translation gives each source index its colour in the surface's
    // format; 24-bit colour goes as it is. A 1-bit surface has no grays:
    // there the translation gives colours, which the engine halftones.
    std::vector<ULONG> table;
    XLATEOBJ xlate{};
    const bool halftoned = target.colorFormat == BMF_1BPP;
    xlate.iSrcType = pixels.bits == 24 ? PAL_BGR : PAL_INDEXED;
    xlate.iDstType = target.colorFormat == BMF_24BPP || halftoned ? PAL_BGR : PAL_INDEXED;
    if (pixels.bits == 24) {
        xlate.flXlate = XO_TRIVIAL;
    } else {
        const int entries = pixels.bits == 1 ? 2 : 256;
        for (int i = 0; i < entries; ++i) {
            // A PBM bit 1 is black.
            const int32_t level = pixels.bits == 1 ? (i ? 0 : kLevels) : i;
            table.push_back(target.colorFormat == BMF_8BPP ? static_cast<ULONG>(level)
                                                           : static_cast<ULONG>(level) * kGrayOfLevel);
        }
        xlate.flXlate = XO_TABLE;
        xlate.cEntries = static_cast<ULONG>(table.size());
        xlate.pulXlate = table.data();
    }
    RECTL place{im.x - target.offset.x, im.y - target.offset.y, im.x - target.offset.x + width,
                im.y - target.offset.y + height};
    if (im.mirror == job::Mirror::X || im.mirror == job::Mirror::XY) std::swap(place.left, place.right);
    if (im.mirror == job::Mirror::Y || im.mirror == job::Mirror::XY) std::swap(place.top, place.bottom);
    POINTL from{0, 0};
    RECTL whole{0, 0, pixels.width, pixels.height};
    // The halftone cell is anchored at the page's origin: the bands join.
    POINTL halftone{-target.offset.x, -target.offset.y};
    const BOOL result = stretch ? ddi.stretchBlt(target.surface, source, nullptr, pco, &xlate, nullptr, &halftone,
                                                 &place, &whole, nullptr, HALFTONE)
                                : ddi.bitBlt(target.surface, source, nullptr, pco, &xlate, &place, &from, nullptr,
                                             nullptr, nullptr, kSourceCopy);
    EngDeleteClip(pco);
    EngUnlockSurface(source);
    EngDeleteSurface(reinterpret_cast<HSURF>(handle));
    return result;
}

// The solid brush of a gray level or colour (0x00RRGGBB). A colour other
// than black and white has no solid colour on a 1-bit surface: its brush is
// a pattern of that one colour, which the engine halftones into the surface.
class GrayBrush {
public:
    GrayBrush(ULONG rgb, const DrawingTarget& target) {
        solid_.iSolidColor = inColorFormat(rgb, target.colorFormat);
        const ULONG white = grayColor(0, BMF_24BPP);
        const ULONG gray = rgb;
        if (target.colorFormat != BMF_1BPP || gray == 0 || gray == white) return;
        halftoned_ = true;
        bitmap_ = EngCreateBitmap(SIZEL{1, 1}, kPatternStride, BMF_24BPP, BMF_TOPDOWN, nullptr);
        SURFOBJ* pattern = bitmap_ ? EngLockSurface(reinterpret_cast<HSURF>(bitmap_)) : nullptr;
        if (!pattern) return;
        if (pattern->pvScan0 && pattern->cjBits >= 3) {
            auto* pixel = static_cast<uint8_t*>(pattern->pvScan0);
            for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>(gray >> (8 * i));
            xlate_.flXlate = XO_TRIVIAL;
            xlate_.iSrcType = PAL_BGR;
            xlate_.iDstType = PAL_BGR;
            pattern_ = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, reinterpret_cast<HSURF>(bitmap_), &xlate_,
                                         target.surface, nullptr);
        }
        EngUnlockSurface(pattern);
    }
    ~GrayBrush() {
        QVEng_DeleteBrush(pattern_);
        if (bitmap_) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
    }
    GrayBrush(const GrayBrush&) = delete;
    GrayBrush& operator=(const GrayBrush&) = delete;

    // Null when the halftone brush could not be made (out of memory).
    BRUSHOBJ* brush() { return halftoned_ ? pattern_ : &solid_; }

private:
    static constexpr LONG kPatternStride = 4;
    BRUSHOBJ solid_{};
    bool halftoned_ = false;
    HBITMAP bitmap_ = nullptr;
    XLATEOBJ xlate_{};
    BRUSHOBJ* pattern_ = nullptr;
};

// A hatch brush: the engine's hatch of the style, its lines in the gray
// level or colour (0x00RRGGBB) on white (a 1-bit surface takes colours,
// which the engine halftones), realized by the driver when it asks.
class HatchBrush {
public:
    HatchBrush(job::Hatch hatch, ULONG rgb, const DrawingTarget& target, PFN_DrvRealizeBrush realize) {
        if (hatch == job::Hatch::None) return;
        const ULONG format = target.colorFormat == BMF_1BPP ? BMF_24BPP : target.colorFormat;
        table_[0] = inColorFormat(rgb, format);
        table_[1] = grayColor(0, format);
        xlate_.flXlate = XO_TABLE;
        xlate_.iSrcType = PAL_INDEXED;
        xlate_.iDstType = format == BMF_8BPP ? PAL_INDEXED : PAL_BGR;
        xlate_.cEntries = 2;
        xlate_.pulXlate = table_;
        brush_ = QVEng_CreateBrush(0xFFFFFFFF, static_cast<ULONG>(hatch), nullptr, &xlate_, target.surface, realize);
    }
    ~HatchBrush() { QVEng_DeleteBrush(brush_); }
    HatchBrush(const HatchBrush&) = delete;
    HatchBrush& operator=(const HatchBrush&) = delete;

    // Null when it could not be made (out of memory).
    BRUSHOBJ* brush() { return brush_; }

private:
    ULONG table_[2] = {};
    XLATEOBJ xlate_{};
    BRUSHOBJ* brush_ = nullptr;
};

// A pattern brush (job::Pattern): a bitmap of the pattern's size and depth
// whose pixels ramp from the colour (0x00RRGGBB) to white along the
// diagonal, realized by the driver when it asks. Indexed pixels (1, 4, 8
// bits) go through a table into the surface's colours as a hatch's do;
// 24 and 32-bit pixels are colours, grey ones on a surface without colour
// (the engine takes their low byte as a grey index there).
class PatternBrush {
public:
    PatternBrush(const job::Pattern& pattern, ULONG rgb, const DrawingTarget& target, PFN_DrvRealizeBrush realize) {
        if (!pattern.set()) return;
        const ULONG bitmapFormat = pattern.bits == 1   ? BMF_1BPP
                                   : pattern.bits == 4 ? BMF_4BPP
                                   : pattern.bits == 8 ? BMF_8BPP
                                   : pattern.bits == 24 ? BMF_24BPP
                                                        : BMF_32BPP;
        bitmap_ = EngCreateBitmap(SIZEL{pattern.width, pattern.height}, 0, bitmapFormat, BMF_TOPDOWN, nullptr);
        SURFOBJ* bits = bitmap_ ? EngLockSurface(reinterpret_cast<HSURF>(bitmap_)) : nullptr;
        if (!bits) return;
        const bool colour = target.colorFormat == BMF_24BPP || target.colorFormat == BMF_1BPP;
        const ULONG format = target.colorFormat == BMF_1BPP ? BMF_24BPP : target.colorFormat;
        // The ramp's steps: the colour, lighter and lighter, white.
        ULONG steps[kSteps];
        for (int k = 0; k < kSteps; ++k) {
            ULONG blended = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const ULONG level = (rgb >> shift) & 0xFF;
                blended |= (level + (kLevels - level) * k / (kSteps - 1)) << shift;
            }
            steps[k] = colour ? blended : inColorFormat(blended, BMF_8BPP) * kGrayOfLevel;
        }
        auto* row = static_cast<uint8_t*>(bits->pvScan0);
        for (LONG y = 0; y < pattern.height; ++y, row += bits->lDelta) {
            for (LONG x = 0; x < pattern.width; ++x) {
                const int step = static_cast<int>((x + y) % kSteps);
                switch (pattern.bits) {
                case 1:
                    if (step >= kSteps / 2) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    break;
                case 4: row[x / 2] |= static_cast<uint8_t>(x % 2 ? step : step << 4); break;
                case 8: row[x] = static_cast<uint8_t>(step); break;
                default: {
                    const int size = pattern.bits / 8;
                    for (int c = 0; c < 3; ++c) row[x * size + c] = static_cast<uint8_t>(steps[step] >> (8 * c));
                    if (size == 4) row[x * 4 + 3] = 0;
                }
                }
            }
        }
        EngUnlockSurface(bits);
        if (pattern.bits <= 8) {
            // Index 0 is the colour, 1 white at one bit a pixel; the ramp's
            // steps at more.
            table_.assign(std::size_t{1} << pattern.bits, inColorFormat(steps[kSteps - 1], format));
            if (pattern.bits == 1) table_[0] = inColorFormat(steps[0], format);
            else
                for (int k = 0; k < kSteps; ++k) table_[k] = inColorFormat(steps[k], format);
            xlate_.flXlate = XO_TABLE;
            xlate_.iSrcType = PAL_INDEXED;
            xlate_.cEntries = static_cast<ULONG>(table_.size());
            xlate_.pulXlate = table_.data();
        } else {
            xlate_.flXlate = XO_TRIVIAL;
            xlate_.iSrcType = PAL_BGR;
        }
        xlate_.iDstType = format == BMF_8BPP ? PAL_INDEXED : PAL_BGR;
        brush_ = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, reinterpret_cast<HSURF>(bitmap_), &xlate_, target.surface,
                                   realize);
    }
    ~PatternBrush() {
        QVEng_DeleteBrush(brush_);
        if (bitmap_) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
    }
    PatternBrush(const PatternBrush&) = delete;
    PatternBrush& operator=(const PatternBrush&) = delete;

    // Null when it could not be made (out of memory).
    BRUSHOBJ* brush() { return brush_; }

private:
    static constexpr int kSteps = 8;
    HBITMAP bitmap_ = nullptr;
    std::vector<ULONG> table_;
    XLATEOBJ xlate_{};
    BRUSHOBJ* brush_ = nullptr;
};

// A text statement as the engine draws a string: DrvTextOut of an engine
// string in the job's font object of the statement's family and size, its
// first character's origin at the statement's place, drawn in a brush of
// the statement's colour (black when it gives none) over a transparent
// background (no opaque or extra rectangles). The brush is the fills' own:
// on a 1-bit page a grey or a colour is halftoned as a fill of it is, not
// taken as the nearer of black and white (light text was lost, dark
// text black).
BOOL sendText(const DdiEntries& ddi, const DrawingTarget& target, const job::Text& text, std::string& call) {
    std::u16string units;
    if (!job::utf8ToUtf16(text.text, units) || units.empty()) return TRUE;
    call = "TextOut";
    FONTOBJ* pfo = target.fonts->font(text.font, text.size, target.dpiX, target.dpiY);
    if (!pfo) return FALSE;  // the engine's error is set
    STROBJ* pstro =
        QVEng_CreateString(pfo, reinterpret_cast<const WCHAR*>(units.data()), static_cast<ULONG>(units.size()),
                           POINTL{text.x - target.offset.x, text.y - target.offset.y}, 0, 0);
    CLIPOBJ* pco = pstro ? makeClip(target, &pstro->rclBkGround) : nullptr;
    if (!pco) {
        QVEng_DeleteString(pstro);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!clipHasRoom(pco)) {
        EngDeleteClip(pco);
        QVEng_DeleteString(pstro);
        call.clear();
        return TRUE;
    }
    GrayBrush fore(paintRgb(job::kBlackPercent, text.rgb), target);
    if (!fore.brush()) {
        EngDeleteClip(pco);
        QVEng_DeleteString(pstro);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    BRUSHOBJ opaque{};
    opaque.iSolidColor = grayColor(0, target.colorFormat);
    // Brushes are anchored at the page's origin: the bands join.
    POINTL origin{-target.offset.x, -target.offset.y};
    const BOOL result =
        ddi.textOut(target.surface, pstro, pfo, pco, nullptr, nullptr, fore.brush(), &opaque, &origin, kCopyPen);
    EngDeleteClip(pco);
    QVEng_DeleteString(pstro);
    return result;
}

}  // namespace

BOOL sendDrawing(const DdiEntries& ddi, const DrawingTarget& target, const job::Body& body, std::string& call) {
    call.clear();
    if (const auto* im = std::get_if<job::Image>(&body)) {
        if (!target.images) return TRUE;
        const auto found = target.images->find(im->file);
        if (found == target.images->end()) return TRUE;
        return sendImage(ddi, target, *im, found->second, call);
    }
    if (const auto* text = std::get_if<job::Text>(&body)) {
        if (!target.fonts || !(target.hooks & HOOK_TEXTOUT) || !ddi.textOut) return TRUE;
        return sendText(ddi, target, *text, call);
    }
    const auto* rect = std::get_if<job::Rect>(&body);
    const auto* path = std::get_if<job::Path>(&body);
    if (!rect && !path) return TRUE;
    const bool stroke = path && path->paint == job::Paint::Stroke;
    const bool outlined = path && !stroke && path->outline.on;
    if (outlined) {
        std::vector<job::PathSegment> closed = closedFigures(path->segments);
        if (closed.size() != path->segments.size()) {
            job::Path whole = *path;
            whole.segments = std::move(closed);
            return sendDrawing(ddi, target, job::Body{std::move(whole)}, call);
        }
    }
    if (outlined && !((target.hooks & HOOK_STROKEANDFILLPATH) && ddi.strokeAndFillPath)) {
        // A surface that does not take the two together is given the fill
        // and then the stroke, as the engine does.
        job::Path fill = *path, line = *path;
        fill.outline.on = line.outline.on = false;
        line.paint = job::Paint::Stroke;
        line.gray = path->outline.gray;
        line.rgb = path->outline.rgb;
        line.hatch = job::Hatch::None;
        line.pattern = path->outline.pattern;
        if (!sendDrawing(ddi, target, job::Body{fill}, call)) return FALSE;
        return sendDrawing(ddi, target, job::Body{line}, call);
    }
    const FLONG hook = outlined ? HOOK_STROKEANDFILLPATH : stroke ? HOOK_STROKEPATH : HOOK_FILLPATH;
    if (!(target.hooks & hook) || !(stroke ? ddi.strokePath != nullptr : ddi.fillPath != nullptr)) return TRUE;
    call = outlined ? "StrokeAndFillPath" : stroke ? "StrokePath" : "FillPath";

    PATHOBJ* ppo = pathOf(rect, path ? &path->segments : nullptr, target.offset);
    // The bounds of what the call draws: the path's, widened for a stroke
    // by as much as its pen may reach past a point (a miter's length at a
    // corner).
    RECTL drawn{0, 0, 0, 0};
    if (ppo) {
        RECTFX box{};
        PATHOBJ_vGetBounds(ppo, &box);
        LONG reach = 0;
        if (stroke || outlined) {
            const double half = std::max(1, path->pen.width) / 2.0;
            const double miter = path->pen.join == job::Join::Miter ? std::max(1, path->pen.miterLimit) : 1;
            reach = static_cast<LONG>(std::ceil(half * miter)) + 1;
        }
        drawn = RECTL{(box.xLeft >> 4) - reach, (box.yTop >> 4) - reach, ((box.xRight + 15) >> 4) + reach,
                      ((box.yBottom + 15) >> 4) + reach};
    }
    CLIPOBJ* pco = makeClip(target, ppo ? &drawn : nullptr);
    if (!ppo || !pco) {
        EngDeletePath(ppo);
        if (pco) EngDeleteClip(pco);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!clipHasRoom(pco)) {
        // The engine draws nothing outside its clip.
        EngDeleteClip(pco);
        EngDeletePath(ppo);
        call.clear();
        return TRUE;
    }
    const ULONG colour = rect ? paintRgb(rect->gray, rect->rgb) : paintRgb(path->gray, path->rgb);
    const job::Hatch hatch = rect ? rect->hatch : stroke ? job::Hatch::None : path->hatch;
    const job::Pattern& pattern = rect ? rect->pattern : path->pattern;
    GrayBrush gray(colour, target);
    HatchBrush hatched(hatch, colour, target, ddi.realizeBrush);
    PatternBrush patterned(pattern, colour, target, ddi.realizeBrush);
    BRUSHOBJ* brush = pattern.set() ? patterned.brush() : hatch == job::Hatch::None ? gray.brush() : hatched.brush();
    if (!brush) {
        EngDeleteClip(pco);
        EngDeletePath(ppo);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Patterns are anchored at the page's origin: the bands join.
    POINTL origin{-target.offset.x, -target.offset.y};
    const ULONG outlineColour = outlined ? paintRgb(path->outline.gray, path->outline.rgb) : 0;
    GrayBrush outlineGray(outlineColour, target);
    PatternBrush outlinePattern(outlined ? path->outline.pattern : job::Pattern{}, outlineColour, target,
                                ddi.realizeBrush);
    BRUSHOBJ* outline = outlined && path->outline.pattern.set() ? outlinePattern.brush() : outlineGray.brush();
    if (outlined && !outline) {
        EngDeleteClip(pco);
        EngDeletePath(ppo);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    BOOL result;
    if (stroke || outlined) {
        const job::Pen& pen = path->pen;
        LINEATTRS line{};
        std::vector<FLOAT_LONG> style(pen.dashes.size());
        if (pen.width == 0) {
            // The cosmetic pen: one pixel wide, its dashes in style units.
            line.fl = 0;
            line.elWidth.l = 1;
            for (std::size_t k = 0; k < style.size(); ++k) style[k].l = pen.dashes[k];
        } else {
            line.fl = LA_GEOMETRIC;
            line.elWidth.e = static_cast<FLOATL>(pen.width);
            for (std::size_t k = 0; k < style.size(); ++k) style[k].e = static_cast<FLOATL>(pen.dashes[k]);
        }
        line.iJoin = pen.join == job::Join::Round ? JOIN_ROUND : pen.join == job::Join::Bevel ? JOIN_BEVEL : JOIN_MITER;
        line.iEndCap = pen.cap == job::Cap::Round    ? ENDCAP_ROUND
                       : pen.cap == job::Cap::Square ? ENDCAP_SQUARE
                                                     : ENDCAP_BUTT;
        line.eMiterLimit = static_cast<FLOATL>(pen.miterLimit);
        line.cstyle = static_cast<ULONG>(style.size());
        line.pstyle = style.empty() ? nullptr : style.data();
        if (outlined) {
            const FLONG mode = path->winding ? FP_WINDINGMODE : FP_ALTERNATEMODE;
            result = ddi.strokeAndFillPath(target.surface, ppo, pco, nullptr, outline, &line, brush, &origin,
                                           kCopyPen, mode);
        } else {
            result = ddi.strokePath(target.surface, ppo, pco, nullptr, brush, &origin, &line, kCopyPen);
        }
    } else {
        const FLONG mode = path && path->winding ? FP_WINDINGMODE : FP_ALTERNATEMODE;
        result = ddi.fillPath(target.surface, ppo, pco, brush, &origin, kCopyPen, mode);
    }
    EngDeleteClip(pco);
    EngDeletePath(ppo);
    return result;
}

std::string storeFolderName() {
    std::error_code ec;
    const fs::path full = fs::absolute(QVEng_StoreDirectory(), ec);
    return (ec ? fs::path(QVEng_StoreDirectory()) : full.lexically_normal()).string();
}

std::vector<std::string> storePrinters() {
    std::vector<std::string> names;
    std::error_code ec;
    const fs::path store(QVEng_StoreDirectory());
    fs::directory_iterator it(store, ec), end;
    // A store that could not be read for want of descriptors is not empty.
    if (ec) spool::noteOpenFailure(ec.value());
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (!it->is_directory(ignored) || !fs::is_regular_file(it->path() / kPrinterValuesFile, ignored)) continue;
        const std::string name = it->path().filename().string();
        if (QVEng_IsValidPrinterName(name.c_str())) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
