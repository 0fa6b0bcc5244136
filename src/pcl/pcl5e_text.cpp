// PCL text of the PCL 5e generator: the font-handling answer, the download
// of a string's font, the selections with their last-value caches, the
// visible rectangle and the characters as PCL text or GL/2 labels.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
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
#include "pcl/pcl5e_vector.h"
#include "pcl/pcl_font_allocator.h"
#include "pcl/pcl_font_record.h"
#include "graphics/state.h"
#include "framework/media.h"
#include "fonts/device_font_list.h"
#include "pcl/pcl_ids.h"
#include "runtime/heap.h"

namespace {

constexpr const char* kNoFont = "No Font";
constexpr const char* kHeightTemplate = "%f25 2/A+25/i25*100/%F2";

GPclFontHandle* pclHandleOf(const GFont& font) { return dynamic_cast<GPclFontHandle*>(font.downloadRecord()); }

bool needsSyntheticBold(const GFont& font) { return font.weight() < font.effectiveWeight(); }
bool needsSyntheticItalic(const GFont& font) { return font.isItalic() == 0 && font.effectiveItalic() != 0; }

GReal angleOf(const GFont& font) {
    GReal angle;
    font.renderAngle(angle);
    return angle;
}

// Height in hundredths of a point of an em height in dots at the
// resolution and scale; 0 without a resolution.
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

int GPcl5e::fontHandling(GFont* font) {
    if (!font) return pcl::kFontAsGraphics;
    const bool universal = capabilities().capFontDownload != 0;
    const int32_t charSet = font->charSet();
    if (!universal && ((charSet >= fonts::kFirstWideCharSet && charSet <= fonts::kLastWideCharSet) || needsSyntheticBold(*font) || needsSyntheticItalic(*font)))
        return pcl::kFontAsGraphics;
    if (angleOf(*font) != GReal(int32_t{0}) && (font->effectiveItalic() == 1 || needsSyntheticBold(*font)))
        return pcl::kFontAsGraphics;
    const int32_t type = font->fontType();
    int r = 4;
    if (type & 2) r += 16;
    if (type & 1) {
        r += 28;
        markDeviceFontUse();
        const GTextMetrics* metrics = font->textMetrics();
        GDeviceFontDescription* found = nullptr;
        if (metrics &&
            (deviceFontHandling(*metrics, 0, 0, nullptr, metrics->italic, metrics->weight, &found) &
             pcl::kFontPrinterResident) != 0 &&
            found)
            r = found->location() >= fonts::kLocationDimm && found->location() <= fonts::kLocationMarkedDimm
                    ? pcl::kFontMassStorage | pcl::kFontPrinterResident
                    : pcl::kFontPrinterResident;
    }
    if (universal || font->lastChar() < 256 || (r & (pcl::kFontPrinterResident | pcl::kFontMassStorage))) return r;
    return pcl::kFontAsGraphics;
}

void GPcl5e::selectFontNumber(int32_t number) {
    GPcl5eMembers& m = members();
    if (number == m.fontSent && m.fontSent >= 0) return;
    pcl::pcl5eLeaveHpgl(*this, 0, false);
    pcl::putCommand(*this, "#1B(%fA%A0X", {{'A', number}});
    m.fontSent = pcl::saturate16(number);
}

void GPcl5e::setTextPath(int32_t path) {
    GPcl5eMembers& m = members();
    if (static_cast<uint8_t>(path) == m.textState) return;
    pcl::pcl5eLeaveHpgl(*this, 0, false);
    pcl::putCommand(*this, "#1B&c%fA%A0T", {{'A', path}});
    m.textState = static_cast<uint8_t>(path);
}

void GPcl5e::setLabelDirection() {
    pcl::GPcl5eTextState& t = text_;
    if (t.directionSent == t.direction) return;
    const int32_t tenths = (t.direction * GReal(int32_t{10})).toLong();
    pcl::pcl5eEnterHpgl(*this, 0);
    if (t.direction == GReal(int32_t{0})) {
        pcl::putCommand(*this, "DI");
        pcl::pcl5eLeaveHpgl(*this, 0, false);
    } else {
        pcl::putCommand(*this, "SB0");
        pcl::putCommand(*this, "DI%fA%A0,%fB%A0",
                        {{'A', pcl::pclCosine(tenths) / 4}, {'B', pcl::pclSine(tenths) / 4}});
    }
    t.directionSent = t.direction;
}

void GPcl5e::selectTrueTypeFont(GFont& font, int32_t codeType) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle) return;
    GPcl5eMembers& m = members();
    GPcl5eFontState& fs = m.fontState;
    const auto number = static_cast<int32_t>(handle->pclFontNumber());
    const GReal size(font.emHeight());
    const auto symbolSet = static_cast<int16_t>(symbolSetFor(codeType));
    const int32_t vertical = font.isVertical() ? -1 : 0;
    const GReal angle = angleOf(font);
    const bool rotated = angle != GReal(int32_t{0});
    const bool bold = needsSyntheticBold(font);
    const bool italic = needsSyntheticItalic(font);
    const bool same = fs.name == RWCString(kNoFont) && fs.number == number && fs.size == size &&
                      fs.symbolSet == symbolSet && text_.vertical == vertical && text_.direction == angle &&
                      text_.inLabels == (rotated ? 1 : 0) && (rotated || m.fontSent == number) &&
                      (m.syntheticBoldSent != 0) == bold && (m.syntheticItalicSent != 0) == italic;
    fs.name = RWCString(kNoFont);
    fs.number = number;
    fs.size = size;
    fs.symbolSet = symbolSet;
    text_.vertical = vertical;
    text_.direction = angle;
    text_.inLabels = rotated ? 1 : 0;
    if (!same) {
        const pipeline::PageScale scale = pageScale();
        const int32_t height = hundredthsOf(font.emHeight(), m.resolutionY, scale.y);
        if (!rotated) {
            pcl::pcl5eLeaveHpgl(*this, 0, false);
            pcl::putCommand(*this, "#1B(16A");
            const int32_t average = font.averageCharWidth();
            if (font.isFixedPitch() && average > 0) {
                const int32_t dots = (GReal(int32_t{m.resolutionY}) * scale.x).toLong();
                pcl::putCommand(*this, "#1B(s0p%fAB/%F2h%f25 2/C+25/i25*100/%F2V",
                                {{'A', dots}, {'B', average}, {'C', height}});
            } else {
                // Proportional, or no width to take a pitch from.
                pcl::putCommand(*this, "#1B(s1p%f25 2/A+25/i25*100/%F2V", {{'A', height}});
            }
            setTextPath(vertical);
            // The attribute commands above make the printer choose a font
            // by attributes: the number must go out again.
            m.fontSent = -1;
            selectFontNumber(number);
            if (italic) {
                pcl::putCommand(*this, "#1B(s1S");
                m.syntheticItalicSent = 1;
            } else if (m.syntheticItalicSent) {
                pcl::putCommand(*this, "#1B(s0S");
                m.syntheticItalicSent = 0;
            }
            if (bold) {
                pcl::putCommand(*this, font.effectiveWeight() > 700 ? "#1B(s4B" : "#1B(s3B");
                m.syntheticBoldSent = 1;
            } else if (m.syntheticBoldSent) {
                pcl::putCommand(*this, "#1B(s0B");
                m.syntheticBoldSent = 0;
            }
        } else {
            pcl::pcl5eEnterHpgl(*this, 0);
            pcl::putCommand(*this, "SD4,%f25 2/A+25/i25*100/%F2", {{'A', height}});
            pcl::putCommand(*this, "FI%fA%A0", {{'A', number}});
        }
    }
    setLabelDirection();
}

void GPcl5e::selectBitmapFont(GScaledFont& font, int32_t codeType) {
    GPclFontHandle* handle = dynamic_cast<GPclFontHandle*>(font.downloadRecord());
    if (!handle) return;
    GPcl5eFontState& fs = members().fontState;
    const auto number = static_cast<int32_t>(handle->pclFontNumber());
    fs.name = RWCString(kNoFont);
    fs.number = number;
    fs.size = GReal(font.emHeight());
    fs.symbolSet = static_cast<int16_t>(symbolSetFor(codeType));
    text_.inLabels = 0;
    pcl::pcl5eLeaveHpgl(*this, 0, false);
    selectFontNumber(number);
}

int GPcl5e::charVisibility(uint16_t code, GFont& font, const GTextMetrics& metrics, const GPcl5eRect& visible,
                           int32_t x, int32_t y, int32_t encoding) {
    int v = GPdlPeripheral::charVisibility(code, font, metrics, visible, x, y, encoding);
    if (v == 1) {
        const GPclFontHandle* handle = pclHandleOf(font);
        const GPclFontRecord* record = handle ? handle->pclRecord() : nullptr;
        if (record && handle->kind() == fonts::kDownloadResident && record->deviceFont() &&
            record->deviceFont()->location() == fonts::kLocationMarkedDimm)
            v = 0;
    }
    return v;
}

void GPcl5e::drawText(GTextStringGraphic& graphic, const uint16_t* charCodes, uint32_t count, int32_t downloadKind,
                      GFont& font, const GDeviceFontDescription* printerFont, int32_t codeType) {
    GPcl5eMembers& m = members();
    const GPcl5eRect visible = visibleRect(m.media);
    const pipeline::PageOffset page = pageOffset(members().media);
    const int32_t imageLeft = m.media ? m.media->imageableOrigin().x() : 0;
    const GTextMetrics* metricsPtr = font.textMetrics();
    GTextMetrics metrics;
    if (metricsPtr) metrics = *metricsPtr;
    const GTextString* text = graphic.text();
    // Without the string the codes are the download's own: not looked up.
    const int32_t encoding = text ? text->encoding() : fonts::kEncodingGlyphIndices;
    const GTextEscapements* advances = graphic.escapements();
    const bool universal = capabilities().capFontDownload != 0;
    const bool bitmapSoftFont = downloadKind == fonts::kDownloadBitmap;
    const bool trueType = downloadKind == fonts::kDownloadTrueType;
    bool wide = false;
    for (uint32_t i = 0; i < count; ++i) wide = wide || charCodes[i] > 0xFF;
    const bool labelsRotated = text_.inLabels != 0 && !bitmapSoftFont;
    const int32_t number = members().fontState.number;
    const int32_t height = hundredthsOf(font.emHeight(), m.resolutionY, pageScale().y);

    if (universal) {
        pcl::pcl5eLeaveHpgl(*this, 0, false);
        pcl::putCommand(*this, wide && downloadKind != fonts::kDownloadResident ? "#1B&t38P" : "#1B&t00P");
    }
    Gather out(*this);
    bool transparencySet = false;
    bool firstPcl = true;
    bool labelSetUp = false;
    int32_t x = graphic.start().x, y = graphic.start().y;
    auto codeBytes = [&](uint16_t c, uint8_t* b) {
        if (c > 0xFF) {
            b[0] = static_cast<uint8_t>(c >> 8);
            b[1] = static_cast<uint8_t>(c);
            return 2;
        }
        b[0] = static_cast<uint8_t>(c);
        return 1;
    };
    auto label = [&](uint16_t c, int32_t lx, int32_t ly, bool setUp) {
        out.flush();
        pcl::pcl5eEnterHpgl(*this, 0);
        if (setUp && !labelSetUp) {
            if (text_.directionSent != GReal(int32_t{0})) {
                pcl::putCommand(*this, "DI1,0");
                text_.directionSent = GReal(int32_t{0});
                text_.direction = GReal(int32_t{0});
            }
            pcl::putCommand(*this, "LO21");
            if (printerFont) {
                const RWCString sd = selectLabelPrinterFont(font, *printerFont, codeType);
                pclStreamWrite(stream(), sd.data(), static_cast<int32_t>(sd.length()));
                pclStreamWrite(stream(), ";", 1);
            } else {
                if (trueType) pcl::putCommand(*this, "SD4,%f25 2/A+25/i25*100/%F2", {{'A', height}});
                pcl::putCommand(*this, "FI%fA%A0", {{'A', number}});
            }
            pcl::putCommand(*this, "SS");
            labelSetUp = true;
        }
        pcl::putCommand(*this, "PU%fA%A0,%fB%A0", {{'A', lx}, {'B', ly}});
        if (!setUp && printerFont) {
            const RWCString sd = selectLabelPrinterFont(font, *printerFont, codeType);
            pclStreamWrite(stream(), sd.data(), static_cast<int32_t>(sd.length()));
            pclStreamWrite(stream(), ";", 1);
        } else if (!setUp) {
            pcl::putCommand(*this, "FI%fA%A0", {{'A', number}});
        }
        uint8_t b[8];
        int32_t n = 0;
        if (c > 0xFF) {
            pcl::putCommand(*this, "LM1");
            b[n++] = 'L';
            b[n++] = 'B';
            b[n++] = static_cast<uint8_t>(c >> 8);
            b[n++] = static_cast<uint8_t>(c);
            b[n++] = 0;
            b[n++] = pcl::kLabelTerminator;
            pclStreamWrite(stream(), b, n);
            pcl::putCommand(*this, "LM0");
        } else {
            b[n++] = 'L';
            b[n++] = 'B';
            b[n++] = static_cast<uint8_t>(c);
            b[n++] = pcl::kLabelTerminator;
            pclStreamWrite(stream(), b, n);
        }
    };
    auto pclText = [&](uint16_t c, int32_t px, int32_t py) {
        const int64_t dx = (GReal(px) * page.scale.x).toLong() + int64_t{page.x} - imageLeft;
        const int64_t dy = (GReal(py) * page.scale.y).toLong() + int64_t{page.y};
        if (dx < 0 || dy < 0) return;
        if (m.inHpgl) {
            // Back from a label.
            out.flush();
            pcl::pcl5eLeaveHpgl(*this, 0, false);
        }
        if (!transparencySet) {
            out.flush();
            pcl::pcl5eLeaveHpgl(*this, 0, false);
            pcl::pcl5eApplySourceTransparency(*this, 1);
            transparencySet = true;
        }
        const bool forceX = firstPcl || m.textState == 0;
        const bool forceY = firstPcl || m.textState != 0;
        out.move(pcl::saturate32(dx), pcl::saturate32(dy), forceX, forceY);
        firstPcl = false;
        uint8_t b[8];
        int32_t n = 0;
        if (c < 32) {
            std::memcpy(b, "\033&p1X", 5);
            n = 5;
        }
        n += codeBytes(c, b + n);
        out.append(b, n);
    };
    // One run: a fixed-pitch font whose advances are the printer's own, on
    // a line that stays on the page, written at once after one move.
    if (count > 0 && !labelsRotated && !bitmapSoftFont && font.isFixedPitch() && !font.isVertical() && advances &&
        advances->xAdvances() && !advances->yAdvances() && !wide) {
        bool single = charVisibility(text ? text->at(0) : charCodes[0], font, metrics, visible, x, y, encoding) == 0;
        // The advances end with the last character's own, 0 when the run
        // came from positions (nothing follows it): the printer moves past
        // it by the font's width all the same.
        const int32_t pitch = font.averageCharWidth();
        int64_t end = x;
        for (uint32_t i = 0; single && i < count; ++i) {
            const int32_t advance = i + 1 == count && advances->xAdvance(i) == 0 ? pitch : advances->xAdvance(i);
            single = advance == pitch && advance > 0;
            end += advance;
        }
        if (single && end <= visible.right) {
            const int64_t dx = (GReal(x) * page.scale.x).toLong() + int64_t{page.x} - imageLeft;
            const int64_t dy = (GReal(y) * page.scale.y).toLong() + int64_t{page.y};
            if (dx >= 0 && dy >= 0) {
                pcl::pcl5eLeaveHpgl(*this, 0, false);
                pcl::pcl5eApplySourceTransparency(*this, 1);
                out.move(pcl::saturate32(dx), pcl::saturate32(dy), true, true);
                bool control = false;
                for (uint32_t i = 0; i < count; ++i) control = control || charCodes[i] < 32;
                // Transparent blocks no longer than the gathering buffer,
                // each announced with its own length.
                for (uint32_t at = 0; at < count;) {
                    const uint32_t k = std::min<uint32_t>(count - at, pcl::kTextGatherBytes - 8);
                    uint8_t block[pcl::kTextGatherBytes];
                    int32_t n = 0;
                    if (control) n = std::snprintf(reinterpret_cast<char*>(block), 8, "\033&p%uX", k);
                    for (uint32_t i = 0; i < k; ++i) block[n++] = static_cast<uint8_t>(charCodes[at + i]);
                    out.append(block, n);
                    at += k;
                }
                out.flush();
                if (m.textState == 0)
                    m.cursorXUnknown = 1;
                else
                    m.cursorYUnknown = 1;
            }
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t c = charCodes[i];
        const uint16_t code = text ? text->at(i) : c;
        // A space marks nothing, and each character placed one by one comes
        // with its own move: a space need not be sent at all.
        if (code == pcl::kSpaceCode && encoding == graphics::kEncodingUnicode) {
            if (advances) {
                x += advances->xAdvance(i);
                y += advances->yAdvance(i);
            }
            continue;
        }
        const int v = charVisibility(code, font, metrics, visible, x, y, encoding);
        // A terminator byte cannot stand inside a label.
        const bool labelable = c != pcl::kLabelTerminator;
        if (labelsRotated) {
            const bool pointVisible = visible.left <= x && x < visible.right && visible.top <= y && y < visible.bottom;
            if (pointVisible) {
                if (c > pcl::kLabelTerminator)
                    label(c, x, y, false);
                else
                    pclText(c, x, y);
            }
        } else if (v != 2) {
            if ((v == 1 || (bitmapSoftFont && text_.direction != GReal(int32_t{0}))) && labelable)
                label(c, x, y, true);
            else
                pclText(c, x, y);
        }
        if (advances) {
            x += advances->xAdvance(i);
            y += advances->yAdvance(i);
        }
    }
    out.flush();
    // The printer moved its cursor along the text path by itself.
    if (!firstPcl) {
        if (m.textState == 0)
            m.cursorXUnknown = 1;
        else
            m.cursorYUnknown = 1;
    }
}

bool GPcl5e::stopForMemory(uint32_t failedBefore) {
    if (runtime::failedAllocations() == failedBefore) return false;
    if (writeStatus() == 0 && outputUsable() == 1) setWriteState(pcl::kStatusNoMemory, 0);
    return true;
}

uint16_t GPcl5e::onTextString(GTextStringGraphic& graphic) {
    // An allocation failing anywhere in the string's output (the download,
    // a glyph, the conversion of the codes) fails the string: what was
    // made of it goes no further than the output already written.
    const uint32_t failedBefore = runtime::failedAllocations();
    const uint16_t s = textString(graphic);
    if (s || !stopForMemory(failedBefore)) return s;
    return takeWriteStatus();
}

uint16_t GPcl5e::textString(GTextStringGraphic& graphic) {
    GFont* font = graphic.font();
    GTextString* text = graphic.text();
    if (!font || !text || text->length() == 0 || !ensureStream()) return takeWriteStatus();
    const bool universal = capabilities().capFontDownload != 0;
    if (!universal && ((font->lastChar() > 255 && !(font->renderFlags() & fonts::kRenderPrinterFont)) ||
                       needsSyntheticBold(*font) || needsSyntheticItalic(*font)))
        return drawTextAsBitmapFont(graphic);
    const int32_t encoding = text->encoding();

    GPclFontHandle* handle = pclHandleOf(*font);
    if (font->downloadRecord() && (!handle || handle->state() != 1)) {
        delete font->takeDownloadRecord();
        handle = nullptr;
    }
    if (!handle && downloadList()) handle = dynamic_cast<GPclFontHandle*>(downloadList()->findFont(*font));
    // A font that went out in block fonts before keeps doing so.
    if (handle && handle->pclRecord() && handle->pclRecord()->blockFont()) return drawTextAsBitmapFont(graphic);
    if (!handle && encoding != fonts::kEncodingGlyphIndices) handle = findPrinterFont(*font);
    if (!handle) handle = createDownload(*font, codeTypeFor(encoding));
    // A font the printer never received cannot be selected.
    const GDeviceFontDescription* description =
        handle && handle->pclRecord() ? handle->pclRecord()->deviceFont() : nullptr;
    if (!handle || headerFailed(*font) || (handle->kind() == fonts::kDownloadResident && !description))
        return drawTextAsBitmapFont(graphic);

    auto* ids = dynamic_cast<GPclCharIdAllocator*>(downloadIds());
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
        const GTextString converted(*text, fonts::kEncodingDownloadIds, downloadIds());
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
        selectPrinterFont(*font, *description, symbolSet);
        if (symbolSet != encoding) {
            const GTextString converted(*text, symbolSet, downloadIds());
            for (uint32_t i = 0; i < count; ++i) charCodes[i] = converted.at(i);
        } else {
            charCodes = codes;
        }
        drawText(graphic, charCodes.data(), count, fonts::kDownloadResident, *font, description, symbolSet);
    } else if (handle->kind() == fonts::kDownloadTrueType) {
        auto* tt = dynamic_cast<GTTFont*>(font);
        if (!tt) return takeWriteStatus();
        downloadTrueTypeChars(*tt, codes.data(), charCodes.data(), count, encoding);
        selectTrueTypeFont(*font, codeType);
        drawText(graphic, charCodes.data(), count, fonts::kDownloadTrueType, *font);
    } else if (handle->kind() == fonts::kDownloadBitmap) {
        auto* bitmapFont = dynamic_cast<GBitmapFont*>(font);
        if (!bitmapFont) return takeWriteStatus();
        const pipeline::PageScale scale = pageScale();
        GScaledFont scaled(bitmapFont, scale.x, scale.y);
        downloadBitmapChars(scaled, codes.data(), charCodes.data(), count);
        selectBitmapFont(scaled, codeType);
        drawText(graphic, charCodes.data(), count, fonts::kDownloadBitmap, *font);
    }
    if (GPclFontHandle* held = pclHandleOf(*font)) held->setStamp(nextFontUseSerial());
    return takeWriteStatus();
}
