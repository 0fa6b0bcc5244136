// Text of the PostScript generator: which font a run prints in, the Type 42
// download of TrueType fonts (the string array once per font, a font
// dictionary per sub-font of 256 glyphs, each glyph once), the font
// selection and the show procedures.
//
// The font file is untrusted: loca offsets are clamped to glyf, a glyph
// that does not lie inside one string of the array is not sent, and the
// components of composite glyphs are followed within the glyph's data to a
// bounded depth, each glyph sent once, so a cycle ends.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/device.h"
#include "fonts/bitmap_font.h"
#include "fonts/device_font_list.h"
#include "fonts/font_match.h"
#include "fonts/font_repository.h"
#include "fonts/fonts_ids.h"
#include "fonts/scaled_font.h"
#include "fonts/sfnt_writer.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"
#include "fonts/tt_font_file.h"
#include "graphics/download_face.h"
#include "graphics/text_graphic.h"
#include "pipeline/pipeline_ids.h"
#include "platform/code_page_converter.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_settings.h"
#include "postscript/ps_fonts.h"
#include "postscript/ps_text.h"
#include "postscript/ps_type1.h"
#include "postscript/pslib_encode.h"
#include "framework/byte_buffer.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"

using fonts::kMaxComponentDepth;
using fonts::kTableCvt;
using fonts::kTableFpgm;
using fonts::kTableGlyf;
using fonts::kTableHead;
using fonts::kTableHhea;
using fonts::kTableHmtx;
using fonts::kTableLoca;
using fonts::kTableMaxp;
using fonts::kTablePrep;
using fonts::kTableVhea;
using fonts::kTableVmtx;
using fonts::makeTag;
using fonts::nextComponent;
using fonts::tableTag;

namespace postscript {

// The font procedures, inside the standard set's dictionary.
//
// Names: fname makes /prefixiiisss of a prefix, a font id and a sub-font,
// each number at least three digits.
//
// The procedures are made in global VM (fonts in global VM hold parts of
// them); their scratch dictionary t3D is local, so the procedures serve
// application PostScript in local VM too.
//
// Type 3: DefineNewFont (id sub width size) defines /DDLiiisss, a Type 3
// font of glyphs in pixels with an empty Encoding and CharProcs; t3mF
// (/Fiiisss /DDLiiisss) defines the font text selects, the base font with
// its y axis flipped. AddImg ([id code advance 0 left -top width height
// sub]) reads the glyph's rows as hex from the job, in strings of at most
// 1000 bytes, and makes the procedure that draws them (with imagemask)
// the glyph of the code; AddImgStd does the same for sub-font 0 and names
// the glyph by the Windows Latin 1 name of its code.
//
// Type 42: initFont (id sub) names the sub-font; t42CSB, t42BBC and t42EBC
// bracket the CharStrings pairs (name glyph); Type42Encoding gives code c
// the glyph /Gc; Type42DictBegin opens the font's entries up to its
// string array; t42mF (/Fiiisss name) defines the font text selects.
namespace {
constexpr char kNameProcedures[] = R"PS(/fnum {dup 0 lt 1 index 999 gt or {12 string cvs} {1000 add 4 string cvs 1 3 getinterval} ifelse} bd
/fcat {1 index length 1 index length add string dup 0 4 index putinterval
 dup 3 index length 3 index putinterval 3 1 roll pop pop} bd
/fname {fnum exch fnum exch fcat fcat cvn} bd
/WinLatin1Names [
)PS";
constexpr char kGlyphProcedures[] = R"PS(] def
/t3D currentglobal false setglobal 24 dict exch setglobal def
/DefineNewFont {t3D begin /t3s exch def /t3w exch def /t3b exch def /t3i exch def
 (DDL) t3i t3b fname 8 dict begin /FontType 3 def
 /FontMatrix [1 t3w div 0 0 -1 t3s div 0 0] def /FontBBox [0 0 0 0] def
 /Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for
 /CharProcs 64 dict def CharProcs /.notdef {0 0 0 0 0 0 setcachedevice} put
 /BuildChar {exch dup /CharProcs get exch /Encoding get 3 -1 roll get
  2 copy known not {pop /.notdef} if get exec} def
 currentdict end end definefont pop} bd
/t3mF {findfont dup length dict copy dup /FID undef
 dup /FontMatrix get [1 0 0 -1 0 0] matrix concatmatrix 1 index exch /FontMatrix exch put
 definefont pop} bd
/t3img {t3D /t3P 3 -1 roll put t3D /t3I 0 put
 {t3D begin t3P t3I get /t3I t3I 1 add def end} imagemask} bd
/t3glyph {aload pop /t3b exch def /t3h exch def /t3w exch def /t3y exch def /t3x exch def pop
 /t3a exch def /t3c exch def /t3i exch def
 /t3r t3w 7 add 8 idiv def
 t3r 0 gt t3h 0 gt and {
  /t3k 1000 t3r idiv def t3k 1 lt {/t3k 1 def} if
  [t3h {dup 0 le {pop exit} if dup t3k 2 copy gt {exch} if pop
   dup t3r mul string currentfile exch readhexstring pop 3 1 roll sub} loop]
  /t3p exch def
  [t3a 0 t3x t3y neg t3h sub t3x t3w add t3y neg /setcachedevice cvx
   t3w t3h true [1 0 0 -1 t3x neg t3y neg] t3p /t3img cvx] cvx}
 {[t3a 0 0 0 0 0 /setcachedevice cvx] cvx} ifelse
 /t3q exch def (DDL) t3i t3b fname findfont} bd
/AddImg {t3D begin t3glyph (p) t3i t3c fname
 1 index /CharProcs get 1 index /t3q load put exch /Encoding get t3c 3 -1 roll put end} bd
/AddImgStd {t3D begin t3glyph WinLatin1Names t3c get
 1 index /CharProcs get 1 index /t3q load put exch /Encoding get t3c 3 -1 roll put end} bd
/t42newfontname /DDL000000 def
/initFont {/t42sub exch def /t42id exch def (DDL) t42id t42sub fname /t42newfontname exch def} bd
/t42CSB {} bd
/t42BBC {1 add dict begin /.notdef 0 def mark} bd
/t42EBC {counttomark 2 idiv {def} repeat pop currentdict end /CharStrings exch def} bd
/Type42Encoding {/Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for
 CharStrings {pop dup /.notdef ne {dup 8 string cvs dup length 1 sub 1 exch getinterval cvi exch
 Encoding 3 1 roll put} {pop} ifelse} forall} bd
/Type42DictBegin {/FontType 42 def /FontMatrix [1 0 0 1 0 0] def /PaintType 0 def
 /FontBBox [0 0 0 0] def /sfnts} bd
/t42mF {findfont dup length dict copy dup /FID undef definefont pop} bd
)PS";
}  // namespace

std::string fontProcedureSets() {
    return std::string(kNameProcedures) + mappingsNames(0) + kGlyphProcedures;
}

}  // namespace postscript

namespace {

using postscript::kSfntsPieceLimit;
using postscript::kSfntsStringLimit;

// The tables a Type 42 font carries besides glyf.
constexpr uint32_t kType42Tables[] = {kTableCvt,  kTableFpgm, kTableHead, kTableHhea, kTableHmtx,
                                      kTableMaxp, kTablePrep, kTableLoca, kTableVmtx, kTableVhea};
// Strings of the non-glyph part: a multiple of 4 below the string limit.
constexpr uint32_t kTableStringBytes = 65532;

std::string format(const char* pattern, long a = 0, long b = 0, long c = 0, long d = 0) {
    char line[160];
    std::snprintf(line, sizeof line, pattern, a, b, c, d);
    return line;
}

GPSDownloadHandle* psHandleOf(const GFont& font) { return dynamic_cast<GPSDownloadHandle*>(font.downloadRecord()); }

// The tables a download reads, each loaded whole once, uncached: the
// buffers belong to the download alone, whatever the font's table cache
// keeps.
class Tables {
public:
    explicit Tables(GTTFont& font) : font_(font) {}
    ~Tables() {
        for (GByteBuffer* b : loaded_) delete b;
    }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    const GByteBuffer* load(uint32_t index) {
        if (index >= fonts::kTableCount) return nullptr;
        if (loaded_[index]) return loaded_[index];
        GByteBuffer* out = nullptr;
        if (font_.loadTable(index, 0, &out) == 0 || !out || out->length() == 0) {
            delete out;
            return nullptr;
        }
        return loaded_[index] = out;
    }
    const GByteBuffer* table(uint32_t index) const { return index < fonts::kTableCount ? loaded_[index] : nullptr; }
    // The big-endian word at `at`; 0 outside the table.
    uint16_t word(uint32_t index, uint32_t at) const {
        const GByteBuffer* t = table(index);
        return t ? runtime::getBigEndian16At(t->data(), t->length(), at) : 0;
    }
    // The advance of a glyph from hhea and hmtx (the last long metric's
    // past them); 0 without long metrics.
    uint16_t advanceWidth(uint16_t glyph) const {
        const uint32_t metrics = word(fonts::kTableHhea, 34);
        if (metrics == 0) return 0;
        return word(fonts::kTableHmtx, 4 * std::min<uint32_t>(glyph, metrics - 1));
    }

private:
    GTTFont& font_;
    GByteBuffer* loaded_[fonts::kTableCount] = {};
};

// The em size (device units) at which the font's own widths put every
// character of the text within a device unit of where the engine placed
// it, so that the printer can step by them and no advances need to go; 0
// when none does. The widths are those of the TrueType face the engine
// laid the text out in: for a printer font the face the printer's font
// list names as its stand-in, which has the printer font's widths. The engine's em is not always a whole number of
// units (10 points at 600 dpi are 83.33, the em height 83): the sizes
// tried, each within half a unit of the em height, are the size selected
// last, the em height and the one the line's length gives.
// Upright text along x only.
double ownWidthsSize(GFont& font, const GTextString& text, const std::vector<int32_t>& px,
                     const std::vector<int32_t>& py, double selected) {
    auto* tt = dynamic_cast<GTTFont*>(&font);
    const uint32_t count = text.length();
    if (!tt || count < 2 || px.size() < count + 1 || py.size() < count + 1) return 0;
    GReal value;
    if (font.renderAngle(value).toFloat() != 0 || font.isVertical()) return 0;
    Tables tables(*tt);
    tables.load(kTableHead);
    const int32_t units = tables.word(kTableHead, 18) ? tables.word(kTableHead, 18) : tt->unitsPerEm();
    const double scaleX = font.scaleX(value).toFloat();
    if (units <= 0 || scaleX <= 0) return 0;
    const int32_t encoding = text.encoding();
    // Where the characters after the first start: the last one's advance
    // moves nothing that follows.
    const uint32_t steps = count - 1;
    std::vector<uint16_t> widths(steps);
    uint64_t total = 0;
    for (uint32_t i = 0; i < steps; ++i) {
        if (py[i + 1] != py[0]) return 0;
        const uint16_t code = text.at(i);
        const uint16_t glyph = encoding == fonts::kEncodingGlyphIndices ? code : tt->glyphIndex(code, encoding);
        int16_t bearing = 0;
        if (!tt->horizontalMetrics(glyph, &widths[i], &bearing)) return 0;
        total += widths[i];
    }
    // Only an em the font's em height rounds from: the glyphs keep the
    // size the engine drew them at.
    const double em = font.emHeight();
    auto fits = [&](double size) {
        if (!(size > 0) || std::abs(size - em) > 0.5) return false;
        const double perUnit = size * scaleX / units;
        double at = px[0];
        for (uint32_t i = 0; i < steps; ++i) {
            at += widths[i] * perUnit;
            if (std::abs(at - px[i + 1]) > 1.0) return false;
        }
        return true;
    };
    const double fromLine =
        total ? std::round((px[steps] - px[0]) * double(units) / (double(total) * scaleX) * 100) / 100 : 0;
    for (double size : {selected, double(font.emHeight()), fromLine})
        if (fits(size)) return size;
    return 0;
}

int32_t boldOf(const GFont& font) {
    if (font.weight() < font.effectiveWeight() && font.effectiveWeight() >= 600)
        return static_cast<int32_t>(font.emHeight() * 0.03);
    return 0;
}

}  // namespace

// --- Type 42 ----------------------------------------------------------------------------

namespace postscript {

// The printer memory left for downloads. A font larger than the whole
// memory is kept for the job (see evictable) and is left out of the count:
// the budget, which never counts more than its limit, would otherwise have
// nothing left for as long as that font is in the printer, and every
// newcomer would evict the small fonts that do fit.
uint64_t psRoomLeft(GPostScript& g) {
    const uint32_t limit = g.printerMemory().limit();
    GDownloadList* list = g.downloadList();
    if (!list) return g.printerMemory().remaining();
    uint64_t used = 0;
    // Each record once, however many entries hold it.
    std::vector<const GDownloadRecord*> counted;
    for (const GDownloadList::Entry* entry = list->first(); entry; entry = entry->next) {
        const GDownloadHandle* handle = entry->handle;
        if (!handle || !handle->record() || handle->kind() == fonts::kDownloadResident || !evictable(*handle))
            continue;
        if (std::find(counted.begin(), counted.end(), handle->record()) != counted.end()) continue;
        counted.push_back(handle->record());
        used += handle->size();
    }
    return used < limit ? limit - used : 0;
}

void psMakeRoom(GPostScript& g, uint64_t bytes, GPSDownloadRecord* keep) {
    GDownloadList* list = g.downloadList();
    if (!list || psRoomLeft(g) >= bytes) return;
    // A font that this makes larger than the whole memory is kept and no
    // longer counted: evicting others for it would gain nothing.
    const uint32_t limit = g.printerMemory().limit();
    if (keep && limit != 0 && uint64_t{keep->size()} + bytes > limit) return;
    // Evicting only helps when it can make the room: otherwise the fonts
    // in the printer stay, rather than go now and be sent again later.
    uint64_t freeable = 0;
    for (const GDownloadList::Entry* entry = list->first(); entry; entry = entry->next) {
        const auto* handle = dynamic_cast<const GPSDownloadHandle*>(entry->handle);
        if (!handle || !handle->psRecord() || handle->psRecord() == keep) continue;
        if (handle->kind() == fonts::kDownloadResident || handle->psRecord()->faceDownload()) continue;
        if (evictable(*handle)) freeable += handle->size();
    }
    if (psRoomLeft(g) + freeable < bytes) return;
    // The record being sent is never the one evicted.
    const uint32_t stamp = keep ? keep->stamp() : 0;
    if (keep) keep->setStamp(fonts::kNeverEvictedStamp);
    while (psRoomLeft(g) < bytes && g.downloadList() && g.downloadList()->evictOne() != 0) {
    }
    if (keep) keep->setStamp(stamp);
}

bool psSendType42Header(GPostScript& g, GTTFont& font, GPSDownloadRecord& record, uint32_t sub,
                        const uint16_t* codeGlyphs) {
    GPslibContext* ps = g.context();
    if (!ps) return false;
    GPostScriptMembers& m = postScriptMembers(g);
    if (!m.t42PrologSent) sendFontProcedures(g, *ps, false);
    const int32_t id = record.fontId();
    if (!record.stringsSent()) {
        Tables t(font);
        fonts::SfntWriter writer;
        for (uint32_t index : kType42Tables) {
            if (const GByteBuffer* table = t.load(index)) writer.add(tableTag(index), table->data(), table->length());
        }
        const uint32_t glyfLength = font.tableLength(kTableGlyf);
        if (!t.table(kTableHead) || !t.table(kTableLoca) || !t.table(kTableMaxp) || glyfLength == 0) return false;
        // A "head" naming neither short (0) nor long (1) offsets is damaged:
        // no layout of "loca" carries the face (the Type 1 way then prints
        // its glyphs blank, as the file reader gives none).
        const uint32_t locaFormat = t.word(kTableHead, 50) & 0xFF;
        if (locaFormat > 1) return false;
        const GByteBuffer* loca = t.table(kTableLoca);
        std::vector<uint32_t> starts = type42GlyphStarts(loca->data(), loca->length(), locaFormat == 1,
                                                         t.word(kTableMaxp, 4), glyfLength);
        std::vector<uint32_t> pieces = type42Pieces(starts, glyfLength);
        if (starts.empty() || pieces.empty()) return false;
        // glyf goes out as zeros; the glyphs are put into it as they are
        // needed. Its directory entry carries the checksum of what the
        // printer holds: zeros.
        std::vector<uint8_t> zeros(fonts::sfntPadded(glyfLength), 0);
        writer.add(makeTag("glyf"), zeros.data(), glyfLength);
        const uint64_t size = writer.size();
        std::vector<uint8_t> sfnt(size);
        writer.write(sfnt.data());
        const uint32_t glyfAt = writer.offsetOf(makeTag("glyf"));
        const uint32_t glyfEnd = glyfAt + fonts::sfntPadded(glyfLength);

        // Room in the printer for the whole array.
        psMakeRoom(g, size, &record);

        // The array is global, under a name in globaldict, as the
        // fonts made of it are: an application's restore leaves them.
        std::string line = format("gvB globaldict /fontstring%03d [", id);
        ps->writeString(line + "\r\n");
        auto strings = [&](uint32_t from, uint32_t to) {
            for (uint32_t at = from; at < to; at += kTableStringBytes) {
                ps->writeString("<");
                ps->writeHexLinesContinued(sfnt.data() + at, std::min(kTableStringBytes, to - at));
                ps->writeString(">\r\n");
            }
        };
        strings(0, glyfAt);
        record.firstGlyfString = (glyfAt + kTableStringBytes - 1) / kTableStringBytes;
        for (size_t i = 0; i + 1 < pieces.size(); ++i)
            ps->writeString(format("%ld string\r\n", long(pieces[i + 1] - pieces[i])));
        strings(glyfEnd, static_cast<uint32_t>(size));
        ps->writeString("] put gvE\r\n");
        record.pieceStarts = std::move(pieces);
        record.glyphStartsTable = std::move(starts);
        record.glyphCount = t.word(kTableMaxp, 4);
        record.setStringsSent(true);
        record.addBytes(static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
    }
    if (record.subFontSent(sub)) return true;
    record.markSubFont(sub);
    std::string out = format("gvB %d %d initFont\r\n25 dict begin\r\n/FontName t42newfontname def\r\n", id, long(sub));
    uint32_t codes = 0;
    std::string pairs;
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t glyph = codeGlyphs ? codeGlyphs[c] : sub * 256 + c;
        if (glyph == 0 || glyph >= record.glyphCount) continue;
        pairs += format("/G%d %d ", long(c), long(glyph));
        if (++codes % 10 == 0) pairs += "\r\n";
    }
    out += format("t42CSB %d t42BBC\r\n", long(codes));
    out += pairs;
    out += "\r\nt42EBC\r\nType42Encoding\r\n";
    out += format("Type42DictBegin fontstring%03d def\r\n", id);
    out += "currentdict dup\r\n/FontName get exch definefont pop end\r\n";
    out += format("/F%03d%03d t42newfontname t42mF gvE\r\n", id, long(sub));
    ps->writeString(out);
    return true;
}

void psSendType42Glyphs(GPostScript& g, GTTFont& font, GPSDownloadRecord& record, const uint16_t* glyphs,
                        uint32_t count) {
    GPslibContext* ps = g.context();
    if (!ps || !record.stringsSent()) return;
    const std::vector<uint32_t>& pieces = record.pieceStarts;
    const std::vector<uint32_t>& starts = record.glyphStartsTable;
    struct Pending {
        uint16_t glyph;
        uint32_t depth;
    };
    std::vector<Pending> todo;
    for (uint32_t i = 0; i < count; ++i) todo.push_back({glyphs[i], 0});
    uint32_t bytes = 0;
    while (!todo.empty()) {
        const Pending p = todo.back();
        todo.pop_back();
        const uint16_t glyph = p.glyph;
        if (glyph >= record.glyphCount || record.hasChar(glyph)) continue;
        record.markChar(glyph);
        const uint32_t from = starts[glyph], to = std::max(from, starts[glyph + 1u]);
        if (to == from) continue;
        // The string that holds the glyph whole.
        const auto after = std::upper_bound(pieces.begin(), pieces.end(), from);
        if (after == pieces.begin() || after == pieces.end() || to > *after) continue;
        const uint32_t piece = static_cast<uint32_t>(after - pieces.begin() - 1);
        std::vector<uint8_t> data(to - from);
        if (font.readTable(kTableGlyf, from, 0, data.data(), to - from) != to - from) continue;
        ps->writeString(format("\r\n fontstring%03d %d get<\r\n", record.fontId(), long(record.firstGlyfString + piece)));
        ps->writeHexLinesContinued(data.data(), data.size());
        ps->writeString(format("> %ld exch putinterval \r\n", long(from - pieces[piece])));
        bytes += to - from;
        // The components of a composite glyph, as far as its records lie
        // inside its data.
        if (data.size() >= 10 && static_cast<int16_t>(runtime::getBigEndian16(data.data())) < 0 &&
            p.depth < kMaxComponentDepth) {
            uint32_t at = 10;
            bool more = true;
            uint16_t component = 0;
            while (more && nextComponent(data.data(), static_cast<uint32_t>(data.size()), at, component, more))
                todo.push_back({component, p.depth + 1});
        }
    }
    if (bytes) record.addBytes(bytes);
}

}  // namespace postscript

// --- Showing ----------------------------------------------------------------------------

namespace postscript {

void psShowText(GPostScript& g, const uint8_t* codes, uint32_t count, const int16_t* xAdvances,
                const int16_t* yAdvances, int32_t bold) {
    GPslibContext* ps = g.context();
    if (!ps || count == 0) return;
    // Lines stay within 255 characters: the hex string and the advances
    // break where white space means nothing.
    constexpr size_t kLineLimit = 240;
    // The string as a literal where that is shorter than hex (text mostly
    // is), its lines continued with a backslash.
    size_t literalLength = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = codes[i];
        literalLength += (c < 0x20 || c >= 0x7F) ? 4 : (c == '(' || c == ')' || c == '\\') ? 2 : 1;
    }
    const bool literal = literalLength < 2 * size_t{count};
    std::string out = literal ? "\r\n(" : "\r\n<";
    size_t lineStart = 2;
    auto append = [&](const std::string& token, const char* lineEnd = "\r\n") {
        if (out.size() - lineStart + token.size() > kLineLimit) {
            out += lineEnd;
            lineStart = out.size();
        }
        out += token;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t c = codes[i];
        if (!literal)
            append(format("%02X", c));
        else if (c < 0x20 || c >= 0x7F)
            append(format("\\%03o", c), "\\\r\n");
        else if (c == '(' || c == ')' || c == '\\')
            append(std::string{'\\', char(c)}, "\\\r\n");
        else
            append(std::string(1, char(c)), "\\\r\n");
    }
    out += literal ? ") " : "> ";
    if ((xAdvances || yAdvances) && count > 1) {
        append("[");
        for (uint32_t i = 0; i < count; ++i) {
            if (xAdvances) append(format("%d ", xAdvances[i]));
            if (yAdvances) append(format("%d ", yAdvances[i]));
        }
        out += format("] %d ", bold);
        out += xAdvances && yAdvances ? "XYS\r\n" : xAdvances ? "XS\r\n" : "YS\r\n";
    } else {
        out += format(" %d SH\r\n", bold);
    }
    ps->writeString(out);
}

void psSelectFont(GPostScript& g, GFont& font, int32_t fontId, uint32_t sub, bool engineGlyphs, double emSize) {
    psSelectFont(g, font, format("/F%03d%03d", fontId, long(sub)), engineGlyphs, emSize);
}

void psSelectFont(GPostScript& g, GFont& font, const std::string& name, bool engineGlyphs, double emSize) {
    GPslibContext* ps = g.context();
    if (!ps) return;
    GReal value;
    auto nonZero = [](double v) { return v == 0 ? 0.01 : v; };
    const double size = emSize > 0 ? emSize : nonZero(font.emHeight());
    const double sx = nonZero(font.scaleX(value).toFloat());
    const double sy = nonZero(font.scaleY(value).toFloat());
    const double angle = font.renderAngle(value).toFloat();
    const bool skew = font.isItalic() == 0 && font.effectiveItalic() != 0 && !engineGlyphs;
    // A mirrored outline is mirrored by its matrix, before the turn; the
    // engine's glyph images are mirrored already.
    const GFontParams* params = font.renderAttributes();
    const bool flipX = !engineGlyphs && params && params->mirrorsX();
    const bool flipY = !engineGlyphs && params && params->mirrorsY();
    const double a = size * sx * (flipX ? -1 : 1);
    const double d = size * sy * (flipY ? -1 : 1);
    // The slant is the face's, mirrored with it.
    const double c = skew ? 0.31623 * a : 0;
    char key[160];
    std::snprintf(key, sizeof key, " %.6g %.6g %.6g %.6g %d %d %d", size, sx, sy, angle, skew ? 1 : 0, flipX ? 1 : 0,
                  flipY ? 1 : 0);
    GPostScriptMembers& m = postScriptMembers(g);
    if (m.fontSelection == name + key) return;
    m.fontSelection = name + key;
    m.fontSelectionSize = size;
    ps->writeString("[ ");
    ps->writeRealPadded(a);
    ps->writeRealPadded(0);
    ps->writeRealPadded(c);
    ps->writeRealPadded(-d);
    ps->writeString(" 0 0 ] ");
    ps->writeRealPadded(-angle);
    ps->writeString(" " + name + " DF\r\n");
}

}  // namespace postscript

// --- Type 3 -----------------------------------------------------------------------------

namespace postscript {

void psSendType3Header(GPostScript& g, GPSDownloadRecord& record, uint32_t sub, int32_t emHeight) {
    GPslibContext* ps = g.context();
    if (!ps || record.subFontSent(sub)) return;
    if (!postScriptMembers(g).t3PrologSent) sendFontProcedures(g, *ps, false);
    record.markSubFont(sub);
    const int32_t id = record.fontId();
    const long size = emHeight > 0 ? emHeight : 1;
    ps->writeString(format("gvB %d %d %d %d DefineNewFont ", id, long(sub), size, size) +
                    format("/F%03d%03d /DDL%03d%03d t3mF gvE\r\n\r\n", id, long(sub), id, long(sub)));
}

std::string type3GlyphText(const char* procedure, int32_t id, uint32_t code, const GGlyphMetrics& g,
                           const uint8_t* bitmap, size_t length, uint32_t sub) {
    const uint32_t rowBytes = g.width > 0 ? (uint32_t(g.width) + 7) / 8 : 0;
    const uint32_t stride = (rowBytes + 3) / 4 * 4;
    const uint32_t rows = g.height > 0 ? uint32_t(g.height) : 0;
    const bool whole = bitmap && rowBytes && rows && length >= uint64_t(stride) * (rows - 1) + rowBytes;
    std::string out = format("[%d %d %d 0 ", id, long(code & 0xFF), g.advance) +
                      format("%d %d %d %d ", g.originX, -long(g.originY), whole ? long(g.width) : 0,
                             whole ? long(rows) : 0) +
                      format("%d] ", long(sub)) + procedure + "\r\n";
    if (!whole) return out + "\r\n";
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* row = bitmap + size_t{stride} * y;
        for (uint32_t x = 0; x < rowBytes; ++x) {
            out += kHex[row[x] >> 4];
            out += kHex[row[x] & 15];
        }
        out += "\r\n";
    }
    return out + "\r\n";
}

}  // namespace postscript

namespace {

// One glyph of a Type 3 font from the font's bitmap.
std::string type3Glyph(const char* procedure, int32_t id, uint32_t code, const GGlyphMetrics& g,
                       const GByteBuffer* bitmap, uint32_t sub) {
    return postscript::type3GlyphText(procedure, id, code, g, bitmap ? bitmap->data() : nullptr,
                                      bitmap ? bitmap->length() : 0, sub);
}

}  // namespace

namespace postscript {

bool psSendType3Glyphs(GPostScript& g, GScaledFont& font, GPSDownloadRecord& record, const uint16_t* codes,
                       const uint16_t* sourceCodes, uint32_t count, int32_t encoding) {
    GPslibContext* ps = g.context();
    if (!ps) return true;
    bool all = true;
    uint32_t fresh = 0;
    for (uint32_t i = 0; i < count; ++i) fresh += record.hasChar(codes[i]) ? 0 : 1;
    const int64_t em = std::max<int64_t>(font.emHeight(), 0);
    if (fresh) psMakeRoom(g, uint64_t(em * (em / 8)) * fresh, &record);
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sub = codes[i] >> 8;
        psSendType3Header(g, record, sub, font.emHeight());
        if (record.hasChar(codes[i])) continue;
        GGlyphMetrics metrics;
        GByteBuffer* bitmap = nullptr;
        font.glyph(sourceCodes[i], encoding, metrics, bitmap);
        if ((!bitmap || bitmap->length() == 0) && (!font.font() || !font.font()->glyphHeld(sourceCodes[i]))) {
            // Not an empty glyph but one that cannot be had: an empty box
            // in its place would print the text without it.
            delete bitmap;
            all = false;
            continue;
        }
        record.markChar(codes[i]);
        const std::string glyph = type3Glyph("AddImg", record.fontId(), codes[i], metrics, bitmap, sub);
        delete bitmap;
        // The glyph procedures go into the font's global dictionaries.
        if (bytes == 0) ps->writeString("gvB\r\n");
        ps->writeString(glyph);
        bytes += static_cast<uint32_t>(glyph.size() / 2);
    }
    if (bytes) {
        ps->writeString("gvE\r\n");
        record.addBytes(bytes);
    }
    return all;
}

void psDeleteFont(GPostScript& g, GPSDownloadRecord& record) {
    GPslibContext* ps = g.context();
    if (!ps) return;
    postScriptMembers(g).fontSelection.clear();
    const int32_t id = record.fontId();
    // The fonts were defined in global VM: undefined there too.
    ps->writeString("gvB\r\n");
    for (uint32_t sub = 0; sub < 256; ++sub) {
        if (!record.subFontSent(sub)) continue;
        ps->writeString(format("/F%03d%03d undefinefont /DDL%03d%03d undefinefont %%%%Font Delete \r\n\r\n", id,
                               long(sub), id, long(sub)));
    }
    if (record.kind() == fonts::kDownloadType42 && record.stringsSent())
        ps->writeString(format("globaldict /fontstring%03d undef\r\n", id));
    ps->writeString("gvE\r\n");
}

}  // namespace postscript

// --- Printer fonts ----------------------------------------------------------------------

namespace {

struct ResidentRequest {
    const GTextMetrics* metrics;
};

int matchesResident(const GDeviceFontDescription& d, void* userData) {
    const GTextMetrics& m = *static_cast<const ResidentRequest*>(userData)->metrics;
    if (d.weight() != static_cast<int16_t>(m.weight) || d.italic() != m.italic) return 0;
    if (!d.hasSymbolSet(static_cast<uint32_t>(m.charSet))) return 0;
    if (!(d.faceName() == m.faceName)) return 0;
    if (d.scalableFormat() != 0) return 1;
    return d.height() == m.emHeight ? 1 : 0;
}

// The list only the printer's substitutions are taken from when text
// download mode 2 asks for them.
constexpr uint32_t kSubstitutionList = 424;
constexpr int16_t kSubstitutionsOnly = 2;

// The first printer font of the lists matching the metrics, and its list.
const GDeviceFontDescription* findResident(GPostScript& g, const GTextMetrics& metrics,
                                           GDeviceFontList** listOut = nullptr) {
    GDeviceFontListComposite* lists = g.deviceFonts();
    if (!lists) return nullptr;
    ResidentRequest request{&metrics};
    const bool substitutions = postscript::postScriptMembers(g).textDownloadMode == kSubstitutionsOnly;
    for (uint32_t i = 0; i < lists->listCount(); ++i) {
        GDeviceFontList* list = lists->fontListAt(i);
        if (!list || (substitutions && list->id() != kSubstitutionList)) continue;
        const GDeviceFontDescription* found = nullptr;
        if (list->findDescription(matchesResident, &request, &found) && found) {
            if (listOut) *listOut = list;
            return found;
        }
    }
    return nullptr;
}

// The character sets a printer font's 16-bit text may be turned into, in
// the order they are tried.
constexpr int32_t kSingleByteSets[] = {4, 5, 6, 7, 8, 9, 12, 14, 15};

// The codes of the string in the single-byte character set `charSet`;
// false when a character has none there.
bool toCharSet(const GTextString& text, int32_t charSet, std::vector<uint8_t>& out) {
    GCodePageConverter* converter = GCodePageConverter::instance();
    if (!converter) return false;
    out.resize(text.length());
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = static_cast<char16_t>(text.at(i));
        if (c < 0x80) {
            out[i] = static_cast<uint8_t>(c);
            continue;
        }
        const uint16_t code = converter->fromUnicodeChar(c, static_cast<uint16_t>(charSet));
        if (code == 0 || code > 0xFF || converter->toUnicodeChar(code, static_cast<uint16_t>(charSet)) != c)
            return false;
        out[i] = static_cast<uint8_t>(code);
    }
    return true;
}

}  // namespace

namespace postscript {

void psSendEncoding(GPostScript& g, int32_t charSet) {
    auto* list = dynamic_cast<GPSDownloadList*>(g.downloadList());
    GPslibContext* ps = g.context();
    if (!ps || postScriptMembers(g).raw || (list && list->isEncodingSent(charSet))) return;
    ps->writeString("gvB " + mappingsLine(mappingsEntryOf(charSet)) + "gvE\r\n");
    if (list) list->markEncodingSent(charSet);
}

int psFontHandling(GPostScript& g, GFont* font) {
    if (!font) return 4;
    const int32_t charSet = font->charSet();
    if (charSet >= fonts::kFirstWideCharSet && charSet <= fonts::kLastWideCharSet) {
        postScriptMembers(g).doubleByte = 1;
        return 128;
    }
    const int32_t type = font->fontType();
    if ((type & fonts::kFontTypeTrueTypeBit) && font->isVertical()) return 128;
    int r = 0;
    if (type & fonts::kFontTypeTrueTypeBit) r |= 16;
    if (type & fonts::kFontTypeBitmapBit) r |= 32;
    if (r == 0) return 4;
    g.markDeviceFontUse();
    if (const GTextMetrics* metrics = font->textMetrics(); metrics && findResident(g, *metrics)) return 8;
    return r;
}

int psDeviceFontHandling(GPostScript& g, const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                         const uint16_t** coverage, int32_t, int32_t, GDeviceFontDescription** description) {
    if (coverage) *coverage = nullptr;
    if (description) *description = nullptr;
    const bool wide = metrics.charSet >= fonts::kFirstWideCharSet && metrics.charSet <= fonts::kLastWideCharSet;
    if (wide) postScriptMembers(g).doubleByte = 1;
    if (wide || (metrics.vertical && (kind == 1 || kind == 2))) return 128;
    const int r = kind == 0 ? 32 : (kind == 1 || kind == 2) ? 48 : 4;
    if (r == 4) return r;
    g.markDeviceFontUse();
    GDeviceFontList* list = nullptr;
    const GDeviceFontDescription* found = findResident(g, metrics, &list);
    if (!found) return r;
    if (coverage) *coverage = fonts::printerFontCoverage(*list, *found, coverageMode, metrics.charSet);
    if (description) *description = const_cast<GDeviceFontDescription*>(found);
    return 8;
}

}  // namespace postscript

// --- Text -------------------------------------------------------------------------------

// The text half of the generator: everything here works on one GPostScript
// and the string being printed.
// The status of text whose glyphs cannot be had: only a page replayed
// from the spool lacks a glyph of its face, so it is the status of a
// spooled page that could not be read back whole.
constexpr uint16_t kGlyphsLost = pipeline::kStoreUnreadableStatus;

class GPSText {
public:
    explicit GPSText(GPostScript& g) : g_(g), m_(postscript::postScriptMembers(g)) {}

    uint16_t print(GTextStringGraphic& graphic);
    uint16_t downloadFace(GDownloadFace& command);

private:
    // Whether a record of the download list holds the id.
    GPSDownloadRecord* recordWithId(int32_t id);
    // An id no record holds, for a font text downloads: from the device's
    // font numbers (the numbers the application's downloads are named
    // with), so that the two never meet; without a device, from the
    // generator's counter.
    int32_t newFontId();
    // A record of the kind attached to the font and in the download list.
    GPSDownloadHandle* addRecord(GFont& font, int32_t kind, int32_t id, const char* suffix, bool face);
    GPSDownloadHandle* findPrinterFont(GFont& font);
    GPSDownloadHandle* createDownload(GFont& font);
    GScaledFont scaledView(GBitmapFont& font);
    void printResident(GTextStringGraphic& graphic, GPSDownloadRecord& record);
    // Whether the printer font of the record can show every character.
    static bool residentShows(const GPSDownloadRecord& record, const GTextString& text);
    // A glyph with ink whose bitmap cannot be had sets glyphsMissing_
    // (nothing shown).
    void printType3(GTextStringGraphic& graphic, GPSDownloadRecord& record);
    // False when neither outline form can carry the font (nothing printed).
    // A glyph whose data cannot be had sets glyphsMissing_ (nothing shown).
    bool printType42(GTextStringGraphic& graphic, GTTFont& font, GPSDownloadRecord& record);
    // Shows the glyphs (codes of up to 16 bits, sub-font in the high byte)
    // from the start point `px`/`py` per character (one more than codes),
    // one run per sub-font.
    void showRuns(GFont& font, GPSDownloadRecord& record, const std::vector<uint16_t>& codes,
                  const std::vector<int32_t>& px, const std::vector<int32_t>& py, bool xs, bool ys, int32_t bold,
                  double emSize = 0);
    // Where each character goes: the start plus the advances before it;
    // without advances, the glyphs' own (of the bitmap glyphs `glyphs`).
    void positions(GTextStringGraphic& graphic, const std::vector<uint16_t>* glyphs, std::vector<int32_t>& px,
                   std::vector<int32_t>& py);

    GPostScript& g_;
    GPostScriptMembers& m_;
    bool glyphsMissing_ = false;
};

GPSDownloadRecord* GPSText::recordWithId(int32_t id) {
    GDownloadList* list = g_.downloadList();
    for (const GDownloadList::Entry* entry = list ? list->first() : nullptr; entry; entry = entry->next) {
        auto* handle = dynamic_cast<GPSDownloadHandle*>(entry->handle);
        if (handle && handle->psRecord() && handle->kind() != fonts::kDownloadResident &&
            handle->psRecord()->fontId() == id)
            return handle->psRecord();
    }
    return nullptr;
}

int32_t GPSText::newFontId() {
    GDevice* device = g_.jobDevice();
    GFontRepository* numbers = device ? device->fontDownloadTable() : nullptr;
    for (uint32_t tries = 0; tries < 0x20000; ++tries) {
        int32_t id = 0;
        if (numbers) {
            id = numbers->nextFontNumber();
            numbers->advanceFontNumber();
            if (id == 0) continue;
        } else {
            id = m_.downloadCounter++;
        }
        if (!recordWithId(id)) return id;
    }
    return m_.downloadCounter++;
}

GPSDownloadHandle* GPSText::addRecord(GFont& font, int32_t kind, int32_t id, const char* suffix, bool face) {
    auto* made = new GPSDownloadHandle(static_cast<GPdlPeripheral*>(&g_));
    if (!made || !made->psRecord()) {
        delete made;
        return nullptr;
    }
    GPSDownloadRecord& record = *made->psRecord();
    record.setKind(kind);
    record.setFontId(id);
    record.setFaceDownload(face);
    record.name() = RWCString(format("%d", id).c_str()) + suffix + font.faceName();
    GDownloadHandle* attached = made->clone();
    delete font.takeDownloadRecord();
    font.setDownloadRecord(attached);
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    if (g_.downloadList() && metrics && params)
        g_.downloadList()->add(*metrics, *params, made);
    else
        delete made;
    return dynamic_cast<GPSDownloadHandle*>(attached);
}

GPSDownloadHandle* GPSText::findPrinterFont(GFont& font) {
    if ((font.renderFlags() & fonts::kRenderBitmapGlyphs) && !(font.renderFlags() & fonts::kRenderPrinterFont))
        return nullptr;
    const GTextMetrics* metrics = font.textMetrics();
    if (!metrics) return nullptr;
    const GDeviceFontDescription* found = findResident(g_, *metrics);
    if (!found) return nullptr;
    const uint32_t failedBefore = runtime::failedAllocations();
    GPSDownloadHandle* handle = addRecord(font, fonts::kDownloadResident, -1, "PF", false);
    if (handle) handle->psRecord()->setDeviceFont(*found);
    if (handle && handle->psRecord()->deviceFont()) return handle;
    // The printer's font, had memory not run out: the text is not printed
    // in another one, the output stops.
    g_.stopIfAllocationFailed(failedBefore, postscript::kStatusNoMemory);
    return nullptr;
}

GPSDownloadHandle* GPSText::createDownload(GFont& font) {
    const bool outlines =
        (font.fontType() & fonts::kFontTypeTrueTypeBit) && dynamic_cast<GTTFont*>(&font) && !m_.deviceFontsOnly;
    if (!outlines && !dynamic_cast<GBitmapFont*>(&font)) return nullptr;
    const int32_t charSet = font.charSet();
    if (charSet >= fonts::kFirstWideCharSet && charSet <= fonts::kLastWideCharSet) m_.doubleByte = 1;
    // TrueType outlines go out as Type 42 fonts when the job asks for them,
    // else as Type 1 fonts built from the outlines.
    const int32_t kind = !outlines                     ? fonts::kDownloadBitmap
                         : m_.trueTypeHandling == 8 ? fonts::kDownloadType42
                                                    : fonts::kDownloadTrueType;
    return addRecord(font, kind, newFontId(), outlines ? "TT" : "BM", false);
}

namespace {
// The render attributes' extra word: the bitmap glyphs follow the page
// transform's scale.
constexpr uint32_t kScaleWithPage = 0x10000;
}  // namespace

namespace {
// What the engine renders a character of a bitmap font by: the glyph index
// of a TrueType font's character, the code itself otherwise.
uint16_t glyphHandle(GBitmapFont& font, uint16_t code, int32_t encoding) {
    auto* tt = dynamic_cast<GTTFont*>(&font);
    if (!tt || encoding == fonts::kEncodingGlyphIndices) return code;
    return tt->glyphIndex(code, encoding);
}
}  // namespace

GScaledFont GPSText::scaledView(GBitmapFont& font) {
    const GFontParams* params = font.renderAttributes();
    if (params && (params->extraWord & kScaleWithPage)) {
        const pipeline::PageScale scale = g_.pageScale();
        return GScaledFont(&font, scale.x, scale.y);
    }
    return GScaledFont(&font, GReal(int32_t{1}), GReal(int32_t{1}));
}

void GPSText::positions(GTextStringGraphic& graphic, const std::vector<uint16_t>* glyphs, std::vector<int32_t>& px,
                        std::vector<int32_t>& py) {
    GTextString* text = graphic.text();
    GFont* font = graphic.font();
    const uint32_t count = text->length();
    const GTextEscapements* steps = graphic.escapements();
    const bool xs = steps && steps->xAdvances();
    const bool ys = steps && steps->yAdvances();
    px.assign(count + 1, 0);
    py.assign(count + 1, 0);
    px[0] = graphic.start().x;
    py[0] = graphic.start().y;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t dx = xs ? steps->xAdvance(i) : 0, dy = ys ? steps->yAdvance(i) : 0;
        if (!xs && !ys) {
            GGlyphMetrics g;
            auto* bitmap = dynamic_cast<GBitmapFont*>(font);
            if (bitmap && glyphs && bitmap->glyphMetrics((*glyphs)[i], g)) dx = g.advance;
        }
        px[i + 1] = px[i] + dx;
        py[i + 1] = py[i] + dy;
    }
}

void GPSText::showRuns(GFont& font, GPSDownloadRecord& record, const std::vector<uint16_t>& codes,
                       const std::vector<int32_t>& px, const std::vector<int32_t>& py, bool xs, bool ys,
                       int32_t bold, double emSize) {
    GPslibContext* ps = g_.context();
    const uint32_t count = static_cast<uint32_t>(codes.size());
    ps->writeString("brushcolour\r\n");
    // One run per sub-font, in the order of first appearance; its advances
    // carry the widths of the characters of other sub-fonts in between.
    std::vector<bool> done(count, false);
    for (uint32_t first = 0; first < count; ++first) {
        if (done[first]) continue;
        const uint32_t sub = codes[first] >> 8;
        std::vector<uint8_t> bytes;
        std::vector<int16_t> ax, ay;
        std::vector<uint32_t> members;
        for (uint32_t i = first; i < count; ++i)
            if (!done[i] && (codes[i] >> 8) == sub) members.push_back(i);
        for (size_t k = 0; k < members.size(); ++k) {
            const uint32_t i = members[k];
            done[i] = true;
            const uint32_t next = k + 1 < members.size() ? members[k + 1] : count;
            bytes.push_back(static_cast<uint8_t>(codes[i]));
            ax.push_back(static_cast<int16_t>(std::clamp(px[next] - px[i], -32768, 32767)));
            ay.push_back(static_cast<int16_t>(std::clamp(py[next] - py[i], -32768, 32767)));
        }
        if (!g_.insideComposite()) ps->writeOperator(postscript::op("O"), true);
        ps->writeInt(px[first]);
        ps->writeInt(py[first]);
        ps->writeOperator(postscript::op("Q"), true);
        postscript::psSelectFont(g_, font, record.fontId(), sub, record.kind() == fonts::kDownloadBitmap, emSize);
        const bool single = members.size() == count;
        postscript::psShowText(g_, bytes.data(), static_cast<uint32_t>(bytes.size()), (xs || !single) ? ax.data() : nullptr,
                    ys ? ay.data() : nullptr, bold);
    }
}

bool GPSText::printType42(GTextStringGraphic& graphic, GTTFont& tt, GPSDownloadRecord& record) {
    GTextString* text = graphic.text();
    // The glyphs of the run.
    const uint32_t count = text->length();
    const int32_t encoding = text->encoding();
    std::vector<uint16_t> glyphs(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t code = text->at(i);
        glyphs[i] = encoding == fonts::kEncodingGlyphIndices ? code : tt.glyphIndex(code, encoding);
    }
    // Units per em outside 16 to 16384 no interpreter takes in an outline
    // font: the caller prints such a font as bitmaps. A font Type 42
    // cannot carry (no head, loca or maxp, a glyph longer than a string, a
    // glyf of more than 256 strings) goes as Type 1.
    if (!postscript::type1CanCarry(tt)) return false;
    if (record.kind() == fonts::kDownloadType42 && !postscript::psSendType42Header(g_, tt, record, 0))
        record.setKind(fonts::kDownloadTrueType);
    if (record.kind() == fonts::kDownloadTrueType) {
        if (!postscript::sendType1Glyphs(g_, tt, record, glyphs.data(), count)) {
            // A glyph a replayed page's face cannot give (it kept too little
            // of it) is never shown as a blank: the text fails. (A damaged
            // font file's glyph prints blank.)
            glyphsMissing_ = true;
            return true;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i)
            if (glyphs[i] < record.glyphCount) postscript::psSendType42Header(g_, tt, record, glyphs[i] >> 8);
        postscript::psSendType42Glyphs(g_, tt, record, glyphs.data(), count);
    }

    // Where each character goes: the start plus the advances before it.
    const GTextEscapements* steps = graphic.escapements();
    bool xs = steps && steps->xAdvances();
    bool ys = steps && steps->yAdvances();
    std::vector<int32_t> px(count + 1), py(count + 1);
    px[0] = graphic.start().x;
    py[0] = graphic.start().y;
    Tables widths(tt);
    const bool needWidths = !xs && !ys;
    if (needWidths) {
        widths.load(kTableHhea);
        widths.load(kTableHmtx);
        widths.load(kTableHead);
    }
    const uint32_t unitsPerEm = needWidths ? widths.word(kTableHead, 18) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t dx = xs ? steps->xAdvance(i) : 0, dy = ys ? steps->yAdvance(i) : 0;
        if (needWidths && unitsPerEm)
            dx = static_cast<int32_t>(int64_t{widths.advanceWidth(glyphs[i])} * tt.emHeight() / unitsPerEm);
        px[i + 1] = px[i] + dx;
        py[i + 1] = py[i] + dy;
    }
    // Where the line's advances are the face's own widths at a size the
    // em height rounds from, the glyphs' own advances place them (the
    // glyph programs carry the face's widths, a replayed page's too: its
    // face keeps its tables), as with a printer font; the font is then
    // selected at that size. Text in more than one sub-font keeps its
    // advances.
    double emSize = 0;
    const bool oneSubFont = std::all_of(glyphs.begin(), glyphs.end(),
                                        [&](uint16_t g) { return (g >> 8) == (glyphs[0] >> 8); });
    if ((xs || ys) && oneSubFont && record.kind() == fonts::kDownloadTrueType) {
        emSize = ownWidthsSize(tt, *text, px, py, m_.fontSelectionSize);
        if (emSize > 0) xs = ys = false;
    }
    showRuns(tt, record, glyphs, px, py, xs, ys, boldOf(tt), emSize);
    return true;
}

void GPSText::printType3(GTextStringGraphic& graphic, GPSDownloadRecord& record) {
    auto* font = dynamic_cast<GBitmapFont*>(graphic.font());
    GTextString* text = graphic.text();
    if (!font) return;
    const uint32_t count = text->length();
    const int32_t encoding = text->encoding();
    // The font's codes: glyph indices and character codes up to 255 as
    // they are, other character codes through the compact codes of the
    // allocator.
    // Deviation: one Type 3 font serves every string of the face, of
    // character codes and of glyph indices alike, and a code as it is in
    // one kind is another glyph in the other (glyph 71, the "d" of one
    // string, is the code of another's "G"): the second printed the first's
    // glyphs. So the font keeps the kind of its first string, and a string
    // of the other kind has every code mapped: in a font of glyph indices a
    // character goes under its glyph's index, in a font of character codes
    // a glyph gets a compact code of its own.
    if (record.wordB() == 0) record.setWordB(encoding);
    const bool glyphFont = record.wordB() == fonts::kEncodingGlyphIndices;
    const bool glyphString = encoding == fonts::kEncodingGlyphIndices;
    std::vector<uint16_t> codes(count), source(count);
    GCharIdAllocator* ids = g_.downloadIds();
    auto* compact = dynamic_cast<GPSCharIdAllocator*>(ids);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t code = text->at(i);
        source[i] = glyphHandle(*font, code, encoding);
        if (glyphFont) {
            codes[i] = source[i];
        } else if (!glyphString) {
            codes[i] = code <= 0xFF || !ids ? code : ids->idFor(code);
        } else {
            codes[i] = compact ? record.glyphCode(code, *compact) : 0;
            if (codes[i] == 0) {
                glyphsMissing_ = true;
                return;
            }
        }
    }
    GScaledFont scaled = scaledView(*font);
    if (!postscript::psSendType3Glyphs(g_, scaled, record, codes.data(), source.data(), count, encoding)) {
        // As with outline fonts: the text fails rather than show a blank.
        glyphsMissing_ = true;
        return;
    }
    std::vector<int32_t> px, py;
    positions(graphic, &source, px, py);
    const GTextEscapements* steps = graphic.escapements();
    showRuns(*font, record, codes, px, py, steps && steps->xAdvances(), steps && steps->yAdvances(), 0);
}

namespace {

// The printer font's codes of the string and the character set they are
// in: single-byte text as it is, the low bytes for symbol fonts, else the
// first of the font's character sets that holds every character. 0 when
// none does.
int32_t residentCodes(const GDeviceFontDescription& d, const GTextString& text, std::vector<uint8_t>& bytes) {
    const uint32_t count = text.length();
    const int32_t encoding = text.encoding();
    bytes.assign(count, 0);
    if (encoding == fonts::kEncodingGlyphIndices || encoding == fonts::kEncodingDownloadIds) return 0;
    bool narrow = true;
    for (uint32_t i = 0; i < count; ++i) narrow = narrow && text.at(i) <= 0xFF;
    const bool symbol = d.hasSymbolSet(3) || (d.primarySymbolSet() >= 53 && d.primarySymbolSet() <= 55);
    if ((narrow && encoding != fonts::kEncodingUnicode) || symbol) {
        for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(text.at(i));
        if (encoding != fonts::kEncodingUnicode && !symbol)
            return d.hasSymbolSet(static_cast<uint32_t>(encoding)) ? encoding : 0;
        return d.hasSymbolSet(3) ? 3 : d.primarySymbolSet();
    }
    for (int32_t set : kSingleByteSets)
        if (d.hasSymbolSet(static_cast<uint32_t>(set)) && toCharSet(text, set, bytes)) return set;
    return 0;
}

}  // namespace

bool GPSText::residentShows(const GPSDownloadRecord& record, const GTextString& text) {
    std::vector<uint8_t> bytes;
    return record.deviceFont() && residentCodes(*record.deviceFont(), text, bytes) != 0;
}

void GPSText::printResident(GTextStringGraphic& graphic, GPSDownloadRecord& record) {
    GFont& font = *graphic.font();
    GTextString* text = graphic.text();
    const GDeviceFontDescription* d = record.deviceFont();
    if (!d) return;
    const uint32_t count = text->length();
    std::vector<uint8_t> bytes;
    const int32_t charSet = residentCodes(*d, *text, bytes);
    if (charSet == 0) return;
    // The re-encoding the font is selected with, once per job.
    postscript::psSendEncoding(g_, charSet);
    std::vector<int32_t> px, py;
    positions(graphic, nullptr, px, py);
    const GTextEscapements* steps = graphic.escapements();
    bool xs = steps && steps->xAdvances(), ys = steps && steps->yAdvances();
    const double emSize = xs || ys ? ownWidthsSize(font, *text, px, py, m_.fontSelectionSize) : 0;
    if (emSize > 0) xs = ys = false;
    GPslibContext* ps = g_.context();
    ps->writeString("brushcolour\r\n");
    if (!g_.insideComposite()) ps->writeOperator(postscript::op("O"), true);
    ps->writeInt(px[0]);
    ps->writeInt(py[0]);
    ps->writeOperator(postscript::op("Q"), true);
    const std::string selection(d->selectionString().data(), d->selectionString().length());
    postscript::psSelectFont(g_, font, postscript::stringLiteral(selection + format("%03d", postscript::mappingsEntryOf(charSet))),
                             false, emSize);
    std::vector<int16_t> ax(count), ay(count);
    for (uint32_t i = 0; i < count; ++i) {
        ax[i] = static_cast<int16_t>(std::clamp(px[i + 1] - px[i], -32768, 32767));
        ay[i] = static_cast<int16_t>(std::clamp(py[i + 1] - py[i], -32768, 32767));
    }
    postscript::psShowText(g_, bytes.data(), count, xs ? ax.data() : nullptr, ys ? ay.data() : nullptr, 0);
}

uint16_t GPSText::print(GTextStringGraphic& graphic) {
    GFont* font = graphic.font();
    GTextString* text = graphic.text();
    GPslibContext* ps = g_.context();
    if (!font || !text || text->length() == 0 || !ps) return g_.takePendingStatus();
    // Text is placed in the driver's coordinates, whatever application
    // data came before it.
    g_.setDrawingMode(1);
    // A generator made without a name has no download list until its
    // first reset; text needs one.
    if (!g_.downloadList() || !g_.downloadIds()) postscript::GPostScriptState::createDownloadRecords(g_);
    if (auto* list = dynamic_cast<GPSDownloadList*>(g_.downloadList())) list->setTrueTypeAsBitmaps(m_.deviceFontsOnly);

    GPSDownloadHandle* handle = psHandleOf(*font);
    if (font->downloadRecord() && (!handle || handle->state() != 1 || !handle->psRecord())) {
        delete font->takeDownloadRecord();
        handle = nullptr;
    }
    auto* list = dynamic_cast<GPSDownloadList*>(g_.downloadList());
    // The face is chosen per string: a printer font whose last string went
    // in the face downloaded instead still prints this one itself when it
    // shows it, whatever strings came before.
    if (handle && handle->kind() != fonts::kDownloadResident && (font->renderFlags() & fonts::kRenderPrinterFont) &&
        text->encoding() != fonts::kEncodingGlyphIndices) {
        GPSDownloadHandle* resident = list ? dynamic_cast<GPSDownloadHandle*>(list->findFont(*font)) : nullptr;
        if (!resident) resident = findPrinterFont(*font);
        if (!resident && g_.writeStatus()) return g_.takePendingStatus();
        if (resident) handle = resident;
    }
    if (!handle && list) handle = dynamic_cast<GPSDownloadHandle*>(list->findFont(*font));
    if (!handle && text->encoding() != fonts::kEncodingGlyphIndices) {
        handle = findPrinterFont(*font);
        if (!handle && g_.writeStatus()) return g_.takePendingStatus();
    }
    // Glyph indices, and characters none of the printer font's character
    // sets holds, print in the font downloaded instead.
    if (handle && handle->kind() == fonts::kDownloadResident && !residentShows(*handle->psRecord(), *text)) {
        handle = list ? dynamic_cast<GPSDownloadHandle*>(list->findDownload(*font)) : nullptr;
        if (!handle) handle = createDownload(*font);
    }
    if (!handle) handle = createDownload(*font);
    if (!handle || !handle->psRecord()) return g_.takePendingStatus();
    GPSDownloadRecord& record = *handle->psRecord();

    // Each kind of font prints its own way; the glyphs it needs are sent
    // first.
    switch (record.kind()) {
        case fonts::kDownloadResident:
            printResident(graphic, record);
            break;
        case fonts::kDownloadBitmap:
            printType3(graphic, record);
            break;
        case fonts::kDownloadTrueType:
        case fonts::kDownloadType42:
            if (auto* tt = dynamic_cast<GTTFont*>(font); tt && !printType42(graphic, *tt, record)) {
                // No outline form carries the font: its glyphs go as bitmaps.
                record.setKind(fonts::kDownloadBitmap);
                printType3(graphic, record);
            }
            break;
        default:
            break;
    }
    record.setStamp(m_.usageCounter++);
    const uint16_t status = g_.takePendingStatus();
    if (status == 0 && glyphsMissing_) return kGlyphsLost;
    return status;
}

uint16_t GPSText::downloadFace(GDownloadFace& command) {
    GFont* font = command.font();
    GPslibContext* ps = g_.context();
    if (!font || !ps) return g_.takePendingStatus();
    if (!g_.downloadList() || !g_.downloadIds()) postscript::GPostScriptState::createDownloadRecords(g_);
    // The application names the font by its number: that id is the
    // font's, and a record of another font not in the printer holding it
    // takes a new one. Only a font in the printer under that id keeps it;
    // the application's font then takes a new id and its name names
    // nothing.
    int32_t id = command.fontId();
    if (GPSDownloadRecord* holder = recordWithId(id)) {
        if (holder->size() == 0 && holder->subFonts().none())
            holder->setFontId(newFontId());
        else
            id = newFontId();
    }
    auto* tt = dynamic_cast<GTTFont*>(font);
    const bool outlines = tt && (font->fontType() & fonts::kFontTypeTrueTypeBit) && !m_.deviceFontsOnly;
    GPSDownloadHandle* handle = psHandleOf(*font);
    if (!handle || !handle->psRecord() || !handle->psRecord()->faceDownload() ||
        handle->kind() != (outlines ? fonts::kDownloadType42 : fonts::kDownloadBitmap))
        handle = addRecord(*font, outlines ? fonts::kDownloadType42 : fonts::kDownloadBitmap, id,
                           outlines ? "TT" : "BM", true);
    if (!handle) return g_.takePendingStatus();
    GPSDownloadRecord& record = *handle->psRecord();
    if (record.subFontSent(0)) return g_.takePendingStatus();
    // The codes 0 to 255 of the font's character set; a Unicode font's
    // are the Windows Latin 1 characters.
    const int32_t charSet = command.charSet();
    auto sourceCode = [&](uint32_t c) -> uint16_t {
        return charSet == fonts::kEncodingUnicode ? postscript::windowsLatin1Char(static_cast<uint8_t>(c))
                                                  : static_cast<uint16_t>(c);
    };
    if (outlines) {
        uint16_t glyphs[256];
        for (uint32_t c = 0; c < 256; ++c) glyphs[c] = tt->glyphIndex(sourceCode(c), charSet);
        if (postscript::type1CanCarry(*tt) && postscript::psSendType42Header(g_, *tt, record, 0, glyphs)) {
            postscript::psSendType42Glyphs(g_, *tt, record, glyphs, 256);
            record.setStamp(m_.usageCounter++);
            return g_.takePendingStatus();
        }
        // A font Type 42 cannot carry goes under its name as a Type 3 font
        // of the same codes.
        record.setKind(fonts::kDownloadBitmap);
    }
    if (auto* bitmap = dynamic_cast<GBitmapFont*>(font); bitmap && record.kind() == fonts::kDownloadBitmap) {
        if (m_.raw) return g_.takePendingStatus();
        GScaledFont scaled = scaledView(*bitmap);
        const int64_t em = std::max<int64_t>(scaled.emHeight(), 0);
        postscript::psMakeRoom(g_, uint64_t(em * (em / 8)) * 256, &record);
        postscript::psSendType3Header(g_, record, 0, scaled.emHeight());
        uint32_t bytes = 0;
        ps->writeString("gvB\r\n");
        for (uint32_t c = 0; c < 256; ++c) {
            GGlyphMetrics gm;
            GByteBuffer* glyph = nullptr;
            scaled.glyph(glyphHandle(*bitmap, sourceCode(c), charSet), charSet, gm, glyph);
            const std::string out = type3Glyph("AddImgStd", record.fontId(), c, gm, glyph, 0);
            delete glyph;
            record.markChar(c);
            ps->writeString(out);
            bytes += static_cast<uint32_t>(out.size() / 2);
        }
        ps->writeString("gvE\r\n");
        record.addBytes(bytes);
    }
    record.setStamp(m_.usageCounter++);
    return g_.takePendingStatus();
}

namespace postscript {

uint16_t psTextString(GPostScript& g, GTextStringGraphic& graphic) { return GPSText(g).print(graphic); }

uint16_t psDownloadFace(GPostScript& g, GDownloadFace& command) { return GPSText(g).downloadFace(command); }

}  // namespace postscript

// --- The generator's handlers ------------------------------------------------------------

uint16_t GPostScript::onTextString(GTextStringGraphic& graphic) {
    // An allocation failing anywhere in the string's output (a glyph's
    // data, the record of the glyphs sent) fails the string: a glyph the
    // font's record could not note would be sent again with each later
    // string, and what was made of the string goes no further than the
    // output already written.
    const uint32_t failedBefore = runtime::failedAllocations();
    const uint16_t status = postscript::psTextString(*this, graphic);
    if (status || !stopIfAllocationFailed(failedBefore, postscript::kStatusNoMemory)) return status;
    return takePendingStatus();
}

uint16_t GPostScript::onDownloadFace(GDownloadFace& command) { return postscript::psDownloadFace(*this, command); }

int GPostScript::fontHandling(GFont* font) { return postscript::psFontHandling(*this, font); }

int GPostScript::deviceFontHandling(const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                                    const uint16_t** coverage, int32_t italic, int32_t weight,
                                    GDeviceFontDescription** description) {
    return postscript::psDeviceFontHandling(*this, metrics, kind, coverageMode, coverage, italic, weight,
                                            description);
}
