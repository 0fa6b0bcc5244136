// Printer-disk forms: the PostScript texts, the name check, and a form
// captured on one page and placed on the next as the chain receives it.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/real.h"
#include "graphics/download_header_command.h"
#include "winnt/disk_form_state.h"
#include "winnt/escape_bench.h"

namespace {

using namespace escbench;
using namespace driver;
namespace esc = winnt::escape;

// The fixed start of every begin text, written out as the printer gets it.
const std::string kProlog =
    "            /STORE % <pathname> store -\n"
    "            {\n"
    "                /tempstr 2024 string def\n"
    "                /tmpfile exch (w)file def\n"
    "                /srcfile currentfile 0 (%%VDP_ENDFORM) /SubFileDecode filter def\n"
    "                {\n"
    "                    srcfile tempstr readstring\n"
    "                    {tmpfile exch writestring}\n"
    "                    {dup length 0 ne\n"
    "                        {tmpfile exch writestring}\n"
    "                        {pop}ifelse\n"
    "                        tmpfile flushfile tmpfile closefile\n"
    "                        srcfile closefile exit\n"
    "                    }ifelse\n"
    "                }loop\n"
    "            } bind def\n"
    "            \n"
    "            /nfexec { /Form findresource /QV_execform where {pop QV_execform}\n"
    "                {execform}ifelse } bind def\n"
    "            \n"
    "            /";

// Builds the whole begin text independently of the code under test. The prolog ends in a slash, so
// the name joins it as a PostScript name such as /Logo. The box text must bring its own trailing
// blank, because the closing bracket follows it directly.
std::string expectedBegin(const std::string& name, char intent, const std::string& box) {
    return kProlog + name + "\n<<\n /FormType 1\n /Matrix [ 1 0 0 1 0 0 ]\n /FormIntent " + intent +
           "\n  /PaintProc\n {\n    begin\n     1 dict begin\n     gsave\n     (%disk0%QV_VDP1.0/" + name +
           ".ps) run\n     grestore\n     end\n    end\n } bind\n /BBox [ " + box +
           "]\n>> /Form defineresource pop\n(%disk0%QV_VDP1.0/" + name + ".ps) STORE\n\n  /showpage {} def\n";
}

TEST(DiskFormTextTest, DecimalTextsOfMatrixValues) {
    // A positive number or zero starts with a blank where a negative one has its sign, and each
    // text ends with a blank. Whole numbers lose their decimals, others get exactly four, and a
    // zero before the point is dropped: 0.0625 gives " .0625 ". Rounding comes first, so 0.00001
    // becomes a plain 0.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, " 1 "},         {-0.5f, "-.5000 "},      {0.0625f, " .0625 "}, {100.5f, " 100.5000 "},
        {0.0f, " 0 "},         {-2.0f, "-2 "},          {2.25f, " 2.2500 "},  {0.001f, " .0010 "},
        {-1.125f, "-1.1250 "}, {612.0f, " 612 "},       {0.00001f, " 0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(GDiskFormState::formatDecimal(GReal(c.value)), c.text) << c.value;
}

TEST(DiskFormTextTest, TheTextsAreExact) {
    // The constant has to follow each edit of the prolog text, down to its blanks and line ends.
    EXPECT_EQ(kProlog.size(), GDiskFormState::kPrologBytes);
    const uint16_t box[4] = {0, 10, 612, 792};
    EXPECT_EQ(GDiskFormState::beginText("Logo", 2, box), expectedBegin("Logo", '2', "0 10 612 792 "));
    // An intent outside 1-3 counts as 0.
    EXPECT_EQ(GDiskFormState::beginText("Logo", 7, box), expectedBegin("Logo", '0', "0 10 612 792 "));
    EXPECT_EQ(GDiskFormState::endText(), "%%VDP_ENDFORM\n");
    const GReal matrix[6] = {GReal(1.0f), GReal(0.0f), GReal(0.0f), GReal(-0.5f), GReal(100.0f), GReal(200.25f)};
    // The uneven gaps come from the number texts, which carry their own blanks, plus one blank
    // after each. So 0 and 100 have three blanks before them, while -.5000 has only two, its sign
    // filling the place of the third.
    EXPECT_EQ(GDiskFormState::placeText("Logo", matrix),
              "gsave\n[  1   0   0  -.5000   100   200.2500   ] concat\n/Logo nfexec\ngrestore\n");
    EXPECT_EQ(GDiskFormState::deleteText("Logo"), "(%disk0%QV_VDP1.0/Logo.ps) deletefile\n");
}

// The texts as a PostScript interpreter runs them (Ghostscript, where it
// is installed): a form stored on the disk, placed, then deleted. The
// printer's disk is Ghostscript's RAM file system here.
TEST(DiskFormTextTest, GhostscriptStoresPlacesAndDeletesAForm) {
    // The shell's exit status tells whether gs can be run. Without it the test is skipped and not
    // failed, so the suite does not depend on the program.
    if (std::system("gs --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    // Redefines file, run and deletefile so that a name starting with %disk0% goes to %ram%
    // instead; %disk0%QV_VDP1.0/Logo.ps becomes %ram%QV_VDP1.0/Logo.ps, and other names pass
    // unchanged. The double slash binds the original operator while the procedure is being read.
    // With a single slash-free name each new operator would call itself without end.
    const std::string prelude =
        "/qvmap { dup (%disk0%) anchorsearch { pop exch pop dup length 5 add string dup 0 (%ram%) putinterval "
        "dup 5 4 -1 roll putinterval } { pop } ifelse } bind def\n"
        "/file { exch qvmap exch //file } bind def\n"
        "/run { qvmap //run } bind def\n"
        "/deletefile { qvmap //deletefile } bind def\n"
        "/qvreport { (%disk0%QV_VDP1.0/Logo.ps) qvmap status { pop pop pop pop (STORED\\n) } { (GONE\\n) } "
        "ifelse print flush } bind def\n";
    const uint16_t box[4] = {0, 0, 100, 100};
    const GReal matrix[6] = {GReal(1.0f), GReal(0.0f), GReal(0.0f), GReal(1.0f), GReal(10.0f), GReal(20.0f)};
    // The order of the parts is the test. STORE copies everything up to the end marker into the
    // file, so the PAINTED line is not run when it is read but only when the form is placed. The
    // report is made once before placing and once after deleting.
    const std::string job = prelude + GDiskFormState::beginText("Logo", 1, box) +
                            "(PAINTED\\n) print flush 0 0 moveto 100 0 lineto 0 100 lineto fill\n" +
                            GDiskFormState::endText() + "qvreport\n" + GDiskFormState::placeText("Logo", matrix) +
                            GDiskFormState::deleteText("Logo") + "qvreport\n";
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/qv-disk-form-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
    close(fd);
    // The error stream is joined to the output, so a PostScript error spoils the exact comparison
    // at the end and shows up in the failure text. The quiet option keeps the start-up banner out
    // of it.
    const std::string command =
        std::string("gs -dSAFER -dBATCH -dNOPAUSE -q -sDEVICE=nullpage ") + name + " 2>&1";
    std::string output;
    // The pipe is read to its end before pclose, which waits for the program and gives its exit
    // status; a full pipe left unread could keep the program from finishing.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << output;
    }
    unlink(name);
    // STORED before PAINTED shows that the captured drawing was held back until the form was
    // placed.
    EXPECT_EQ(output, "STORED\nPAINTED\nGONE\n") << "stored, placed, then deleted";
}

// A 76-byte form record.
std::vector<uint8_t> formRecord(const std::string& name, uint16_t intent = 1, uint8_t byte36 = 0,
                                std::vector<float> matrix = {1, 0, 0, 1, 0, 0}) {
    // Starts from zeros, so a name shorter than its field is ended by the bytes after it, and a
    // matrix with fewer than six values leaves the rest at 0.
    std::vector<uint8_t> r(esc::kFormRecordSize, 0);
    r[0] = static_cast<uint8_t>(esc::kFormRecordSize);
    // Copies at most the width of the field and adds no end mark. A name of 32 characters fills it
    // completely, and the byte36 argument then decides whether the name counts as ended.
    std::memcpy(r.data() + esc::kFormNameOffset, name.data(), std::min<size_t>(name.size(), esc::kFormNameBytes));
    r[esc::kFormNameEnd] = byte36;
    r[esc::kFormIntentOffset] = static_cast<uint8_t>(intent);
    const uint16_t box[4] = {0, 0, 100, 50};
    for (int i = 0; i < 4; ++i) {
        // Box values are 16 bits each, low byte first: 792 would be stored as 0x18, 0x03.
        r[esc::kFormBoxOffset + 2 * i] = static_cast<uint8_t>(box[i]);
        r[esc::kFormBoxOffset + 2 * i + 1] = static_cast<uint8_t>(box[i] >> 8);
    }
    for (size_t i = 0; i < 6 && i < matrix.size(); ++i) {
        // The matrix is stored as the bit pattern of each float, low byte first, and not as a
        // converted number. Written byte by byte, the record is the same whatever the byte order
        // of the machine.
        const uint32_t bits = std::bit_cast<uint32_t>(matrix[i]);
        for (int k = 0; k < 4; ++k) r[esc::kFormMatrixOffset + 4 * i + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
    return r;
}

std::string nameIn(const std::vector<uint8_t>& record) {
    const char* p = reinterpret_cast<const char*>(record.data() + esc::kFormNameOffset);
    // The length is bounded by the field, since a full name has no zero byte inside it and a plain
    // strlen would run on into the bytes that follow.
    return std::string(p, strnlen(p, esc::kFormNameBytes));
}

// A PostScript printer whose settings allow forms and whose capabilities
// give the listed form features.
struct FormBench : EscapeBench {
    // Sets up both conditions a begin depends on: the setting that enables forms and the printer's
    // capability entry. Tests take one of them away to see the refusal.
    explicit FormBench(std::vector<uint32_t> features = {1, 5, 11}) : EscapeBench(Language::PostScript) {
        device().setValue(kDocumentGroup, esc::kAttrFormsEnabled, 1);
        setCapability(esc::kCapDiskForms, std::move(features));
    }
    // The begin may write the name it stored into the record.
    ULONG begin(std::vector<uint8_t>& record) {
        // Passes the caller's own bytes as the input and no output buffer, so a replaced name can
        // be read from the record afterwards. A test that needs the name as first given must
        // therefore make a fresh record.
        return device().escape(esc::kBeginForm, static_cast<ULONG>(record.size()), record.data(), 0, nullptr);
    }
    ULONG end(std::vector<uint8_t>& record, std::vector<uint8_t>& out) { return escape(esc::kEndForm, record, &out); }
    // What the chain got after `from`, raw data as text and the rest by
    // class.
    std::vector<std::string> since(size_t from) const {
        // Takes a mark instead of clearing the chain: the caller notes the count of objects
        // received before a step and gets only what that step added, in order.
        std::vector<std::string> got;
        for (size_t i = from; i < chain->received.size(); ++i) {
            const Received& r = chain->received[i];
            if (r.kind == classid::GPassThroughCommand) got.push_back(r.bytes);
            else if (r.kind == classid::GDownloadHeaderCommand) got.push_back("header " + std::to_string(r.headerKind));
            else got.push_back("class " + std::to_string(r.kind));
        }
        return got;
    }
};

TEST(DiskFormTest, NameCheck) {
    const std::string n31(31, 'a'), n32(32, 'b');
    const struct {
        const char* why;
        std::string name;
        uint8_t byte36;
        bool kept;
    } cases[] = {
        {"plain", "Logo", 0, true},
        {"31 characters", n31, 0, true},
        {"32 characters ended by byte 36", n32, 0, true},
        {"32 characters not ended", n32, 'x', false},
        {"empty", "", 0, false},
        {"blank inside", "a b", 0, false},
        {"control character", "a\tb", 0, false},
        {"8-bit character", "caf\xc3\xa9", 0, false},
        {"string parenthesis", "a)b", 0, false},
        {"path separator", "../x", 0, false},
        {"backslash", "a\\b", 0, false},
        {"comment", "a%b", 0, false},
        {"job-control quote", "a\"b", 0, false},
        {"name delimiters", "a{b}", 0, false},
        {"punctuation that is safe", "Form-1_2.v3", 0, true},
    };
    for (const auto& c : cases) {
        FormBench bench;
        std::vector<uint8_t> record = formRecord(c.name, 1, c.byte36);
        // The check answers 1 even for a name it rejects, because it writes a default name into
        // the record and goes on. Only a null record gives 0, as the end of this test shows.
        ASSERT_EQ(bench.device().checkFormName(record.data()), 1) << c.why;
        if (c.kept) {
            EXPECT_EQ(nameIn(record), c.name.substr(0, 32)) << c.why;
            // The counter starts at 1 and moves only when a default name is used up: a kept name
            // leaves it at 1, and giving out QVVDPFORM1 takes it to 2.
            EXPECT_EQ(bench.device().diskForms().formCounter, 1) << c.why;
        } else {
            EXPECT_EQ(nameIn(record), "QVVDPFORM1") << c.why;
            EXPECT_EQ(bench.device().diskForms().formCounter, 2) << c.why;
        }
        // The key is the hash of the name as the application gave it, even when another was
        // stored. That is how a later end, which knows only the original name, can be matched to
        // its begin.
        EXPECT_EQ(bench.device().diskForms().requestedFormKey,
                  GDiskFormState::nameHash(c.name.data(), std::min<size_t>(c.name.size(), 32)))
            << c.why;
    }
    // A name the table holds already gives way to the next default name.
    FormBench bench;
    bench.startDocument();
    bench.startPage();
    // Both rounds ask for "Logo". The first gets it; in the second the table already holds that
    // name, so the form is stored as QVVDPFORM1, and the end reports this name although it was
    // called with "Logo".
    for (const char* expected : {"Logo", "QVVDPFORM1"}) {
        std::vector<uint8_t> record = formRecord("Logo"), out(esc::kFormRecordSize);
        EXPECT_EQ(bench.begin(record), 1u);
        EXPECT_EQ(nameIn(record), expected);
        // The end names the form as the begin was given it.
        std::vector<uint8_t> given = formRecord("Logo");
        EXPECT_EQ(bench.end(given, out), 1u);
        EXPECT_EQ(nameIn(out), expected);
    }
    // Both forms are kept side by side; the second did not replace the first.
    EXPECT_EQ(bench.device().diskForms().entries(), 2u);
    EXPECT_EQ(bench.device().checkFormName(nullptr), 0);
}

TEST(DiskFormTest, FormCapturedOnOnePageIsPlacedOnTheNext) {
    FormBench bench;
    bench.startDocument();
    bench.startPage();
    // Noted after the page has started, so the objects sent for the start of the document and page
    // stay out of the comparison.
    size_t mark = bench.chain->received.size();
    // The output is filled with 0xEE so that bytes the end does not write can be told from bytes
    // it sets to 0.
    std::vector<uint8_t> record = formRecord("Logo", 3), out(esc::kFormRecordSize, 0xEE);
    ASSERT_EQ(bench.begin(record), 1u);
    // The page's drawing is captured into the form's file.
    EXPECT_EQ(bench.escape(esc::kPostScriptPassThrough, rawInput("0 0 moveto 10 10 lineto stroke\n")), 31u);
    ASSERT_EQ(bench.end(record, out), 1u);
    bench.endPage();
    const uint16_t box[4] = {0, 0, 100, 50};
    // The begin text goes first, then a download header, then the drawing unchanged, then the
    // marker that ends the copy. The drawing must lie between the begin text and the marker, since
    // the printer stores what it reads there as the form's content.
    std::vector<std::string> expected = {
        GDiskFormState::beginText("Logo", 3, box),
        "header 19",
        "0 0 moveto 10 10 lineto stroke\n",
        "%%VDP_ENDFORM\n",
        "class " + std::to_string(classid::GPageEnd),
    };
    EXPECT_EQ(bench.since(mark), expected);
    EXPECT_EQ(expected[0], expectedBegin("Logo", '3', "0 0 100 50 "));
    // The output record: size, the stored name, the mark at 36.
    EXPECT_EQ(out[0], 76);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(nameIn(out), "Logo");
    EXPECT_EQ(out[esc::kFormNameEnd], 0x00);
    EXPECT_EQ(out[esc::kFormNameEnd + 1], 0x06);
    EXPECT_EQ(out[esc::kFormIntentOffset], 0xEE) << "the rest of the output is left alone";

    // The next page places it, scaled and moved.
    bench.startPage();
    mark = bench.chain->received.size();
    // Half size, moved by 72 and -36. The intent is 0 here, though the form was captured with 3,
    // and the placing still finds it: only the name selects the form.
    std::vector<uint8_t> place = formRecord("Logo", 0, 0, {0.5f, 0, 0, 0.5f, 72, -36});
    EXPECT_EQ(bench.escape(esc::kPlaceForm, place), 1u);
    bench.endPage();
    expected = {
        "gsave\n[  .5000   0   0   .5000   72  -36   ] concat\n/Logo nfexec\ngrestore\n",
        "class " + std::to_string(classid::GPageEnd),
    };
    EXPECT_EQ(bench.since(mark), expected);

    // Deleted once; the second time there is no such form.
    bench.startPage();
    mark = bench.chain->received.size();
    EXPECT_EQ(bench.escape(esc::kDeleteForm, place), 1u);
    EXPECT_EQ(bench.escape(esc::kDeleteForm, place), 0u);
    EXPECT_EQ(bench.escape(esc::kPlaceForm, place), 0u);
    bench.endPage();
    // Three escapes were sent on this page but only one text arrived. The refused delete and place
    // send nothing to the printer.
    expected = {"(%disk0%QV_VDP1.0/Logo.ps) deletefile\n", "class " + std::to_string(classid::GPageEnd)};
    EXPECT_EQ(bench.since(mark), expected);
}

TEST(DiskFormTest, CaptureStateMachine) {
    FormBench bench;
    bench.startDocument();
    bench.startPage();
    // Separate records are kept for each name because a begin may write into the one it gets.
    std::vector<uint8_t> logo = formRecord("Logo"), other = formRecord("Other"), out(esc::kFormRecordSize);
    ASSERT_EQ(bench.begin(logo), 1u);
    // While a capture is open: no placing.
    EXPECT_EQ(bench.escape(esc::kPlaceForm, logo), 0u);
    // Ending with another name than the begin's is refused, closes the
    // capture and forgets the form.
    std::vector<uint8_t> again = formRecord("Logo");
    // The end carries "Other" while the begin was given "Logo". The checks that follow show the
    // cost of a refused end: the capture is closed and the form is gone, so an application has to
    // begin it again.
    EXPECT_EQ(bench.end(other, out), 0u);
    EXPECT_EQ(bench.device().diskForms().formCaptureOpen, 0);
    EXPECT_EQ(bench.escape(esc::kPlaceForm, again), 0u);
    EXPECT_EQ(bench.device().diskForms().entries(), 0u);
    // An end without a capture, and one whose output is short, are refused.
    EXPECT_EQ(bench.end(again, out), 0u);
    // The earlier refusals leave nothing behind that blocks a new capture of the same name.
    ASSERT_EQ(bench.begin(again), 1u);
    // No second begin while a capture is open; its name check still ran,
    // so an end must now name what that begin gave.
    EXPECT_EQ(bench.begin(other), 0u);
    EXPECT_EQ(bench.device().diskForms().formCaptureOpen, 1);
    // The refused begin has replaced the key of the open capture: it now holds the hash of "Other"
    // and no longer that of "Logo", while the capture itself stays open.
    EXPECT_EQ(bench.device().diskForms().requestedFormKey, GDiskFormState::nameHash("Other", 5));
    // One byte less than the 76 of a form record. The refused end must not write part of a record
    // into it, so all 75 bytes keep their fill.
    std::vector<uint8_t> shortOut(75, 0xEE);
    EXPECT_EQ(bench.end(again, shortOut), 0u);
    EXPECT_EQ(shortOut, std::vector<uint8_t>(75, 0xEE));
    // Records of another size are refused.
    std::vector<uint8_t> bad = formRecord("Bad");
    // Changes only the size written in the record; the buffer still has its 76 bytes. The refused
    // end above has closed the capture, so an open one is not what refuses this begin.
    bad[0] = 75;
    EXPECT_EQ(bench.begin(bad), 0u);
    bench.endPage();
}

TEST(DiskFormTest, ARefusedEndStillEndsThePrintersCopy) {
    // Every refused end while a capture is open sends the marker, so the
    // printer stops copying the job into the form's file; the device
    // forgets the form and closes the capture. Without a capture nothing
    // is sent.
    const struct {
        const char* why;
        bool open;
        const char* endName;
        size_t outBytes;
        bool shortRecord;
        uint32_t layout;  // layout flags set after the begin
    } cases[] = {
        {"another name", true, "Other", esc::kFormRecordSize, false, 0},
        {"short output", true, "Logo", esc::kFormRecordSize - 1, false, 0},
        {"no output", true, "Logo", 0, false, 0},
        {"record of another size", true, "Logo", esc::kFormRecordSize, true, 0},
        {"forms no longer available", true, "Logo", esc::kFormRecordSize, false, 0x10},
        {"no capture open", false, "Logo", esc::kFormRecordSize, false, 0},
    };
    // A new bench for each row, since a refused end changes the form table and the capture state.
    for (const auto& c : cases) {
        FormBench bench;
        bench.startDocument();
        bench.startPage();
        std::vector<uint8_t> logo = formRecord("Logo");
        if (c.open) {
            ASSERT_EQ(bench.begin(logo), 1u) << c.why;
        }
        // Set after the begin, because a layout of 0x10 would already have refused that. In the
        // other rows the value is 0 and changes nothing.
        bench.chain->layout = c.layout;
        // Marks the layout as not yet asked, so the device fetches the new value from the chain
        // instead of going on with the one it has.
        bench.device().setLayoutFlags(kLayoutNotAsked);
        const size_t mark = bench.chain->received.size();
        std::vector<uint8_t> record = formRecord(c.endName), out(c.outBytes, 0xEE);
        // Cuts the buffer to 75 bytes while the size byte inside still says 76, so here the length
        // passed with the escape is what gets refused.
        if (c.shortRecord) record.resize(esc::kFormRecordSize - 1);
        EXPECT_EQ(bench.end(record, out), 0u) << c.why;
        EXPECT_EQ(out, std::vector<uint8_t>(c.outBytes, 0xEE)) << c.why;
        std::vector<std::string> expected;
        if (c.open) expected.push_back("%%VDP_ENDFORM\n");
        EXPECT_EQ(bench.since(mark), expected) << c.why;
        EXPECT_EQ(bench.device().diskForms().formCaptureOpen, 0) << c.why;
        EXPECT_EQ(bench.device().diskForms().entries(), 0u) << c.why;
        // Puts the layout back and has it asked again, so that forms are available once more. The
        // refused placing then shows that the form is forgotten and not merely that forms are
        // switched off.
        bench.chain->layout = 0;
        bench.device().setLayoutFlags(kLayoutNotAsked);
        EXPECT_EQ(bench.escape(esc::kPlaceForm, logo), 0u) << c.why << ": the form is forgotten";
        bench.endPage();
    }
}

TEST(DiskFormTest, APrinterWithoutFormFeaturesKeepsFormsAvailable) {
    // Feature 0 is the refusal; having no features listed is not one. The printer then still takes
    // forms, only with all flags at 0.
    const struct {
        const char* why;
        std::vector<uint32_t> features;
        bool entry;
        ULONG answer;
    } cases[] = {
        {"no feature bit set", {}, true, 1},
        {"no capability entry", {}, false, 1},
        {"only bits outside the table", {12, 20}, true, 1},
        {"the printer refuses forms", {0}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FormBench bench(c.features);
        // The bench always sets an entry, so this row takes it out again to tell an absent entry
        // from an empty one.
        if (!c.entry) bench.setCapability(esc::kCapDiskForms, {}, false);
        bench.startDocument();
        bench.startPage();
        // Pass-through has to be allowed on this page before the answers below say anything about
        // the forms capability.
        ASSERT_NE(bench.device().passThroughAllowed(), 0);
        // The same answer on every query, and the flags stay 0.
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> out(2, 0xEE);
            EXPECT_EQ(bench.escape(esc::kFormState, {}, &out), c.answer) << c.why << " query " << i;
            if (c.answer) {
                EXPECT_EQ(out, std::vector<uint8_t>(2, 0)) << c.why;
            }
            EXPECT_EQ(bench.device().formsAvailable(), c.answer) << c.why << " query " << i;
        }
        std::vector<uint8_t> record = formRecord("Logo"), out(esc::kFormRecordSize);
        // Begin, end and place must agree with what the query said: all of them work where it
        // answered 1, and all are refused where it answered 0.
        EXPECT_EQ(bench.begin(record), c.answer) << c.why;
        std::vector<uint8_t> again = formRecord("Logo");
        EXPECT_EQ(bench.end(again, out), c.answer) << c.why;
        EXPECT_EQ(bench.escape(esc::kPlaceForm, again), c.answer) << c.why;
        bench.endPage();
        // A reset computes again.
        bench.device().diskForms().reset();
        // Holds for the refusing printer as well: the reset drops the remembered refusal, so the
        // next query has to look at the capability again.
        EXPECT_EQ(bench.device().diskForms().formsRefused, 0) << c.why;
    }
}

TEST(DiskFormTest, AvailabilityAndFeatureFlags) {
    // Flag bits do not simply follow the feature numbers. Feature 1 alone gives 0x001, so 5 and 11
    // together account for 0x030 in the first row, where bit 10 might be expected for 11. All
    // eleven fill 0x7FF. Feature 0 refuses forms even when listed beside 1.
    const struct {
        const char* why;
        bool enabled;
        uint32_t layout;
        std::vector<uint32_t> features;
        ULONG answer;
        uint16_t flags;
    } cases[] = {
        {"features 1 5 11", true, 0, {1, 5, 11}, 1, 0x031},
        {"every feature", true, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1, 0x7FF},
        {"the printer refuses forms", true, 0, {0, 1}, 0, 0},
        {"not enabled in the settings", false, 0, {1}, 0, 0},
        {"reversed order", true, 0x04, {1}, 0, 0},
        {"layout 0x10", true, 0x10, {1}, 0, 0},
        {"layout 0x20", true, 0x20, {1}, 0, 0},
        {"layout 0x02 leaves forms", true, 0x02, {1}, 1, 0x001},
    };
    for (const auto& c : cases) {
        FormBench bench(c.features);
        if (!c.enabled) bench.device().setValue(kDocumentGroup, esc::kAttrFormsEnabled, 0);
        // Set before the document starts, so the first query already sees the row's layout and no
        // reset of the device's flags is needed.
        bench.chain->layout = c.layout;
        bench.startDocument();
        bench.startPage();
        std::vector<uint8_t> out(2, 0xEE);
        EXPECT_EQ(bench.escape(esc::kFormState, {}, &out), c.answer) << c.why;
        // The flags come back as 16 bits, low byte first. On a refusal nothing is written, so the
        // fill must survive and a caller should look at the answer before the bytes.
        if (c.answer) EXPECT_EQ(out[0] | (out[1] << 8), c.flags) << c.why;
        else EXPECT_EQ(out, std::vector<uint8_t>(2, 0xEE)) << c.why;
        std::vector<uint8_t> record = formRecord("Logo");
        EXPECT_EQ(bench.begin(record), c.answer) << c.why;
        // Asks once more after the begin, to see that the answer does not depend on whether it was
        // computed just now or earlier.
        EXPECT_EQ(bench.device().formsAvailable() != 0, c.answer != 0) << c.why << " (asked again)";
    }
    // Forms are PostScript only.
    EscapeBench pcl;
    // Forms are enabled in the settings here too, so it is not the setting that makes the begin
    // and the query answer 0.
    pcl.device().setValue(kDocumentGroup, esc::kAttrFormsEnabled, 1);
    std::vector<uint8_t> record = formRecord("Logo"), out(2);
    EXPECT_EQ(pcl.escape(esc::kBeginForm, record), 0u);
    EXPECT_EQ(pcl.escape(esc::kFormState, {}, &out), 0u);
}

}  // namespace
