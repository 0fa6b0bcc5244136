// Fuzz target: the Type 1 conversion over any bytes taken as a font file:
// each glyph's metrics from hhea/hmtx, its data through loca and glyf, its
// composites resolved, its outline turned into a charstring and encrypted;
// and the bytes taken as an outline record themselves.
#include <cstdlib>
#include <vector>

#include "fonts/tt_font_file.h"
#include "framework/byte_buffer.h"
#include "fuzz_target.h"
#include "postscript/ps_type1.h"
#include "support/tt_fixture_font.h"

namespace {

class FileGlyphs : public postscript::type1::GlyphSource {
public:
    FileGlyphs(GTTFontFile& file, void* fontObject) : file_(file), fontObject_(fontObject) {}
    bool glyphData(uint16_t glyph, std::vector<uint8_t>& out) override {
        out.clear();
        GByteBuffer* data = nullptr;
        const uint32_t length = file_.glyphData(fontObject_, 0, glyph, &data);
        const bool ok = data != nullptr;
        if (data && length && data->data() && data->length() >= length) out.assign(data->data(), data->data() + length);
        delete data;
        return ok;
    }

private:
    GTTFontFile& file_;
    void* fontObject_;
};

void convert(const uint8_t* data, std::size_t size) {
    namespace t1 = postscript::type1;
    fontfixture::Bytes bytes(data, data + size);
    auto* imp = new MemoryFontFile(bytes, 0);
    if (!imp) return;
    GTTFontFile file(imp, nullptr);
    void* fontObject = &bytes;
    FileGlyphs source(file, fontObject);
    uint16_t glyphs = 0;
    file.glyphCount(fontObject, &glyphs);
    const uint32_t limit = glyphs < 64 ? glyphs + 2u : 64u;
    std::vector<uint8_t> record, charString;
    for (uint32_t g = 0; g < limit; ++g) {
        uint16_t advance = 0;
        int16_t bearing = 0;
        file.horizontalMetrics(fontObject, uint16_t(g), &advance, &bearing);
        if (!t1::outlineOf(source, uint16_t(g), record)) continue;
        // An outline built here always reads back.
        if (!t1::charStringOf(record.data(), record.size(), bearing, advance, charString)) std::abort();
        if (charString.size() < t1::kLeadBytes + 1 || charString.back() != 14) std::abort();
        t1::encrypt(charString.data(), charString.size(), t1::kCharStringKey);
    }
    if (t1::charStringOf(data, size, 0, 0, charString) && charString.back() != 14) std::abort();
}

}  // namespace

QV_FUZZ_TARGET(type1_outline) {
    qvfuzz::ensureRuntime();
    static const bool warm = [] {
        const uint8_t first[1] = {0};
        convert(first, 1);
        return true;
    }();
    (void)warm;
    const std::size_t before = qvfuzz::liveHeapBlocks();
    convert(data, size);
    qvfuzz::expectNoHeapGrowth(before, "type1_outline");
    return 0;
}
