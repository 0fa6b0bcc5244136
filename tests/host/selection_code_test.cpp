// A paper whose entry in the printer's paper lists carries a code past the
// printer's own selections (above 0x3FFF) is printed as a paper the lists
// lack: a custom size, with no printer selection sent for it. Variants of
// the stock models, built with the model tool, with Letter's code set to
// 16384, print a one-page Letter job through qvprint.
#include "host_test_support.h"

#include "support/pclxl_reader.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

// Its own namespace: the test programs compile their files in batches.
namespace qvt_selection_code_test {

namespace {

using namespace hosttest;

struct Change {
    const char* from;
    const char* to;
};

// Letter's line of the paper table: its PCL page-size code, the code both
// the PCL and the PJL paper lists give their entries.
constexpr Change kLetterCode = {"pcl \"#1B&l2A\"   2   pjl", "pcl \"#1B&l2A\"   16384 pjl"};

// The model with the changes, built with the model tool into the store's
// models folder under `name`.
void buildVariant(const Store& store, const char* model, const std::vector<Change>& changes, const char* name) {
    std::string text = readFile(sourceDir() + "/tools/models/" + model + ".model");
    ASSERT_FALSE(text.empty()) << model;
    for (const Change& c : changes) {
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << model << " no longer says " << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
    }
    const fs::path description = store.path() / (std::string(name) + ".model");
    const fs::path models = store.path() / "models";
    std::ofstream(description) << text;
    fs::create_directories(models);
    ASSERT_EQ(std::system((quoted(binDir() + "/qvmodel") + " " + quoted(description.string()) + " " +
                           quoted(models.string()) + " " + name)
                              .c_str()),
              0);
}

// The one page of Letter the job prints, on a printer of the variant.
std::string printLetter(const Store& store, const char* name) {
    const fs::path models = store.path() / "models";
    const Outcome created = qvprint(store.storeOption() + " printer create " + name + " --model " + name,
                                    "QV_MODELS_DIR=" + quoted(models.string()));
    EXPECT_EQ(created.status, 0) << created.out;
    const fs::path job = store.path() / "letter.job";
    std::ofstream(job) << "job \"Letter\"\npaper Letter\npage\nrect 100 100 900 900 gray 50\nendpage\n";
    const fs::path out = store.path() / (std::string(name) + ".prn");
    const Outcome printed = qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " +
                                    quoted(out.string()) + " --printer " + name);
    EXPECT_EQ(printed.status, 0) << printed.out;
    return readFile(out);
}

bool hasPjl(const std::string& stream, const std::string& line) {
    const std::vector<std::string> pjl = PrintStreamReader(stream).texts(PrintItemKind::Pjl);
    return std::find(pjl.begin(), pjl.end(), line) != pjl.end();
}

TEST(SelectionCode, PclFiveEPrintsThePaperAsACustomSize) {
    Store store;
    ASSERT_NO_FATAL_FAILURE(buildVariant(store, "pcl5e-600", {kLetterCode}, "pcl"));
    const std::string stream = printLetter(store, "pcl");
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(hasPjl(stream, "@PJL SET PAPER=CUSTOM"));
    EXPECT_FALSE(hasPjl(stream, "@PJL SET PAPER=LETTER"));
    const PrintStreamReader reader(stream);
    EXPECT_EQ(reader.pclValues("&lA"), std::vector<double>({101})) << "the custom page size, not Letter's 2";
    EXPECT_EQ(reader.count(PrintItemKind::Control, "\f"), 1u);
}

TEST(SelectionCode, PclXlPrintsThePaperAsACustomSize) {
    Store store;
    ASSERT_NO_FATAL_FAILURE(
        buildVariant(store, "pclxl-600", {kLetterCode, {"1  select 0 \"LETTER\"", "1  select 16384 \"LETTER\""}}, "xl"));
    const std::string stream = printLetter(store, "xl");
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(hasPjl(stream, "@PJL SET PAPER=CUSTOM"));
    constexpr int kMediaSize = 37, kCustomMediaSize = 47, kCustomMediaSizeUnits = 48;
    const qvtest::PclXlReader xl(qvtest::pclXlPart(std::vector<uint8_t>(stream.begin(), stream.end())));
    EXPECT_TRUE(xl.errors().empty()) << xl.errors().front();
    const auto pages = xl.find("BeginPage");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->attribute(kMediaSize), nullptr) << "no media size name for the paper";
    const qvtest::XlValue* custom = pages[0]->attribute(kCustomMediaSize);
    ASSERT_NE(custom, nullptr);
    EXPECT_NEAR(custom->number(0), 8.5, 0.01);
    EXPECT_NEAR(custom->number(1), 11, 0.01);
    const qvtest::XlValue* units = pages[0]->attribute(kCustomMediaSizeUnits);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->number(), 0) << "inches";
}

// The PostScript printer's paper lists are its job header's: the header
// names no paper, and the page keeps its own size.
TEST(SelectionCode, PostScriptsJobHeaderNamesNoPaper) {
    Store store;
    ASSERT_NO_FATAL_FAILURE(buildVariant(store, "ps-600", {kLetterCode}, "ps"));
    const std::string stream = printLetter(store, "ps");
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(hasPjl(stream, "@PJL SET PAPER=CUSTOM"));
    EXPECT_NE(stream.find("/PageSize [612 792]"), std::string::npos);
}

}  // namespace

}  // namespace qvt_selection_code_test
