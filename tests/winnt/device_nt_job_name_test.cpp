// The stored job's name and the job's character set at StartDoc: the
// pieces (code page table, title tail, application prefix, the two name
// checks) and the whole naming through the device with a fixed clock.
#include <string>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "winnt/device_nt.h"
#include "winnt/device_nt_bench.h"
#include "fonts/job_name_check.h"
#include "winnt/job_name.h"
#include "winnt/os_factory_nt.h"

namespace {

using ntbench::DeviceBench;

TEST(JobName, CharacterSetOfTheAnsiCodePage) {
    // The last three rows have no entry of their own: 437, 0 and 65001 come out as 0, so an
    // unlisted code page gives 0 instead of an error or a neighbouring set.
    const struct { uint16_t codePage, characterSet; } cases[] = {
        {874, 15}, {932, 17}, {936, 18}, {949, 21}, {950, 23}, {1250, 5},  {1251, 14}, {1252, 4},
        {1253, 7}, {1254, 6}, {1255, 8}, {1256, 9}, {1257, 12}, {1361, 22}, {437, 0},  {0, 0}, {65001, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(GDeviceNT::characterSetOfCodePage(c.codePage), c.characterSet) << c.codePage;
}

TEST(JobName, TitleTailAndApplicationPrefix) {
    // The cut is made after the last separator of either kind. The next two titles mix both
    // separators in both orders, so a search for just one of them would leave "c\d" or "c/d"
    // behind. A title that ends in a separator has an empty tail.
    EXPECT_EQ(winnt::titleTail(u"C:\\docs\\Microsoft Word - Report.doc"), u"Microsoft Word - Report.doc");
    EXPECT_EQ(winnt::titleTail(u"a\\b/c\\d"), u"d");
    EXPECT_EQ(winnt::titleTail(u"a/b\\c/d"), u"d");
    EXPECT_EQ(winnt::titleTail(u"name"), u"name");
    EXPECT_EQ(winnt::titleTail(u"dir\\"), u"");

    // A match is "Microsoft", one space, a run of letters and then " - ". It is removed together
    // with the text before it. The " 97" of "Microsoft Word 97 - X" breaks the run of letters, so
    // that text must come back untouched with false.
    const struct { const char* in; const char* out; bool matched; } cases[] = {
        {"Microsoft Word - Report.doc", "Report.doc", true},
        {"Microsoft Excel,Pro - Budget", "Budget", true},       // a comma is one of the letters
        {"xx Microsoft Word - Report", "Report", true},          // anywhere, everything before goes
        {"Microsoft Word - A - Microsoft Excel - B", "A - Microsoft Excel - B", true},  // the first match
        {"Microsoft  Word - X", "Microsoft  Word - X", false},  // two spaces
        {"Microsoft Word-X", "Microsoft Word-X", false},
        {"Microsoft - X", "Microsoft - X", false},              // no letters
        {"Microsoft Word 97 - X", "Microsoft Word 97 - X", false},
        {"Microsoft Microsoft Word - X", "X", true},            // the second start matches
        {"Microsoft Word - ", "", true},
        {"", "", false},
    };
    for (const auto& c : cases) {
        // The prefix is stripped in place, so each row works on its own copy.
        std::string text = c.in;
        EXPECT_EQ(winnt::stripApplicationPrefix(text), c.matched) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(JobName, SimpleCheckUpperCasesAndRefusesWhatPjlCannotCarry) {
    // The name is rewritten in place even when it is refused: a"b returns 0 and still ends up as
    // A"B. Only ASCII letters change case, which is why the é stays small. A caller must go by the
    // return value, since the text alone doesn't show a refusal.
    const struct { const char16_t* in; const char16_t* out; int ok; } cases[] = {
        {u"Report.doc", u"REPORT.DOC", 1},
        {u"REPORT1", u"REPORT1", 1},  // capitals and digits pass unchanged
        {u"a\"b", u"A\"B", 0},
        {u"tab\there", u"TAB\tHERE", 0},
        {u"caf\u00e9", u"CAF\u00e9", 0},
        {u"~ok{}", u"~OK{}", 1},
        {u"", u"", 1},
    };
    for (const auto& c : cases) {
        std::u16string name = c.in;
        EXPECT_EQ(fonts::normalizeJobName(name), c.ok);
        EXPECT_EQ(name, c.out);
    }
}

// A character table of segments {start, end} in the little-endian layout.
RWCString characterTable(std::initializer_list<std::pair<uint16_t, uint16_t>> segments) {
    // Writes five header words, the segment ends, a zero word and then the segment starts. Three
    // segments make 5 + 3 + 1 + 3 = 12 words, or 24 bytes. The second word is twice the segment
    // count.
    std::string bytes;
    auto word = [&](uint16_t w) {
        bytes.push_back(static_cast<char>(w & 0xFF));
        bytes.push_back(static_cast<char>(w >> 8));
    };
    word(4);
    word(static_cast<uint16_t>(segments.size() * 2));
    word(0);
    word(0);
    word(0);
    for (const auto& s : segments) word(s.second);
    word(0);
    for (const auto& s : segments) word(s.first);
    // The length is passed explicitly because the table contains zero bytes. The first word is 04
    // 00, so a string measured up to its first zero would keep one byte.
    return RWCString(bytes.data(), bytes.size());
}

// The character-table check over a table held as text, as the printer
// configuration keeps it.
int stringInCharacterTable(const std::u16string& name, const RWCString& table) {
    return fonts::isNameCoveredByCmap(name, reinterpret_cast<const uint8_t*>(table.data()), table.length());
}

TEST(JobName, CharacterTableCheck) {
    // Three separate ranges with gaps between them: small letters and the space lie in none of
    // them, which the refusals below depend on.
    const RWCString table = characterTable({{u'0', u'9'}, {u'A', u'Z'}, {0x4E00, 0x4E10}});
    EXPECT_EQ(stringInCharacterTable(u"ABC123", table), 1);
    // U+4E01 lies strictly inside the third segment, so a match doesn't need a character at a
    // segment's edge.
    EXPECT_EQ(stringInCharacterTable(u"\u4E01A", table), 1);
    EXPECT_EQ(stringInCharacterTable(u"abc", table), 0);
    EXPECT_EQ(stringInCharacterTable(u"A B", table), 0);
    EXPECT_EQ(stringInCharacterTable(u"ABCDEFGHIJKLMNOPqrs", table), 1) << "only 16 characters count";
    EXPECT_EQ(stringInCharacterTable(std::u16string(u"AB\0ab", 5), table), 1) << "a 0 ends the name";
    // A table cut short, or one announcing more segments than it holds,
    // holds nothing.
    std::string cut(table.data(), table.length() - 1);
    // The cut takes one byte from the last start word. The segment holding 'A' is still intact, so
    // the 0 shows that a damaged table is refused as a whole and not read as far as it goes.
    EXPECT_EQ(stringInCharacterTable(u"A", RWCString(cut.data(), cut.size())), 0);
    EXPECT_EQ(stringInCharacterTable(u"A", RWCString("\x04\x00\xFF\xFF", 4)), 0);
    EXPECT_EQ(stringInCharacterTable(u"A", RWCString()), 0);
}

// The device with stored-job naming on and a fixed clock.
class DeviceJobName : public ::testing::Test {
protected:
    void SetUp() override {
        // These fields give the stamp 20010629221041, which the tests expect whenever a name is
        // refused or missing: year, month, day, hour, minute and second. The 500 milliseconds and
        // the weekday 5 do not appear in it.
        const ENG_TIME_FIELDS time{2001, 6, 29, 22, 10, 41, 500, 5};
        QVEng_SetLocalTime(&time);
        b_.ready();
        // The group is looked up after ready(). If it is missing, it is created under a root,
        // which is created too if need be, so document_ is never null when put() uses it.
        document_ = b_.device.settingsGroup(driver::kDocumentGroup);
        if (!document_) {
            if (!b_.device.settings()) b_.device.setSettings(new GAttributeComposite(0));
            document_ = new GAttributeComposite(driver::kDocumentGroup);
            b_.device.settings()->insert(document_);
        }
        // The presence of attribute 1031 turns the naming on. WithoutTheNamingSwitchNoNameIsKept
        // removes it again and gets no name.
        put(new GStringAttribute("", 1031));
    }
    void TearDown() override {
        // The clock and the code pages are set in the engine, not in the device, so they would
        // outlast this test. Both are put back here, even after a failed assertion.
        QVEng_SetLocalTime(nullptr);
        QVEng_SetCodePages(437, 1252);
    }
    void put(GObject* attribute) {
        // Whatever had this id is taken out and deleted first, so the group holds one attribute
        // per id and a second put() replaces the first.
        if (GObject* old = document_->removeById(attribute->id())) delete old;
        document_->insert(attribute);
    }
    RWWString nameFor(const RWWString& title) {
        // Runs a whole document without pages and reads the name while the document is open.
        // EXPECT is used because an ASSERT cannot return from a function that yields a value. The
        // closing endDoc lets the same device take the next title.
        EXPECT_TRUE(b_.device.startDoc(title, 1));
        RWWString name = b_.device.storedJobName();
        EXPECT_TRUE(b_.device.endDoc(0));
        return name;
    }

    // Members are built in the order they are declared and destroyed in reverse, so the factory
    // exists before the bench and outlives it.
    GOSFactoryNT factory_;
    DeviceBench b_;
    // Points into the device's settings tree and is not deleted here.
    GAttributeComposite* document_ = nullptr;
};

TEST_F(DeviceJobName, TitlesGiveNamesUnderTheSimpleCheck) {
    // The first title goes through all the steps: the tail is "Microsoft Word - Report.doc", the
    // prefix goes, and "Report.doc" is upper-cased. The alphabet is cut to 16 characters, ending
    // at P, while "BUDGET 2001.XLS" has 15 and fits whole.
    const struct { const char16_t* title; const char16_t* name; } cases[] = {
        {u"C:\\docs\\Microsoft Word - Report.doc", u"REPORT.DOC"},
        {u"docs/x\\Microsoft Excel - Budget 2001.xls", u"BUDGET 2001.XLS"},
        {u"ABC123", u"ABC123"},
        {u"abcdefghijklmnopqrstuvwxyz", u"ABCDEFGHIJKLMNOP"},
        {u"Say \"hi\"", u"20010629221041"},  // refused: the stamp
        // Characters the code page lacks are checked as given, not as the
        // question marks the code page would make of them.
        {u"\u0391\u03bd\u03b1\u03c6\u03bf\u03c1\u03ac", u"20010629221041"},
        {u"Microsoft Word - \u5831\u544a", u"20010629221041"},
        {u"", u"20010629221041"},            // no title, no configured name
    };
    for (const auto& c : cases) EXPECT_EQ(nameFor(RWWString(c.title)), RWWString(c.name)) << std::string(
        RWWString(c.title).view().begin(), RWWString(c.title).view().end());
    // nameFor has already ended the document when userName() is read, so the name must still be
    // there after endDoc.
    nameFor(RWWString(u"Report.doc"));
    EXPECT_EQ(std::string(b_.device.userName().data()), "REPORT.DOC");
}

TEST_F(DeviceJobName, AConfiguredNameStandsInForAMissingTitle) {
    // Attribute 1032 holds the configured name. It goes through the same check as a title, hence
    // the capitals in the result.
    put(new GStringAttribute("Nightly", 1032));
    EXPECT_EQ(nameFor(RWWString()), RWWString(u"NIGHTLY"));
    put(new GStringAttribute("", 1032));
    EXPECT_EQ(nameFor(RWWString()), RWWString(u"20010629221041"));
}

TEST_F(DeviceJobName, TheCharacterTableCheckDoesNotUpperCase) {
    // Value 1 in attribute 1027 selects the character-table check in place of the simple one.
    put(new GValueAttribute(1, 1027));
    // The table is attribute 1026 of the configuration. The loop removes until none is left, so
    // the table inserted below is the only one the check can find.
    GConfiguration* configuration = b_.chain->configuration();
    while (GObject* old = configuration->removeById(1026)) delete old;
    configuration->insert(new GStringAttribute(characterTable({{u' ', u'Z'}}), 1026));
    EXPECT_EQ(nameFor(RWWString(u"REPORT 1")), RWWString(u"REPORT 1"));
    // The small letters lie above 'Z', the table's last character. One character outside the table
    // costs the whole name; nothing is folded or dropped to save it.
    EXPECT_EQ(nameFor(RWWString(u"Report")), RWWString(u"20010629221041"));
}

// A table that holds the characters keeps a name in them, as given.
TEST_F(DeviceJobName, TheCharacterTableCheckSeesTheNameAsGiven) {
    put(new GValueAttribute(1, 1027));
    GConfiguration* configuration = b_.chain->configuration();
    while (GObject* old = configuration->removeById(1026)) delete old;
    configuration->insert(new GStringAttribute(characterTable({{u'A', u'Z'}, {0x4E00, 0x9FFF}}), 1026));
    // The prefix is stripped before the check, so its small letters do no harm. What is left,
    // U+5831, U+544A and 'A', lies inside the two segments.
    EXPECT_EQ(nameFor(RWWString(u"Microsoft Word - \u5831\u544aA")), RWWString(u"\u5831\u544aA"));
    EXPECT_EQ(nameFor(RWWString(u"\u03b1")), RWWString(u"20010629221041"));
}

// The model's own table (the printer configuration's 1026) is one the
// check can read: capitals, digits, '_' and '-'.
TEST_F(DeviceJobName, TheModelsCharacterTableHoldsItsCharacters) {
    put(new GValueAttribute(1, 1027));
    EXPECT_EQ(nameFor(RWWString(u"REPORT_2-B")), RWWString(u"REPORT_2-B"));
    EXPECT_EQ(nameFor(RWWString(u"0123456789XYZ")), RWWString(u"0123456789XYZ"));
    EXPECT_EQ(nameFor(RWWString(u"Report")), RWWString(u"20010629221041"));
    // The space is what fails here. The simple check lets it through, as "BUDGET 2001.XLS" shows,
    // but this table does not hold it.
    EXPECT_EQ(nameFor(RWWString(u"A B")), RWWString(u"20010629221041"));
}

TEST_F(DeviceJobName, WithoutTheNamingSwitchNoNameIsKept) {
    // The first document leaves a name behind on purpose. With the switch gone, the second must
    // clear both the stored name and the user name, not keep "REPORT".
    nameFor(RWWString(u"Report"));
    if (GObject* old = document_->removeById(1031)) delete old;
    EXPECT_EQ(nameFor(RWWString(u"Report")), RWWString());
    EXPECT_TRUE(b_.device.userName().isNull());
}

TEST_F(DeviceJobName, CharacterSetFollowsTheAnsiCodePage) {
    // The second argument is the ANSI code page, the one the character set follows.
    QVEng_SetCodePages(437, 1250);
    // The title doesn't matter; the call is made for its StartDoc, which sets the character set
    // again.
    nameFor(RWWString(u"x"));
    EXPECT_EQ(b_.device.characterSet(), 5);
    // Code page 437 has no entry, so the 5 of the first document must be replaced by 0 and not
    // kept.
    QVEng_SetCodePages(437, 437);
    nameFor(RWWString(u"x"));
    EXPECT_EQ(b_.device.characterSet(), 0);
}

}  // namespace
