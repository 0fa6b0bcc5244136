// Text output on the Windows NT device: the engine's string objects in
// engine fonts over the DejaVu faces become text graphics (the run's codes,
// encoding and positions; the opaque and extra rectangles with their
// bundles), realized fonts are kept per device by the font object's iUniq
// and kind, the font-management requests answer face names and ask for one
// download per font, and a text call on a PCL 5e printer prints a soft font,
// its selection and the characters.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "engine/testing.h"
#include "fonts/bitmap_font_manager.h"
#include "fonts/device_font_list.h"
#include "fonts/font.h"
#include "fonts/font_repository_nt.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"
#include "fonts/ttflplnt.h"
#include "framework/class_ids.h"
#include "graphics/download_face.h"
#include "graphics/fill_mode.h"
#include "graphics/path_graphic.h"
#include "graphics/graphic_bundle.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"
#include "graphics/text_graphic.h"
#include "pcl/pcl5e.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "platform/platform_ids.h"
#include "support/driver_session.h"
#include "support/print_stream_reader.h"
#include "support/soft_font_reader.h"
#include "winnt/device_nt_bench.h"
#include "winnt/os_factory_nt.h"
#include "winnt/spooler_provider.h"
#include "winnt/text_font_record.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_device_nt_text_test {

namespace {

using namespace driver;

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr MIX kCopyPen = 0x0D0D;

// An engine font object over DejaVu Sans. It goes as the engine destroys a
// font: the driver's realized fonts of it, then its record.
class EngineFont {
public:
    // iUniq from the engine's counter (never 0), or the one given.
    explicit EngineFont(FLONG flags = 0, bool fixedUniq = false, ULONG uniq = 0, ULONG ppem = 50, int mirrorX = 0) {
        QVEngFontSpec spec{};
        spec.path = kSans;
        spec.ppemX = spec.ppemY = ppem;
        spec.mirrorX = mirrorX;
        spec.flags = flags;
        spec.fixedUniq = fixedUniq ? 1 : 0;
        spec.iUniq = uniq;
        font = QVEng_CreateFont(&spec);
    }
    ~EngineFont() {
        if (!font) return;
        releaseFontObject(font->iUniq);
        GTextFontRecord::release(font);
        QVEng_DeleteFont(font);
    }
    EngineFont(const EngineFont&) = delete;
    EngineFont& operator=(const EngineFont&) = delete;
    FONTOBJ* font = nullptr;
};

class EngineString {
public:
    EngineString(FONTOBJ* font, const std::u16string& text, POINTL origin = {100, 200}, ULONG batch = 0) {
        string = QVEng_CreateString(font, text.c_str(), ULONG(text.size()), origin, batch, 0);
    }
    ~EngineString() { QVEng_DeleteString(string); }
    EngineString(const EngineString&) = delete;
    EngineString& operator=(const EngineString&) = delete;
    STROBJ* string = nullptr;
};

// A font whose kind, character set and render flags the test chooses.
class ChosenFont : public GFont {
public:
    ChosenFont(int32_t type, int32_t charSet, uint32_t renderFlags)
        : type_(type), charSet_(charSet), renderFlags_(renderFlags) {}
    int32_t fontType() const override { return type_; }
    int32_t charSet() const override { return charSet_; }
    uint32_t renderFlags() const override { return renderFlags_; }

private:
    int32_t type_;
    int32_t charSet_;
    uint32_t renderFlags_;
};

// A chain root that keeps every graphic and download request it is given.
class KeepingChain : public ntbench::RecordingChain {
public:
    std::vector<GCommandPtr> kept;
    GCommand* processCommand(GCommand* cmd) override {
        GCommand* r = RecordingChain::processCommand(cmd);
        if (cmd && (cmd->isKindOf(classid::GGraphic) || cmd->isA() == classid::GDownloadFace)) kept.emplace_back(cmd);
        return r;
    }
};

// A device with a font-download table (the services factory is made
// first; one bench at a time, as there is one factory at a time), in a
// page, whose chain keeps what it is given.
struct TextBench {
    GOSFactoryNT factory;
    ntbench::DeviceBench b;
    KeepingChain* chain = new KeepingChain;
    BRUSHOBJ black{0x000000, nullptr, 0};
    BRUSHOBJ white{0xFFFFFF, nullptr, 0};

    explicit TextBench(bool inPage = true) {
        chain->log = &b.log;
        chain->setConfiguration(ntbench::modelConfiguration());
        b.device.setRootPeripheral(chain);
        b.device.setOsMajorVersion(5);
        if (!inPage) return;
        b.ready();
        EXPECT_TRUE(b.device.startDoc(RWWString(u"Doc"), 1));
        EXPECT_TRUE(b.device.startPage(b.surface));
    }
    GDeviceNT& device() { return b.device; }
    GFontRepositoryNT* table() { return dynamic_cast<GFontRepositoryNT*>(b.device.fontDownloadTable()); }
    BOOL draw(FONTOBJ* font, STROBJ* string, RECTL* extra = nullptr, RECTL* opaque = nullptr, MIX mix = kCopyPen) {
        return b.device.textOut(string, font, nullptr, extra, opaque, &black, &white, nullptr, mix);
    }
    template <class T>
    std::vector<T*> keptOf() const {
        std::vector<T*> out;
        for (const GCommandPtr& c : chain->kept)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    GTextGraphic* lastText() const {
        auto texts = keptOf<GTextGraphic>();
        return texts.empty() ? nullptr : texts.back();
    }
    size_t logged(RWCollectableId id) const {
        size_t n = 0;
        for (RWCollectableId c : b.log) n += c == id;
        return n;
    }
};

GTextStringGraphic* runOf(GTextGraphic* text) {
    if (!text) return nullptr;
    for (uint32_t i = 0; i < text->entries(); ++i)
        if (auto* run = dynamic_cast<GTextStringGraphic*>(text->at(i))) return run;
    return nullptr;
}

uint16_t ropOf(GGraphic* g) {
    auto* rop = g && g->bundle() ? dynamic_cast<GRasterOperation*>(g->bundle()->rasterOperation()) : nullptr;
    return rop && rop->kind() == 1 ? rop->code() : 0xDEAD;
}

std::vector<uint16_t> codesOf(const GTextStringGraphic& run) {
    std::vector<uint16_t> codes;
    for (uint32_t i = 0; run.text() && i < run.text()->length(); ++i) codes.push_back(run.text()->at(i));
    return codes;
}

// The glyph origins the run places: the start, then one escapement each.
std::vector<std::pair<int, int>> positionsOf(const GTextStringGraphic& run) {
    std::vector<std::pair<int, int>> out;
    const uint32_t n = run.text() ? run.text()->length() : 0;
    int x = run.start().x, y = run.start().y;
    for (uint32_t i = 0; i < n; ++i) {
        out.emplace_back(x, y);
        if (run.escapements()) {
            x += run.escapements()->xAdvance(i);
            y += run.escapements()->yAdvance(i);
        }
    }
    return out;
}

// --- Runs ----------------------------------------------------------------------------------------

TEST(DeviceNtText, RunPositionsFollowThePitchAndTheDirection) {
    using Points = std::vector<std::pair<int, int>>;
    struct Case {
        const char* what;
        FLONG accel;
        ULONG charInc;
        Points expected;
    };
    // The engine's glyph origins, made distinct on both axes.
    const POINTL glyphs[3] = {{500, 300}, {530, 305}, {560, 310}};
    const Case cases[] = {
        {"fixed pitch, horizontal, reversed", SO_HORIZONTAL | SO_REVERSED, 20, {{500, 300}, {480, 300}, {460, 300}}},
        {"fixed pitch, horizontal", SO_HORIZONTAL, 20, {{500, 300}, {520, 300}, {540, 300}}},
        {"fixed pitch, down the page", 0, 20, {{500, 300}, {500, 320}, {500, 340}}},
        {"fixed pitch, up the page", SO_REVERSED, 20, {{500, 300}, {500, 280}, {500, 260}}},
        {"horizontal: the first glyph's baseline", SO_HORIZONTAL, 0, {{500, 300}, {530, 300}, {560, 300}}},
        {"vertical: the first glyph's column", SO_VERTICAL, 0, {{500, 300}, {500, 305}, {500, 310}}},
        {"any direction: each glyph's own", 0, 0, {{500, 300}, {530, 305}, {560, 310}}},
    };
    EngineFont f;
    ASSERT_NE(f.font, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextBench t(false);
        EngineString s(f.font, u"abc");
        ASSERT_NE(s.string, nullptr);
        for (int i = 0; i < 3; ++i) s.string->pgp[i].ptl = glyphs[i];
        s.string->flAccel = c.accel | SO_FLAG_DEFAULT_PLACEMENT;
        s.string->ulCharInc = c.charInc;
        GTextStringGraphic* run = t.device().runFromString(s.string, new ChosenFont(3, 16, 1), 0);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(positionsOf(*run), c.expected);
        EXPECT_EQ(run->defaultPlacement(), 1);
        graphics::releaseRefused(run);
    }
}

TEST(DeviceNtText, CodesAndEncodingFollowTheFontAndTheString) {
    struct Case {
        const char* what;
        int32_t type, charSet;
        uint32_t renderFlags;
        FLONG accel;
        uint16_t os;
        std::vector<uint16_t> codes;
        int32_t encoding;
    };
    // The glyph handles are set to 101 and 102.
    const std::vector<uint16_t> handles{101, 102}, characters{0xF041, 0xF042};
    const Case cases[] = {
        {"an outline font: the characters", 3, 16, 1, 0, 5, characters, graphics::kEncodingUnicode},
        {"glyph-index text", 3, 16, 1, SO_GLYPHINDEX_TEXTOUT, 5, handles, graphics::kEncodingGlyphIndices},
        {"a bitmap font", 1, 16, 1, 0, 5, handles, graphics::kEncodingGlyphIndices},
        {"the generator's marker", 3, 16, 5, 0, 5, handles, graphics::kEncodingGlyphIndices},
        {"a printer font in glyph mode", 1, 16, 2, 0, 5, handles, graphics::kEncodingUnicode},
        {"a symbol font from version 5 on", 3, 3, 1, 0, 5, {0x041, 0x042}, graphics::kEncodingSymbol},
        {"a symbol font on version 4", 3, 3, 1, 0, 4, handles, graphics::kEncodingSymbol},
    };
    EngineFont f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextBench t(false);
        t.device().setOsMajorVersion(c.os);
        EngineString s(f.font, u"\uF041\uF042");
        ASSERT_NE(s.string, nullptr);
        s.string->pgp[0].hg = 101;
        s.string->pgp[1].hg = 102;
        s.string->flAccel |= c.accel;
        GTextStringGraphic* run =
            t.device().runFromString(s.string, new ChosenFont(c.type, c.charSet, c.renderFlags), 0);
        ASSERT_NE(run, nullptr);
        EXPECT_EQ(codesOf(*run), c.codes);
        EXPECT_EQ(run->text()->encoding(), c.encoding);
        graphics::releaseRefused(run);
    }
}

TEST(DeviceNtText, AnEnumerationNeverStoresMoreThanTheStringHasGlyphs) {
    struct Case {
        const char* what;
        ULONG batch;
        ULONG glyphs;  // cGlyphs as the string states it
        size_t kept;
    };
    const Case cases[] = {
        {"one batch of ten for four glyphs", 0, 4, 4},
        {"batches of three for four glyphs", 3, 4, 4},
        {"batches of three, all wanted", 3, 10, 10},
        {"the engine delivers fewer than stated", 4, 12, 10},
    };
    EngineFont f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextBench t(false);
        EngineString s(f.font, u"ABCDEFGHIJ", POINTL{100, 200}, c.batch);
        ASSERT_NE(s.string, nullptr);
        std::vector<std::pair<int, int>> origins;
        for (ULONG i = 0; i < 10; ++i) origins.emplace_back(s.string->pgp[i].ptl.x, s.string->pgp[i].ptl.y);
        s.string->pgp = nullptr;  // the positions come through the enumeration
        s.string->cGlyphs = c.glyphs;
        s.string->flAccel = 0;
        GTextStringGraphic* run = t.device().runFromString(s.string, new ChosenFont(3, 16, 1), 0);
        ASSERT_NE(run, nullptr);
        const std::vector<uint16_t> expected(u"ABCDEFGHIJ", u"ABCDEFGHIJ" + c.kept);
        EXPECT_EQ(codesOf(*run), expected);
        origins.resize(c.kept);
        EXPECT_EQ(positionsOf(*run), origins);
        graphics::releaseRefused(run);
    }

    // A string the engine cannot enumerate makes no run.
    TextBench t(false);
    STROBJ foreign{};
    foreign.cGlyphs = 3;
    WCHAR text[] = u"abc";
    foreign.pwszOrg = text;
    EXPECT_EQ(t.device().runFromString(&foreign, new ChosenFont(3, 16, 1), 0), nullptr);
}

// --- The text graphic ------------------------------------------------------------------------------

TEST(DeviceNtText, TheOpaqueRectangleComesFirstThenTheRunThenTheExtraRectangles) {
    EngineFont f;
    TextBench t;
    EngineString s(f.font, u"Text");
    RECTL opaque{30, 40, 10, 20};  // given the wrong way round
    RECTL extra[] = {{10, 20, 30, 22}, {10, 25, 30, 27}, {0, 0, 0, 0}, {1, 2, 3, 4}};
    ASSERT_EQ(t.draw(f.font, s.string, extra, &opaque), 1);
    GTextGraphic* text = t.lastText();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->bundle(), nullptr);
    ASSERT_EQ(text->entries(), 4u) << "nothing after the zero rectangle";

    auto* background = dynamic_cast<GRectangleGraphic*>(text->at(0));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->boundingBox(), (GRect16{10, 20, 30, 40}));
    EXPECT_EQ(ropOf(background), 0x00F0);

    auto* run = dynamic_cast<GTextStringGraphic*>(text->at(1));
    ASSERT_NE(run, nullptr);
    // Without a generator's printer fonts the face prints from its glyphs.
    std::vector<uint16_t> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(uint16_t(s.string->pgp[i].hg));
    EXPECT_EQ(codesOf(*run), handles);
    EXPECT_EQ(run->text()->encoding(), graphics::kEncodingGlyphIndices);
    EXPECT_EQ(run->start(), (GPoint16{100, 200}));
    // The pen's operation in front, the page untouched behind.
    EXPECT_EQ(ropOf(run), 0xA0F0);

    const GRect16 rects[] = {{10, 20, 30, 22}, {10, 25, 30, 27}};
    for (int i = 0; i < 2; ++i) {
        auto* rect = dynamic_cast<GRectangleGraphic*>(text->at(2 + i));
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->boundingBox(), rects[i]);
        EXPECT_EQ(ropOf(rect), 0x00FC);
    }
    EXPECT_NE(static_cast<GGraphic*>(text->at(2))->bundle(), static_cast<GGraphic*>(text->at(3))->bundle())
        << "each rectangle has its own bundle";

    // Without rectangles the run is alone; the mix's foreground decides
    // the low byte.
    EngineString plain(f.font, u"x");
    ASSERT_EQ(t.draw(f.font, plain.string, nullptr, nullptr, 0x0707), 1);
    ASSERT_EQ(t.lastText()->entries(), 1u);
    EXPECT_EQ(ropOf(runOf(t.lastText())), 0xA05A);
}

// A string longer than a run holds goes whole, in runs of 65,535 glyphs
// one after the other, each from its own first glyph.
// The box of every point of a graphic and its parts.
void boundsOf(GGraphic* g, GRect16& box, bool& any) {
    if (auto* list = dynamic_cast<GPointListGraphic*>(g)) {
        const GPoint16Array& a = list->pointArray();
        for (uint32_t i = 0; i < a.count; ++i) {
            const GPoint16 p = a.first[i];
            if (!any) box = GRect16{p.x, p.y, p.x, p.y};
            box.left = std::min(box.left, p.x);
            box.top = std::min(box.top, p.y);
            box.right = std::max(box.right, p.x);
            box.bottom = std::max(box.bottom, p.y);
            any = true;
        }
    }
    if (auto* composite = dynamic_cast<GGraphicComposite*>(g))
        for (uint32_t i = 0; i < composite->entries(); ++i) boundsOf(dynamic_cast<GGraphic*>(composite->at(i)), box, any);
}

// Text in a font realised as bitmaps (here: mirrored, which the model's
// printer cannot print from an outline font) is a run of glyph bitmaps up
// to the bitmaps' bound; beyond it, the glyphs' outlines as one path filled
// by the winding rule, each glyph where the run would place it, in the
// run's colour and raster operation. An outline font's text stays a run.
TEST(DeviceNtText, BeyondTheBitmapBoundTextOfABitmapFontIsItsGlyphsOutlines) {
    const ULONG beyond = ULONG(fonts::kMostBitmapEmPixels) + 76;
    struct Case {
        const char* what;
        ULONG ppem;
        int mirrorX;
        bool outlines;
    } cases[] = {{"mirrored, small: bitmaps", 50, 1, false},
                 {"mirrored at the bound: bitmaps", ULONG(fonts::kMostBitmapEmPixels), 1, false},
                 {"mirrored beyond the bound: outlines", beyond, 1, true},
                 {"an outline font beyond the bound: a run", beyond, 0, false}};
    uint16_t runRop = 0;
    // A TrueType pool, without which no font is realised from its outlines.
    GTTFontPool::destroySingleton();
    GTTFontPoolNT::createSingleton();
    struct PoolGoes {
        ~PoolGoes() { GTTFontPool::destroySingleton(); }
    } poolGoes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFont f(0, false, 0, c.ppem, c.mirrorX);
        ASSERT_NE(f.font, nullptr);
        TextBench t;
        EngineString s(f.font, u"Ag", POINTL{2000, 1800});
        ASSERT_NE(s.string, nullptr);
        ASSERT_EQ(t.draw(f.font, s.string), 1);
        GTextGraphic* text = t.lastText();
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(text->entries(), 1u);
        GTextStringGraphic* run = runOf(text);
        if (!c.outlines) {
            ASSERT_NE(run, nullptr);
            EXPECT_EQ(run->font()->fontType() == 1, c.mirrorX == 1);
            runRop = ropOf(run);
            continue;
        }
        EXPECT_EQ(run, nullptr);
        auto* path = dynamic_cast<GPathGraphic*>(text->at(0));
        ASSERT_NE(path, nullptr);
        ASSERT_NE(path->bundle(), nullptr);
        auto* mode = dynamic_cast<GFillMode*>(path->bundle()->fillMode());
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->mode(), 1) << "the winding rule";
        EXPECT_EQ(ropOf(path), runRop);
        EXPECT_NE(path->bundle()->brush(), nullptr);
        // The points span the engine's outlines of the two glyphs, each
        // moved to its place on the baseline.
        GRect16 expected{}, box{};
        bool anyExpected = false, any = false;
        for (ULONG i = 0; i < s.string->cGlyphs; ++i) {
            HGLYPH hg = s.string->pgp[i].hg;
            void* data = nullptr;
            ASSERT_EQ(FONTOBJ_cGetGlyphs(f.font, FO_PATHOBJ, 1, &hg, &data), 1u);
            RECTFX r{};
            PATHOBJ_vGetBounds(static_cast<GLYPHDATA*>(data)->gdf.ppo, &r);
            const int x = s.string->pgp[i].ptl.x, y = s.string->pgp[0].ptl.y;
            const GRect16 glyph{int16_t(x + (r.xLeft >> 4)), int16_t(y + (r.yTop >> 4)), int16_t(x + (r.xRight >> 4)),
                                int16_t(y + (r.yBottom >> 4))};
            if (!anyExpected) expected = glyph;
            expected.left = std::min(expected.left, glyph.left);
            expected.top = std::min(expected.top, glyph.top);
            expected.right = std::max(expected.right, glyph.right);
            expected.bottom = std::max(expected.bottom, glyph.bottom);
            anyExpected = true;
        }
        boundsOf(path, box, any);
        ASSERT_TRUE(any);
        EXPECT_NEAR(box.left, expected.left, 1);
        EXPECT_NEAR(box.top, expected.top, 1);
        EXPECT_NEAR(box.right, expected.right, 1);
        EXPECT_NEAR(box.bottom, expected.bottom, 1);
        EXPECT_GT(expected.right - expected.left, int(beyond) / 2) << "two glyphs at their size";
    }
}

TEST(DeviceNtText, AStringLongerThanARunGoesWholeInSeveralRuns) {
    EngineFont f;
    TextBench t;
    std::u16string long70k;
    for (int i = 0; i < 70000; ++i) long70k.push_back(char16_t(u'A' + i % 26));
    EngineString s(f.font, long70k, POINTL{10, 200});
    ASSERT_NE(s.string, nullptr);
    ASSERT_EQ(s.string->cGlyphs, 70000u);
    ASSERT_EQ(t.draw(f.font, s.string, nullptr, nullptr), 1);
    GTextGraphic* text = t.lastText();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->entries(), 2u);
    auto* first = dynamic_cast<GTextStringGraphic*>(text->at(0));
    auto* second = dynamic_cast<GTextStringGraphic*>(text->at(1));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text()->length(), 65535u);
    EXPECT_EQ(second->text()->length(), 70000u - 65535u);
    EXPECT_EQ(first->text()->at(0), uint16_t(s.string->pgp[0].hg));
    EXPECT_EQ(second->text()->at(0), uint16_t(s.string->pgp[65535].hg));
    EXPECT_EQ(second->text()->at(70000 - 65535 - 1), uint16_t(s.string->pgp[69999].hg));
    EXPECT_NE(second->bundle(), nullptr);
}

TEST(DeviceNtText, RefusalsAndFailures) {
    EngineFont f;
    EngineString s(f.font, u"abc");
    {
        SCOPED_TRACE("outside a page nothing is drawn, and the call is done");
        TextBench t(false);
        EXPECT_EQ(t.draw(f.font, s.string), 1);
        EXPECT_TRUE(t.chain->kept.empty());
    }
    {
        SCOPED_TRACE("a font neither TrueType nor raster");
        TextBench t;
        const FLONG type = f.font->flFontType;
        f.font->flFontType = 0;
        EXPECT_EQ(t.draw(f.font, s.string), 0);
        f.font->flFontType = type;
        EXPECT_TRUE(t.keptOf<GTextGraphic>().empty());
    }
    {
        SCOPED_TRACE("a chain failure aborts the device");
        TextBench t;
        t.chain->failAt = t.chain->seen + 1;
        t.chain->failCode = 2;
        EngSetLastError(0);
        EXPECT_EQ(t.draw(f.font, s.string), static_cast<BOOL>(DDI_ERROR));
        EXPECT_EQ(t.device().state(), kDeviceAborted);
        EXPECT_NE(EngGetLastError(), 0u);
    }
}

// What a text graphic holds, in short: each part's kind, box and operation;
// the run's font type, encoding, codes and glyph places.
std::string describe(GTextGraphic* text) {
    if (!text) return "none";
    std::string out;
    for (uint32_t i = 0; i < text->entries(); ++i) {
        auto* g = dynamic_cast<GGraphic*>(text->at(i));
        char part[96];
        if (auto* run = dynamic_cast<GTextStringGraphic*>(g)) {
            std::snprintf(part, sizeof part, "run(type %d, encoding %d, rop %04x):",
                          run->font() ? int(run->font()->fontType()) : -1,
                          run->text() ? int(run->text()->encoding()) : -1, ropOf(run));
            out += part;
            for (uint16_t c : codesOf(*run)) out += " " + std::to_string(c);
            for (const auto& [x, y] : positionsOf(*run)) out += " @" + std::to_string(x) + "," + std::to_string(y);
        } else if (auto* path = dynamic_cast<GPathGraphic*>(g)) {
            GRect16 r{};
            bool any = false;
            boundsOf(path, r, any);
            auto* mode = path->bundle() ? dynamic_cast<GFillMode*>(path->bundle()->fillMode()) : nullptr;
            std::snprintf(part, sizeof part, "outlines(%d %d %d %d, %u parts, rop %04x, fill %d)", r.left, r.top,
                          r.right, r.bottom, unsigned(path->entries()), ropOf(path), mode ? int(mode->mode()) : -1);
            out += part;
        } else if (auto* rect = dynamic_cast<GRectangleGraphic*>(g)) {
            const GRect16 r = rect->boundingBox();
            std::snprintf(part, sizeof part, "rect(%d %d %d %d, rop %04x, clip %d)", r.left, r.top, r.right, r.bottom,
                          ropOf(rect), rect->bundle() && rect->bundle()->clip() ? 1 : 0);
            out += part;
        } else {
            out += "other";
        }
        out += "; ";
    }
    return out;
}

// An allocation failing anywhere in a text call (realizing the font, its
// font file, the run or the glyphs' outlines, the glyph places, the
// bundles, the rectangles) never gives a call that succeeded with a part
// missing or the font realized another way: the call either sends the
// whole text or fails with the out-of-memory error and aborts the device.
TEST(DeviceNtText, AnAllocationFailingAnywhereFailsTheCallOrLeavesTheTextWhole) {
    RECTL opaque{10, 20, 300, 120};
    RECTL extra[] = {{10, 100, 300, 104}, {0, 0, 0, 0}};
    struct Outcome {
        BOOL answer = 0;
        ULONG error = 0;
        int state = 0;
        size_t kept = 0;
        std::string text;
    };
    // One call on a fresh device, font object and TrueType pool, with the
    // allocation failing at `failAt` (0: none).
    auto play = [&](uint64_t failAt, uint64_t* allocations, bool outlines) {
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        Outcome o;
        {
            // Mirrored beyond the bitmaps' bound: the glyphs' outlines.
            EngineFont f(0, false, 0, outlines ? ULONG(fonts::kMostBitmapEmPixels) + 1 : 50, outlines ? 1 : 0);
            TextBench t;
            EngineString s(f.font, u"Text", POINTL{40, 90});
            EngSetLastError(0);
            const uint64_t before = QVEng_AllocationCalls();
            QVEng_FailAllocationAfter(static_cast<uint32_t>(failAt), 0);
            o.answer = t.draw(f.font, s.string, extra, &opaque);
            QVEng_FailAllocationAfter(0, 0);
            if (allocations) *allocations = QVEng_AllocationCalls() - before;
            o.error = EngGetLastError();
            o.state = t.device().state();
            o.kept = t.keptOf<GTextGraphic>().size();
            o.text = describe(t.lastText());
        }
        GTTFontPool::destroySingleton();
        return o;
    };
    for (const bool outlines : {false, true}) {
        SCOPED_TRACE(outlines ? "outlines" : "run");
        uint64_t count = 0;
        const Outcome whole = play(0, &count, outlines);
        ASSERT_EQ(whole.answer, 1);
        ASSERT_EQ(whole.kept, 1u);
        EXPECT_NE(whole.text.find(outlines ? "outlines(" : "run("), std::string::npos) << whole.text;
        ASSERT_GT(count, 0u);
        int failed = 0;
        for (uint64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
            const Outcome o = play(n, nullptr, outlines);
            if (o.answer == 1) {
                EXPECT_EQ(o.text, whole.text) << "a call that succeeded sent the whole text";
                continue;
            }
            ++failed;
            EXPECT_EQ(o.answer, static_cast<BOOL>(DDI_ERROR));
            EXPECT_EQ(o.error, 8u) << "ERROR_NOT_ENOUGH_MEMORY";
            EXPECT_EQ(o.state, kDeviceAborted);
            EXPECT_EQ(o.kept, 0u) << "nothing of a failed call goes out";
        }
        EXPECT_GT(failed, 0);
    }
}

// --- Realized fonts --------------------------------------------------------------------------------

TEST(DeviceNtText, AFontObjectIsRealizedOncePerKindUnlessItsIUniqIsZero) {
    EngineFont kept;
    EngineFont uncached(0, true, 0);
    ASSERT_NE(kept.font->iUniq, 0u);
    uncached.font->iTTUniq = 0x5A5A;  // still a TrueType face
    TextBench t;
    ASSERT_NE(t.table(), nullptr);
    EngineString a(kept.font, u"one"), b(kept.font, u"two");
    ASSERT_EQ(t.draw(kept.font, a.string), 1);
    ASSERT_EQ(t.draw(kept.font, b.string), 1);
    auto texts = t.keptOf<GTextGraphic>();
    ASSERT_EQ(texts.size(), 2u);
    GFont* first = runOf(texts[0])->font();
    GFont* second = runOf(texts[1])->font();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->implementation(), second->implementation());
    EXPECT_EQ(t.table()->fontCount(), 1u);
    EXPECT_EQ(first->systemFont(), kept.font);

    EngineString c(uncached.font, u"one"), d(uncached.font, u"two");
    ASSERT_EQ(t.draw(uncached.font, c.string), 1);
    ASSERT_EQ(t.draw(uncached.font, d.string), 1);
    texts = t.keptOf<GTextGraphic>();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NE(runOf(texts[2])->font()->implementation(), runOf(texts[3])->font()->implementation());
    EXPECT_EQ(t.table()->fontCount(), 1u) << "nothing kept for iUniq 0";

    // Destroying the font object takes its fonts out of the table.
    EXPECT_EQ(releaseFontObject(kept.font->iUniq), 1u);
    EXPECT_EQ(t.table()->fontCount(), 0u);
}

// The runs of one realized font are let go on whatever thread ends their
// page, while the engine may destroy the font object on another: the
// implementation's count of holders must come out exact.
TEST(DeviceNtText, HandlesOfOneFontComeAndGoOnTwoThreads) {
    EngineFont f;
    TextBench t;
    int raster = 0;
    GDeviceFontDescription* description = nullptr;
    GFont* held = t.device().fontForManagement(f.font, raster, description);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->implementation(), nullptr);
    const uint16_t before = held->implementation()->holders();
    std::atomic<int> ready{0};
    auto churn = [held, &ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < 400000; ++i) {
            GFont copy(*held);
        }
    };
    std::thread other(churn);
    churn();
    other.join();
    EXPECT_EQ(held->implementation()->holders(), before);
    delete held;
    EXPECT_EQ(releaseFontObject(f.font->iUniq), 1u);
}

// The engine destroys a font object's realizations while a page with the
// font is being drawn on another thread: every call still prints, and the
// table ends empty once the object is gone.
TEST(DeviceNtText, DestroyingAFontObjectWhileAnotherThreadDraws) {
    EngineFont f;
    TextBench t;
    EngineString s(f.font, u"abc");
    std::atomic<bool> done{false};
    int drawn = 0;
    std::thread printer([&] {
        for (int i = 0; i < 300; ++i) drawn += t.draw(f.font, s.string) == 1;
        done = true;
    });
    uint32_t released = 0;
    bool last = false;
    do {
        last = done;
        released += releaseFontObject(f.font->iUniq);
        std::this_thread::yield();
    } while (!last);
    printer.join();
    EXPECT_EQ(drawn, 300);
    EXPECT_GT(released, 0u);
    EXPECT_EQ(t.table()->fontCount(), 0u);
    EXPECT_EQ(t.keptOf<GTextGraphic>().size(), 300u);
}

TEST(DeviceNtText, ResetPdevKeepsTheRealizedFontsWithTheJob) {
    GOSFactoryNT factory;
    EngineFont f;
    ntbench::DeviceBench oldB, newB{true, 0x7100};
    ASSERT_EQ(oldB.device.enablePDEV(&oldB.record, RWWString()), 1);
    oldB.device.completePDEV(oldB.hdev);
    ASSERT_EQ(newB.device.enablePDEV(&newB.record, RWWString()), 1);
    newB.device.completePDEV(newB.hdev);
    char name[16] = {};
    ASSERT_EQ(oldB.device.fontManagement(f.font, 513, 0, nullptr, sizeof name, name), 1u);
    auto* oldTable = dynamic_cast<GFontRepositoryNT*>(oldB.device.fontDownloadTable());
    GFontRepository* newTable = newB.device.fontDownloadTable();
    ASSERT_NE(oldTable, nullptr);
    ASSERT_NE(newTable, nullptr);
    EXPECT_EQ(oldTable->fontCount(), 1u);

    // The old object serves the new PDEV from now on (the records swap), so
    // the job's fonts stay in its table and keep their device.
    ASSERT_EQ(oldB.device.resetPDEV(&newB.device), 1);
    EXPECT_EQ(oldB.record.device, &newB.device);
    EXPECT_EQ(newB.record.device, &oldB.device);
    EXPECT_EQ(newTable->fontCount(), 0u);
    EXPECT_EQ(oldTable->fontCount(), 1u);
    GFont* kept = oldTable->getFont(f.font->iUniq, winnt::kKindGeneral);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->device(), &oldB.device);
    delete kept;
    newB.device.disablePDEV();
    oldB.device.disablePDEV();
}

// --- Font management -------------------------------------------------------------------------------

TEST(DeviceNtText, FaceNamesAndOneDownloadPerFont) {
    EngineFont f;
    TextBench t;
    ASSERT_NE(t.table(), nullptr);
    // Fonts 1 to 6 went to others.
    for (int i = 0; i < 6; ++i) t.table()->advanceFontNumber();
    char name[16];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(t.device().fontManagement(f.font, 513, 0, nullptr, sizeof name, name), 1u);
    EXPECT_STREQ(name, "F007000");
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(t.device().fontManagement(f.font, 513, 0, nullptr, 4, name), 1u);
    EXPECT_STREQ(name, "F00") << "the number stays; the text is cut to the output";
    EXPECT_EQ(name[4], 'x');
    EXPECT_EQ(t.device().fontManagement(f.font, 513, 0, nullptr, 0, nullptr), 1u);

    EXPECT_EQ(t.device().fontManagement(f.font, 514, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(t.device().fontManagement(f.font, 514, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(t.logged(classid::GDownloadFace), 1u);
    auto downloads = t.keptOf<GDownloadFace>();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]->fontId(), 7);
    ASSERT_NE(downloads[0]->font(), nullptr);
    EXPECT_EQ(downloads[0]->charSet(), downloads[0]->font()->charSet());

    // A font that is neither TrueType nor raster has no face name of its own.
    EngineFont other;
    other.font->flFontType = 0;
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(t.device().fontManagement(other.font, 513, 0, nullptr, sizeof name, name), 1u);
    EXPECT_STREQ(name, "F000000");
    EXPECT_EQ(t.device().fontManagement(other.font, 514, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(t.logged(classid::GDownloadFace), 1u);
}

// The PCL 5e generator naming one printer font for every face, and noting
// what it was asked.
class NamingPcl : public GPcl5e {
public:
    explicit NamingPcl(const GPcl5e& real) : GPcl5e(real) {}
    GDeviceFontDescription named{"Resident Sans", "\x1B(8U\x1B(s1p12v0s0b4148T", 4, nullptr, 0, 400, 0, 0, 0, 1, 0, 0,
                                 0};
    std::vector<int32_t> kinds, weights, italics;
    int deviceFontHandling(const GTextMetrics&, int32_t kind, int32_t, const uint16_t** coverage, int32_t italic,
                           int32_t weight, GDeviceFontDescription** description) override {
        kinds.push_back(kind);
        italics.push_back(italic);
        weights.push_back(weight);
        if (coverage) *coverage = nullptr;
        if (description) *description = &named;
        return 9;
    }
};

// A download request whose font or command cannot be made for want of
// memory fails with the out-of-memory error and leaves the font unsent: the
// next request downloads it, once. A face-name request without memory for
// the font fails the same way rather than name no font.
TEST(DeviceNtText, FontManagementWithoutMemoryFailsAndLeavesTheFontUnsent) {
    auto play = [&](uint64_t failAt, uint64_t* allocations) {
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        std::string outcome;
        {
            EngineFont f;
            TextBench t;
            EngSetLastError(0);
            const uint64_t before = QVEng_AllocationCalls();
            QVEng_FailAllocationAfter(static_cast<uint32_t>(failAt), 0);
            const ULONG answer = t.device().fontManagement(f.font, 514, 0, nullptr, 0, nullptr);
            QVEng_FailAllocationAfter(0, 0);
            if (allocations) *allocations = QVEng_AllocationCalls() - before;
            const ULONG error = EngGetLastError();
            const size_t first = t.keptOf<GDownloadFace>().size();
            // The face name of the same font, also with an allocation
            // failing: its own number, or the out-of-memory error.
            char name[16] = {};
            EngSetLastError(0);
            QVEng_FailAllocationAfter(static_cast<uint32_t>(failAt), 0);
            const ULONG named = t.device().fontManagement(f.font, 513, 0, nullptr, sizeof name, name);
            QVEng_FailAllocationAfter(0, 0);
            if (named == 1) EXPECT_STREQ(name, "F001000") << "the font's own number";
            else EXPECT_EQ(EngGetLastError(), 8u);
            EXPECT_EQ(t.device().fontManagement(f.font, 514, 0, nullptr, 0, nullptr), 1u);
            EXPECT_EQ(t.keptOf<GDownloadFace>().size(), 1u) << "one download in the end";
            EXPECT_EQ(t.device().state(), kDeviceInDocument);
            if (answer == 1 && first == 1) {
                outcome = "sent";
            } else if (answer == 0 && error == 8 && first == 0) {
                outcome = "no memory";
            } else {
                outcome = "wrong";
                ADD_FAILURE() << "answer " << answer << ", error " << error << ", downloads " << first;
            }
        }
        GTTFontPool::destroySingleton();
        return outcome;
    };
    uint64_t count = 0;
    ASSERT_EQ(play(0, &count), "sent");
    ASSERT_GT(count, 0u);
    int failed = 0;
    for (uint64_t n = 1; n <= count; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(count));
        failed += play(n, nullptr) == "no memory";
    }
    EXPECT_GT(failed, 0);
}

TEST(DeviceNtText, APrinterFontNamesTheFaceAndTakesNoDownload) {
    EngineFont plain, bold(FO_SIM_BOLD | FO_SIM_ITALIC);
    TextBench t(false);
    qvmodel::BuiltModel model;
    std::string error;
    ASSERT_TRUE(qvtest::buildModel(model, error)) << error;
    t.device().setRootPeripheral(model.root->removeById(353));
    auto* printer = dynamic_cast<GPeripheralComposite*>(t.device().rootChain()->findById(pipeline::kPrinterChainId));
    ASSERT_NE(printer, nullptr);
    GObject* real = printer->removeById(pipeline::kLanguageChildId);
    auto* pcl = dynamic_cast<GPcl5e*>(real);
    ASSERT_NE(pcl, nullptr);
    auto* generator = new NamingPcl(*pcl);
    framework::releaseObject(real);
    printer->insert(generator);
    t.device().loadJobSettings();

    char name[64];
    EXPECT_EQ(t.device().getFaceName(plain.font, sizeof name, name), 1u);
    EXPECT_STREQ(name, "\x1B(8U\x1B(s1p12v0s0b4148T");
    EXPECT_EQ(t.device().downloadFace(plain.font), 1u);
    GFont* realized = t.table()->getFont(plain.font->iUniq, winnt::kKindGeneral);
    ASSERT_NE(realized, nullptr);
    EXPECT_EQ(realized->isInitialized(), 0) << "a printer font is never downloaded";
    EXPECT_NE(realized->fontNumber(), 0);
    delete realized;

    // Simulated bold and italic are asked for as such.
    generator->weights.clear();
    generator->italics.clear();
    EXPECT_EQ(t.device().getFaceName(bold.font, sizeof name, name), 1u);
    ASSERT_EQ(generator->weights.size(), 1u);
    EXPECT_EQ(generator->kinds.back(), 1);
    EXPECT_EQ(generator->italics.back(), 1);
    const IFIMETRICS* ifi = FONTOBJ_pifi(bold.font);
    ASSERT_NE(ifi, nullptr);
    EXPECT_EQ(generator->weights.back(), ifi->usWinWeight + 300);
}

TEST(DeviceNtText, FontManagementModesAndInputSizes) {
    EngineFont f;
    {
        // Refused before the PDEV is enabled.
        TextBench idle(false);
        EngSetLastError(0);
        EXPECT_EQ(idle.device().fontManagement(f.font, 7, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(EngGetLastError(), 0u);
    }
    TextBench t;
    // The inputs live on the heap at their stated sizes, so that reading
    // past them is caught.
    std::vector<uint8_t> word(4), half(2);
    const uint32_t faceName = 513;
    std::memcpy(word.data(), &faceName, 4);
    std::memcpy(half.data(), &faceName, 2);
    const ULONG expected = static_cast<ULONG>(t.device().queryPostScriptEscape(faceName));
    struct Case {
        const char* what;
        ULONG mode, inSize;
        void* input;
        ULONG answer, error;
    };
    const Case cases[] = {
        {"the escape query", QUERYESCSUPPORT, 4, word.data(), expected, 0},
        {"the escape query with two bytes", QUERYESCSUPPORT, 2, half.data(), 0, 0},
        {"the escape query without input", QUERYESCSUPPORT, 4, nullptr, 0, 0},
        {"an unknown mode", 7, 4, word.data(), 0, 87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngSetLastError(0);
        EXPECT_EQ(t.device().fontManagement(f.font, c.mode, c.inSize, c.input, 0, nullptr), c.answer);
        EXPECT_EQ(EngGetLastError(), c.error);
    }
    EXPECT_EQ(t.device().fontManagementUnhooked(f.font, QUERYESCSUPPORT, 4, word.data(), 0, nullptr), 0u);
}

// --- Real output -----------------------------------------------------------------------------------

class TextJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer_.ok()) << printer_.error();
        session_.emplace();
        output_ = printer_.store() + "/job.prn";
        ASSERT_EQ(QVEng_SetPrinterOutput(printer_.handle(), output_.c_str()), 1);
    }
    void TearDown() override {
        QVEng_SetPrinterOutput(printer_.handle(), nullptr);
        session_.reset();
    }
    std::string output() const {
        std::string bytes;
        if (FILE* file = std::fopen(output_.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
            std::fclose(file);
        }
        return bytes;
    }

    // A page with "Hello" at (600, 900), the face downloaded first or not;
    // the stream read back holds one soft font, its selection and the
    // characters.
    void printPage(bool downloadFirst);

    GOSFactoryNT factory_;
    qvtest::ModelPrinter printer_{"Text Printer"};
    std::optional<qvtest::DriverSession> session_;
    std::string output_;
};

TEST_F(TextJobTest, APcl5ePageHoldsTheSoftFontItsSelectionAndTheCharacters) {
    printPage(false);
}

// A download request before the text changes nothing on the page: the
// generator downloads what the page uses, once.
TEST_F(TextJobTest, ADownloadRequestFirstStillGivesOneSoftFont) {
    printPage(true);
}

void TextJobTest::printPage(bool downloadFirst) {
    EngineFont f;
    ASSERT_NE(f.font, nullptr);
    qvtest::EnginePdev engine(printer_);
    SURFOBJ* surface = engine.open();
    ASSERT_NE(surface, nullptr);
    GDeviceNT* device = engine.device();
    ASSERT_NE(device, nullptr);

    ASSERT_TRUE(DrvStartDoc(surface, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(surface));
    if (downloadFirst) {
        EXPECT_EQ(device->fontManagement(f.font, 514, 0, nullptr, 0, nullptr), 1u);
    }
    {
        EngineString s(f.font, u"Hello", POINTL{600, 900});
        BRUSHOBJ black{0x000000, nullptr, 0};
        EXPECT_EQ(device->textOut(s.string, f.font, nullptr, nullptr, nullptr, &black, nullptr, nullptr, kCopyPen), 1);
    }
    ASSERT_TRUE(DrvSendPage(surface));
    ASSERT_TRUE(DrvEndDoc(surface, 0));
    engine.close();

    const std::string stream = output();
    qvtest::PrintStreamReader reader(stream);
    EXPECT_TRUE(reader.errors().empty()) << qvtest::printable(stream);
    const qvtest::StreamSoftFonts fonts = qvtest::collectSoftFonts(reader);
    EXPECT_TRUE(fonts.errors.empty());
    ASSERT_EQ(fonts.sent.size(), 1u) << qvtest::printable(stream);
    const auto& [fontId, soft] = *fonts.sent.begin();
    EXPECT_TRUE(fonts.fonts.empty()) << "the job deletes its font as it ends";
    EXPECT_TRUE(soft.hasHeader);
    EXPECT_TRUE(soft.header.errors.empty());
    // Four different characters: H, e, l, o.
    EXPECT_EQ(soft.chars.size(), 4u);
    for (const auto& [code, ch] : soft.chars) EXPECT_TRUE(ch.errors.empty()) << code;
    // The font is selected by its id, then the characters are printed.
    const std::vector<double> selections = reader.pclValues("(X");
    ASSERT_FALSE(selections.empty()) << qvtest::printable(stream);
    EXPECT_EQ(selections.back(), double(fontId));
    std::string printed;
    for (const auto& item : reader.items())
        if (item.kind == qvtest::PrintItemKind::Text) printed += item.text;
    ASSERT_EQ(printed.size(), 5u) << qvtest::printable(stream);
    // Each printed code is a character of the soft font, the same one for
    // both l's.
    for (unsigned char code : printed) {
        bool found = false;
        for (const auto& [downloaded, ch] : soft.chars) found = found || downloaded == code;
        EXPECT_TRUE(found) << int(code);
    }
    EXPECT_EQ(printed[2], printed[3]);
    EXPECT_NE(printed[0], printed[1]);
    // The first character's origin is where the call put it, across.
    const std::vector<double> across = reader.pclValues("*pX");
    EXPECT_NE(std::find(across.begin(), across.end(), 600.0), across.end()) << qvtest::printable(stream);
}

}  // namespace

}  // namespace qvt_device_nt_text_test
