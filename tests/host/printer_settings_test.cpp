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

}  // namespace qvt_printer_settings_test
