// The PJL job-control writer: the job header and end of job it writes to
// the output channel, read back through the test-side stream reader.
#include "pcl/pjl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "classlib/bstream.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/paper_handling_device.h"
#include "framework/persistent_composite.h"
#include "framework/persistent_association.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl_ids.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/output_channel.h"
#include "support/memory_channel.h"
#include "support/print_stream_reader.h"
#include "support/recording_peripheral.h"
#include "winnt/os_factory_nt.h"
#include "support/scratch_store.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pjl_test {

namespace {

using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;

// The hex escape ends at the percent sign because that is no hex digit, so the constant is ESC
// followed by "%-12345X", nine bytes before the terminator. The expected output below places it in
// front of each PJL block and once more after the end of job.
constexpr char kUel[] = "\x1B%-12345X";

using qvtest::CaptureChannel;

// Wraps the plain number in a value attribute with id 0, since the association takes objects on
// both sides. association(9, x) therefore maps key 9 to x, and callers pass the result straight to
// a list's insert().
GObject* association(int16_t key, GObject* value) { return new MPersistentAssociation(new GValueAttribute(key, 0u), value); }

// A writer with its job settings, configuration and page-language name,
// and a document start that carries an open channel.
class PjlTest : public ::testing::Test {
protected:
    // Opens the channel before a test body runs, because start() and end() only attach its address
    // to their commands. The language name is what the header's last line quotes, as in ENTER
    // LANGUAGE=PCL.
    void SetUp() override {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        language("PCL");
    }

    // Answers the document sub-state inside the writer, which value() and text() fill. Settings
    // stay there from one start() to the next within a test, and inserting an id again makes the
    // later value count; tests that loop over values depend on both.
    GState* job() { return pjl.stateFor(graphics::kDocumentStateId); }
    // The attribute takes its value first and its id second, the reverse of this helper's
    // parameters.
    void value(uint32_t id, int16_t v) { job()->insert(new GValueAttribute(v, id)); }
    void text(uint32_t id, const char* t) { job()->insert(new GStringAttribute(t, id)); }
    // Goes into the writer's current state itself and not into the document sub-state that job()
    // answers, so the two kinds of setting must not be swapped.
    void language(const char* name) { pjl.currentState()->insert(new GStringAttribute(name, pipeline::kChildNameAttributeId)); }
    // Installs a configuration holding the given objects.
    void configure(std::vector<GObject*> objects) {
        // The configuration is filled before the writer receives it, so the writer sees the
        // complete set of objects from the start.
        auto* config = new GConfiguration(198);
        for (GObject* object : objects) config->insert(object);
        pjl.setConfiguration(config);
    }

    // Runs a document start named `name` (with the user name) and answers
    // the command the writer handed back.
    GCommand* start(const char16_t* name = u"doc", const char* user = "") {
        // Kept in the fixture as a raw pointer so that a test can check whether the writer
        // returned this very command or put another, such as an error command, in its place.
        startCommand = new GDocumentStart(RWWString(name), RWCString(user), RWWString(u"LPT1:"), nullptr, nullptr);
        startCommand->setOutputChannel(&channel);
        // Holds the command across processCommand(). It then moves into keep along with any
        // different result, so the raw pointers a test still uses stay valid until the fixture
        // goes away.
        GCommandPtr hold(startCommand);
        GCommand* result = pjl.processCommand(startCommand);
        if (result != startCommand) keep.push_back(GCommandPtr(result));
        keep.push_back(hold);
        return result;
    }
    GCommand* end(GState* settings = nullptr) {
        // The name here is "doc" whatever start() was given. Since a job started as "Report" ends
        // with EOJ NAME="Report", the end of job takes its name from what the writer remembered at
        // the start, not from this command.
        auto* command = new GDocumentEnd(RWWString(u"doc"), RWWString(u"LPT1:"));
        // The payload carries settings that arrive with the document's end; without any, the
        // command goes out with none attached.
        if (settings) command->setPayload(settings);
        command->setOutputChannel(&channel);
        keep.push_back(GCommandPtr(command));
        GCommand* result = pjl.processCommand(command);
        if (result != command) keep.push_back(GCommandPtr(result));
        return result;
    }
    // The "@PJL SET " lines of the header, without the prefix.
    std::vector<std::string> setLines() {
        std::vector<std::string> lines;
        // Parses everything captured so far, so a test that starts several jobs has to clear
        // channel.data between them or it will see the earlier lines as well.
        PrintStreamReader reader(channel.data);
        // A search from the back limited to position 0 is a prefix test. The prefix is nine
        // characters long, so "@PJL SET QTY=2" is returned as "QTY=2", while JOB, COMMENT, ENTER
        // and EOJ lines drop out.
        for (const auto& item : reader.items())
            if (item.kind == PrintItemKind::Pjl && item.text.rfind("@PJL SET ", 0) == 0)
                lines.push_back(item.text.substr(9));
        return lines;
    }
    // Unlike setLines(), this keeps the whole text of each PJL line, in stream order, including
    // the job, comment, language and end-of-job lines.
    std::vector<std::string> pjlLines() { return PrintStreamReader(channel.data).texts(PrintItemKind::Pjl); }

    // Members are destroyed in reverse order of declaration. With the channel first, it outlives
    // both the writer and the commands in keep, which carry its address.
    CaptureChannel channel;
    GPJL pjl;
    GDocumentStart* startCommand = nullptr;
    std::vector<GCommandPtr> keep;
};

// Compares whole byte strings, so line order, CR LF endings and the absence of extra bytes are all
// checked. With no settings, the comment falls back to a fixed text and the resolution to 600.
TEST_F(PjlTest, MinimalJobIsJobLineCommentResolutionAndLanguage) {
    ASSERT_EQ(start(u"Report"), startCommand);
    EXPECT_EQ(channel.data, std::string(kUel) +
                                "@PJL JOB NAME=\"Report\"\r\n"
                                "@PJL COMMENT \"Context data is not available\"\r\n"
                                "@PJL SET RESOLUTION=600\r\n"
                                "@PJL ENTER LANGUAGE=PCL\r\n");
    EXPECT_TRUE(pjl.isInDocument());
    // Emptied so that the next comparison covers the document's end alone.
    channel.data.clear();
    ASSERT_EQ(end()->isA(), classid::GDocumentEnd);
    EXPECT_EQ(channel.data, std::string(kUel) + "@PJL EOJ NAME=\"Report\"\r\n" + kUel);
    EXPECT_FALSE(pjl.isInDocument());
}

// A child of the writer (an add-on) that fails the document's start or end
// fails it, before the header or the end of job goes out.
TEST_F(PjlTest, AChildsFailureIsTheWritersAndKeepsItsTextBack) {
    // Each phase gets a writer of its own, because the child's failure is set once and a writer
    // that failed its start has no document to end.
    for (const char* failing : {"documentStart", "documentEnd"}) {
        SCOPED_TRACE(failing);
        GPJL writer;
        auto* child = new qvtest::RecordingPeripheral("child");
        child->failOn = failing;
        child->failStatus = 42;
        writer.insert(child);
        // The fixture gave its language name to its own writer, so this separate one needs it
        // again.
        writer.currentState()->insert(new GStringAttribute("PCL", pipeline::kChildNameAttributeId));
        channel.data.clear();
        auto* begin = new GDocumentStart(RWWString(u"doc"), RWCString(""), RWWString(u"LPT1:"), nullptr, nullptr);
        begin->setOutputChannel(&channel);
        GCommandPtr started(writer.processCommand(begin));
        // The cast gives null unless the returned command is an error command, so null stands for
        // success here and in the second phase.
        auto* error = dynamic_cast<GErrorCommand*>(started.get());
        // A failed start must leave the channel empty and carry the child's status, 42. The loop
        // then moves on, since there is no open document to finish.
        if (std::string(failing) == "documentStart") {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->errorCode(), 42);
            EXPECT_EQ(channel.data, "");
            continue;
        }
        EXPECT_EQ(error, nullptr);
        // The header is already out at this point. Its size is noted so that the last check can
        // show that the failed end added no byte, not even the leading exit sequence.
        const std::size_t header = channel.data.size();
        auto* finish = new GDocumentEnd(RWWString(u"doc"), RWWString(u"LPT1:"));
        finish->setOutputChannel(&channel);
        GCommandPtr ended(writer.processCommand(finish));
        error = dynamic_cast<GErrorCommand*>(ended.get());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->errorCode(), 42);
        EXPECT_EQ(channel.data.size(), header);
    }
}

// The manual-duplex filter asks for the operator's message at the
// document's end, long after the header: it goes out before the end of job.
TEST_F(PjlTest, APanelMessageOfTheDocumentEndPrecedesTheEndOfJob) {
    start(u"Turn");
    channel.data.clear();
    auto* settings = new GState(0u);
    // These two settings travel in the end command's payload and not in the writer's own document
    // state. The text under id 800 is the one that shows up between the quotes of the OPMSG line.
    settings->insert(new GValueAttribute(1, 801));
    settings->insert(new GStringAttribute("test", 800));
    ASSERT_EQ(end(settings)->isA(), classid::GDocumentEnd);
    EXPECT_EQ(channel.data, std::string(kUel) + "@PJL OPMSG DISPLAY = \"test\"\r\n@PJL EOJ NAME=\"Turn\"\r\n" + kUel);
}

TEST_F(PjlTest, FramingReadsBackThroughTheStreamReader) {
    // Copies and duplex only lengthen the header. The test looks at the framing around the lines
    // and leaves their values to the option table further down.
    value(driver::kAttrDocumentCopies, 3);
    value(driver::kAttrDuplex, 2);
    start(u"Framed");
    end();
    PrintStreamReader reader(channel.data);
    EXPECT_TRUE(reader.errors().empty());
    const auto& items = reader.items();
    // Guards front() and back() below, which are undefined on an empty vector.
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items.front().kind, PrintItemKind::Uel);
    EXPECT_EQ(items.back().kind, PrintItemKind::Uel);
    std::vector<std::string> lines = reader.texts(PrintItemKind::Pjl);
    EXPECT_EQ(lines.front(), "@PJL JOB NAME=\"Framed\"");
    EXPECT_EQ(lines.back(), "@PJL EOJ NAME=\"Framed\"");
    for (const auto& item : items)
        if (item.kind == PrintItemKind::Pjl) {
            // The reader keeps the bytes that follow a PJL text as that item's data, so this
            // demands exactly one CR LF after each line, with nothing trailing it.
            EXPECT_EQ(item.dataText(), "\r\n") << item.text;
        }
}

// One row of the option table. The name also becomes part of the test's name, so it must be unique
// and made of letters and digits. The values are pairs of id and number, inserted in the order
// given.
struct SetCase {
    const char* name;
    std::vector<std::pair<uint32_t, int16_t>> values;
    std::vector<std::string> expected;  // the SET lines before RESOLUTION
};

// GoogleTest builds a new fixture for each row, so one row's settings cannot leak into the next.
class PjlSetLines : public PjlTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(PjlSetLines, WritesTheOptionLines) {
    for (const auto& [id, v] : GetParam().values) value(id, v);
    start();
    std::vector<std::string> lines = setLines();
    // Rows that expect nothing still need this. With at least one line present and no options
    // collected, the first line must be the resolution, which proves that a header was written at
    // all.
    ASSERT_FALSE(lines.empty());
    // Everything up to the resolution line, which always follows them.
    std::vector<std::string> options;
    for (const std::string& line : lines) {
        // Stops at the resolution line. For duplex 1 the lines are DUPLEX=ON, BINDING=SHORTEDGE,
        // RESOLUTION=600, and the first two are compared with the row.
        if (line.rfind("RESOLUTION=", 0) == 0) break;
        options.push_back(line);
    }
    EXPECT_EQ(options, GetParam().expected);
}

namespace s = pcl::setting;

// Some values produce no line instead of a default: one copy, duplex 5, economy mode 2.
// Combinations matter too. Stapling alone gives FINISH=STAPLE, but with bin 12 it becomes
// PROCESSINGTYPE=STAPLING, placed after the bin's own lines and before the closing
// PROCESSINGBOUNDARY=MOPY. The code-set line appears only when storage is on, as the StorageUtf8
// and StorageUtf8Off rows show. Storage rows without names expect USERNAME="?" and an empty
// JOBNAME.
INSTANTIATE_TEST_SUITE_P(
    Options, PjlSetLines,
    ::testing::Values(
        SetCase{"OneCopy", {{driver::kAttrDocumentCopies, 1}}, {}},
        SetCase{"TwoCopies", {{driver::kAttrDocumentCopies, 2}}, {"QTY=2"}},
        SetCase{"Simplex", {{driver::kAttrDuplex, 0}}, {"DUPLEX=OFF"}},
        SetCase{"ShortEdge", {{driver::kAttrDuplex, 1}}, {"DUPLEX=ON", "BINDING=SHORTEDGE"}},
        SetCase{"LongEdge", {{driver::kAttrDuplex, 2}}, {"DUPLEX=ON", "BINDING=LONGEDGE"}},
        SetCase{"DuplexOther", {{driver::kAttrDuplex, 5}}, {}},
        SetCase{"Ret", {{s::kResolutionEnhancement, 3}}, {"RET=DARK"}},
        SetCase{"RetNegative", {{s::kResolutionEnhancement, -1}}, {}},
        SetCase{"BackSide", {{driver::setting::kPrintOnBackSide, 4}}, {"PRINTONBACKSIDE=ON"}},
        SetCase{"Cleaning", {{s::kCleaning, 0}}, {"CLEANING=OFF"}},
        SetCase{"Economode", {{s::kEconomyMode, 1}}, {"ECONOMODE=ON"}},
        SetCase{"EconomodeOther", {{s::kEconomyMode, 2}}, {}},
        SetCase{"BinUpper", {{s::kOutputBin, 1}}, {"OUTBIN=UPPER"}},
        SetCase{"BinLower", {{s::kOutputBin, 2}}, {"OUTBIN=LOWER"}},
        SetCase{"BinOptionalNoDevice", {{s::kOutputBin, 3}}, {"OUTBIN=OPTIONALOUTBIN7"}},
        SetCase{"Bin4", {{s::kOutputBin, 4}}, {"OUTBIN=OPTIONALOUTBIN2"}},
        SetCase{"Bin5", {{s::kOutputBin, 5}}, {"OUTBIN=HCO-D"}},
        SetCase{"Bin6", {{s::kOutputBin, 6}}, {"OUTBIN=HCO-U"}},
        SetCase{"Bin14", {{s::kOutputBin, 14}}, {"OUTBIN=OPTIONALOUTBIN3"}},
        SetCase{"Bin9", {{s::kOutputBin, 9}}, {"PROCESSING=OUTPUT", "PROCESSINGBOUNDARY=MOPY"}},
        SetCase{"FaceUp",
                {{s::kOutputBin, 11}},
                {"PROCESSING=OUTPUT", "PROCESSINGTYPE=FACE_UP", "PROCESSINGOPTION=FACE_UP", "PROCESSINGBOUNDARY=MOPY"}},
        SetCase{"FaceDownStapled",
                {{s::kOutputBin, 12}, {s::kStapling, 1}, {s::kStapleOption, 9}},
                {"PROCESSING=OUTPUT", "PROCESSINGTYPE=FACE_DOWN", "PROCESSINGOPTION=FACE_DOWN",
                 "PROCESSINGTYPE=STAPLING", "PROCESSINGOPTION=TWO_STAPLE", "PROCESSINGBOUNDARY=MOPY"}},
        SetCase{"Booklet",
                {{s::kOutputBin, 10}, {s::kBookletMaker, 1}},
                {"PROCESSING=OUTPUT", "PROCESSINGTYPE=BOOKLET_MAKER", "PROCESSINGOPTION=BOOKLET_MAKER",
                 "PROCESSINGBOUNDARY=MOPY"}},
        SetCase{"Staple", {{s::kStapling, 1}, {s::kStapleOption, 2}}, {"FINISH=STAPLE", "STAPLEOPTION=ONEANGLED"}},
        SetCase{"NoStaple", {{s::kStapling, 0}, {s::kStapleOption, 3}}, {"FINISH=NONE", "STAPLEOPTION=NONE"}},
        SetCase{"NoStapleOption7", {{s::kStapling, 0}, {s::kStapleOption, 7}}, {"FINISH=NONE"}},
        SetCase{"Binder",
                {{s::kThermalBinder, 1}},
                {"FINISH=ON", "FINISHERTYPE=THERMALBINDER", "FINISHEROPTION=REGULARBIND"}},
        SetCase{"BinderOff", {{s::kThermalBinder, 3}}, {"FINISH=NONE"}},
        SetCase{"PageProtect0", {{s::kPageProtect, 0}}, {"PAGEPROTECT=ON"}},
        SetCase{"PageProtect5", {{s::kPageProtect, 5}}, {"PAGEPROTECT=A4"}},
        SetCase{"PageProtect9", {{s::kPageProtect, 9}}, {"PAGEPROTECT=AUTO"}},
        SetCase{"StorageOff", {{s::kStorageMode, 0}}, {"HOLD=OFF"}},
        SetCase{"StoragePublic",
                {{s::kStorageMode, 1}},
                {"HOLD=ON", "HOLDTYPE=PUBLIC", "USERNAME=\"?\"", "JOBNAME=\"\""}},
        SetCase{"StorageProof", {{s::kStorageMode, 2}}, {"HOLD=PROOF", "USERNAME=\"?\"", "JOBNAME=\"\""}},
        SetCase{"StorageStore", {{s::kStorageMode, 3}}, {"HOLD=STORE", "USERNAME=\"?\"", "JOBNAME=\"\""}},
        SetCase{"StorageStorePrivate",
                {{s::kStorageMode, 3}, {s::kStoragePrivate, 1}},
                {"HOLD=STORE", "HOLDTYPE=PRIVATE", "HOLDKEY=\"\"", "USERNAME=\"?\"", "JOBNAME=\"\""}},
        SetCase{"StoragePrivate",
                {{s::kStorageMode, 4}},
                {"HOLD=ON", "HOLDTYPE=PRIVATE", "HOLDKEY=\"\"", "USERNAME=\"?\"", "JOBNAME=\"\""}},
        SetCase{"StorageUtf8",
                {{s::kStorageMode, 2}, {pipeline::setting::kUtf8Text, 1}},
                {"STRINGCODESET=UTF8", "HOLD=PROOF", "USERNAME=\"?\"", "JOBNAME=\"\""}},
        SetCase{"StorageUtf8Off", {{s::kStorageMode, 0}, {pipeline::setting::kUtf8Text, 1}}, {"HOLD=OFF"}}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

TEST_F(PjlTest, LinesAfterTheResolution) {
    // Inserted first but expected last: the order of the lines is fixed by the writer and does not
    // follow the order of insertion.
    value(driver::kAttrMarginsSwitch, 1);
    // The horizontal resolution sits inside a group, not directly in the document state. Its 300
    // replaces the 600 that is written when no group exists.
    job()->insert([] {
        auto* group = new GAttributeComposite(objectid::kResolutionGroup);
        group->insert(new GValueAttribute(300, objectid::kResolutionX));
        return group;
    }());
    value(s::kBitsPerPixelMask, 1);
    start();
    const std::vector<std::string> lines = setLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"RESOLUTION=300", "BITSPERPIXEL=1", "EDGETOEDGE=YES"}));
}

// No bits-per-pixel setting is made here, so the line has to come from the resolution list in the
// configuration. The entry's mode of 2 leads to BITSPERPIXEL=1, so the mode number is not copied
// into the line.
TEST_F(PjlTest, BitsPerPixelFromTheConfiguration) {
    auto* choices = new GAttributeComposite(driver::setting::kResolutionList);
    auto* choice = new GAttributeComposite(7);
    choice->insert(new GValueAttribute(2, objectid::kResolutionMode));
    choices->insert(choice);
    configure({choices});
    start();
    EXPECT_EQ(setLines(), (std::vector<std::string>{"RESOLUTION=600", "BITSPERPIXEL=1"}));
}

TEST_F(PjlTest, UnsafeTextsNeverReachALine) {
    struct Case {
        const char16_t* document;
        const char* expectedName;
    };
    // A refused name becomes empty as a whole and is not trimmed or escaped. A quote would end the
    // quoted text early, and a line break would let the rest of the name stand as a PJL line of
    // its own. A tab passes, and the accented letter is written as its two UTF-8 bytes.
    const Case cases[] = {{u"a\"b", ""}, {u"line\r\n@PJL SET X=1", ""}, {u"tab\there", "tab\there"},
                          {u"caf\u00e9", "caf\xC3\xA9"}};
    for (const Case& c : cases) {
        channel.data.clear();
        start(c.document);
        end();
        const std::vector<std::string> lines = pjlLines();
        // With two or more lines, front() and back() are different lines, so the job line and the
        // end-of-job line are really checked separately.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), std::string("@PJL JOB NAME=\"") + c.expectedName + "\"");
        EXPECT_EQ(lines.back(), std::string("@PJL EOJ NAME=\"") + c.expectedName + "\"");
        // Read after the document has ended, so the writer must keep the checked name beyond that
        // point, in the same form it wrote.
        EXPECT_EQ(pjl.jobName(), c.expectedName);
    }
}

TEST_F(PjlTest, UserTextsAreCheckedWhereverTheyAreQuoted) {
    // This text feeds two lines, the "Username: " comment and JobAcct1. Both are still written,
    // each with nothing where the name would stand.
    text(pipeline::setting::kUserName, "eve\"\r\n@PJL SET HOLD=OFF");
    // An acceptable text among refused ones shows that each text is judged by itself; it comes out
    // unchanged as JobAcct2=dept 7.
    text(pipeline::setting::kJobAccount2, "dept 7");
    // The control byte 0x01 is enough to empty the display text. Without the operator-message
    // setting the line is RDYMSG, not OPMSG.
    text(s::kDisplayMessage, "hi\x01");
    value(s::kStorageMode, 1);
    value(pipeline::setting::kUtf8Text, 1);  // asks for UTF-8 texts: still no quotes or line breaks
    // A refused storage user name ends up as "?", the same as having none, while a refused job
    // name stays empty.
    text(s::kStorageUserName, "mallory\"");
    // The value 0 makes the stored job name come from the document's user. That user holds a quote
    // and a line break as well, which is why JOBNAME="" is expected.
    value(s::kStorageUseDocumentUser, 0);
    start(u"doc", "bob\"\r\n@PJL SET X");
    PrintStreamReader reader(channel.data);
    EXPECT_TRUE(reader.errors().empty());
    std::vector<std::string> lines = reader.texts(PrintItemKind::Pjl);
    // The accounting time stamp depends on the clock: only its place is checked.
    ASSERT_GT(lines.size(), 5u);
    // The 27 characters are the nine of "@PJL SET " and the eighteen of JOBATTR="JobAcct4= with
    // its opening quote. The line is then removed so that the remaining ones can be compared
    // exactly.
    EXPECT_EQ(lines[5].substr(0, 27), "@PJL SET JOBATTR=\"JobAcct4=");
    lines.erase(lines.begin() + 5);
    const std::vector<std::string> expected = {
        "@PJL JOB NAME=\"doc\"",
        "@PJL COMMENT \"Context data is not available\"",
        "@PJL COMMENT \"Username: \"",
        "@PJL SET JOBATTR=\"JobAcct1=\"",
        "@PJL SET JOBATTR=\"JobAcct2=dept 7\"",
        "@PJL RDYMSG DISPLAY = \"\"",
        "@PJL SET STRINGCODESET=UTF8",
        "@PJL SET HOLD=ON",
        "@PJL SET HOLDTYPE=PUBLIC",
        "@PJL SET USERNAME=\"?\"",
        "@PJL SET JOBNAME=\"\"",
        "@PJL SET RESOLUTION=600",
        "@PJL ENTER LANGUAGE=PCL",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(PjlTest, SafeStorageNamesAndTheDocumentUser) {
    text(s::kStorageUserName, "alice");
    text(s::kStorageJobName, "stored");
    // The PIN is quoted as HOLDKEY, which the private storage modes write between the hold type
    // and the user name.
    text(s::kStoragePin, "1234");
    value(s::kStorageMode, 4);
    start(u"doc", "bob");
    EXPECT_EQ(setLines(), (std::vector<std::string>{"HOLD=ON", "HOLDTYPE=PRIVATE", "HOLDKEY=\"1234\"",
                                                     "USERNAME=\"alice\"", "JOBNAME=\"stored\"", "RESOLUTION=600"}));
    channel.data.clear();
    // The stored job name is still set to "stored", but with this setting at 0 the document's user
    // takes precedence and JOBNAME becomes "bob". Index 4 below is that line, after HOLD,
    // HOLDTYPE, HOLDKEY and USERNAME.
    value(s::kStorageUseDocumentUser, 0);
    start(u"doc", "bob");
    EXPECT_EQ(setLines()[4], "JOBNAME=\"bob\"");
}

TEST_F(PjlTest, TimeStampsLastEntryFirstWithTheUtcOffset) {
    ENG_TIME_FIELDS when{};
    when.usYear = 2024;
    when.usMonth = 3;
    when.usDay = 5;
    when.usHour = 14;
    when.usMinute = 7;
    when.usSecond = 9;
    // A fixed local time makes the stamps predictable. It is set outside the fixture, so the test
    // has to give it up itself with the null call at its end.
    QVEng_SetLocalTime(&when);
    // Never handed to the writer, which must find these services by itself, so the object has to
    // stay alive across the start() calls below.
    GOSFactoryNT services;
    // Entries are separated by @ and each becomes a SET line, the last entry first; the text
    // before the first @ yields none. Month, day and time fields are padded to two digits. The
    // second #D stays as it is, so a field is replaced only once within an entry.
    text(s::kTimeStamps, "ignored@STAMP=#Y-#MO-#D #H:#MN:#S#G #D@SECOND=#S");
    struct Case {
        int16_t bias;
        const char* zone;
    };
    // The bias is in minutes and its sign is kept: 330 is 5 * 60 + 30, giving +05:30, and -90
    // gives -01:30. Zero is written with a minus sign.
    for (const Case& c : {Case{0, "-00:00"}, Case{330, "+05:30"}, Case{-90, "-01:30"}}) {
        services.setTimeBias(c.bias);
        channel.data.clear();
        start();
        EXPECT_EQ(setLines(), (std::vector<std::string>{"SECOND=09",
                                                         std::string("STAMP=2024-03-05 14:07:09") + c.zone + " #D",
                                                         "RESOLUTION=600"}));
    }
    // A user name brings in the accounting lines. With no second account set, the stamp is the
    // fifth PJL line, index 4, after the job line, two comments and JobAcct1. It is the same fixed
    // time without separators.
    text(pipeline::setting::kUserName, "u");
    channel.data.clear();
    start();
    EXPECT_EQ(pjlLines()[4], "@PJL SET JOBATTR=\"JobAcct4=20240305140709\"");
    QVEng_SetLocalTime(nullptr);
}

TEST_F(PjlTest, ContextCommentCarriesTheSystemSuffix) {
    // Again only created, not passed on. The suffix after "ctx" is expected while this object
    // exists.
    GOSFactoryNT services;
    text(s::kContextComment, "ctx");
    start();
    EXPECT_EQ(pjlLines()[1], "@PJL COMMENT \"ctx (WinNT Kernel)\"");
}

TEST_F(PjlTest, FreeTextAndExtraLines) {
    // The free text brings its own CR LF, while the extra lines below have none; in the output
    // each still reads back as one line.
    text(s::kFreePjlText, "@PJL SET A=1\r\n");
    auto* extra = new GAttributeComposite(s::kExtraPjlLines);
    extra->insert(new GStringAttribute("@PJL SET B=2", 1));
    extra->insert(new GStringAttribute("@PJL SET C=3", 2));
    job()->insert(extra);
    // Turns the display text into an OPMSG line, where the same text without this setting gives
    // RDYMSG.
    value(s::kDisplayOperatorMessage, 1);
    text(s::kDisplayMessage, "Load paper");
    start();
    end();
    // The channel is not cleared between start and end, so the list covers both. The extra lines
    // appear twice, before ENTER LANGUAGE and again before EOJ, while the free text and the
    // operator message appear once, in the header.
    EXPECT_EQ(pjlLines(), (std::vector<std::string>{"@PJL JOB NAME=\"doc\"",
                                                     "@PJL COMMENT \"Context data is not available\"",
                                                     "@PJL OPMSG DISPLAY = \"Load paper\"", "@PJL SET A=1",
                                                     "@PJL SET RESOLUTION=600", "@PJL SET B=2", "@PJL SET C=3",
                                                     "@PJL ENTER LANGUAGE=PCL", "@PJL SET B=2", "@PJL SET C=3",
                                                     "@PJL EOJ NAME=\"doc\""}));
}

TEST_F(PjlTest, PaperTemperatureAndBinMaps) {
    auto* paper = new MAssociationList(driver::setting::kPaperList);
    // Paper id 9 leads to the name A4, which is what the PAPER line prints.
    paper->insert(association(9, new GSelectionString("A4", 26)));
    // A code past the selection codes names no printer paper.
    paper->insert(association(1, new GSelectionString("LETTER", 0x4000)));
    auto* bins = new MAssociationList(driver::setting::kBinMap);
    bins->insert(association(31, new GStringAttribute("STACKER", 0)));
    auto* temperature = new MAssociationList(s::kTemperatureMap);
    temperature->insert(association(2, new GStringAttribute("LOW", 0)));
    auto* names = new MAssociationList(s::kTemperatureNameMap);
    // One entry may hold several names separated by commas. The writer emits a line for each, the
    // last name first: TRAY2TEMP=LOW, then TRAY1TEMP=LOW.
    names->insert(association(1, new GStringAttribute("TRAY1TEMP,TRAY2TEMP", 0)));
    configure({paper, bins, temperature, names});
    struct Case {
        int16_t paperId;
        int16_t bin;
        bool names;
        std::vector<std::string> expected;
    };
    // In the last row neither number has an entry in its map: bin 40 gives an empty OUTBIN= and
    // paper 17000 gives CUSTOM. That row must stay last, because the temperature name key it sets
    // remains in the document state for any row after it.
    const Case cases[] = {
        {9, 31, false, {"OUTBIN=STACKER", "PAPER=A4", "TRAY1TEMP=LOW"}},
        {1, 31, false, {"OUTBIN=STACKER", "PAPER=CUSTOM", "TRAY1TEMP=LOW"}},
        {17000, 40, true, {"OUTBIN=", "PAPER=CUSTOM", "TRAY2TEMP=LOW", "TRAY1TEMP=LOW"}},
    };
    for (const Case& c : cases) {
        channel.data.clear();
        // The paper id goes in through the page media, and the next row's media takes its place
        // under the same id.
        job()->insert(new GMedia("m", GShortPair(100, 100), GShortPair(90, 90), GShortPair(5, 5), 0, c.paperId, 600,
                                 600, driver::kAttrPageMedia));
        value(s::kOutputBin, c.bin);
        value(s::kTemperature, 2);
        if (c.names) value(s::kTemperatureNameKey, 1);
        start();
        std::vector<std::string> lines = setLines();
        lines.pop_back();  // RESOLUTION
        EXPECT_EQ(lines, c.expected);
    }
}

// Output bins 2 and 3 name the first optional, installed output device's
// bins by its current mode; input devices, devices that are not installed
// and fixed devices do not count.
TEST_F(PjlTest, OutputBinsTwoAndThreeFollowTheFirstOptionalOutputDevice) {
    // The fields are passed to the device in this order, except for the mode, which is selected
    // afterwards.
    struct Device {
        int32_t kind;
        int32_t optional;
        int32_t installed;
        uint16_t mode;
    };
    struct Case {
        const char* name;
        std::vector<Device> devices;
        const char* bin2;
        const char* bin3;
    };
    const int32_t in = framework::kInputDevice;
    const int32_t out = framework::kOutputDevice;
    // Mode 2 changes the name of bin 2 and mode 1 that of bin 3; the other bin keeps its fallback
    // name. In "others skipped" the fourth device is the first that counts, so its mode 1 decides
    // and the fifth device's mode 2 has no effect.
    const Case cases[] = {
        {"none", {}, "OUTBIN=LOWER", "OUTBIN=OPTIONALOUTBIN7"},
        {"mode2", {{out, 1, 1, 2}}, "OUTBIN=OPTIONALOUTBIN1", "OUTBIN=OPTIONALOUTBIN7"},
        {"mode1", {{out, 1, 1, 1}}, "OUTBIN=LOWER", "OUTBIN=OPTIONALOUTBIN2"},
        {"others skipped",
         {{in, 1, 1, 2}, {out, 1, 0, 2}, {out, 0, 1, 2}, {out, 1, 1, 1}, {out, 1, 1, 2}},
         "OUTBIN=LOWER",
         "OUTBIN=OPTIONALOUTBIN2"},
        {"only skipped ones", {{in, 1, 1, 2}, {out, 1, 0, 2}, {out, 0, 1, 2}}, "OUTBIN=LOWER",
         "OUTBIN=OPTIONALOUTBIN7"},
    };
    for (const Case& c : cases) {
        auto* devices = new MPersistentComposite(driver::setting::kPaperHandlingPool);
        uint32_t id = 1;
        for (const Device& d : c.devices) {
            auto* device = new GPaperHandlingDevice("unit", d.kind, d.optional, d.installed, 1, 1, id++);
            // Both modes are added before one is selected, so that the selection refers to a mode
            // the device already has.
            device->addMode(1, new GAttributeComposite(1));
            device->addMode(2, new GAttributeComposite(2));
            device->selectMode(d.mode);
            devices->insert(device);
        }
        configure({devices});
        // The bin numbers are typed as int16_t so that they match value()'s parameter without
        // narrowing. Both pairs also need the same type for the braced list to be deduced.
        for (const auto& [bin, expected] : {std::pair{int16_t{2}, c.bin2}, std::pair{int16_t{3}, c.bin3}}) {
            channel.data.clear();
            value(s::kOutputBin, bin);
            start();
            std::vector<std::string> lines = setLines();
            ASSERT_FALSE(lines.empty()) << c.name;
            EXPECT_EQ(lines.front(), expected) << c.name << " bin " << bin;
        }
    }
}

TEST_F(PjlTest, SettingPjlOffWritesNothingAndOpensNoChannel) {
    value(s::kPjlEnabled, 0);
    // Made without a channel, so that a writer that opened one despite the setting would show it
    // on the command or in itself.
    auto* command = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
    GCommandPtr hold(command);
    EXPECT_EQ(pjl.processCommand(command), command);
    EXPECT_EQ(command->outputChannel(), nullptr);
    EXPECT_EQ(pjl.outputChannel(), nullptr);
    // end() does attach the open channel, so the empty data afterwards shows that the setting
    // silences the end of job even when there is somewhere to write.
    EXPECT_EQ(end()->isA(), classid::GDocumentEnd);
    EXPECT_TRUE(channel.data.empty());
}

TEST_F(PjlTest, NoUsableChannelIsStatus601) {
    // Carries no channel, and this test registers no provider as the own-channel test does. The
    // start must therefore fail with an error command and leave the writer outside a document.
    auto* command = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
    GCommandPtr hold(command);
    GCommandPtr result(pjl.processCommand(command));
    ASSERT_EQ(result->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand&>(*result).errorCode(), pipeline::kNoChannelStatus);
    EXPECT_FALSE(pjl.isInDocument());
}

TEST_F(PjlTest, FailedWritesBecomeTheCommandStatus) {
    // Set up before the start so that the header's writing fails and no byte is captured. The
    // channel's status, 7, has to come back as the code of an error command, both for this start
    // and for the end that follows it.
    channel.failFrom = 1;
    channel.failStatus = 7;
    GCommand* result = start();
    ASSERT_EQ(result->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand*>(result)->errorCode(), 7);
    EXPECT_TRUE(channel.data.empty());
    GCommand* ended = end();
    ASSERT_EQ(ended->isA(), classid::GErrorCommand);
    EXPECT_EQ(static_cast<GErrorCommand*>(ended)->errorCode(), 7);
}

TEST_F(PjlTest, JobAbortWritesNoPjl) {
    start();
    // With the header removed, any byte found after the abort would be the abort's own. No
    // end-of-job line is written, yet the writer must leave the document.
    channel.data.clear();
    auto* abort = new GJobAbort;
    GCommandPtr hold(abort);
    EXPECT_EQ(pjl.processCommand(abort), abort);
    EXPECT_TRUE(channel.data.empty());
    EXPECT_FALSE(pjl.isInDocument());
}

TEST_F(PjlTest, OtherCommandsPassUntouched) {
    auto* page = new GPageEnd;
    GCommandPtr hold(page);
    EXPECT_EQ(pjl.processCommand(page), page);
    EXPECT_TRUE(channel.data.empty());
}

TEST(PjlText, SafeBytes) {
    EXPECT_TRUE(GPJL::isPjlText(RWCString("")));
    // Tab, bytes from 0x80 up and 0x7F are all accepted, so the check works on single bytes and
    // lets UTF-8 text through.
    EXPECT_TRUE(GPJL::isPjlText(RWCString("a b\tc \xC3\xA9 \x7F")));
    EXPECT_FALSE(GPJL::isPjlText(RWCString("a\"b")));
    EXPECT_FALSE(GPJL::isPjlText(RWCString("a\rb")));
    EXPECT_FALSE(GPJL::isPjlText(RWCString("a\nb")));
    EXPECT_FALSE(GPJL::isPjlText(RWCString("\x1B")));
    // The length is passed explicitly because a plain C string would end after the "a" and hide
    // the zero byte that is to be refused.
    EXPECT_FALSE(GPJL::isPjlText(RWCString(std::string("a\0b", 3).c_str(), 3)));
}

TEST(PjlObject, SubStatesKindAndCopy) {
    GPJL pjl(106);
    // The sub-states must exist right after construction, in the current and the default state
    // alike, since settings are inserted into them without creating them first. A negative index
    // would mean that the key was not found.
    for (uint32_t sub : {graphics::kGraphicsStateId, graphics::kPageStateId, graphics::kDocumentStateId}) {
        EXPECT_GE(pjl.currentState()->indexOfKey(classid::GState, sub), 0) << sub;
        EXPECT_GE(pjl.defaultState()->indexOfKey(classid::GState, sub), 0) << sub;
    }
    EXPECT_EQ(pjl.isA(), classid::GPJL);
    EXPECT_TRUE(pjl.isKindOf(classid::GPeripheral));
    EXPECT_TRUE(pjl.isKindOf(classid::GPeripheralComposite));
    GMedia media("m", GShortPair(1, 2), GShortPair(1, 2), GShortPair(0, 0), 0, 9, 600, 600, 259);
    EXPECT_EQ(pjl.onMedia(media), 0);
    // Copied after the media was taken in, so the copy has to bring along the media state as well
    // as the id.
    GPJL copy(pjl);
    EXPECT_EQ(copy.id(), 106u);
    EXPECT_EQ(copy.mediaState()->entries(), 1u);
}

TEST(PjlObject, StoredFormRoundTrip) {
    GPJL pjl(106);
    GMedia media("m", GShortPair(1, 2), GShortPair(1, 2), GShortPair(0, 0), 0, 9, 600, 600, 259);
    EXPECT_EQ(pjl.onMedia(media), 0);
    qvtest::ScratchStore scratch;  // files are named with engine paths
    const std::string path = "pjl.bin";
    {
        // The inner scope closes the file before its size is read below, so that buffered bytes
        // are counted too.
        RWFile out(path.c_str(), "wb");
        pjl.saveGuts(out);
    }
    // The size the object announces must equal the bytes saveGuts() writes, so a field added to
    // one has to be added to the other.
    EXPECT_EQ(static_cast<uint64_t>(RWFile(path.c_str(), "rb").Size()), pjl.binaryStoreSize());
    {
        // The same fields on a virtual stream.
        RWMemorySink sink;
        {
            // The stream ends with its scope before the bytes are fetched from the sink.
            RWbostream out(sink);
            pjl.saveGuts(out);
        }
        // A named copy, because the source is given only a pointer and a length; the vector has to
        // live as long as the reading goes on.
        const std::vector<uint8_t> bytes = sink.bytes();
        GPJL back;
        RWMemorySource source(bytes.data(), bytes.size());
        RWbistream in(source);
        back.restoreGuts(in);
        EXPECT_TRUE(in.good());
        EXPECT_EQ(back.mediaState()->entries(), 1u);
    }
    GPJL back;
    {
        RWFile in(path.c_str(), "rb");
        // Fields must be read in the order in which saveGuts() wrote them; the error flag and the
        // media count after it would reveal a mismatch.
        back.restoreGuts(in);
        EXPECT_FALSE(in.Error());
    }
    std::filesystem::remove(path);
    EXPECT_EQ(back.mediaState()->entries(), 1u);
    EXPECT_EQ(back.id(), 106u);
}

}  // namespace

namespace {

// Without a channel on the command the writer opens its own through the
// provider registry, hands it to the command and closes it after the end of
// job.
TEST(PjlOwnChannel, OpensWritesAndClosesItsOwnChannel) {
    // Declared before the writer, so the registration and its log are still there when the writer
    // is destroyed.
    qvtest::MemoryChannelRegistration registration;
    ASSERT_TRUE(registration.registered);
    GPJL pjl;
    pjl.currentState()->insert(new GStringAttribute("PCL", pipeline::kChildNameAttributeId));
    auto* start = new GDocumentStart(RWWString(u"own"), RWWString(u"LPT1:"), nullptr);
    GCommandPtr holdStart(start);
    EXPECT_EQ(pjl.processCommand(start), start);
    // The writer puts the channel it opened on the command, so whatever handles the command
    // afterwards can write to the same one.
    EXPECT_NE(start->outputChannel(), nullptr);
    EXPECT_EQ(pjl.outputChannel(), start->outputChannel());
    auto* end = new GDocumentEnd(RWWString(u"own"), RWWString(u"LPT1:"));
    GCommandPtr holdEnd(end);
    EXPECT_EQ(pjl.processCommand(end), end);
    EXPECT_EQ(pjl.outputChannel(), nullptr);
    const qvtest::MemoryChannelLog& log = registration.log;
    EXPECT_EQ(log.channelsMade, 1);
    // One channel made and one destroyed, checked while the writer still exists: the end of job
    // releases the channel, not the writer's destructor.
    EXPECT_EQ(log.channelsDestroyed, 1);
    ASSERT_FALSE(log.events.empty());
    // The channel is opened under the document's name and not under the port "LPT1:".
    EXPECT_EQ(log.events.front(), "open own");
    PrintStreamReader reader(log.bytes);
    EXPECT_TRUE(reader.errors().empty());
    const std::vector<std::string> lines = reader.texts(PrintItemKind::Pjl);
    // Job, comment, resolution, language and end of job make five lines, so index 3 below is the
    // language line.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "@PJL JOB NAME=\"own\"");
    EXPECT_EQ(lines[3], "@PJL ENTER LANGUAGE=PCL");
    EXPECT_EQ(lines.back(), "@PJL EOJ NAME=\"own\"");
}

}  // namespace

namespace {

// The writer given to a printer as an attribute: the printer adopts a copy
// as its job-control child.
TEST(PjlInPrinter, ThePrinterAdoptsACopyAsItsJobControlChild) {
    GObjectPtr ph(new GPrinter("printer", nullptr, nullptr, pipeline::kPrinterChainId));
    auto* printer = static_cast<GPrinter*>(ph.get());
    // The id marks the writer as a job-control child, and the lookup below searches the printer
    // for the same id.
    GPJL pjl(pipeline::kJobControlChildId);
    EXPECT_EQ(pjl.accept(*printer), 0);
    auto* child = dynamic_cast<GPJL*>(printer->findById(pipeline::kJobControlChildId));
    ASSERT_NE(child, nullptr);
    // The original is a local object with its own lifetime, so the printer must hold a different
    // one.
    EXPECT_NE(child, &pjl);
    EXPECT_EQ(printer->jobControlChild(), child);
}

}  // namespace

}  // namespace qvt_pjl_test
