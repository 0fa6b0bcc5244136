// PCL text of the PCL 5e generator: the font-handling answer, the download
// of a string's font, the selections with their last-value caches, the
// visible rectangle and the characters as PCL text or GL/2 labels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/font_match.h"
#include "fonts/fonts_ids.h"
#include "fonts/scaled_font.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"
#include "graphics/clip.h"
#include "graphics/graphics_ids.h"
#include "graphics/text_graphic.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_expand.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_vector.h"
#include "pcl/pcl_font_allocator.h"
#include "pcl/pcl_font_record.h"
#include "pcl/pcl_soft_font.h"
#include "pipeline/pipeline_ids.h"
#include "graphics/state.h"
#include "framework/media.h"
#include "fonts/device_font_list.h"
#include "pcl/pcl_ids.h"
#include "runtime/heap.h"
#include "runtime/byte_order.h"

namespace {

constexpr const char* kHeightTemplate = "%f25 2/A+25/i25*100/%F2";


bool needsSyntheticBold(const GFont& font) { return font.weight() < font.effectiveWeight(); }
bool needsSyntheticItalic(const GFont& font) { return font.isItalic() == 0 && font.effectiveItalic() != 0; }

GReal angleOf(const GFont& font) {
    GReal angle;
    font.renderAngle(angle);
    return angle;
}

// Height in hundredths of a point of an em height in dots at the
// resolution and scale; 0 without a resolution.
// A quarter point in hundredths of a point: the step of PCL's font heights.
constexpr int32_t kQuarterPoint = 25;

int32_t hundredthsOf(int32_t em, uint16_t resolution, const GReal& scale) {
    if (resolution == 0) return 0;
    const GReal value = GReal(em * 7200) / GReal(int32_t{resolution}) * scale;
    return pcl::saturate32(value.toLong());
}

// A byte gathering buffer for text: written to the stream when an append
// would not fit, and at the end.
struct Gather {
    explicit Gather(GPcl5e& g) : generator(g) {}
    ~Gather() { flush(); }
    void flush() {
        if (used > 0) pclStreamWrite(generator.stream(), bytes, used);
        used = 0;
    }
    void append(const uint8_t* data, int32_t n) {
        if (used + n > pcl::kTextGatherBytes) flush();
        if (n > pcl::kTextGatherBytes) {
            pclStreamWrite(generator.stream(), data, n);
            return;
        }
        std::memcpy(bytes + used, data, static_cast<size_t>(n));
        used += n;
    }
    void move(int32_t x, int32_t y, bool forceX, bool forceY) {
        if (!pcl::pcl5eMoveCursorInBuffer(generator, x, y, forceX, forceY, bytes, pcl::kTextGatherBytes, used)) {
            flush();
            pcl::pcl5eMoveCursorInBuffer(generator, x, y, forceX, forceY, bytes, pcl::kTextGatherBytes, used);
        }
    }
    GPcl5e& generator;
    uint8_t bytes[pcl::kTextGatherBytes] = {};
    int32_t used = 0;
};

}  // namespace

namespace pcl {

int pcl5eFontHandling(GPcl5e& g, GFont* font) {
    if (!font) return pcl::kFontAsGraphics;
    const bool universal = g.capabilities().capFontDownload != 0;
    const int32_t charSet = font->charSet();
    if (!universal && ((charSet >= fonts::kFirstWideCharSet && charSet <= fonts::kLastWideCharSet) || needsSyntheticBold(*font) || needsSyntheticItalic(*font)))
        return pcl::kFontAsGraphics;
    if (angleOf(*font) != GReal(int32_t{0}) && (font->effectiveItalic() == 1 || needsSyntheticBold(*font)))
        return pcl::kFontAsGraphics;
    const int32_t type = font->fontType();
    int r = 4;
    if (type & fonts::kFontTypeTrueTypeBit) r += 16;
    if (type & fonts::kFontTypeBitmapBit) {
        r += 28;
        g.markDeviceFontUse();
        const GTextMetrics* metrics = font->textMetrics();
        GDeviceFontDescription* found = nullptr;
        if (metrics &&
            (g.deviceFontHandling(*metrics, 0, 0, nullptr, metrics->italic, metrics->weight, &found) &
             pcl::kFontPrinterResident) != 0 &&
            found)
            r = found->location() >= fonts::kLocationDimm && found->location() <= fonts::kLocationMarkedDimm
                    ? pcl::kFontMassStorage | pcl::kFontPrinterResident
                    : pcl::kFontPrinterResident;
    }
    if (universal || font->lastChar() < 256 || (r & (pcl::kFontPrinterResident | pcl::kFontMassStorage))) return r;
    return pcl::kFontAsGraphics;
}

void pcl5eSelectFontNumber(GPcl5e& g, int32_t number) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (number == m.fontSent && m.fontSent >= 0) return;
    pcl::pcl5eLeaveHpgl(g, 0, false);
    pcl::putCommand(g, "#1B(%fA%A0X", {{'A', number}});
    m.fontSent = pcl::saturate16(number);
}

void pcl5eSetTextPath(GPcl5e& g, int32_t path) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (static_cast<uint8_t>(path) == m.textState) return;
    pcl::pcl5eLeaveHpgl(g, 0, false);
    pcl::putCommand(g, "#1B&c%fA%A0T", {{'A', path}});
    m.textState = static_cast<uint8_t>(path);
}

void pcl5eSetLabelDirection(GPcl5e& g) {
    pcl::GPcl5eTextState& t = pcl5eTextState(g);
    if (t.directionSent == t.direction) return;
    const int32_t tenths = (t.direction * GReal(int32_t{10})).toLong();
    pcl::pcl5eEnterHpgl(g, 0);
    if (t.direction == GReal(int32_t{0})) {
        pcl::putCommand(g, "DI");
        pcl::pcl5eLeaveHpgl(g, 0, false);
    } else {
        pcl::putCommand(g, "SB0");
        pcl::putCommand(g, "DI%fA%A0,%fB%A0",
                        {{'A', pcl::pclCosine(tenths) / 4}, {'B', pcl::pclSine(tenths) / 4}});
    }
    t.directionSent = t.direction;
}

void pcl5eSelectTrueTypeFont(GPcl5e& g, GFont& font, int32_t codeType) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle) return;
    GPcl5eMembers& m = pcl5eMembers(g);
    GPcl5eTextState& t = pcl5eTextState(g);
    GPcl5eFontState& fs = m.fontState;
    const auto number = static_cast<int32_t>(handle->pclFontNumber());
    // The size as printed: pages of one sheet may be scaled differently
    // (N-up of mixed papers), and a new scale needs a new height.
    const GReal size = GReal(font.emHeight()) * g.pageScale().y;
    const auto symbolSet = static_cast<int16_t>(symbolSetFor(codeType));
    const int32_t vertical = font.isVertical() ? -1 : 0;
    const GReal angle = angleOf(font);
    const bool rotated = angle != GReal(int32_t{0});
    const bool bold = needsSyntheticBold(font);
    const bool italic = needsSyntheticItalic(font);
    const bool same = fs.name == RWCString(kNoFont) && fs.number == number && fs.size == size &&
                      fs.symbolSet == symbolSet && t.vertical == vertical && t.direction == angle &&
                      t.inLabels == (rotated ? 1 : 0) && (rotated || m.fontSent == number) &&
                      (m.syntheticBoldSent != 0) == bold && (m.syntheticItalicSent != 0) == italic;
    fs.name = RWCString(kNoFont);
    fs.number = number;
    fs.size = size;
    fs.symbolSet = symbolSet;
    t.vertical = vertical;
    t.direction = angle;
    t.inLabels = rotated ? 1 : 0;
    if (!same) {
        const pipeline::PageScale scale = g.pageScale();
        const int32_t height = hundredthsOf(font.emHeight(), m.resolutionY, scale.y);
        if (!rotated) {
            pcl::pcl5eLeaveHpgl(g, 0, false);
            pcl::putCommand(g, "#1B(16A");
            const int32_t average = font.averageCharWidth();
            if (font.isFixedPitch() && average > 0) {
                const int32_t dots = (GReal(int32_t{m.resolutionY}) * scale.x).toLong();
                pcl::putCommand(g, "#1B(s0p%fAB/%F2h%f25 2/C+25/i25*100/%F2V",
                                {{'A', dots}, {'B', average}, {'C', height}});
            } else {
                // Proportional, or no width to take a pitch from.
                pcl::putCommand(g, "#1B(s1p%f25 2/A+25/i25*100/%F2V", {{'A', height}});
            }
            pcl5eSetTextPath(g, vertical);
            // The attribute commands above make the printer choose a font
            // by attributes: the number must go out again.
            m.fontSent = -1;
            pcl5eSelectFontNumber(g, number);
            if (italic) {
                pcl::putCommand(g, "#1B(s1S");
                m.syntheticItalicSent = 1;
            } else if (m.syntheticItalicSent) {
                pcl::putCommand(g, "#1B(s0S");
                m.syntheticItalicSent = 0;
            }
            if (bold) {
                pcl::putCommand(g, font.effectiveWeight() > 700 ? "#1B(s4B" : "#1B(s3B");
                m.syntheticBoldSent = 1;
            } else if (m.syntheticBoldSent) {
                pcl::putCommand(g, "#1B(s0B");
                m.syntheticBoldSent = 0;
            }
        } else {
            pcl::pcl5eEnterHpgl(g, 0);
            pcl::putCommand(g, "SD4,%f25 2/A+25/i25*100/%F2", {{'A', height}});
            pcl::putCommand(g, "FI%fA%A0", {{'A', number}});
        }
    }
    pcl5eSetLabelDirection(g);
}

void pcl5eSelectBitmapFont(GPcl5e& g, GScaledFont& font, int32_t codeType) {
    GPclFontHandle* handle = dynamic_cast<GPclFontHandle*>(font.downloadRecord());
    if (!handle) return;
    GPcl5eFontState& fs = pcl5eMembers(g).fontState;
    const auto number = static_cast<int32_t>(handle->pclFontNumber());
    fs.name = RWCString(kNoFont);
    fs.number = number;
    fs.size = GReal(font.emHeight());
    fs.symbolSet = static_cast<int16_t>(symbolSetFor(codeType));
    pcl5eTextState(g).inLabels = 0;
    pcl::pcl5eLeaveHpgl(g, 0, false);
    pcl5eSelectFontNumber(g, number);
}

std::vector<char> pcl5eCharsWholeIn(const GClipToRectangle& clip, GTextStringGraphic& graphic, GFont& font,
                                    const GTextMetrics& metrics, const uint16_t* codes, uint32_t count) {
    std::vector<char> whole(count, 0);
    const GTextString* text = graphic.text();
    const int32_t encoding = text ? text->encoding() : fonts::kEncodingGlyphIndices;
    const GTextEscapements* advances = graphic.escapements();
    int32_t x = graphic.start().x, y = graphic.start().y;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t code = text && i < text->length() ? text->at(i) : codes[i];
        const pipeline::CharBox box =
            GPdlPeripheral::charBox(code, font, metrics, x, y, encoding, graphic.storedGlyphBox(i));
        const int64_t area = (box.right - box.left + 1) * (box.bottom - box.top + 1);
        int64_t covered = 0;
        // The clip's rectangles do not overlap: their parts of the box add up.
        for (uint32_t k = 0; k < clip.count() && area > 0; ++k) {
            const GRect16 r = clip.rectangle(k);
            const int64_t w = std::min<int64_t>(box.right + 1, r.right) - std::max<int64_t>(box.left, r.left);
            const int64_t h = std::min<int64_t>(box.bottom + 1, r.bottom) - std::max<int64_t>(box.top, r.top);
            if (w > 0 && h > 0) covered += w * h;
        }
        whole[i] = area > 0 && covered >= area ? 1 : 0;
        if (advances) {
            x += advances->xAdvance(i);
            y += advances->yAdvance(i);
        }
    }
    return whole;
}

int pcl5eCharVisibility(uint16_t code, GFont& font, const GTextMetrics& metrics, const GRect16& visible, int32_t x,
                        int32_t y, int32_t encoding, const GGlyphMetrics* stored) {
    int v = GPdlPeripheral::charVisibility(code, font, metrics, visible, x, y, encoding, stored);
    if (v == 1) {
        const GPclFontHandle* handle = pclHandleOf(font);
        const GPclFontRecord* record = handle ? handle->pclRecord() : nullptr;
        if (record && handle->kind() == fonts::kDownloadResident && record->deviceFont() &&
            record->deviceFont()->location() == fonts::kLocationMarkedDimm)
            v = 0;
    }
    return v;
}

namespace {

// One run of characters going out in the selected font, in its steps: the
// set-up (where the run stands, the printer's text parsing mode), the whole
// run at once when it can go so, else character by character as PCL text
// or as GL/2 labels, and the cursor the printer moved by itself.
class TextRun {
public:
    TextRun(GPcl5e& g, GTextStringGraphic& graphic, const uint16_t* charCodes, uint32_t count, int32_t downloadKind,
            GFont& font, const GDeviceFontDescription* printerFont, int32_t codeType, const GRect16* clipBox,
            const std::vector<char>* whole = nullptr, bool wholeOnes = false)
        : g_(g),
          m_(pcl::pcl5eMembers(g)),
          graphic_(graphic),
          charCodes_(charCodes),
          count_(count),
          downloadKind_(downloadKind),
          font_(font),
          printerFont_(printerFont),
          codeType_(codeType),
          visible_(pcl::pcl5eVisibleRect(g, pcl::GPcl5eOrigin::Sheet, clipBox)),
          page_(pcl::pcl5ePlacement(g, pcl::GPcl5eOrigin::Sheet)),
          text_(graphic.text()),
          // Without the string the codes are the download's own: not
          // looked up.
          encoding_(text_ ? text_->encoding() : fonts::kEncodingGlyphIndices),
          advances_(graphic.escapements()),
          bitmapSoftFont_(downloadKind == fonts::kDownloadBitmap),
          trueType_(downloadKind == fonts::kDownloadTrueType),
          out_(g),
          x_(graphic.start().x),
          y_(graphic.start().y),
          whole_(whole),
          wholeOnes_(wholeOnes) {
        if (const GTextMetrics* metrics = font.textMetrics()) metrics_ = *metrics;
        for (uint32_t i = 0; i < count; ++i) wide_ = wide_ || charCodes[i] > 0xFF;
        labelsRotated_ = pcl::pcl5eTextState(g).inLabels != 0 && !bitmapSoftFont_;
        number_ = m_.fontState.number;
        height_ = hundredthsOf(font.emHeight(), m_.resolutionY, g.pageScale().y);
    }

    void draw() {
        // The text's own logical operation: the one left in force by the
        // drawing before (an image's source copy) would print the glyphs
        // in the source's black instead of the brush's colour.
        pcl::pcl5eLeaveHpgl(g_, pcl::frame::kPendingLogicalOp, false);
        // The characters print in the brush's colour or pattern, as a fill
        // does (a colour made effective in PCL: the foreground colour).
        if (m_.brushKind != pcl::kPaintNone) {
            pcl::pcl5eLeaveHpgl(g_, 0, false);
            pcl::pcl5eActivatePaint(g_, m_.brushKind, gl2::kPaintIndexBrush);
        }
        if (g_.capabilities().capFontDownload != 0) {
            pcl::pcl5eLeaveHpgl(g_, 0, false);
            pcl::putCommand(g_, wide_ && downloadKind_ != fonts::kDownloadResident ? "#1B&t38P" : "#1B&t00P");
        }
        if (asOneRun()) return;
        charByChar();
        out_.flush();
        // The printer moved its cursor along the text path by itself.
        if (!firstPcl_) cursorMoved();
    }

    // Whether any character of the run marks the visible part (a label
    // cut to it, or text).
    bool touchesVisible() {
        const int32_t x = x_, y = y_;
        bool touches = false;
        for (uint32_t i = 0; i < count_ && !touches; ++i) {
            const uint16_t code = text_ ? text_->at(i) : charCodes_[i];
            if (!selected(i))
                touches = false;
            else if (labelsRotated_)
                touches = visible_.left <= x_ && x_ < visible_.right && visible_.top <= y_ && y_ < visible_.bottom;
            else
                touches = pcl5eCharVisibility(code, font_, metrics_, visible_, x_, y_, encoding_,
                                              graphic_.storedGlyphBox(i)) != 2;
            advance(i);
        }
        x_ = x;
        y_ = y;
        return touches;
    }

private:
    bool selected(uint32_t i) const { return !whole_ || ((*whole_)[i] != 0) == wholeOnes_; }

    void cursorMoved() {
        if (m_.textState == 0)
            m_.cursorXUnknown = 1;
        else
            m_.cursorYUnknown = 1;
    }

    static int codeBytes(uint16_t c, uint8_t* b) {
        if (c > 0xFF) {
            runtime::putBigEndian16(b, c);
            return 2;
        }
        b[0] = static_cast<uint8_t>(c);
        return 1;
    }

    // The label font's "SD" form of a printer font, ended.
    void labelPrinterFont() {
        const RWCString sd = pcl5eSelectLabelPrinterFont(g_, font_, *printerFont_, codeType_);
        pclStreamWrite(g_.stream(), sd.data(), static_cast<int32_t>(sd.length()));
        pclStreamWrite(g_.stream(), ";", 1);
    }

    // A character as a GL/2 label at (lx, ly); `setUp` sets the labels up
    // once for the run (direction, origin, font), else only the font.
    void label(uint16_t c, int32_t lx, int32_t ly, bool setUp) {
        out_.flush();
        pcl::pcl5eEnterHpgl(g_, pcl::frame::kHpglPendingMergeControl);
        // A label is sent where a character stands partly outside what is
        // visible (the page, an N-up cell, the clip's bounds): the input
        // window cuts it there, as the other languages cut it. The window
        // drawing keeps is due again after the text.
        if (!labelWindowSet_) {
            pcl::pcl5ePutInputWindow(g_, visible_.left, visible_.top, visible_.right, visible_.bottom);
            m_.clipKindSent = pcl::gl2::kClipWindowOfText;
            m_.hpglPending |= pcl::frame::kHpglPendingInputWindow;
            labelWindowSet_ = true;
        }
        // Labels print in the pen's colour, not in the text's: the text's
        // brush becomes the pen first, else a colour palette's pen 1 (red)
        // or whatever pen the last drawing left would print them; on a
        // monochrome printer likewise the screen the last grey fill left
        // (a clipped character printed grey after a grey rectangle).
        if (!labelPenSet_)
            pcl::pcl5eActivatePaint(g_, m_.brushKind, pcl::gl2::kPaintIndexBrush);
        labelPenSet_ = true;
        pcl::GPcl5eTextState& ts = pcl::pcl5eTextState(g_);
        if (setUp && !labelSetUp_) {
            if (ts.directionSent != GReal(int32_t{0})) {
                pcl::putCommand(g_, "DI1,0");
                ts.directionSent = GReal(int32_t{0});
                ts.direction = GReal(int32_t{0});
            }
            pcl::putCommand(g_, "LO21");
            if (printerFont_) {
                labelPrinterFont();
            } else {
                if (trueType_) pcl::putCommand(g_, "SD4,%f25 2/A+25/i25*100/%F2", {{'A', height_}});
                pcl::putCommand(g_, "FI%fA%A0", {{'A', number_}});
            }
            pcl::putCommand(g_, "SS");
            labelSetUp_ = true;
        }
        pcl::putCommand(g_, "PU%fA%A0,%fB%A0", {{'A', lx}, {'B', ly}});
        if (!setUp && printerFont_) {
            labelPrinterFont();
        } else if (!setUp) {
            pcl::putCommand(g_, "FI%fA%A0", {{'A', number_}});
        }
        uint8_t b[8];
        int32_t n = 0;
        if (c > 0xFF) {
            pcl::putCommand(g_, "LM1");
            b[n++] = 'L';
            b[n++] = 'B';
            runtime::putBigEndian16(b + n, c);
            n += 2;
            b[n++] = 0;
            b[n++] = pcl::kLabelTerminator;
            pclStreamWrite(g_.stream(), b, n);
            pcl::putCommand(g_, "LM0");
        } else {
            b[n++] = 'L';
            b[n++] = 'B';
            b[n++] = static_cast<uint8_t>(c);
            b[n++] = pcl::kLabelTerminator;
            pclStreamWrite(g_.stream(), b, n);
        }
    }

    // Where a point of the run lands on the page, in PCL dots.
    int64_t pageX(int32_t px) const { return (GReal(px) * page_.scaleX).toLong() + int64_t{page_.x}; }
    int64_t pageY(int32_t py) const { return (GReal(py) * page_.scaleY).toLong() + int64_t{page_.y}; }

    // A character as PCL text at (px, py), after a move.
    void pclText(uint16_t c, int32_t px, int32_t py) {
        const int64_t dx = pageX(px);
        const int64_t dy = pageY(py);
        if (dx < 0 || dy < 0) return;
        if (m_.inHpgl) {
            // Back from a label.
            out_.flush();
            pcl::pcl5eLeaveHpgl(g_, 0, false);
        }
        if (!transparencySet_) {
            out_.flush();
            pcl::pcl5eLeaveHpgl(g_, 0, false);
            pcl::pcl5eApplySourceTransparency(g_, 1);
            transparencySet_ = true;
        }
        const bool forceX = firstPcl_ || m_.textState == 0;
        const bool forceY = firstPcl_ || m_.textState != 0;
        out_.move(pcl::saturate32(dx), pcl::saturate32(dy), forceX, forceY);
        firstPcl_ = false;
        uint8_t b[8];
        int32_t n = 0;
        if (c < 32) {
            std::memcpy(b, "\033&p1X", 5);
            n = 5;
        }
        n += codeBytes(c, b + n);
        out_.append(b, n);
    }

    // Deviation: a run is not written at once where the printer's own
    // advances may stray from the run's by more than a dot at its end; the
    // characters are placed one by one instead. On a page printed at
    // another size (an N-up cell, a booklet, a scaled or fitted page) the
    // font is chosen at a size the page's scale made, which the printer
    // takes in quarter points and whose advance it works out on its own
    // terms: a fixed-pitch line of 25 characters at such a size came out
    // 8 dots longer than the other page languages print it, though the
    // quarter-point rounding alone was a tenth of a percent. On a page
    // printed as it is the size is whole dots and only the quarter point's
    // rounding can carry the line's end off (under half a percent put a
    // line of 26 characters 8 dots out). `length`: the run's advances in
    // page dots.
    bool advancesStray(int64_t length) const {
        if (page_.scaleX != GReal(int32_t{1}) || page_.scaleY != GReal(int32_t{1})) return true;
        const int32_t em = font_.emHeight();
        if (em <= 0 || m_.resolutionY == 0) return false;
        const double exact = static_cast<double>(em) * 7200.0 / m_.resolutionY;
        // As the selection rounds it: to the nearest quarter point.
        const int32_t printed = (height_ + kQuarterPoint / 2) / kQuarterPoint * kQuarterPoint;
        return std::abs(static_cast<double>(length) * (printed - exact) / exact) > 1.0;
    }

    // One run: a fixed-pitch font whose advances are the printer's own, on
    // a line that stays on the page, written at once after one move. True
    // when the run was taken this way.
    bool asOneRun() {
        if (count_ == 0 || labelsRotated_ || bitmapSoftFont_ || !font_.isFixedPitch() || font_.isVertical() ||
            !advances_ || !advances_->xAdvances() || advances_->yAdvances() || wide_)
            return false;
        for (uint32_t i = 0; i < count_; ++i)
            if (!selected(i)) return false;
        bool single = pcl5eCharVisibility(text_ ? text_->at(0) : charCodes_[0], font_, metrics_, visible_, x_, y_,
                                          encoding_, graphic_.storedGlyphBox(0)) == 0;
        // The advances end with the last character's own, 0 when the run
        // came from positions (nothing follows it): the printer moves past
        // it by the font's width all the same.
        const int32_t pitch = font_.averageCharWidth();
        int64_t end = x_;
        for (uint32_t i = 0; single && i < count_; ++i) {
            const int32_t advance = i + 1 == count_ && advances_->xAdvance(i) == 0 ? pitch : advances_->xAdvance(i);
            single = advance == pitch && advance > 0;
            end += advance;
        }
        if (!single || end > visible_.right || advancesStray(end - x_)) return false;
        const int64_t dx = pageX(x_);
        const int64_t dy = pageY(y_);
        if (dx < 0 || dy < 0) return true;
        pcl::pcl5eLeaveHpgl(g_, 0, false);
        pcl::pcl5eApplySourceTransparency(g_, 1);
        out_.move(pcl::saturate32(dx), pcl::saturate32(dy), true, true);
        bool control = false;
        for (uint32_t i = 0; i < count_; ++i) control = control || charCodes_[i] < 32;
        // Transparent blocks no longer than the gathering buffer, each
        // announced with its own length.
        for (uint32_t at = 0; at < count_;) {
            const uint32_t k = std::min<uint32_t>(count_ - at, pcl::kTextGatherBytes - 8);
            uint8_t block[pcl::kTextGatherBytes];
            int32_t n = 0;
            if (control) n = std::snprintf(reinterpret_cast<char*>(block), 8, "\033&p%uX", k);
            for (uint32_t i = 0; i < k; ++i) block[n++] = static_cast<uint8_t>(charCodes_[at + i]);
            out_.append(block, n);
            at += k;
        }
        out_.flush();
        cursorMoved();
        return true;
    }

    // Each character where it stands: PCL text where it is wholly
    // visible, a label the printer clips where it is partly visible (and
    // every character of rotated text), nothing where it is off the page.
    void charByChar() {
        for (uint32_t i = 0; i < count_; ++i) {
            const uint16_t c = charCodes_[i];
            const uint16_t code = text_ ? text_->at(i) : c;
            // A space marks nothing, and each character placed one by one
            // comes with its own move: a space need not be sent at all.
            if (!selected(i) || (code == pcl::kSpaceCode && encoding_ == graphics::kEncodingUnicode)) {
                advance(i);
                continue;
            }
            const int v =
                pcl5eCharVisibility(code, font_, metrics_, visible_, x_, y_, encoding_, graphic_.storedGlyphBox(i));
            // A terminator byte cannot stand inside a label.
            const bool labelable = c != pcl::kLabelTerminator;
            if (labelsRotated_) {
                const bool pointVisible =
                    visible_.left <= x_ && x_ < visible_.right && visible_.top <= y_ && y_ < visible_.bottom;
                if (pointVisible) {
                    if (c > pcl::kLabelTerminator)
                        label(c, x_, y_, false);
                    else
                        pclText(c, x_, y_);
                }
            } else if (v != 2) {
                if ((v == 1 || (bitmapSoftFont_ && pcl::pcl5eTextState(g_).direction != GReal(int32_t{0}))) &&
                    labelable)
                    label(c, x_, y_, true);
                else
                    pclText(c, x_, y_);
            }
            advance(i);
        }
    }

    void advance(uint32_t i) {
        if (!advances_) return;
        x_ += advances_->xAdvance(i);
        y_ += advances_->yAdvance(i);
    }

    GPcl5e& g_;
    GPcl5eMembers& m_;
    GTextStringGraphic& graphic_;
    const uint16_t* charCodes_;
    uint32_t count_;
    int32_t downloadKind_;
    GFont& font_;
    const GDeviceFontDescription* printerFont_;
    int32_t codeType_;
    const GPcl5eRect visible_;
    const pcl::GPcl5ePlacement page_;
    GTextMetrics metrics_;
    const GTextString* text_;
    const int32_t encoding_;
    const GTextEscapements* advances_;
    const bool bitmapSoftFont_;
    const bool trueType_;
    bool wide_ = false;
    bool labelsRotated_ = false;
    int32_t number_ = 0;
    int32_t height_ = 0;
    Gather out_;
    bool transparencySet_ = false;
    bool firstPcl_ = true;
    bool labelSetUp_ = false;
    bool labelPenSet_ = false;
    bool labelWindowSet_ = false;
    int32_t x_, y_;
    // Under a clip of several rectangles: which characters lie whole in
    // them, and whether this run draws those (once, as text) or the others
    // (in one rectangle, cut to it).
    const std::vector<char>* whole_;
    bool wholeOnes_;
};

}  // namespace

void pcl5eDrawText(GPcl5e& g, GTextStringGraphic& graphic, const uint16_t* charCodes, uint32_t count,
                   int32_t downloadKind, GFont& font, const GDeviceFontDescription* printerFont, int32_t codeType) {
    const GClipToRectangle* list = pcl5eClipList(g);
    if (!list) {
        TextRun(g, graphic, charCodes, count, downloadKind, font, printerFont, codeType, nullptr).draw();
        return;
    }
    // A clip of several rectangles (the engine's form of a clip path): the
    // characters that lie whole in its rectangles once, as text; the others
    // once a rectangle they mark, cut to it, as figures and images are.
    const GTextMetrics* metrics = font.textMetrics();
    const std::vector<char> whole =
        metrics ? pcl5eCharsWholeIn(*list, graphic, font, *metrics, charCodes, count) : std::vector<char>(count, 0);
    TextRun inside(g, graphic, charCodes, count, downloadKind, font, printerFont, codeType, nullptr, &whole, true);
    if (inside.touchesVisible()) inside.draw();
    for (uint32_t i = 0; i < list->count(); ++i) {
        const GRect16 part = list->rectangle(i);
        if (part.right <= part.left || part.bottom <= part.top) continue;
        TextRun run(g, graphic, charCodes, count, downloadKind, font, printerFont, codeType, &part, &whole, false);
        if (run.touchesVisible()) run.draw();
    }
}

bool pcl5eStopForMemory(GPcl5e& g, uint32_t failedBefore) {
    return g.stopIfAllocationFailed(failedBefore, pcl::kStatusNoMemory);
}

namespace {

// A string with a character whose glyph cannot be had is not printed (as
// on PostScript and PCL XL): the text fails with the unreadable-store
// status, unless the output failed first.
uint16_t pcl5eGlyphsLost(GPcl5e& g) {
    const uint16_t status = g.takeWriteStatus();
    return status ? status : pipeline::kStoreUnreadableStatus;
}

uint16_t textString(GPcl5e& g, GTextStringGraphic& graphic) {
    GFont* font = graphic.font();
    GTextString* text = graphic.text();
    if (!font || !text || text->length() == 0 || !g.ensureStream()) return g.takeWriteStatus();
    const bool universal = g.capabilities().capFontDownload != 0;
    if (g.printsAsGlyphBitmaps(*font)) return pcl5eDrawTextAsBitmapFont(g, graphic);
    const int32_t encoding = text->encoding();

    GPclFontHandle* handle = pclHandleOf(*font);
    if (font->downloadRecord() && (!handle || handle->state() != 1)) {
        delete font->takeDownloadRecord();
        handle = nullptr;
    }
    if (!handle && g.downloadList()) handle = dynamic_cast<GPclFontHandle*>(g.downloadList()->findFont(*font));
    // A font that went out in block fonts before keeps doing so.
    if (handle && handle->pclRecord() && handle->pclRecord()->blockFont()) return pcl5eDrawTextAsBitmapFont(g, graphic);
    if (!handle && encoding != fonts::kEncodingGlyphIndices) handle = pcl5eFindPrinterFont(g, *font);
    if (!handle) handle = pcl5eCreateDownload(g, *font, codeTypeFor(encoding));
    // A font the printer never received cannot be selected.
    const GDeviceFontDescription* description =
        handle && handle->pclRecord() ? handle->pclRecord()->deviceFont() : nullptr;
    if (!handle || headerFailed(*font) || (handle->kind() == fonts::kDownloadResident && !description))
        return pcl5eDrawTextAsBitmapFont(g, graphic);

    auto* ids = dynamic_cast<GPclCharIdAllocator*>(g.downloadIds());
    if (ids) ids->setMode(universal ? pcl::kCharIdsWide : pcl::kCharIdsNarrow);
    const uint32_t count = text->length();
    std::vector<uint16_t> codes(count), charCodes(count);
    for (uint32_t i = 0; i < count; ++i) codes[i] = text->at(i);
    const int32_t codeType = handle->wordB();
    if (handle->kind() == fonts::kDownloadResident) {
        // Converted below, to the symbol set the printer font is selected in.
    } else if (encoding == codeType) {
        charCodes = codes;
    } else {
        const GTextString converted(*text, fonts::kEncodingDownloadIds, g.downloadIds());
        for (uint32_t i = 0; i < count; ++i) charCodes[i] = converted.at(i);
    }
    if (handle->kind() == fonts::kDownloadResident) {
        // The printer's symbol set for the string: its own encoding when the
        // font has it, else the font's character set (the string converted).
        int32_t symbolSet = font->charSet();
        if (description->hasSymbolSet(static_cast<uint32_t>(encoding)) ||
            (encoding == 16 && description->primarySymbolSet() == 16)) {
            symbolSet = encoding;
            const int32_t primary = description->primarySymbolSet();
            if (symbolSet == 3 && (primary == 53 || primary == 54 || primary == 55)) symbolSet = primary;
        }
        pcl5eSelectPrinterFont(g, *font, *description, symbolSet);
        if (symbolSet != encoding) {
            const GTextString converted(*text, symbolSet, g.downloadIds());
            for (uint32_t i = 0; i < count; ++i) charCodes[i] = converted.at(i);
        } else {
            charCodes = codes;
        }
        pcl::pcl5eDrawText(g, graphic, charCodes.data(), count, fonts::kDownloadResident, *font, description, symbolSet);
    } else if (handle->kind() == fonts::kDownloadTrueType) {
        auto* tt = dynamic_cast<GTTFont*>(font);
        if (!tt) return g.takeWriteStatus();
        if (!pcl5eDownloadTrueTypeChars(g, *tt, codes.data(), charCodes.data(), count, encoding))
            return pcl5eGlyphsLost(g);
        pcl5eSelectTrueTypeFont(g, *font, codeType);
        pcl::pcl5eDrawText(g, graphic, charCodes.data(), count, fonts::kDownloadTrueType, *font);
    } else if (handle->kind() == fonts::kDownloadBitmap) {
        auto* bitmapFont = dynamic_cast<GBitmapFont*>(font);
        if (!bitmapFont) return g.takeWriteStatus();
        const pipeline::PageScale scale = g.pageScale();
        GScaledFont scaled(bitmapFont, scale.x, scale.y);
        if (!pcl5eDownloadBitmapChars(g, scaled, codes.data(), charCodes.data(), count)) return pcl5eGlyphsLost(g);
        pcl5eSelectBitmapFont(g, scaled, codeType);
        pcl::pcl5eDrawText(g, graphic, charCodes.data(), count, fonts::kDownloadBitmap, *font);
    }
    if (GPclFontHandle* held = pclHandleOf(*font)) held->setStamp(g.nextFontUseSerial());
    return g.takeWriteStatus();
}

}  // namespace

uint16_t pcl5eTextString(GPcl5e& g, GTextStringGraphic& graphic) {
    // An allocation failing anywhere in the string's output (the download,
    // a glyph, the conversion of the codes) fails the string: what was
    // made of it goes no further than the output already written.
    const uint32_t failedBefore = runtime::failedAllocations();
    const uint16_t s = textString(g, graphic);
    if (s || !pcl5eStopForMemory(g, failedBefore)) return s;
    return g.takeWriteStatus();
}

}  // namespace pcl

int GPcl5e::fontHandling(GFont* font) { return pcl::pcl5eFontHandling(*this, font); }

bool GPcl5e::printsAsGlyphBitmaps(const GFont& font) const {
    return capabilities().capFontDownload == 0 &&
           ((font.lastChar() > 255 && !(font.renderFlags() & fonts::kRenderPrinterFont)) || needsSyntheticBold(font) ||
            needsSyntheticItalic(font));
}

uint16_t GPcl5e::onTextString(GTextStringGraphic& graphic) { return pcl::pcl5eTextString(*this, graphic); }
