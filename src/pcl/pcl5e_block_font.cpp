// Text printed with per-block bitmap soft fonts: the string's codes become
// 16-bit download ids, each block of 256 ids (the id's high byte) is a PCL
// bitmap soft font of its own under its own font number, and the id's low
// byte is the character code within that font. Glyphs are rendered by the
// driver at the page scale and downloaded once; a character is printed as
// PCL text at an absolute cursor position or, when only partly visible, as
// a GL/2 label in its block font so that the printer clips it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/scaled_font.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"
#include "framework/byte_buffer.h"
#include "framework/media.h"
#include "graphics/clip.h"
#include "graphics/text_graphic.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "runtime/heap.h"
#include "pcl/pcl5e_expand.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl_font_allocator.h"
#include "pcl/pcl_font_record.h"
#include "pcl/pcl_soft_font.h"
#include "pipeline/pipeline_ids.h"

namespace {
constexpr uint32_t kHeaderSize = pcl::kBitmapDescriptorSize;
constexpr uint32_t kCharDescriptor = pcl::kBitmapCharDescriptorSize;
constexpr uint32_t kFirstBlockData = 16384;
constexpr uint32_t kContinuationData = 16400;
constexpr uint32_t kOneBlockLimit = 32767;
constexpr uint32_t kHeaderHeadroom = 1682;
constexpr uint32_t kHeaderCharge = 1674;
constexpr uint16_t kBlockSymbolSet9U = 309;
// The block fonts' typeface number has 0xFE as its low byte.
constexpr uint8_t kBlockTypefaceLow = 0xFE;
// GL/2 pending masks of the text paths.
constexpr uint32_t kLeaveMask = 4;
constexpr uint32_t kLabelMask = 13;
constexpr int32_t kBrushIndex = 2;
// The label terminator of a label whose character is the usual one's byte.
constexpr char kSpareTerminator = 4;


GPclFontHandle* blockHandleOf(const GScaledFont& font) {
    return dynamic_cast<GPclFontHandle*>(font.downloadRecord());
}
}  // namespace

namespace pcl {

void pcl5eSendBlockHeader(GPcl5e& g, GScaledFont& font, uint32_t fontNumber) {
    GPclFontHandle* handle = blockHandleOf(font);
    const uint32_t reserve = g.printerMemory().reserveKilobytes();
    while (uint64_t(g.printerMemory().remaining()) < uint64_t(reserve) * 1024 + kHeaderHeadroom && g.downloadList() &&
           g.downloadList()->evictOne() != 0) {
    }
    uint8_t b[pcl::kUniversalBitmapDescriptorSize];
    pcl::writeBitmapDescriptor(font, {false, kBlockSymbolSet9U, kBlockTypefaceLow}, b);
    pcl5eMembers(g).softFontsSent.insert(fontNumber);
    pcl::putCommand(g, "#1B*c%fA%A0D", {{'A', static_cast<int32_t>(fontNumber)}});
    pcl::putCommand(g, "#1B)s%fA%A0W", {{'A', static_cast<int32_t>(kHeaderSize)}});
    pclStreamWrite(g.stream(), b, kHeaderSize);
    if (handle) {
        handle->addBytes(kHeaderSize);
        handle->addBytes(reserve * 1024 + kHeaderCharge);
        handle->setStamp(g.nextFontUseSerial());
    }
}

void pcl5eDownloadBlockHeader(GPcl5e& g, GFont& font, uint32_t fontNumber) {
    auto* bitmapFont = dynamic_cast<GBitmapFont*>(&font);
    if (!bitmapFont) return;
    const pipeline::PageScale scale = g.pageScale();
    GScaledFont scaled(bitmapFont, scale.x, scale.y);
    pcl5eSendBlockHeader(g, scaled, fontNumber);
}

bool pcl5eDownloadBlockChar(GPcl5e& g, GScaledFont& font, uint16_t code, uint16_t downloadId, uint32_t fontNumber) {
    GPclFontHandle* handle = blockHandleOf(font);
    pcl::putCommand(g, "#1B*c%fA%A0D", {{'A', static_cast<int32_t>(fontNumber)}});
    if (handle) handle->addCounter(1);
    GGlyphMetrics glyph;
    GByteBuffer* bitmap = nullptr;
    const uint32_t failedBefore = runtime::failedAllocations();
    const uint32_t m = font.glyph(code, 0, glyph, bitmap);
    // Never more than the buffer holds.
    const uint32_t size = bitmap && m <= bitmap->length() ? m : 0;
    if (size == 0) {
        const bool had = (bitmap && bitmap->length() != 0) || (font.font() && font.font()->glyphHeld(code));
        delete bitmap;
        // A glyph missing for want of memory stops the output rather than
        // print a blank in its place.
        pcl5eStopForMemory(g, failedBefore);
        if (handle) handle->addBytes(0);
        // So does one with ink that cannot be had (a replayed page whose
        // font kept too little); an empty one (a space) needs nothing.
        return had;
    }
    uint8_t d[kCharDescriptor];
    pcl::writeBitmapCharDescriptor(glyph, d);
    pcl::putCommand(g, "#1B*c%fA%A0E", {{'A', downloadId & 0xFF}});
    const uint8_t* data = bitmap->data();
    if (kCharDescriptor + size <= kOneBlockLimit) {
        pcl::putCommand(g, "#1B(s%fA%A0W", {{'A', static_cast<int32_t>(kCharDescriptor + size)}});
        pclStreamWrite(g.stream(), d, kCharDescriptor);
        pclStreamWrite(g.stream(), data, static_cast<int32_t>(size));
    } else {
        pcl::putCommand(g, "#1B(s%fA%A0W", {{'A', static_cast<int32_t>(kCharDescriptor + kFirstBlockData)}});
        pclStreamWrite(g.stream(), d, kCharDescriptor);
        pclStreamWrite(g.stream(), data, kFirstBlockData);
        const uint8_t continuation[2] = {4, 1};
        for (uint32_t at = kFirstBlockData; at < size;) {
            const uint32_t k = size - at < kContinuationData ? size - at : kContinuationData;
            pcl::putCommand(g, "#1B(s%fA%A0W", {{'A', static_cast<int32_t>(k + 2)}});
            pclStreamWrite(g.stream(), continuation, 2);
            pclStreamWrite(g.stream(), data + at, static_cast<int32_t>(k));
            at += k;
        }
    }
    delete bitmap;
    if (handle) {
        handle->markChar(downloadId);
        handle->addBytes(kCharDescriptor + size);
    }
    return true;
}

void pcl5eSelectBlockFont(GPcl5e& g, GScaledFont& font, uint32_t fontNumber) {
    GPcl5eFontState& fs = pcl5eMembers(g).fontState;
    const auto number = static_cast<int32_t>(fontNumber);
    const GReal size(font.emHeight());
    if (fs.number != number || fs.size != size || fs.symbolSet != pcl::kBlockSymbolSet) {
        fs.name = RWCString(kNoFont);
        fs.number = number;
        fs.size = size;
        fs.symbolSet = pcl::kBlockSymbolSet;
    }
    pcl5eTextState(g).inLabels = 0;
    pcl5eSelectFontNumber(g, number);
}

void pcl5ePrintBlockChar(GPcl5e& g, uint16_t downloadId) {
    uint8_t b[6] = {0x1B, '&', 'p', '1', 'X', 0};
    const auto c = static_cast<uint8_t>(downloadId & 0xFF);
    if (c < 32) {
        b[5] = c;
        pclStreamWrite(g.stream(), b, 6);
    } else {
        pclStreamWrite(g.stream(), &c, 1);
    }
}

void pcl5eLabelMoveTo(GPcl5e& g, int32_t x, int32_t y) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "PU%d,%d;", int{static_cast<int16_t>(x)}, int{static_cast<int16_t>(y)});
    if (n > 0) pclStreamWrite(g.stream(), text, n);
}

void pcl5eMoveToCharPosition(GPcl5e& g, int32_t x, int32_t y) {
    const pcl::GPcl5ePlacement page = pcl::pcl5ePlacement(g, pcl::GPcl5eOrigin::Sheet);
    const int64_t dx = (GReal(x) * page.scaleX).toLong() + int64_t{page.x};
    const int64_t dy = (GReal(y) * page.scaleY).toLong() + int64_t{page.y};
    // A negative position goes out as an absolute move, never as a signed
    // (relative) value: the cursor code takes care of that.
    pcl::pcl5eMoveCursor(g, pcl::saturate32(dx), pcl::saturate32(dy), true, true);
}

void pcl5eDrawBlockLabel(GPcl5e& g, uint16_t downloadId, uint32_t fontNumber) {
    const auto c = static_cast<uint8_t>(downloadId & 0xFF);
    // Deviation: the label is printed in the rotation in force, not turned
    // back to none first ("RO;" and the rotation again after it): here only
    // the page's own transform sets a rotation (a page turned in its N-up
    // cell), in which the label's position, the window that cuts it and
    // the characters printed as PCL text stand; turned back, the character
    // landed a quarter turn away and the window cut it away.
    //
    // Deviation: a character whose byte is the label terminator (the
    // fourth new character of a block, and every 256th after it) goes in a
    // label ended by another byte, the usual terminator restored after it:
    // its own byte ended the label empty. Control bytes print as characters
    // since the GL/2 set-up sends transparent data (TD1).
    const bool ownTerminator = c == kLabelTerminator;
    char text[64];
    int n = std::snprintf(text, sizeof text, "LO%d;SB1FI%u;", 21, fontNumber);
    if (ownTerminator) n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "DT%c,1;", kSpareTerminator);
    text[n++] = 'L';
    text[n++] = 'B';
    text[n++] = static_cast<char>(c);
    text[n++] = static_cast<char>(ownTerminator ? kSpareTerminator : kLabelTerminator);
    text[n++] = ';';
    if (ownTerminator) n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "DT%c,1;", kLabelTerminator);
    pclStreamWrite(g.stream(), text, n);
    pcl::putCommand(g, "SB;");
}

uint16_t pcl5eDrawTextAsBitmapFont(GPcl5e& g, GTextStringGraphic& graphic) {
    GFont* font = graphic.font();
    GTextString* text = graphic.text();
    auto* bitmapFont = dynamic_cast<GBitmapFont*>(font);
    if (!bitmapFont || !text || text->length() == 0 || !g.ensureStream()) return g.takeWriteStatus();
    const GTextMetrics* metricsPtr = font->textMetrics();
    if (!metricsPtr) return g.takeWriteStatus();
    const GTextMetrics metrics = *metricsPtr;
    GPcl5eMembers& m = pcl5eMembers(g);
    const bool universal = g.capabilities().capFontDownload != 0;
    auto* ids = dynamic_cast<GPclCharIdAllocator*>(g.downloadIds());
    if (ids) ids->setMode(universal ? pcl::kCharIdsWide : pcl::kCharIdsNarrow);
    const uint32_t count = text->length();
    std::vector<uint16_t> downloadIdsOf(count);
    if (text->elementSize() == 1) {
        for (uint32_t i = 0; i < count; ++i) downloadIdsOf[i] = text->at(i);
    } else {
        const GTextString converted(*text, fonts::kEncodingDownloadIds, g.downloadIds());
        for (uint32_t i = 0; i < count; ++i) downloadIdsOf[i] = converted.at(i);
    }

    GPclFontHandle* handle = pclHandleOf(*font);
    const bool usable =
        handle && handle->state() == 1 && handle->pclRecord() && handle->pclRecord()->blockFont() != 0;
    if (!usable) {
        // A stale download, or one of another kind (a soft font whose
        // header failed), gives way to the block fonts.
        if (handle && handle->state() != 1) {
            delete font->takeDownloadRecord();
        } else if (font->downloadRecord()) {
            // The download list still holds its own handle on that record.
            delete font->takeDownloadRecord();
        }
        handle = new GPclFontHandle(&g);
        if (!handle) return g.takeWriteStatus();
        if (!handle->record()) {
            delete handle;
            return g.takeWriteStatus();
        }
        handle->setKind(fonts::kDownloadBitmap);
        handle->setWordB(2);
        handle->markBlockFont();
        font->setDownloadRecord(handle);
        const GFontParams* params = font->renderAttributes();
        if (g.downloadList() && params) {
            if (GDownloadHandle* copy = handle->clone()) g.downloadList()->add(metrics, *params, copy);
        }
    }
    const pipeline::PageScale scale = g.pageScale();
    GScaledFont scaled(bitmapFont, scale.x, scale.y);

    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!handle->hasChar(downloadIdsOf[i])) ++n;
    if (uint32_t(static_cast<uint16_t>(handle->counter())) + n > static_cast<uint16_t>(handle->id())) {
        handle->release();
        n = count;
    }
    pcl::pcl5eLeaveHpgl(g, kLeaveMask, false);
    pcl::pcl5eApplySourceTransparency(g, 1);
    pcl::pcl5eActivatePaint(g, m.brushKind, kBrushIndex);

    const auto h = static_cast<int16_t>(scaled.emHeight());
    const int64_t need = int64_t{h / 8} * n * h;
    while (need > 0 && uint64_t(g.printerMemory().remaining()) < uint64_t(need) && g.downloadList() &&
           g.downloadList()->evictOne() != 0) {
    }
    const GTextEscapements* advances = graphic.escapements();
    // The characters within `visible`: those it holds whole as PCL text,
    // those it cuts as labels in its input window (`ownWindow`: the window
    // of `visible` itself, else the clip's).
    // `only`, when given, picks the characters drawn: those flagged
    // `flagged`.
    auto drawWithin = [&](const GPcl5eRect& visible, bool ownWindow, const std::vector<char>* only,
                          bool flagged) -> uint16_t {
        bool windowSet = false;
        int32_t x = graphic.start().x, y = graphic.start().y;
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t code = text->at(i);
            const uint16_t d = downloadIdsOf[i];
            const uint32_t number = handle->blockFontNumber(d);
            const int v = only && ((*only)[i] != 0) != flagged
                              ? 2
                              : pcl5eCharVisibility(code, *font, metrics, visible, x, y, text->encoding());
            if (v != 2) {
                if (!handle->hasChar(d)) {
                    if (handle->blockHeaderSent(d) == 0) {
                        pcl5eDownloadBlockHeader(g, *font, number);
                        handle->markBlockHeader(d);
                    }
                    if (!pcl5eDownloadBlockChar(g, scaled, code, d, number)) {
                        // The text fails: the characters before it went, the
                        // rest do not.
                        const uint16_t status = g.takeWriteStatus();
                        return status ? status : pipeline::kStoreUnreadableStatus;
                    }
                }
                if (v == 1) {
                    pcl::pcl5eEnterHpgl(g, ownWindow ? kLabelMask & ~frame::kHpglPendingInputWindow : kLabelMask);
                    if (ownWindow && !windowSet) {
                        pcl::pcl5ePutInputWindow(g, visible.left, visible.top, visible.right, visible.bottom);
                        m.clipKindSent = gl2::kClipWindowOfText;
                        m.hpglPending |= frame::kHpglPendingInputWindow;
                        windowSet = true;
                    }
                    pcl::pcl5eActivatePaint(g, m.brushKind, kBrushIndex);
                    pcl::putCommand(g, "DI;");
                    pcl5eTextState(g).direction = GReal(int32_t{0});
                    pcl5eTextState(g).directionSent = GReal(int32_t{0});
                    pcl5eLabelMoveTo(g, x, y);
                    pcl5eDrawBlockLabel(g, d, number);
                    pcl::pcl5eLeaveHpgl(g, kLeaveMask, false);
                    pcl::pcl5eApplySourceTransparency(g, 1);
                    pcl::pcl5eActivatePaint(g, m.brushKind, kBrushIndex);
                } else {
                    pcl5eMoveToCharPosition(g, x, y);
                    pcl5eSelectBlockFont(g, scaled, number);
                    pcl5ePrintBlockChar(g, d);
                }
            }
            if (advances) {
                x += advances->xAdvance(i);
                y += advances->yAdvance(i);
            }
        }
        return 0;
    };
    const GPcl5eRect visible = pcl::pcl5eVisibleRect(g, pcl::GPcl5eOrigin::Sheet);
    if (const GClipToRectangle* list = pcl::pcl5eClipList(g)) {
        // A clip of several rectangles: the characters whole in them once,
        // the others once a rectangle, cut to it.
        const std::vector<char> whole =
            pcl5eCharsWholeIn(*list, graphic, *font, metrics, downloadIdsOf.data(), count);
        if (const uint16_t status = drawWithin(visible, false, &whole, true)) return status;
        for (uint32_t i = 0; i < list->count(); ++i) {
            const GRect16 part = list->rectangle(i);
            if (part.right <= part.left || part.bottom <= part.top) continue;
            if (const uint16_t status =
                    drawWithin(pcl::pcl5eVisibleRect(g, pcl::GPcl5eOrigin::Sheet, &part), true, &whole, false))
                return status;
        }
    } else if (const uint16_t status = drawWithin(visible, false, nullptr, false)) {
        return status;
    }
    handle->setStamp(g.nextFontUseSerial());
    return g.takeWriteStatus();
}

}  // namespace pcl
