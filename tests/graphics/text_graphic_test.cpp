// Text graphics: runs from positions and from byte strings with widths
// (double-byte lead ranges, narrowing, the font's widths, the spacing
// distributor), the glyphs ensured and the codes made private, equality,
// copies, dispatch, and the stored forms on every carrier with cut and
// damaged records.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "fonts/shared_array.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"
#include "graphics/graphic_bundle.h"
#include "graphics/point_list_graphic.h"
#include "graphics/spacing_distributor.h"
#include "graphics/text_graphic.h"
#include "graphics_test_support.h"
#include "runtime/heap.h"
#include "support/recording_peripheral.h"
#include "support/scratch_store.h"

#include <gtest/gtest.h>

namespace {

using namespace graphicstest;

// An implementation that can render and records the glyph requests.
class GlyphRecordingImp : public GFontImp {
public:
    explicit GlyphRecordingImp(int32_t type) : type_(type) {}
    int32_t fontType() const override { return type_; }
    int canRenderGlyphs() override { return 1; }
    // The codes are copied out at the time of the call, since the tests go on to change the run's
    // array and then compare what was asked for.
    int ensureStringGlyphs(const GTextString& text, int32_t flags) override {
        std::vector<uint16_t> codes;
        for (uint32_t i = 0; i < text.length(); ++i) codes.push_back(text.at(i));
        requests.push_back({codes, flags});
        return 1;
    }
    struct Request {
        std::vector<uint16_t> codes;
        int32_t flags;
    };
    std::vector<Request> requests;

private:
    int32_t type_;
};

// A handle whose widths, break character and angle the test sets.
class RunFont : public GFont {
public:
    // The implementation may be null: tests that need just widths, a break character or an angle
    // pass none, while the glyph tests pass a GlyphRecordingImp and read its requests through
    // their own pointer.
    RunFont(GFontImp* imp, int32_t type) : GFont(imp, nullptr), type_(type) {}
    RunFont(const RunFont& other) = default;
    // The copy constructor takes the table and the angle along, so a copied handle measures text
    // as the first one does.
    GObject* copy() const override { return new RunFont(*this); }
    int32_t fontType() const override { return type_; }
    // 32 is the space, which the distributor test puts between its two letters as the one break of
    // the run.
    uint16_t breakChar() const override { return 32; }
    // The angle goes into the caller's r, and the same r comes back as the result.
    GReal& escapementAngle(GReal& r) const override { return r = angle; }
    // Writes one int16_t per code into the caller's array, which must have elements of that size.
    // The loop stops at the shorter of text and array, and a code missing from the table gets
    // width 0, so a lookup under the wrong code shows up as a missing advance.
    int stringWidths(const GTextString& text, GSharedArray& widths) override {
        auto* w = static_cast<int16_t*>(widths.data());
        for (uint32_t i = 0; i < text.length() && i < widths.count(); ++i) {
            auto it = table.find(text.at(i));
            w[i] = it == table.end() ? 0 : it->second;
        }
        return 1;
    }
    // Keyed by the code as the run holds it: a double-byte pair is looked up joined, as 0x82A0,
    // not as its two bytes.
    std::map<uint16_t, int16_t> table;
    GReal angle;

private:
    int32_t type_;
};

// A null array becomes an empty vector, so an expected value of {} in the tables below means that
// the run has no array on that axis. An array of zeros would give a vector of n zeros and fail the
// comparison.
std::vector<int16_t> values(const int16_t* p, uint32_t n) {
    return p ? std::vector<int16_t>(p, p + n) : std::vector<int16_t>{};
}
// Reading through at() gives 16-bit codes whatever the element size, so narrowed and wide runs
// compare against the same kind of list.
std::vector<uint16_t> codesOf(const GTextString& t) {
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < t.length(); ++i) out.push_back(t.at(i));
    return out;
}

// A scratch file of this test program: the file carrier names it with an
// engine path inside a scratch printer store, the test reads it by its host
// path.
struct ScratchFile {
    explicit ScratchFile(const char* name) : engine(name) {}
    qvtest::ScratchStore store;
    std::string engine;
    // The same file as engine names, seen from the host: the store's directory joined with the
    // name. It is valid while this object and its store live.
    std::string host() const { return (store.store() / engine).string(); }
};

// Bytes that the object's own saveGuts puts on a file (the nested records
// then count as top-level saves, as binaryStoreSize counts them).
template <class Save>
uint64_t savedOnFile(Save save) {
    ScratchFile file("qv_text_graphic.guts");
    {
        // The block ends f before the size is taken below; bytes still waiting in the buffer of an
        // open file would be missing from file_size.
        RWFile f(file.engine.c_str(), "wb");
        save(f);
    }
    const uint64_t size = std::filesystem::file_size(file.host());
    return size;
}

// Declared ahead because the dispatch test uses it before its definition among the stored forms.
// The caller takes over the new object.
GTextGraphic* sampleText();

class TextGraphicTest : public HeapBalanceTest {
protected:
    // A member of the fixture, so it is built before the body of each test and destroyed after it.
    TestClassScope classes;
};

// --- Runs from positions ----------------------------------------------------------------------------

TEST_F(TextGraphicTest, PositionsBecomeAdvancesOnlyAlongTheAxesTheRunMoves) {
    struct Case {
        const char* what;
        std::vector<GPoint16> positions;
        std::vector<int16_t> x, y;  // empty: no array
    };
    // An advance is the next position less this one, and the last glyph, having no next, gets 0:
    // 10, 20, 35 give 10, 15, 0. An axis whose steps are all 0 has no array at all. The last row
    // steps by 32767 - (-32768) = 65535, which is -1 in 16 bits.
    const Case cases[] = {
        {"horizontal", {{10, 50}, {20, 50}, {35, 50}}, {10, 15, 0}, {}},
        {"one glyph", {{7, 9}}, {}, {}},
        {"vertical", {{5, 10}, {5, 30}, {5, 25}}, {}, {20, -5, 0}},
        {"all on one position", {{3, 3}, {3, 3}}, {}, {}},
        {"diagonal", {{0, 0}, {4, 3}}, {4, 0}, {3, 0}},
        {"the widest step wraps", {{-32768, 0}, {32767, 0}}, {-1, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> codes(c.positions.size(), 'A');
        const auto n = static_cast<uint32_t>(c.positions.size());
        // The 0 after the codes leaves them with the caller, so codes is declared before run and
        // outlives it. The 1 after the positions is the default placement read back below.
        GTextStringGraphic run(nullptr, codes.data(), 0, 16, c.positions.data(), 1, n, nullptr);
        ASSERT_NE(run.escapements(), nullptr);
        ASSERT_NE(run.text(), nullptr);
        EXPECT_EQ(run.escapements()->count(), n);
        EXPECT_EQ(values(run.escapements()->xAdvances(), n), c.x);
        EXPECT_EQ(values(run.escapements()->yAdvances(), n), c.y);
        EXPECT_EQ(run.start(), c.positions[0]);
        // A run made from positions reports a total of 0 even where its advances are not 0; the
        // runs made from widths further down report the sum.
        EXPECT_EQ(run.totalAdvance(), 0);
        EXPECT_EQ(run.defaultPlacement(), 1);
        EXPECT_EQ(run.text()->elementSize(), 2);
        EXPECT_EQ(run.text()->encoding(), 16);
        // Comparing the pointers, not the codes, is what shows that nothing was copied.
        EXPECT_EQ(run.text()->data(), codes.data()) << "borrowed";
    }
    // With no codes and no positions the run still has a text object, of length 0 and with null
    // data, so a caller can ask for the length without a null test.
    GTextStringGraphic none(nullptr, nullptr, 0, 16, nullptr, 0, 0, nullptr);
    EXPECT_EQ(none.text()->length(), 0);
    EXPECT_EQ(none.text()->data(), nullptr);
    // Owned codes are taken over and freed with the run.
    auto* owned = static_cast<uint16_t*>(runtime::malloc(4));
    owned[0] = 'h';
    owned[1] = 'i';
    GPoint16 two[] = {{0, 0}, {5, 0}};
    // The 1 after the codes hands them over. They come from runtime::malloc because the run gives
    // them back itself; an array on the stack must be passed with 0, as above.
    GTextStringGraphic taken(nullptr, owned, 1, 16, two, 0, 2, nullptr);
    EXPECT_EQ(taken.text()->data(), owned);
}

// --- Runs from bytes and widths ---------------------------------------------------------------------

TEST_F(TextGraphicTest, ByteRunsFollowTheirEncoding) {
    struct Case {
        const char* what;
        int32_t encoding;
        std::vector<uint8_t> bytes;  // for 16-bit encodings: little-endian codes
        std::vector<int16_t> widths;
        std::vector<uint16_t> codes;
        // Bytes per stored code: 2 once a pair has been joined or a code above 0xFF is present,
        // otherwise 1 in these rows.
        int32_t elementSize;
        // Whether the run points at the caller's bytes or has an array of its own.
        bool borrowed;
        std::vector<int16_t> advances;
    };
    // A lead byte and the byte after it become one code, lead first, whose advance is the sum of
    // both widths: 0x82, 0xA0 with widths 5 and 6 give 0x82A0 with 11, and 0x41 keeps its 7. A
    // lead byte with nothing after it stays a code by itself. The rows for 17 without a pair have
    // one-byte codes and are still copied, so the element size alone does not tell who owns the
    // array.
    const Case cases[] = {
        {"Shift-JIS pair and a single", 17, {0x82, 0xA0, 0x41}, {5, 6, 7}, {0x82A0, 0x41}, 2, false, {11, 7}},
        {"17 second lead range", 17, {0xE0, 0x40, 0xFD}, {1, 2, 3}, {0xE040, 0xFD}, 2, false, {3, 3}},
        {"17 without a lead byte", 17, {0x41, 0x7F, 0xA0}, {1, 2, 3}, {0x41, 0x7F, 0xA0}, 1, false, {1, 2, 3}},
        {"a lead byte at the end stands alone", 17, {0x41, 0x82}, {1, 2}, {0x41, 0x82}, 1, false, {1, 2}},
        {"18 leads from 0xA1", 18, {0xA0, 0xA1, 0xA1}, {1, 2, 3}, {0xA0, 0xA1A1}, 2, false, {1, 5}},
        {"20 like 18", 20, {0xFE, 0x01}, {4, 4}, {0xFE01}, 2, false, {8}},
        {"19 leads from 0x81", 19, {0x81, 0x81, 0xFF}, {1, 1, 1}, {0x8181, 0xFF}, 2, false, {2, 1}},
        {"21", 21, {0xFE, 0xFE}, {1, 1}, {0xFEFE}, 2, false, {2}},
        {"23", 23, {0x80, 0x81, 0x41}, {1, 2, 3}, {0x80, 0x8141}, 2, false, {1, 5}},
        {"22 leads 0x84 to 0xF9", 22, {0x83, 0x84, 0x41, 0xFA}, {1, 2, 3, 4}, {0x83, 0x8441, 0xFA}, 2, false,
         {1, 5, 4}},
        {"Unicode narrowed", 16, {'a', 0, 0xFF, 0}, {3, 4}, {'a', 0xFF}, 1, false, {3, 4}},
        {"Unicode kept wide", 16, {'a', 0, 0x00, 0x4E}, {3, 4}, {'a', 0x4E00}, 2, true, {3, 4}},
        {"glyph indices kept wide", 1, {0x00, 0x01, 5, 0}, {9, 9}, {0x100, 5}, 2, true, {9, 9}},
        {"single bytes borrowed", 0, {0x82, 0xA0}, {2, 2}, {0x82, 0xA0}, 1, true, {2, 2}},
        {"symbol", 3, {0xF0}, {8}, {0xF0}, 1, true, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In encodings 1 and 16 the count is in 16-bit codes, so four bytes make a count of 2; in
        // the others it is in bytes, before any pairs are joined.
        const bool wide = c.encoding == 1 || c.encoding == 16;
        const auto count = static_cast<uint32_t>(wide ? c.bytes.size() / 2 : c.bytes.size());
        // Declared before run because a borrowing run keeps pointing here; it is also the address
        // that the borrowed check compares with.
        std::vector<uint8_t> bytes = c.bytes;
        GTextStringGraphic run(nullptr, c.encoding, bytes.data(), c.widths.data(), 0, count, GPoint16{1, 2},
                               nullptr, nullptr);
        ASSERT_NE(run.text(), nullptr);
        EXPECT_EQ(codesOf(*run.text()), c.codes);
        EXPECT_EQ(run.text()->elementSize(), c.elementSize);
        EXPECT_EQ(run.text()->encoding(), c.encoding);
        EXPECT_EQ(run.text()->data() == bytes.data(), c.borrowed);
        // The length after joining, which can be below count: the first row passes 3 bytes and
        // gets 2 codes, hence 2 advances.
        const uint32_t n = run.text()->length();
        EXPECT_EQ(values(run.escapements()->xAdvances(), n), c.advances);
        EXPECT_EQ(run.escapements()->yAdvances(), nullptr);
        // The total is the sum of the advances, 11 + 7 = 18 in the first row. Joining pairs does
        // not change it, since each pair carries the widths of both its bytes.
        int total = 0;
        for (int16_t a : c.advances) total += a;
        EXPECT_EQ(run.totalAdvance(), total);
        EXPECT_EQ(run.start(), (GPoint16{1, 2}));
    }
}

TEST_F(TextGraphicTest, WithoutWidthsTheFontsWidthsApplyAlongItsAngle) {
    auto* font = new RunFont(nullptr, 3);
    font->table = {{'a', 10}, {'b', 12}, {0x82A0, 20}};
    font->angle = GReal(int32_t{90});
    const uint8_t bytes[] = {'a', 'b'};
    // Null widths make the run ask the font through stringWidths. The codes are borrowed in this
    // encoding, so bytes has to outlive the run.
    GTextStringGraphic run(font, 0, bytes, nullptr, 0, 2, GPoint16{}, nullptr, nullptr);
    EXPECT_EQ(run.font(), font);
    // The total is measured along the line of text, 10 + 12 = 22, and stays positive although the
    // y advances at 90 degrees are negative.
    EXPECT_EQ(run.totalAdvance(), 22);
    EXPECT_EQ(run.escapements()->xAdvances(), nullptr);
    EXPECT_EQ(values(run.escapements()->yAdvances(), 2), (std::vector<int16_t>{-10, -12})) << "90 degrees: up";

    auto* dbcs = new RunFont(nullptr, 3);
    // The table has no entry for 0x82 or 0xA0, so widths looked up byte by byte would come out as
    // 0. The expected 20 shows that the pair is joined before the font is asked.
    dbcs->table = {{0x82A0, 20}, {'A', 7}};
    const uint8_t pair[] = {0x82, 0xA0, 'A'};
    GTextStringGraphic joined(dbcs, 17, pair, nullptr, 0, 3, GPoint16{}, nullptr, nullptr);
    EXPECT_EQ(values(joined.escapements()->xAdvances(), 2), (std::vector<int16_t>{20, 7}));
    EXPECT_EQ(joined.totalAdvance(), 27);
}

TEST_F(TextGraphicTest, TheDistributorWidensBreaksAndCharacters) {
    // Character counter: 1 extra unit over three characters; break counter:
    // base 4 on one break.
    const GSpacingDistributor::Counter character{0, 3, 1, 5, 3};
    const GSpacingDistributor::Counter breaks{4, 1, 0, 1, 1};
    struct Run {
        int32_t uniform, breakIncludes;
        GSpacingDistributor::Counter character;
        std::vector<int16_t> advances;
    };
    // Counter (0,3,1,5,3) steps: acc 2 -> 0; 1 -> 0; 0 -> 1 (acc 3); 2 -> 0; 1 -> 0.
    const Run runs[] = {
        {0, 0, character, {10, 9, 10}},        // a:0, break:4, b:0
        {0, 1, character, {10, 9, 11}},        // a:0, break:4+0, b:1
        {1, 0, {2, 9, 9, 9, 9}, {12, 9, 12}},  // uniform base 2, break without the character extra
        {1, 1, {2, 9, 9, 9, 9}, {12, 11, 12}}, // the break adds the uniform 2
    };
    for (const Run& r : runs) {
        // The font is here for its break character; the widths are passed in, so its table can
        // stay empty.
        auto* font = new RunFont(nullptr, 3);
        // Stepping a counter changes it, so each run gets a new distributor. A shared one would
        // carry the running amount of one row into the next.
        GSpacingDistributor d(r.character, breaks, r.uniform, r.breakIncludes);
        const uint8_t text[] = {'a', ' ', 'b'};
        const int16_t widths[] = {10, 5, 10};
        GTextStringGraphic run(font, 0, text, widths, 0, 3, GPoint16{}, &d, nullptr);
        EXPECT_EQ(values(run.escapements()->xAdvances(), 3), r.advances) << r.uniform << r.breakIncludes;
        int total = 0;
        for (int16_t a : r.advances) total += a;
        EXPECT_EQ(run.totalAdvance(), total);
    }
    // An idle distributor changes nothing.
    GSpacingDistributor idle;
    // A distributor made without counters is inactive, so the widths 3 and 4 come through as they
    // are, even with no font to name a break character.
    EXPECT_FALSE(idle.isActive());
    const uint8_t text[] = {'a', ' '};
    const int16_t widths[] = {3, 4};
    GTextStringGraphic plain(nullptr, 0, text, widths, 0, 2, GPoint16{}, &idle, nullptr);
    EXPECT_EQ(values(plain.escapements()->xAdvances(), 2), (std::vector<int16_t>{3, 4}));
}

TEST_F(TextGraphicTest, ACounterSpreadsItsRemainder) {
    GSpacingDistributor d;
    // Two is taken off at each step, starting from 3: 3 - 2 = 1 gives 0; 1 - 2 = -1 gives 1 and
    // goes back up to 2; 2 - 2 = 0 gives 1. The fourth call finds no steps left and gives 0.
    GSpacingDistributor::Counter c{0, 3, 2, 3, 3};
    std::vector<int16_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(d.step(c));
    EXPECT_EQ(got, (std::vector<int16_t>{0, 1, 1, 0})) << "three steps, then none";
    EXPECT_EQ(c.steps, 0);
    // base 2, remainder 3 over 4 steps: total 11.
    GSpacingDistributor::Counter e{2, 4, 3, 4, 4};
    int total = 0;
    // The steps give 2, 3, 3, 3: the running amount goes 4, 1, then -2 and back to 2, -1 and back
    // to 3, 0 and back to 4. That is 4 x 2 for the base plus the remainder of 3.
    for (int i = 0; i < 4; ++i) total += d.step(e);
    EXPECT_EQ(total, 11);
    // Uniform mode never runs out.
    GSpacingDistributor uniform({3, 0, 0, 0, 0}, {}, 1, 1);
    EXPECT_TRUE(uniform.isActive());
    // The counter was built with 0 steps, so a counted mode would give nothing; uniform mode
    // returns the base of 3 at each call.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(uniform.characterExtra(), 3);
    EXPECT_EQ(uniform.breakExtra(), 3) << "an idle break counter plus the character extra";
    // Two steps are left, but each would add 0, so steps alone do not make a distributor active.
    GSpacingDistributor breaksOnly({}, {0, 1, 0, 2, 0}, 0, 0);
    EXPECT_FALSE(breaksOnly.isActive()) << "steps without base or increment";
}

// --- Borrowed codes, glyphs, equality, copies --------------------------------------------------------

TEST_F(TextGraphicTest, MakeDataPrivateEnsuresTheGlyphsThenCopiesTheCodes) {
    // The type decides the flags that reach ensureStringGlyphs: 1 for type 1 and 2 for type 3.
    for (int32_t type : {1, 3}) {
        SCOPED_TRACE(type);
        auto* imp = new GlyphRecordingImp(type);
        auto* font = new RunFont(imp, type);
        uint16_t codes[] = {'x', 'y'};
        GPoint16 at[] = {{0, 0}, {8, 0}};
        GTextStringGraphic run(font, codes, 0, 16, at, 0, 2, nullptr);
        // Changed after construction on purpose: the run must show the new code, and the glyph
        // request below must hold it too, which a copy made in the constructor would fail.
        codes[0] = 'q';
        EXPECT_EQ(run.text()->at(0), 'q') << "borrowed until made private";
        // The glyphs are asked for with the codes as they stand now, 'q' and 'y', and then the run
        // gets its own array.
        run.makeDataPrivate();
        ASSERT_EQ(imp->requests.size(), 1u);
        EXPECT_EQ(imp->requests[0].codes, (std::vector<uint16_t>{'q', 'y'}));
        EXPECT_EQ(imp->requests[0].flags, type == 1 ? 1 : 2);
        // From here the caller's array no longer matters to the run, which still reads 'y'.
        codes[1] = 'z';
        EXPECT_EQ(run.text()->at(1), 'y') << "private after makeDataPrivate";
        EXPECT_NE(run.text()->data(), codes);
    }
    // Without a font the codes stay borrowed (nothing to ensure).
    uint16_t codes[] = {'x'};
    GPoint16 at[] = {{0, 0}};
    GTextStringGraphic bare(nullptr, codes, 0, 16, at, 0, 1, nullptr);
    bare.makeDataPrivate();
    EXPECT_EQ(bare.text()->data(), codes);
}

TEST_F(TextGraphicTest, EqualityAndCopies) {
    // The bytes outlive the runs, which borrow them.
    static const uint8_t text[] = {'a', 'b'};
    // The widths may be a temporary that dies right after the call, because the run turns them
    // into advances of its own; the text must last, as it is borrowed. Each call makes a new font
    // and bundle, so two equal runs share no object and equality cannot rest on pointers.
    auto make = [](int16_t startX, const std::vector<int16_t>& widths, const char* name) {
        return new GTextStringGraphic(new TestFont(3, name), 0, text, widths.data(), 0, 2, GPoint16{startX, 4},
                                      nullptr, new GGraphicBundle);
    };
    GObjectPtr a(make(1, {3, 4}, "F"));
    GObjectPtr b(make(1, {3, 4}, "F"));
    EXPECT_TRUE(a->equals(*b)) << "equal parts";
    EXPECT_FALSE(a->equals(*GObjectPtr(make(2, {3, 4}, "F")))) << "start";
    EXPECT_FALSE(a->equals(*GObjectPtr(make(1, {3, 5}, "F")))) << "total advance and escapements";
    // Both totals are 7 here, so the arrays themselves must be compared; in the line above the
    // totals differ as well, 8 against 7.
    EXPECT_FALSE(a->equals(*GObjectPtr(make(1, {4, 3}, "F")))) << "escapements";
    EXPECT_FALSE(a->equals(*GObjectPtr(make(1, {3, 4}, "G")))) << "font";
    auto& run = static_cast<GTextStringGraphic&>(*a);
    GObjectPtr copy(run.copy());
    ASSERT_NE(copy.get(), nullptr);
    auto& c = static_cast<GTextStringGraphic&>(*copy);
    EXPECT_TRUE(c.equals(run));
    // The qualified call compares just the GGraphic part and skips the override, so the inherited
    // state is checked separately.
    EXPECT_TRUE(c.GGraphic::equals(run));
    EXPECT_TRUE(c.font()->equals(*run.font()));
    EXPECT_TRUE(c.text()->equals(*run.text()));
    EXPECT_TRUE(c.escapements()->equals(*run.escapements()));
    EXPECT_EQ(c.totalAdvance(), run.totalAdvance());
    EXPECT_EQ(c.start(), run.start());
    EXPECT_NE(c.font(), run.font());
    EXPECT_NE(c.text(), run.text());
    EXPECT_NE(c.text()->data(), run.text()->data()) << "the copy owns its codes";
    EXPECT_NE(c.escapements(), run.escapements());
    // Font, text and escapements above are new objects in the copy, but the bundle is the same
    // pointer, so a change made to it through one run is seen by the other.
    EXPECT_EQ(c.bundle(), run.bundle()) << "the bundle is shared";
    EXPECT_EQ(c.totalAdvance(), run.totalAdvance());
    // The run owns its font: setFont deletes the old one, which the count shows, and takes over
    // the new one. A font handed to a run must not be deleted by the caller.
    const int before = g_fontsDestroyed;
    c.setFont(new TestFont(1, "H"));
    EXPECT_EQ(g_fontsDestroyed, before + 1) << "the old font goes";
    EXPECT_FALSE(c.equals(run));
}

TEST_F(TextGraphicTest, ClassesFactoryAndDispatch) {
    const struct {
        RWCollectableId id;
        const char* name;
        std::vector<RWCollectableId> kinds;
        const char* event;
    } classes[] = {
        {classid::GTextGraphic, "GTextGraphic",
         {classid::GTextGraphic, classid::GGraphicComposite, classid::GGraphic, classid::GCommand, classid::GObject},
         "text"},
        {classid::GTextStringGraphic, "GTextStringGraphic",
         {classid::GTextStringGraphic, classid::GGraphic, classid::GCommand, classid::GObject},
         "textString"},
    };
    for (const auto& k : classes) {
        // The factory returns an RWCollectable; the cast gives null if the object is no GObject,
        // and the check that follows stops the test before it is used.
        GObjectPtr made(dynamic_cast<GObject*>(RWClassFactory::create(k.name)));
        ASSERT_NE(made.get(), nullptr) << k.name;
        EXPECT_EQ(made->isA(), k.id);
        for (RWCollectableId kind : k.kinds) EXPECT_TRUE(made->isKindOf(kind)) << k.name << kind;
        qvtest::RecordingPeripheral p;
        EXPECT_EQ(static_cast<GCommand&>(*made).accept(p), 0);
        // An empty text graphic still records its one event, since accept called directly names
        // the composite and not its pieces.
        EXPECT_EQ(p.log, (std::vector<std::string>{k.event}));
    }
    EXPECT_FALSE(GTextStringGraphic().isKindOf(classid::GGraphicComposite));

    // A peripheral handles the pieces of a text graphic, in order.
    qvtest::RecordingPeripheral p;
    // Sent through processCommand, the composite leaves no "text" event of its own, just those of
    // its pieces in the order of insertion. The returned command is held and released by result.
    GCommandPtr result(p.processCommand(sampleText()));
    EXPECT_EQ(p.log, (std::vector<std::string>{"rectangle", "textString"}));
}

// --- Stored forms ------------------------------------------------------------------------------------

GTextGraphic* sampleText() {
    // Both pieces get the same bundle, as graphics share bundles and do not copy them.
    auto* bundle = new GGraphicBundle;
    auto* text = new GTextGraphic;
    text->insert(new GRectangleGraphic(GRect16{0, 0, 40, 12}, bundle));
    // Local arrays will do here because a run in encoding 17 makes its own codes, 0x82A0 and 'A',
    // with advances 11 and 7. In an encoding whose codes are borrowed the run would be left
    // pointing at a dead stack frame.
    const uint8_t bytes[] = {0x82, 0xA0, 'A'};
    const int16_t widths[] = {5, 6, 7};
    text->insert(new GTextStringGraphic(new TestFont(3, "Face"), 17, bytes, widths, 1, 3, GPoint16{-3, 70}, nullptr,
                                        bundle));
    return text;
}

TEST_F(TextGraphicTest, StoredFormsRoundTripWithTheirSizes) {
    // Four shapes: a composite with pieces, an empty one, a wide vertical run made from positions,
    // and a default run without font or text.
    std::vector<GObjectPtr> objects;
    objects.emplace_back(sampleText());
    objects.emplace_back(new GTextGraphic);
    uint16_t codes[] = {'a', 0x4E00};
    GPoint16 at[] = {{1, 1}, {1, 9}};
    objects.emplace_back(new GTextStringGraphic(new TestFont(1, "B"), codes, 0, 16, at, 0, 2, new GGraphicBundle));
    objects.emplace_back(new GTextStringGraphic);
    for (const GObjectPtr& o : objects) {
        SCOPED_TRACE(o->isA());
        // The promised size must match the bytes written exactly, nested records included, for the
        // empty objects as well.
        EXPECT_EQ(savedOnFile([&](RWFile& f) { o->saveGuts(f); }), o->binaryStoreSize());
        for (Carrier c : kCarriers) {
            GObjectPtr back = roundTrip(c, *o);
            ASSERT_NE(back.get(), nullptr) << carrierName(c);
            EXPECT_EQ(back->isA(), o->isA());
            EXPECT_TRUE(back->equals(*o)) << carrierName(c);
        }
    }
    // A version other than 1 or 2 reads nothing further.
    GTextStringGraphic run(new TestFont(3, "V"), codes, 0, 16, at, 0, 2, nullptr);
    ScratchFile file("qv_text_graphic.v2");
    const std::string path = file.host();
    {
        RWFile f(file.engine.c_str(), "wb");
        run.saveGuts(f);
    }
    // GGraphic's part comes first in the record, so its length is also the index of the version
    // that the run writes next.
    const std::size_t own = savedOnFile([&](RWFile& f) { run.GGraphic::saveGuts(f); });
    Bytes bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(bytes[own], 2);
    // Writes the given bytes over the same scratch file and reads them into a new run. The inner
    // block closes the stream first, so that the reader finds the whole record.
    const auto restored = [&](const Bytes& stored) {
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
        }
        auto back = std::make_unique<GTextStringGraphic>();
        RWFile f(file.engine.c_str(), "rb");
        back->restoreGuts(f);
        return back;
    };
    Bytes other = bytes;
    // The version is read before the other fields, so an unknown one leaves the run as it was
    // constructed, with no text, no font and a total of 0.
    other[own] = 3;
    const auto unknown = restored(other);
    EXPECT_EQ(unknown->text(), nullptr);
    EXPECT_EQ(unknown->font(), nullptr);
    EXPECT_EQ(unknown->totalAdvance(), 0);

    // Version 1, written before the glyph boxes (a count and 8 bytes a
    // glyph) came, still reads whole, with no boxes.
    Bytes first(bytes.begin(), bytes.end() - (2 + 8 * 2));
    // The 2 + 8 x 2 = 18 bytes cut from the end are the count and the boxes of two glyphs. The
    // version has to change with them, since version 2 announces that list.
    first[own] = 1;
    const auto old = restored(first);
    ASSERT_NE(old->text(), nullptr);
    EXPECT_EQ(old->text()->length(), 2u);
    EXPECT_EQ(old->start().y, 1);
    EXPECT_EQ(old->storedGlyphBox(0), nullptr);
    // A box list longer than the run is not the run's: none is kept.
    Bytes longer = bytes;
    // The count goes from 2 to 3, and eight more bytes are added below so that the list is
    // complete. It is then dropped for not matching the run's two glyphs, not for running out of
    // data.
    longer[bytes.size() - (2 + 8 * 2)] = 3;
    longer.insert(longer.end(), 8, 1);
    EXPECT_EQ(restored(longer)->storedGlyphBox(0), nullptr);
}

TEST_F(TextGraphicTest, StoringEnsuresTheGlyphsFirst) {
    auto* imp = new GlyphRecordingImp(1);
    const uint8_t bytes[] = {'h', 'i'};
    const int16_t widths[] = {1, 1};
    GTextStringGraphic run(new RunFont(imp, 1), 0, bytes, widths, 0, 2, GPoint16{}, nullptr, nullptr);
    (void)run.binaryStoreSize();
    // A size may be asked for more than once or without a save following, so the request belongs
    // to saveGuts alone.
    EXPECT_TRUE(imp->requests.empty()) << "counting asks for nothing";
    RWMemorySink sink;
    RWbostream s(sink);
    run.saveGuts(s);
    ASSERT_EQ(imp->requests.size(), 1u);
    EXPECT_EQ(imp->requests[0].codes, (std::vector<uint16_t>{'h', 'i'}));
    EXPECT_EQ(imp->requests[0].flags, 1);
}

TEST_F(TextGraphicTest, CutAndDamagedRecordsEndCleanly) {
    GObjectPtr text(sampleText());
    for (Carrier c : kCarriers) {
        const Bytes bytes = storeObject(c, text.get());
        // Tries each shorter record, from no bytes at all to all but the last one. A null result
        // is accepted; whatever does come back must be the text graphic and is freed by hold.
        for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, Bytes(bytes.begin(), bytes.begin() + keep))));
            if (hold) {
                EXPECT_EQ(hold->isA(), classid::GTextGraphic) << carrierName(c) << keep;
            }
        }
        // Every byte set to 0xFF and to 0x7F in turn.
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            // 0xFF sets all the bits and 0x7F all but the top one, so a damaged count or length
            // turns up both with and without its sign bit.
            for (uint8_t value : {uint8_t{0xFF}, uint8_t{0x7F}}) {
                // A new copy for each value, so just one byte differs from the good record at a
                // time.
                Bytes hostile = bytes;
                hostile[at] = value;
                GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, hostile)));
                if (auto* g = dynamic_cast<GTextGraphic*>(hold.get())) {
                    for (uint32_t i = 0; i < g->entries(); ++i) {
                        auto* run = dynamic_cast<GTextStringGraphic*>(g->at(i));
                        // A damaged record may leave a piece of another class or a run without
                        // text or escapements, so these are passed over before anything is read.
                        if (!run || !run->text() || !run->escapements()) continue;
                        // Reading every code and advance stays inside the arrays.
                        for (uint32_t k = 0; k < run->text()->length(); ++k) {
                            (void)run->text()->at(k);
                            (void)run->escapements()->xAdvance(k);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
