// TrueType fonts downloaded as PCL scalable soft fonts: the download
// record, the header with the font's own tables ("GT" segment) and the
// characters with the glyph data of the font file.
//
// The font file is untrusted: tables are taken at the length they load
// with, every field read is inside its table, a composite's component walk
// stays inside the glyph's data and nests at most kMaxComponentDepth deep,
// and a glyph is noted as sent before it is sent, so a composite naming
// itself (directly or not) ends.
#include "pcl/pcl_soft_font.h"

#include <cstdio>
#include <cstring>

#include "fonts/bitmap_font.h"
#include "fonts/download_list.h"
#include "fonts/font_match.h"
#include "fonts/scaled_font.h"
#include "fonts/sfnt_writer.h"
#include "fonts/symbol_set_of_code.h"
#include "fonts/tt_font_file.h"
#include "framework/byte_buffer.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl_font_record.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace {

using namespace fonts;

constexpr uint32_t kDescriptorSize = 72;
// Tables of the "GT" segment (the writer puts them in tag order); gdir is
// always there as an empty entry.
struct GtTable {
    uint32_t index;
    bool required;
};
constexpr GtTable kGtTables[] = {
    {kTableCvt, false},  {kTableFpgm, false}, {kTableGdir, true}, {kTableHead, true}, {kTableHhea, true},
    {kTableHmtx, true},  {kTableMaxp, true},  {kTablePrep, false}, {kTableVhea, false}, {kTableVmtx, false},
};
// The fixed segments of the universal format.
constexpr uint8_t kCeSegment[] = {'C', 'E', 0, 0, 0, 8, 0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x00};
constexpr uint8_t kCcSegment[] = {'C', 'C', 0, 0, 0, 8, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFE};
constexpr uint8_t kGcSegment[] = {'G', 'C', 0,    0,    0,    12,   0x00, 0x00, 0xFF,
                                  0xFF, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFE, 0xFF, 0xFF};
// The largest soft-font header sent (a byte count "#W" is a signed 32-bit
// number for the interpreters).
constexpr uint64_t kMaxHeader = 0x7FFFFFFF;


}  // namespace

namespace pcl {

int8_t strokeWeightFor(uint32_t weight) {
    switch (weight) {
        case 100: return -5;
        case 200: return -4;
        case 300: return -3;
        case 600: return 1;
        case 700: return 3;
        case 800: return 4;
        case 900: return 5;
        default: return 0;
    }
}

uint32_t charsToSend(GPclFontHandle& handle, const uint16_t* charCodes, uint32_t count) {
    auto unsent = [&]() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (!handle.hasChar(charCodes[i])) ++n;
        return n;
    };
    uint32_t n = unsent();
    if (n == 0) return 0;
    // The low word of the id is what the font may hold.
    const uint32_t capacity = static_cast<uint16_t>(handle.id());
    if (capacity < n + static_cast<uint16_t>(handle.counter())) {
        handle.release();
        n = unsent();
    }
    return n;
}

void sendCharacterBlocks(GPcl5e& g, const uint8_t* block, uint32_t length) {
    GPclTemplateExpander& out = g.expander();
    if (length < kSoftFontSplitAt) {
        out.setRegister('A', static_cast<int32_t>(length));
        out.expand("#1B(s%fA%A0W");
        pclStreamWrite(g.stream(), block, static_cast<int32_t>(length));
        return;
    }
    out.setRegister('A', static_cast<int32_t>(kSoftFontFirstBlock));
    out.expand("#1B(s%fA%A0W");
    pclStreamWrite(g.stream(), block, static_cast<int32_t>(kSoftFontFirstBlock));
    const uint8_t head[2] = {block[0], 1};
    for (uint32_t at = kSoftFontFirstBlock; at < length;) {
        const uint32_t n = length - at < kSoftFontContinuation ? length - at : kSoftFontContinuation;
        out.setRegister('A', static_cast<int32_t>(n + 2));
        out.expand("#1B(s%fA%A0W");
        pclStreamWrite(g.stream(), head, 2);
        pclStreamWrite(g.stream(), block + at, static_cast<int32_t>(n));
        at += n;
    }
}

int32_t codeTypeFor(int32_t encoding) {
    return encoding == 1 || (encoding >= 16 && encoding <= 23) ? 2 : encoding;
}

int32_t symbolSetFor(int32_t codeType) { return fonts::symbolSetOfCodeType(codeType); }

bool headerFailed(const GFont& font) {
    const GPclFontHandle* handle = pclHandleOf(font);
    return handle && handle->record() && handle->kind() == fonts::kDownloadTrueType && handle->id() == 0;
}

void pcl5eSendSoftFontBytes(GPcl5e& g, const uint8_t* data, uint32_t length) {
    pclStreamWrite(g.stream(), data, static_cast<int32_t>(length));
}

void pcl5eSelectDownloadFont(GPcl5e& g, uint32_t fontNumber) {
    pcl5eMembers(g).softFontsSent.insert(fontNumber);
    g.expander().setRegister('A', static_cast<int32_t>(fontNumber));
    g.expander().expand("#1B*c%fA%A0D");
}

GPclFontHandle* pcl5eCreateDownload(GPcl5e& g, GFont& font, int32_t codeType) {
    const int32_t type = font.fontType();
    const bool trueType = (type & fonts::kFontTypeTrueTypeBit) != 0 && dynamic_cast<GTTFont*>(&font) != nullptr;
    const bool bitmap =
        !trueType && (type & fonts::kFontTypeBitmapBit) != 0 && dynamic_cast<GBitmapFont*>(&font) != nullptr;
    if (!trueType && !bitmap) return nullptr;
    auto* handle = new GPclFontHandle(&g);
    if (!handle) return nullptr;
    if (!handle->record()) {
        delete handle;
        return nullptr;
    }
    char serial[16];
    std::snprintf(serial, sizeof serial, trueType ? "%uTT" : "%uBM", g.nextFontNameSerial());
    RWCString& name = handle->record()->name();
    name = RWCString(serial);
    name += font.faceName();
    handle->setKind(trueType ? fonts::kDownloadTrueType : fonts::kDownloadBitmap);
    handle->setWordB(codeType);
    // The font holds the handle from now on; one it held before is gone.
    delete font.takeDownloadRecord();
    font.setDownloadRecord(handle);
    if (trueType) {
        auto& tt = static_cast<GTTFont&>(font);
        if (pcl5eDownloadTrueTypeHeader(g, tt) == 0) {
            handle->setId(0);
            handle->setStamp(g.nextFontUseSerial());
        } else {
            pcl5eDownloadInitialTrueTypeChars(g, tt);
        }
    } else {
        const pipeline::PageScale scale = g.pageScale();
        GScaledFont scaled(static_cast<GBitmapFont*>(&font), scale.x, scale.y);
        pcl5eDownloadBitmapHeader(g, scaled);
    }
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    if (g.downloadList() && metrics && params) {
        if (GDownloadHandle* copy = handle->clone()) g.downloadList()->add(*metrics, *params, copy);
    }
    return handle;
}

int pcl5eDownloadTrueTypeHeader(GPcl5e& g, GTTFont& font) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle || !handle->record()) return 0;
    // A table or the header's block that cannot be had for want of memory
    // stops the output: the font would go out without its header.
    const uint32_t failedBefore = runtime::failedAllocations();
    auto refused = [&] {
        pcl5eStopForMemory(g, failedBefore);
        return 0;
    };
    const bool universal = g.capabilities().capFontDownload != 0;

    // The tables, whole, at the length they load with.
    fonts::SfntTables t(font);
    fonts::SfntWriter gtTables;
    for (const GtTable& want : kGtTables) {
        if (want.index == kTableGdir) {
            gtTables.add(tableTag(kTableGdir), nullptr, 0);
            continue;
        }
        const GByteBuffer* table = t.load(want.index);
        if (!table && want.required) return refused();
        if (table) gtTables.add(tableTag(want.index), table->data(), table->length());
    }
    if (t.table(kTableHead)->length() < 44) return refused();
    const GByteBuffer* os2 = t.load(kTableOS2);
    const bool panose = os2 && os2->length() >= 42;
    const GByteBuffer* pclt = t.load(kTablePCLT);
    const bool hasPclt = pclt && pclt->length() >= 18;
    // The pitch of a font without a PCLT table is the advance of its space.
    if (!hasPclt) t.load(kTableCmap);
    // An optional table left out for want of memory would change the header.
    if (runtime::failedAllocations() != failedBefore) return refused();

    const uint64_t gtSize = gtTables.size();
    const uint64_t sizeField = universal ? 4 : 2;
    // A segment whose size does not fit its field cannot be sent: the font
    // is then not downloaded as TrueType at all.
    if (!universal && gtSize > 0xFFFF) return refused();
    const uint64_t segments = (universal ? sizeof kCeSegment + sizeof kCcSegment + sizeof kGcSegment : 0) +
                              (panose ? 2 + sizeField + 10 : 0) + 2 + sizeField + gtSize;
    const uint64_t total64 = kDescriptorSize + segments + 2 + sizeField + 2;
    if (total64 > kMaxHeader) return refused();
    const auto total = static_cast<uint32_t>(total64);

    // Room in the printer first: the header is held twice while it loads.
    GPrinterMemoryBudget& memory = g.printerMemory();
    while (uint64_t(memory.remaining()) < 2 * total64 + 6 && g.downloadList() && g.downloadList()->evictOne() != 0) {
    }

    auto* b = static_cast<uint8_t*>(runtime::malloc(total));
    if (!b) return refused();
    std::memset(b, 0, total);
    const uint32_t fontNumber = handle->pclFontNumber();
    // The font's bounding box from "head".
    const auto xMin = static_cast<int16_t>(t.word(kTableHead, 36));
    const auto yMin = static_cast<int16_t>(t.word(kTableHead, 38));
    const auto xMax = static_cast<int16_t>(t.word(kTableHead, 40));
    const auto yMax = static_cast<int16_t>(t.word(kTableHead, 42));
    runtime::putBigEndian16(b + 0, kDescriptorSize);
    b[2] = universal ? 16 : 15;
    b[3] = universal ? 3 : 2;
    b[4] = 3;
    runtime::putBigEndian16(b + 8, static_cast<uint32_t>(xMax - xMin));
    runtime::putBigEndian16(b + 10, static_cast<uint32_t>(yMax - yMin));
    b[13] = 1;
    runtime::putBigEndian16(b + 14, pcl::kTrueTypeSymbolSet);
    if (hasPclt) {
        runtime::putBigEndian16(b + 16, t.word(kTablePCLT, 8));
        runtime::putBigEndian16(b + 20, t.word(kTablePCLT, 10));
        runtime::putBigEndian16(b + 42, t.word(kTablePCLT, 16));
    } else {
        runtime::putBigEndian16(b + 16, t.advanceWidth(t.spaceGlyph()));
    }
    b[23] = 0xE0;
    b[24] = static_cast<uint8_t>(pcl::strokeWeightFor(font.weight()));
    b[25] = static_cast<uint8_t>(fontNumber);
    b[26] = pcl::kTypefaceHigh;
    b[28] = pcl::kQualityLetter;
    runtime::putBigEndian16(b + 38, universal ? 65535 : 255);
    const RWCString& face = font.faceName();
    std::memcpy(b + 48, face.data(), face.length() < 16 ? face.length() : 16);
    runtime::putBigEndian16(b + 64, t.word(kTableHead, 18));
    b[70] = pcl::kScalingTrueType;

    uint32_t at = kDescriptorSize;
    auto segmentHead = [&](char a, char c, uint32_t size) {
        b[at] = static_cast<uint8_t>(a);
        b[at + 1] = static_cast<uint8_t>(c);
        if (universal) {
            runtime::putBigEndian32(b + at + 2, size);
        } else {
            runtime::putBigEndian16(b + at + 2, size);
        }
        at += 2 + static_cast<uint32_t>(sizeField);
    };
    if (universal) {
        for (const auto& s : {std::make_pair(kCeSegment, sizeof kCeSegment),
                              std::make_pair(kCcSegment, sizeof kCcSegment),
                              std::make_pair(kGcSegment, sizeof kGcSegment)}) {
            std::memcpy(b + at, s.first, s.second);
            at += static_cast<uint32_t>(s.second);
        }
    }
    if (panose) {
        segmentHead('P', 'A', 10);
        std::memcpy(b + at, os2->data() + 32, 10);
        at += 10;
    }
    segmentHead('G', 'T', static_cast<uint32_t>(gtSize));
    gtTables.write(b + at);
    at += static_cast<uint32_t>(gtSize);
    segmentHead('\xFF', '\xFF', 0);
    // Reserved byte, then the checksum over the bytes from 64 on.
    uint32_t sum = 0;
    for (uint32_t i = 64; i < total - 1; ++i) sum += b[i];
    b[total - 1] = static_cast<uint8_t>((256 - sum % 256) % 256);

    g.leaveHpgl(0, 0);
    pcl5eSelectDownloadFont(g, fontNumber);
    g.expander().setRegister('A', static_cast<int32_t>(total));
    g.expander().expand("#1B)s%fA%A0W");
    pcl5eSendSoftFontBytes(g, b, total);
    runtime::free(b);
    handle->addBytes(total);
    handle->addBytes(total);
    handle->setStamp(g.nextFontUseSerial());
    return 1;
}

void pcl5eDownloadInitialTrueTypeChars(GPcl5e& g, GTTFont& font) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle || !handle->record()) return;
    uint32_t bytes = 0;
    if (g.capabilities().capFontDownload != 0) {
        pcl5eSelectDownloadFont(g, handle->pclFontNumber());
        bytes += pcl5eDownloadTrueTypeChar(g, font, *handle, 0, pcl::kComponentCharCode);
        handle->markChar(pcl::kComponentCharCode);
    }
    if (font.charSet() == pcl::kYenCharSet) {
        const int32_t codeType = handle->wordB();
        const uint16_t code = codeType == 17 || codeType == 2 ? pcl::kYenCode : codeType == 16 ? pcl::kWideYenCode : 0;
        if (code != 0) {
            handle->markChar(code);
            const uint16_t glyph = font.glyphIndex(code, codeType);
            if (glyph != 0) {
                bytes += pcl5eDownloadTrueTypeChar(g, font, *handle, glyph, code);
                handle->addCounter(1);
            }
        }
    }
    if (bytes) handle->addBytes(bytes);
}

bool pcl5eDownloadTrueTypeChars(GPcl5e& g, GTTFont& font, const uint16_t* codes, const uint16_t* charCodes,
                                uint32_t count, int32_t encoding) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle || !handle->record() || !codes || !charCodes || count == 0) return true;
    if (handle->id() == 0) return true;
    const uint32_t n = pcl::charsToSend(*handle, charCodes, count);
    if (n == 0) return true;
    GPrinterMemoryBudget& memory = g.printerMemory();
    while (uint64_t(memory.remaining()) < uint64_t(n) * pcl::kTrueTypeCharEstimate && g.downloadList() &&
           g.downloadList()->evictOne() != 0) {
    }
    if (handle->size() == 0) {
        if (pcl5eDownloadTrueTypeHeader(g, font) == 0) {
            handle->setId(0);
            return true;
        }
    }
    const bool universal = g.capabilities().capFontDownload != 0;
    bool selected = false;
    bool lost = false;
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (handle->hasChar(charCodes[i])) continue;
        handle->addCounter(1);
        handle->markChar(charCodes[i]);
        const uint16_t glyph = font.glyphIndex(codes[i], encoding);
        if (glyph == 0 && universal) continue;
        if (!selected) {
            g.leaveHpgl(0, 0);
            pcl5eSelectDownloadFont(g, handle->pclFontNumber());
            selected = true;
        }
        const uint32_t sent = pcl5eDownloadTrueTypeChar(g, font, *handle, glyph, charCodes[i], &lost);
        if (sent == 0 || lost) {
            // Not sent (memory ran out, or the glyph or a component of it
            // cannot be had): the printer does not have it.
            handle->unmarkChar(charCodes[i]);
            if (bytes + sent) handle->addBytes(bytes + sent);
            return !lost;
        }
        bytes += sent;
    }
    if (bytes) handle->addBytes(bytes);
    return true;
}

namespace {

uint32_t sendTrueTypeGlyph(GPcl5e& g, GTTFont& font, GPclFontHandle& handle, uint16_t glyph, uint16_t charCode,
                           uint32_t depth, bool& lost) {
    // Noted first: a composite that names this glyph again ends here.
    handle.markChar(glyph + pcl::kGlyphMark);
    GByteBuffer* data = nullptr;
    // A glyph whose data cannot be had for want of memory is not sent
    // empty: the output stops.
    const uint32_t failedBefore = runtime::failedAllocations();
    font.glyphData(1, glyph, &data);
    if (pcl5eStopForMemory(g, failedBefore)) {
        delete data;
        handle.unmarkChar(glyph + pcl::kGlyphMark);
        return 0;
    }
    // No data and no engine font object: a replayed page that kept too
    // little of the face. The glyph is not sent empty in its place (glyph
    // 0, sent with every font whether a string uses it or not, excepted).
    // With the font object, no data is a damaged font file, whose glyph
    // goes empty as before.
    if (!data && !font.systemFont() && glyph != 0) {
        handle.unmarkChar(glyph + pcl::kGlyphMark);
        lost = true;
        return 0;
    }
    uint32_t n = data ? data->length() : 0;
    // The character's size field holds the glyph data plus 4.
    if (n > 0xFFFF - 4) n = 0;
    const uint32_t length = 10 + n;
    // The components of a composite, as far as its records lie inside the
    // data (a damaged record ends the walk).
    constexpr uint32_t kComponentCapacity = 256;
    uint16_t components[kComponentCapacity];
    uint32_t componentCount = 0;
    if (n >= 10 && static_cast<int16_t>(runtime::getBigEndian16(data->data())) < 0 && depth < kMaxComponentDepth) {
        uint32_t at = 10;
        bool more = true;
        uint16_t component = 0;
        while (more && componentCount < kComponentCapacity && nextComponent(data->data(), n, at, component, more))
            components[componentCount++] = component;
    }

    auto* block = static_cast<uint8_t*>(runtime::malloc(length));
    if (!block) {
        pcl5eStopForMemory(g, failedBefore);
        delete data;
        handle.unmarkChar(glyph + pcl::kGlyphMark);
        return 0;
    }
    block[0] = 15;
    block[1] = 0;
    block[2] = 2;
    block[3] = 15;
    runtime::putBigEndian16(block + 4, n + 4);
    runtime::putBigEndian16(block + 6, glyph);
    if (n) std::memcpy(block + 8, data->data(), n);
    delete data;
    block[8 + n] = 0;
    uint32_t sum = 0;
    for (uint32_t i = 4; i < length - 1; ++i) sum += block[i];
    block[length - 1] = static_cast<uint8_t>((256 - sum % 256) % 256);
    g.expander().setRegister('A', charCode);
    g.expander().expand("#1B*c%fA%A0E");
    pcl::sendCharacterBlocks(g, block, length);
    runtime::free(block);

    uint32_t bytes = length;
    for (uint32_t i = 0; i < componentCount; ++i) {
        if (handle.hasChar(components[i] + pcl::kGlyphMark)) continue;
        bytes += sendTrueTypeGlyph(g, font, handle, components[i], pcl::kComponentCharCode, depth + 1, lost);
    }
    return bytes;
}

}  // namespace

uint32_t pcl5eDownloadTrueTypeChar(GPcl5e& g, GTTFont& font, GPclFontHandle& handle, uint16_t glyph,
                                   uint16_t charCode, bool* lost) {
    bool missing = false;
    const uint32_t bytes = sendTrueTypeGlyph(g, font, handle, glyph, charCode, 0, missing);
    if (lost && missing) *lost = true;
    return bytes;
}

}  // namespace pcl
