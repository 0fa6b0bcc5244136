// Text strings and advance lists: construction over shared arrays, the
// conversions between encodings (code page 1252 checked against iconv),
// advances from widths and an angle, equality, and the stored forms with
// damaged records.
#include "fonts/char_id_allocator.h"
#include "fonts/shared_array.h"
#include "fonts/text_escapements.h"
#include "fonts/text_string.h"

#include <cstring>
#include <string>
#include <vector>

#include <iconv.h>

#include "classlib/factory.h"
#include "fonts_test_support.h"
#include "runtime/heap.h"
#include "winnt/os_factory_nt.h"
#include "platform/code_page_converter.h"

#include <gtest/gtest.h>

namespace {

using namespace fontstest;

// A record owning a copy of the values.
template <class T>
GSharedArray* ownedArray(const std::vector<T>& values) {
    GSharedArray* a = GSharedArray::allocate(static_cast<uint32_t>(values.size()), sizeof(T));
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes. The record is made either way, so no values means an array of zero elements and not a
    // null pointer.
    if (!values.empty()) std::memcpy(a->data(), values.data(), values.size() * sizeof(T));
    return a;
}

// The length is narrowed to 16 bits, so the text must stay below 65536 code units. The caller owns
// the result, and the tests hand it to a GObjectPtr.
GTextString* unicodeString(const std::u16string& text) {
    std::vector<uint16_t> codes(text.begin(), text.end());
    return new GTextString(ownedArray(codes), static_cast<uint16_t>(codes.size()), 2, fonts::kEncodingUnicode);
}

// The encoding is the caller's claim about the bytes and nothing here checks it. The tests mostly
// pass 4, which converts as code page 1252.
GTextString* byteString(const std::vector<uint8_t>& bytes, int32_t encoding) {
    return new GTextString(ownedArray(bytes), static_cast<uint16_t>(bytes.size()), 1, encoding);
}

// Reading goes through at(), so one-byte and two-byte strings give the same list. Comparing two
// lists checks length and codes together but says nothing of the element size, which needs its own
// check.
std::vector<uint32_t> codesOf(const GTextString& s) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < s.length(); ++i) out.push_back(s.at(i));
    return out;
}

// A missing array reads as 0 at each position, just like an array of zeros. Tests that must tell
// the two apart also look at the xAdvances() pointer.
std::vector<int> xOf(const GTextEscapements& e) {
    std::vector<int> out;
    for (uint32_t i = 0; i < e.count(); ++i) out.push_back(e.xAdvance(i));
    return out;
}
std::vector<int> yOf(const GTextEscapements& e) {
    std::vector<int> out;
    for (uint32_t i = 0; i < e.count(); ++i) out.push_back(e.yAdvance(i));
    return out;
}

// Conversions leave a shared converter instance behind. It is destroyed before the base class
// tears down, so that its memory does not outlive the test that caused it.
class TextStringTest : public HeapBalanceTest {
protected:
    void TearDown() override {
        GCodePageConverter::destroyInstance();
        HeapBalanceTest::TearDown();
    }
};

// Steps the id by one without looking at what is in use, which makes the ids handed out
// predictable for the conversion test. The cast wraps 65535 to 0.
class SkippingAllocator : public GCharIdAllocator {
public:
    void advance() override { setNextId(static_cast<uint16_t>(nextId() + 1)); }
};

// --- Strings ---------------------------------------------------------------------------------------

TEST_F(TextStringTest, AStringOverACallersArrayOwnsTheRecordButNotTheData) {
    // The codes lie on the stack and the record is told not to own them, while the string takes
    // over the record itself. The last code, 0xFFFF, shows that it is stored as an ordinary value
    // and does not end the text.
    uint16_t codes[3] = {0x41, 0x4E00, 0xFFFF};
    GTextString s(new GSharedArray(codes, 3, false), 3, 2, 16);
    EXPECT_EQ(s.data(), codes);
    EXPECT_EQ(codesOf(s), (std::vector<uint32_t>{0x41, 0x4E00, 0xFFFF}));
    EXPECT_EQ(s.at(3), 0) << "beyond the codes";
    // After this call the string no longer depends on the caller's array: the pointer changes and
    // the codes do not.
    ASSERT_TRUE(s.makePrivate());
    EXPECT_NE(s.data(), codes);
    EXPECT_EQ(codesOf(s), (std::vector<uint32_t>{0x41, 0x4E00, 0xFFFF}));
    // The copy has its own codes; other element sizes read as 0.
    GTextString copy(s);
    EXPECT_NE(copy.data(), s.data());
    EXPECT_TRUE(copy.equals(s));
    GTextString odd(nullptr, 2, 3, 16);
    EXPECT_EQ(odd.at(0), 0);
    EXPECT_EQ(odd.data(), nullptr);
    GTextString empty;
    EXPECT_EQ(empty.data(), nullptr);
    // A length beyond the record's elements reads zeros there.
    uint8_t two[2] = {7, 8};
    // The string claims five codes over a record of two, so at() has to respect the record's
    // element count as well as the string's own length.
    GTextString longer(new GSharedArray(two, 2, false), 5, 1, 4);
    EXPECT_EQ(codesOf(longer), (std::vector<uint32_t>{7, 8, 0, 0, 0}));
}

TEST_F(TextStringTest, Equality) {
    GObjectPtr a(unicodeString(u"ab"));
    GObjectPtr b(unicodeString(u"ab"));
    GObjectPtr c(unicodeString(u"ac"));
    // These are the same codes under the same encoding number as the first string, stored in one
    // byte each instead of two, so that the element size alone makes them unequal.
    GObjectPtr bytes(byteString({'a', 'b'}, 16));
    // A string without an array is compared from both sides, since either operand may be the one
    // whose data is null.
    GTextString noArray(nullptr, 2, 2, 16);
    // Both arrays exist but hold nothing. Two such strings are equal, unlike a filled string
    // against one with no array.
    GTextString emptyA(GSharedArray::allocate(0, 2), 0, 2, 16);
    GTextString emptyB(GSharedArray::allocate(0, 2), 0, 2, 16);
    EXPECT_TRUE(a->equals(*b));
    EXPECT_FALSE(a->equals(*c));
    EXPECT_FALSE(a->equals(*bytes)) << "element size differs";
    EXPECT_FALSE(a->equals(noArray));
    EXPECT_FALSE(noArray.equals(*a));
    EXPECT_TRUE(emptyA.equals(emptyB));
    // Encoding 16 is already the encoding of the source, so this is a plain copy, and a null
    // allocator is enough because no ids are handed out.
    GTextString otherEncoding(*static_cast<GTextString*>(a.get()), 16, nullptr);
    EXPECT_TRUE(otherEncoding.equals(*a));
}

TEST_F(TextStringTest, ConversionsToDownloadIdsAndWithoutACharacterSet) {
    GOSFactoryNT factory;
    SkippingAllocator ids;
    // U+4E00 occurs twice to show that a character keeps the id it was first given: it becomes
    // 256, U+4E01 becomes 257, and the second U+4E00 is 256 again. The other three characters
    // exist in code page 1252 and keep their Unicode values.
    GObjectPtr unicode(unicodeString(u"A\u4E00\u00E9\u4E01\u4E00\u2013"));
    const auto& u = static_cast<GTextString&>(*unicode);
    struct Case {
        const char* what;
        const GTextString& source;
        int32_t target;
        int32_t elementSize;
        std::vector<uint32_t> codes;
    };
    GObjectPtr latin(byteString({0x41, 0xE9}, 4));
    GObjectPtr glyphs(
        new GTextString(ownedArray(std::vector<uint16_t>{0x102, 0x304}), 2, 2, fonts::kEncodingGlyphIndices));
    const auto& l = static_cast<GTextString&>(*latin);
    const auto& g = static_cast<GTextString&>(*glyphs);
    // The cases share one allocator, and the expected 256 holds because no earlier case draws an
    // id from it. Where no conversion exists, the result keeps the source's length but becomes
    // one-byte zeros.
    const Case cases[] = {
        {"same encoding copies", u, 16, 2, {0x41, 0x4E00, 0xE9, 0x4E01, 0x4E00, 0x2013}},
        {"Unicode to ids", u, 2, 2, {0x41, 256, 0xE9, 257, 256, 0x2013}},
        {"8-bit codes to ids stay", l, 2, 1, {0x41, 0xE9}},
        {"glyph indices to Unicode", g, 16, 1, {0, 0}},
        {"anything to glyph indices", l, 1, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        GTextString converted(c.source, c.target, &ids);
        EXPECT_EQ(converted.encoding(), c.target) << c.what;
        EXPECT_EQ(converted.elementSize(), c.elementSize) << c.what;
        EXPECT_EQ(codesOf(converted), c.codes) << c.what;
    }
    // The allocator has moved on since the cases above, so the ids in this string are not
    // compared. What counts is that none of the three targets can turn ids back into characters:
    // six codes go in and six zero bytes come out.
    GTextString asIds(u, 2, &ids);
    for (int32_t target : {4, 16, 17}) {
        GTextString back(asIds, target, &ids);
        EXPECT_EQ(back.elementSize(), 1) << target;
        EXPECT_EQ(codesOf(back), std::vector<uint32_t>(6, 0)) << target;
    }
    // The source is a temporary that is gone after this statement, so the result cannot lean on
    // its array. An empty source that has an array gives a result with no array.
    GTextString empty(GTextString(GSharedArray::allocate(0, 2), 0, 2, 16), 4, &ids);
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.data(), nullptr);
}

// The bytes of code page 1252 and their Unicode characters, from iconv.
std::vector<std::pair<uint8_t, char16_t>> cp1252Table() {
    std::vector<std::pair<uint8_t, char16_t>> table;
    iconv_t cd = iconv_open("UTF-16LE", "CP1252");
    // A failed open returns an empty table, which the size check in the calling test turns into a
    // failure instead of a loop that compares nothing.
    if (cd == reinterpret_cast<iconv_t>(-1)) return table;
    for (int b = 1; b < 256; ++b) {
        // iconv moves the pointers and lowers the counts it is given, so all four are set up
        // afresh for each byte.
        char in[1] = {static_cast<char>(b)};
        char out[4] = {};
        char* ip = in;
        char* op = out;
        size_t il = 1;
        size_t ol = sizeof out;
        // Bytes without a character make iconv fail and are left out. Of the four output bytes
        // exactly two must remain, which means that one UTF-16 unit was written.
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 2) continue;
        // The low byte comes first in UTF-16LE. Byte 0x80 gives AC 20, which joins to 0x20AC; the
        // casts to uint8_t keep a negative char from spreading its sign over the upper bits.
        table.push_back({static_cast<uint8_t>(b),
                         static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8))});
    }
    iconv_close(cd);
    return table;
}

TEST_F(TextStringTest, CodePage1252BothWaysAgreesWithIconv) {
    GOSFactoryNT factory;
    const auto table = cp1252Table();
    // The table tries 255 bytes, 1 to 255, and code page 1252 leaves five of them unassigned,
    // which makes 250.
    ASSERT_GE(table.size(), 250u);
    std::u16string unicode;
    std::vector<uint8_t> bytes;
    for (const auto& [b, u] : table) {
        bytes.push_back(b);
        unicode.push_back(u);
    }
    // Both strings are built in table order, so one index names the same character in each, and
    // both directions can be checked against the same entry.
    GObjectPtr wide(unicodeString(unicode));
    GObjectPtr narrow(byteString(bytes, 4));
    GTextString toBytes(static_cast<GTextString&>(*wide), 4, nullptr);
    GTextString toWide(static_cast<GTextString&>(*narrow), 16, nullptr);
    ASSERT_EQ(toBytes.elementSize(), 1);
    ASSERT_EQ(toWide.elementSize(), 2);
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(toBytes.at(static_cast<uint32_t>(i)), table[i].first) << "U+" << std::hex << int(table[i].second);
        EXPECT_EQ(toWide.at(static_cast<uint32_t>(i)), table[i].second) << "byte " << std::hex << int(table[i].first);
    }
}

TEST_F(TextStringTest, UnicodeToADoubleByteSetGivesTwoByteCodes) {
    GOSFactoryNT factory;
    GObjectPtr wide(unicodeString(u"A\u3042"));
    // U+3042 is the byte pair 82 A0 in Shift-JIS and is kept as one code with the lead byte on
    // top. The element size holds for the whole string, so the single-byte A takes two bytes as
    // well.
    GTextString sjis(static_cast<GTextString&>(*wide), 17, nullptr);
    EXPECT_EQ(sjis.elementSize(), 2);
    EXPECT_EQ(codesOf(sjis), (std::vector<uint32_t>{0x41, 0x82A0}));
    // And back from a double-byte code page to Unicode through the low byte
    // only: the converter maps single bytes.
    GObjectPtr latin(byteString({0x80}, 4));
    GTextString euro(static_cast<GTextString&>(*latin), 16, nullptr);
    EXPECT_EQ(codesOf(euro), (std::vector<uint32_t>{0x20AC}));
}

// --- Advances -------------------------------------------------------------------------------------

TEST_F(TextStringTest, AdvancesFromWidthsAndAnAngle) {
    // The flags x and y say whether that array must exist, while xs and ys are the values read,
    // which are zeros for a missing array.
    struct Case {
        float angle;
        std::vector<int16_t> widths;
        bool x;
        bool y;
        std::vector<int> xs;
        std::vector<int> ys;
    };
    // Running positions are rounded, not single widths. At 30 degrees x reaches 86.6, 173.2 and
    // 259.8, rounded to 87, 173 and 260, so the steps are 87, 86 and 87. At -90 the sums -10 and
    // -22 plus one half truncate to -9 and -21; the steps -9 and -12 change sign to give 9 and 12.
    const Case cases[] = {
        {0, {10, 12}, true, false, {10, 12}, {0, 0}},
        {0, {0, 0}, true, false, {0, 0}, {0, 0}},  // kept although all zero
        {90, {10, 12}, false, true, {0, 0}, {-10, -12}},
        {180, {10, 12}, true, false, {-10, -12}, {0, 0}},
        {270, {10, 12}, false, true, {0, 0}, {10, 12}},
        {45, {10, 10}, true, true, {7, 7}, {-7, -7}},
        {90.0001f, {10, 12}, true, true, {0, 0}, {-10, -12}},
        // -90 is 270 but takes the general path; positions below zero are
        // truncated after adding one half, as the engine's conversion does.
        {-90, {10, 12}, true, true, {0, 0}, {9, 12}},
        {30, {100, 100, 100}, true, true, {87, 86, 87}, {-50, -50, -50}},
    };
    for (const Case& c : cases) {
        GTextEscapements e(ownedArray(c.widths), GReal(c.angle));
        EXPECT_EQ(e.count(), c.widths.size()) << c.angle;
        // The pointers separate what the values cannot: at 90 degrees there is no x array, while
        // at 90.0001 there is one, filled with zeros.
        EXPECT_EQ(e.xAdvances() != nullptr, c.x) << c.angle;
        EXPECT_EQ(e.yAdvances() != nullptr, c.y) << c.angle;
        EXPECT_EQ(xOf(e), c.xs) << c.angle;
        EXPECT_EQ(yOf(e), c.ys) << c.angle;
    }
    // A caller's array at 90 degrees is copied before it is negated.
    int16_t mine[2] = {3, 4};
    GTextEscapements turned(new GSharedArray(mine, 2, false), GReal(90));
    EXPECT_EQ(mine[0], 3);
    EXPECT_EQ(yOf(turned), (std::vector<int>{-3, -4}));
}

TEST_F(TextStringTest, SettingAnAdvanceWhereThereIsNoArray) {
    GTextEscapements e(nullptr, nullptr, 5);
    EXPECT_EQ(e.xAdvance(3), 0);
    EXPECT_EQ(e.xAdvances(), nullptr);
    // A missing array already reads as 0, so storing 0 succeeds without creating one. The first
    // other value, below, creates an array for all five positions with zeros around it.
    EXPECT_TRUE(e.setXAdvance(3, 0));
    EXPECT_EQ(e.xAdvances(), nullptr);
    EXPECT_TRUE(e.setXAdvance(3, 5));
    EXPECT_EQ(xOf(e), (std::vector<int>{0, 0, 0, 5, 0}));
    EXPECT_TRUE(e.setXAdvance(9, 5)) << "beyond the array: nothing stored";
    EXPECT_TRUE(e.setYAdvance(0, -1));
    EXPECT_EQ(yOf(e), (std::vector<int>{-1, 0, 0, 0, 0}));
    // A shared array is copied before it changes.
    int16_t mine[2] = {1, 2};
    GTextEscapements shared(new GSharedArray(mine, 2, false), nullptr, 2);
    shared.setXAdvance(1, 9);
    EXPECT_EQ(mine[1], 2);
    EXPECT_EQ(xOf(shared), (std::vector<int>{1, 9}));
}

TEST_F(TextStringTest, AdvanceEquality) {
    GTextEscapements a(ownedArray<int16_t>({1, 2}), nullptr, 2);
    GTextEscapements b(ownedArray<int16_t>({1, 2}), nullptr, 2);
    GTextEscapements c(ownedArray<int16_t>({1, 3}), nullptr, 2);
    // The y values read as 0 in this object and in the first one, but here the array is present,
    // and equality looks at presence too.
    GTextEscapements withY(ownedArray<int16_t>({1, 2}), ownedArray<int16_t>({0, 0}), 2);
    GTextEscapements emptyA(GSharedArray::allocate(0, 2), nullptr, 0);
    GTextEscapements emptyB(GSharedArray::allocate(0, 2), nullptr, 0);
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(c));
    EXPECT_FALSE(a.equals(withY)) << "a missing array against a present one";
    EXPECT_TRUE(emptyA.equals(emptyB));
    GTextEscapements copy(withY);
    EXPECT_TRUE(copy.equals(withY));
    EXPECT_NE(copy.xAdvances(), withY.xAdvances());
}

// --- Stored forms ----------------------------------------------------------------------------------

TEST_F(TextStringTest, StoredFormsRoundTripWithTheirSizes) {
    std::vector<GObjectPtr> objects;
    objects.emplace_back(unicodeString(u"Text \u4E00\uFFFF"));
    objects.emplace_back(byteString({0, 1, 0xFF, 'x'}, 4));
    objects.emplace_back(new GTextString(nullptr, 3, 7, 16));  // no codes for that size
    objects.emplace_back(new GTextString);
    objects.emplace_back(new GTextEscapements(ownedArray<int16_t>({-1, 2, 32767, -32768}), nullptr, 4));
    objects.emplace_back(new GTextEscapements(ownedArray<int16_t>({1, 2}), ownedArray<int16_t>({-3, 4}), 2));
    objects.emplace_back(new GTextEscapements(nullptr, ownedArray<int16_t>({5}), 1));
    objects.emplace_back(new GTextEscapements);
    const uint32_t root = GObject().binaryStoreSize();
    // Each size is the base object's, measured above, plus 14 bytes of fixed fields plus the data.
    // The first text has seven two-byte codes, hence 14 more; the third claims three codes of size
    // 7 but has no array and adds nothing.
    const uint32_t sizes[] = {root + 14 + 14, root + 14 + 4, root + 14, root + 14,
                              root + 14 + 8,  root + 14 + 8, root + 14 + 2, root + 14};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const GObject& o = *objects[i];
        EXPECT_EQ(o.binaryStoreSize(), sizes[i]) << i;
        // The size an object announces must match the bytes it really writes.
        EXPECT_EQ(bytesSavedOnFile(o), o.binaryStoreSize()) << i;
        for (Carrier c : kCarriers) {
            GObjectPtr back = roundTrip(c, o);
            ASSERT_NE(back.get(), nullptr) << i << carrierName(c);
            EXPECT_EQ(back->isA(), o.isA());
            EXPECT_TRUE(back->equals(o)) << i << carrierName(c);
            // Advance lists and strings without data are passed over here. For the others the
            // restored array must still allow a private copy.
            if (auto* s = dynamic_cast<GTextString*>(back.get()); s && s->data()) {
                EXPECT_TRUE(s->makePrivate());
            }
        }
    }
}

TEST_F(TextStringTest, TheFactoryMakesEmptyObjects) {
    // One object is requested by class id and the other by class name, so both ways into the
    // factory are covered.
    std::unique_ptr<RWCollectable> s(RWClassFactory::create(classid::GTextString));
    std::unique_ptr<RWCollectable> e(RWClassFactory::create("GTextEscapements"));
    ASSERT_NE(dynamic_cast<GTextString*>(s.get()), nullptr);
    ASSERT_NE(dynamic_cast<GTextEscapements*>(e.get()), nullptr);
    EXPECT_EQ(static_cast<GTextString*>(s.get())->length(), 0);
    EXPECT_TRUE(static_cast<GTextString*>(s.get())->isKindOf(classid::GObject));
    EXPECT_EQ(static_cast<GTextEscapements*>(e.get())->count(), 0);
}

TEST_F(TextStringTest, CutRecordsRestoreNothingHalfRead) {
    GObjectPtr text(unicodeString(u"abc\u4E00"));
    const auto& t = static_cast<GTextString&>(*text);
    sweepCutRecords(t, [&](const GTextString* r, Carrier c, std::size_t keep) {
        // A cut record may yield no object, the complete one, or an empty one. An object with the
        // right length but some codes missing would match none of these.
        if (r) {
            EXPECT_TRUE(r->equals(t) || (r->length() == 0 && r->data() == nullptr)) << carrierName(c) << keep;
        }
    });
    GTextEscapements e(ownedArray<int16_t>({1, -2, 3}), ownedArray<int16_t>({4, 5, 6}), 3);
    sweepCutRecords(e, [&](const GTextEscapements* r, Carrier c, std::size_t keep) {
        if (r) {
            EXPECT_TRUE(r->equals(e) || (r->count() == 0 && !r->xAdvances())) << carrierName(c) << keep;
        }
    });
}

// Offsets of the own fields in the binary record (the record ends in one
// byte after them).
TEST_F(TextStringTest, CraftedCountsAndFlagsAreRefused) {
    GObjectPtr text(byteString({'a', 'b'}, 4));
    const Bytes bytes = storeObject(Carrier::binary, text.get());
    // Counted back from the end: the closing byte, two one-byte codes, two 4-byte fields, then the
    // 2-byte length itself. The check on the next line stops the test if the layout moves, before
    // the wrong bytes are damaged.
    const std::size_t lengthAt = bytes.size() - 1 - 2 - 4 - 4 - 2;
    ASSERT_EQ(bytes[lengthAt], 2);
    // The record holds two codes, so 3 is the smallest length that claims too much and 0xFFFF the
    // largest the field can carry.
    for (uint16_t length : {3, 0x7FFF, 0xFFFF}) {
        Bytes hostile = bytes;
        std::memcpy(&hostile[lengthAt], &length, 2);
        for (Carrier c : {Carrier::binary, Carrier::file}) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, hostile)));
            auto* r = dynamic_cast<GTextString*>(hold.get());
            EXPECT_TRUE(r == nullptr || r->length() == 0) << length;
        }
    }
    GTextEscapements e(ownedArray<int16_t>({1, 2}), nullptr, 2);
    const Bytes eb = storeObject(Carrier::binary, &e);
    // Behind the count lie two 4-byte fields, four bytes for the two advances and the closing
    // byte. The field right after the count is 1 here, where the x array is present.
    const std::size_t countAt = eb.size() - 1 - 4 - 4 - 4 - 2;
    const std::size_t flagAt = countAt + 2;
    ASSERT_EQ(eb[countAt], 2);
    ASSERT_EQ(eb[flagAt], 1);
    struct Damage {
        std::size_t at;
        uint32_t value;
        std::size_t width;
    };
    for (const Damage d : {Damage{countAt, 500, 2}, Damage{countAt, 0xFFFF, 2}, Damage{flagAt, 2, 4},
                           Damage{flagAt, 0xFFFFFFFF, 4}}) {
        Bytes hostile = eb;
        // Just the first width bytes of the value are copied, which relies on a little-endian
        // machine: 500 goes into the 2-byte count as F4 01.
        std::memcpy(&hostile[d.at], &d.value, d.width);
        for (Carrier c : {Carrier::binary, Carrier::file}) {
            GObjectPtr hold(dynamic_cast<GObject*>(restoreObject(c, hostile)));
            auto* r = dynamic_cast<GTextEscapements*>(hold.get());
            // Refusal may show as no object or as an empty list, but a list that keeps a damaged
            // count or flag fails.
            EXPECT_TRUE(r == nullptr || r->count() == 0) << d.value;
        }
    }
}

}  // namespace
