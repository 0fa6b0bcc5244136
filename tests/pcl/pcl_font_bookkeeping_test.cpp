// The PCL 5e generator's font bookkeeping: the download-id allocator in
// both modes, the process-wide font numbers (also taken by many threads at
// once), whole-font and block-font numbers, what releasing a download
// sends to the printer, and which earlier download a realised font uses
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fonts/device_font_list.h"
#include "fonts/font.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl_font_allocator.h"
#include "pcl/pcl_font_list.h"
#include "pcl/pcl_font_record.h"
#include "pcl/pcl_soft_font.h"
#include "pcl5e_test_support.h"
#include "support/heap_balance.h"

namespace {

using pcl5etest::RecordingChannel;

// --- Allocator --------------------------------------------------------------------------------

TEST(PclCharIdAllocatorTest, IdsByModeInOrderOfFirstUse) {
    // One call to idFor and the id it must answer. The steps of a case share an allocator, so an
    // expected id depends on the steps before it.
    struct Step {
        int32_t mode;  // -1: keep the mode
        uint16_t code;
        uint16_t id;
    };
    // The expected values fit a slot chosen by the code minus the first mapped code. In the last
    // case 0x4E00 in mode 1 gives 0x4E00 - 128 = 0x4D80, and 0x4E80 in mode 0 gives 0x4E80 - 256 =
    // 0x4D80 too, so the second code finds the 0x8000 already stored there. 0x4F00 lands in a new
    // slot and takes the second number, which mode 0 writes as 257.
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"mode 1", {{-1, 0x41, 0x41}, {-1, 0x7F, 0x7F}, {-1, 0x4E00, 0x8000}, {-1, 0x4E01, 0x8001},
                    {-1, 0x4E00, 0x8000}, {-1, 0x80, 0x8002}, {-1, 0xE9, 0x8003}}},
        {"mode 0", {{0, 0xE9, 0xE9}, {-1, 0xFF, 0xFF}, {-1, 0x4E00, 256}, {-1, 0x100, 257}, {-1, 0x4E00, 256}}},
        {"a capability value other than 1 is mode 0's numbering with its own offset",
         {{2, 0x41, 0x41}, {-1, 0x4E00, 0x8000}}},
        {"the mappings stay when the mode changes", {{1, 0x4E00, 0x8000}, {0, 0x4E80, 0x8000}, {0, 0x4F00, 257}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GPclCharIdAllocator ids;
        EXPECT_EQ(ids.mode(), 1);
        EXPECT_EQ(ids.firstMapped(), 128);
        for (const Step& s : c.steps) {
            // A negative mode skips the call, so the first step of "mode 1" runs with the mode the
            // constructor set.
            if (s.mode >= 0) ids.setMode(s.mode);
            EXPECT_EQ(ids.idFor(s.code), s.id) << std::hex << s.code;
        }
    }
}

TEST(PclCharIdAllocatorTest, ModesSetTheFirstMappedCode) {
    GPclCharIdAllocator ids;
    // Here -1 really is passed to setMode, unlike the -1 in the steps above. Of these four values
    // 1 alone starts mapping at 128; the others start at 256.
    const struct {
        int32_t mode;
        uint16_t first;
    } modes[] = {{0, 256}, {1, 128}, {2, 256}, {-1, 256}};
    for (const auto& m : modes) {
        ids.setMode(m.mode);
        EXPECT_EQ(ids.mode(), m.mode);
        EXPECT_EQ(ids.firstMapped(), m.first);
    }
}

// Runs the allocator tests under the heap-balance fixture, because pages are made on demand and
// must be gone again when the test ends.
class PclCharIdHeapTest : public qvtest::HeapBalanceTest {};

TEST_F(PclCharIdHeapTest, TheLastPageIsMadeAndFreedLikeTheOthers) {
    {
        GPclCharIdAllocator ids;
        EXPECT_EQ(ids.idFor(0xFF90), 0x8000);
        // The page is the high byte of the code less 128: 0xFF90 - 0x80 = 0xFF10, page 255. 0xFFFF
        // becomes 0xFF7F and falls in the same page.
        EXPECT_TRUE(ids.hasPage(255));
        EXPECT_FALSE(ids.hasPage(0));
        EXPECT_EQ(ids.idFor(0xFFFF), 0x8001);
        // 0x80 is the lowest mapped code of mode 1 and so opens page 0. Its id is still the third,
        // since ids follow the order of use and not the order of codes.
        EXPECT_EQ(ids.idFor(0x0080), 0x8002);
        EXPECT_TRUE(ids.hasPage(0));
        EXPECT_EQ(ids.mappedCount(), 3u);
    }
    // The heap balance of the fixture shows that the destructor freed them.
}

TEST_F(PclCharIdHeapTest, ResetForgetsEveryIdAndStartsAgain) {
    GPclCharIdAllocator ids;
    EXPECT_EQ(ids.idFor(0x4E00), 0x8000);
    EXPECT_EQ(ids.idFor(0x4E01), 0x8001);
    ids.reset();
    // 0x4E00 - 0x80 = 0x4D80, so the two codes above were kept in page 0x4D and not in 0x4E.
    EXPECT_FALSE(ids.hasPage(0x4D));
    EXPECT_EQ(ids.mappedCount(), 0u);
    // The counter runs from 256 even in mode 1, where its first value comes out as id 0x8000.
    // 0x4E01 held 0x8001 before the reset and gets 0x8000 now because it is the first to ask.
    EXPECT_EQ(ids.nextId(), 256);
    EXPECT_EQ(ids.idFor(0x4E01), 0x8000);
}

TEST_F(PclCharIdHeapTest, IdsEndBelowTheCodeOfGlyphZero) {
    GPclCharIdAllocator ids;
    // Mode 1 has ids 0x8000 to 0xFFFE: 32767 codes.
    uint32_t last = 0;
    // Starting at 0x100 keeps every code of the loop in the mapped range. The loop uses 0x100 to
    // 0x80FE and leaves code at 0x80FF, the first one to find no id left.
    uint32_t code = 0x100;
    for (uint32_t n = 0; n < 0x7FFF; ++n, ++code) last = ids.idFor(static_cast<uint16_t>(code));
    EXPECT_EQ(last, 0xFFFEu);
    EXPECT_EQ(ids.idFor(static_cast<uint16_t>(code)), 0) << "no id once they are used up";
    EXPECT_EQ(ids.idFor(0x100), 0x8000) << "ids given stay";
    // Codes below the first mapped one are their own ids and take nothing from the counter, so
    // they still work when it has run out.
    EXPECT_EQ(ids.idFor(0x41), 0x41);

    // Mode 0 runs to 0xFFFE as well.
    GPclCharIdAllocator narrow;
    narrow.setMode(0);
    // In mode 0 the ids start at 256 and the codes are asked for in order from 0x100, so each id
    // equals its code. 0xFFFF would need id 0xFFFF, which is past the end, and gets 0.
    for (uint32_t c = 0x100; c <= 0xFFFE; ++c) last = narrow.idFor(static_cast<uint16_t>(c));
    EXPECT_EQ(last, 0xFFFEu);
    EXPECT_EQ(narrow.idFor(0xFFFF), 0);
}

// --- Font numbers -----------------------------------------------------------------------------

// Puts the process-wide counter at a value for one test and back after it.
class FontNumberTest : public qvtest::HeapBalanceTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the counter is saved and
        // restored inside its heap check.
        HeapBalanceTest::SetUp();
        saved_ = pcl::fontNumberCounter.load();
    }
    void TearDown() override {
        pcl::fontNumberCounter.store(saved_);
        HeapBalanceTest::TearDown();
    }

private:
    // Counter value found at the start of the test. Without putting it back, the numbers one test
    // takes would carry over into the next.
    uint32_t saved_ = 0;
};

TEST_F(FontNumberTest, TheFirstNumberIs1001AndNumbersGoOnAcrossRecords) {
    GPclFontRecord probe;
    // The reset acts on the shared counter and not on probe's own numbers. The counter holds the
    // last number given, so 1000 makes the next one 1001.
    EXPECT_EQ(probe.resetFontNumbers(), 1);
    EXPECT_EQ(pcl::fontNumberCounter.load(), 1000u);
    GPclFontRecord a, b;
    EXPECT_EQ(a.pclFontNumber(), 1001u);
    EXPECT_EQ(a.pclFontNumber(), 1001u) << "taken once";
    // The high byte of the id selects the block: 0x0141 and 0x01FF are both block 1, 0x0241 is
    // block 2 and 0x0041 block 0. Each block draws its number on first use, from the same counter
    // as whole fonts.
    EXPECT_EQ(b.blockFontNumber(0x0141), 1002u);
    EXPECT_EQ(b.blockFontNumber(0x01FF), 1002u) << "same block";
    EXPECT_EQ(b.blockFontNumber(0x0241), 1003u);
    EXPECT_EQ(b.blockFontNumber(0x0041), 1004u);
    EXPECT_EQ(b.pclFontNumber(), 1005u);
    EXPECT_EQ(b.block(1).fontNumber, 1002u);
    // Reading a block directly takes no number, so a block that was never asked for shows 0.
    EXPECT_EQ(b.block(3).fontNumber, 0u);
}

TEST_F(FontNumberTest, NumbersStayWithinThoseThePrinterKnows) {
    // After 32767 the counter wraps to 1001, not to 0 or 1, so a long-running process can hand out
    // a number a second time.
    pcl::fontNumberCounter.store(32765);
    EXPECT_EQ(pcl::takeFontNumber(), 32766u);
    EXPECT_EQ(pcl::takeFontNumber(), 32767u);
    EXPECT_EQ(pcl::takeFontNumber(), 1001u);
    EXPECT_EQ(pcl::takeFontNumber(), 1002u);
}

TEST_F(FontNumberTest, ThreadsTakingNumbersAtOnceGetDistinctOnes) {
    // 8 threads taking 3000 each make 24000 numbers, 1001 to 25000. That stays below the wrap at
    // 32767, which would otherwise produce duplicates.
    pcl::fontNumberCounter.store(pcl::kFontNumberStart);
    constexpr int kThreads = 8;
    constexpr int kEach = 3000;
    // Sized before any thread starts, so each thread appends to its own inner vector and needs no
    // lock.
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&taken, t] {
            // Half through records and handles, half directly.
            for (int i = 0; i < kEach; ++i) {
                if (i % 2) {
                    taken[t].push_back(pcl::takeFontNumber());
                } else {
                    // A new record for each turn makes every call take a number. With one shared
                    // record, ids of the same block would get the same number back.
                    GPclFontRecord record;
                    taken[t].push_back(record.blockFontNumber(static_cast<uint16_t>(i)));
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::vector<uint32_t> all;
    for (const auto& t : taken) all.insert(all.end(), t.begin(), t.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    // Sorted, a duplicate would sit next to its twin. With 24000 distinct values, a first of 1001
    // and a last of 25000 leave no room for gaps.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a number was taken twice";
    EXPECT_EQ(all.front(), 1001u);
    EXPECT_EQ(all.back(), 1000u + kThreads * kEach) << "no gaps";
}

// --- Release ----------------------------------------------------------------------------------

class PclFontRecordTest : public FontNumberTest {
protected:
    // Runs `act` with the generator writing into the channel; answers the
    // bytes that reached it.
    template <class Act>
    std::string output(GPcl5e& g, Act act) {
        RecordingChannel channel;
        g.setOutputChannel(&channel, 0);
        act();
        // Flushing has to come before the channel is detached, so that what the generator still
        // buffers reaches it. Detaching matters because the channel is a local and ends with this
        // call.
        g.flushStream();
        g.setOutputChannel(nullptr, 0);
        return std::string(channel.bytes().begin(), channel.bytes().end());
    }
};

TEST_F(PclFontRecordTest, ReleasingDeletesTheFontsAndGivesTheMemoryBack) {
    struct Case {
        const char* what;
        int32_t kind;
        uint32_t bytes;
        uint32_t wholeNumber;                 // counter value before the number is taken
        std::vector<uint16_t> blockIds;       // blocks numbered
        std::string sent;
        uint32_t numberAfter;
    };
    // In PCL, ESC *c#D names a font id and *c2F deletes that font; the two are joined here into
    // one sequence. A counter of 1004 gives number 1005, and the block case counts from 1000 and
    // deletes 1001 and 1002 one by one. A resident font sends nothing, and neither does a record
    // with no bytes; both keep their number.
    const Case cases[] = {
        {"a TrueType font", fonts::kDownloadTrueType, 900, 1004, {}, "\x1B*c1005d2F", 0},
        {"a bitmap font", fonts::kDownloadBitmap, 900, 1004, {}, "\x1B*c1005d2F", 0},
        {"block fonts", fonts::kDownloadBitmap, 900, 0, {0x0041, 0x0141}, "\x1B*c1001d2F\x1B*c1002d2F", 0},
        {"a resident font", fonts::kDownloadResident, 900, 1004, {}, "", 1005},
        {"nothing held", fonts::kDownloadTrueType, 0, 1004, {}, "", 1005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pcl::fontNumberCounter.store(1000);
        GPcl5e g;
        GPclFontHandle handle(&g);
        GPclFontRecord* record = handle.pclRecord();
        ASSERT_NE(record, nullptr);
        record->setKind(c.kind);
        // Zero means no whole-font number is taken, which is why the block case ends with a held
        // number of 0 without one having been cleared.
        if (c.wholeNumber) {
            pcl::fontNumberCounter.store(c.wholeNumber);
            record->pclFontNumber();
        }
        for (uint16_t id : c.blockIds) {
            record->blockFontNumber(id);
            record->markBlockHeader(id);
        }
        // Read before the bytes are charged, so the same value serves for both checks: lower by
        // c.bytes after addBytes, and back to it after the release.
        const uint32_t before = g.printerMemory().remaining();
        if (c.bytes) record->addBytes(c.bytes);
        EXPECT_EQ(g.printerMemory().remaining(), before - c.bytes);
        // Gives the release a character mark and a count to clear, besides the bytes.
        record->markChar(0x41);
        record->addCounter(3);
        const std::string sent = output(g, [&] { handle.release(); });
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(g.printerMemory().remaining(), before);
        // The record is read after the release through the earlier pointer. That works because
        // release empties the record while the handle goes on holding it.
        EXPECT_EQ(record->size(), 0u);
        EXPECT_EQ(record->heldFontNumber(), c.numberAfter);
        // With no bytes held, the clearing of marks and count is not checked.
        if (c.bytes) {
            EXPECT_EQ(record->counter(), 0);
            EXPECT_EQ(record->hasChar(0x41), 0);
        }
        for (uint16_t id : c.blockIds) {
            EXPECT_NE(record->blockFontNumber(id), 0u) << "block numbers stay";
            EXPECT_EQ(record->blockHeaderSent(id), 0u);
        }
    }
}

TEST_F(PclFontRecordTest, AFontDownloadedAgainAfterAReleaseGetsANewNumber) {
    pcl::fontNumberCounter.store(1000);
    GPcl5e g;
    GPclFontHandle handle(&g);
    handle.setKind(fonts::kDownloadTrueType);
    EXPECT_EQ(handle.pclFontNumber(), 1001u);
    handle.addBytes(100);
    // The deletion it sends is not looked at here; the helper just gives the release a channel to
    // write to. The counter is not turned back, so 1001 is not given out again.
    output(g, [&] { handle.release(); });
    EXPECT_EQ(handle.pclFontNumber(), 1002u);
}

TEST_F(PclFontRecordTest, DeletingTheSelectedFontForgetsTheSelection) {
    GPcl5e g;
    pcl::pcl5eMembers(g).fontState.name = RWCString("Courier");
    pcl::pcl5eMembers(g).fontState.number = 1007;
    pcl::pcl5eMembers(g).fontSent = 1007;
    // Deleting 1008 sends its sequence but leaves the selection of 1007 alone. When the deleted
    // number is the selected one, the name, the number and the last number sent are all set back.
    EXPECT_EQ(output(g, [&] { pcl::pcl5eDeleteFont(g, 1008); }), "\x1B*c1008d2F");
    EXPECT_EQ(pcl::pcl5eMembers(g).fontState.number, 1007);
    EXPECT_EQ(pcl::pcl5eMembers(g).fontSent, 1007);
    EXPECT_EQ(output(g, [&] { pcl::pcl5eDeleteFont(g, 1007); }), "\x1B*c1007d2F");
    EXPECT_EQ(pcl::pcl5eMembers(g).fontState.number, 0);
    EXPECT_TRUE(pcl::pcl5eMembers(g).fontState.name == RWCString("No Font"));
    EXPECT_EQ(pcl::pcl5eMembers(g).fontSent, -1);
    // From GL/2 the generator goes back to PCL first.
    pcl::pcl5eMembers(g).inHpgl = 1;
    // ESC %0A enters PCL mode and has to come before the deletion, which is a PCL command.
    EXPECT_EQ(output(g, [&] { pcl::pcl5eDeleteFont(g, 1009); }), "\x1B%0A\x1B*c1009d2F");
}

TEST_F(PclFontRecordTest, HandlesShareTheirRecordAndForwardTheAddedOperations) {
    pcl::fontNumberCounter.store(1000);
    GPcl5e g;
    // A plain pointer, because this handle is deleted halfway through to show that the record
    // lives on with the second one.
    auto* first = new GPclFontHandle(&g);
    std::unique_ptr<GDownloadHandle> second(first->clone());
    auto* pclSecond = dynamic_cast<GPclFontHandle*>(second.get());
    ASSERT_NE(pclSecond, nullptr);
    EXPECT_EQ(pclSecond->record(), first->record());
    EXPECT_EQ(first->record()->handles(), 2);
    first->markBlockFont();
    EXPECT_EQ(pclSecond->pclRecord()->blockFont(), 1u);
    first->markBlockHeader(0x0305);
    // Marks go by block as well: 0x0305 and 0x03FF share block 3, while 0x0405 is in block 4.
    EXPECT_EQ(pclSecond->blockHeaderSent(0x03FF), 1u);
    EXPECT_EQ(pclSecond->blockHeaderSent(0x0405), 0u);
    EXPECT_EQ(first->blockFontNumber(0x0305), pclSecond->blockFontNumber(0x0300));
    EXPECT_EQ(first->pclFontNumber(), pclSecond->pclFontNumber());
    delete first;
    EXPECT_EQ(pclSecond->record()->handles(), 1);
    EXPECT_EQ(pclSecond->resetFontNumbers(), 1);

    // A handle without a record answers the failure values.
    GPclFontHandle none(static_cast<GPclFontRecord*>(nullptr));
    EXPECT_EQ(none.pclFontNumber(), 0u);
    EXPECT_EQ(none.blockFontNumber(1), 0u);
    EXPECT_EQ(none.resetFontNumbers(), 0);
    EXPECT_EQ(none.blockHeaderSent(1), 0u);
    // Nothing to compare here: these two calls simply have to return when there is no record.
    none.markBlockFont();
    none.release();
}

TEST(PclDownloadRecordsTest, TheGeneratorKeepsPclDownloadsAndIds) {
    GPcl5e g(RWCString("PCL"), nullptr, nullptr, 101);
    // Both accessors are cast down to the PCL types, so a generator that set up plain base objects
    // would fail here.
    EXPECT_NE(dynamic_cast<GPclDownloadList*>(g.downloadList()), nullptr);
    EXPECT_NE(dynamic_cast<GPclCharIdAllocator*>(g.downloadIds()), nullptr);
}

// --- findFont ---------------------------------------------------------------------------------

class ListFontImp : public GFontImp {
public:
    ListFontImp(const GTextMetrics& m, const GFontParams& p, int32_t type) : GFontImp(nullptr, m, p), type_(type) {}
    // Answers whatever type the test passed in, so one class can stand for a bitmap font, a
    // TrueType font or, with 0, neither.
    int32_t fontType() const override { return type_; }

private:
    int32_t type_;
};

class ListFont : public GFont {
public:
    ListFont(const GTextMetrics& m, const GFontParams& p, int32_t type) : GFont(new ListFontImp(m, p, type), nullptr) {}
    // Forwards to the implementation, with 0 for a handle that has none.
    int32_t fontType() const override { return implementation() ? implementation()->fontType() : 0; }
};

// Metrics of an upright regular face at scale 1. Cases change single fields afterwards, so a
// failed match can be put down to that field.
GTextMetrics metrics(const char* face, int16_t em = 100) {
    GTextMetrics m;
    m.faceName = RWCString(face);
    m.weight = 400;
    m.charSet = 4;
    m.emHeight = em;
    m.scaleX = GReal(1.0f);
    m.scaleY = GReal(1.0f);
    return m;
}

GFontParams params(uint32_t renderFlags = 0) {
    GFontParams p;
    p.effectiveWeight = 400;
    p.renderFlags = renderFlags;
    return p;
}

constexpr int32_t kBitmapType = 1;
constexpr int32_t kTrueTypeType = 3;

class PclDownloadListTest : public qvtest::HeapBalanceTest {
protected:
    // Adds a download of the kind for the metrics and attributes; answers
    // its record (held by the list).
    GPclFontRecord* add(int32_t kind, const GTextMetrics& m, const GFontParams& p,
                        const GDeviceFontDescription* resident = nullptr) {
        auto* handle = new GPclFontHandle(g_.get());
        handle->setKind(kind);
        handle->pclRecord()->setDeviceFont(resident);
        // EXPECT and not ASSERT, since gtest's fatal assertions need a function that returns void.
        EXPECT_EQ(list_->add(m, p, handle), 1);
        return handle->pclRecord();
    }
    void SetUp() override {
        HeapBalanceTest::SetUp();
        g_ = std::make_unique<GPcl5e>();
        list_ = std::make_unique<GPclDownloadList>();
    }
    // The list and its owner go before the heap is counted.
    void TearDown() override {
        // The list goes first because its handles were made with a pointer to the generator.
        list_.reset();
        g_.reset();
        HeapBalanceTest::TearDown();
    }

    std::unique_ptr<GPcl5e> g_;
    std::unique_ptr<GPclDownloadList> list_;
};

TEST_F(PclDownloadListTest, TheMatchDependsOnTheKindWanted) {
    const uint32_t sets[] = {4};
    const GDeviceFontDescription scalable("Arial", "#1B(s1p#HEIGHTv0s0b16602T", 4, sets, 1, 400, 0, 0, 0, 1, 0,
                                          16602, 1);
    const GDeviceFontDescription fixed("Line Printer", "#1B(s0p16.67h8.5v0s0b0T", 4, sets, 1, 400, 0, 0, 1, 0, 71, 0,
                                       1);
    GTextMetrics vertical = metrics("DejaVu Sans");
    vertical.vertical = 1;
    GTextMetrics bold = metrics("DejaVu Sans");
    bold.weight = 700;
    GFontParams rotated = params();
    rotated.renderAngle = GReal(90.0f);

    // Stored at em height 50 but expected below for a request at 300, since size plays no part for
    // TrueType. The bitmaps, by contrast, are found at their own size, scale, weight and angle.
    GPclFontRecord* trueType = add(fonts::kDownloadTrueType, metrics("DejaVu Sans", 50), params());
    GPclFontRecord* trueTypeVertical = add(fonts::kDownloadTrueType, vertical, params());
    GPclFontRecord* trueTypeBold = add(fonts::kDownloadTrueType, bold, params());
    GPclFontRecord* bitmap = add(fonts::kDownloadBitmap, metrics("DejaVu Sans", 100), params());
    GPclFontRecord* bitmapRotated = add(fonts::kDownloadBitmap, metrics("DejaVu Sans", 120), rotated);
    // A bitmap made at a scale with no value: no later request shares it.
    GTextMetrics unscaled = metrics("DejaVu Sans", 130);
    // NaN compares unequal to everything, itself included, so even a request with these same
    // metrics finds nothing. The record is not kept because no case expects it.
    unscaled.scaleY = GReal::fromBits(real_bits::kQuietNaN);
    add(fonts::kDownloadBitmap, unscaled, params());
    GPclFontRecord* arial = add(fonts::kDownloadResident, metrics("Arial", 60), params(2), &scalable);
    GPclFontRecord* linePrinter = add(fonts::kDownloadResident, metrics("Line Printer", 71), params(2), &fixed);

    GTextMetrics otherSet = metrics("DejaVu Sans");
    otherSet.charSet = 5;
    GTextMetrics italic = metrics("DejaVu Sans", 50);
    italic.italic = 1;
    GFontParams emboldened = params();
    emboldened.effectiveWeight = 700;
    GTextMetrics scaled = metrics("DejaVu Sans", 100);
    scaled.scaleX = GReal(2.0f);
    // Turned by -0 degrees: the same rendering as 0.
    GFontParams minusZero = params();
    // The bits differ from those of 0 but the two compare equal as numbers, so a comparison of bit
    // patterns would miss the shared bitmap.
    minusZero.renderAngle = GReal::fromBits(real_bits::kMinusZero);

    const struct {
        const char* what;
        GTextMetrics m;
        GFontParams p;
        int32_t type;
        // Null means that findFont must find nothing and leave the font without a download.
        const GPclFontRecord* expected;
    } cases[] = {
        {"TrueType at any size", metrics("DejaVu Sans", 300), params(), kTrueTypeType, trueType},
        {"TrueType vertical", vertical, params(), kTrueTypeType, trueTypeVertical},
        {"TrueType bold face", bold, params(), kTrueTypeType, trueTypeBold},
        {"TrueType other character set", otherSet, params(), kTrueTypeType, nullptr},
        {"TrueType italic face", italic, params(), kTrueTypeType, nullptr},
        {"face names compare exactly", metrics("DejaVu Sans Mono"), params(), kTrueTypeType, nullptr},
        {"bitmap at its size", metrics("DejaVu Sans", 100), params(), kBitmapType, bitmap},
        {"bitmap at another size", metrics("DejaVu Sans", 101), params(), kBitmapType, nullptr},
        {"bitmap at another scale", scaled, params(), kBitmapType, nullptr},
        {"bitmap emboldened", metrics("DejaVu Sans", 100), emboldened, kBitmapType, nullptr},
        {"bitmap at its angle", metrics("DejaVu Sans", 120), rotated, kBitmapType, bitmapRotated},
        {"bitmap turned by -0 shares the unturned one", metrics("DejaVu Sans", 100), minusZero, kBitmapType, bitmap},
        {"bitmap at a NaN scale shares no download", unscaled, params(), kBitmapType, nullptr},
        {"bitmap wanted for a font of neither type", metrics("DejaVu Sans", 100), params(), 0, nullptr},
        {"printer font, scalable, any size", metrics("Arial", 300), params(2), kTrueTypeType, arial},
        {"printer font of one size at it", metrics("Line Printer", 71), params(2), kBitmapType, linePrinter},
        {"printer font of one size at another", metrics("Line Printer", 72), params(2), kBitmapType, nullptr},
        {"a TrueType font does not take a printer font", metrics("Arial", 60), params(), kTrueTypeType, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the handle attached to it goes away with it. The bitmap
        // record is expected twice; had the first font's handle stayed, the count of 2 below would
        // be 3 the second time.
        ListFont font(c.m, c.p, c.type);
        GDownloadHandle* found = list_->findFont(font);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(font.downloadRecord(), nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        // Records are compared and not handles, because the font gets a handle of its own on the
        // record the list holds.
        EXPECT_EQ(found->record(), c.expected);
        EXPECT_EQ(font.downloadRecord(), found) << "attached to the font";
        EXPECT_NE(dynamic_cast<GPclFontHandle*>(found), nullptr);
        // Asking again replaces the attached handle, which the font owned.
        GDownloadHandle* again = list_->findFont(font);
        // From here found must not be used any more, as the second search has replaced that
        // handle.
        EXPECT_EQ(font.downloadRecord(), again);
        EXPECT_EQ(c.expected->handles(), 2) << "the list's and the font's";
    }
    // A handle on nothing finds nothing.
    GFont empty;
    EXPECT_EQ(list_->findFont(empty), nullptr);
}

}  // namespace
