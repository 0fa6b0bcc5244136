// The settings codec: byte fixtures of every record kind in both modes
// (written exactly so, and read back), the reading rules one row each
// against a template with every kind and rule id, the top containers of
// font lists, associations and resource mappings, and what bad input and
// over-long lengths get.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classlib/persist.h"
#include "fonts/device_font_list.h"
#include "framework/association_list.h"
#include "framework/configuration.h"
#include "framework/form_to_tray_association.h"
#include "framework/option_composite.h"
#include "framework/persistent_association.h"
#include "framework/resource_mapping.h"
#include "framework/selection_string.h"
#include "settings_codec_support.h"

using namespace codectest;

namespace {

using Owned = std::unique_ptr<GObject, void (*)(GObject*)>;
// Ties a tree to releaseObject, so a failed ASSERT that leaves the test early still frees it. A
// null result of decode is fine here, because unique_ptr does not call its deleter for null.
Owned own(GObject* o) { return Owned(o, [](GObject* p) { framework::releaseObject(p); }); }

// Gives -999 for a null tree, for an id that is not found and for an object that is not a
// GValueAttribute. A result of -999 therefore does not prove absence: the device group's 315 is a
// string that is present and still gives -999. Use child() to test for presence.
int16_t valueOf(GObject* tree, uint32_t id) {
    auto* v = dynamic_cast<GValueAttribute*>(tree ? tree->findById(id) : nullptr);
    return v ? v->value() : int16_t{-999};
}

// A composite 1101 (the group that takes any child) holding one object.
GAttributeComposite* openGroupWith(GObject* child) {
    // The id matters: the fixtures' ids, such as 42 or 77, are not in the template, and this group
    // lets such leaves through when the stream is read back.
    auto* group = new GAttributeComposite(kOpen);
    group->insert(child);
    return group;
}

// One object and the bytes it must turn into. The record covers the child alone; the test adds the
// signature and the enclosing open group.
struct Fixture {
    const char* name;
    // Called once per mode and must build a new object each time, since the tree of each pass
    // takes the object in and is released at the end of it.
    std::function<GObject*()> make;
    // The child's record bytes in the mode.
    std::function<Bytes(int mode)> record;
    // Nested subtrees read back only where the template knows their id
    // (the reading rules cover them); here they end the open group.
    bool readsBack = true;
};

// The arguments of assign are tray, form and code, while the record stores tray, code and form. So
// assign(1, 23, 26) is written as 1, 26, 23.
GFormToTrayDatabase* database() {
    auto* d = new GFormToTrayDatabase(77);
    d->assign(1, 23, 26);
    d->assign(2, 1, 2);
    return d;
}

// Values 0 to 20 fold into the tag as 110 + v, so 20 is tag 130 and 21 needs tag 3 with 16 bits.
// Tags 3, 7 and 110 to 130 go straight to the id; the other records put a version 1 before it. The
// range is built as minimum 0, maximum 10 but stored maximum first. A string's length counts its
// terminator, 4 for "abc", whereas the texts inside display strings and media sizes have a 32-bit
// length and no terminator.
const Fixture kFixtures[] = {
    {"value 0 takes the tag alone", [] { return new GValueAttribute(0, 42); },
     [](int m) { return Bytes(B(m).u8(110).vi(42)); }},
    {"value 20 is tag 130", [] { return new GValueAttribute(20, 42); },
     [](int m) { return Bytes(B(m).u8(130).vi(42)); }},
    {"value 21 is tag 3", [] { return new GValueAttribute(21, 42); },
     [](int m) { return Bytes(B(m).u8(3).vi(42).u16(21)); }},
    {"value -1 is tag 3", [] { return new GValueAttribute(-1, 42); },
     [](int m) { return Bytes(B(m).u8(3).vi(42).u16(0xFFFF)); }},
    {"range max min step value", [] { return new GRangeAttribute(0, 10, 1, 5, 43); },
     [](int m) { return Bytes(B(m).u8(5).vi(1).vi(43).u16(10).u16(0).u16(1).u16(5)); }},
    {"string abc", [] { return new GStringAttribute("abc", 44); },
     [](int m) { return Bytes(B(m).u8(7).vi(44).u16(4).u8('a').u8('b').u8('c').u8(0)); }},
    {"empty string", [] { return new GStringAttribute("", 44); },
     [](int m) { return Bytes(B(m).u8(7).vi(44).u16(1).u8(0)); }},
    {"colour smart", [] { return new GColorSmartAttribute(45, 1, 2, 3, 4, 5, 6); },
     [](int m) { return Bytes(B(m).u8(4).vi(1).vi(45).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6)); }},
    {"display string", [] { return new GDisplayStringAttribute(46, 300, "Tray 1", "Upper"); },
     [](int m) { return Bytes(B(m).u8(6).vi(1).vi(46).text("Tray 1").u16(300).text("Upper")); }},
    {"custom media size",
     [] {
         auto* c = new GCustomMediaSize(16385, "Card", 2, 0, 0, 47);
         c->setExtent(5000, 7000);
         return c;
     },
     [](int m) { return Bytes(B(m).u8(11).vi(1).vi(47).u16(16385).text("Card").u16(2).u32(5000).u32(7000)); }},
    {"form-to-tray database", [] { return database(); },
     [](int m) {
         // The default code and form are read from a fresh database instead of being spelled out,
         // so the fixture follows the class if its defaults change. The record has no length
         // field; its associations, tag 10 with id 0, run up to the end byte.
         GFormToTrayDatabase defaults;
         return Bytes(B(m).u8(8).vi(1).vi(77).u16(static_cast<uint16_t>(defaults.defaultCode()))
                          .u16(static_cast<uint16_t>(defaults.defaultForm()))
                          .u8(10).vi(1).vi(0).u16(1).u16(26).u16(23)
                          .u8(10).vi(1).vi(0).u16(2).u16(2).u16(1)
                          .u8(0));
     }},
    {"nested state",
     [] {
         // Tag 2 marks a state. Its one child, value 7, is tag 117. The template does not know id
         // 48, so on reading the subtree ends the open group, which comes back empty.
         auto* s = new GState(48);
         s->insert(new GValueAttribute(7, 1));
         return s;
     },
     [](int m) { return Bytes(B(m).container(2, 48, B(m).u8(117).vi(1))); }, false},
    {"nested enumeration",
     [] {
         // Tag 9 marks an enumeration, whose choices are written like the children of a composite.
         // Id 49 is unknown to the template, so it too ends the open group on reading.
         auto* e = new GEnumAttribute(49);
         e->insert(new GStringAttribute("A4", 1));
         e->insert(new GStringAttribute("Letter", 2));
         return e;
     },
     [](int m) { return Bytes(B(m).container(9, 49, B(m).string(1, "A4").string(2, "Letter"))); }, false},
};

// gtest builds a new fixture for each test, so a codec is shared by the reads and writes of one
// test but not between tests.
class SettingsCodecTest : public ::testing::Test {
protected:
    GSettingsCodec codec;
    TestPrinter printer;
};

}  // namespace

// Each fixture goes through write, a byte comparison and read. The read is fed the written bytes,
// not the expected ones, so a wrong byte shows up in the comparison first.
TEST_F(SettingsCodecTest, EveryRecordKindHasItsBytesInBothModesAndReadsBack) {
    for (int mode : {kMode0, kMode1}) {
        for (const Fixture& f : kFixtures) {
            SCOPED_TRACE(std::string(f.name) + (mode == kMode0 ? " mode 0" : " mode 1"));
            auto tree = own(openGroupWith(f.make()));
            // Starts at 0 so that the 1 below has to come from the write.
            int32_t result = 0;
            const Bytes written = encode(codec, tree.get(), mode, &result);
            EXPECT_EQ(result, 1);
            // An outside group with the same length rule as the codec: L is the size of the
            // children plus 4. Value 0 in mode 0 takes 3 bytes, so its group has L = 7.
            const Bytes expected = B(mode).signature().container(1, kOpen, f.record(mode));
            EXPECT_EQ(written, expected);
            auto back = own(decode(codec, written, &printer, mode));
            // Holds for the nested fixtures as well: a subtree that ends its parent does not make
            // the parent fail.
            ASSERT_TRUE(back);
            if (f.readsBack)
                EXPECT_TRUE(back->equals(*tree));
            else
                EXPECT_EQ(back->entries(), 0u);
        }
    }
}

TEST_F(SettingsCodecTest, ContainerLengthAndIdWidthsAreExact) {
    // An empty composite in mode 0: tag, V, I, L = 4, end byte.
    GAttributeComposite empty(9);
    const Bytes sig = B(kMode0).signature();
    Bytes want = sig;
    // Read in order: tag 1, version 1, id 9, length 4, end byte 0, with the low byte first in each
    // 16-bit field.
    want.insert(want.end(), {1, 1, 0, 9, 0, 4, 0, 0});
    EXPECT_EQ(encode(codec, &empty, kMode0), want);
    want = sig;
    // Version and id grow to 4 bytes each in mode 1; the length stays at 2 bytes and still reads
    // 4, so it does not depend on the header's width.
    want.insert(want.end(), {1, 1, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0});
    EXPECT_EQ(encode(codec, &empty, kMode1), want);

    // In mode 0 an id keeps its low 16 bits: 0x40000019 comes back as 25.
    auto tree = own(openGroupWith(new GValueAttribute(3, 0x40000019)));
    const Bytes compact = encode(codec, tree.get(), kMode0);
    auto back = own(decode(codec, compact, &printer, kMode0));
    ASSERT_TRUE(back);
    EXPECT_EQ(valueOf(back.get(), 25), 3);
    // The full id is gone after a mode 0 round trip, so code that looks for 0x40000019 must use
    // mode 1, as the next lines show.
    EXPECT_EQ(valueOf(back.get(), 0x40000019), -999);
    back = own(decode(codec, encode(codec, tree.get(), kMode1), &printer, kMode1));
    EXPECT_EQ(valueOf(back.get(), 0x40000019), 3);
}

TEST_F(SettingsCodecTest, WhatCannotBeWrittenFails) {
    // A top object of another kind: the signature alone, result 0.
    GConfiguration configuration(5);
    // Set to 1 so that the 0 below has to come from the failed write. The calls that follow
    // alternate between expected 0 and 1 for the same reason.
    int32_t result = 1;
    EXPECT_EQ(encode(codec, &configuration, kMode0, &result), Bytes(B(kMode0).signature()));
    EXPECT_EQ(result, 0);
    // Null writes the signature, result 1; another mode writes nothing.
    EXPECT_EQ(encode(codec, nullptr, kMode1, &result), Bytes(B(kMode1).signature()));
    EXPECT_EQ(result, 1);
    // The mode is refused before the signature goes out, which is why the buffer is empty here but
    // not for an object of the wrong kind in mode 0.
    EXPECT_TRUE(encode(codec, &configuration, 2, &result).empty());
    EXPECT_EQ(result, 0);

    // A child the codec has no record for ends the walk; the records opened
    // are still closed, and the result is 0.
    auto tree = own(openGroupWith(new GValueAttribute(1, 1)));
    // Placed between two good values to show where the walk stops: value 1 before it is kept,
    // value 2 after it is not written.
    tree->insert(new GOptMediaComposite(1, 2));  // no record form
    tree->insert(new GValueAttribute(2, 2));
    const Bytes bytes = encode(codec, tree.get(), kMode0, &result);
    EXPECT_EQ(result, 0);
    // The group is closed around the one finished child: tag 111 and a 2-byte id are 3 bytes, so L
    // is 7. The stream is well formed even though the result is 0, so callers must look at the
    // result and not at the bytes.
    EXPECT_EQ(bytes, Bytes(B(kMode0).signature().container(1, kOpen, B(kMode0).u8(111).vi(1))));
}

TEST_F(SettingsCodecTest, LengthsBeyondSixteenBitsFailTheWrite) {
    int32_t result = 1;
    // A text of 65535 characters needs n = 65536.
    auto longText = own(openGroupWith(new GStringAttribute(std::string(0xFFFF, 'x').c_str(), 5)));
    // The length counts the terminator, so 65535 characters need 65536, one more than 16 bits
    // hold.
    encode(codec, longText.get(), kMode1, &result);
    EXPECT_EQ(result, 0);
    // One character less gives n = 65535, which the string record can hold. The group around it
    // adds the record's header and its own 4, so its length is what overflows.
    auto fits = own(openGroupWith(new GStringAttribute(std::string(0xFFFE, 'x').c_str(), 5)));
    const Bytes fitting = encode(codec, fits.get(), kMode1, &result);
    EXPECT_EQ(result, 0) << "the text fits, its container does not";
    // A container of more than 65534 bytes: its length would wrap.
    auto big = own(new GAttributeComposite(kOpen));
    // The value 1000 lies outside 0 to 20 and so takes tag 3: 1 byte of tag, 2 of id, 2 of value.
    // 14000 of them are 70000 bytes, well past the limit.
    for (uint32_t i = 0; i < 14000; ++i) big->insert(new GValueAttribute(1000, i));  // 5 bytes each in mode 0
    const Bytes bytes = encode(codec, big.get(), kMode0, &result);
    EXPECT_EQ(result, 0);
    // Its length field reads 0: a reader takes it for damage, never for a shorter record.
    const std::size_t lengthAt = platform::kCodecSignatureLength + 5;
    ASSERT_GT(bytes.size(), lengthAt + 2);
    EXPECT_EQ(bytes[lengthAt], 0);
    EXPECT_EQ(bytes[lengthAt + 1], 0);
    // 13106 children of 5 bytes give the length 65534; one more does not fit.
    auto largest = own(new GAttributeComposite(kOpen));
    // The sum is 13106 * 5 + 4 = 65534. The child added below raises it to 65539, so the limit is
    // met from both sides.
    for (uint32_t i = 0; i < 13106; ++i) largest->insert(new GValueAttribute(1000, i));
    encode(codec, largest.get(), kMode0, &result);
    EXPECT_EQ(result, 1);
    largest->insert(new GValueAttribute(1000, 13106));
    encode(codec, largest.get(), kMode0, &result);
    EXPECT_EQ(result, 0);
}

// --- Reading rules ---------------------------------------------------------------------------

namespace {

// One reading rule: a stream built for the row's mode and a check on what decode returned. The
// check gets null when nothing was read, and it does not own the object.
struct RuleRow {
    const char* rule;
    int mode;
    std::function<Bytes(int mode)> stream;
    // Returns void because gtest's ASSERT macros need that. A failed ASSERT leaves this function
    // alone, so the remaining rows still run.
    std::function<void(GObject* result)> check;
};

// Puts the signature before a hand-built record, in the mode that the record's builder was given.
// The trailing underscore is needed because `signed` is a keyword.
Bytes signed_(const B& b) { return Bytes(B(b.mode()).signature().raw(b.bytes())); }

// Accepts a null tree, so lookups can be chained: if a group is missing, the search inside it
// gives null instead of crashing. findById also looks below the direct children, as the template
// test shows when it finds 380 from the top, so a hit may lie deeper than one level.
GObject* child(GObject* tree, uint32_t id) { return tree ? tree->findById(id) : nullptr; }

// The rows read against the template made from testDefaults(). Its job group has five children:
// copies 1, an empty title, scale 5, a colour smart attribute and a label. A count of 5 in a check
// therefore means that read children and defaults together fill the group once, without doubles.
const RuleRow kRules[] = {
    {"a known child of the right type is taken", kMode1,
     [](int m) { return signed_(B(m).container(1, kJob, B(m).value(kCopies, 4))); },
     [](GObject* r) {
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->isA(), classid::GAttributeComposite);
         EXPECT_EQ(valueOf(r, kCopies), 4);
     }},
    {"what the stream lacks comes from the template", kMode1,
     [](int m) { return signed_(B(m).container(1, kJob, B(m).value(kCopies, 4))); },
     [](GObject* r) {
         // The stream held the copies alone, so the scale's 5 can come from nowhere but the
         // template.
         auto* range = dynamic_cast<GRangeAttribute*>(child(r, kScale));
         ASSERT_NE(range, nullptr);
         EXPECT_EQ(range->value(), 5);
         EXPECT_NE(child(r, kSmart), nullptr);
         EXPECT_NE(child(r, kLabel), nullptr);
         EXPECT_EQ(r->entries(), 5u);
     }},
    {"a child of another type is dropped and the default takes its place", kMode0,
     [](int m) { return signed_(B(m).container(1, kJob, B(m).string(kCopies, "four"))); },
     [](GObject* r) {
         // The template has a value under this id and the stream offers a string. The type
         // decides, so copies goes back to its default of 1.
         EXPECT_EQ(valueOf(r, kCopies), 1);
         EXPECT_EQ(r->entries(), 5u);
     }},
    {"an unknown tag keeps what was read, skips the rest and fills in defaults", kMode0,
     [](int m) {
         // Tag 99 stands between the copies and two further children. The reader cannot tell how
         // long an unknown record is, so it leaves the whole group by way of the group's length.
         return signed_(B(m).container(1, kJob, B(m).value(kCopies, 9).u8(99).value(kScale, 3).string(kTitle, "x")));
     },
     [](GObject* r) {
         EXPECT_EQ(valueOf(r, kCopies), 9);
         // The title stays empty and not "x": the string came after the unknown tag and was
         // skipped, though its id and type were right.
         EXPECT_EQ(dynamic_cast<GStringAttribute*>(child(r, kTitle))->value(), RWCString(""));
         EXPECT_EQ(r->entries(), 5u);
     }},
    {"a subtree of an id the template does not know ends its parent", kMode1,
     [](int m) {
         return signed_(B(m).container(1, kRoot,
                                       B(m).value(kBin, 3).container(1, 4242, B(m).value(1, 1)).value(kMediaTypes, 0)));
     },
     [](GObject* r) {
         // The bin came before the unknown subtree and is kept as 3. What followed it is not read,
         // so the media types group is the template's.
         EXPECT_EQ(valueOf(r, kBin), 3);
         EXPECT_EQ(child(r, 4242), nullptr);
         EXPECT_NE(child(r, kMediaTypes), nullptr) << "the default group";
     }},
    {"a top record of an unknown id reads as nothing", kMode1,
     [](int m) { return signed_(B(m).container(1, 4242, {})); }, [](GObject* r) { EXPECT_EQ(r, nullptr); }},
    {"a top record of an unknown tag reads as nothing", kMode1,
     [](int m) { return signed_(B(m).container(13, kJob, {})); }, [](GObject* r) { EXPECT_EQ(r, nullptr); }},
    {"subtree 63 takes nothing from the stream", kMode1,
     [](int m) { return signed_(B(m).container(1, kClosed, B(m).value(64, 9).value(kAlwaysAccepted, 1))); },
     [](GObject* r) {
         // The template's 4 wins over the 9 in the stream. The count of 1 shows that even
         // 0x40000018, which other groups accept, is not taken here.
         EXPECT_EQ(valueOf(r, 64), 4);
         EXPECT_EQ(r->entries(), 1u);
     }},
    {"mode 0 takes 365, 366, 368 and 283 of the root from the template", kMode0,
     [](int m) {
         return signed_(B(m).container(
             1, kRoot,
             B(m).container(1, kDevice, B(m).value(213, 7)).container(1, kFontGroup, B(m).value(284, 8)).value(kBin, 2)));
     },
     [](GObject* r) {
         // Both groups are read past and replaced, giving 1 and 3 instead of 7 and 8. The bin
         // behind them still reads as 2, so passing over them must leave the reader exactly at the
         // next record.
         EXPECT_EQ(valueOf(child(r, kDevice), 213), 1);
         EXPECT_EQ(valueOf(child(r, kFontGroup), 284), 3);
         EXPECT_EQ(valueOf(r, kBin), 2);
     }},
    {"mode 1 takes them from the stream", kMode1,
     [](int m) {
         return signed_(B(m).container(
             1, kRoot,
             B(m).container(1, kDevice, B(m).value(213, 7)).container(1, kFontGroup, B(m).value(284, 8)).value(kBin, 2)));
     },
     [](GObject* r) {
         // Same stream layout as in the row before, now with the opposite outcome: 213 is the
         // stream's 7. The stream's group lacks 315, which is filled in from the device group of
         // the template.
         EXPECT_EQ(valueOf(child(r, kDevice), 213), 7);
         EXPECT_EQ(valueOf(child(r, kDevice), 315), -999);
         EXPECT_NE(child(child(r, kDevice), 315), nullptr) << "the device group's own defaults";
         EXPECT_EQ(valueOf(child(r, kFontGroup), 284), 8);
     }},
    {"380 is never a default", kMode1,
     [](int m) { return signed_(B(m).container(1, kJobProfiles, {})); },
     [](GObject* r) {
         // The template does hold a 380, yet an empty list stays empty: filling it in would give a
         // job profile list an entry that the stream did not have.
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->entries(), 0u);
     }},
    {"380 from the stream is taken with its own defaults", kMode1,
     [](int m) {
         // The subtree brings 390 alone. The other 16 settings come from the template's 380, which
         // makes 17, the length of the order table in the template test.
         return signed_(B(m).container(1, kJobProfiles, B(m).container(1, kTextSettings, B(m).value(390, 12))));
     },
     [](GObject* r) {
         GObject* text = child(r, kTextSettings);
         ASSERT_NE(text, nullptr);
         EXPECT_EQ(valueOf(text, 390), 12);
         EXPECT_EQ(valueOf(text, 1112), 0);
         EXPECT_EQ(dynamic_cast<GStringAttribute*>(child(text, 386))->value(), RWCString("Arial"));
         EXPECT_EQ(text->entries(), 17u);
     }},
    {"the user form slot 0x40000019 is never a default", kMode1,
     [](int m) { return signed_(B(m).container(1, kUserForms, {})); },
     [](GObject* r) { EXPECT_EQ(r->entries(), 0u); }},
    {"the user form slot from the stream is taken", kMode1,
     [](int m) {
         // Mode 1 is needed because mode 0 would cut the id 0x40000019 down to 25. The record is a
         // custom media size: paper id 1, the text "A", a 16-bit 0 and the two extents.
         return signed_(
             B(m).container(1, kUserForms, B(m).u8(11).vi(1).vi(kUserFormSlot).u16(1).text("A").u16(0).u32(1).u32(2)));
     },
     [](GObject* r) { EXPECT_NE(child(r, kUserFormSlot), nullptr); }},
    {"0x40000018 is taken anywhere", kMode1,
     [](int m) { return signed_(B(m).container(1, kJob, B(m).value(kAlwaysAccepted, 3))); },
     [](GObject* r) { EXPECT_EQ(valueOf(r, kAlwaysAccepted), 3); }},
    {"701 takes texts of any id, nothing else", kMode1,
     [](int m) { return signed_(B(m).container(1, kMediaTypes, B(m).string(5, "Bond").value(6, 1))); },
     [](GObject* r) {
         // The string passes although the template's group is empty and knows no id 5; the value
         // beside it is refused for its kind.
         EXPECT_NE(child(r, 5), nullptr);
         EXPECT_EQ(child(r, 6), nullptr);
     }},
    {"314 takes texts of any id", kMode0,
     [](int m) { return signed_(B(m).container(1, kTextList, B(m).string(9, "Arial"))); },
     [](GObject* r) { EXPECT_NE(child(r, 9), nullptr); }},
    {"1101 takes anything", kMode0,
     [](int m) { return signed_(B(m).container(1, kOpen, B(m).value(1, 1).string(2, "b"))); },
     [](GObject* r) { EXPECT_EQ(r->entries(), 2u); }},
    {"a child with id 1101 is taken anywhere", kMode1,
     [](int m) { return signed_(B(m).container(1, kJob, B(m).value(kOpen, 2))); },
     [](GObject* r) { EXPECT_EQ(valueOf(r, kOpen), 2); }},
    {"a state record gives a state; an enumeration takes its choices", kMode1,
     [](int m) {
         // Two subtrees the template knows, so in contrast to the nested fixtures both are read.
         // The state's record is tag 2, the enumeration's tag 9.
         return signed_(B(m).container(1, kRoot,
                                       B(m).container(2, kDocument, B(m).value(265, 90))
                                           .container(9, kPaperEnum, B(m).value(2, 23))));
     },
     [](GObject* r) {
         // The enumeration ends with two choices: 2 from the stream and 1 filled in behind it.
         // Since the stream's choice is first in the list, the selection is 2 although the
         // template lists 1 first.
         GObject* document = child(r, kDocument);
         ASSERT_NE(document, nullptr);
         EXPECT_EQ(document->isA(), classid::GState);
         EXPECT_EQ(valueOf(document, 265), 90);
         auto* paper = dynamic_cast<GEnumAttribute*>(child(r, kPaperEnum));
         ASSERT_NE(paper, nullptr);
         EXPECT_EQ(paper->entries(), 2u);
         EXPECT_EQ(paper->selection()->id(), 2u) << "the stream's choice came first";
     }},
    {"a record of another version yields nothing and ends its parent", kMode0,
     [](int m) {
         // The colour record has version 2. Without a known layout its end cannot be found, so the
         // title behind it is not read either.
         return signed_(B(m).container(1, kJob, B(m).value(kCopies, 6).u8(4).vi(2).vi(kSmart).value(kTitle, 1)));
     },
     [](GObject* r) {
         EXPECT_EQ(valueOf(r, kCopies), 6);
         auto* smart = dynamic_cast<GColorSmartAttribute*>(child(r, kSmart));
         ASSERT_NE(smart, nullptr);
         // Equal to a newly built attribute, so it is the default that fills the gap and not a
         // half-read record.
         EXPECT_TRUE(smart->sameSettings(GColorSmartAttribute(kSmart)));
     }},
    {"a length behind the reader fails the record", kMode0,
     [](int m) {
         // In mode 0 the length sits at byte 5 of the record, after 1 byte of tag, 2 of version
         // and 2 of id. Tag 99 inside the group is what makes the reader turn to that length.
         Bytes inner = B(m).container(1, kJob, B(m).value(kCopies, 6).u8(99));
         inner[1 + 2 + 2] = 1;  // L = 1: the record would end before it began
         inner[1 + 2 + 2 + 1] = 0;
         return signed_(B(m).container(1, kRoot, B(m).raw(inner).value(kBin, 3)));
     },
     [](GObject* r) {
         ASSERT_NE(r, nullptr);
         // Copies was read as 6 before the bad length came up, but a failed record is dropped as a
         // whole. Compare the unknown tag under a good length, where the values read so far are
         // kept.
         EXPECT_EQ(valueOf(child(r, kJob), kCopies), 1) << "the failed record gave way to the default";
         EXPECT_EQ(valueOf(r, kBin), 1) << "the parent skipped the rest";
     }},
    {"a stream cut inside a subtree ends every open record with what was read", kMode1,
     [](int m) {
         Bytes b = B(m).container(1, kRoot, B(m).value(kBin, 3).container(1, kJob, B(m).value(kCopies, 6).value(kScale, 1)));
         // The last value is 1 of scale, one tag byte and a 4-byte id in mode 1; with the two end
         // bytes that makes 7. The lengths already written still promise the full size.
         b.resize(b.size() - 7);  // the last value and both end bytes
         return signed_(B(m).raw(b));
     },
     [](GObject* r) {
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(valueOf(r, kBin), 3);
         // In contrast to a bad length, the end of the stream fails nothing: the inner group keeps
         // its 6 and is still taken by the outer one.
         EXPECT_EQ(valueOf(child(r, kJob), kCopies), 6);
         EXPECT_NE(child(r, kMediaTypes), nullptr);
     }},
    {"a string of n = 0 is empty and reads nothing more", kMode0,
     [](int m) { return signed_(B(m).container(1, kOpen, B(m).u8(7).vi(5).u16(0).value(6, 1))); },
     [](GObject* r) {
         auto* text = dynamic_cast<GStringAttribute*>(child(r, 5));
         ASSERT_NE(text, nullptr);
         // The record has no terminator at all. Had the reader consumed one byte too many, it
         // would have eaten the tag of value 6 and the next check would fail.
         EXPECT_TRUE(text->value().isNull());
         EXPECT_EQ(valueOf(r, 6), 1);
     }},
    {"a string of n = 1 is empty and its terminator is read", kMode1,
     [](int m) { return signed_(B(m).container(1, kOpen, B(m).u8(7).vi(5).u16(1).u8(0).value(6, 1))); },
     [](GObject* r) {
         // If the terminator were left unread, its 0 would be taken for the group's end byte and
         // value 6 would be lost.
         EXPECT_NE(child(r, 5), nullptr);
         EXPECT_EQ(valueOf(r, 6), 1);
     }},
    {"a form-to-tray database keeps its own defaults and assigns version-1 associations", kMode1,
     [](int m) {
         // The stream carries 5 and 6 as the default code and form. The first association is
         // version 1; the second has tag 33 and version 2, and must still be read to its end so
         // that the end byte and value 7 are found in place.
         return signed_(B(m).container(1, kOpen,
                                       B(m).u8(8).vi(1).vi(kForms).u16(5).u16(6)
                                           .u8(10).vi(1).vi(9).u16(1).u16(26).u16(23)
                                           .u8(33).vi(2).vi(9).u16(2).u16(2).u16(1)
                                           .u8(0)
                                           .value(7, 1)));
     },
     [](GObject* r) {
         auto* database = dynamic_cast<GFormToTrayDatabase*>(child(r, kForms));
         ASSERT_NE(database, nullptr);
         GFormToTrayDatabase fresh;
         // Compared with a fresh database: the 5 and 6 from the stream are read but not stored.
         EXPECT_EQ(database->defaultCode(), fresh.defaultCode());
         EXPECT_EQ(database->defaultForm(), fresh.defaultForm());
         // The association holds tray 1, code 26, form 23 in that order, the reverse of assign's
         // last two arguments.
         EXPECT_EQ(database->formForTray(1), 23);
         EXPECT_EQ(database->codeForTray(1), 26);
         EXPECT_EQ(database->hasTray(2), 0) << "another version is not assigned";
         EXPECT_EQ(valueOf(r, 7), 1);
     }},
};

}  // namespace

TEST_F(SettingsCodecTest, ReadingRules) {
    for (const RuleRow& row : kRules) {
        SCOPED_TRACE(row.rule);
        // One codec and one printer serve the whole table, in changing modes, so a row that upset
        // the codec's state would show up in the rows after it.
        auto result = own(decode(codec, row.stream(row.mode), &printer, row.mode));
        row.check(result.get());
    }
}

TEST_F(SettingsCodecTest, SignatureModeAndTemplateChecks) {
    const Bytes good = B(kMode0).signature().container(1, kOpen, B(kMode0).value(1, 1));
    auto back = own(decode(codec, good, &printer, kMode0));
    EXPECT_TRUE(back);
    Bytes bad = good;
    // Changes one byte of the signature and nothing else, so the refusal cannot come from the
    // record.
    bad[4] = 0x72;
    EXPECT_EQ(decode(codec, bad, &printer, kMode0), nullptr);
    EXPECT_EQ(decode(codec, Bytes(good.begin(), good.begin() + 19), &printer, kMode0), nullptr);
    // The bytes are good and were read above, so it is the mode number alone that makes these two
    // calls return null.
    EXPECT_EQ(decode(codec, good, &printer, 2), nullptr);
    EXPECT_EQ(decode(codec, good, &printer, -1), nullptr);
    // Without printer data the template has no settings root, only the open group.
    back = own(decode(codec, good, nullptr, kMode0));
    EXPECT_TRUE(back);
    // The same null printer reads the open group and refuses the root: with no root in the
    // template, this id is as unknown as 4242 in the reading rules.
    EXPECT_EQ(decode(codec, B(kMode0).signature().container(1, kRoot, {}), nullptr, kMode0), nullptr);
}

TEST_F(SettingsCodecTest, EachReadUsesTheTemplateOfItsOwnPrinter) {
    // Two printers served by one codec: each read fills in its own defaults.
    TestPrinter other([] {
        auto* root = testDefaults();
        static_cast<GValueAttribute*>(root->findById(kBin))->setValue(9);
        return root;
    });
    // An empty root, so each value checked below is a default and tells which printer's template
    // was used.
    const Bytes stream = B(kMode1).signature().container(1, kRoot, {});
    auto first = own(decode(codec, stream, &printer, kMode1));
    auto second = own(decode(codec, stream, &other, kMode1));
    // The first printer again, after the second one: a codec that held on to the template of its
    // last or first read would fail at one of the three checks.
    auto third = own(decode(codec, stream, &printer, kMode1));
    EXPECT_EQ(valueOf(first.get(), kBin), 1);
    EXPECT_EQ(valueOf(second.get(), kBin), 9);
    EXPECT_EQ(valueOf(third.get(), kBin), 1);
}

TEST_F(SettingsCodecTest, TheTemplateHoldsTheFixedAdditions) {
    // The caller owns the template, so it is wrapped like a decoded tree.
    auto templ = own(GSettingsCodec::buildTemplate(&printer));
    ASSERT_TRUE(templ);
    EXPECT_EQ(templ->id(), 0u);
    // The settings root of the printer data and the empty open group. Their order is fixed by the
    // two at() checks.
    ASSERT_EQ(templ->entries(), 2u) << "no printer configuration: no 0x4000005C";
    auto* root = static_cast<GAttributeComposite*>(templ.get());
    EXPECT_EQ(root->at(0)->id(), kRoot);
    EXPECT_EQ(root->at(1)->id(), kOpen);
    EXPECT_EQ(root->at(1)->entries(), 0u);
    GObject* text = templ->findById(kTextSettings);
    ASSERT_NE(text, nullptr);
    // The order is part of the check and is not ascending: 403 stands between 397 and 398. The
    // length of this table is also the 17 that the reading rule for 380 counts.
    const uint32_t order[] = {384, 385, 386, 387, 388, 389, 390, 392, 393, 394, 396, 397, 403, 398, 399, 400, 1112};
    ASSERT_EQ(text->entries(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(static_cast<GAttributeComposite*>(text)->at(static_cast<uint32_t>(i))->id(), order[i]);
    // The 20 that a text setting gets when the stream does not name 390; the test of the job's
    // choice relies on it.
    EXPECT_EQ(valueOf(text, 390), 20);
    auto* slot = dynamic_cast<GCustomMediaSize*>(templ->findById(kUserFormSlot));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->paperId(), 0);
}

// A job's choice of one of the printer's named text settings (its
// watermark, group 379 of the job settings) where the printer's defaults
// hold the choice alone: read back, it keeps the name it chooses by and the
// chosen settings, and what the stream lacks of them takes the stream's
// defaults (an empty text, "Arial", 20 points, 0).
TEST_F(SettingsCodecTest, AJobsChoiceOfNamedTextSettingsKeepsTheNameAndTheSettings) {
    // Static, so the lambda below can use it without a capture.
    static constexpr uint32_t kChoice = 379;
    // A printer whose job group holds the choice with just 381 and 382. The name, the text and the
    // other settings are missing from its defaults, so the reader has to accept them on another
    // ground than the printer's own tree.
    TestPrinter choosing([] {
        auto* root = testDefaults();
        auto* choice = new GAttributeComposite(kChoice);
        choice->insert(new GValueAttribute(1, 381));
        choice->insert(new GValueAttribute(2, 382));
        root->findById(kJob)->insert(choice);
        return root;
    });
    // Gives "(none)" when there is no string under the id, which keeps a missing setting apart
    // from one that is present and empty.
    auto text = [](GObject* group, uint32_t id) {
        auto* s = dynamic_cast<GStringAttribute*>(child(group, id));
        return s ? std::string(s->value().data()) : std::string("(none)");
    };
    for (int m : {kMode0, kMode1}) {
        SCOPED_TRACE(m);
        // 381 and 382 differ from the printer's 1 and 2, so a default cannot pass for a read
        // value. The other five ids are absent from the printer's group.
        const Bytes chosen = B(m).signature().container(
            1, kJob,
            B(m).container(1, kChoice,
                           B(m).value(381, 0).value(382, 1).string(383, "Confidential").string(385, "CONFIDENTIAL")
                               .value(390, 60).value(398, 255).value(403, 200)));
        auto read = own(decode(codec, chosen, &choosing, m));
        GObject* choice = child(read.get(), kChoice);
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(valueOf(choice, 381), 0);
        EXPECT_EQ(valueOf(choice, 382), 1);
        EXPECT_EQ(text(choice, 383), "Confidential");
        EXPECT_EQ(text(choice, 385), "CONFIDENTIAL");
        EXPECT_EQ(valueOf(choice, 390), 60);
        EXPECT_EQ(valueOf(choice, 398), 255);
        EXPECT_EQ(valueOf(choice, 403), 200);
        // Neither the stream nor the printer's group has 386, 388 or 1112; they come from the
        // fixed text settings that the template adds.
        EXPECT_EQ(text(choice, 386), "Arial");
        EXPECT_EQ(valueOf(choice, 388), 0);
        EXPECT_EQ(valueOf(choice, 1112), 0);
        // No choice: the printer's own, the rest at the defaults.
        auto none = own(decode(codec, B(m).signature().container(1, kJob, {}), &choosing, m));
        // The stream has no group 379 at all, so 381 is the printer's 1. The name is an empty
        // string and not "(none)": the filled-in group is completed too.
        EXPECT_EQ(valueOf(child(none.get(), kChoice), 381), 1);
        EXPECT_EQ(text(child(none.get(), kChoice), 383), "");
        EXPECT_EQ(valueOf(child(none.get(), kChoice), 390), 20);
    }
}

// --- Top containers --------------------------------------------------------------------------

TEST_F(SettingsCodecTest, MappingListsRoundTripAndRefuseDuplicates) {
    for (int m : {kMode0, kMode1}) {
        GResourceMappingList list(194);
        list.insertUnique(new GResourceMapping(0x11223344u, 7, -2));
        list.insertUnique(new GResourceMapping(5, 0x8001, 50));
        const Bytes bytes = encode(codec, &list, m);
        // Each mapping is tag 18, version 1, id 0, then external id, internal id and value, while
        // the constructor takes the value first. The internal id -2 is stored as 0xFFFE, and
        // 0x8001 must come back as a positive external id.
        EXPECT_EQ(bytes, Bytes(B(m).signature().container(
                             16, 194,
                             B(m).u8(18).vi(1).vi(0).u16(7).u16(0xFFFE).u32(0x11223344u)
                                 .u8(18).vi(1).vi(0).u16(0x8001).u16(50).u32(5))));
        auto back = own(decode(codec, bytes, &printer, m));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->equals(list));
        // A mapping with an internal id already present is refused.
        const Bytes duplicate = B(m).signature().container(
            16, 194, B(m).u8(18).vi(1).vi(0).u16(1).u16(50).u32(1).u8(18).vi(1).vi(0).u16(2).u16(50).u32(2));
        // Both mappings have internal id 50 but different external ids and values. The refusal
        // drops the second mapping alone; the list itself is still returned.
        back = own(decode(codec, duplicate, &printer, m));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->entries(), 1u);
    }
}

TEST_F(SettingsCodecTest, AssociationListsCarryEveryValueKind) {
    for (int m : {kMode0, kMode1}) {
        MAssociationList list(533);
        list.insert(new MPersistentAssociation(new GValueAttribute(1, 0), new GStringAttribute("Plain", 0)));
        list.insert(new MPersistentAssociation(new GValueAttribute(2, 0), new GValueAttribute(-7, 0)));
        list.insert(new MPersistentAssociation(new GValueAttribute(3, 0), new GSelectionString("Glossy", 3, 0)));
        list.insert(new MPersistentAssociation(new GValueAttribute(4, 0), new GRangeAttribute(1, 9, 2, 3, 0)));
        const Bytes bytes = encode(codec, &list, m);
        // Just the start of the record is fixed by hand: tag 15, version 1, id 533. The four value
        // kinds behind it are covered by the round trip below.
        Bytes head = B(m).signature().u8(15).vi(1).vi(533);
        ASSERT_GT(bytes.size(), head.size());
        EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
        auto back = own(decode(codec, bytes, &printer, m));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->equals(list));
        auto* read = static_cast<MAssociationList*>(back.get());
        // The key is compared by content, so a new GValueAttribute(3, 0) finds the entry. The cast
        // shows that the value came back as a selection string and not as a plain string.
        auto* selection = dynamic_cast<GSelectionString*>(read->findValue(GValueAttribute(3, 0)));
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(selection->value(), 3);
        // A second association with the same key replaces the first.
        const Bytes twice = B(m).signature().container(
            15, 533,
            B(m).u8(17).vi(1).vi(0).u16(1).u16(1).u16(5).u8(17).vi(1).vi(0).u16(1).u16(1).u16(6));
        // The two records share key 1 and end in 5 and 6. One entry with the value 6 must remain,
        // the reverse of mapping lists, where the earlier record wins.
        back = own(decode(codec, twice, &printer, m));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->entries(), 1u);
        auto* value = dynamic_cast<GValueAttribute*>(static_cast<MAssociationList*>(back.get())->findValue(GValueAttribute(1, 0)));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->value(), 6);
    }
}

TEST_F(SettingsCodecTest, FontListCompositesKeepTheirIdAndOnlyFontLists) {
    GDeviceFontListComposite lists;
    const Bytes empty = encode(codec, &lists, kMode0);
    // An empty composite still writes a full record: tag 12, version, id 414, length 4 and the end
    // byte.
    EXPECT_EQ(empty, Bytes(B(kMode0).signature().container(12, 414, {})));
    // Whatever id the record holds, the composite keeps 414.
    auto back = own(decode(codec, B(kMode1).signature().container(12, 99, {}), &printer, kMode1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isA(), classid::GDeviceFontListComposite);
    EXPECT_EQ(back->id(), 414u);
    // A child record holding another class than a font list is not taken.
    RWMemorySink sink;
    RWbostream out(sink);
    GValueAttribute stranger(1, 2);
    // Saves a plain value in the persistent stream form, which the child record below carries as
    // its body. The record is sound in itself; it is the class inside that does not fit.
    recursiveSaveOn(out, &stranger);
    back = own(decode(codec, B(kMode0).signature().container(12, 414, B(kMode0).u8(14).vi(3).raw(sink.bytes())),
                      &printer, kMode0));
    // A child that is not taken does not fail the container, which comes back empty.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries(), 0u);
    // Another version: nothing more is read for the child.
    back = own(decode(codec, B(kMode0).signature().container(12, 414, B(kMode0).u8(14).vi(2).u8(14).vi(2)), &printer,
                      kMode0));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries(), 0u);
    // A top container of another version reads as nothing.
    for (uint8_t tag : {12, 15, 16}) {
        // The length 4 and the end byte are right, so the version 2 is the cause. Inside a group
        // such a record would give way to a default; at the top there is no parent to supply one,
        // so the result is null.
        EXPECT_EQ(decode(codec, B(kMode0).signature().u8(tag).vi(2).vi(1).u16(4).u8(0), &printer, kMode0), nullptr);
    }
}

TEST_F(SettingsCodecTest, LeafRecordsOfAnotherVersionYieldNothing) {
    // Each ends its parent, which keeps what it read and its defaults.
    for (int m : {kMode0, kMode1}) {
        // The five leaf tags whose records carry a version. Each is given the id of the scale, so
        // a record that slipped through would compete with the range checked below.
        for (uint8_t tag : {4, 5, 6, 8, 11}) {
            SCOPED_TRACE(int(tag));
            const Bytes stream = B(m).signature().container(
                1, kJob, B(m).value(kCopies, 6).u8(tag).vi(2).vi(kScale).u16(1).u16(2).u16(3).u16(4).value(kTitle, 1));
            auto r = own(decode(codec, stream, &printer, m));
            ASSERT_TRUE(r);
            EXPECT_EQ(valueOf(r.get(), kCopies), 6);
            auto* range = dynamic_cast<GRangeAttribute*>(r->findById(kScale));
            ASSERT_NE(range, nullptr);
            // The numbers 1, 2, 3, 4 behind the id would fit a range record, which stores its
            // maximum first. A reader that ignored the version would thus give a maximum of 1 for
            // tag 5, where the default has 10.
            EXPECT_EQ(range->maximum(), 10);
            // Copies from the stream and four defaults. The title's record comes after the bad one
            // and is not read.
            EXPECT_EQ(r->entries(), 5u);
        }
    }
}
