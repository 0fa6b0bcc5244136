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

#include "codec_settings.h"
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
// and a line-art image, on two pages: a landscape one, then one that
// names no orientation (the document's). `statements` go ahead of the
// pages, into a job file of their own.
std::string richJob(const fs::path& folder, const std::string& statements = "") {
    fs::copy_file(example("photo.jpg"), folder / "photo.jpg", fs::copy_options::overwrite_existing);
    fs::copy_file(example("checker.pbm"), folder / "checker.pbm", fs::copy_options::overwrite_existing);
    const std::string text =
        "job \"Settings\"\n" +
        statements +
        "page\n"
        "orientation landscape\n"
        "text 300 300 \"DejaVu text \u00e9\u00df\" font \"DejaVu Sans\" size 14\n"
        "text 300 600 \"Helvetica text\" font \"Helvetica\" size 12\n"
        "rect 600 900 1200 1200 pattern 16 16 1\n"
        "rect 2000 900 800 600 gray 40\n"
        "rect 3000 900 600 600 hatch cross\n"
        "image 300 2400 file photo.jpg size 1200 900\n"
        "image 2000 2400 file checker.pbm\n"
        "endpage\n"
        "page\n"
        "text 300 300 \"Second page\" font \"DejaVu Serif\" size 20\n"
        "rect 300 600 900 900 rgb 200 30 30 pattern 8 8 1\n"
        "endpage\n";
    const fs::path job = folder / (statements.empty() ? "settings.job" : "settings-own.job");
    std::ofstream(job) << text;
    return job.string();
}

}  // namespace

// The compact stream edited in place: a value replaced in its shorter or
// longer record, a value and a text added, every container around them
// growing by what was added; a damaged stream (a length past its end, a
// record cut short, a tag of no record) is refused whole.
TEST(PrinterSettingsForms, CodecStreamsAreEditedInPlaceAndDamagedOnesRefused) {
    const auto u16 = [](uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; };
    const auto container = [&](char tag, uint32_t id, const std::string& body) {
        return std::string(1, tag) + u16(1) + u16(id) + u16(static_cast<uint32_t>(body.size()) + 4) + body + '\0';
    };
    const auto small = [&](uint32_t id, int v) { return std::string(1, static_cast<char>(110 + v)) + u16(id); };
    const std::string text = "\x07" + u16(385) + u16(6) + std::string("DRAFT") + '\0';
    const std::string document = container(2, 362, small(710, 0) + small(279, 1));
    const std::string stream = std::string(20, '\x73') +
                               container(1, 360, container(1, 364, small(255, 1) + text) + document +
                                                     container(15, 906, std::string("\x11\x01\x00\x00\x00\x01\x00\x01\x00\x05\x00", 11)));
    devmode::CodecSettings codec(stream);
    ASSERT_TRUE(codec.read());
    int16_t v = -1;
    EXPECT_TRUE(codec.value(362, 710, v));
    EXPECT_EQ(v, 0);
    std::string why;
    ASSERT_TRUE(codec.setValue(362, 710, 300, why)) << why;  // 3 bytes become 5
    ASSERT_TRUE(codec.setValue(362, 905, 1, why)) << why;    // added: 3 bytes
    ASSERT_TRUE(codec.setText(364, 385, "CONFIDENTIAL", why)) << why;
    ASSERT_TRUE(codec.setValue(329, 266, 2, why) == false);  // no such group
    EXPECT_EQ(codec.bytes().size(), stream.size() + 2 + 3 + 7);
    devmode::CodecSettings again(codec.bytes());
    ASSERT_TRUE(again.read());
    EXPECT_TRUE(again.value(362, 710, v));
    EXPECT_EQ(v, 300);
    EXPECT_TRUE(again.value(362, 905, v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(again.value(362, 279, v));
    EXPECT_EQ(v, 1);
    EXPECT_NE(again.bytes().find("CONFIDENTIAL"), std::string::npos);
    EXPECT_EQ(again.bytes().find("DRAFT"), std::string::npos);
    // Damaged: each refused, nothing read.
    std::string longer = stream, cut = stream.substr(0, stream.size() - 3), unknown = stream;
    longer[20 + 5] = static_cast<char>(0x7F);  // the root's length past the end
    unknown[20 + 7 + 7] = static_cast<char>(99);  // the job group's first record
    for (const std::string& bad : {longer, cut, unknown, std::string(19, '\x73')}) {
        devmode::CodecSettings damaged(bad);
        EXPECT_FALSE(damaged.read());
        EXPECT_FALSE(damaged.setValue(362, 710, 1, why));
    }
}

// A printer keeping its settings in the codec's compact form (940 at 1):
// jobs with page filters, a watermark and driver copies print as on the
// stock printer, where qvprint refused every job that set one of the
// driver's own settings as a damaged printer; and the job settings the
// stock models kept only outside their document defaults (the booklet's
// sheet order, the margins emulated), which the codec's reader drops from
// the document's settings as ids its template does not know, print too.
TEST(PrinterSettingsForms, CodecStoredSettingsTakeTheJobsSettings) {
    const auto codec = [](std::string& model) {
        return printergen::leaveOut(model, "group 366 {", 940) && printergen::putSetting(model, "group 366 {", 940, 1);
    };
    hosttest::Store scratch;
    // The booklet's sheets innermost first, and margins emulated on a
    // printer of other margins than the page's (the settings the printer
    // keeps outside its document defaults).
    const fs::path innermost = scratch.path() / "innermost.job";
    std::ofstream(innermost) << "booklet on\nbookletsheets innermost\n"
                             << "page\nrect 300 300 2000 1000\nendpage\npage\ntext 300 300 \"2\" size 40\nendpage\n"
                             << "page\nrect 300 300 1000 2000\nendpage\npage\ntext 300 300 \"4\" size 40\nendpage\n"
                             << "page\nrect 900 300 1000 2000\nendpage\npage\ntext 300 300 \"6\" size 40\nendpage\n";
    const struct {
        const char* base;
        qvtest::ModelEdit edit;
        std::vector<fs::path> jobs;
    } printers[] = {
        {"pcl5e-600", {}, {example("booklet.job"), example("four-up.job"), example("reverse-copies.job"),
                           example("watermark.job"), example("drawing.job"), innermost}},
        {"ps-600", {}, {example("booklet.job"), example("four-up.job"), example("reverse-copies.job")}},
        {"pclxl-600", qvtest::model::unevenMargins, {example("emulate-margins.job")}},
    };
    for (const auto& p : printers) {
        SCOPED_TRACE(p.base);
        const std::string base = p.base;
        const qvtest::ModelEdit edit = p.edit;
        const OnePrinter stock(scratch.path() / (base + "-stock"), base, edit),
            compact(scratch.path() / (base + "-codec"), base,
                    [&](std::string& m) { return (!edit || edit(m)) && codec(m); });
        ASSERT_EQ(stock.made, "");
        ASSERT_EQ(compact.made, "");
        for (const fs::path& job : p.jobs) {
            SCOPED_TRACE(job.filename().string());
            std::string said;
            const std::string want = stock.print(job, said);
            ASSERT_EQ(said, "");
            const std::string got = compact.print(job, said);
            EXPECT_EQ(said, "");
            EXPECT_FALSE(got.empty());
            EXPECT_TRUE(got == want) << "the streams differ (" << got.size() << " bytes against " << want.size() << ")";
        }
    }
}

// A printer keeping its settings in the codec's compact form and leaving
// out a document or layout setting whose absence means its default: a job
// that sets it prints as on the same printer holding it at its default.
// The codec's reader kept only the ids its template (the printer's
// defaults) knows, and a scale of 50 printed at full size, a booklet as
// pages, two pages up one a sheet, without a word.
TEST(PrinterSettingsForms, ACodecPrinterLeavingASettingOutTakesTheJobsValue) {
    const auto codec = [](std::string& model) {
        return printergen::leaveOut(model, "group 366 {", 940) && printergen::putSetting(model, "group 366 {", 940, 1);
    };
    hosttest::Store scratch;
    const struct {
        uint32_t id;
        int value;  // the printer's default
        const char* statements;
        const char* block = "state 246 {";  // where the printer's defaults hold it
    } rows[] = {
        {269, 100, "scale 50\n"},
        {279, 0, "booklet on\n"},
        {710, 0, "order reverse\n"},
        {920, 0, "backcover on\nnup 2\n"},
        {271, 0, "fit A4 scaled\n"},
        {253, 0, "duplex long\n"},
        {265, 0, "orientation landscape\n"},
        // The layout's group: N-up's pages a sheet, borders and order.
        {266, 1, "nup 2\n", "group 329 {"},
        {267, 0, "nup 2 border\n", "group 329 {"},
        {268, 0, "nup 4 order columns\n", "group 329 {"},
    };
    const auto results = qvtest::sideBySide(std::size(rows), 3, [&](std::size_t i) -> std::string {
        const auto& row = rows[i];
        const std::string what = std::to_string(row.id) + " (" + row.statements + ")";
        const fs::path folder = scratch.path() / ("codec-" + std::to_string(i));
        const fs::path job = folder / "job.job";
        fs::create_directories(folder);
        std::ofstream(job) << row.statements << "page\nrect 300 300 2000 1000\ntext 300 2000 \"1\" size 40\nendpage\n"
                           << "page\nrect 900 300 1000 2000\nendpage\npage\ntext 300 300 \"3\" size 40\nendpage\n";
        const OnePrinter without(folder / "left-out", "pcl5e-600",
                                 [&](std::string& m) { return codec(m) && printergen::leaveOut(m, row.block, row.id); });
        const OnePrinter at(folder / "at-default", "pcl5e-600", [&](std::string& m) {
            return codec(m) && printergen::leaveOut(m, row.block, row.id) &&
                   printergen::putSetting(m, row.block, row.id, row.value);
        });
        if (!without.made.empty() || !at.made.empty()) return what + ": " + without.made + at.made;
        std::string said;
        const std::string want = at.print(job, said);
        if (!said.empty() || want.empty()) return what + ": held at its default: " + said;
        const std::string got = without.print(job, said);
        if (!said.empty()) return what + ": left out: " + said;
        if (got != want)
            return what + ": left out, the job's value is lost (" + std::to_string(got.size()) + " bytes against " +
                   std::to_string(want.size()) + ")";
        return "";
    });
    for (const std::string& r : results) EXPECT_EQ(r, "");
}

// Every setting with a stated default that a reader takes (each language's
// document and page start, PJL, the device, the page filters), left out of
// the printer, reads as that default: the printer prints the job as one
// holding the setting at its default. A page filter's setting is held on
// a job that switches the filter on.
TEST(PrinterSettingsForms, ASettingLeftOutReadsAsItsDefault) {
    hosttest::Store scratch;
    const fs::path plain = richJob(scratch.path());
    const std::vector<printergen::LeftOut>& rows = printergen::leftOutSettings();
    const auto results = qvtest::sideBySide(rows.size(), 3, [&](std::size_t i) -> std::string {
        const printergen::LeftOut& row = rows[i];
        const std::string base = std::string(row.language) == "postscript" ? "ps-600" : std::string(row.language) + "-600";
        const std::string what = base + ": " + std::to_string(row.id) + " (" + row.reader + ")";
        const fs::path folder = scratch.path() / ("row-" + std::to_string(i));
        fs::create_directories(folder);
        const fs::path job = *row.statements ? fs::path(richJob(folder, row.statements)) : plain;
        const auto printer = [&](std::string& m) { return !row.printer || row.printer(m); };
        const OnePrinter without(folder / "left-out", base, [&](std::string& m) {
            return printer(m) && printergen::leaveOut(m, row.block, row.id);
        });
        const OnePrinter at(folder / "at-default", base, [&](std::string& m) {
            return printer(m) && printergen::leaveOut(m, row.block, row.id) &&
                   printergen::putSetting(m, row.block, row.id, row.value);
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
