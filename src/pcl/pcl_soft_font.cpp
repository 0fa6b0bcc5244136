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
#include "fonts/scaled_font.h"
#include "fonts/tt_font_file.h"
#include "framework/byte_buffer.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl_font_record.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

namespace {

using namespace fonts;

constexpr uint32_t kDescriptorSize = 72;
// Tables of the "GT" segment in tag order; gdir is always an empty entry.
struct GtTable {
    uint32_t index;
    const char* tag;
    bool required;
};
constexpr GtTable kGtTables[] = {
    {kTableCvt, "cvt ", false}, {kTableFpgm, "fpgm", false}, {kTableGdir, "gdir", true},
    {kTableHead, "head", true}, {kTableHhea, "hhea", true},  {kTableHmtx, "hmtx", true},
    {kTableMaxp, "maxp", true}, {kTablePrep, "prep", false}, {kTableVhea, "vhea", false},
    {kTableVmtx, "vmtx", false},
};
constexpr uint32_t kGtCount = sizeof kGtTables / sizeof kGtTables[0];
// The fixed segments of the universal format.
constexpr uint8_t kCeSegment[] = {'C', 'E', 0, 0, 0, 8, 0x00, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x00};
constexpr uint8_t kCcSegment[] = {'C', 'C', 0, 0, 0, 8, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFE};
constexpr uint8_t kGcSegment[] = {'G', 'C', 0,    0,    0,    12,   0x00, 0x00, 0xFF,
                                  0xFF, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFE, 0xFF, 0xFF};
// The largest soft-font header sent (a byte count "#W" is a signed 32-bit
// number for the interpreters).
constexpr uint64_t kMaxHeader = 0x7FFFFFFF;

// A big-endian word of a loaded table, 0 outside it.
uint32_t tableWord(const GByteBuffer* b, uint32_t at) {
    return b ? runtime::getBigEndian16At(b->data(), b->length(), at) : 0;
}

uint32_t pad4(uint32_t n) { return (n + 3u) & ~3u; }

uint32_t tableChecksum(const uint8_t* data, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (uint32_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? data[i + k] : 0u);
        sum += word;
    }
    return sum;
}

// The glyph of the space in a (3,1) or else (1,0) cmap subtable of format
// 4 or 0; 0 when there is none.
uint16_t spaceGlyph(const GByteBuffer* cmap) {
    if (!cmap) return 0;
    const uint8_t* d = cmap->data();
    const uint32_t length = cmap->length();
    const uint32_t count = tableWord(cmap, 2);
    uint32_t chosen = 0;
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        const uint32_t platform = pass == 0 ? 3 : 1, encoding = pass == 0 ? 1 : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t rec = 4 + 8 * i;
            if (rec + 8 > length) break;
            if (tableWord(cmap, rec) == platform && tableWord(cmap, rec + 2) == encoding) {
                chosen = tableWord(cmap, rec + 4) << 16 | tableWord(cmap, rec + 6);
                found = true;
                break;
            }
        }
    }
    if (!found || chosen >= length) return 0;
    const uint32_t format = tableWord(cmap, chosen);
    if (format == 4) return cmapFormat4Lookup(d, length, chosen, 32);
    if (format == 0 && chosen + 6 + 32 < length) return d[chosen + 6 + 32];
    return 0;
}

// The loaded tables of one header.
struct LoadedTables {
    GByteBuffer* gt[kGtCount] = {};
    GByteBuffer* os2 = nullptr;
    GByteBuffer* pclt = nullptr;
    GByteBuffer* cmap = nullptr;
    ~LoadedTables() {
        for (GByteBuffer* b : gt) delete b;
        delete os2;
        delete pclt;
        delete cmap;
    }
    GByteBuffer* of(uint32_t index) const {
        for (uint32_t i = 0; i < kGtCount; ++i)
            if (kGtTables[i].index == index) return gt[i];
        return nullptr;
    }
};

GByteBuffer* load(GTTFont& font, uint32_t index) {
    GByteBuffer* out = nullptr;
    const uint32_t n = font.loadTable(index, 1, &out);
    if (n == 0 || !out || out->length() == 0) {
        delete out;
        return nullptr;
    }
    return out;
}

GPclFontHandle* pclHandleOf(const GFont& font) { return dynamic_cast<GPclFontHandle*>(font.downloadRecord()); }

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

}  // namespace pcl

int32_t GPcl5e::codeTypeFor(int32_t encoding) {
    return encoding == 1 || (encoding >= 16 && encoding <= 23) ? 2 : encoding;
}

int32_t GPcl5e::symbolSetFor(int32_t codeType) {
    switch (codeType) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 621;
        case 4: return 629;
        case 5: return 293;
        case 6: return 180;
        case 7: return 295;
        case 8: return 296;
        case 9: return 310;
        case 12: return 620;
        case 14: return 306;
        case 15: return 628;
        case 16: return 590;
        case 17: return 619;
        case 18: return 579;
        case 19: return 643;
        case 20:
        case 21: return 616;
        case 22: return 584;
        case 23: return 596;
        case 53: return 18540;
        case 54: return 18604;
        case 55: return 460;
        default: return 0;
    }
}

bool GPcl5e::headerFailed(const GFont& font) {
    const GPclFontHandle* handle = pclHandleOf(font);
    return handle && handle->record() && handle->kind() == fonts::kDownloadTrueType && handle->id() == 0;
}

void GPcl5e::sendSoftFontBytes(const uint8_t* data, uint32_t length) {
    pclStreamWrite(stream(), data, static_cast<int32_t>(length));
}

void GPcl5e::selectDownloadFont(uint32_t fontNumber) {
    expander().setRegister('A', static_cast<int32_t>(fontNumber));
    expander().expand("#1B*c%fA%A0D");
}

GPclFontHandle* GPcl5e::createDownload(GFont& font, int32_t codeType) {
    const int32_t type = font.fontType();
    const bool trueType = (type & 2) != 0 && dynamic_cast<GTTFont*>(&font) != nullptr;
    const bool bitmap = !trueType && (type & 1) != 0 && dynamic_cast<GBitmapFont*>(&font) != nullptr;
    if (!trueType && !bitmap) return nullptr;
    auto* handle = new GPclFontHandle(this);
    if (!handle) return nullptr;
    if (!handle->record()) {
        delete handle;
        return nullptr;
    }
    char serial[16];
    std::snprintf(serial, sizeof serial, trueType ? "%uTT" : "%uBM", nextFontNameSerial());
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
        if (downloadTrueTypeHeader(tt) == 0) {
            handle->setId(0);
            handle->setStamp(nextFontUseSerial());
        } else {
            downloadInitialTrueTypeChars(tt);
        }
    } else {
        const pcl::GPcl5ePageScale scale = pcl::pcl5ePageScale(*this);
        GScaledFont scaled(static_cast<GBitmapFont*>(&font), scale.x, scale.y);
        downloadBitmapHeader(scaled);
    }
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    if (downloadList() && metrics && params) {
        if (GDownloadHandle* copy = handle->clone()) downloadList()->add(*metrics, *params, copy);
    }
    return handle;
}

int GPcl5e::downloadTrueTypeHeader(GTTFont& font) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle || !handle->record()) return 0;
    // A table or the header's block that cannot be had for want of memory
    // stops the output: the font would go out without its header.
    const uint32_t failedBefore = runtime::failedAllocations();
    auto refused = [&] {
        stopForMemory(failedBefore);
        return 0;
    };
    const bool universal = capabilities().capFontDownload != 0;

    // The tables, whole, at the length they load with.
    LoadedTables t;
    uint32_t numTables = 0;
    uint64_t gtData = 0;
    for (uint32_t i = 0; i < kGtCount; ++i) {
        if (kGtTables[i].index != kTableGdir) {
            t.gt[i] = load(font, kGtTables[i].index);
            if (!t.gt[i] && kGtTables[i].required) return refused();
            if (t.gt[i]) gtData += pad4(t.gt[i]->length());
        }
        if (t.gt[i] || kGtTables[i].index == kTableGdir) ++numTables;
    }
    const GByteBuffer* head = t.of(kTableHead);
    if (head->length() < 44) return refused();
    t.os2 = load(font, kTableOS2);
    const bool panose = t.os2 && t.os2->length() >= 42;
    t.pclt = load(font, kTablePCLT);
    const bool hasPclt = t.pclt && t.pclt->length() >= 18;
    // The pitch of a font without a PCLT table is the advance of its space.
    if (!hasPclt) t.cmap = load(font, kTableCmap);
    // An optional table left out for want of memory would change the header.
    if (runtime::failedAllocations() != failedBefore) return refused();

    const uint64_t gtSize = 12 + 16 * uint64_t(numTables) + gtData;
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
    GPrinterMemoryBudget& memory = printerMemory();
    while (uint64_t(memory.remaining()) < 2 * total64 + 6 && downloadList() && downloadList()->evictOne() != 0) {
    }

    auto* b = static_cast<uint8_t*>(runtime::malloc(total));
    if (!b) return refused();
    std::memset(b, 0, total);
    const uint32_t fontNumber = handle->pclFontNumber();
    const int16_t xMin = static_cast<int16_t>(tableWord(head, 36)), yMin = static_cast<int16_t>(tableWord(head, 38));
    const int16_t xMax = static_cast<int16_t>(tableWord(head, 40)), yMax = static_cast<int16_t>(tableWord(head, 42));
    runtime::putBigEndian16(b + 0, kDescriptorSize);
    b[2] = universal ? 16 : 15;
    b[3] = universal ? 3 : 2;
    b[4] = 3;
    runtime::putBigEndian16(b + 8, static_cast<uint32_t>(xMax - xMin));
    runtime::putBigEndian16(b + 10, static_cast<uint32_t>(yMax - yMin));
    b[13] = 1;
    runtime::putBigEndian16(b + 14, pcl::kTrueTypeSymbolSet);
    if (hasPclt) {
        runtime::putBigEndian16(b + 16, tableWord(t.pclt, 8));
        runtime::putBigEndian16(b + 20, tableWord(t.pclt, 10));
        runtime::putBigEndian16(b + 42, tableWord(t.pclt, 16));
    } else {
        const uint32_t glyph = spaceGlyph(t.cmap);
        const GByteBuffer* hhea = t.of(kTableHhea);
        const GByteBuffer* hmtx = t.of(kTableHmtx);
        const uint32_t longMetrics = tableWord(hhea, 34);
        if (longMetrics != 0) {
            const uint32_t entry = glyph < longMetrics ? glyph : longMetrics - 1;
            runtime::putBigEndian16(b + 16, tableWord(hmtx, 4 * entry));
        }
    }
    b[23] = 0xE0;
    b[24] = static_cast<uint8_t>(pcl::strokeWeightFor(font.weight()));
    b[25] = static_cast<uint8_t>(fontNumber);
    b[26] = pcl::kTypefaceHigh;
    b[28] = pcl::kQualityLetter;
    runtime::putBigEndian16(b + 38, universal ? 65535 : 255);
    const RWCString& face = font.faceName();
    std::memcpy(b + 48, face.data(), face.length() < 16 ? face.length() : 16);
    runtime::putBigEndian16(b + 64, tableWord(head, 18));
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
        std::memcpy(b + at, t.os2->data() + 32, 10);
        at += 10;
    }
    segmentHead('G', 'T', static_cast<uint32_t>(gtSize));
    uint8_t* gt = b + at;
    runtime::putBigEndian32(gt, 0x10000);
    uint32_t power = 1, log = 0;
    while (power * 2 <= numTables) power *= 2, ++log;
    runtime::putBigEndian16(gt + 4, numTables);
    runtime::putBigEndian16(gt + 6, 16 * power);
    runtime::putBigEndian16(gt + 8, log);
    runtime::putBigEndian16(gt + 10, 16 * numTables - 16 * power);
    uint32_t entry = 12;
    uint32_t dataAt = 12 + 16 * numTables;
    for (uint32_t i = 0; i < kGtCount; ++i) {
        const GByteBuffer* table = t.gt[i];
        if (!table && kGtTables[i].index != kTableGdir) continue;
        std::memcpy(gt + entry, kGtTables[i].tag, 4);
        if (table) {
            const uint32_t length = table->length();
            std::memcpy(gt + dataAt, table->data(), length);
            runtime::putBigEndian32(gt + entry + 4, tableChecksum(gt + dataAt, length));
            runtime::putBigEndian32(gt + entry + 8, dataAt);
            runtime::putBigEndian32(gt + entry + 12, length);
            dataAt += pad4(length);
        }
        entry += 16;
    }
    at += static_cast<uint32_t>(gtSize);
    segmentHead('\xFF', '\xFF', 0);
    // Reserved byte, then the checksum over the bytes from 64 on.
    uint32_t sum = 0;
    for (uint32_t i = 64; i < total - 1; ++i) sum += b[i];
    b[total - 1] = static_cast<uint8_t>((256 - sum % 256) % 256);

    leaveHpgl(0, 0);
    selectDownloadFont(fontNumber);
    expander().setRegister('A', static_cast<int32_t>(total));
    expander().expand("#1B)s%fA%A0W");
    sendSoftFontBytes(b, total);
    runtime::free(b);
    handle->addBytes(total);
    handle->addBytes(total);
    handle->setStamp(nextFontUseSerial());
    return 1;
}

void GPcl5e::downloadInitialTrueTypeChars(GTTFont& font) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle || !handle->record()) return;
    uint32_t bytes = 0;
    if (capabilities().capFontDownload != 0) {
        selectDownloadFont(handle->pclFontNumber());
        bytes += downloadTrueTypeChar(font, *handle, 0, pcl::kComponentCharCode);
        handle->markChar(pcl::kComponentCharCode);
    }
    if (font.charSet() == pcl::kYenCharSet) {
        const int32_t codeType = handle->wordB();
        const uint16_t code = codeType == 17 || codeType == 2 ? pcl::kYenCode : codeType == 16 ? pcl::kWideYenCode : 0;
        if (code != 0) {
            handle->markChar(code);
            const uint16_t glyph = font.glyphIndex(code, codeType);
            if (glyph != 0) {
                bytes += downloadTrueTypeChar(font, *handle, glyph, code);
                handle->addCounter(1);
            }
        }
    }
    if (bytes) handle->addBytes(bytes);
}

void GPcl5e::downloadTrueTypeChars(GTTFont& font, const uint16_t* codes, const uint16_t* charCodes, uint32_t count) {
    GPclFontHandle* handle = pclHandleOf(font);
    if (!handle || !handle->record() || !codes || !charCodes || count == 0) return;
    if (handle->id() == 0) return;
    const uint32_t n = pcl::charsToSend(*handle, charCodes, count);
    if (n == 0) return;
    GPrinterMemoryBudget& memory = printerMemory();
    while (uint64_t(memory.remaining()) < uint64_t(n) * pcl::kTrueTypeCharEstimate && downloadList() &&
           downloadList()->evictOne() != 0) {
    }
    if (handle->size() == 0) {
        if (downloadTrueTypeHeader(font) == 0) {
            handle->setId(0);
            return;
        }
    }
    const bool universal = capabilities().capFontDownload != 0;
    const int32_t codeType = handle->wordB();
    bool selected = false;
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (handle->hasChar(charCodes[i])) continue;
        handle->addCounter(1);
        handle->markChar(charCodes[i]);
        const uint16_t glyph = font.glyphIndex(codes[i], codeType);
        if (glyph == 0 && universal) continue;
        if (!selected) {
            leaveHpgl(0, 0);
            selectDownloadFont(handle->pclFontNumber());
            selected = true;
        }
        const uint32_t sent = downloadTrueTypeChar(font, *handle, glyph, charCodes[i]);
        if (sent == 0) {
            // Not sent (memory ran out): the printer does not have it.
            handle->unmarkChar(charCodes[i]);
            break;
        }
        bytes += sent;
    }
    if (bytes) handle->addBytes(bytes);
}

uint32_t GPcl5e::downloadTrueTypeChar(GTTFont& font, GPclFontHandle& handle, uint16_t glyph, uint16_t charCode) {
    return sendTrueTypeGlyph(font, handle, glyph, charCode, 0);
}

uint32_t GPcl5e::sendTrueTypeGlyph(GTTFont& font, GPclFontHandle& handle, uint16_t glyph, uint16_t charCode,
                                   uint32_t depth) {
    // Noted first: a composite that names this glyph again ends here.
    handle.markChar(glyph + pcl::kGlyphMark);
    GByteBuffer* data = nullptr;
    // A glyph whose data cannot be had for want of memory is not sent
    // empty: the output stops.
    const uint32_t failedBefore = runtime::failedAllocations();
    font.glyphData(1, glyph, &data);
    if (stopForMemory(failedBefore)) {
        delete data;
        handle.unmarkChar(glyph + pcl::kGlyphMark);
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
        stopForMemory(failedBefore);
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
    expander().setRegister('A', charCode);
    expander().expand("#1B*c%fA%A0E");
    pcl::sendCharacterBlocks(*this, block, length);
    runtime::free(block);

    uint32_t bytes = length;
    for (uint32_t i = 0; i < componentCount; ++i) {
        if (handle.hasChar(components[i] + pcl::kGlyphMark)) continue;
        bytes += sendTrueTypeGlyph(font, handle, components[i], pcl::kComponentCharCode, depth + 1);
    }
    return bytes;
}
