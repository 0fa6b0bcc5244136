// qvprint: plays the graphics engine and the spooler for the driver module.
#include "command_line.h"
#include "driver_module.h"
#include "entry_names.h"
#include "job_description.h"
#include "job_fonts.h"
#include "job_player.h"
#include "printer_command.h"
#include "spool_folder.h"

#include "engine/testing.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace {

// "\SystemRoot\System32\Spool\Printers" in the store.
constexpr const char* kSpoolFolder = "Spool/Printers";

// The synopsis of each command and its options; what the job format
// holds is the README's, what the host does in the driver's terms is
// docs/qvprint.md's.
const char kUsage[] =
    "usage: qvprint [--store DIR] COMMAND [ARGUMENTS]\n"
    "\n"
    "Prints job descriptions through the printer driver qvdrv.so.\n"
    "\n"
    "Commands:\n"
    "  qvprint print JOB -o FILE [--printer NAME]\n"
    "      Print the job description JOB (a regular file) to FILE.\n"
    "      -o FILE, --output FILE\n"
    "                      where the print stream goes; - for standard output\n"
    "      --printer NAME  the printer to use (default: the store's only one)\n"
    "      The stream goes to a temporary file beside FILE that replaces FILE\n"
    "      (keeping its permissions) only when the job ends well.\n"
    "\n"
    "  qvprint printer create NAME [--model MODEL]\n"
    "      Make the printer NAME from a model (default: pcl5e-600).\n"
    "      --model MODEL   pcl5e-600, pcl5e-color-600, pcl5e-manual-duplex-600,\n"
    "                      pclxl-600, pclxl-color-600, ps-600 or ps-color-600\n"
    "\n"
    "  qvprint printer fonts NAME SOURCE FILE\n"
    "      Install the font-list FILE as the printer's mass-storage fonts of\n"
    "      SOURCE (DiskFonts1, FlashFonts1, DIMMFonts1, ...). Waits up to 2\n"
    "      minutes while another qvprint changes the same printer.\n"
    "\n"
    "  qvprint fonts\n"
    "      List the font names a job's text may use, one a line.\n"
    "\n"
    "  qvprint entries\n"
    "      Load the driver and list its entry points.\n"
    "\n"
    "Options:\n"
    "  --store DIR   the printer store, one folder per printer (default: ./printers)\n"
    "  -h, --help    show this text\n"
    "A value may also follow its option after = (--printer=NAME), or -o (-oFILE).\n"
    "\n"
    "Exit status: 0 when the command did what it was asked, 1 when it did not,\n"
    "2 for a command line qvprint does not understand; the reason on standard\n"
    "error.\n"
    "\n"
    "The job format, the models and the examples are in README.md; what\n"
    "qvprint does in the driver's terms is in docs/qvprint.md.\n";

int fail(const std::string& reason) {
    std::fprintf(stderr, "qvprint: %s\n", reason.c_str());
    return 1;
}

int listEntries() {
    DriverModule module;
    std::string error;
    if (!module.load(defaultModulePath(), error)) return fail(error);
    if (!module.enable(kHostEngineVersion, error)) return fail(error);
    const DRVENABLEDATA& ded = module.enableData();
    for (ULONG i = 0; i < ded.c; ++i) {
        std::printf("%lu %lu %s\n", static_cast<unsigned long>(i + 1),
                    static_cast<unsigned long>(ded.pdrvfn[i].iFunc), entryPointName(ded.pdrvfn[i].iFunc));
    }
    module.unload();
    return std::fflush(stdout) == 0 ? 0 : fail("cannot write the list");
}

// The names a text statement may give: the common names first, then the
// installed faces.
int listFonts() {
    const std::vector<std::string> names = jobfont::knownFamilies();
    if (spool::descriptorsRanOut())
        return fail("the installed fonts could not all be read: " + spool::tooManyOpenFiles());
    if (names.empty()) return fail("the engine's font list is empty (the DejaVu fonts come with the Debian package "
                                   "fonts-dejavu-core)");
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return std::fflush(stdout) == 0 ? 0 : fail("cannot write the list");
}

// qvprint print JOB -o FILE [--printer NAME]
int printJob(const std::vector<std::string>& args) {
    std::string jobPath, outputPath, printer;
    bool outputGiven = false, printerGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        if (const OptionForm o = takeOption(args, i, "-o", value, "--output"); o != OptionForm::None) {
            if (o == OptionForm::Missing || outputGiven) return usageError("-o needs one output file");
            outputPath = value;
            outputGiven = true;
        } else if (const OptionForm p = takeOption(args, i, "--printer", value); p != OptionForm::None) {
            if (p == OptionForm::Missing || printerGiven) return usageError("--printer needs one printer name");
            printer = value;
            printerGiven = true;
        } else if (a == "-" && jobPath.empty()) {
            return fail("-: the job cannot come from standard input: " + std::string(job::kJobNotAFile));
        } else if (!a.empty() && a[0] == '-') {
            return usageError(unknownOption(a, {"-o", "--output", "--printer"}, false));
        } else if (jobPath.empty()) {
            jobPath = a;
        } else {
            return usageError("unexpected argument '" + a + "'");
        }
    }
    if (jobPath.empty()) return usageError("'print' needs a job description (qvprint print JOB -o FILE)");
    if (!outputGiven || outputPath.empty()) return usageError("'print' needs an output file: -o FILE");

    // A first pass checks the whole file and keeps nothing of its pages, so
    // that a fault anywhere stops the job before anything is sent; the
    // second plays it a page at a time.
    job::JobSummary summary;
    jobfont::FontCheck fonts(jobPath, true);
    std::string error;
    if (!job::checkJobFile(jobPath, summary, &fonts, error)) return fail(error);
    job::JobReader reader;
    if (!reader.open(jobPath, error, &summary)) return fail(error);
    // Nothing to print (no page, or an abort before the first): an existing
    // output file keeps what it holds.
    if (const std::string nothing = job::printsNothing(jobPath, summary.header, summary.pageCount > 0, outputPath);
        !nothing.empty())
        return fail(nothing);

    if (!printerGiven) {
        const std::vector<std::string> printers = storePrinters();
        const std::string store = storeFolderName();
        if (printers.empty() && spool::descriptorsRanOut())
            return fail("the store " + store + " could not be read: " + spool::tooManyOpenFiles());
        if (printers.empty())
            return fail("no printer in the store " + store +
                        " (make one with: qvprint printer create NAME, or name the store that has yours with "
                        "qvprint --store DIR print ...)");
        if (printers.size() > 1) {
            std::string names;
            for (const std::string& n : printers) names += (names.empty() ? "" : ", ") + n;
            return fail("the store " + store + " holds " + std::to_string(printers.size()) + " printers (" + names +
                        "): choose one with --printer NAME");
        }
        printer = printers[0];
    } else if (!QVEng_IsValidPrinterName(printer.c_str())) {
        return fail("'" + printer + "' is not a valid printer name");
    }

    // The spooler's folder, where the driver keeps the pages its page
    // filters hold back (unless the printer names a folder of its own).
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(QVEng_StoreDirectory()) / kSpoolFolder, ignored);

    // A job ended by SIGTERM, SIGINT or SIGHUP leaves no spool file behind.
    spool::removeOwnFilesOnSignal();
    // The driver's and the class library's debug lines come after qvprint's
    // own account of the job.
    QVEng_HoldDebugOutput(1);
    JobPlayer player;
    if (!player.open(defaultModulePath(), error)) {
        QVEng_HoldDebugOutput(0);
        return fail(error);
    }
    const JobReport report = player.play(reader, printer, outputPath);
    // The checking pass's warnings come in the order of the lines, before
    // the play's; a job that failed says so on its first line.
    if (report.ok)
        for (const std::string& line : fonts.warnings()) std::fprintf(stderr, "qvprint: %s\n", line.c_str());
    for (const std::string& line : report.messages) std::fprintf(stderr, "qvprint: %s\n", line.c_str());
    if (!report.ok)
        for (const std::string& line : fonts.warnings()) std::fprintf(stderr, "qvprint: %s\n", line.c_str());
    QVEng_HoldDebugOutput(0);
    player.close();
    return report.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit or into a closed pipe fails with its
    // reason (EFBIG, EPIPE) and takes the normal way out: exit 1 with the
    // reason, the job's files removed. The signals would end qvprint
    // without a word and leave them.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command;
    // The words after the command (other than the options above) are the
    // command's.
    std::vector<std::string> commandArgs;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::string store;
        if (const OptionForm s = takeOption(args, i, "--store", store); s != OptionForm::None) {
            if (s == OptionForm::Missing) return usageError("--store needs a directory");
            if (!QVEng_SetStoreDirectory(store.c_str())) return fail("bad store directory '" + store + "'");
        } else if (!command.empty()) {
            commandArgs.push_back(a);
        } else if (!a.empty() && a[0] == '-') {
            return usageError(unknownOption(a, {"--store", "--help"}, true));
        } else {
            command = a;
        }
    }
    if (command.empty()) return usageError("no command given");
    if (command == "entries") {
        if (!commandArgs.empty()) return usageError("unexpected argument '" + commandArgs[0] + "'");
        return listEntries();
    }
    // The commands below open the store's files, the fonts, a job's and
    // its output: under a limit too low for them an open would fail and
    // the file be named missing or damaged (with advice to make the
    // printer anew).
    if (command == "printer" || command == "print" || command == "fonts") {
        if (const std::string problem = spool::roomForOpenFiles(); !problem.empty()) return fail(problem);
    }
    if (command == "printer") return printerCommand(commandArgs);
    if (command == "fonts") {
        if (!commandArgs.empty()) return usageError("unexpected argument '" + commandArgs[0] + "'");
        return listFonts();
    }
    if (command == "print") return printJob(commandArgs);
    return usageError("unknown command '" + command + "'" +
                      job::didYouMean(command, {"print", "printer", "fonts", "entries"}));
}
