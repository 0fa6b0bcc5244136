// A printer's disk font list installed with `qvprint printer fonts`: a text
// job asking for a face of the list selects the printer's font by name
// instead of downloading it, while other faces are still downloaded. The
// list files are written from the format by tests/fonts/font_list_writer.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

using namespace hosttest;

class PrinterFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qvprint(store.storeOption() + " printer create office").status, 0);
        ASSERT_EQ(qvprint(store.storeOption() + " printer create plain").status, 0);
        lists = store.path() / "lists";
        const std::string writer = quoted(sourceDir() + "/tests/fonts/font_list_writer.py");
        if (std::system(("python3 " + writer + " " + quoted(lists.string())).c_str()) != 0)
            GTEST_SKIP() << "python3 could not write the list files";
        jobFile = store.path() / "fonts.job";
        std::ofstream(jobFile) << "job \"Disk fonts\"\n"
                                  "page\n"
                                  "text 300 400 \"Hello disk\" font \"DejaVu Sans Mono\" size 12\n"
                                  "text 300 800 \"Hello soft\" font \"DejaVu Sans\" size 12\n"
                                  "endpage\n";
    }
    Outcome install(const std::string& printer, const std::string& source, const std::string& file) {
        return qvprint(store.storeOption() + " printer fonts " + printer + " " + source + " " +
                       quoted((lists / file).string()));
    }
    // The job printed on the printer, read back.
    std::string print(const std::string& printer) {
        const fs::path out = store.path() / (printer + ".prn");
        const Outcome run = qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                    quoted(out.string()) + " --printer " + printer);
        EXPECT_EQ(run.status, 0) << run.out;
        return readFile(out);
    }
    // The names the stream selects fonts by, and the faces of the soft fonts
    // it downloads (the name field of each font header).
    static std::vector<std::string> namedFonts(const PrintStreamReader& reader) {
        std::vector<std::string> names;
        for (const PrintItem* item : reader.find(PrintItemKind::Pcl, "&nW")) names.push_back(item->dataText());
        return names;
    }
    static std::vector<std::string> downloadedFaces(const PrintStreamReader& reader) {
        std::vector<std::string> faces;
        for (const PrintItem* item : reader.find(PrintItemKind::Pcl, ")sW")) {
            const std::string header = item->dataText();
            faces.push_back(header.find("DejaVu Sans Mono") != std::string::npos ? "DejaVu Sans Mono"
                                                                                 : "DejaVu Sans");
        }
        return faces;
    }

    Store store;
    fs::path lists;
    fs::path jobFile;
};

TEST_F(PrinterFontsTest, AFaceOfTheDiskListIsSelectedByNameInsteadOfDownloaded) {
    const Outcome installed = install("office", "DiskFonts1", "disk-newer.fls");
    ASSERT_EQ(installed.status, 0) << installed.out;
    EXPECT_EQ(installed.out, "DiskFonts1: 2 fonts (list 420)\n");

    const PrintStreamReader disk(print("office"));
    EXPECT_TRUE(disk.errors().empty());
    using namespace std::string_literals;
    EXPECT_EQ(namedFonts(disk),
              (std::vector<std::string>{"\0DejaVu Sans Mono"s, "\1DejaVu Sans Mono"s, "\2DejaVu Sans Mono"s}));
    EXPECT_EQ(downloadedFaces(disk), std::vector<std::string>{"DejaVu Sans"}) << "only the face not on the disk";
    // The characters of both lines are printed.
    std::string text;
    for (const PrintItem& item : disk.items())
        if (item.kind == PrintItemKind::Text) text += item.text;
    for (const char* line : {"Hello disk", "Hello soft"})
        for (const char* c = line; *c; ++c) EXPECT_NE(text.find(*c), std::string::npos) << line;

    // The same job on a printer without the list downloads both faces.
    const PrintStreamReader plain(print("plain"));
    EXPECT_TRUE(namedFonts(plain).empty());
    EXPECT_EQ(downloadedFaces(plain).size(), 2u);

    const std::string pcl6 = qvtest::pclInterpreter();
    if (!pcl6.empty()) {
        EXPECT_EQ(printedPages(pcl6, store.path() / "office.prn", 75).size(), 1u) << "the interpreter reads it";
    } else {
        std::printf("[ skipped  ] the stream rendered: %s\n", qvtest::kNoPclInterpreter);
    }
}

// The disk font is selected in Windows Latin 1: a line holding characters
// that symbol set lacks (Greek here, although the font lists a Greek set
// too: text reaches the printer in one symbol set) goes as a soft font of
// the face instead of printing the printer's "?" for each of them; a Latin
// line still takes the printer's font.
TEST_F(PrinterFontsTest, TextTheDiskFontsSymbolSetCannotShowIsDownloaded) {
    ASSERT_EQ(install("office", "DiskFonts1", "disk-newer.fls").status, 0);
    std::ofstream(jobFile) << "job \"Disk fonts, Greek\"\n"
                              "page\n"
                              "text 300 400 \"Hello disk\" font \"DejaVu Sans Mono\" size 12\n"
                              "text 300 800 \"Mono \u0391\u0392\u0393 \u00c4\" font \"DejaVu Sans Mono\" size 12\n"
                              "endpage\n";
    const PrintStreamReader disk(print("office"));
    EXPECT_TRUE(disk.errors().empty());
    EXPECT_EQ(namedFonts(disk).size(), 3u) << "the Latin line is printed in the printer's font";
    EXPECT_EQ(downloadedFaces(disk), std::vector<std::string>{"DejaVu Sans Mono"}) << "the Greek line is downloaded";
    for (const PrintItem& item : disk.items())
        if (item.kind == PrintItemKind::Text) {
            EXPECT_EQ(item.text.find('?'), std::string::npos) << item.text;
        }

    // The Greek line prints as it does on a printer without the list, where
    // both lines are downloaded.
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    print("plain");
    constexpr int kDpi = 75;
    const auto office = printedPages(pcl6, store.path() / "office.prn", kDpi);
    const auto plain = printedPages(pcl6, store.path() / "plain.prn", kDpi);
    ASSERT_EQ(office.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(office[0].width, plain[0].width);
    // The Greek line's box: its baseline at 800 dots of 600 dpi, below the
    // printable area's top edge (150 dots down the sheet); the Latin line
    // stands 400 dots higher.
    constexpr uint32_t kAreaTop = 150;
    const uint32_t top = (kAreaTop + 620) * kDpi / 600, bottom = (kAreaTop + 860) * kDpi / 600;
    uint32_t inked = 0, differing = 0;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = 0; x < office[0].width; ++x) {
            inked += office[0].at(x, y) < 128;
            differing += (office[0].at(x, y) < 128) != (plain[0].at(x, y) < 128);
        }
    EXPECT_GT(inked, 20u);
    EXPECT_EQ(differing, 0u);
}

// A model whose configuration carries a disk list with "DejaVu Sans Mono",
// as a configuration stored while the printer had that disk may: what the
// printer's disk holds is known only from its installed lists, so the
// document start drops the configuration's disk list when no list is
// installed, and when the installed lists lack it; the face is downloaded
// either way.
TEST_F(PrinterFontsTest, ADiskListNoInstalledListHoldsIsDroppedAtTheDocumentStart) {
    const auto carriedDiskList = [](std::string& model) {
        const std::string lists = "font-lists 414 {\n";
        const std::size_t at = model.find(lists);
        if (at == std::string::npos) return false;
        model.insert(at + lists.size(), "        fonts 420 {\n"
                                        "            font \"DejaVu Sans Mono\" \"#1B(s0p#PITCHh0s0b4099T\" 400 0 1 0 0 4 4\n"
                                        "        }\n");
        return true;
    };
    ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "carried", carriedDiskList), "");
    const struct {
        const char* what;
        const char* install;  // a flash list without the face, or none
    } cases[] = {{"no installed lists", nullptr}, {"a flash list without the face", "symbol-sets.fls"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.install) {
            const Outcome installed = install("carried", "FlashFonts1", c.install);
            ASSERT_EQ(installed.status, 0) << installed.out;
        }
        const std::string stream = print("carried");
        const PrintStreamReader reader(stream);
        EXPECT_TRUE(reader.errors().empty());
        EXPECT_EQ(downloadedFaces(reader), (std::vector<std::string>{"DejaVu Sans Mono", "DejaVu Sans"}));
        EXPECT_EQ(stream.find("s0b4099T"), std::string::npos) << "the carried list's selection is never sent";
    }
}

TEST_F(PrinterFontsTest, BadSourcesAndFilesAreRefusedAndLeaveTheListsAlone) {
    ASSERT_EQ(install("office", "DiskFonts1", "disk-older.fls").status, 0);
    const struct {
        const char* printer;
        const char* source;
        const char* file;
        const char* message;
    } refused[] = {
        {"office", "Disk", "disk-newer.fls", "names no font source"},
        {"office", "DiskFonts2", "bad-unterminated.fls", "is not a font-list file"},
        // Over the source's installed list: that list and its file stay.
        {"office", "DiskFonts1", "bad-unterminated.fls", "is not a font-list file"},
        {"office", "DiskFonts2", "missing.fls", "no font-list file"},
        {"nobody", "DiskFonts2", "disk-newer.fls", "no printer 'nobody'"},
    };
    for (const auto& r : refused) {
        const Outcome run = install(r.printer, r.source, r.file);
        EXPECT_EQ(run.status, 1) << r.file;
        EXPECT_NE(run.out.find(r.message), std::string::npos) << run.out;
        // In the name of the program the user ran, not of the tool it runs.
        EXPECT_EQ(run.out.rfind("qvprint: ", 0), 0u) << run.out;
    }
    EXPECT_FALSE(fs::exists(store.printers() / "office" / "DiskFonts2.fls")) << "a refused file is not kept";
    EXPECT_EQ(readFile(store.printers() / "office" / "DiskFonts1.fls"), readFile(lists / "disk-older.fls"));
    EXPECT_FALSE(fs::exists(store.printers() / "office" / "DiskFonts1.fls.previous"));
    EXPECT_EQ(qvprint(store.storeOption() + " printer fonts office DiskFonts1").status, 2)
        << "a command line qvprint does not understand";
    // The list installed first still serves.
    EXPECT_EQ(namedFonts(PrintStreamReader(print("office"))).size(), 3u);
}

// A list of 20,000 entries installs whole: every entry with a symbol set
// becomes a font of the printer's list, none is dropped on the way through
// the printer's data values.
TEST_F(PrinterFontsTest, ALongListInstallsEveryEntry) {
    const fs::path large = lists / "large.fls";
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import font_list_writer as w; "
                               "open(sys.argv[2], \"wb\").write(w.list_file([w.entry_bytes(\"Face %d\" % i, "
                               "\"F%d\" % i, [101]) for i in range(20000)], stamp=5))";
    ASSERT_EQ(std::system(("python3 -c " + quoted(script) + " " + quoted(sourceDir() + "/tests/fonts") + " " +
                           quoted(large.string()))
                              .c_str()),
              0);
    const Outcome installed = install("office", "DiskFonts2", "large.fls");
    ASSERT_EQ(installed.status, 0) << installed.out;
    EXPECT_EQ(installed.out, "DiskFonts2: 20000 fonts (list 421)\n");
}

}  // namespace
