// GBandManager: the band bitmap of the raster modes. The engine replays a
// page once per band; the replayed calls are drawn into the band bitmap by
// the engine's own drawing functions, and each finished band goes to the
// device as one bit-block transfer. The band bitmap may have a lower
// resolution than the device (scales below 1): paths, rectangles and clips
// are then scaled on their way in.
//
// GBandClipIterator cuts a call's clip into pieces that lie in the band.
#pragma once

#include <cstdint>

#include "engine/ddi.h"

class GDeviceNT;

namespace winnt {
inline constexpr int kBandAvailable = 10000;
inline constexpr int kBandFirst = 10001;
inline constexpr int kBandPageDone = 10002;
// Rows kept beyond the band's height in the band bitmap.
inline constexpr LONG kBandSpareRows = 10;
// The one-third rule rounds band heights down to a multiple of this.
inline constexpr LONG kBandRowMultiple = 16;
// Band bitmaps are never larger than this (bytes).
inline constexpr uint64_t kMaxBandBytes = uint64_t{1} << 30;
// The bands of a page cut into several hold no more than this (bytes).
inline constexpr uint64_t kMostMultiBandBytes = uint64_t{64} << 20;
// The widest and tallest band page: a band goes to the device as a blit,
// whose rectangles are 16-bit.
inline constexpr LONG kMostBandPageSide = 32767;
}  // namespace winnt

class GBandManager {
public:
    GBandManager() = default;
    ~GBandManager();
    GBandManager(const GBandManager&) = delete;
    GBandManager& operator=(const GBandManager&) = delete;

    // Bits per pixel of a band format (1, 4, 8 or 24), 0 for any other.
    static LONG bitsOfFormat(ULONG format);
    // The value that is white in a band of that format (what erasing a band
    // writes): 1, 7, 255 or 0xFFFFFF; 0xFFFFFFFF for a format without one.
    static ULONG whiteOf(ULONG format);

    void setUp(GDeviceNT* device, HDEV engineDevice, SIZEL pageSize, ULONG format, int wholePage);
    // Sets the band height and count for a page of that size; answers
    // whether the page needs more than one band. A page too short for the
    // one-third rule, or a page whose rows would not fit the largest band
    // bitmap, is one band.
    int computeBandHeight(SIZEL size);
    void clearMultiBand() { multiBand_ = 0; }
    int createBandBitmap();
    void deleteBandBitmap();
    void eraseBand();
    // 10001 first band, 10000 another band, 10002 page done; the origin of
    // the band in device pixels, (-1, -1) once the page is done.
    int nextBand(POINTL* origin, float sx, float sy);
    int flushBand();
    // On a page drawn as one band, hands what the band holds so far to the
    // device when any of it lies under `box` (device pixels), and erases
    // what it handed over: a text the device draws itself then goes over
    // the graphics drawn before it, as on a page drawn as vectors. Answers
    // 0 when the device's blit failed (the device is then aborted), else 1.
    int flushBeneath(const RECTL& box);
    int startPage(float sx, float sy);
    int finishPage();
    int bandQuery(SIZEL* extent, SIZEL* bandPage);
    void takeOver(GDeviceNT* device, const GBandManager& other);

    int isMultiBand() const { return multiBand_; }
    uint32_t bandNumber() const { return bandNumber_; }
    uint32_t bandCount() const { return bandCount_; }
    LONG bandHeight() const { return bandHeight_; }
    SIZEL bandPageSize() const { return bandPageSize_; }
    const RECTL& bandRect() const { return bandRect_; }
    HBITMAP bitmap() const { return bitmap_; }
    ULONG format() const { return format_; }
    // The locked band surface (null without one); forgets the saved clip
    // and scaled path of the previous call.
    SURFOBJ* bandSurface();
    SURFOBJ* lockedSurface() const { return surface_; }

    int isScaled() const;
    int scaleRect(RECTL& rect) const;
    // A brush's origin given in the band's page units (the page's origin
    // less the band's offset, as the engine gives it) in the band's dots:
    // the page's origin where the band prints it, exactly, so that a
    // pattern or a halftone keeps its phase from one band to the next (the
    // band's offset is whole page units, its printed top whole dots: the
    // offset scaled may miss the top by up to a dot).
    void scaleBrushOrigin(POINTL& origin) const;
    void scaleSize(SIZEL& size) const;
    int scalePath(PATHOBJ*& path);
    void pushUnitScale();
    void popUnitScale();
    float scaleX() const { return sx_; }
    float scaleY() const { return sy_; }

    int clampToBand(RECTL& rect) const;
    int clipToBand(CLIPOBJ*& clip);
    CLIPOBJ* bandClip();
    void releaseCallState();

private:
    // The page at the current scales, as the band page holds it.
    SIZEL printedPageSize() const;
    // Whether a row of the band has a dot other than white from `left` to
    // `right` (band pixels, within the band's width).
    bool rowInked(LONG y, LONG left, LONG right) const;
    // Hands the band page's rows `top` to `bottom`, held from the band's
    // row `fromRow` on, to the device (the band combined with the page by
    // source AND destination); the device's answer.
    BOOL blitRows(LONG top, LONG bottom, LONG fromRow);

    GDeviceNT* device_ = nullptr;
    HDEV engineDevice_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    CLIPOBJ* bandClip_ = nullptr;
    RECTL bandRect_{0, 0, 0, 0};
    CLIPOBJ* savedClip_ = nullptr;
    CLIPOBJ savedWords_{};
    int hasSavedClip_ = 0;
    PATHOBJ* scaledPath_ = nullptr;
    int multiBand_ = 0;
    int singleBandPage_ = 0;
    int wholePage_ = 0;
    int scalingOff_ = 0;
    SIZEL pageSize_{0, 0};
    SIZEL bandPageSize_{0, 0};
    LONG bandHeight_ = 0;
    POINTL bandOffset_{0, 0};  // the band's top left in the page's units, as nextBand gave it
    ULONG format_ = 0;
    uint32_t bandNumber_ = 0;
    uint32_t bandCount_ = 0;
    int unitNesting_ = 0;
    float sx_ = 1.0f, sy_ = 1.0f;
    float savedSx_ = 1.0f, savedSy_ = 1.0f;
};

class GBandClipIterator {
public:
    GBandClipIterator(GBandManager& band, CLIPOBJ* clip);
    ~GBandClipIterator();
    GBandClipIterator(const GBandClipIterator&) = delete;
    GBandClipIterator& operator=(const GBandClipIterator&) = delete;

    // The next piece's clip (borrowed), or null when there is none left.
    CLIPOBJ* next();

private:
    CLIPOBJ* handOut(RECTL piece);

    GBandManager& band_;
    int single_ = 0;
    int more_ = 0;
    int done_ = 0;
    CLIPOBJ* clip_ = nullptr;
    CLIPOBJ* output_ = nullptr;
    RECTL pending_{0, 0, 0, 0};
    int hasPending_ = 0;
};
