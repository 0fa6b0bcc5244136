// The printer's font lists: descriptions, lists with their maps and the
// composite of lists; the stored forms of every version on every carrier,
// damaged records, the merge of added lists, and the resident fonts the
// 600-dpi model carries.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fonts/device_font_list.h"
#include "fonts_test_support.h"
#include "framework/persistable_long.h"
#include "pipeline/pdl_peripheral.h"
#include "support/carriers.h"
#include "support/printer_fixture.h"
#include "support/record_builder.h"

#include "model_builder.h"

#include <gtest/gtest.h>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_device_font_list_test {

namespace {

using namespace fontstest;

// The samples and the built model use the same id for the resident list; the model test finds the
// list by it.
constexpr uint32_t kResidentList = 415;

// A scalable font whose primary symbol set, 4, is also the first in its list. After the weight the
// arguments are italic, class nibble, marker, scalable format, height, font code and location.
// Code and location are parameters so that a test can change one field alone; the selection string
// keeps 4099 whatever code is passed.
GDeviceFontDescription courier(uint16_t code = 4099, int32_t location = fonts::kLocationRom) {
    const uint32_t sets[] = {4, 5, 6, 12};
    return GDeviceFontDescription("Courier", "#1B(s0p#PITCHh0s0b4099T", 4, sets, 4, 400, 0, 0, 0, 1, 0, code,
                                  location);
}

// The fixed-size counterpart to courier(). Class nibble, marker and height are nonzero here and
// zero there, while the font code is 0, so between them the two samples put a telling value in
// these fields.
GDeviceFontDescription linePrinter() {
    const uint32_t sets[] = {4};
    return GDeviceFontDescription("Line Printer", "#1B(s0p16.67h8.5v0s0b0T", 4, sets, 1, 400, 0, 0x20, 1,
                                  fonts::kFixedSize, 71, 0, fonts::kLocationRom);
}

// A list with two fonts, a stamp and both maps.
std::unique_ptr<GDeviceFontList> sampleList(uint32_t id = kResidentList) {
    auto list = std::make_unique<GDeviceFontList>(id);
    EXPECT_TRUE(list->append(courier()));
    EXPECT_TRUE(list->append(linePrinter()));
    // Four different bytes, so a mix-up of the byte order in a stored form changes the value.
    list->setSourceStamp(0x01020304);
    EXPECT_TRUE(list->mapFontCodeTo(4099, "#1B(s4099T"));
    EXPECT_TRUE(list->mapSymbolSetTo(4, "#1B(19U"));
    // Neither font lists symbol set 53: the map is filled on its own and may hold codes that no
    // description names.
    EXPECT_TRUE(list->mapSymbolSetTo(53, "#1B(579L"));
    return list;
}

// A null pointer becomes "(null)", which keeps a missing map entry apart from an empty text and
// lets one comparison cover both the found and the missing case.
std::string text(const RWCString* s) { return s ? std::string(s->data(), s->length()) : std::string("(null)"); }

// Tests that need the bare body of a record take it from bench_, change the bytes and load them
// into an object they made themselves. Whole objects go through roundTrip instead.
class DeviceFontListTest : public HeapBalanceTest {
protected:
    qvtest::CarrierBench bench_;
};

TEST_F(DeviceFontListTest, TheFactoryMakesTheThreeClasses) {
    const struct {
        RWCollectableId id;
        const char* name;
    } classes[] = {{classid::GDeviceFontDescription, "GDeviceFontDescription"},
                   {classid::GDeviceFontList, "GDeviceFontList"},
                   {classid::GDeviceFontListComposite, "GDeviceFontListComposite"}};
    for (const auto& k : classes) {
        std::unique_ptr<RWCollectable> made(RWClassFactory::create(k.name));
        ASSERT_NE(made, nullptr) << k.name;
        EXPECT_EQ(made->isA(), k.id);
        // The factory answers the common base type, so the object is cast before isKindOf can be
        // asked; the check for classid::GObject below backs the cast.
        auto* o = static_cast<GObject*>(made.get());
        EXPECT_TRUE(o->isKindOf(k.id));
        EXPECT_TRUE(o->isKindOf(classid::GObject));
        EXPECT_FALSE(o->isKindOf(classid::MPersistentComposite)) << k.name;
    }
    // A composite made without arguments already carries the fixed id that the model test expects
    // on the printer's own composite.
    EXPECT_EQ(GDeviceFontListComposite().id(), fonts::kDeviceFontListCompositeId);
}

TEST_F(DeviceFontListTest, ADescriptionKeepsItsFieldsAndComparesThemAll) {
    const GDeviceFontDescription d = linePrinter();
    EXPECT_EQ(text(&d.faceName()), "Line Printer");
    EXPECT_EQ(text(&d.selectionString()), "#1B(s0p16.67h8.5v0s0b0T");
    EXPECT_EQ(d.primarySymbolSet(), 4);
    ASSERT_EQ(d.symbolSetCount(), 1u);
    EXPECT_EQ(d.symbolSets()[0], 4u);
    EXPECT_TRUE(d.hasSymbolSet(4));
    EXPECT_FALSE(d.hasSymbolSet(5));
    EXPECT_EQ(d.weight(), 400);
    EXPECT_EQ(d.classNibble(), 0x20);
    EXPECT_EQ(d.marker(), 1);
    EXPECT_EQ(d.scalableFormat(), 0);
    EXPECT_EQ(d.height(), 71);
    // Written as a plain number, this ties kLocationRom to 1, as the format check above ties
    // kFixedSize to 0. The numbers are what a stored record holds, so changing a constant would
    // change the meaning of existing records.
    EXPECT_EQ(d.location(), 1);

    const GDeviceFontDescription empty;
    EXPECT_EQ(empty.symbolSetCount(), 0u);
    EXPECT_TRUE(empty.faceName().isNull() || empty.faceName().length() == 0);

    // Every field takes part in equality.
    const GDeviceFontDescription base = courier();
    const uint32_t other[] = {4, 5, 6, 13};
    // A true prefix of the base's codes: a comparison that stopped at the end of the shorter list
    // would call the two equal.
    const uint32_t shorter[] = {4, 5, 6};
    const GDeviceFontDescription changed[] = {
        GDeviceFontDescription("CourieR", "#1B(s0p#PITCHh0s0b4099T", 4, other, 4, 400, 0, 0, 0, 1, 0, 4099, 1),
        GDeviceFontDescription("Courier", "#1B(s0p#PITCHh0s0b4099T", 4, other, 4, 400, 0, 0, 0, 1, 0, 4099, 1),
        GDeviceFontDescription("Courier", "#1B(s0p#PITCHh0s0b4099T", 4, shorter, 3, 400, 0, 0, 0, 1, 0, 4099, 1),
        courier(4098),
        courier(4099, fonts::kLocationDisk),
    };
    GDeviceFontDescription same = courier();
    // The ids are made alike first, so that only the fields of the description could still make
    // the two differ.
    same.setId(base.id());
    EXPECT_TRUE(base.equals(same));
    for (const GDeviceFontDescription& c : changed) EXPECT_FALSE(base.equals(c));
    GDeviceFontDescription assigned;
    assigned = base;
    EXPECT_TRUE(assigned.equals(base));
    // If the assignment shared the code array with base, 20 would turn up in both and the two
    // would still be equal.
    EXPECT_TRUE(assigned.addSymbolSet(20));
    EXPECT_FALSE(assigned.equals(base));
}

TEST_F(DeviceFontListTest, ManySymbolSetsGrowPastTheFirstRoom) {
    GDeviceFontDescription d;
    // Codes are added one at a time, so the array has to grow while it holds data. Each code
    // equals its index, which makes the last one show that the order survived the growth.
    for (uint32_t code = 0; code < 200; ++code) ASSERT_TRUE(d.addSymbolSet(code));
    EXPECT_EQ(d.symbolSetCount(), 200u);
    EXPECT_EQ(d.symbolSets()[199], 199u);
    GObjectPtr back = roundTrip(Carrier::binary, d);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->equals(d));
}

TEST_F(DeviceFontListTest, TheStoredSizeCountsStringsCodesAnd46Bytes) {
    const GDeviceFontDescription d = courier();
    // The strings count without terminators. Over the GObject part that makes 7 + 23 characters, 4
    // codes of 4 bytes and 46 fixed bytes, 92 in all; a new stored field changes the 46.
    const uint64_t expected = GObject().binaryStoreSize() + std::strlen("Courier") +
                              std::strlen("#1B(s0p#PITCHh0s0b4099T") + 4 * 4 + 46;
    EXPECT_EQ(d.binaryStoreSize(), expected);
    EXPECT_EQ(bytesSavedOnFile(d), expected);
    // The codes follow their count as little-endian words.
    const Bytes guts = bench_.gutsOnFile(d);
    // Past the GObject part come the version, the name length, 7 characters, the selection length,
    // 23 characters, one more word and the count: 4 + 4 + 7 + 4 + 23 + 4 + 4 = 50 bytes before the
    // first code.
    const std::size_t codesAt = GObject().binaryStoreSize() + 4 + 4 + 7 + 4 + 23 + 4 + 4;
    ASSERT_GT(guts.size(), codesAt + 16);
    // The slice starts one word early to take in the count. The first 4 is therefore the number of
    // codes and the second 4 is the first code.
    EXPECT_EQ(Bytes(guts.begin() + codesAt - 4, guts.begin() + codesAt + 16),
              qvtest::le32({4, 4, 5, 6, 12}));
}

TEST_F(DeviceFontListTest, DescriptionsListsAndCompositesRoundTripOnEveryCarrier) {
    GDeviceFontListComposite lists;
    // addList takes over a raw pointer; release() keeps the unique_ptr from deleting the same
    // list.
    lists.addList(sampleList().release());
    // A list without fonts or maps takes the zero count and the nil map records through each
    // carrier, next to a full one.
    auto* empty = new GDeviceFontList(416);
    lists.addList(empty);
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const GDeviceFontDescription d = linePrinter();
        GObjectPtr description = roundTrip(c, d);
        ASSERT_NE(description, nullptr);
        EXPECT_TRUE(description->equals(d));

        auto list = sampleList();
        GObjectPtr back = roundTrip(c, *list);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->equals(*list));
        auto* restored = dynamic_cast<GDeviceFontList*>(back.get());
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->sourceStamp(), 0x01020304u);
        EXPECT_EQ(text(restored->mapFontCode(4099)), "#1B(s4099T");
        EXPECT_EQ(text(restored->mapSymbolSet(53)), "#1B(579L");

        GObjectPtr composite = roundTrip(c, lists);
        ASSERT_NE(composite, nullptr);
        EXPECT_TRUE(composite->equals(lists));
        auto* restoredLists = dynamic_cast<GDeviceFontListComposite*>(composite.get());
        ASSERT_NE(restoredLists, nullptr);
        EXPECT_EQ(restoredLists->listCount(), 2u);
        ASSERT_NE(restoredLists->fontListById(kResidentList), nullptr);
        EXPECT_EQ(restoredLists->fontListById(kResidentList)->descriptionCount(), 2u);
        EXPECT_NE(restoredLists->fontListById(416), nullptr);
    }
    // A restored composite holds only what the record held.
    GDeviceFontListComposite target;
    target.addList(new GDeviceFontList(420));
    const Bytes guts = bench_.gutsOnFile(lists);
    // The loader offers a file and a stream. The guts were written in the file form, so the file
    // is the one to read from.
    EXPECT_TRUE(bench_.load(Carrier::file, guts, [&](RWFile* f, RWvistream*) { target.restoreGuts(*f); }));
    EXPECT_EQ(target.listCount(), 2u);
    EXPECT_EQ(target.findListById(420), nullptr);
}

// The guts of a record on a file with the version word replaced and the
// last `drop` bytes left out: the stored form older writers made.
Bytes olderGuts(qvtest::CarrierBench& bench, const GObject& object, uint32_t version, std::size_t drop) {
    Bytes guts = bench.gutsOnFile(object);
    // The guts open with the GObject part, and the class's own version word follows directly. A
    // field put in front of the version would break each test that builds older records this way.
    const std::size_t versionAt = GObject().binaryStoreSize();
    // memcpy writes the word in the host's byte order, so it matches the record's little-endian
    // words on a little-endian host.
    std::memcpy(&guts[versionAt], &version, 4);
    // drop must not be larger than the record: the subtraction is unsigned and would wrap to a
    // huge size.
    guts.resize(guts.size() - drop);
    return guts;
}

TEST_F(DeviceFontListTest, OlderDescriptionsReadFontCodeAndLocationAsZero) {
    // The six bytes are the 16-bit font code and the 32-bit location, which close the current form
    // and are absent from version 1.
    const Bytes v1 = olderGuts(bench_, courier(), 1, 6);
    // The target starts with code 77 and another location, so the zeros below must come from the
    // restore and cannot be left over from an empty object.
    GDeviceFontDescription target = courier(77, fonts::kLocationDimm);
    ASSERT_TRUE(bench_.load(Carrier::file, v1, [&](RWFile* f, RWvistream*) { target.restoreGuts(*f); }));
    EXPECT_EQ(target.fontCode(), 0);
    EXPECT_EQ(target.location(), 0);
    EXPECT_EQ(text(&target.faceName()), "Courier");
    EXPECT_EQ(target.symbolSetCount(), 4u);

    // Version 0 holds nothing and changes nothing.
    const Bytes v0 = olderGuts(bench_, courier(), 0, courier().binaryStoreSize() - GObject().binaryStoreSize() - 4);
    GDeviceFontDescription kept = linePrinter();
    ASSERT_TRUE(bench_.load(Carrier::file, v0, [&](RWFile* f, RWvistream*) { kept.restoreGuts(*f); }));
    EXPECT_EQ(text(&kept.faceName()), "Line Printer");
    EXPECT_EQ(kept.height(), 71);
}

TEST_F(DeviceFontListTest, OlderListsHaveNoMapsAndVersionOneNoStamp) {
    // Two nil map records end a list without maps.
    GDeviceFontList bare(kResidentList);
    // An empty list stores the GObject part, then version, count and stamp of 4 bytes each. What
    // remains after those 12 bytes is the size of the two nil map records, measured here so that
    // the test need not know their form.
    const std::size_t nils = bench_.gutsOnFile(bare).size() - GObject().binaryStoreSize() - 12;
    auto withoutMaps = std::make_unique<GDeviceFontList>(kResidentList);
    ASSERT_TRUE(withoutMaps->append(courier()));
    withoutMaps->setSourceStamp(99);

    // Version 2 ends with the stamp. Cutting the nil records off a list without maps gives just
    // that form; with real maps the cut would fall inside an entry.
    const Bytes v2 = olderGuts(bench_, *withoutMaps, 2, nils);
    // The target begins with two fonts, another stamp and both maps, so anything the restore
    // failed to replace would show below.
    auto target = sampleList();
    ASSERT_TRUE(bench_.load(Carrier::file, v2, [&](RWFile* f, RWvistream*) { target->restoreGuts(*f); }));
    EXPECT_EQ(target->descriptionCount(), 1u);
    EXPECT_EQ(target->sourceStamp(), 99u);
    EXPECT_EQ(target->fontCodeMap(), nullptr);
    EXPECT_EQ(target->symbolSetMap(), nullptr);
    EXPECT_EQ(target->mapFontCode(4099), nullptr);
    EXPECT_EQ(target->mapSymbolSet(4), nullptr);

    // Version 1 ends after the descriptions, so the 4 bytes of the stamp go along with the nil
    // records. The target's old stamp must then become 0 and not stay.
    const Bytes v1 = olderGuts(bench_, *withoutMaps, 1, nils + 4);
    auto first = sampleList();
    ASSERT_TRUE(bench_.load(Carrier::file, v1, [&](RWFile* f, RWvistream*) { first->restoreGuts(*f); }));
    EXPECT_EQ(first->descriptionCount(), 1u);
    EXPECT_EQ(first->sourceStamp(), 0u);
    EXPECT_EQ(first->mapSymbolSet(4), nullptr);
    ASSERT_NE(first->descriptionAt(0), nullptr);
    EXPECT_EQ(text(&first->descriptionAt(0)->faceName()), "Courier");

    // Version 0 stops after the version word: the list stays as it was.
    const Bytes v0 = olderGuts(bench_, bare, 0, nils + 8);
    auto kept = sampleList();
    ASSERT_TRUE(bench_.load(Carrier::file, v0, [&](RWFile* f, RWvistream*) { kept->restoreGuts(*f); }));
    EXPECT_EQ(kept->descriptionCount(), 2u);
    EXPECT_NE(kept->mapFontCode(4099), nullptr);
}

// A test function for findDescription. It counts its calls through the user pointer, which shows
// how far a search went before it stopped.
int isFixedSize(const GDeviceFontDescription& d, void* calls) {
    ++*static_cast<int*>(calls);
    return d.scalableFormat() == fonts::kFixedSize;
}

TEST_F(DeviceFontListTest, FindDescriptionAnswersTheFirstMatchOrLeavesTheOutputAlone) {
    const GDeviceFontDescription sentinel;
    // The output starts at a known address instead of null, so an output left alone can be told
    // from one that was set to null on failure.
    const GDeviceFontDescription* found = &sentinel;
    int calls = 0;
    GDeviceFontList empty(416);
    EXPECT_EQ(empty.findDescription(&isFixedSize, &calls, &found), 0);
    EXPECT_EQ(found, &sentinel);
    EXPECT_EQ(calls, 0);

    auto list = sampleList();
    EXPECT_EQ(list->findDescription(&isFixedSize, &calls, &found), 1);
    // Courier is asked first and refused, Line Printer matches second. The count was still 0 after
    // the search of the empty list.
    EXPECT_EQ(calls, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(text(&found->faceName()), "Line Printer");
    // The answer is the list's own description and not a copy, so it is good only while the list
    // lives and keeps that entry.
    EXPECT_EQ(found, list->descriptionAt(1));

    GDeviceFontList scalableOnly(417);
    ASSERT_TRUE(scalableOnly.append(courier()));
    found = &sentinel;
    EXPECT_EQ(scalableOnly.findDescription(&isFixedSize, &calls, &found), 0);
    EXPECT_EQ(found, &sentinel);
}

TEST_F(DeviceFontListTest, TheMapsGiveTextsByCode) {
    auto list = sampleList();
    // fontCode chooses the map to ask. 4099 is present in the font-code map and missing from the
    // symbol-set map, which shows that the two do not mix.
    const struct {
        bool fontCode;
        uint32_t code;
        const char* expected;
    } cases[] = {
        {true, 4099, "#1B(s4099T"}, {true, 4101, "(null)"},   {false, 4, "#1B(19U"},
        {false, 53, "#1B(579L"},    {false, 0, "(null)"},     {false, 4099, "(null)"},
    };
    for (const auto& k : cases) {
        const RWCString* answer =
            k.fontCode ? list->mapFontCode(static_cast<uint16_t>(k.code)) : list->mapSymbolSet(k.code);
        EXPECT_EQ(text(answer), k.expected) << k.fontCode << " " << k.code;
    }
    // A second text for a code replaces the first.
    EXPECT_TRUE(list->mapSymbolSetTo(4, "#1B(9U"));
    EXPECT_EQ(text(list->mapSymbolSet(4)), "#1B(9U");
    // Still the two codes 4 and 53: the replacement did not leave a second entry for 4 behind.
    EXPECT_EQ(list->symbolSetMap()->entries(), 2u);
    // A list that never had a map answers null, just as a map without the code does, so callers
    // need one check for both.
    GDeviceFontList none(416);
    EXPECT_EQ(none.mapFontCode(4099), nullptr);
    EXPECT_EQ(none.mapSymbolSet(4), nullptr);
}

TEST_F(DeviceFontListTest, CopiesHaveMapsOfTheirOwnSharingTheEntries) {
    auto list = sampleList();
    GDeviceFontList copy(*list);
    EXPECT_TRUE(copy.equals(*list));
    EXPECT_EQ(copy.id(), list->id());
    ASSERT_NE(copy.fontCodeMap(), nullptr);
    EXPECT_NE(copy.fontCodeMap(), list->fontCodeMap());
    // The copy has another map object but the same entry in it. An entry altered in place would
    // thus show in both lists, while adding one to a map does not.
    EXPECT_EQ(copy.fontCodeMap()->at(0), list->fontCodeMap()->at(0));
    EXPECT_NE(copy.descriptionAt(0), list->descriptionAt(0)) << "descriptions are held by value";
    // A new entry in the copy's map stays the copy's.
    EXPECT_TRUE(copy.mapFontCodeTo(4101, "#1B(s4101T"));
    EXPECT_EQ(list->mapFontCode(4101), nullptr);

    GObjectPtr deep(list->deepCopy());
    ASSERT_NE(deep, nullptr);
    EXPECT_TRUE(deep->equals(*list));
    auto* d = static_cast<GDeviceFontList*>(deep.get());
    // deepCopy parts the entries as well, which the copy constructor does not; use it where the
    // two lists must not share texts.
    EXPECT_NE(d->symbolSetMap()->at(0), list->symbolSetMap()->at(0));

    GDeviceFontList assigned(420);
    assigned = *list;
    EXPECT_TRUE(assigned.equals(*list));
    // Maps and stamp are still alike after this, so the descriptions alone make the lists unequal.
    assigned.clearDescriptions();
    EXPECT_FALSE(assigned.equals(*list));
}

TEST_F(DeviceFontListTest, MergeListsPutsNewListsFirstAndReplacesKnownOnesInPlace) {
    GDeviceFontListComposite lists;
    lists.addList(new GDeviceFontList(kResidentList));
    lists.addList(new GDeviceFontList(416));
    lists.addList(new GDeviceFontList(417));

    GDeviceFontListComposite added;
    auto* replacement = sampleList(416).release();
    added.addList(replacement);
    added.addList(sampleList(420).release());
    added.addList(sampleList(418).release());
    lists.mergeLists(added);

    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < lists.listCount(); ++i) ids.push_back(lists.fontListAt(i)->id());
    // 416 is known and keeps its place. 420 and then 418 are new, and each goes to the very front
    // in its turn, so the later one, 418, stands before 420.
    EXPECT_EQ(ids, (std::vector<uint32_t>{418, 420, kResidentList, 416, 417}));
    GDeviceFontList* merged = lists.fontListById(416);
    ASSERT_NE(merged, nullptr);
    EXPECT_NE(merged, replacement) << "a deep copy";
    EXPECT_TRUE(merged->equals(*replacement));
    EXPECT_NE(merged->fontCodeMap(), replacement->fontCodeMap());
    // The source is only read: it still has its three lists, and 416 is still the object that was
    // put in.
    EXPECT_EQ(added.listCount(), 3u);
    EXPECT_EQ(added.fontListById(416), replacement);

    // Merging a composite into itself changes nothing.
    lists.mergeLists(lists);
    EXPECT_EQ(lists.listCount(), 5u);

    // The removed list is handed to the caller, who has to free it; the GObjectPtr does that here.
    // Asking for the same id once more answers null.
    GObjectPtr removed(lists.removeListById(420));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->id(), 420u);
    EXPECT_EQ(lists.findListById(420), nullptr);
    EXPECT_EQ(lists.removeListById(420), nullptr);
}

// The merge of a composite let go of afterwards gives the same lists in
// the same order; the lists that go in front are the very lists taken out
// of it, the replaced ones deep copies.
TEST_F(DeviceFontListTest, MergeListsTakingGivesTheSameListsAndMovesTheNewOnes) {
    // Both merges change their target, so each needs a starting composite of its own, built the
    // same way, for the results to be comparable.
    auto make = [] {
        auto lists = std::make_unique<GDeviceFontListComposite>();
        lists->addList(new GDeviceFontList(kResidentList));
        lists->addList(new GDeviceFontList(416));
        lists->addList(new GDeviceFontList(417));
        return lists;
    };
    auto addedOf = [] {
        auto added = std::make_unique<GDeviceFontListComposite>();
        added->addList(sampleList(416).release());
        added->addList(sampleList(420).release());
        added->addList(sampleList(418).release());
        return added;
    };
    const auto copied = make();
    const auto addedCopied = addedOf();
    copied->mergeLists(*addedCopied);
    const auto taken = make();
    const auto added = addedOf();
    // The address is noted before the merge, because afterwards added no longer has list 420 to
    // ask for.
    GDeviceFontList* moved = added->fontListById(420);
    // List 416 stays in added through the merge, so this pointer still names a living list when it
    // is compared below. A freed address might be used again by the copy and spoil the check.
    GDeviceFontList* replacement = added->fontListById(416);
    taken->mergeListsTaking(*added);

    EXPECT_TRUE(taken->equals(*copied));
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < taken->listCount(); ++i) ids.push_back(taken->fontListAt(i)->id());
    EXPECT_EQ(ids, (std::vector<uint32_t>{418, 420, kResidentList, 416, 417}));
    EXPECT_EQ(taken->fontListById(420), moved) << "moved, not copied";
    EXPECT_NE(taken->fontListById(416), replacement) << "a deep copy in the replaced one's place";
    // 420 and 418 have moved to the target, so 1 of 3 is left. A composite used as a source this
    // way is no longer complete and should only be let go.
    EXPECT_EQ(added->listCount(), 1u) << "only the replacement is left to the caller";
}

TEST_F(DeviceFontListTest, CompositeCopiesShareTheListsUnderANewSerialNumber) {
    GDeviceFontListComposite lists;
    lists.addList(sampleList().release());
    GDeviceFontListComposite copy(lists);
    EXPECT_EQ(copy.id(), lists.id());
    EXPECT_NE(copy.serialNumber(), lists.serialNumber());
    // Both composites refer to one list object, so a change made to that list through one is seen
    // through the other.
    EXPECT_EQ(copy.findListById(kResidentList), lists.findListById(kResidentList));
    EXPECT_TRUE(copy.equals(lists));
    GDeviceFontListComposite other;
    EXPECT_FALSE(other.equals(lists));
}

// --- Damaged records ----------------------------------------------------------------------------

TEST_F(DeviceFontListTest, EveryCutRecordFails) {
    GDeviceFontListComposite lists;
    lists.addList(sampleList().release());
    const GDeviceFontDescription d = courier();
    auto list = sampleList();
    // Each class is also cut as a record of its own, not just nested in the composite, so an early
    // end is met by the reader of each class directly.
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        qvtest::expectEveryPrefixFails(bench_, c, storeObject(c, &d));
        qvtest::expectEveryPrefixFails(bench_, c, storeObject(c, list.get()));
        qvtest::expectEveryPrefixFails(bench_, c, storeObject(c, &lists));
    }
}

TEST_F(DeviceFontListTest, CountsBeyondTheBytesLeftAreRefused) {
    // A whole record has 6 bytes in front of the guts and then the GObject part; own is the offset
    // of the class's version word. The list's count follows it at own + 4.
    const std::size_t own = 6 + GObject().binaryStoreSize();
    const GDeviceFontDescription printer = linePrinter();
    const Bytes d = storeObject(Carrier::file, &printer);
    // Version, name length, 12 characters, selection length, 23 characters and one more word lie
    // in front, which puts the symbol-set count 51 bytes past own.
    const std::size_t countAt = own + 4 + 4 + std::strlen("Line Printer") + 4 + 23 + 4;
    auto list = sampleList();
    const Bytes l = storeObject(Carrier::file, list.get());
    struct Damage {
        const char* what;
        const Bytes* record;
        std::size_t at;
        uint32_t value;
    };
    // The true counts are 1 symbol set and 2 descriptions, so 2 and 3 are each one too many.
    // 0x40000000 codes of 4 bytes make 2^32, which is 0 in 32 bits: a check that multiplied in
    // that width would let it pass. The versions are one above the newest form, 2 for a
    // description and 3 for a list, so a new stored version has to move these rows as well.
    const Damage damages[] = {
        {"symbol-set count huge", &d, countAt, 0xFFFFFFF0},
        {"symbol-set count one too many", &d, countAt, 2},
        {"symbol-set count 2^30", &d, countAt, 0x40000000},
        {"face name length huge", &d, own + 4, 0x7FFFFFFF},
        {"face name length beyond", &d, own + 4, 200},
        {"description version 3", &d, own, 3},
        {"description count huge", &l, own + 4, 0xFFFFFFFF},
        {"description count one too many", &l, own + 4, 3},
        {"list version 4", &l, own, 4},
    };
    for (const Damage& x : damages) {
        SCOPED_TRACE(x.what);
        // Each row damages its own copy, so the effects do not add up.
        Bytes hostile = *x.record;
        ASSERT_LT(x.at + 4, hostile.size());
        std::memcpy(&hostile[x.at], &x.value, 4);
        // dynamic_cast passes a null pointer through, so a refused record arrives here as an empty
        // hold.
        GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(Carrier::file, hostile)));
        EXPECT_EQ(hold.get(), nullptr);
    }
}

TEST_F(DeviceFontListTest, DamagedRecordsEndCleanly) {
    GDeviceFontListComposite lists;
    lists.addList(sampleList().release());
    lists.addList(sampleList(416).release());
    // A fixed seed gives the same sequence of damage on each run, so a failing round can be
    // repeated.
    std::mt19937 random(0xF0F7);
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const Bytes bytes = storeObject(c, &lists);
        for (int round = 0; round < 150; ++round) {
            Bytes hostile = bytes;
            // One to four bytes are changed. A byte may be hit twice or get its old value back, so
            // a round can leave the record whole.
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < changes; ++k) hostile[random() % hostile.size()] = static_cast<uint8_t>(random());
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, hostile)));
            auto* back = dynamic_cast<GDeviceFontListComposite*>(hold.get());
            // Being refused is a good end, but so is a restore, for example when just a letter of
            // a name changed. What did restore is read through below, so that its counts are tried
            // against the memory behind them.
            if (!back) continue;
            for (uint32_t i = 0; i < back->listCount(); ++i) {
                GDeviceFontList* list = back->fontListAt(i);
                if (!list) continue;
                for (uint32_t n = 0; n < list->descriptionCount(); ++n) {
                    const GDeviceFontDescription* d = list->descriptionAt(n);
                    ASSERT_NE(d, nullptr);
                    // The values do not matter; each index below the count must be readable.
                    for (uint32_t s = 0; s < d->symbolSetCount(); ++s) (void)d->symbolSets()[s];
                }
                (void)list->mapFontCode(4099);
                (void)list->mapSymbolSet(4);
            }
        }
        // Single bytes set to a few telling values, everywhere.
        qvtest::forEachDamagedRestore(bench_, c, storeObject(c, sampleList().get()), {0x00, 0xFF, 0x7F},
                                      [](RWCollectable& back) {
                                          // Only a font list can be read through here, so an
                                          // object that restored as something else is passed over.
                                          auto* list = dynamic_cast<GDeviceFontList*>(&back);
                                          if (!list) return;
                                          for (uint32_t n = 0; n < list->descriptionCount(); ++n)
                                              EXPECT_NE(list->descriptionAt(n), nullptr);
                                      });
    }
}

// --- The model's resident fonts -----------------------------------------------------------------

TEST(ModelFontListTest, The600DpiModelCarriesItsResidentFonts) {
    qvmodel::BuiltModel model;
    std::string error;
    ASSERT_TRUE(qvtest::buildModel(model, error)) << error;
    ASSERT_NE(model.chain(), nullptr);
    // Through the stored form, as the driver reads the data file.
    GObjectPtr stored = roundTrip(Carrier::file, *model.root);
    ASSERT_NE(stored, nullptr);
    auto* generator = dynamic_cast<GPdlPeripheral*>(stored->findById(101));
    ASSERT_NE(generator, nullptr);
    GDeviceFontListComposite* lists = generator->deviceFonts();
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(lists->id(), fonts::kDeviceFontListCompositeId);
    GDeviceFontList* resident = lists->fontListById(kResidentList);
    ASSERT_NE(resident, nullptr);
    EXPECT_EQ(resident->descriptionCount(), 46u);

    int scalable = 0;
    for (uint32_t i = 0; i < resident->descriptionCount(); ++i) {
        const GDeviceFontDescription* d = resident->descriptionAt(i);
        // The comparison adds 1 for a scalable font and 0 otherwise; 45 of the 46 must count.
        scalable += d->scalableFormat() == 1;
        EXPECT_EQ(d->location(), fonts::kLocationRom);
        EXPECT_TRUE(d->hasSymbolSet(static_cast<uint32_t>(d->primarySymbolSet()))) << d->faceName().data();
        // Fonts with code 0 have no code to look up and are passed over. For 4099 the selection
        // must hold "b4099T", where the letters on both sides keep the number from matching inside
        // a longer one, and the map must give "#1B(s4099T".
        if (d->fontCode()) {
            const std::string selection = d->selectionString().data();
            EXPECT_NE(selection.find("b" + std::to_string(d->fontCode()) + "T"), std::string::npos) << selection;
            EXPECT_EQ(text(resident->mapFontCode(d->fontCode())), "#1B(s" + std::to_string(d->fontCode()) + "T");
        }
        // Each symbol set a font names needs a text in the list's map, so a font added to the
        // model with a new set needs a symbol-set entry too.
        for (uint32_t s = 0; s < d->symbolSetCount(); ++s)
            EXPECT_NE(resident->mapSymbolSet(d->symbolSets()[s]), nullptr) << d->symbolSets()[s];
    }
    EXPECT_EQ(scalable, 45);

    struct Wanted {
        const char* face;
        int16_t weight;
        int32_t italic;
        const char* selection;
    };
    // Face, weight and italic together pick a font. In the strings, 1s or 5s goes with the italic
    // rows and 3b with weight 700. The scalable fonts carry #PITCH or #HEIGHT, whereas Line
    // Printer has both numbers written out.
    const Wanted wanted[] = {
        {"Courier", 400, 0, "#1B(s0p#PITCHh0s0b4099T"},
        {"CG Times", 700, 1, "#1B(s1p#HEIGHTv1s3b4101T"},
        {"Univers Condensed", 400, 1, "#1B(s1p#HEIGHTv5s0b4148T"},
        {"Arial", 700, 0, "#1B(s1p#HEIGHTv0s3b16602T"},
        {"Times New Roman", 400, 0, "#1B(s1p#HEIGHTv0s0b16901T"},
        {"Wingdings", 400, 0, "#1B(s1p#HEIGHTv0s0b31402T"},
        {"Line Printer", 400, 0, "#1B(s0p16.67h8.5v0s0b0T"},
    };
    for (const Wanted& w : wanted) {
        // The test function captures nothing, so the wanted row reaches it through the void
        // pointer. key lives on the stack, which is enough because the search is over before the
        // loop body ends.
        struct Key {
            const Wanted* w;
        } key{&w};
        const GDeviceFontDescription* found = nullptr;
        const int hit = resident->findDescription(
            [](const GDeviceFontDescription& d, void* k) -> int {
                const Wanted& x = *static_cast<Key*>(k)->w;
                return d.faceName() == x.face && d.weight() == x.weight && d.italic() == x.italic;
            },
            &key, &found);
        // ASSERT and not EXPECT: without a match found stays null, and the next line would read
        // through it.
        ASSERT_EQ(hit, 1) << w.face;
        EXPECT_EQ(text(&found->selectionString()), w.selection);
    }
}

}  // namespace

namespace {

// The model tool refuses font-list statements it cannot build, with the
// line in its reason.
TEST(ModelFontListTest, BadFontListStatementsAreRefused) {
    std::string text, error;
    ASSERT_TRUE(qvtest::readModelText(text, error)) << error;
    // The anchor includes the line end, so text inserted right behind it becomes the first
    // statement of the block. The bad lines bring their own line end and leave the following
    // statement whole.
    const std::string anchor = "fonts 415 {\n";
    const std::size_t at = text.find(anchor);
    ASSERT_NE(at, std::string::npos);
    const char* const bad[] = {
        "font \"Face\" \"#1B(s3T\" 400 0 1 0 3\n",          // no primary symbol set
        "font \"Face\" 400 0 1 0 3 4 4\n",                   // no selection string
        "font \"Face\" \"#1B(s3T\" 400 2 1 0 3 4 4\n",      // italic is 0 or 1
        "font \"Face\" \"#1B(s3T\" 400 0 1 0 70000 4 4\n",  // a font code is 16-bit
        "code 70000 \"#1B(s70000T\"\n",
        "symbol-set 4\n",
        "typeface 4 \"x\"\n",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        // The bad line goes into a fresh copy of the working model text, so that nothing else can
        // be the cause of a refusal.
        std::string changed = text;
        changed.insert(at + anchor.size(), line);
        qvmodel::Description description;
        std::string reason;
        // A statement may be turned down while parsing or while building, and both count as
        // refused. Only one that gets as far as building has its reason checked.
        if (!qvmodel::parseDescription(changed, description, reason)) continue;
        qvmodel::BuiltModel model;
        EXPECT_FALSE(qvmodel::buildModel(description, model, reason));
        // rfind from position 0 can match only at the start, so this asks whether the reason
        // begins with "line ".
        EXPECT_EQ(reason.rfind("line ", 0), 0u) << reason;
    }
    // Outside a "fonts" block nothing is a font list.
    std::string changed = text;
    // One character less than the anchor is replaced, which keeps the line end after the brace.
    changed.replace(at, anchor.size() - 1, "list 415 {");
    qvmodel::Description description;
    std::string reason;
    // The parser accepts the renamed block, so the refusal has to come from the building step,
    // which finds font statements where no font list is being made.
    ASSERT_TRUE(qvmodel::parseDescription(changed, description, reason)) << reason;
    qvmodel::BuiltModel model;
    EXPECT_FALSE(qvmodel::buildModel(description, model, reason));
}

}  // namespace

}  // namespace qvt_device_font_list_test
