// The NT device's font realisation with the engine's font objects over the
// DejaVu faces: text metrics, angles and mirror signs, the font kind of a
// text call with a generator whose printer-font answers are scripted, and
// the bitmap-or-outline choice over the printer model's capabilities.
#include "fonts/ttflplnt.h"
#include "fonts/bitmap_font.h"
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "fonts/font.h"
#include "fonts/tt_font_file_nt.h"
#include "framework/capabilities.h"
#include "framework/child_vector.h"
#include "framework/configuration.h"
#include "framework/value_attribute.h"
#include "pcl/pcl5e.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "platform/code_page_converter.h"
#include "support/printer_fixture.h"
#include "winnt/device_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/text_font_record.h"

namespace {

using namespace winnt;

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A font the test's makers hand out: its kind (1 bitmap, 3 TrueType) and
// whether the outline can be used.
class MadeFont : public GFont {
public:
    MadeFont(int32_t type, int usable) : type_(type), usable_(usable) {}
    int32_t fontType() const override { return type_; }
    int isUsable() const override { return usable_; }

private:
    int32_t type_;
    int usable_;
};

// Both overrides log the request before they make anything, so a request that ends in null still
// shows up in the log. The order of the entries tells which kind was tried first and which one
// replaced it.
class RealizingDevice : public GDeviceNT {
public:
    RealizingDevice() : GDeviceNT(nullptr, RWWString(u"Office"), RWWString(u"qvdrv"), RWWString(u"LPT1:"), nullptr) {}
    struct Made {
        bool bitmap;
        GFontRequest request;
    };
    // Grows with every request and is not cleared by the device itself. A test that calls the
    // device directly has to clear it, or look only at the last entry.
    std::vector<Made> made;
    // Read when an outline is made, so it has to be set before the call that creates the font;
    // fonts already made keep their value.
    int outlineUsable = 1;
    bool makeOutlines = true;
    bool realFonts = false;  // the device's own font classes

    GFont* newBitmapFont(const GFontRequest& request) override {
        made.push_back({true, request});
        return realFonts ? GDeviceNT::newBitmapFont(request) : new MadeFont(1, 1);
    }
    GFont* newTrueTypeFont(const GFontRequest& request) override {
        made.push_back({false, request});
        if (realFonts) return GDeviceNT::newTrueTypeFont(request);
        return makeOutlines ? new MadeFont(3, outlineUsable) : nullptr;
    }
};

// The PCL 5e generator with scripted printer-font answers per kind flag.
class ScriptedPcl : public GPcl5e {
public:
    // Copies the generator built from the model, so everything except the font question behaves as
    // the real one does. The scripted answer 1 for each kind is the default under which text falls
    // back to the general kind.
    explicit ScriptedPcl(const GPcl5e& real) : GPcl5e(real) {
        for (int& a : answers) a = 1;
    }
    struct Question {
        int32_t kind, encoding, italic, weight;
    };
    int answers[kFontKindCount];
    // Borrowed, not owned: the array behind it must outlive the fonts that were asked about while
    // it was set.
    const uint16_t* table = nullptr;
    std::vector<Question> asked;

    int deviceFontHandling(const GTextMetrics& metrics, int32_t kind, int32_t, const uint16_t** coverage,
                           int32_t italic, int32_t weight, GDeviceFontDescription** description) override {
        // The encoding is taken from the metrics the device passes in, so the log also shows which
        // character set the device derived for each kind.
        asked.push_back({kind, metrics.charSet, italic, weight});
        // The same table goes out for whichever kind is asked, and stays null until a test sets
        // one.
        if (coverage) *coverage = table;
        if (description) *description = nullptr;
        // The range check comes before the index, so a kind outside the scripted array gets 4 and
        // does not read past the end.
        return kind >= 0 && kind < kFontKindCount ? answers[kind] : 4;
    }
};

// An engine font object with its per-font record, as the text path makes it.
class EngineFont {
public:
    // A zero ppemX means square pixels: the horizontal size then follows ppem. Passing 200 with a
    // ppem of 100 gives a face twice as wide as normal.
    explicit EngineFont(const char* path, ULONG ppem = 100, FLONG flags = 0, float angle = 0, int mirrorX = 0,
                        int mirrorY = 0, ULONG ppemX = 0) {
        QVEngFontSpec spec{};
        spec.path = path;
        spec.ppemX = ppemX ? ppemX : ppem;
        spec.ppemY = ppem;
        spec.flags = flags;
        spec.angle = angle;
        spec.mirrorX = mirrorX;
        spec.mirrorY = mirrorY;
        spec.resX = spec.resY = 600;
        font = QVEng_CreateFont(&spec);
        // The record is attached only when the engine made a font, and the raster flag decides the
        // second argument. If creation fails, font stays null, and record() and metrics() must not
        // be called.
        if (font) GTextFontRecord::attach(font, (flags & FO_TYPE_RASTER) == 0);
    }
    ~EngineFont() {
        if (!font) return;
        // The record is reached through the font object, so it has to be released while that
        // object still exists.
        GTextFontRecord::release(font);
        QVEng_DeleteFont(font);
    }
    EngineFont(const EngineFont&) = delete;
    EngineFont& operator=(const EngineFont&) = delete;
    GTextFontRecord& record() const { return *GTextFontRecord::of(font); }
    IFIMETRICS* metrics() const { return FONTOBJ_pifi(font); }
    // Renames the face in its metrics (the name must not be longer).
    void rename(const char16_t* family) const {
        IFIMETRICS* ifi = metrics();
        // The family name is stored as a byte offset from the start of the metrics block, hence
        // the step through a byte pointer before the cast to characters.
        auto* name = reinterpret_cast<WCHAR*>(reinterpret_cast<uint8_t*>(ifi) + ifi->dpwszFamilyName);
        // The added one copies the terminator too: "Courier New" is 11 characters, so 12 are
        // written over the old name in place. This changes the engine's own block, not a copy.
        std::memcpy(name, family, (std::char_traits<char16_t>::length(family) + 1) * sizeof(WCHAR));
    }
    FONTOBJ* font = nullptr;
};

// Owns an engine string laid out with the given font. Declare it after its EngineFont, so that it
// is destroyed first.
class Text {
public:
    Text(FONTOBJ* font, const std::u16string& text, DWORD codePage = 1252, FLONG extra = 0) {
        string = QVEng_CreateString(font, text.c_str(), ULONG(text.size()), POINTL{100, 100}, 0, codePage);
        // The extra flags are added to those the engine has set, which must survive because they
        // describe the string as well.
        if (string) string->flAccel |= extra;
    }
    ~Text() { QVEng_DeleteString(string); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    STROBJ* string = nullptr;
};

class DeviceFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(qvtest::buildModel(model, error)) << error;
        // The subtree is taken out of the model and handed to the device as its root, so later
        // lookups go through the device and not through model.root.
        device.setRootPeripheral(model.root->removeById(353));
        auto* printer = dynamic_cast<GPeripheralComposite*>(device.rootChain()->findById(pipeline::kPrinterChainId));
        ASSERT_NE(printer, nullptr);
        GObject* real = printer->removeById(pipeline::kLanguageChildId);
        auto* pcl = dynamic_cast<GPcl5e*>(real);
        ASSERT_NE(pcl, nullptr);
        // The order matters: the copy reads from the real generator, so it must be made before
        // that one is released, and the scripted one then takes its place under the printer.
        generator = new ScriptedPcl(*pcl);
        framework::releaseObject(real);
        printer->insert(generator);
        device.loadJobSettings();
        // These checks guard the tests themselves. capability() dereferences its entry without
        // looking, so a model that lacks entry 127 has to stop here.
        ASSERT_EQ(device.pdlClassId(), 788);
        ASSERT_NE(device.capability(127), nullptr);
        // Version 5 is the baseline for the tests; with version 4 a symbol face gets another
        // encoding for the general kind, as EncodingsByKind shows.
        device.setOsMajorVersion(5);
    }
    void TearDown() override { QVEng_SetCodePages(437, 1252); }

    GCapabilities& capability(uint32_t entry) { return *device.capability(entry); }
    // Keeps the new font in the fixture and deletes the one before, so a pointer from an earlier
    // call is dead after the next one. The log is cleared first, so it holds only the requests of
    // this call.
    GFont* create(const EngineFont& f, int32_t kind = kKindGeneral, int32_t bitmapRequest = 0) {
        device.made.clear();
        delete font;
        font = device.createFont(f.font, kind, bitmapRequest);
        return font;
    }
    // Looks at the last request, because that one produced the font when an outline was tried
    // first and then replaced by a bitmap.
    bool madeBitmap() const { return !device.made.empty() && device.made.back().bitmap; }
    // Needs at least one logged request. The reference points into the log, so the next create()
    // makes it invalid.
    const GFontParams& params() const { return device.made.back().request.params; }

    qvmodel::BuiltModel model;
    RealizingDevice device;
    // Points at the generator that was inserted into the device's tree; the fixture uses it for
    // scripting and does not delete it.
    ScriptedPcl* generator = nullptr;
    GFont* font = nullptr;

public:
    // The destructor body runs before the members are destroyed, so the last font goes while the
    // device still exists. The test's local engine fonts are already gone by then.
    ~DeviceFontsTest() override { delete font; }
};

// --- Metrics and angles --------------------------------------------------------------------------

int16_t scaled(int32_t value, int32_t ppem, int32_t upem) {
    // Works in floating point so that nothing is cut off before rounding, and drops the sign. For
    // example, 1901 units at 100 pixels per 2048 units is 92.82, which becomes 93.
    return int16_t(std::nearbyint(std::fabs(double(value) * ppem / upem)));
}

// Twelve points are 12/72 of an inch, which at 600 dpi makes the 100 pixels that EngineFont uses
// by default.
TEST_F(DeviceFontsTest, TextMetricsOfATwelvePointFaceAt600Dpi) {
    EngineFont f(kSans);
    ASSERT_NE(f.font, nullptr);
    const IFIMETRICS* ifi = f.metrics();
    GTextMetrics m;
    ASSERT_EQ(device.textMetricsFromFont(f.font, ifi, kKindGeneral, m), 1);
    const int32_t upem = ifi->fwdUnitsPerEm;
    EXPECT_EQ(m.resolutionX, 600);
    EXPECT_EQ(m.resolutionY, 600);
    EXPECT_EQ(m.emHeight, 100);
    EXPECT_EQ(m.unitsPerEm, upem);
    EXPECT_EQ(m.ascent, scaled(ifi->fwdWinAscender, 100, upem));
    // The sum is formed in font units and scaled once; subtracting values that are already rounded
    // could differ by one pixel.
    EXPECT_EQ(m.internalLeading, scaled(ifi->fwdWinAscender + ifi->fwdWinDescender - upem, 100, upem));
    EXPECT_EQ(m.averageCharWidth, scaled(ifi->fwdAveCharWidth, 100, upem));
    EXPECT_EQ(m.maxCharWidth, scaled(ifi->fwdMaxCharInc, 100, upem));
    // The external leading is what the Mac line height, with its gap, has beyond the Windows
    // ascent plus descent. It is negative when the Windows box is taller, and then counts as zero.
    int32_t external = ifi->fwdMacLineGap + ifi->fwdMacAscender - ifi->fwdWinAscender - ifi->fwdWinDescender -
                       ifi->fwdMacDescender;
    if (external < 0) external = 0;
    // This value rounds up where the others round to nearest: one leftover unit in a 2048 unit em
    // gives (100 + 2047) / 2048 = 1 pixel, not 0.
    EXPECT_EQ(m.externalLeading, (external * 100 + upem - 1) / upem);
    EXPECT_EQ(m.weight, ifi->usWinWeight);
    EXPECT_EQ(m.italic, 0);
    EXPECT_EQ(m.charSet, kEncodingUnicode);
    EXPECT_EQ(m.scaleX.toFloat(), 1.0f);
    EXPECT_EQ(m.scaleY.toFloat(), 1.0f);
    EXPECT_EQ(m.faceName, RWCString("DejaVu Sans"));
    EXPECT_EQ(m.vertical, 0);
    EXPECT_EQ(m.fixedPitch, 0);
    EXPECT_EQ(m.firstChar, ifi->wcFirstChar);
    EXPECT_EQ(m.lastChar, ifi->wcLastChar);
    EXPECT_EQ(m.defaultChar, ifi->wcDefaultChar);

    EngineFont mono(kMono);
    // Kind 0 stands for the first character set of the face, so the result is 4 here and not the
    // Unicode encoding that the general kind reports.
    ASSERT_EQ(device.textMetricsFromFont(mono.font, mono.metrics(), 0, m), 1);
    EXPECT_EQ(m.fixedPitch, 1);
    EXPECT_EQ(m.charSet, 4) << "the face's first character set is ANSI";
}

TEST_F(DeviceFontsTest, ScaleVerticalFacesAndGlyphIndexRange) {
    GTextMetrics m;
    EngineFont wide(kSans, 100, 0, 0, 0, 0, 200);
    ASSERT_EQ(device.textMetricsFromFont(wide.font, wide.metrics(), kKindGeneral, m), 1);
    // From the rounded lengths of 10000 units across and down.
    EXPECT_NEAR(m.scaleX.toFloat(), 2.0f, 0.005f);
    EXPECT_EQ(m.scaleY.toFloat(), 1.0f);

    EngineFont vertical(kSans, 100, FO_VERT_FACE);
    ASSERT_EQ(device.textMetricsFromFont(vertical.font, vertical.metrics(), kKindGeneral, m), 1);
    EXPECT_EQ(m.vertical, 1);
    EXPECT_EQ(m.faceName, RWCString("DejaVu Sans"));

    EngineFont f(kSans);
    ASSERT_EQ(device.textMetricsFromFont(f.font, f.metrics(), kKindGlyphIndex, m), 1);
    uint32_t at = 0;
    const uint8_t* file = f.record().file.fontFileView;
    // The tag spells "maxp", whose glyph count is a big-endian 16-bit value at offset 4. The
    // length must exceed 5 so that both of its bytes exist.
    ASSERT_GT(fonts::findTrueTypeTable(file, f.record().file.fontFileSize, 0, 0x6D617870, &at), 5);
    const uint16_t glyphs = uint16_t((file[at + 4] << 8) | file[at + 5]);
    EXPECT_EQ(m.firstChar, 0);
    // Glyph indices start at 0, so the last one is the count less one.
    EXPECT_EQ(m.lastChar, glyphs - 1);
    EXPECT_EQ(m.charSet, kEncodingGlyphIndex);

    // A raster font object keeps its character range.
    EngineFont raster(kSans, 100, FO_TYPE_RASTER);
    ASSERT_EQ(device.textMetricsFromFont(raster.font, raster.metrics(), kKindGlyphIndex, m), 1);
    EXPECT_EQ(m.lastChar, raster.metrics()->wcLastChar);
    EXPECT_EQ(m.scaleX.toFloat(), 1.0f);
}

TEST_F(DeviceFontsTest, TheRecordServesTheFontFile) {
    EngineFont f(kSans);
    ASSERT_NE(f.record().file.fontFileView, nullptr);
    EXPECT_EQ(f.record().file.collectionOffset, 0u);
    GTTFontFileNT file;
    EXPECT_GT(file.tableLengthByTag(f.font, 0x6D617870), 5u) << "maxp through the record";
}

TEST_F(DeviceFontsTest, EncodingsByKind) {
    EngineFont f(kSans);
    IFIMETRICS* ifi = f.metrics();
    EXPECT_EQ(device.encodingForKind(ifi, 0), 4);
    EXPECT_EQ(device.encodingForKind(ifi, kKindGeneral), 16);
    EXPECT_EQ(device.encodingForKind(ifi, kKindUnicodePrinterFont), 16);
    EXPECT_EQ(device.encodingForKind(ifi, kKindGlyphIndex), 1);
    EXPECT_EQ(device.encodingForKind(ifi, kKindUnicodeAlias), 1);
    EXPECT_EQ(device.encodingForKind(ifi, 15), 0) << "beyond the face's list";
    // Writes into the metrics block that the device reads, so the following calls see a symbol
    // face. Kind 0 then changes from 4 to 3, while the general kind stays at 16 until the system
    // version drops to 4.
    ifi->jWinCharSet = kSymbolCharSet;
    EXPECT_EQ(device.encodingForKind(ifi, 0), 3);
    EXPECT_EQ(device.encodingForKind(ifi, kKindGeneral), 16);
    device.setOsMajorVersion(4);
    EXPECT_EQ(device.encodingForKind(ifi, kKindGeneral), 3);
}

TEST_F(DeviceFontsTest, EscapementOrientationAndMirrors) {
    // The escapement is folded into the first half turn, and the rest is told by the mirrors: 270
    // degrees is 90 plus a half turn, and a half turn equals mirroring both ways, so the result is
    // 90 with both mirrors set. The orientation keeps the full 270. A vertical mirror alone is
    // reported as an orientation of 180.
    const struct {
        float angle;
        int mirrorX, mirrorY;
        int32_t escapement, orientation;
        int xMirror, yMirror;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0},     {90, 0, 0, 90, 90, 0, 0},   {30, 0, 0, 30, 30, 0, 0},
        {180, 0, 0, 0, 180, 1, 1}, {270, 0, 0, 90, 270, 1, 1}, {0, 1, 0, 0, 0, 1, 0},
        {0, 0, 1, 0, 180, 0, 1},   {90, 1, 0, 90, 90, 1, 0},
    };
    for (const auto& c : cases) {
        EngineFont f(kSans, 100, 0, c.angle, c.mirrorX, c.mirrorY);
        // Starting from -1, which no case expects, makes an output that was never written fail the
        // test.
        int xMirror = -1, yMirror = -1;
        EXPECT_EQ(GDeviceNT::escapementAngle(f.font, xMirror, yMirror), c.escapement) << c.angle;
        EXPECT_EQ(GDeviceNT::orientationAngle(f.font), c.orientation) << c.angle;
        EXPECT_EQ(xMirror, c.xMirror) << c.angle << " " << c.mirrorX << c.mirrorY;
        EXPECT_EQ(yMirror, c.yMirror) << c.angle << " " << c.mirrorX << c.mirrorY;
    }
}

// --- Font kinds ----------------------------------------------------------------------------------

TEST_F(DeviceFontsTest, AnsiTextWithoutPrinterFontIsGeneral) {
    EngineFont f(kSans);
    Text t(f.font, u"AB");
    EXPECT_EQ(device.fontKind(f.font, t.string), kKindGeneral);
    ASSERT_EQ(generator->asked.size(), 2u) << "the text's character set, then the general kind";
    EXPECT_EQ(generator->asked[0].kind, 0);
    EXPECT_EQ(generator->asked[0].encoding, 4);
    EXPECT_EQ(generator->asked[1].kind, kKindGeneral);
    EXPECT_EQ(generator->asked[1].encoding, kEncodingUnicode);
    // The computed flags in the font's record are what keeps the second call below from asking the
    // generator again.
    EXPECT_EQ(f.record().entries[0].computed, 1);
    EXPECT_EQ(f.record().entries[kKindGeneral].computed, 1);
    // Asked once per font.
    EXPECT_EQ(device.fontKind(f.font, t.string), kKindGeneral);
    EXPECT_EQ(generator->asked.size(), 2u);
    // Code page 949 is a character set the face lacks.
    EngineFont g(kSans);
    Text korean(g.font, u"AB", 949);
    EXPECT_EQ(device.fontKind(g.font, korean.string), kKindGeneral);
    // Only one question is added: with no matching character set in the face, the device goes
    // straight to the general kind.
    ASSERT_EQ(generator->asked.size(), 3u);
    EXPECT_EQ(generator->asked[2].kind, kKindGeneral);
}

TEST_F(DeviceFontsTest, PrinterFontThatCoversTheText) {
    // Printable ASCII and the 0xFFFF end segment.
    const std::vector<uint16_t> table = {11, 0, 4, 0, 0, 0, 0x7E, 0xFFFF, 0, 0x20, 0xFFFF};
    // Only the question for the text's own character set gets 8; the general kind keeps the
    // default 1. Plain ASCII can therefore use the printer font, while text outside the table has
    // to fall back.
    generator->answers[0] = 8;
    generator->table = table.data();
    EngineFont f(kSans);
    Text ascii(f.font, u"AB");
    Text accented(f.font, u"caf\u00E9");
    EXPECT_EQ(device.fontKind(f.font, ascii.string), 0);
    EXPECT_EQ(f.record().entries[0].usable, 1);
    EXPECT_EQ(f.record().entries[0].answer, 8u);
    ASSERT_NE(f.record().coverage, nullptr);
    EXPECT_EQ(device.printerFontCoversString(accented.string, f.font, 0), 0);
    EXPECT_EQ(device.fontKind(f.font, accented.string), kKindGeneral);
    EXPECT_EQ(device.printerFontCoversString(ascii.string, f.font, 1), 0) << "no Unicode printer font";

    // The string's flags are stronger than the coverage: the same "AB" that takes the printer font
    // above becomes glyph-index text here, and general text with the flag below that forbids
    // substitution.
    Text glyphs(f.font, u"AB", 1252, SO_GLYPHINDEX_TEXTOUT);
    EXPECT_EQ(device.fontKind(f.font, glyphs.string), kKindGlyphIndex);
    Text keep(f.font, u"AB", 1252, SO_DO_NOT_SUBSTITUTE_DEVICE_FONT);
    EXPECT_EQ(device.fontKind(f.font, keep.string), kKindGeneral);
}

TEST_F(DeviceFontsTest, UnicodePrinterFont) {
    generator->answers[0] = 8;
    // The device asks about the general kind, but files this answer under the Unicode printer
    // font's entry. That kind also wins over the 8 given for the character set.
    generator->answers[kKindGeneral] = 0x88;
    EngineFont f(kSans);
    Text t(f.font, u"AB");
    EXPECT_EQ(device.fontKind(f.font, t.string), kKindUnicodePrinterFont);
    EXPECT_EQ(f.record().unicodePrinterFont, 1);
    EXPECT_EQ(f.record().entries[kKindUnicodePrinterFont].answer, 0x88u);
    EXPECT_EQ(device.printerFontCoversString(t.string, f.font, 1), 1);
}

TEST_F(DeviceFontsTest, OtherFacesAreAskedOnlyWithBothMetricsFlags) {
    // The three values have neither flag, one flag and both flags. Only 0x80040000 leads to
    // questions; the others are settled without the generator, yet still marked as computed.
    for (FLONG info : {FLONG(0), FLONG(0x80000000), FLONG(0x80040000)}) {
        generator->asked.clear();
        // A new font for each value is needed, since the outcome is kept in the font's record and
        // would hide the next value.
        EngineFont raster(kSans, 100, FO_TYPE_RASTER);
        raster.metrics()->flInfo = info;
        Text t(raster.font, u"AB");
        EXPECT_EQ(device.fontKind(raster.font, t.string), kKindGeneral);
        EXPECT_EQ(generator->asked.size(), info == 0x80040000 ? 2u : 0u) << info;
        EXPECT_EQ(raster.record().entries[0].computed, 1);
    }
}

TEST_F(DeviceFontsTest, SimulatedStylesAreAskedFor) {
    const struct { FLONG flags; int32_t italic, weight; } cases[] = {
        {0, 0, 400}, {FO_SIM_BOLD, 0, 700}, {FO_SIM_ITALIC, 1, 400}, {FO_SIM_BOLD | FO_SIM_ITALIC, 1, 700},
    };
    for (const auto& c : cases) {
        // The log is emptied for each case so that entry 0 is the first question about this font.
        // Simulated bold turns the face's 400 into 700 in that question, and simulated italic
        // turns 0 into 1.
        generator->asked.clear();
        EngineFont f(kSans, 100, c.flags);
        Text t(f.font, u"AB");
        device.fontKind(f.font, t.string);
        ASSERT_FALSE(generator->asked.empty());
        EXPECT_EQ(generator->asked[0].italic, c.italic) << c.flags;
        EXPECT_EQ(generator->asked[0].weight, c.weight) << c.flags;
    }
}

TEST_F(DeviceFontsTest, CourierNewTakesASingleByteCharacterSet) {
    GOSFactoryNT factory;
    // Kind 0 needs three things at once: the exact family name, the permission value, and text
    // that fits a single-byte set. Each of the last three rows breaks one of them and ends as the
    // general kind.
    const struct { const char16_t* family; const char16_t* text; int16_t allowed; int32_t kind; } cases[] = {
        {u"Courier New", u"caf\u00E9", 1, 0},  {u"Courier New", u"abc", 1, 0},
        {u"Courier New", u"\u4E00", 1, kKindGeneral}, {u"Courier New", u"caf\u00E9", 0, kKindGeneral},
        {u"Courier", u"caf\u00E9", 1, kKindGeneral},
    };
    for (const auto& c : cases) {
        GValueAttribute* permit = framework::findValueAttribute(device.printerConfiguration(), 1007);
        ASSERT_NE(permit, nullptr);
        permit->setValue(c.allowed);
        // A new font per case, because both the changed name and the computed kinds stay with the
        // font.
        EngineFont f(kMono);
        f.rename(c.family);
        // Code page 437 is no Windows character set: the text's set is not
        // in the face.
        Text t(f.font, c.text, 437);
        EXPECT_EQ(device.fontKind(f.font, t.string), c.kind) << c.allowed << " " << int(c.text[0]);
    }
    // Drops the shared converter while the factory above is still in scope, so that no instance
    // made here is left for later tests.
    GCodePageConverter::destroyInstance();
}

// --- Bitmap or outline ---------------------------------------------------------------------------

TEST_F(DeviceFontsTest, PlainFaceIsAnOutlineUnlessBitmapsAreAsked) {
    EngineFont f(kSans);
    ASSERT_NE(create(f), nullptr);
    EXPECT_FALSE(madeBitmap());
    EXPECT_EQ(font->fontType(), 3);
    EXPECT_EQ(params().renderFlags, 1u);
    EXPECT_EQ(params().extraWord, 4u);
    EXPECT_EQ(params().escapementAngle.toFloat(), 0.0f);
    EXPECT_EQ(params().effectiveWeight, f.metrics()->usWinWeight);
    EXPECT_EQ(device.made.back().request.systemFont, f.font);
    EXPECT_EQ(device.made.back().request.device, &device);
    EXPECT_EQ(device.made.back().request.metrics.emHeight, 100);

    // The same face with the bitmap request set: nothing else differs from the outline case above.
    ASSERT_NE(create(f, kKindGeneral, 1), nullptr);
    EXPECT_TRUE(madeBitmap());
    EXPECT_EQ(font->fontType(), 1);
}

TEST_F(DeviceFontsTest, TheDevicesOwnFontClassesAreMade) {
    // The driver's TrueType pool, as DrvEnableDriver makes it.
    GTTFontPool::destroySingleton();
    GTTFontPoolNT::createSingleton();
    device.realFonts = true;
    {
        EngineFont f(kSans);
        GFont* outline = create(f);
        ASSERT_NE(outline, nullptr);
        EXPECT_FALSE(madeBitmap());
        EXPECT_NE(dynamic_cast<GTTFont*>(outline), nullptr);
        EXPECT_TRUE(outline->isUsable());
        // This call deletes the outline font, so the pointer outline must not be used from here
        // on.
        GFont* bitmap = create(f, kKindGeneral, 1);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_TRUE(madeBitmap());
        EXPECT_NE(dynamic_cast<GBitmapFont*>(bitmap), nullptr);
        EXPECT_EQ(dynamic_cast<GTTFont*>(bitmap), nullptr);
        // The real fonts have to go before the engine font and the pool they were made with.
        // Clearing the pointer keeps the fixture's destructor from deleting the font a second
        // time.
        delete font;
        font = nullptr;
    }
    GTTFontPool::destroySingleton();
}

TEST_F(DeviceFontsTest, RotationAndMirroringFollowTheCapabilities) {
    EngineFont rotated(kSans, 100, 0, 90);
    ASSERT_NE(create(rotated), nullptr);
    EXPECT_FALSE(madeBitmap()) << "the model rotates text";
    EXPECT_EQ(params().escapementAngle.toFloat(), 90.0f);
    EXPECT_EQ(params().renderAngle.toFloat(), 90.0f);
    EXPECT_EQ(params().orientationAngle.toFloat(), 90.0f);
    // Taking away this one capability is enough to turn the same rotated face from an outline into
    // a bitmap. Each test builds its own model, so the change does not reach other tests.
    capability(127).clearCapability(19);
    create(rotated);
    EXPECT_TRUE(madeBitmap());

    EngineFont mirrored(kSans, 100, 0, 0, 1);
    create(mirrored);
    EXPECT_TRUE(madeBitmap()) << "the model prints no mirrored fonts";
    // The font carries the mirror signs: -0 across, +0 down.
    EXPECT_EQ(params().mirrorX.bits(), 0x80000000u);
    EXPECT_EQ(params().mirrorY.bits(), 0u);
    GFontRequest request;
    FontChoice choice;
    GReal mirrorX, mirrorY;
    // Goes through the choice step alone, without making a font, to show that the signs appear
    // both in the outputs and in the request.
    ASSERT_EQ(device.realizeFont(mirrored.font, kKindGeneral, 0, request, choice, mirrorX, mirrorY), 1);
    EXPECT_EQ(mirrorX.bits(), 0x80000000u);
    EXPECT_EQ(mirrorY.bits(), 0u);
    EXPECT_TRUE(request.params.mirrorsX() && !request.params.mirrorsY());
    // PCL 5e mirrors no outline, whatever the printer says it does: the
    // engine's mirrored glyph images print instead.
    capability(127).setCapability(20);
    create(mirrored);
    EXPECT_TRUE(madeBitmap());
    // The font of a font-management request carries them too.
    EngineFont upsideDown(kSans, 100, 0, 0, 0, 1);
    // This path does not pass through create(), so the log has to be cleared by hand. The request
    // is stored by value and can still be read after the font is deleted.
    device.made.clear();
    delete device.createManagementFont(upsideDown.font, kKindGeneral, 0);
    ASSERT_FALSE(device.made.empty());
    EXPECT_EQ(device.made.back().request.params.mirrorX.bits(), 0u);
    EXPECT_EQ(device.made.back().request.params.mirrorY.bits(), 0x80000000u);
    EngineFont upright(kSans);
    create(upright);
    EXPECT_FALSE(params().mirrored());
}

TEST_F(DeviceFontsTest, SizeRuleAt600Dpi) {
    capability(128).setCapability(21);
    // At 600 dpi, 83 pixels are 9.96 points and 84 are 10.08, so the choice changes at about ten
    // points. With this capability the size also overrides the caller: 84 and 200 stay outlines
    // although bitmaps were requested.
    const struct { ULONG ppem; int32_t request; bool bitmap; } cases[] = {
        {83, 0, true}, {84, 0, false}, {84, 1, false}, {40, 0, true}, {200, 1, false},
    };
    for (const auto& c : cases) {
        EngineFont f(kSans, c.ppem);
        ASSERT_NE(create(f, kKindGeneral, c.request), nullptr);
        EXPECT_EQ(madeBitmap(), c.bitmap) << c.ppem << " " << c.request;
    }
}

TEST_F(DeviceFontsTest, UnusableOutlinesBecomeBitmaps) {
    EngineFont f(kSans);
    device.outlineUsable = 0;
    ASSERT_NE(create(f), nullptr);
    // Two requests show the sequence: the outline is made, found unusable and replaced by a bitmap
    // that keeps the same render flags.
    ASSERT_EQ(device.made.size(), 2u);
    EXPECT_FALSE(device.made[0].bitmap);
    EXPECT_TRUE(device.made[1].bitmap);
    EXPECT_EQ(params().renderFlags, 1u);
    // A printer font keeps its outline handle.
    ASSERT_NE(create(f, kKindUnicodePrinterFont), nullptr);
    ASSERT_EQ(device.made.size(), 1u);
    EXPECT_FALSE(madeBitmap());
    EXPECT_EQ(params().renderFlags, 2u);
    // Without font classes for outlines the font is drawn as bitmaps.
    device.makeOutlines = false;
    ASSERT_NE(create(f), nullptr);
    EXPECT_TRUE(madeBitmap());
}

TEST_F(DeviceFontsTest, SimulatedStylesInTheParameters) {
    EngineFont f(kSans, 100, FO_SIM_BOLD | FO_SIM_ITALIC);
    ASSERT_NE(create(f), nullptr);
    EXPECT_FALSE(madeBitmap());
    EXPECT_EQ(params().effectiveWeight, 700);
    EXPECT_EQ(params().effectiveItalic, 1);
    // Simulated bold alone stays an outline above, and plain rotation does so in the rotation
    // test; it is the two together that call for a bitmap.
    EngineFont rotated(kSans, 100, FO_SIM_BOLD, 45);
    create(rotated);
    EXPECT_TRUE(madeBitmap()) << "rotated simulated bold";
}

TEST_F(DeviceFontsTest, ManagementFonts) {
    EngineFont f(kSans);
    // Management fonts belong to the caller, so each one is deleted here. The log is cleared only
    // once, and the later checks rely on its last entry.
    device.made.clear();
    GFont* made = device.createManagementFont(f.font, kKindGeneral, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(madeBitmap());
    EXPECT_EQ(params().renderFlags, 1u);
    delete made;
    made = device.createManagementFont(f.font, kKindGeneral, 1);
    EXPECT_TRUE(madeBitmap());
    delete made;
    EngineFont raster(kSans, 100, FO_TYPE_RASTER);
    // A raster engine font has no outline to offer, so it becomes a bitmap even though none was
    // requested.
    made = device.createManagementFont(raster.font, kKindGeneral, 0);
    EXPECT_TRUE(madeBitmap());
    delete made;
    device.outlineUsable = 0;
    // The fallback for unusable outlines applies on this path as well as in createFont.
    made = device.createManagementFont(f.font, kKindGeneral, 0);
    EXPECT_TRUE(madeBitmap());
    delete made;

    // A zeroed object that the engine did not make has no metrics to work from; both ways of
    // making a font must answer with null.
    FONTOBJ stranger{};
    EXPECT_EQ(device.createFont(&stranger, kKindGeneral, 0), nullptr) << "no metrics from the engine";
    EXPECT_EQ(device.createManagementFont(&stranger, kKindGeneral, 0), nullptr);
}

}  // namespace
