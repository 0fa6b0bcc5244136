#include "winnt/band_manager.h"

#include <algorithm>
#include <cstring>

#include "winnt/device_nt.h"

using namespace winnt;

namespace {

constexpr ROP4 kSourceAndDestination = 0x8888;
constexpr ULONG kGrayLevels = 256;
constexpr ULONG kGrayStep = 0x010101;
constexpr ULONG kMonoTable[2] = {0x000000, 0xFFFFFF};

uint64_t strideOf(LONG bits, LONG cx) { return ((uint64_t(bits) * uint64_t(std::max<LONG>(cx, 0)) + 31) / 32) * 4; }

LONG scaled(LONG v, float s) {
    FLOATOBJ f;
    FLOATOBJ_SetLong(&f, v);
    FLOATOBJ_MulFloat(&f, s);
    return FLOATOBJ_GetLong(&f);
}

bool isEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

LONG GBandManager::bitsOfFormat(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_24BPP: return 24;
    default: return 0;
    }
}

ULONG GBandManager::whiteOf(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 7;
    case BMF_8BPP: return 255;
    case BMF_24BPP: return 0xFFFFFF;
    default: return 0xFFFFFFFF;
    }
}

GBandManager::~GBandManager() {
    releaseCallState();
    deleteBandBitmap();
}

void GBandManager::setUp(GDeviceNT* device, HDEV engineDevice, SIZEL pageSize, ULONG format, int wholePage) {
    if (pageSize.cx != pageSize_.cx || pageSize.cy != pageSize_.cy || format != format_) deleteBandBitmap();
    device_ = device;
    engineDevice_ = engineDevice;
    pageSize_ = pageSize;
    format_ = format;
    wholePage_ = wholePage;
    bandPageSize_ = pageSize;
    sx_ = sy_ = 1.0f;
    multiBand_ = computeBandHeight(pageSize);
    bandNumber_ = 0;
}

int GBandManager::computeBandHeight(SIZEL size) {
    const LONG cy = std::max<LONG>(size.cy, 1);
    bandHeight_ = cy;
    bandCount_ = 1;
    const LONG bits = bitsOfFormat(format_);
    if (wholePage_ || bits == 0) return 0;
    const uint64_t stride = strideOf(bits, size.cx);
    if (stride == 0) return 0;
    uint64_t h = (uint64_t(cy) * stride / 3) / stride;
    // Deviation: a band holds a third of the page but no more than
    // kMostMultiBandBytes (at least 16 rows all the same): the third of a
    // page printed ten times its size in colour was a gigabyte of band,
    // where the same page printed as vectors takes a few megabytes. More
    // bands cost only the page's replays.
    const uint64_t most = kMostMultiBandBytes / stride;
    h = std::min(h, most > kBandSpareRows + kBandRowMultiple ? most - kBandSpareRows : uint64_t{kBandRowMultiple});
    // Even a third of the page must fit the largest band bitmap.
    while (h > 0 && (h + kBandSpareRows) * stride > kMaxBandBytes) h /= 2;
    if (h >= uint64_t(cy)) return 0;
    h -= h % kBandRowMultiple;
    // A page too short for a band of 16 rows is one band.
    if (h == 0) return 0;
    bandHeight_ = static_cast<LONG>(h);
    bandCount_ = static_cast<uint32_t>((uint64_t(cy) + h - 1) / h);
    return 1;
}

int GBandManager::createBandBitmap() {
    deleteBandBitmap();
    const LONG bits = bitsOfFormat(format_);
    const uint64_t stride = strideOf(bits, bandPageSize_.cx);
    const uint64_t rows = uint64_t(bandHeight_) + kBandSpareRows;
    if (!bits || stride == 0 || stride * rows > kMaxBandBytes) return 0;
    bandRect_ = RECTL{0, 0, bandPageSize_.cx, bandHeight_};
    const SIZEL size{bandPageSize_.cx, static_cast<LONG>(rows)};
    bitmap_ = EngCreateBitmap(size, static_cast<LONG>(stride), format_, BMF_TOPDOWN, nullptr);
    if (!bitmap_) bitmap_ = EngCreateBitmap(size, static_cast<LONG>(stride), format_, BMF_TOPDOWN | BMF_USERMEM, nullptr);
    if (!bitmap_) return 0;
    if (engineDevice_) EngAssociateSurface(reinterpret_cast<HSURF>(bitmap_), engineDevice_, 0);
    surface_ = EngLockSurface(reinterpret_cast<HSURF>(bitmap_));
    if (!surface_) {
        EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
        bitmap_ = nullptr;
        return 0;
    }
    eraseBand();
    return 1;
}

void GBandManager::deleteBandBitmap() {
    if (surface_) EngUnlockSurface(surface_);
    surface_ = nullptr;
    if (bitmap_) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
    bitmap_ = nullptr;
}

void GBandManager::eraseBand() {
    const ULONG white = whiteOf(format_);
    if (!surface_ || white == 0xFFFFFFFF) return;
    EngEraseSurface(surface_, nullptr, white);
}

int GBandManager::nextBand(POINTL* origin, float sx, float sy) {
    int result;
    if (bandNumber_ == 0) {
        result = kBandFirst;
        if (sx != sx_ || sy != sy_) {
            sx_ = savedSx_ = sx;
            sy_ = savedSy_ = sy;
            bandPageSize_ = printedPageSize();
            deleteBandBitmap();
            // The surface stays a banding one, however few bands the
            // scaled page needs: the engine goes on driving its bands.
            computeBandHeight(bandPageSize_);
        }
        if (!bitmap_) createBandBitmap();
        bandNumber_ = 1;
    } else {
        flushBand();
        if (bandNumber_ >= bandCount_) {
            result = kBandPageDone;
            bandNumber_ = 0;
        } else {
            result = kBandAvailable;
            ++bandNumber_;
        }
    }
    POINTL where{-1, -1};
    if (bandNumber_ != 0) {
        const float ox = sx_ != 0 ? 0.0f / sx_ : 0.0f;
        const float oy = sy_ != 0 ? float(bandHeight_) * float(bandNumber_ - 1) / sy_ : 0.0f;
        where = POINTL{static_cast<LONG>(ox), static_cast<LONG>(oy)};
        bandOffset_ = where;
        eraseBand();
    }
    if (origin) *origin = where;
    return result;
}

int GBandManager::flushBand() {
    if (!surface_ || !device_) return kBandAvailable;
    const LONG n = static_cast<LONG>(std::max<uint32_t>(bandNumber_, 1));
    blitRows(bandHeight_ * (n - 1), std::min(bandHeight_ * n, bandPageSize_.cy), 0);
    return kBandAvailable;
}

BOOL GBandManager::blitRows(LONG top, LONG bottom, LONG fromRow) {
    RECTL target{0, top, bandPageSize_.cx, bottom};
    const RECTL kept = bandRect_;
    bandRect_ = target;
    CLIPOBJ* clip = bandClip();
    ULONG gray[kGrayLevels];
    for (ULONG i = 0; i < kGrayLevels; ++i) gray[i] = i * kGrayStep;
    XLATEOBJ xlate{0, XO_TRIVIAL, PAL_RGB, PAL_RGB, 0, nullptr};
    if (format_ == BMF_1BPP) {
        xlate.cEntries = 2;
        xlate.pulXlate = const_cast<ULONG*>(kMonoTable);
    } else if (format_ == BMF_8BPP) {
        xlate.cEntries = kGrayLevels;
        xlate.pulXlate = gray;
    }
    POINTL source{0, fromRow}, mask{0, 0};
    const BOOL sent = device_->bitBlt(surface_, nullptr, clip, &xlate, &target, &source, &mask, nullptr, nullptr,
                                      kSourceAndDestination);
    if (bandClip_) EngDeleteClip(bandClip_);
    bandClip_ = nullptr;
    bandRect_ = kept;
    return sent;
}

bool GBandManager::rowInked(LONG y, LONG left, LONG right) const {
    const LONG bits = bitsOfFormat(format_);
    if (!surface_ || !surface_->pvScan0 || left >= right || bits == 0) return false;
    const auto* row = static_cast<const uint8_t*>(surface_->pvScan0) + int64_t{y} * surface_->lDelta;
    // White is every bit set in the band formats that are drawn (1, 8 and
    // 24 bits); a 1-bit row's first and last bytes are read only where they
    // hold the span's dots (the row's padding bits are not white).
    const int64_t from = int64_t{left} * bits, to = int64_t{right} * bits;  // in bits
    int64_t byte = from / 8;
    const int64_t lastByte = (to - 1) / 8;
    for (; byte <= lastByte; ++byte) {
        uint8_t wanted = 0xFF;
        if (byte == from / 8) wanted &= static_cast<uint8_t>(0xFF >> (from % 8));
        if (byte == lastByte && to % 8) wanted &= static_cast<uint8_t>(0xFF << (8 - to % 8));
        if ((row[byte] & wanted) != wanted) return true;
    }
    return false;
}

// Deviation: a page drawn as one band goes to the device at its end, the
// band combined with the page so that its white leaves the page as it is;
// a text the device draws itself went out before it, under every graphic of
// the page, and a white or light text on a filled shape disappeared under
// the shape. The band's graphics under a text go out before the text now,
// so that drawing order is kept as on a page drawn as vectors. What the band
// cannot give is a graphic drawn after a text and over it in a lighter
// colour: the band is erased to white, the colour of paper nothing was
// drawn on, so such a graphic darkens what lies under it (the text stays
// readable through it) where the vector page covers it.
int GBandManager::flushBeneath(const RECTL& box) {
    if (multiBand_ || !singleBandPage_ || bandNumber_ != 1 || !surface_ || !device_) return 1;
    RECTL under = box;
    scaleRect(under);
    if (!clampToBand(under)) return 1;
    bool inked = false;
    for (LONG y = under.top; !inked && y < under.bottom; ++y) inked = rowInked(y, under.left, under.right);
    if (!inked) return 1;
    // Only the band's rows that hold something go, and are erased.
    const LONG width = bandRect_.right, height = bandRect_.bottom;
    LONG top = 0, bottom = height;
    while (top < bottom && !rowInked(top, 0, width)) ++top;
    while (bottom > top && !rowInked(bottom - 1, 0, width)) --bottom;
    if (top >= bottom) return 1;
    const BOOL sent = blitRows(top, bottom, top);
    RECTL handed{0, top, width, bottom};
    EngEraseSurface(surface_, &handed, whiteOf(format_));
    return sent ? 1 : 0;
}

int GBandManager::startPage(float sx, float sy) {
    if (multiBand_) {
        if (sx != sx_ || sy != sy_) {
            sx_ = savedSx_ = sx;
            sy_ = savedSy_ = sy;
            bandPageSize_ = printedPageSize();
            deleteBandBitmap();
            computeBandHeight(bandPageSize_);
        }
        if (!bitmap_) createBandBitmap();
        return kBandAvailable;
    }
    // A single band: the scales are taken as they are, so the first band
    // does not rebuild what setUp made. Its bitmap is the page as it is
    // printed: a page printed larger (fit to a larger paper) drawn on one
    // of the page's own size lost everything past that size.
    singleBandPage_ = 1;
    bandNumber_ = 0;
    if (sx != sx_ || sy != sy_) {
        sx_ = savedSx_ = sx;
        sy_ = savedSy_ = sy;
        const SIZEL printed = printedPageSize();
        if (printed.cx != bandPageSize_.cx || printed.cy != bandPageSize_.cy) {
            bandPageSize_ = printed;
            deleteBandBitmap();
            // Still one band, whatever its height.
            bandHeight_ = std::max<LONG>(printed.cy, 1);
            bandCount_ = 1;
        }
    }
    POINTL origin;
    return nextBand(&origin, sx, sy);
}

int GBandManager::finishPage() {
    if (!singleBandPage_) return kBandAvailable;
    singleBandPage_ = 0;
    POINTL origin;
    return nextBand(&origin, sx_, sy_);
}

int GBandManager::bandQuery(SIZEL* extent, SIZEL* bandPage) {
    scalingOff_ = 1;
    if (extent) *extent = SIZEL{pageSize_.cx, sy_ != 0 ? static_cast<LONG>(float(bandHeight_ + 1) / sy_) : 0};
    if (bandPage) *bandPage = bandPageSize_;
    return kBandAvailable;
}

void GBandManager::takeOver(GDeviceNT* device, const GBandManager& other) {
    if (other.pageSize_.cx && other.format_ && other.engineDevice_)
        setUp(device, other.engineDevice_, other.pageSize_, other.format_, other.wholePage_);
}

SURFOBJ* GBandManager::bandSurface() {
    savedClip_ = nullptr;
    hasSavedClip_ = 0;
    scaledPath_ = nullptr;
    return surface_;
}

int GBandManager::isScaled() const { return !scalingOff_ && (sx_ != 1.0f || sy_ != 1.0f); }

int GBandManager::scaleRect(RECTL& rect) const {
    if (scalingOff_) return 0;
    rect.left = scaled(rect.left, sx_);
    rect.right = scaled(rect.right, sx_);
    rect.top = scaled(rect.top, sy_);
    rect.bottom = scaled(rect.bottom, sy_);
    return (sx_ != 1.0f || sy_ != 1.0f) ? 1 : 0;
}

void GBandManager::scaleBrushOrigin(POINTL& origin) const {
    if (scalingOff_) return;
    const LONG top = bandHeight_ * static_cast<LONG>(std::max<uint32_t>(bandNumber_, 1) - 1);
    origin.x = scaled(origin.x + bandOffset_.x, sx_);
    origin.y = scaled(origin.y + bandOffset_.y, sy_) - top;
}

// Deviation: the band page is cut at 32767 dots each way, not the page's
// whole size at the scales. The bands go to the device as blits, whose
// 16-bit rectangles hold no more: a page printed ten times its size (a
// band page 48,000 dots wide) went as blits the device could not take and
// printed blank. Nothing past that lies on a sheet.
SIZEL GBandManager::printedPageSize() const {
    SIZEL size = pageSize_;
    scaleSize(size);
    size.cx = std::min(size.cx, kMostBandPageSide);
    size.cy = std::min(size.cy, kMostBandPageSide);
    return size;
}

void GBandManager::scaleSize(SIZEL& size) const {
    size.cx = scaled(size.cx, sx_);
    size.cy = scaled(size.cy, sy_);
}

int GBandManager::scalePath(PATHOBJ*& path) {
    if (unitNesting_ || !path || scalingOff_ || (sx_ == 1.0f && sy_ == 1.0f)) return 0;
    PATHOBJ* made = EngCreatePath();
    if (!made) return 0;
    auto scalePoint = [&](POINTFIX p) { return POINTFIX{scaled(p.x, sx_), scaled(p.y, sy_)}; };
    PATHOBJ_vEnumStart(path);
    PATHDATA pd{};
    bool startNext = true;
    BOOL more;
    do {
        more = PATHOBJ_bEnum(path, &pd);
        ULONG i = 0;
        if (pd.count && pd.pptfx && ((pd.flags & PD_BEGINSUBPATH) || startNext)) {
            PATHOBJ_bMoveTo(made, scalePoint(pd.pptfx[0]));
            i = 1;
        }
        for (; pd.pptfx && i < pd.count; ++i) {
            POINTFIX p = scalePoint(pd.pptfx[i]);
            if (pd.flags & PD_BEZIERS) {
                // Curves go out in threes.
                if (i + 3 > pd.count) break;
                POINTFIX c[3] = {p, scalePoint(pd.pptfx[i + 1]), scalePoint(pd.pptfx[i + 2])};
                PATHOBJ_bPolyBezierTo(made, c, 3);
                i += 2;
            } else {
                PATHOBJ_bPolyLineTo(made, &p, 1);
            }
        }
        if (pd.flags & PD_CLOSEFIGURE) PATHOBJ_bCloseFigure(made);
        startNext = (pd.flags & PD_ENDSUBPATH) != 0;
    } while (more);
    if (scaledPath_) EngDeletePath(scaledPath_);
    scaledPath_ = made;
    path = made;
    return 1;
}

void GBandManager::pushUnitScale() {
    ++unitNesting_;
    sx_ = sy_ = 1.0f;
}

void GBandManager::popUnitScale() {
    if (unitNesting_ > 0 && --unitNesting_ == 0) {
        sx_ = savedSx_;
        sy_ = savedSy_;
    }
}

int GBandManager::clampToBand(RECTL& rect) const {
    rect.left = std::max<LONG>(rect.left, 0);
    rect.top = std::max<LONG>(rect.top, 0);
    rect.right = std::min(rect.right, bandRect_.right);
    rect.bottom = std::min(rect.bottom, bandRect_.bottom);
    return isEmpty(rect) ? 0 : 1;
}

CLIPOBJ* GBandManager::bandClip() {
    if (!bandClip_) bandClip_ = EngCreateClip();
    if (bandClip_) {
        bandClip_->iDComplexity = DC_RECT;
        bandClip_->iFComplexity = FC_RECT;
        bandClip_->iMode = TC_RECTANGLES;
        bandClip_->fjOptions = OC_BANK_CLIP;
        bandClip_->rclBounds = bandRect_;
    }
    return bandClip_;
}

int GBandManager::clipToBand(CLIPOBJ*& clip) {
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        clip = bandClip();
        return clip ? 1 : 0;
    }
    if (clip->rclBounds.top >= bandRect_.bottom || clip->rclBounds.bottom <= 0) return 0;
    savedClip_ = clip;
    savedWords_ = *clip;
    hasSavedClip_ = 1;
    clip->fjOptions |= OC_BANK_CLIP;
    if (!clampToBand(clip->rclBounds)) {
        *clip = savedWords_;
        savedClip_ = nullptr;
        hasSavedClip_ = 0;
        return 0;
    }
    return 1;
}

void GBandManager::releaseCallState() {
    if (hasSavedClip_ && savedClip_) *savedClip_ = savedWords_;
    savedClip_ = nullptr;
    hasSavedClip_ = 0;
    if (scaledPath_) EngDeletePath(scaledPath_);
    scaledPath_ = nullptr;
    if (bandClip_) EngDeleteClip(bandClip_);
    bandClip_ = nullptr;
}

// --- GBandClipIterator -----------------------------------------------------------------------

GBandClipIterator::GBandClipIterator(GBandManager& band, CLIPOBJ* clip) : band_(band), clip_(clip) {
    const RECTL& b = band.bandRect();
    const bool inside = clip && clip->rclBounds.left >= b.left && clip->rclBounds.top >= b.top &&
                        clip->rclBounds.right <= b.right && clip->rclBounds.bottom <= b.bottom;
    if (!clip || (!band.isScaled() && (clip->iDComplexity == DC_TRIVIAL || clip->iDComplexity == DC_RECT || inside))) {
        single_ = 1;
        CLIPOBJ* piece = clip;
        clip_ = band.clipToBand(piece) ? piece : nullptr;
        return;
    }
    output_ = EngCreateClip();
    if (!output_) {
        done_ = 1;
        return;
    }
    output_->iDComplexity = DC_RECT;
    output_->iFComplexity = FC_RECT;
    output_->fjOptions = OC_BANK_CLIP;
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    more_ = 1;
}

GBandClipIterator::~GBandClipIterator() {
    if (output_) EngDeleteClip(output_);
}

CLIPOBJ* GBandClipIterator::handOut(RECTL piece) {
    if (!band_.clampToBand(piece)) {
        done_ = 1;
        return nullptr;
    }
    output_->rclBounds = piece;
    return output_;
}

CLIPOBJ* GBandClipIterator::next() {
    if (done_) return nullptr;
    if (single_) {
        done_ = 1;
        return clip_;
    }
    struct {
        ULONG c;
        RECTL r;
    } one;
    while (more_) {
        one.c = 0;
        more_ = CLIPOBJ_bEnum(clip_, sizeof one, reinterpret_cast<ULONG*>(&one)) ? 1 : 0;
        if (one.c == 0) continue;
        RECTL r = one.r;
        band_.scaleRect(r);
        if (!band_.clampToBand(r)) continue;
        if (!hasPending_) {
            pending_ = r;
            hasPending_ = 1;
            continue;
        }
        const bool leftWithin = r.left <= pending_.left && pending_.left <= r.right;
        const bool rightWithin = r.left <= pending_.right && pending_.right <= r.right;
        if (r.top == pending_.top && (leftWithin || rightWithin)) {
            pending_.left = std::min(pending_.left, r.left);
            pending_.right = std::max(pending_.right, r.right);
            pending_.bottom = std::max(pending_.bottom, r.bottom);
            continue;
        }
        const RECTL out = pending_;
        pending_ = r;
        return handOut(out);
    }
    if (hasPending_) {
        hasPending_ = 0;
        done_ = 1;
        const RECTL out = pending_;
        done_ = 0;
        CLIPOBJ* piece = handOut(out);
        done_ = 1;
        return piece;
    }
    done_ = 1;
    return nullptr;
}
