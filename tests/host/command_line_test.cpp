// qvprint's command line behaves as the command-line tools of its field do:
// "-" for standard output, refusals that say why and what to do, nothing
// overwritten by a job that printed nothing, and the README's own command
// lines run as they are written.
#include "host_test_support.h"
#include "job_fonts.h"
#include "support/ghostscript_renderer.h"
#include "support/printer_models.h"
#include "support/tt_fixture_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "runtime/byte_order.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

namespace {

using hosttest::Outcome;
using hosttest::quoted;
namespace fs = std::filesystem;

// The renderer of a model's streams: Ghostscript for PostScript, else the
// PCL interpreter; null (and said) when it cannot run here.
const qvtest::PageRenderer* rendererOf(const char* model, const qvtest::PageRenderer& pcl,
                                       const qvtest::PageRenderer& gs) {
    const qvtest::PageRenderer& renderer = qvtest::model::traitsOf(model).language == "postscript" ? gs : pcl;
    if (renderer.unavailable().empty()) return &renderer;
    std::cout << "skipped the render of " << model << ": " << renderer.unavailable() << "\n";
    return nullptr;
}

class CommandLine : public ::testing::Test {
protected:
    // Everything qvprint says, its warnings of characters a face lacks too.
    Outcome run(const std::string& args) { return hosttest::qvprint(store.storeOption() + " " + args, "", false, true); }
    std::string output(const char* name) const { return (store.path() / name).string(); }
    std::string writeJob(const char* name, const std::string& text) const {
        const fs::path p = store.path() / name;
        std::ofstream(p) << text;
        return p.string();
    }
    std::string qvprintProgram() const { return quoted(hosttest::binDir() + "/qvprint") + " " + store.storeOption(); }
    // A home whose font folder holds `file` with `bytes` (fontconfig finds
    // a user's fonts there); the environment words that make it qvprint's.
    std::string installFont(const std::string& file, const fontfixture::Bytes& bytes) const {
        const fs::path home = store.path() / "home";
        const fs::path fonts = home / ".local" / "share" / "fonts";
        fs::create_directories(fonts);
        std::ofstream(fonts / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return "HOME=" + quoted(home.string()) + " XDG_DATA_HOME=" + quoted((home / ".local" / "share").string()) +
               " XDG_CACHE_HOME=" + quoted((home / ".cache").string());
    }
    // Runs a shell command line; its exit status.
    static int shell(const std::string& line) {
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    hosttest::Store store;
};

TEST_F(CommandLine, DashAsOutputWritesTheStreamToStandardOutput) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string job = writeJob("two.job", "job \"Two\"\npage\nrect 100 100 600 600\nendpage\npage\nendpage\n");
    ASSERT_EQ(run("print " + quoted(job) + " -o " + quoted(output("file.prn"))).status, 0);
    const std::string fromFile = hosttest::readFile(output("file.prn"));
    ASSERT_FALSE(fromFile.empty());

    ASSERT_EQ(shell(qvprintProgram() + " print " + quoted(job) + " -o - > " + quoted(output("stdout.prn"))), 0);
    EXPECT_EQ(hosttest::readFile(output("stdout.prn")), fromFile);
    EXPECT_FALSE(fs::exists(store.path() / "-")) << "no file named '-'";

    // Standard output is written where it stands: what came before stays.
    std::ofstream(output("appended.prn")) << "before\n";
    ASSERT_EQ(shell(qvprintProgram() + " print " + quoted(job) + " -o - >> " + quoted(output("appended.prn"))), 0);
    EXPECT_EQ(hosttest::readFile(output("appended.prn")), "before\n" + fromFile);

    // Through a pipe too.
    ASSERT_EQ(shell(qvprintProgram() + " print " + quoted(job) + " -o - | cat > " + quoted(output("piped.prn"))), 0);
    EXPECT_EQ(hosttest::readFile(output("piped.prn")), fromFile);
}

TEST_F(CommandLine, RefusalsNameTheReasonAndLeaveTheOutputAsItWas) {
    ASSERT_EQ(run("printer create office").status, 0);
    fs::create_directories(store.path() / "pictures");
    struct Case {
        const char* what;
        std::string args;
        std::string said;
    };
    const std::string out = quoted(output("out.prn"));
    writeJob("high.pgm", "P2\n# a sample above the maximum\n2 2 255\n0 128 300\n255\n");
    const std::vector<Case> cases = {
        {"a job on standard input", "print - -o " + out,
         "the job cannot come from standard input: not a regular file: qvprint reads a job twice"},
        {"a job that is not a file", "print /dev/stdin -o " + out + " < /dev/null",
         "not a regular file: qvprint reads a job twice"},
        {"an empty job", "print " + quoted(writeJob("empty.job", "")) + " -o " + out,
         "the job has no pages: nothing was printed, " + output("out.prn") + " was left as it was"},
        {"a job with a name alone", "print " + quoted(writeJob("named.job", "job \"x\"\n")) + " -o " + out,
         "the job has no pages"},
        // An abort before the first page prints nothing either.
        {"a job that is only an abort", "print " + quoted(writeJob("abort.job", "abort\n")) + " -o " + out,
         output("abort.job") + ":1: the job ends at its abort statement before its first page: nothing was printed, " +
             output("out.prn") + " was left as it was"},
        {"an abort before the first page",
         "print " + quoted(writeJob("early.job", "job \"x\"\npaper A4\nabort\n")) + " -o " + out,
         output("early.job") + ":3: the job ends at its abort statement before its first page"},
        // A file saved in UTF-32 is named so, not as UTF-16.
        {"a job saved as UTF-32", "print " + quoted(writeJob("wide.job", std::string("p\0\0\0a\0\0\0g\0\0\0e\0\0\0\n\0\0\0", 20))) +
                                      " -o " + out,
         output("wide.job") + ":1: the job file is UTF-32 (little-endian): save it as UTF-8"},
        // A plain PGM's sample above the file's maximum is no gray level.
        {"a plain PGM sample above its maximum",
         "print " + quoted(writeJob("high.job", "page\nimage 0 0 file high.pgm\nendpage\n")) + " -o " + out,
         output("high.job") + ":2: image file 'high.pgm': the sample 300 on line 4 is above the file's maximum 255"},
        {"an image that is a folder",
         "print " + quoted(writeJob("folder.job", "page\nimage 0 0 file pictures\nendpage\n")) + " -o " + out,
         "image file 'pictures': is a folder, not an image file"},
        {"a watermark the printer does not have",
         "print " + quoted(writeJob("mark.job", "watermark \"Secret\"\npage\nendpage\n")) + " -o " + out,
         output("mark.job") + ":1: watermark \"Secret\": the printer 'office' has no such watermark; its watermarks "
         "are \"Draft\", \"Confidential\", \"Copy\"; nothing was sent"},
        {"more copies than the printer makes",
         "print " + quoted(writeJob("copies.job", "copies 1000\npage\nendpage\n")) + " -o " + out,
         output("copies.job") + ":1: copies 1000: the printer office makes 1 to 999 copies; nothing was printed"},
        // One range, the printer's, whatever side of it the count is.
        {"no copies at all",
         "print " + quoted(writeJob("none.job", "job \"x\"\ncopies 0\npage\nendpage\n")) + " -o " + out,
         output("none.job") + ":2: copies 0: the printer office makes 1 to 999 copies; nothing was printed"},
        {"copies no DEVMODE holds",
         "print " + quoted(writeJob("many.job", "copies 40000\npage\nendpage\n")) + " -o " + out,
         ":1: copies 40000: the printer office makes 1 to 999 copies"},
        {"an unknown model", "printer create other --model pcl7-1200",
         "no printer model 'pcl7-1200' in "},
        // Every refusal of a job line names the file and the line.
        {"copies past any count",
         "print " + quoted(writeJob("huge.job", "copies 99999999999999999999\npage\nendpage\n")) + " -o " + out,
         output("huge.job") + ":1: copies 99999999999999999999: the printer office makes 1 to 999 copies; nothing was "
                              "printed"},
        {"a resolution the printer lacks",
         "print " + quoted(writeJob("res.job", "job \"x\"\nresolution 1200\npage\nendpage\n")) + " -o " + out,
         output("res.job") + ":2: resolution 1200: the printer 'office' offers 600 and 300 dpi (it would print at 600 "
                             "dpi); nothing was printed"},
        {"a slip in a watermark's name",
         "print " + quoted(writeJob("slip.job", "watermark \"Drfat\"\npage\nendpage\n")) + " -o " + out,
         output("slip.job") + ":1: watermark \"Drfat\": the printer 'office' has no such watermark (did you mean "
                              "Draft?)"},
        {"a slip in the printer's name", "print " + quoted(writeJob("p.job", "page\nendpage\n")) + " -o " + out +
                                             " --printer offce",
         "no printer 'offce' in the store " + store.printers().string() + " (did you mean office?)"},
        {"a printer's name far from any", "print " + quoted(writeJob("p.job", "page\nendpage\n")) + " -o " + out +
                                              " --printer zzzzzzzz",
         "no printer 'zzzzzzzz' in the store " + store.printers().string() + " (its printers: office)"},
        {"an image named as written and looked for beside the job",
         "print " + quoted(writeJob("img.job", "page\nimage 0 0 file pictures/logo.png\nendpage\n")) + " -o " + out,
         output("img.job") + ":2: image file 'pictures/logo.png' not found (looked for " +
             (store.path() / "pictures/logo.png").string() + ")"},
        // Found before anything is sent: a page's copies, raw data for a
        // printer that takes none.
        {"a later page's copies beyond the printer's",
         "print " + quoted(writeJob("page.job", "page\nendpage\npage\ncopies 5000\nendpage\n")) + " -o " + out,
         output("page.job") + ":4: copies 5000: the printer office makes 1 to 999 copies; nothing was printed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(output("out.prn")) << "the old stream";
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("qvprint: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        EXPECT_EQ(hosttest::readFile(output("out.prn")), "the old stream");
    }
    // The unknown model is answered with the models there are.
    const Outcome models = run("printer create other --model pcl7-1200");
    for (const char* name : {"pcl5e-600", "pcl5e-color-600", "pcl5e-manual-duplex-600", "pclxl-600", "ps-600"})
        EXPECT_NE(models.out.find(name), std::string::npos) << models.out;

    // What the printer does have prints, whatever the case of its name.
    EXPECT_EQ(run("print " + quoted(writeJob("draft.job", "watermark \"draft\"\ncopies 999\npage\nendpage\n")) +
                  " -o " + out)
                  .status,
              0);

    // A printer whose stored DEVMODE is gone cannot take a job's settings
    // of the driver's own: it is named as damaged, with the way out.
    ASSERT_EQ(run("printer create spare").status, 0);
    const fs::path spare = store.printers() / "spare";
    for (const bool empty : {false, true}) {
        if (empty) std::ofstream(spare / "devmode.bin", std::ios::trunc);
        else fs::remove(spare / "devmode.bin");
        SCOPED_TRACE(empty ? "empty" : "missing");
        std::ofstream(output("out.prn")) << "the old stream";
        const Outcome damaged = run("print " + quoted(writeJob("own.job", "order reverse\npage\nendpage\n")) +
                                    " -o " + out + " --printer spare");
        EXPECT_EQ(damaged.status, 1);
        // An emptied one is named by the store's check, before the printer
        // is read; the way out names the printer's model when the printer's
        // values tell it.
        EXPECT_EQ(damaged.out, (empty ? "qvprint: the printer 'spare' is damaged: its file " +
                                            (spare / "devmode.bin").string() +
                                            " is empty (emptied by another program); nothing was sent\n"
                                      : "qvprint: " + output("own.job") +
                                            ":1: order: the printer 'spare' is damaged: its stored DEVMODE " +
                                            (spare / "devmode.bin").string() +
                                            " is missing, so it cannot take the job's settings; nothing was sent\n") +
                                   "qvprint: make it anew: remove the folder " + spare.string() +
                                   ", then run: qvprint --store " + store.printers().string() +
                                   " printer create spare" + (empty ? "" : " --model pcl5e-600") + "\n");
        EXPECT_EQ(hosttest::readFile(output("out.prn")), "the old stream");
    }
}

// A refusal that the printer and the job tell before the first byte leaves
// standard output empty; raw data a PCL XL printer cannot take is one.
TEST_F(CommandLine, RefusalsFoundBeforeTheFirstByteLeaveStandardOutputEmpty) {
    ASSERT_EQ(run("printer create office").status, 0);
    ASSERT_EQ(run("printer create xl --model pclxl-600").status, 0);
    const std::string raw = hosttest::sourceDir() + "/examples/raw-data.job";
    const struct {
        std::string job;
        const char* printer;
        std::string said;
    } cases[] = {
        {raw, "xl",
         raw + ":10: passthrough: the printer 'xl' takes no raw data (remove the passthrough statements to print "
               "the job on it); nothing was sent"},
        {writeJob("copies.job", "page\nendpage\npage\ncopies 0\nendpage\npage\ncopies 5000\nendpage\n"), "office",
         output("copies.job") + ":4: copies 0: the printer office makes 1 to 999 copies; nothing was printed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        const std::string err = output("err.txt");
        EXPECT_EQ(shell(qvprintProgram() + " print " + quoted(c.job) + " -o - --printer " + c.printer + " > " +
                        quoted(output("stdout.prn")) + " 2> " + quoted(err)),
                  1);
        EXPECT_EQ(hosttest::readFile(output("stdout.prn")), "") << "nothing went out";
        EXPECT_EQ(hosttest::readFile(err), "qvprint: " + c.said + "\n");
    }
}

// A job saved with a byte-order mark, as Windows editors save UTF-8, prints
// as the same job without it.
TEST_F(CommandLine, AJobSavedWithAByteOrderMarkPrints) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string text = "page\nrect 100 100 600 600\nendpage\n";
    ASSERT_EQ(run("print " + quoted(writeJob("plain.job", text)) + " -o " + quoted(output("plain.prn"))).status, 0);
    const Outcome marked =
        run("print " + quoted(writeJob("marked.job", "\xEF\xBB\xBF" + text)) + " -o " + quoted(output("marked.prn")));
    ASSERT_EQ(marked.status, 0) << marked.out;
    EXPECT_EQ(hosttest::readFile(output("marked.prn")), hosttest::readFile(output("plain.prn")));
}

// Mistyped commands and statements are answered with the nearest names.
TEST_F(CommandLine, SlipsAreAnsweredWithTheNearestNames) {
    const struct {
        std::string args;
        std::string said;
    } cases[] = {
        {"pritn", "unknown command 'pritn' (did you mean print?)"},
        {"font", "unknown command 'font' (did you mean fonts?)"},
        {"print " + quoted(writeJob("slip.job", "job \"x\"\npgae\n")) + " -o " + quoted(output("o.prn")),
         output("slip.job") + ":2: unknown statement 'pgae' (did you mean page?)"},
        // An option of a command before the command, or a slip of one,
        // is named with the command line it belongs to.
        {"--printer office print j.job -o o.prn",
         "--printer is an option of a command: it goes after the command, as in qvprint print JOB -o FILE --printer "
         "NAME"},
        {"--printr office print j.job -o o.prn",
         "unknown option '--printr' (did you mean --printer? it goes after the command, as in qvprint print JOB -o "
         "FILE --printer NAME)"},
        {"--model=pclxl-600 printer create x",
         "--model is an option of a command: it goes after the command, as in qvprint printer create NAME --model "
         "MODEL"},
        {"--stor here fonts", "unknown option '--stor' (did you mean --store?)"},
        {"print j.job -o o.prn --printr office", "unknown option '--printr' (did you mean --printer?)"},
        {"printer create x --modle ps-600", "unknown option '--modle' (did you mean --model?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(c.args);
        // A command qvprint does not know is a command line it does not
        // understand; a slip in a job is a job that failed.
        const bool command = c.args.rfind("print ", 0) != 0 || c.args.find("--printr office") != std::string::npos;
        EXPECT_EQ(r.status, command ? 2 : 1);
        EXPECT_EQ(r.out, "qvprint: " + c.said + (command ? " (see qvprint --help)" : "") + "\n");
    }
}

// The usual forms of an option with its value all print the same job, and
// a print from another folder names the store it looked in, in full.
TEST_F(CommandLine, TheUsualOptionFormsAreTakenAndTheStoreIsNamedInFull) {
    ASSERT_EQ(run("printer create office").status, 0);
    ASSERT_EQ(run("printer create=spare").status, 2) << "an option form is no command";
    const std::string job = writeJob("forms.job", "page\nrect 100 100 600 600\nendpage\n");
    ASSERT_EQ(run("print " + quoted(job) + " -o " + quoted(output("plain.prn")) + " --printer office").status, 0);
    const std::string plain = hosttest::readFile(output("plain.prn"));
    ASSERT_FALSE(plain.empty());
    const std::string file = output("form.prn");
    const std::string storeFolder = store.printers().string();
    for (const std::string& args : {
             "print " + quoted(job) + " -o" + quoted(file) + " --printer office",
             "print " + quoted(job) + " --output " + quoted(file) + " --printer=office",
             "print " + quoted(job) + " --output=" + quoted(file),
             "print --printer=office " + quoted(job) + " -o " + quoted(file),
         }) {
        SCOPED_TRACE(args);
        fs::remove(file);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(hosttest::readFile(file), plain);
    }
    // The store given with =, before the command or after it.
    for (const std::string& line : {"--store=" + quoted(storeFolder) + " print " + quoted(job) + " -o " + quoted(file),
                                    "print " + quoted(job) + " -o " + quoted(file) + " --store=" + quoted(storeFolder)}) {
        SCOPED_TRACE(line);
        fs::remove(file);
        EXPECT_EQ(shell(quoted(hosttest::binDir() + "/qvprint") + " " + line), 0);
        EXPECT_EQ(hosttest::readFile(file), plain);
    }

    // Run from a folder without a store: the store it looked in is named by
    // its full path, with the way to the store that has the printers.
    const fs::path elsewhere = store.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string err = output("err.txt");
    EXPECT_EQ(shell("cd " + quoted(elsewhere.string()) + " && " + quoted(hosttest::binDir() + "/qvprint") +
                    " print " + quoted(job) + " -o out.prn 2> " + quoted(err)),
              1);
    EXPECT_EQ(hosttest::readFile(err),
              "qvprint: no printer in the store " + (elsewhere / "printers").string() +
                  " (make one with: qvprint printer create NAME, or name the store that has yours with qvprint "
                  "--store DIR print ...)\n");
}

// A text with characters its face lacks prints them as empty boxes: the job
// prints, and a warning names the line, how many characters, which they
// are and the face that lacks them.
TEST_F(CommandLine, CharactersAFaceLacksAreWarnedOf) {
    ASSERT_EQ(run("printer create office").status, 0);
    const struct {
        const char* what;
        std::string text;  // a text statement's options after its place
        std::string warning;  // "" none
    } cases[] = {
        {"Latin in a Chinese face", "\"Chinese: \xe4\xb8\xad\xe6\x96\x87\" font \"Droid Sans Fallback\"",
         "8 characters (\"Chinese:\") are not in the face \"Droid Sans Fallback\" and print as empty boxes"},
        {"Chinese in a face standing for an office name", "\"Hello \xe4\xb8\x96\xe7\x95\x8c\" font \"Helvetica\"",
         "2 characters (\"\xe4\xb8\x96\xe7\x95\x8c\") are not in the face \"Liberation Sans\" (for the font "
         "\"Helvetica\") and print as empty boxes"},
        {"one character, in the default face", "\"x \xe4\xb8\xad\"",
         "1 character (\"\xe4\xb8\xad\") is not in the face \"DejaVu Sans\" and prints as an empty box"},
        {"a long text, its first characters shown", "\"" + std::string(20, 'a') + "\" font \"Droid Sans Fallback\"",
         "20 characters (\"" + std::string(16, 'a') + "...\") are not in the face \"Droid Sans Fallback\""},
        {"every character in the face", "\"Caf\xc3\xa9 \xce\xb1\xce\xb2 \xf0\x90\x8c\x80\" font \"DejaVu Sans\"", ""},
        {"control characters, there for raw data", "\"a\\tb\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string job = writeJob("chars.job", "job \"Characters\"\npage\ntext 100 200 " + c.text + "\nendpage\n");
        fs::remove(output("chars.prn"));
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(output("chars.prn")));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(hosttest::readFile(output("chars.prn")).empty()) << "the job prints";
        if (c.warning.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.out.rfind("qvprint: " + job + ":3: warning: text: " + c.warning, 0), 0u) << r.out;
            EXPECT_NE(r.out.find(" (the job still prints; qvprint fonts lists the fonts a text may use)\n"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
    // A job that fails says so first; the warnings follow.
    const std::string failing = writeJob("fails.job", "page\ntext 100 200 \"Chinese\" font \"Droid Sans Fallback\"\n"
                                                      "endpage\npage\ncopies 5000\nendpage\n");
    const Outcome r = run("print " + quoted(failing) + " -o " + quoted(output("fails.prn")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("qvprint: " + failing + ":5: copies 5000", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nqvprint: " + failing + ":2: warning: text: 7 characters"), std::string::npos) << r.out;
}

// A family that is not installed prints in the face the font
// configuration gives for it: qvprint says which, once a family, at its
// first text. The office names (documented stand-ins), a face's full name
// and a family's own faces say nothing.
TEST_F(CommandLine, AFamilyNotInstalledIsSaidToPrintInAnother) {
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string instead =
        "\" is not installed (as a TrueType face): its texts print in \"";
    const struct {
        std::string font;
        std::string warning;  // "" none
    } cases[] = {
        {"Nimbus Sans", ":3: warning: text: the font \"Nimbus Sans" + instead + "Liberation Sans\", the face the font "
                        "configuration gives for it (qvprint fonts lists the fonts installed)\n"},
        {"nimbus sans bold", ":3: warning: text: the font \"nimbus sans bold" + instead + "Liberation Sans Bold\""},
        {"Nimbus Roman", ":3: warning: text: the font \"Nimbus Roman" + instead + "Liberation Serif\""},
        {"Helvetica", ""},
        {"Times New Roman", ""},
        {"courier new bold italic", ""},
        {"DejaVu Serif Bold", ""},
        {"dejavu sans mono", ""},
        {"Noto Mono Bold", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        if (c.font == "Noto Mono Bold" && jobfont::faceFor("Noto Mono").empty()) continue;
        // Two texts in the family: one warning, at the first.
        const std::string job = writeJob("family.job", "job \"Family\"\npage\ntext 100 200 \"Hello\" font \"" + c.font +
                                                           "\"\ntext 100 400 \"again\" font \"" + c.font + "\"\nendpage\n");
        const Outcome r = run("print " + quoted(job) + " -o " + quoted(output("family.prn")));
        EXPECT_EQ(r.status, 0) << r.out;
        if (c.warning.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.out.rfind("qvprint: " + job + c.warning, 0), 0u) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
}

// A face the driver cannot read whole, installed as a user installs a
// font of their own: a copy of DejaVu Sans under a family of its own with
// a table the driver sends a font with taken out or cut short, a character
// map it does not read, or damaged glyph locations. qvprint says what each
// prints like (the face, its file, what is wrong and the characters it
// touches), and each language prints just that: every character in full,
// as an empty box, or blank. Each case of qvprint's reading of the file is
// held so to the driver's own, by the pages printed.
TEST_F(CommandLine, AFaceTheDriverCannotReadWholeIsNamedAndPrintsAlikeInEveryLanguage) {
    const std::string dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const fontfixture::Bytes sans = fontfixture::readFile(dejaVu);
    if (sans.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const char* const models[] = {"pcl5e-600", "pclxl-600", "ps-600"};
    for (const char* model : models)
        ASSERT_EQ(run(std::string("printer create ") + model + " --model " + model).status, 0);
    // The face's map of the printable ASCII characters, as FreeType reads it.
    std::map<uint16_t, uint16_t> ascii;
    {
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, dejaVu.c_str(), 0, &face), 0);
        for (uint16_t c = 0x20; c < 0x7F; ++c) ascii[c] = static_cast<uint16_t>(FT_Get_Char_Index(face, c));
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    const uint16_t glyphA = ascii['A'], glyphLowerA = ascii['a'];
    using Change = std::function<void(fontfixture::FontBuilder&)>;
    // What the text "ABC abc" prints like, letter by letter: 'f' in full
    // (as the intact face), 'x' an empty box, '.' blank.
    const struct {
        std::string family;
        Change change;
        std::string warning;  // after "warning: text: " and before " (the job still prints..."
        const char* prints;
    } cases[] = {
        {"Intact Face", [](fontfixture::FontBuilder&) {}, "", "fff fff"},
        {"Broken Loca",
         [](fontfixture::FontBuilder& f) {
             // A's data runs past "glyf"; B's then goes backwards.
             fontfixture::Bytes& loca = *f.find("loca");
             runtime::putBigEndian32(loca.data() + 4 * 37, uint32_t(f.find("glyf")->size()) + 4000);
         },
         "the font file FILE of the face \"Broken Loca\" is damaged (its glyph locations ('loca') point past its glyph "
         "data ('glyf')): 2 characters (\"AB\") print blank",
         "..f fff"},
        {"Backward Loca",
         [&](fontfixture::FontBuilder& f) {
             // A starts after its end.
             fontfixture::Bytes& loca = *f.find("loca");
             runtime::putBigEndian32(loca.data() + 4 * glyphA, runtime::getBigEndian32(loca.data() + 4 * (glyphA + 1)) + 4);
         },
         "the font file FILE of the face \"Backward Loca\" is damaged (its glyph locations ('loca') go backwards): 1 "
         "character (\"A\") prints blank",
         ".ff fff"},
        {"Short Loca",
         [&](fontfixture::FontBuilder& f) {
             // The locations end before those of the small letters.
             f.find("loca")->resize(4 * glyphLowerA);
         },
         "the font file FILE of the face \"Short Loca\" is damaged (its glyph locations ('loca') end before their "
         "glyphs): 3 characters (\"abc\") print blank",
         "fff ..."},
        {"Broken Format",
         [](fontfixture::FontBuilder& f) { (*f.find("head"))[51] = 7; },
         "the font file FILE of the face \"Broken Format\" is damaged (its 'head' table gives its glyph locations in "
         "format 7, neither 0 (short) nor 1 (long)): 7 characters (\"ABC abc\") print blank",
         "... ..."},
        {"Broken Map",
         [&](fontfixture::FontBuilder& f) {
             f.table("cmap", fontfixture::cmap({{3, 10, fontfixture::cmapFormat12({ascii.begin(), ascii.end()})}}));
         },
         "7 characters (\"ABC abc\") print as empty boxes: the driver maps no character of the face \"Broken Map\" "
         "(FILE): its character map is of format 12 (the driver reads formats 2 and 4)",
         "xxx xxx"},
        {"Broken Six",
         [&](fontfixture::FontBuilder& f) { f.table("cmap", fontfixture::cmap({{3, 1, fontfixture::cmapFormat6(ascii)}})); },
         "7 characters (\"ABC abc\") print as empty boxes: the driver maps no character of the face \"Broken Six\" "
         "(FILE): its character map is of format 6 (the driver reads formats 2 and 4)",
         "xxx xxx"},
        {"Unicode Only",
         [&](fontfixture::FontBuilder& f) { f.table("cmap", fontfixture::cmap({{0, 3, fontfixture::cmapFormat4(ascii)}})); },
         "7 characters (\"ABC abc\") print as empty boxes: the driver maps no character of the face \"Unicode Only\" "
         "(FILE): its character map has no subtable for Windows (platform 3), the only ones the driver reads",
         "xxx xxx"},
        {"Wide Encoding",
         [&](fontfixture::FontBuilder& f) { f.table("cmap", fontfixture::cmap({{3, 10, fontfixture::cmapFormat4(ascii)}})); },
         "7 characters (\"ABC abc\") print as empty boxes: the driver maps no character of the face \"Wide Encoding\" "
         "(FILE): its character map's Windows subtable is of the encoding 10, which the driver does not read",
         "xxx xxx"},
        {"Short Range",
         [](fontfixture::FontBuilder& f) { f.find("OS/2")->resize(66); },
         "7 characters (\"ABC abc\") print as empty boxes: the driver maps no character of the face \"Short Range\" "
         "(FILE): its 'OS/2' table of 66 bytes ends before the character range (at bytes 64 to 67) without which the "
         "driver maps no character",
         "xxx xxx"},
        {"Without Range",
         [](fontfixture::FontBuilder& f) { f.remove("OS/2"); },
         "the face \"Without Range\" (FILE) has no 'OS/2' table, which the driver needs to send a face as a font: its "
         "texts print in full, as bitmaps of its glyphs",
         "fff fff"},
    };
    const std::unique_ptr<qvtest::PageRenderer> pcl = qvtest::pclRenderer();
    const qvtest::GhostscriptRenderer gs(1);
    // Each model's page of the intact face, and the ink of a box.
    std::map<std::string, qvtest::GrayPicture> intact;
    std::map<std::string, int> box;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        fontfixture::FontBuilder font = fontfixture::FontBuilder::parse(sans);
        ASSERT_NE(font.find("loca"), nullptr);
        std::u16string family(c.family.begin(), c.family.end());
        font.table("name", fontfixture::nameTable(family, u"Book", family));
        c.change(font);
        std::string fileName = c.family;
        fileName.erase(std::remove(fileName.begin(), fileName.end(), ' '), fileName.end());
        const std::string environment = installFont(fileName + ".ttf", font.build());
        const std::string file = (store.path() / "home" / ".local" / "share" / "fonts" / (fileName + ".ttf")).string();
        // A text in the face, and (in the intact face) seven characters it
        // lacks: seven boxes.
        std::string text = "text 100 300 \"ABC abc\" font \"" + c.family + "\" size 48\n";
        if (c.family == "Intact Face")
            text += "text 100 900 \"\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\" "
                    "font \"Intact Face\" size 48\n";
        const std::string job = writeJob("face.job", "job \"Face\"\npage\n" + text + "endpage\n");
        std::string warning = c.warning;
        for (std::size_t at; (at = warning.find("FILE")) != std::string::npos;) warning.replace(at, 4, file);
        for (const char* model : models) {
            SCOPED_TRACE(model);
            const fs::path stream = store.path() / (fileName + "-" + model + ".prn");
            const Outcome r = hosttest::qvprint(store.storeOption() + " print " + quoted(job) + " -o " +
                                                    quoted(stream.string()) + " --printer " + model,
                                                environment, false, true);
            EXPECT_EQ(r.status, 0) << r.out;
            if (c.family == "Intact Face") {
                EXPECT_NE(r.out.find("7 characters (\"\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"), std::string::npos) << r.out;
            } else if (!c.warning.empty()) {
                const std::string still =
                    c.warning.rfind("the face", 0) == 0 ? "" : " (the job still prints; qvprint fonts lists the fonts a text may use)";
                EXPECT_EQ(r.out, "qvprint: " + job + ":3: warning: text: " + warning + still + "\n");
            }
            const qvtest::PageRenderer* renderer = rendererOf(model, *pcl, gs);
            if (!renderer) continue;
            std::string error;
            const std::vector<qvtest::GrayPicture> pages = renderer->render(stream, 100, error);
            ASSERT_EQ(pages.size(), 1u) << error;
            // At 100 dpi the text starts a quarter inch and 100 dots in:
            // its letters take these columns (the space none). The dots in
            // a letter's columns dark on one page and not on the other.
            const qvtest::GrayPicture& page = pages[0];
            if (c.family == "Intact Face") {
                intact[model] = page;
                int boxes = 0;
                for (uint32_t y = 135; y < 185; ++y)
                    for (uint32_t x = 0; x < page.width; ++x) boxes += page.at(x, y) < 128;
                box[model] = boxes / 7;
                ASSERT_GT(box[model], 20) << "a box prints";
            }
            const qvtest::GrayPicture& whole = intact[model];
            ASSERT_EQ(whole.width, page.width);
            const auto inks = [&](uint32_t x0, uint32_t x1) {
                std::array<int, 3> n{};  // here, in the intact face, differing
                for (uint32_t y = 35; y < 85; ++y)
                    for (uint32_t x = x0; x < x1; ++x) {
                        const bool dark = page.at(x, y) < 128, full = whole.at(x, y) < 128;
                        n[0] += dark, n[1] += full, n[2] += dark != full;
                    }
                return n;
            };
            const uint32_t columns[7][2] = {{40, 86}, {89, 131}, {135, 177}, {0, 0}, {202, 240}, {243, 282}, {286, 318}};
            if (std::string(c.prints) == "xxx xxx") {
                // Seven boxes, the space's too, at the letters' places.
                const std::array<int, 3> line = inks(0, page.width);
                EXPECT_NEAR(line[0], 7 * box[model], 7 * box[model] / 5) << "boxes";
                EXPECT_GT(line[2], line[1] / 2) << "not the letters";
                continue;
            }
            for (int k = 0; k < 7; ++k) {
                if (k == 3) continue;
                SCOPED_TRACE(std::string("the letter ") + "ABC abc"[k]);
                const std::array<int, 3> letter = inks(columns[k][0], columns[k][1]);
                if (c.prints[k] == '.') EXPECT_EQ(letter[0], 0) << "blank";
                else EXPECT_LT(letter[2], letter[1] / 4) << "in full (" << letter[0] << " dots dark of " << letter[1] << ")";
            }
        }
    }
}

// DejaVu Sans Condensed renamed into the family "DejaVu Sans" (same weight,
// upright), chosen by its own full name: a line in it prints as it prints
// in a job of its own, after a line in DejaVu Sans. Sharing the regular
// face's file (its glyphs at the narrow widths: letters touching) or its
// download (the regular face) changes its ink.
TEST_F(CommandLine, ACondensedFaceRenamedIntoTheRegularFamilyPrintsItsOwnGlyphs) {
    const fontfixture::Bytes condensed =
        fontfixture::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf");
    if (condensed.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    fontfixture::FontBuilder renamed = fontfixture::FontBuilder::parse(condensed);
    ASSERT_NE(renamed.find("glyf"), nullptr);
    renamed.table("name", fontfixture::nameTable(u"DejaVu Sans", u"Book", u"DejaVu Sans Narrow"));
    const std::string environment = installFont("DejaVuSansNarrow.ttf", renamed.build());

    const char* const models[] = {"pcl5e-600", "pclxl-600", "ps-600"};
    for (const char* model : models)
        ASSERT_EQ(hosttest::qvprint(store.storeOption() + " printer create " + model + " --model " + model).status, 0);
    const std::string line = "text 100 700 \"Hamburgefonstiv 0123\" font \"DejaVu Sans Narrow\" size 24\n";
    const std::string both = writeJob("both.job", "page\ntext 100 300 \"Hamburgefonstiv 0123\" font \"DejaVu Sans\" "
                                                  "size 24\n" + line + "endpage\n");
    const std::string alone = writeJob("alone.job", "page\n" + line + "endpage\n");

    const std::unique_ptr<qvtest::PageRenderer> pcl = qvtest::pclRenderer();
    const qvtest::GhostscriptRenderer gs(1);
    for (const char* model : models) {
        SCOPED_TRACE(model);
        const qvtest::PageRenderer* renderer = rendererOf(model, *pcl, gs);
        if (!renderer) continue;
        std::vector<qvtest::GrayPicture> pages[2];
        int k = 0;
        for (const std::string& job : {both, alone}) {
            const fs::path stream = store.path() / (std::string(model) + "-" + std::to_string(k) + ".prn");
            const Outcome r = hosttest::qvprint(store.storeOption() + " print " + quoted(job) + " -o " +
                                                    quoted(stream.string()) + " --printer " + model,
                                                environment);
            ASSERT_EQ(r.status, 0) << r.out;
            std::string error;
            pages[k] = renderer->render(stream, 100, error);
            ASSERT_EQ(pages[k].size(), 1u) << error;
            ++k;
        }
        // The narrow line: its cell from 700 dots down, a third of an inch
        // (the em of 24 points) and a little more, across the page.
        const qvtest::GrayPicture& a = pages[0][0];
        const qvtest::GrayPicture& b = pages[1][0];
        ASSERT_EQ(a.width, b.width);
        int ink = 0, differing = 0;
        for (uint32_t y = 110; y < 155; ++y)
            for (uint32_t x = 0; x < a.width; ++x) {
                ink += b.at(x, y) < 128;
                differing += (a.at(x, y) < 128) != (b.at(x, y) < 128);
            }
        ASSERT_GT(ink, 300) << "the narrow line prints";
        EXPECT_LE(differing, ink / 50) << "the narrow line prints in its own glyphs (" << differing << " of " << ink
                                       << " dots differ)";
    }
}

// A copy of a face the engine's own font folder holds too, installed by
// the user (DejaVu Sans Mono as MyMono.ttf): the job's text in that family
// may be read from either file, and neither is overwritten by its stream.
TEST_F(CommandLine, AnInstalledFontFileIsNeverTheOutput) {
    const fontfixture::Bytes mono = fontfixture::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    if (mono.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    ASSERT_EQ(run("printer create office").status, 0);
    const std::string environment = installFont("MyMono.ttf", mono);
    const fs::path copy = store.path() / "home" / ".local" / "share" / "fonts" / "MyMono.ttf";
    const std::string job = writeJob("mono.job", "page\ntext 100 200 \"Hello\" font \"DejaVu Sans Mono\"\nendpage\n");
    const Outcome r = hosttest::qvprint(store.storeOption() + " print " + quoted(job) + " -o " + quoted(copy.string()),
                                        environment);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("is the output file " + copy.string() + ": nothing was printed"), std::string::npos) << r.out;
    EXPECT_EQ(fontfixture::readFile(copy.string()), mono) << "the font file is as it was";
}

// The job format's words are taken in any case: a job of capitals prints
// the stream its lower-case twin prints. The names a job gives (an image's
// file, a media type, a font, a text) are kept as written.
TEST_F(CommandLine, StatementWordsAreTakenInAnyCase) {
    ASSERT_EQ(run("printer create office").status, 0);
    fs::copy_file(fs::path(hosttest::sourceDir()) / "examples" / "checker.pbm", store.path() / "Checker.pbm");
    const std::string capitals =
        "JOB \"Case\"\nPaper a4\nORIENTATION Landscape\nCopies 2\nDUPLEX Long\nRESOLUTION 300\nORDER Reverse\n"
        "TEMPERATURE Normal\nBACKCOVER Off\nMANUALDUPLEX OFF\nBOOKLET Off\nBOOKLETSHEETS Innermost\nSCALE 90\n"
        "NUP 2 ORDER Columns BORDER\nFIT Letter SCALED\nEMULATEMARGINS Off\nWATERMARK OFF\nMEDIATYPE Plain\n"
        "PAGE\nOrientation Portrait\nRECT 10 10 100 100 GRAY 50 HATCH Cross\n"
        "PATH MOVE 0 0 LINE 300 300 BEZIER 300 0 0 300 10 10 CLOSE FILL RGB 1 2 3 WINDING STROKE WIDTH 3 "
        "DASH 10 5 CAP Round JOIN Bevel MITER 4 GRAY 20\n"
        "CLIP RECT 0 0 1000 1000\nTEXT 100 200 \"Hi\" FONT \"Helvetica\" SIZE 14 RGB 0 0 0\n"
        "IMAGE 0 0 FILE Checker.pbm SIZE 50 50 MIRROR XY\nCLIP PATH MOVE 0 0 LINE 900 0 LINE 900 900 CLOSE WINDING\n"
        "Rect 0 0 500 500 Gray 30\nCLIP PAGE\nENDPAGE\nPage\nDuplex Off\nEndPage\n";
    // The same with every word but the names in lower case.
    std::string lower;
    std::istringstream lines(capitals);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word, previous, out;
        bool quoted = false;
        while (words >> word) {
            const bool name = quoted || word[0] == '"' || previous == "FILE" || previous == "MEDIATYPE";
            if (word[0] == '"') quoted = word.size() == 1 || word.back() != '"';
            else if (quoted && word.back() == '"') quoted = false;
            std::string kept = word;
            if (!name) std::transform(kept.begin(), kept.end(), kept.begin(), [](unsigned char c) { return std::tolower(c); });
            out += (out.empty() ? "" : " ") + kept;
            previous = word;
        }
        lower += out + "\n";
    }
    ASSERT_NE(lower.find("image 0 0 file Checker.pbm size 50 50 mirror xy"), std::string::npos) << lower;
    ASSERT_NE(lower.find("mediatype Plain"), std::string::npos) << lower;
    const Outcome asWritten = run("print " + quoted(writeJob("capitals.job", capitals)) + " -o " + quoted(output("capitals.prn")));
    ASSERT_EQ(asWritten.status, 0) << asWritten.out;
    EXPECT_EQ(asWritten.out, "");
    const Outcome twin = run("print " + quoted(writeJob("lower.job", lower)) + " -o " + quoted(output("lower.prn")));
    ASSERT_EQ(twin.status, 0) << twin.out;
    const std::string printed = hosttest::readFile(output("lower.prn"));
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(hosttest::readFile(output("capitals.prn")), printed);
}

// Raw data in another language than the model's prints as asked, with a
// warning that names the line and says what will happen.
TEST_F(CommandLine, RawDataInAnotherLanguageThanThePrintersIsWarnedOf) {
    const std::string examples = hosttest::sourceDir() + "/examples/";
    ASSERT_EQ(run("printer create office").status, 0);
    ASSERT_EQ(run("printer create ps --model ps-600").status, 0);
    const struct {
        const char* job;
        const char* printer;
        std::string warning;  // "" none
    } cases[] = {
        {"raw-data.job", "ps",
         ":10: warning: passthrough: the data looks like PCL but the printer 'ps' speaks PostScript: it will most "
         "likely stop with an error or print the data as text"},
        {"postscript-data.job", "office",
         ":9: warning: passthrough: the data looks like PostScript but the printer 'office' speaks PCL"},
        {"raw-data.job", "office", ""},
        {"postscript-data.job", "ps", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.job) + " on " + c.printer);
        const Outcome r = run("print " + quoted(examples + c.job) + " -o " + quoted(output("raw.prn")) +
                              " --printer " + c.printer);
        EXPECT_EQ(r.status, 0) << r.out;
        if (c.warning.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            // One warning a job: what happens, then what raw data must be.
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
            EXPECT_EQ(r.out.rfind("qvprint: " + examples + c.job + c.warning, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("\nqvprint: raw data must be in the printer's language: examples/raw-data.job is "
                                 "for the PCL 5e models"),
                      std::string::npos)
                << r.out;
        }
    }
}

// Every qvprint and qvmodel command line of the README, in the README's
// order, in a folder laid out as the project is (build/bin, examples, the
// model descriptions of tools/models): each must succeed as written, with
// the variables it sets and the files it writes (the model of one line is
// the printer of the next).
TEST_F(CommandLine, TheReadmesCommandLinesRunAsWritten) {
    const std::string readme = hosttest::readFile(hosttest::sourceDir() + "/README.md");
    ASSERT_FALSE(readme.empty());
    const fs::path work = store.path() / "readme";
    fs::create_directories(work / "build");
    fs::create_symlink(hosttest::binDir(), work / "build" / "bin");
    fs::create_symlink(fs::path(hosttest::sourceDir()) / "examples", work / "examples");
    fs::create_directories(work / "tools");
    fs::create_symlink(fs::path(hosttest::sourceDir()) / "tools" / "models", work / "tools" / "models");
    std::istringstream in(readme);
    int ran = 0;
    for (std::string line; std::getline(in, line);) {
        // Indented command lines; of a line of several commands joined by
        // &&, the qvprint and qvmodel ones, the edits of a stock model
        // description and the renderings with Ghostscript (the install and
        // build steps are left to CI, GhostPCL is not always there).
        if (line.rfind("    ", 0) != 0) continue;
        std::vector<std::string> commands;
        for (std::size_t start = 0;;) {
            const std::size_t and_ = line.find("&&", start);
            commands.push_back(line.substr(start, and_ == std::string::npos ? std::string::npos : and_ - start));
            if (and_ == std::string::npos) break;
            start = and_ + 2;
        }
        static const std::regex qvprintLine(
            R"(^\s*((?:[A-Z_]+=\S+ )*\./build/bin/(?:qvprint|qvmodel) [^|;#]*?|sed '[^']*' tools/models/[^|;#]*?|gs -q [^|;#]*?)\s*(#.*)?$)");
        for (const std::string& c : commands) {
            std::smatch m;
            if (!std::regex_match(c, m, qvprintLine)) continue;
            SCOPED_TRACE(m[1].str());
            // A line that writes a file keeps its own redirection.
            const std::string out = m[1].str().find('>') == std::string::npos ? " > /dev/null" : "";
            EXPECT_EQ(shell("cd " + quoted(work.string()) + " && " + m[1].str() + out + " 2> err.txt"), 0)
                << hosttest::readFile(work / "err.txt");
            ++ran;
        }
    }
    EXPECT_GE(ran, 9) << "the README's command lines were not found";
    // The sample on the PostScript printer, rendered by Ghostscript as the
    // quick start says, a picture a page.
    for (int page = 1; page <= 3; ++page)
        EXPECT_FALSE(hosttest::readFile(work / ("sample-ps-" + std::to_string(page) + ".png")).empty()) << page;
    EXPECT_FALSE(fs::exists(work / "sample-ps-4.png"));

    // The printer of the README's own model prints the sample on its own
    // margins: a quarter inch further right than the stock model's printer.
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    const auto narrow = hosttest::printedPages(pcl6, work / "narrow.prn", 100);
    const auto office = hosttest::printedPages(pcl6, work / "sample.prn", 100);
    ASSERT_EQ(narrow.size(), 3u);
    ASSERT_EQ(office.size(), 3u);
    const auto leftInk = [](const qvtest::GrayPicture& page) {
        uint32_t left = page.width;
        for (uint32_t y = 0; y < page.height; ++y)
            for (uint32_t x = 0; x < left; ++x)
                if (page.at(x, y) < 128) left = x;
        return static_cast<int>(left);
    };
    EXPECT_NEAR(leftInk(narrow[0]) - leftInk(office[0]), 25, 1) << "a quarter inch at 100 dpi";

    // As the README says of the disk fonts: the face on the printer's disk
    // is selected by name, only the other one is downloaded.
    const hosttest::PrintStreamReader disk(hosttest::readFile(work / "disk-fonts.prn"));
    EXPECT_TRUE(disk.errors().empty());
    const auto downloads = disk.find(qvtest::PrintItemKind::Pcl, ")sW");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]->dataText().find("DejaVu Sans Mono"), std::string::npos);
    EXPECT_NE(downloads[0]->dataText().find("DejaVu Sans"), std::string::npos);
    EXPECT_FALSE(disk.find(qvtest::PrintItemKind::Pcl, "&nW").empty()) << "DejaVu Sans Mono selected by name";
}

}  // namespace
