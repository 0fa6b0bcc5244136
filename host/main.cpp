// qvprint: plays the graphics engine and the spooler for the driver module.
#include "driver_module.h"
#include "entry_names.h"
#include "job_description.h"
#include "job_fonts.h"
#include "job_player.h"
#include "printer_command.h"
#include "spool_folder.h"

#include "engine/testing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace {

// "\SystemRoot\System32\Spool\Printers" in the store.
constexpr const char* kSpoolFolder = "Spool/Printers";

const char kUsage[] =
    "usage: qvprint [--store DIR] COMMAND\n"
    "\n"
    "Plays the graphics engine and the spooler for the printer driver module\n"
    "qvdrv.so (found next to this program).\n"
    "\n"
    "Options:\n"
    "  --store DIR   the printer store: a directory with one folder per printer\n"
    "                (default: ./printers)\n"
    "  --help        show this text\n"
    "\n"
    "Commands:\n"
    "  entries       load and enable the driver, list its DDI entry points one a\n"
    "                line (position, engine function index, name), disable it\n"
    "  printer create NAME [--model MODEL]\n"
    "                make the printer NAME in the store from a printer model\n"
    "                (default model: pcl5e-600, a 600-dpi monochrome PCL 5e\n"
    "                printer with PJL; models are found in the folder \"models\"\n"
    "                next to qvprint, or in $QV_MODELS_DIR)\n"
    "  printer fonts NAME SOURCE FILE\n"
    "                install the font-list file FILE as the mass-storage font\n"
    "                source SOURCE of the printer NAME: ROMAddOnFonts1,\n"
    "                ROMAddOnFonts2, DiskFonts1, DiskFonts2, FlashFonts1,\n"
    "                FlashFonts2 or DIMMFonts1 to DIMMFonts4 (a DIMM source is\n"
    "                enabled with it). The file is copied into the printer's\n"
    "                folder and the driver rebuilds the printer's font lists;\n"
    "                text asking for a face of the list then selects the\n"
    "                printer's font by name instead of downloading one. Prints\n"
    "                how many fonts the source holds; a file the driver cannot\n"
    "                read as a font list is refused. The format is in README.md.\n"
    "  print JOB -o FILE [--printer NAME]\n"
    "                play the job description JOB (a regular file: it is read\n"
    "                twice, checked whole first) through the driver on the\n"
    "                printer NAME (default: the store's only printer) and write\n"
    "                the print stream to FILE (\"-\": standard output). A job\n"
    "                with no pages, copies beyond the printer's range or a\n"
    "                watermark the printer does not have is refused. The job\n"
    "                settings (paper,\n"
    "                orientation, copies, duplex, resolution, and the driver's\n"
    "                own, written into the DEVMODE's private settings: order\n"
    "                normal|reverse prints the sheets last first, temperature\n"
    "                low|normal|high names the tray-1 temperature, and with\n"
    "                low the driver makes the copies itself, sheet by sheet;\n"
    "                backcover on|off adds a blank back cover, manualduplex\n"
    "                on|off asks for duplex by turning the paper by hand,\n"
    "                whose break between the passes is the statement\n"
    "                duplexbreak after the last page (on a printer whose\n"
    "                device options allow it, as the model\n"
    "                pcl5e-manual-duplex-600); booklet on|mirrored|off\n"
    "                prints a booklet, two pages a side in duplex (not\n"
    "                with nup),\n"
    "                bookletsheets outermost|innermost which sheet\n"
    "                first; mediatype NAME names the paper's media type\n"
    "                (Letterhead: duplex pages turned, last first);\n"
    "                scale PERCENT prints every page at that size, 1 to 1000;\n"
    "                nup N [order rows|columns|rows-rtl|columns-rtl] [border]\n"
    "                prints N pages on each sheet, 1 to 16, in that order,\n"
    "                with a line around each;\n"
    "                fit Letter|A4 [scaled] prints pages of other papers on\n"
    "                that paper, centred, or scaled into its printable area;\n"
    "                emulatemargins scaled|media|off gives every page the\n"
    "                printer's own media, and with scaled fits the page\n"
    "                between the printer's larger margins;\n"
    "                watermark \"NAME\" [first] | off chooses one of the\n"
    "                printer's named watermarks (the models name Draft,\n"
    "                Confidential and Copy) for every page or the first: the\n"
    "                watermark is the device's to draw, and this system's\n"
    "                device, like the one it stands for, draws none, so the\n"
    "                pages print as without the statement;\n"
    "                the printer's stored defaults apply where the job says\n"
    "                nothing), its pages and their drawing (rect,\n"
    "                path, image, text, passthrough, clip): strokes with wide\n"
    "                pens, dashes, caps, joins and miter limits, fills with\n"
    "                hatch brushes in the alternate or winding mode, clips to\n"
    "                rectangles or to the inside of a path, images stretched\n"
    "                or mirrored; fills, strokes and text in a gray level or\n"
    "                a colour (rgb R G B, 0 to 255 each; on a monochrome\n"
    "                printer the gray of its lightness). Text prints in the\n"
    "                engine's fonts (a face's full name, or a family name\n"
    "                with style words such as \"Times Italic\" that\n"
    "                fontconfig matches: Helvetica, Arial, Times, Times New\n"
    "                Roman, Courier and Courier New stand for faces of the\n"
    "                same widths, Liberation Sans, Serif and Mono); an\n"
    "                unknown font stops the job before anything is sent. An\n"
    "                abort statement ends the job with ED_ABORTDOC (exit\n"
    "                status 0); a driver call that fails is named with the\n"
    "                engine's error, the job is still closed in order, and\n"
    "                FILE is left as it was (exit status 1). A stream that\n"
    "                could not be written whole (a full disk, a write error)\n"
    "                is named with the file and the system's reason (exit\n"
    "                status 1). The stream is written to a new file beside\n"
    "                FILE that takes FILE's place only when the job ended\n"
    "                well (a device or pipe is written directly); FILE may\n"
    "                not be the job file or a file of the store. A printer\n"
    "                whose stored settings are missing or damaged refuses\n"
    "                the job. Pages the driver holds back for a filter are\n"
    "                spooled to the store's Spool/Printers folder (or the\n"
    "                printer's TempDirectoryLocation) and gone after the job,\n"
    "                also one ended by SIGTERM, SIGINT or SIGHUP (a job killed\n"
    "                outright leaves its files, which name its process id;\n"
    "                the next job removes them); a job whose pages cannot be\n"
    "                spooled, or whose spooled page was damaged or removed\n"
    "                before it printed, fails (exit status 1) with the\n"
    "                reason. Raw data (passthrough) is refused while the\n"
    "                driver spools the document (PCL 5e, PCL XL) and by a\n"
    "                printer that takes none: the job fails naming the\n"
    "                statements. Plug-in modules that the printer's settings\n"
    "                name (list 987) are loaded from the store's\n"
    "                spool/drivers/w32x86/2 folder for each job; their data\n"
    "                lands at the document's and each page's start and end,\n"
    "                also in pages a filter spooled. The format is in\n"
    "                README.md.\n"
    "\n"
    "Exit status 0 on success; otherwise nonzero with a one-line reason.\n";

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

// qvprint print JOB -o FILE [--printer NAME]
int printJob(const std::vector<std::string>& args) {
    std::string jobPath, outputPath, printer;
    bool outputGiven = false, printerGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size() || outputGiven) return fail("-o needs one output file");
            outputPath = args[++i];
            outputGiven = true;
        } else if (a == "--printer") {
            if (i + 1 >= args.size() || printerGiven) return fail("--printer needs one printer name");
            printer = args[++i];
            printerGiven = true;
        } else if (a == "-" && jobPath.empty()) {
            return fail("-: the job cannot come from standard input: " + std::string(job::kJobNotAFile));
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option '" + a + "' (see qvprint --help)");
        } else if (jobPath.empty()) {
            jobPath = a;
        } else {
            return fail("unexpected argument '" + a + "' (see qvprint --help)");
        }
    }
    if (jobPath.empty()) return fail("'print' needs a job description (qvprint print JOB -o FILE)");
    if (!outputGiven || outputPath.empty()) return fail("'print' needs an output file: -o FILE");

    // A first pass checks the whole file and keeps nothing of its pages, so
    // that a fault anywhere stops the job before anything is sent; the
    // second plays it a page at a time.
    job::JobSummary summary;
    jobfont::FontCheck fonts(jobPath);
    std::string error;
    if (!job::checkJobFile(jobPath, summary, &fonts, error)) return fail(error);
    job::JobReader reader;
    if (!reader.open(jobPath, error, &summary)) return fail(error);
    const bool aborts = std::any_of(summary.header.begin(), summary.header.end(), [](const job::Statement& s) {
        return std::holds_alternative<job::Abort>(s.body);
    });
    if (summary.pageCount == 0 && !aborts) {
        // Nothing to print: an existing output file keeps what it holds.
        return fail(jobPath + ": the job has no pages: nothing was printed" +
                    (outputPath == "-" ? std::string() : ", " + outputPath + " was left as it was"));
    }

    if (!printerGiven) {
        const std::vector<std::string> printers = storePrinters();
        if (printers.empty())
            return fail(std::string("no printer in the store ") + QVEng_StoreDirectory() +
                        " (make one with: qvprint printer create NAME)");
        if (printers.size() > 1) {
            std::string names;
            for (const std::string& n : printers) names += (names.empty() ? "" : ", ") + n;
            return fail(std::string("the store ") + QVEng_StoreDirectory() + " has " + std::to_string(printers.size()) +
                        " printers (" + names + "): choose one with --printer NAME");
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
    JobPlayer player;
    if (!player.open(defaultModulePath(), error)) return fail(error);
    const JobReport report = player.play(reader, printer, outputPath);
    for (const std::string& line : report.messages) std::fprintf(stderr, "qvprint: %s\n", line.c_str());
    player.close();
    return report.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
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
        if (a == "--store") {
            if (i + 1 >= args.size()) return fail("--store needs a directory");
            if (!QVEng_SetStoreDirectory(args[++i].c_str())) return fail("bad store directory '" + args[i] + "'");
        } else if (!command.empty()) {
            commandArgs.push_back(a);
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option '" + a + "' (see qvprint --help)");
        } else {
            command = a;
        }
    }
    if (command.empty()) return fail("no command given (see qvprint --help)");
    if (command == "entries") {
        if (!commandArgs.empty()) return fail("unexpected argument '" + commandArgs[0] + "' (see qvprint --help)");
        return listEntries();
    }
    if (command == "printer") return printerCommand(commandArgs);
    if (command == "print") return printJob(commandArgs);
    return fail("unknown command '" + command + "' (see qvprint --help)");
}
