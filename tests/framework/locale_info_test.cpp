/*
 * Checks the locale record: its default fields, equality, copying, and its stored forms on binary
 * streams, text streams and files. Most tests change a field, send the object through a stream and
 * compare the result with the original through equals, so they depend on equals noticing every
 * field, which one test checks field by field. Others pin the byte layout and what a restore does
 * with damaged data. A last test pins the build version words and texts.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "framework/build_version.h"
#include "framework/class_ids.h"
#include "framework/locale_info.h"
#include "object_test_classes.h"

#include <gtest/gtest.h>
#include "support/scratch_store.h"

namespace {

class LocaleInfoTest : public testclasses::HeapBalanceTest {};

// Uses EXPECT because a fatal ASSERT can only stand in a function that returns void; a failed save
// still returns the bytes written so far.
std::vector<uint8_t> saveRecord(const GObject& object) {
    RWMemorySink sink;
    RWbostream stream(sink);
    recursiveSaveOn(stream, &object);
    EXPECT_TRUE(stream.good());
    return sink.bytes();
}

// The caller owns the result and deletes it. It can be null, so the tests check it before use.
GObject* restoreRecord(const std::vector<uint8_t>& bytes) {
    RWbistream stream(bytes.data(), bytes.size());
    return restoreObjectAs<GObject>(stream);
}

}  // namespace

TEST_F(LocaleInfoTest, DefaultsAreTheUnitedStatesOnes) {
    GLocaleInfo locale;
    // Both arrays are read by enumerator value, so their order must follow the enumerators, and a
    // new field needs a new entry here or the loop reads past the end.
    const uint32_t numbers[] = {1, 2, 0, 0, 2, 1, 1, 1, 0, 0, 409};
    for (std::size_t i = 0; i < GLocaleInfo::numberCount; ++i)
        EXPECT_EQ(locale.number(static_cast<GLocaleInfo::Number>(i)), numbers[i]) << i;
    const char* texts[] = {"AM", "PM", "United States", "$", "/", ".", "ENU", ",", "dddd, MMMM dd, yyyy",
                           "M/d/yy", ",", ":"};
    for (std::size_t i = 0; i < GLocaleInfo::textCount; ++i)
        EXPECT_EQ(locale.text(static_cast<GLocaleInfo::Text>(i)).str(), texts[i]) << i;
    EXPECT_EQ(locale.country(), 1u);
    EXPECT_EQ(locale.id(), 0u);
    EXPECT_EQ(GLocaleInfo(7).id(), 7u);
    EXPECT_EQ(locale.isA(), classid::GLocaleInfo);
    EXPECT_TRUE(locale.isKindOf(classid::GLocaleInfo));
    EXPECT_TRUE(locale.isKindOf(classid::GObject));
    EXPECT_FALSE(locale.isKindOf(classid::GEnableable));
}

TEST_F(LocaleInfoTest, SavedAndRestoredDefaultEqualsAFreshOneAndOneChangedTextDiffers) {
    GLocaleInfo original(5);
    std::vector<uint8_t> bytes = saveRecord(original);
    GObject* restored = restoreRecord(bytes);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->isA(), classid::GLocaleInfo);
    // Equality takes in the id as well: the same defaults under id 6 do not match.
    EXPECT_TRUE(restored->equals(GLocaleInfo(5)));
    EXPECT_FALSE(restored->equals(GLocaleInfo(6)));

    GLocaleInfo changed(5);
    changed.setText(GLocaleInfo::timeSeparator, ".");
    // Asked in both directions, since equals is a member and either object may be the one that is
    // asked.
    EXPECT_FALSE(restored->equals(changed));
    EXPECT_FALSE(changed.equals(*restored));
    delete restored;
}

TEST_F(LocaleInfoTest, EveryFieldTakesPartInEqualityAndSurvivesTheRoundTrip) {
    for (std::size_t i = 0; i < GLocaleInfo::numberCount; ++i) {
        GLocaleInfo changed;
        // 12345 differs from each default number, so whichever field the loop sets, the object
        // must stop being equal to a fresh one.
        changed.setNumber(static_cast<GLocaleInfo::Number>(i), 12345);
        EXPECT_FALSE(changed.equals(GLocaleInfo())) << "number " << i;
        GObject* back = restoreRecord(saveRecord(changed));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->equals(changed)) << "number " << i;
        delete back;
    }
    for (std::size_t i = 0; i < GLocaleInfo::textCount; ++i) {
        GLocaleInfo changed;
        // Braces, a quote and a newline are characters that a text format may use for its own
        // structure, so they show whether a text is carried through unharmed.
        changed.setText(static_cast<GLocaleInfo::Text>(i), "x{y}\"z\n");
        EXPECT_FALSE(changed.equals(GLocaleInfo())) << "text " << i;
        // The portable text form too.
        RWMemorySink sink;
        RWpostream out(sink);
        recursiveSaveOn(out, &changed);
        RWpistream in(sink.data(), sink.size());
        GObject* back = restoreObjectAs<GObject>(in);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->equals(changed)) << "text " << i;
        delete back;
    }
}

TEST_F(LocaleInfoTest, NullTextBecomesEmptyAndCopiesKeepEverything) {
    GLocaleInfo locale(3);
    locale.setText(GLocaleInfo::currencySymbol, nullptr);
    EXPECT_EQ(locale.text(GLocaleInfo::currencySymbol).length(), 0u);
    locale.setCountry(49);
    GLocaleInfo copied(locale);
    EXPECT_TRUE(copied.equals(locale));
    // A copy takes over the serial number too; for assignment only equality is checked.
    EXPECT_EQ(copied.serialNumber(), locale.serialNumber());
    GLocaleInfo assigned;
    assigned = locale;
    EXPECT_TRUE(assigned.equals(locale));
    // Self-assignment must leave the fields as they are; an operator that emptied its target
    // before copying would lose them.
    assigned = assigned;
    EXPECT_TRUE(assigned.equals(locale));
    GObject* viaCopy = locale.copy();
    EXPECT_TRUE(viaCopy->equals(locale));
    delete viaCopy;
}

// Only the guts are written, with no class header. The root part is three words, 12 bytes. The own
// part is a version word, 11 numbers and 12 text lengths, 24 words or 96 bytes, and the characters
// are stored without terminators.
TEST_F(LocaleInfoTest, FileFormIsFieldByFieldAndSizedExactly) {
    GLocaleInfo locale(0x01020304);
    locale.setText(GLocaleInfo::morningDesignator, "");
    qvtest::ScratchStore scratch;  // files are named with engine paths
    const char* path = "locale_info_test.bin";
    {
        // The inner block closes the file, so that the bytes are written out before the file is
        // opened again for reading.
        RWFile file(path, "wb");
        ASSERT_TRUE(file.isValid());
        locale.saveGuts(file);
        EXPECT_EQ(static_cast<uint32_t>(file.CurOffset()), locale.binaryStoreSize());
    }
    // 12 + 96 + the text lengths (0 + 2 + 13 + 1 + 1 + 1 + 3 + 1 + 19 + 6 + 1 + 1).
    EXPECT_EQ(locale.binaryStoreSize(), 12u + 96u + 49u);
    RWFile file(path, "rb");
    uint32_t word = 0;
    ASSERT_TRUE(file.Read(word));
    EXPECT_EQ(word, 1u);  // root version
    EXPECT_TRUE(file.Read(word));
    EXPECT_EQ(word, 0x01020304u);
    EXPECT_TRUE(file.Read(word));  // serial
    EXPECT_TRUE(file.Read(word));
    EXPECT_EQ(word, 1u);  // own version
    EXPECT_TRUE(file.Read(word));
    EXPECT_EQ(word, 1u);  // country code
    // Skips the root part (12), the own version (4) and the 11 numbers (44) to reach the first
    // text length at byte 60.
    EXPECT_TRUE(file.SeekTo(12 + 4 + 44));
    EXPECT_TRUE(file.Read(word));
    EXPECT_EQ(word, 0u);  // the emptied morning designator
    // The emptied text has no characters, so the next text's length follows directly.
    EXPECT_TRUE(file.Read(word));
    EXPECT_EQ(word, 2u);  // "PM"
    // restoreGuts reads from the current position, so the file must be back at its start.
    EXPECT_TRUE(file.SeekTo(0));
    GLocaleInfo back;
    back.restoreGuts(file);
    EXPECT_TRUE(back.equals(locale));
    std::remove(path);
}

TEST_F(LocaleInfoTest, DamagedOrUnknownVersionDataLeavesTheFieldsAlone) {
    GLocaleInfo changed(9);
    // Country and name are set away from their defaults, 1 and "United States", so that a field
    // taken from damaged data would show.
    changed.setCountry(44);
    changed.setText(GLocaleInfo::countryName, "United Kingdom");
    RWMemorySink sink;
    RWbostream out(sink);
    changed.saveGuts(out);
    std::vector<uint8_t> bytes = sink.bytes();

    // Truncated at every length: never a partial update, never a crash.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        GLocaleInfo target;
        // The loop stops one byte short of the whole record, so each cut lacks something. Even
        // when the country has already been read, it must not be set before the rest is there.
        RWbistream in(bytes.data(), cut);
        target.restoreGuts(in);
        EXPECT_EQ(target.country(), 1u) << cut;
        EXPECT_EQ(target.text(GLocaleInfo::countryName).str(), "United States") << cut;
    }
    // Version 2 of the locale's own part: the root part is taken, the rest not.
    std::vector<uint8_t> v2 = bytes;
    // Byte 12 follows the root's three words and is the low byte of the own version, which goes
    // from 1 to 2.
    v2[12] = 2;
    GLocaleInfo target;
    RWbistream in(v2.data(), v2.size());
    target.restoreGuts(in);
    EXPECT_EQ(target.id(), 9u);
    EXPECT_EQ(target.country(), 1u);
}

TEST_F(LocaleInfoTest, ClassFactoryMakesItByIdAndName) {
    // Both forms hand over a new object that the caller deletes.
    GObject* byId = framework::createObject(classid::GLocaleInfo);
    ASSERT_NE(byId, nullptr);
    EXPECT_TRUE(byId->equals(GLocaleInfo()));
    GObject* byName = framework::createObject("GLocaleInfo");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->isA(), classid::GLocaleInfo);
    delete byId;
    delete byName;
}

TEST(BuildVersion, FixedWordsAndTexts) {
    uint32_t first = 0, second = 0;
    getBuildVersion(first, second);
    // Each word packs two 16-bit numbers, the first in the high half: 0x00040002 is 4 and 2. The
    // texts are constants as well, so taking them from the compiler's date and time macros would
    // fail here.
    EXPECT_EQ(first, 0x00040002u);
    EXPECT_EQ(second, 0x00010008u);
    EXPECT_EQ(first >> 16, 4u);
    EXPECT_EQ(first & 0xFFFF, 2u);
    RWCString date, time;
    buildDate(date);
    buildTime(time);
    EXPECT_EQ(date.str(), "Jun 29 2001");
    EXPECT_EQ(time.str(), "22:10:41");
}
