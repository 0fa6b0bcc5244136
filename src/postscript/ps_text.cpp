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
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/bitmap_font.h"
#include "fonts/sfnt_writer.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"
#include "fonts/tt_font_file.h"
#include "graphics/text_graphic.h"
#include "postscript/post_script.h"
#include "postscript/ps_fonts.h"
#include "postscript/ps_type1.h"
#include "postscript/pslib_encode.h"
#include "framework/byte_buffer.h"
#include "runtime/byte_order.h"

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

// The Type 42 procedures, inside the standard set's dictionary.
const char kType42Procedures[] = R"PS(/t42newfontname /DDL000000 def
/t42nm {1000 add 4 string cvs 1 3 getinterval} bd
/initFont {/t42sub exch def /t42id exch def
 (DDL000000) dup length string copy dup 3 t42id t42nm putinterval dup 6 t42sub t42nm putinterval
 cvn /t42newfontname exch def} bd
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

int32_t boldOf(const GFont& font) {
    if (font.weight() < font.effectiveWeight() && font.effectiveWeight() >= 600)
        return static_cast<int32_t>(font.emHeight() * 0.03);
    return 0;
}

}  // namespace

// --- Type 42 ----------------------------------------------------------------------------

bool GPostScript::sendType42Header(GTTFont& font, GPSDownloadRecord& record, uint32_t sub) {
    GPslibContext* ps = context();
    if (!ps) return false;
    GPostScriptMembers& m = members_;
    if (!m.t42PrologSent) postscript::sendFontProcedures(*this, *ps, false);
    const int32_t id = record.fontId();
    if (!record.stringsSent()) {
        Tables t(font);
        fonts::SfntWriter writer;
        for (uint32_t index : kType42Tables) {
            if (const GByteBuffer* table = t.load(index)) writer.add(tableTag(index), table->data(), table->length());
        }
        const uint32_t glyfLength = font.tableLength(kTableGlyf);
        if (!t.table(kTableHead) || !t.table(kTableLoca) || !t.table(kTableMaxp) || glyfLength == 0) return false;
        const GByteBuffer* loca = t.table(kTableLoca);
        std::vector<uint32_t> starts = postscript::type42GlyphStarts(
            loca->data(), loca->length(), t.word(kTableHead, 50) != 0, t.word(kTableMaxp, 4), glyfLength);
        std::vector<uint32_t> pieces = postscript::type42Pieces(starts, glyfLength);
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
        const uint32_t stamp = record.stamp();
        record.setStamp(fonts::kNeverEvictedStamp);
        while (printerMemory().remaining() < size && downloadList() && downloadList()->evictOne() != 0) {
        }
        record.setStamp(stamp);

        std::string line = format("/fontstring%03d [", id);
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
        ps->writeString("] def\r\n");
        record.pieceStarts = std::move(pieces);
        record.glyphStartsTable = std::move(starts);
        record.glyphCount = t.word(kTableMaxp, 4);
        record.setStringsSent(true);
        record.addBytes(static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
    }
    if (record.subFontSent(sub)) return true;
    record.markSubFont(sub);
    std::string out = format("%d %d initFont\r\n25 dict begin\r\n/FontName t42newfontname def\r\n", id, long(sub));
    uint32_t codes = 0;
    std::string pairs;
    for (uint32_t c = 0; c < 256; ++c) {
        const uint32_t glyph = sub * 256 + c;
        if (glyph == 0 || glyph >= record.glyphCount) continue;
        pairs += format("/G%d %d ", long(c), long(glyph));
        if (++codes % 10 == 0) pairs += "\r\n";
    }
    out += format("t42CSB %d t42BBC\r\n", long(codes));
    out += pairs;
    out += "\r\nt42EBC\r\nType42Encoding\r\n";
    out += format("Type42DictBegin fontstring%03d def\r\n", id);
    out += "currentdict dup\r\n/FontName get exch definefont pop end\r\n";
    out += format("/F%03d%03d t42newfontname t42mF\r\n", id, long(sub));
    ps->writeString(out);
    return true;
}

void GPostScript::sendType42Glyphs(GTTFont& font, GPSDownloadRecord& record, const uint16_t* glyphs, uint32_t count) {
    GPslibContext* ps = context();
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

void GPostScript::deleteFont(GPSDownloadRecord& record) {
    GPslibContext* ps = context();
    if (!ps) return;
    const int32_t id = record.fontId();
    for (uint32_t sub = 0; sub < 256; ++sub) {
        if (!record.subFontSent(sub)) continue;
        ps->writeString(format("/F%03d%03d undefinefont /DDL%03d%03d undefinefont %%%%Font Delete \r\n\r\n", id,
                               long(sub), id, long(sub)));
    }
    if (record.kind() == fonts::kDownloadType42 && record.stringsSent())
        ps->writeString(format("currentdict /fontstring%03d undef\r\n", id));
}

// --- Showing ----------------------------------------------------------------------------

void GPostScript::showText(const uint8_t* codes, uint32_t count, const int16_t* xAdvances, const int16_t* yAdvances,
                           int32_t bold) {
    GPslibContext* ps = context();
    if (!ps || count == 0) return;
    std::string out = "\r\n<";
    for (uint32_t i = 0; i < count; ++i) out += format("%02X", codes[i]);
    out += "> ";
    if ((xAdvances || yAdvances) && count > 1) {
        out += "[";
        for (uint32_t i = 0; i < count; ++i) {
            if (xAdvances) out += format("%d ", xAdvances[i]);
            if (yAdvances) out += format("%d ", yAdvances[i]);
        }
        out += format("] %d ", bold);
        out += xAdvances && yAdvances ? "XYS\r\n" : xAdvances ? "XS\r\n" : "YS\r\n";
    } else {
        out += format(" %d SH\r\n", bold);
    }
    ps->writeString(out);
}

void GPostScript::selectFont(GFont& font, int32_t fontId, uint32_t sub) {
    GPslibContext* ps = context();
    if (!ps) return;
    GReal value;
    auto nonZero = [](double v) { return v == 0 ? 0.01 : v; };
    const double size = nonZero(font.emHeight());
    const double sx = nonZero(font.scaleX(value).toFloat());
    const double sy = nonZero(font.scaleY(value).toFloat());
    const double angle = font.renderAngle(value).toFloat();
    const bool skew = font.isItalic() == 0 && font.effectiveItalic() != 0;
    const double a = size * sx;
    ps->writeString("[ ");
    ps->writeRealPadded(a);
    ps->writeRealPadded(0);
    ps->writeRealPadded(skew ? 0.31623 * a : 0);
    ps->writeRealPadded(-(size * sy));
    ps->writeString(" 0 0 ] ");
    ps->writeRealPadded(-angle);
    ps->writeString(format(" /F%03d%03d DF\r\n", fontId, long(sub)));
}

int GPostScript::fontHandling(GFont* font) {
    if (!font) return 4;
    const int32_t charSet = font->charSet();
    if (charSet >= 17 && charSet <= 23) {
        members_.doubleByte = 1;
        return 128;
    }
    const int32_t type = font->fontType();
    if ((type & 2) && font->isVertical()) return 128;
    int r = 0;
    if (type & 2) r |= 16;
    if (type & 1) r |= 32;
    return r ? r : 4;
}

uint16_t GPostScript::onTextString(GTextStringGraphic& graphic) {
    GFont* font = graphic.font();
    GTextString* text = graphic.text();
    GPslibContext* ps = context();
    if (!font || !text || text->length() == 0 || !ps) return takePendingStatus();
    auto* tt = dynamic_cast<GTTFont*>(font);
    // Only TrueType outlines print for now: Type 42.
    if (!tt || !(font->fontType() & 2)) return takePendingStatus();
    GPostScriptMembers& m = members_;
    // A generator made without a name has no download list until its
    // first reset; text needs one.
    if (!downloadList() || !downloadIds()) createDownloadRecords();

    GPSDownloadHandle* handle = psHandleOf(*font);
    if (font->downloadRecord() && (!handle || handle->state() != 1)) {
        delete font->takeDownloadRecord();
        handle = nullptr;
    }
    if (!handle && downloadList()) handle = dynamic_cast<GPSDownloadHandle*>(downloadList()->findFont(*font));
    if (!handle) {
        auto* made = new GPSDownloadHandle(static_cast<GPdlPeripheral*>(this));
        if (!made || !made->psRecord()) {
            delete made;
            return takePendingStatus();
        }
        GPSDownloadRecord& record = *made->psRecord();
        // Type 42 when the job asks for it, else Type 1 built from the outlines.
        record.setKind(m.trueTypeHandling == 8 ? fonts::kDownloadType42 : fonts::kDownloadTrueType);
        record.setFontId(m.downloadCounter);
        record.name() = RWCString(format("%dTT", m.downloadCounter).c_str()) + font->faceName();
        ++m.downloadCounter;
        GDownloadHandle* attached = made->clone();
        delete font->takeDownloadRecord();
        font->setDownloadRecord(attached);
        const GTextMetrics* metrics = font->textMetrics();
        const GFontParams* params = font->renderAttributes();
        if (downloadList() && metrics && params)
            downloadList()->add(*metrics, *params, made);
        else
            delete made;
        handle = dynamic_cast<GPSDownloadHandle*>(attached);
        if (!handle) return takePendingStatus();
    }
    GPSDownloadRecord& record = *handle->psRecord();

    // The glyphs of the run.
    const uint32_t count = text->length();
    const int32_t encoding = text->encoding();
    std::vector<uint16_t> glyphs(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t code = text->at(i);
        glyphs[i] = encoding == fonts::kEncodingGlyphIndices ? code : tt->glyphIndex(code, encoding);
    }
    switch (record.kind()) {
    case fonts::kDownloadTrueType:
        postscript::sendType1Glyphs(*this, *tt, record, glyphs.data(), count);
        break;
    default:
        if (!sendType42Header(*tt, record, 0)) return takePendingStatus();
        for (uint32_t i = 0; i < count; ++i)
            if (glyphs[i] < record.glyphCount) sendType42Header(*tt, record, glyphs[i] >> 8);
        sendType42Glyphs(*tt, record, glyphs.data(), count);
        break;
    }

    // Where each character goes: the start plus the advances before it.
    const GTextEscapements* steps = graphic.escapements();
    const bool xs = steps && steps->xAdvances();
    const bool ys = steps && steps->yAdvances();
    std::vector<int32_t> px(count + 1), py(count + 1);
    px[0] = graphic.start().x;
    py[0] = graphic.start().y;
    Tables widths(*tt);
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
            dx = static_cast<int32_t>(int64_t{widths.advanceWidth(glyphs[i])} * font->emHeight() / unitsPerEm);
        px[i + 1] = px[i] + dx;
        py[i + 1] = py[i] + dy;
    }

    const int32_t bold = boldOf(*font);
    ps->writeString("brushcolour\r\n");
    // One run per sub-font, in the order of first appearance; its advances
    // carry the widths of the characters of other sub-fonts in between.
    std::vector<bool> done(count, false);
    for (uint32_t first = 0; first < count; ++first) {
        if (done[first]) continue;
        const uint32_t sub = glyphs[first] >> 8;
        std::vector<uint8_t> codes;
        std::vector<int16_t> ax, ay;
        std::vector<uint32_t> members;
        for (uint32_t i = first; i < count; ++i)
            if (!done[i] && (glyphs[i] >> 8) == sub) members.push_back(i);
        for (size_t k = 0; k < members.size(); ++k) {
            const uint32_t i = members[k];
            done[i] = true;
            const uint32_t next = k + 1 < members.size() ? members[k + 1] : count;
            codes.push_back(static_cast<uint8_t>(glyphs[i]));
            ax.push_back(static_cast<int16_t>(std::clamp(px[next] - px[i], -32768, 32767)));
            ay.push_back(static_cast<int16_t>(std::clamp(py[next] - py[i], -32768, 32767)));
        }
        if (!insideComposite()) ps->writeOperator(postscript::op("O"), true);
        ps->writeInt(px[first]);
        ps->writeInt(py[first]);
        ps->writeOperator(postscript::op("Q"), true);
        selectFont(*font, record.fontId(), sub);
        const bool single = members.size() == count;
        showText(codes.data(), static_cast<uint32_t>(codes.size()), (xs || !single) ? ax.data() : nullptr,
                 ys ? ay.data() : nullptr, bold);
    }
    record.setStamp(m.usageCounter++);
    return takePendingStatus();
}
