// Printers configured otherwise than the stock models print a job as the
// stock models do where the configuration should change nothing: a printer
// keeping its settings in the codec's compact form takes the job's
// settings as one keeping them as object streams, and a printer that
// leaves a setting out prints as one holding it at its default. Each pair
// of printers has one name, in two stores, and the print streams are held
// byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "printer_generator.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_printer_settings_test {

namespace {

namespace fs = std::filesystem;
using hosttest::quoted;

// A printer named "p" made from `base` changed by `edit`, in a store of
// its own below `folder`; its stream of a job.
struct OnePrinter {
    fs::path folder;
    std::string made;
    OnePrinter(const fs::path& in, const std::string& base, const qvtest::ModelEdit& edit) : folder(in) {
        fs::create_directories(folder / "printers");
        made = qvtest::createModelPrinter(folder, folder / "printers", "p", edit, base);
    }
    std::string print(const fs::path& job, std::string& said) const {
        const fs::path stream = folder / "out.prn";
        fs::remove(stream);
        const hosttest::Outcome o =
            hosttest::qvprint("--store " + quoted((folder / "printers").string()) + " print " + quoted(job.string()) +
                              " -o " + quoted(stream.string()) + " --printer p");
        said = o.status == 0 ? "" : o.out;
        return hosttest::readFile(stream);
    }
};

fs::path example(const std::string& name) { return fs::path(hosttest::sourceDir()) / "examples" / name; }

// A job that meets what the settings below change: text in a downloaded
// face and in a printer's, a pattern brush, a grey fill, a hatch, a photo
// and a line-art image, on two pages, the second landscape.
std::string richJob(const fs::path& folder) {
    fs::copy_file(example("photo.jpg"), folder / "photo.jpg", fs::copy_options::overwrite_existing);
    fs::copy_file(example("checker.pbm"), folder / "checker.pbm", fs::copy_options::overwrite_existing);
    const std::string text =
        "job \"Settings\"\n"
        "page\n"
        "text 300 300 \"DejaVu text \u00e9\u00df\" font \"DejaVu Sans\" size 14\n"
        "text 300 600 \"Helvetica text\" font \"Helvetica\" size 12\n"
        "rect 600 900 1200 1200 pattern 16 16 1\n"
        "rect 2000 900 800 600 gray 40\n"
        "rect 3000 900 600 600 hatch cross\n"
        "image 300 2400 file photo.jpg size 1200 900\n"
        "image 2000 2400 file checker.pbm\n"
        "endpage\n"
        "page\n"
        "orientation landscape\n"
        "text 300 300 \"Second page\" font \"DejaVu Serif\" size 20\n"
        "rect 300 600 900 900 rgb 200 30 30 pattern 8 8 1\n"
        "endpage\n";
    const fs::path job = folder / "settings.job";
    std::ofstream(job) << text;
    return job.string();
}

}  // namespace

// A printer keeping its settings in the codec's compact form (940 at 1):
// jobs with page filters, a watermark and driver copies print as on the
// stock printer, where qvprint refused every job that set one of the
// driver's own settings as a damaged printer.
TEST(PrinterSettingsForms, CodecStoredSettingsTakeTheJobsSettings) {
    const auto codec = [](std::string& model) {
        return printergen::leaveOut(model, "group 366 {", 940) && printergen::putSetting(model, "group 366 {", 940, 1);
    };
    hosttest::Store scratch;
    for (const char* base : {"pcl5e-600", "ps-600"}) {
        SCOPED_TRACE(base);
        const OnePrinter stock(scratch.path() / (std::string(base) + "-stock"), base, {}),
            compact(scratch.path() / (std::string(base) + "-codec"), base, codec);
        ASSERT_EQ(stock.made, "");
        ASSERT_EQ(compact.made, "");
        for (const char* job : {"booklet.job", "four-up.job", "reverse-copies.job", "watermark.job", "drawing.job"}) {
            SCOPED_TRACE(job);
            std::string said;
            const std::string want = stock.print(example(job), said);
            ASSERT_EQ(said, "");
            const std::string got = compact.print(example(job), said);
            EXPECT_EQ(said, "");
            EXPECT_FALSE(got.empty());
            EXPECT_TRUE(got == want) << "the streams differ (" << got.size() << " bytes against " << want.size() << ")";
        }
    }
}

// Every setting with a stated default that a reader takes (each language's
// document and page start, PJL, the device, the page filters), left out of
// the printer, reads as that default: the printer prints the job as one
// holding the setting at its default.
TEST(PrinterSettingsForms, ASettingLeftOutReadsAsItsDefault) {
    hosttest::Store scratch;
    const fs::path job = richJob(scratch.path());
    const std::vector<printergen::LeftOut>& rows = printergen::leftOutSettings();
    const auto results = qvtest::sideBySide(rows.size(), 3, [&](std::size_t i) -> std::string {
        const printergen::LeftOut& row = rows[i];
        const std::string base = std::string(row.language) == "postscript" ? "ps-600" : std::string(row.language) + "-600";
        const std::string what = base + ": " + std::to_string(row.id) + " (" + row.reader + ")";
        const fs::path folder = scratch.path() / ("row-" + std::to_string(i));
        const OnePrinter without(folder / "left-out", base,
                                 [&](std::string& m) { return printergen::leaveOut(m, row.block, row.id); });
        const OnePrinter at(folder / "at-default", base, [&](std::string& m) {
            return printergen::leaveOut(m, row.block, row.id) && printergen::putSetting(m, row.block, row.id, row.value);
        });
        if (!without.made.empty() || !at.made.empty()) return what + ": " + without.made + at.made;
        std::string said;
        const std::string want = at.print(job, said);
        if (!said.empty() || want.empty()) return what + ": at its default: " + said;
        const std::string got = without.print(job, said);
        if (!said.empty()) return what + ": left out: " + said;
        if (got != want)
            return what + ": left out, it prints otherwise than at " + std::to_string(row.value) + " (" +
                   std::to_string(got.size()) + " bytes against " + std::to_string(want.size()) + ")";
        return "";
    });
    for (const std::string& r : results) EXPECT_EQ(r, "");
}

}  // namespace qvt_printer_settings_test
