#include "job_session.h"

#include "printer_command.h"
#include "spool_folder.h"
#include "watermark_list.h"

#include "engine/testing.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The engine hands the driver room for the standard hatch patterns, which
// the driver answers with zeros.
constexpr ULONG kPatternCount = 6;
// The escape that hands raw printer data to the driver, and its count word.
constexpr ULONG kPassThroughEscape = 19;
// The escape an application names to ask for the most copies the printer
// makes.
constexpr ULONG kSetCopyCountEscape = 17;
constexpr std::size_t kPassThroughCountBytes = 2;
// The escape between the two passes of a manual-duplex document (no
// input: the driver answers 1 when it took the break, 0 when the document
// is not printed as manual duplex).
constexpr ULONG kManualDuplexBreakEscape = 0x303EB8EE;
constexpr DWORD kPrinterInfoLevel = 2;
constexpr DWORD kLargestPrinterInfo = 1024 * 1024;

// The driver's refusal of a printer whose stored settings groups are
// missing or damaged (ERROR_BADDB).
constexpr ULONG kSettingsDamaged = 1009;
// The driver's refusals of raw data: the printer takes none
// (ERROR_NOT_SUPPORTED), or none while page filters spool the document
// (ERROR_BUSY).
constexpr ULONG kNoRawData = 50;
constexpr ULONG kRawDataWhileSpooling = 170;
// The driver could not spool a page (ERROR_DISK_FULL), or a page it
// spooled could not be read back whole (ERROR_FILE_CORRUPT).
constexpr ULONG kSpoolWriteFailed = 112;
constexpr ULONG kSpoolDamaged = 1392;
// A file the driver needs (a spool file to make, a page it spooled) could
// not be opened: no descriptor was left (ERROR_TOO_MANY_OPEN_FILES).
constexpr ULONG kTooManyOpenFiles = 4;
// The driver's page filters lost the pages of a document they held back
// (ERROR_INTERNAL_ERROR at the document's end).
constexpr ULONG kPagesLost = 1359;

// The DEVMODE quality that names the first of the printer's resolutions
// (the next ones follow up to -1).
constexpr int16_t kFirstListedQuality = -4;

// The decoded images a job read a page at a time keeps for later pages,
// at most.
constexpr std::size_t kKeptImageBytes = 32u * 1024 * 1024;

// Pages are played at most this many bands.
constexpr int kMaxBands = 100000;

// The port the spooler prints the printer's jobs to (the PDEV's log
// address); the engine's default port when the printer does not say.
std::u16string printerPort(HANDLE printer) {
    const std::u16string fallback(u"" QVENG_DEFAULT_PORT_NAME);
    DWORD needed = 0;
    EngGetPrinter(printer, kPrinterInfoLevel, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W) || needed > kLargestPrinterInfo) return fallback;
    // Aligned for the record at its start.
    std::vector<uint64_t> buffer((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    if (!EngGetPrinter(printer, kPrinterInfoLevel, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed))
        return fallback;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    if (!info->pPortName || !*info->pPortName) return fallback;
    return std::u16string(info->pPortName);
}

// A resolution as the user writes it: "600", or "600x300".
std::string resolutionText(LONG x, LONG y) {
    return x == y ? std::to_string(x) : std::to_string(x) + "x" + std::to_string(y);
}

// The host path of the printer's data file as the engine gives it to the
// driver; empty when it cannot be told.
std::string dataFilePath(HDEV hdev) {
    const LPWSTR name = EngGetPrinterDataFileName(hdev);
    char path[4096];
    if (!name || !QVEng_MapPath(name, path, sizeof path)) return std::string();
    return path;
}

// Decodes the image files `statements` name into `images`, reusing what
// `kept` holds already. False with the message for a file that cannot be
// read.
bool loadImages(const std::string& source, const std::vector<job::Statement>& statements,
                std::map<std::string, image::Pixels>& kept,
                std::map<std::string, image::Pixels>& images, std::string& message) {
    for (const job::Statement& s : statements) {
        const auto* im = std::get_if<job::Image>(&s.body);
        if (!im || images.count(im->file)) continue;
        if (const auto found = kept.find(im->file); found != kept.end()) {
            images.emplace(im->file, std::move(found->second));
            kept.erase(found);
            continue;
        }
        std::string why;
        image::Pixels pixels;
        if (!image::load(im->file, pixels, why)) {
            message = source + ":" + std::to_string(s.line) + ": image file '" + im->file + "': " + why;
            return false;
        }
        images.emplace(im->file, std::move(pixels));
    }
    return true;
}

// The value of the last statement of kind T before the first page of
// `statements`, through `take`.
template <class T, class F>
void beforeFirstPage(const std::vector<job::Statement>& statements, F take) {
    for (const job::Statement& s : statements) {
        if (std::holds_alternative<job::PageStart>(s.body)) break;
        if (const auto* given = std::get_if<T>(&s.body)) take(*given);
    }
}

}  // namespace

// What the user does between the passes of manual duplex. The first pass
// prints the backs (the even pages, last first, turned by half a turn, a
// blank making their count even) into the face-down output bin; the second
// takes its first sheet from the manual feed, where the printer waits for
// the stack.
const char* const kManualDuplexTurn[2] = {
    "manual duplex: when the printer asks for paper in the manual feed, put the sheets it printed there, printed "
    "side down",
    "the even pages print first; take them from the output bin as they lie, without turning the stack around: the "
    "odd pages print on their backs"};

// Why a duplex break did nothing, and what would make it work: the first
// line what happened and what to do, the second (when there is more to
// say) how the pages printed.
std::vector<std::string> JobSession::duplexBreakIgnored() const {
    const std::string printed = "the pages printed as the job's duplex setting says";
    if (!manualDuplexAsked_)
        return {"duplexbreak has no effect: the job does not ask for manual duplex (give manualduplex on and duplex "
                "long or short before the first page)",
                printed};
    if (!documentDuplex_ || *documentDuplex_ == job::Duplex::Off)
        return {"duplexbreak has no effect: manual duplex needs duplex long or short as well", printed + " (one-sided)"};
    // Labels and transparencies print one-sided whatever the job asks.
    if (mediaType_ == "Labels" || mediaType_ == "Transparency")
        return {"duplexbreak has no effect: the media type " + mediaType_ +
                " prints single-sided, every page on a sheet of its own"};
    return {"duplexbreak has no effect: the printer '" + printerName_ +
                "' cannot print manual duplex: use a printer of the model pcl5e-manual-duplex-600",
            "its paper path has no manual feed for turned paper; " + printed +
                " (make such a printer with: qvprint printer create NAME --model pcl5e-manual-duplex-600)"};
}

JobSession::JobSession(const DdiEntries* ddi, std::atomic<DWORD>& jobIds, bool keepFailedStreams,
                       NextChunk nextChunk, const std::vector<job::Statement>* whole, std::string source,
                       std::string printerName, std::string outputPath)
    : ddi_(ddi), jobIds_(jobIds), keepFailedStreams_(keepFailedStreams), nextChunk_(std::move(nextChunk)),
      whole_(whole), source_(std::move(source)), printerName_(std::move(printerName)),
      outputPath_(std::move(outputPath)) {}

JobSession::~JobSession() {
    if (target_.clipRegion) EngDeleteClip(target_.clipRegion);
}

bool JobSession::setClip(const job::Clip* clip, std::size_t line) {
    if (target_.clipRegion) EngDeleteClip(target_.clipRegion);
    target_.clipRegion = nullptr;
    target_.clip = clip;
    if (!clip || clip->kind != job::Clip::Kind::Path || !target_.surface) return true;
    CLIPOBJ* region = EngCreateClip();
    // Without memory for it here, each drawing makes its own (and fails
    // as a drawing without memory does).
    if (!region) return true;
    switch (setClipRegion(region, target_, *clip)) {
    case ClipRegion::Made:
        target_.clipRegion = region;
        return true;
    case ClipRegion::NoMemory:
        EngDeleteClip(region);
        return true;
    case ClipRegion::TooComplex:
        break;
    }
    EngDeleteClip(region);
    clipRefusal_ = line;
    clipRefusalStage_ = stage_;
    return false;
}

JobReport JobSession::refuse(std::string message, std::string detail) {
    report_.messages.push_back(std::move(message));
    if (!detail.empty()) report_.messages.push_back(std::move(detail));
    return report_;
}

JobReport JobSession::refuseStore(std::string message, std::string advice) {
    // A file that could not be opened for want of descriptors is neither
    // damaged nor missing, and the printer is not to be made anew.
    if (spool::descriptorsRanOut())
        return refuse("the printer '" + printerName_ + "' cannot be used now: its files could not all be opened, " +
                      spool::tooManyOpenFiles() + "; nothing was sent");
    return refuse(std::move(message), std::move(advice));
}

bool JobSession::explainedByDescriptors() {
    if (!spool::descriptorsRanOut()) return false;
    explained_ = true;
    report_.messages.push_back("the printer '" + printerName_ + "' cannot be used now: its files could not all be "
                               "opened, " + spool::tooManyOpenFiles() + "; nothing was sent");
    return true;
}

// An entry point answered its failure value: name it with the engine's
// last error. Only the first failure decides the report's call.
void JobSession::failed(const char* call) {
    const ULONG error = EngGetLastError();
    if (report_.failedCall.empty()) {
        report_.failedCall = call;
        report_.error = error;
        failedLine_ = line_;
        failedStage_ = stage_;
    }
    driverMessages_.push_back("driver: " + std::string(call) + " failed (error " + std::to_string(error) + ")");
}

std::string JobSession::at(std::size_t line) const {
    if (source_.empty()) return line ? "line " + std::to_string(line) + ": " : std::string();
    return source_ + (line ? ":" + std::to_string(line) : std::string()) + ": ";
}

std::string JobSession::stoppedJobLine(bool kept) const {
    const std::string& call = report_.failedCall;
    const ULONG error = report_.error;
    const bool outOfMemory = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
    std::string what;
    if (call == "StartDoc") {
        // The device refused the document itself (a device that stands in
        // for one it cannot use refuses every job this way).
        what = std::string("the driver refused the job") + (outOfMemory ? " (out of memory)" : "");
    } else if (outOfMemory) {
        what = "the driver ran out of memory";
    } else if (error == kSpoolWriteFailed && spool::descriptorsRanOut()) {
        // The driver names a shortage its own file layer met (error 4); one
        // met elsewhere in the process (a font the engine opened for the
        // page) still reaches it as a full disk, and the limit stopped it.
        what = "the driver could not spool the pages it holds back: " + spool::tooManyOpenFiles();
    } else if (error == kSpoolWriteFailed) {
        // The next line says why when the folder tells (read-only, not a
        // folder); else a file-size limit, when one is set, or the disk is
        // the likely cause.
        const std::string limit = spool::fileSizeLimit();
        what = "the driver could not spool the pages it holds back" +
               (!spool::unusableReason(spoolFolder_).empty() ? std::string()
                : !limit.empty() ? ": " + limit + " may have stopped a spool file"
                                 : std::string(" (the disk may be full)"));
    } else if (error == kSpoolDamaged && spool::descriptorsRanOut()) {
        // A spooled page's fonts that could not be opened again for want of
        // descriptors are answered as a damaged page.
        what = "the driver could not read back a page it had spooled: " + spool::tooManyOpenFiles();
    } else if (error == kSpoolDamaged) {
        what = "a page the driver had spooled was damaged before it printed";
    } else if (error == kTooManyOpenFiles) {
        // A spool file the driver could not make, or open again to print it.
        what = "the driver could not spool or read back the pages it holds back: " + spool::tooManyOpenFiles();
    } else if (error == kPagesLost) {
        what = "the driver's page filters lost the job's pages before they reached the printer (a fault in the "
               "driver)";
    } else if (call == "Escape(PASSTHROUGH)") {
        what = "the driver refused the raw data";
    } else {
        static const std::map<std::string, std::string> kDoing = {
            {"EnablePDEV", "take the job's settings"},  {"ResetPDEV", "take the page's settings"},
            {"EnableSurface", "set up the page"},        {"StartPage", "start the page"},
            {"StartBanding", "start the page"},          {"NextBand", "print the page"},
            {"SendPage", "finish the page"},             {"EndDoc", "end the job"},
            {"FillPath", "fill a shape"},                {"StrokePath", "draw a line"},
            {"StrokeAndFillPath", "fill and outline a shape"},
            {"TextOut", "print a text"},                 {"BitBlt", "print an image"},
            {"StretchBlt", "print an image"}};
        const auto found = kDoing.find(call);
        what = "the driver could not " + (found != kDoing.end() ? found->second : "go on");
    }
    return at(failedLine_) + "the job stopped " + failedStage_ + ": " + what + "; " + outcome(kept);
}

std::string JobSession::outcome(bool kept) const {
    if (kept) return outputName() + " holds what the driver wrote before";
    // Written directly, the output keeps what went before the stop.
    if (output_.writesDirectly() && bytesWritten_)
        return "nothing was printed whole: the first " + std::to_string(bytesWritten_) +
               " bytes of the stream went to " + outputName() + " (the job's start, without its end)";
    return "nothing was printed, " + outputName() + " was left as it was";
}

JobReport JobSession::play() {
    std::string readError;
    const bool readFailed = !nextChunk_(chunk_, readError);
    if (!ddi_) return refuse("no driver module is loaded");
    // The file changed since it was checked: nothing is sent.
    if (readFailed) return refuse(readError);
    if (!prepare()) return report_;
    openDevice();
    startDocument();
    if (inDocument_) {
        playPages();
        endDocument();
    }
    closeDevice();
    return finish();
}

bool JobSession::prepare() {
    return printsSomething() && checkJob() && openPrinter() && openOutput() && readDocumentSettings();
}

// A job without a page, or one that ends at its abort before its first
// page, prints nothing: it is refused, and an existing output keeps what it
// holds. The first chunk holds the first page when there is one.
bool JobSession::printsSomething() {
    const std::vector<job::Statement>& start = whole_ ? *whole_ : chunk_;
    std::vector<job::Statement> header;
    bool hasPage = false;
    for (const job::Statement& s : start) {
        if (std::holds_alternative<job::PageStart>(s.body)) {
            hasPage = true;
            break;
        }
        header.push_back(s);
    }
    const std::string nothing = job::printsNothing(source_, header, hasPage, outputPath_);
    if (nothing.empty()) return true;
    refuse(nothing);
    return false;
}

// Every image of the job (of a job read a page at a time: of its first
// page, the file checked whole before) is decoded before the printer is
// opened, and every text statement's font must be installed: a file that
// cannot be read or an unknown family ends the job before anything is
// sent. The later pages of a job read a page at a time keep the images of
// their own page only.
bool JobSession::checkJob() {
    std::map<std::string, image::Pixels> none;
    std::string message;
    if (!loadImages(source_, whole_ ? *whole_ : chunk_, none, images_, message)) {
        refuse(message + "; nothing was sent");
        return false;
    }
    if (whole_ && !jobfont::checkFonts(source_, *whole_, message)) {
        refuse(message + "; nothing was sent");
        return false;
    }
    if (!job::utf8ToUtf16(printerName_, deviceName_)) {
        refuse("the printer name is not UTF-8");
        return false;
    }
    return true;
}

bool JobSession::openPrinter() {
    // A half-made printer or a damaged store file is named before the
    // engine or the driver read a byte of it.
    std::string advice;
    if (std::string problem = printerStoreProblem(printerName_, advice); !problem.empty()) {
        refuseStore(std::move(problem), std::move(advice));
        return false;
    }
    printer_ = QVEng_OpenPrinter(printerName_.c_str());
    if (printer_) {
        // Files of another printer put in this one's folder are named
        // before they are used.
        if (std::string problem = printerTiesProblem(printer_, printerName_, model_, advice); !problem.empty()) {
            QVEng_ClosePrinter(printer_);
            refuseStore(std::move(problem), std::move(advice));
            return false;
        }
        // Spool files of jobs whose process is gone (killed before they
        // could clean up) go now; this process's go with a signal too.
        spoolFolder_ = spool::folderOf(printer_);
        spool::sweepOrphans(spoolFolder_);
        spool::watchFolder(spoolFolder_);
        return true;
    }
    // The engine refuses a printer whose folder is there when its values
    // file cannot be read: that printer is damaged, not missing.
    const fs::path folder = fs::path(QVEng_StoreDirectory()) / printerName_;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        refuseStore("the printer '" + printerName_ + "' cannot be used: its printer-data file " +
                   (folder / kPrinterValuesFile).string() + " is damaged or cannot be read",
               remakeAdvice(printerName_));
    } else if (spool::descriptorsRanOut()) {
        refuse("the printer '" + printerName_ + "' cannot be found now: the store " + storeFolderName() +
               " could not be read, " + spool::tooManyOpenFiles() + "; nothing was sent");
    } else {
        // The store's printers, the nearest first when the name is a slip.
        const std::vector<std::string> printers = storePrinters();
        std::string others;
        for (const std::string& n : printers) others += (others.empty() ? "" : ", ") + n;
        const std::string near = job::didYouMean(printerName_, printers);
        refuse("no printer '" + printerName_ + "' in the store " + storeFolderName() +
               (!near.empty()       ? near
                : printers.empty() ? std::string(" (make one with: qvprint printer create NAME, or name the store "
                                                 "that has it with qvprint --store DIR print ...)")
                                   : " (its printers: " + others + ")"));
    }
    return false;
}

// The stream goes to a file of its own beside the output and takes the
// output's place when the job ends well.
bool JobSession::openOutput() {
    std::string message;
    int reason = 0;
    JobFiles reads;
    reads.jobFile = source_;
    reads.store = QVEng_StoreDirectory();
    std::map<std::string, std::size_t> families;
    if (fontFamilies_) families = *fontFamilies_;
    if (imageFiles_) {
        reads.inputs = *imageFiles_;
    } else if (whole_) {
        for (const job::Statement& s : *whole_) {
            if (const auto* image = std::get_if<job::Image>(&s.body))
                reads.addInput(image->file, at(s.line) + "image file '" + image->file + "'");
            if (const auto* text = std::get_if<job::Text>(&s.body); text && !fontFamilies_)
                families.emplace(text->font, s.line);
        }
    }
    // The font files the job's text is read from (a user's own font too),
    // and the driver module qvprint loaded.
    for (const auto& [family, line] : families) {
        const std::string file = jobfont::faceFile(family);
        const std::string named = family.empty() ? std::string("the default font \"") + jobfont::kDefaultFamily + "\""
                                                 : "the font \"" + family + "\"";
        if (!file.empty()) reads.addInput(file, at(line) + "text: the file of " + named + " (" + file + ")");
    }
    // The other installed faces' files too: the engine read each of them,
    // and a family the job names may print in any face of its name.
    for (const auto& [file, face] : jobfont::listedFaceFiles())
        reads.addInput(file, "the font file " + file + " of the installed face \"" + face + "\"");
    if (!modulePath_.empty()) reads.addInput(modulePath_, "the driver module " + modulePath_ + " qvprint runs");
    if (!output_.prepare(outputPath_, reads, reason, message)) {
        QVEng_ClosePrinter(printer_);
        report_.outputError = reason;
        refuse(message);
        return false;
    }
    const bool opened = output_.toStandardOutput()
                            ? QVEng_SetPrinterOutputDescriptor(printer_, STDOUT_FILENO) != 0
                            : QVEng_SetPrinterOutput(printer_, output_.writePath().c_str()) != 0;
    if (!opened) {
        report_.outputError = QVEng_PrinterOutputError(printer_);
        QVEng_ClosePrinter(printer_);
        refuse("cannot create the output file " + outputName() + ": " + spool::whyNotOpened(report_.outputError));
        return false;
    }
    port_ = printerPort(printer_);
    hdev_ = QVEng_PrinterDevice(printer_);
    return true;
}

DHPDEV JobSession::enablePdev(devmode::Bytes& devMode) {
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    HSURF patterns[kPatternCount] = {};
    EngSetLastError(ERROR_SUCCESS);
    DHPDEV made = ddi_->enablePDEV(reinterpret_cast<DEVMODEW*>(devMode.data()), port_.data(), kPatternCount,
                                   patterns, sizeof gdiInfo, reinterpret_cast<ULONG*>(&gdiInfo), sizeof devInfo,
                                   &devInfo, hdev_, deviceName_.data(), printer_);
    if (made) {
        // The engine draws the device's cosmetic styled lines with the
        // style step the PDEV reports.
        QVEng_SetDeviceStyleStep(hdev_, gdiInfo.xStyleStep, gdiInfo.yStyleStep, gdiInfo.denStyleStep);
        colorFormat_ = devInfo.iDitherFormat;
        dpiX_ = static_cast<LONG>(gdiInfo.ulLogPixelsX);
        dpiY_ = static_cast<LONG>(gdiInfo.ulLogPixelsY);
    }
    return made;
}

// The document's DEVMODE: the printer's own with the settings before the
// first page. A setting the DEVMODE cannot take ends the job before
// anything is sent.
// A watermark the job names must be one the printer keeps: the driver would
// print the pages without it and say nothing. Its description (text, face,
// size, colour, tint) is the printer's: the job's settings get it below, as
// a print dialog fills them.
bool JobSession::watermarkKnown() {
    job::DriverSetting* asked = nullptr;
    std::size_t line = 0;
    for (job::Statement& s : chunk_) {
        if (std::holds_alternative<job::PageStart>(s.body)) break;
        if (auto* d = std::get_if<job::DriverSetting>(&s.body); d && d->isText && std::string(d->keyword) == "watermark") {
            asked = d;
            line = s.line;
        }
    }
    if (!asked || asked->text.empty()) return true;
    watermarkLine_ = line;
    watermarkName_ = asked->text;
    const fs::path file = fs::path(QVEng_StoreDirectory()) / printerName_ / watermarks::kFile;
    std::string text, identity;
    const int state = QVEng_ReadStoredFile(file.c_str(), watermarks::kLargestList, text, identity);
    if (state == QVENG_STORED_MISSING) return true;  // a printer made before its watermarks were listed
    std::vector<watermarks::Watermark> list;
    std::string why = "it cannot be read";
    if ((state != QVENG_STORED_SEALED && state != QVENG_STORED_UNSEALED) || !watermarks::parseList(text, list, why)) {
        QVEng_ClosePrinter(printer_);
        refuseStore(at(line) + "watermark \"" + asked->text + "\": the printer '" + printerName_ +
                   "' cannot be used: its watermark list " + file.string() + " is damaged (" + why +
                   "); nothing was sent",
               remakeAdvice(printerName_, model_));
        return false;
    }
    // Case does not matter, as with fonts and papers: the driver gets the
    // name as the printer keeps it.
    for (const watermarks::Watermark& w : list) {
        if (job::sameName(w.name, asked->text)) {
            asked->text = w.name;
            watermarkName_ = w.name;
            watermark_ = w;
            return true;
        }
    }
    std::vector<std::string> names;
    for (const watermarks::Watermark& w : list) names.push_back(w.name);
    QVEng_ClosePrinter(printer_);
    refuse(at(line) + "watermark \"" + asked->text + "\": the printer '" + printerName_ + "' " +
           (names.empty() ? std::string("keeps no watermarks")
                          : "has no such watermark" + job::didYouMean(asked->text, names) + "; its watermarks are " +
                                watermarks::quotedNames(list)) +
           "; nothing was sent");
    return false;
}

// The printer's watermark the job chose, its description written into the
// job's watermark settings. False with the reason when they cannot take it.
bool JobSession::describeWatermark(std::string& why) {
    return !watermark_ || watermarks::describe(documentDevMode_, *watermark_, why);
}

// Files of other printers (or of a model) put in this one's folder beside
// its own, found by the identity each file's seal carries.
bool JobSession::storedFilesTied() {
    std::string advice;
    const std::string problem = printerIdentityProblem(printerName_, model_, advice);
    if (problem.empty()) return true;
    QVEng_ClosePrinter(printer_);
    refuseStore(problem, advice);
    return false;
}

// A damaged stored DEVMODE stops the job like other store damage: the
// driver would drop the job's settings of its own and print without them.
bool JobSession::storedDevModeFits() {
    std::string driver;
    const devmode::StoredDevMode found = devmode::checkStoredDevMode(printer_, driver);
    const fs::path folder = fs::path(QVEng_StoreDirectory()) / printerName_;
    const std::string devModeFile = (folder / kPrinterDevModeFile).string();
    const std::string infoFile = (folder / kPrinterInfoFile).string();
    std::string why;
    if (found == devmode::StoredDevMode::Fits) {
        // The DEVMODE names the printer it was made for: another printer's
        // would print the job with that printer's settings.
        std::string named;
        if (devmode::namesDevice(devmode::printerDevMode(printer_, deviceName_), deviceName_, named)) return true;
        QVEng_ClosePrinter(printer_);
        refuseStore("the printer '" + printerName_ + "' cannot be used: its stored DEVMODE " + devModeFile +
                   " belongs to the printer '" + named +
                   "' (copied from that printer's folder, or the folder was renamed); nothing was sent",
               remakeAdvice(printerName_, model_));
        return false;
    }
    switch (found) {
    case devmode::StoredDevMode::Unreadable:
        why = "its spooler information cannot be read: " + infoFile + " or " + devModeFile + " is damaged";
        break;
    case devmode::StoredDevMode::Damaged:
        why = "its stored DEVMODE " + devModeFile + " is damaged";
        break;
    default:
        why = "its stored DEVMODE " + devModeFile + " is not one of the driver \"" + driver + "\" that " + infoFile +
              " names (one of the two files is damaged)";
        break;
    }
    QVEng_ClosePrinter(printer_);
    refuseStore("the printer '" + printerName_ + "' cannot take the job's settings: " + why + "; nothing was sent",
           remakeAdvice(printerName_, model_));
    return false;
}

bool JobSession::readDocumentSettings() {
    if (!storedDevModeFits()) return false;
    if (!storedFilesTied()) return false;
    if (!watermarkKnown()) return false;
    documentDevMode_ = devmode::printerDevMode(printer_, deviceName_);
    std::string settingError;
    std::size_t line = 0;
    for (const job::Statement& s : chunk_) {
        if (std::holds_alternative<job::PageStart>(s.body)) break;
        devmode::applySetting(documentDevMode_, s.body, documentDuplex_, &settingError);
        if (!settingError.empty()) {
            line = s.line;
            break;
        }
    }
    // A booklet prints on the job's paper: its own paper setting follows
    // the document's, whichever of the two statements came first.
    if (std::string why; settingError.empty() && !describeWatermark(why)) {
        settingError = why;
        line = watermarkLine_;
    }
    if (std::string why; settingError.empty() && !devmode::followDocumentPaper(documentDevMode_, why)) {
        settingError = std::string("booklet: ") + why;
        for (const job::Statement& s : chunk_) {
            if (std::holds_alternative<job::PageStart>(s.body)) break;
            const auto* setting = std::get_if<job::DriverSetting>(&s.body);
            if (setting && std::strcmp(setting->keyword, "booklet") == 0) line = s.line;
        }
    }
    if (settingError.empty()) {
        for (const job::Statement& s : chunk_) {
            if (std::holds_alternative<job::PageStart>(s.body)) break;
            const auto* setting = std::get_if<job::DriverSetting>(&s.body);
            if (!setting) continue;
            if (std::strcmp(setting->keyword, "manualduplex") == 0) manualDuplexAsked_ = setting->value != 0;
            if (std::strcmp(setting->keyword, "mediatype") == 0) mediaType_ = setting->text;
            if (job::holdsPagesBack(*setting))
                spoolingStatements_.push_back("line " + std::to_string(s.line) + " (" + setting->keyword + ")");
        }
        return true;
    }
    QVEng_ClosePrinter(printer_);
    const std::string keyword = settingError.substr(0, settingError.find(':'));
    if (settingError == keyword + ": " + devmode::kNoPrivateSettings) {
        // The printer's DEVMODE is gone, emptied or cut to its public
        // fields: the printer is damaged, as with its other files.
        const fs::path file = fs::path(QVEng_StoreDirectory()) / printerName_ / kPrinterDevModeFile;
        std::error_code ec;
        const std::string state = !fs::exists(file, ec)       ? "is missing"
                                  : fs::file_size(file, ec) == 0 ? "is empty"
                                                                 : "has no private settings";
        refuseStore(at(line) + keyword + ": the printer '" + printerName_ + "' is damaged: its stored DEVMODE " +
                   file.string() + " " + state + ", so it cannot take the job's settings; nothing was sent",
               remakeAdvice(printerName_, model_));
    } else {
        refuse(at(line) + settingError);
    }
    return false;
}

void JobSession::openDevice() {
    currentDevMode_ = documentDevMode_;

    pdev_ = enablePdev(currentDevMode_);
    // The resolution the job asked for is the one the device must draw at:
    // its marks are placed in pixels of it.
    int askedDpi = 0;
    std::size_t resolutionLine = 0;
    for (const job::Statement& s : chunk_) {
        if (std::holds_alternative<job::PageStart>(s.body)) break;
        if (const auto* r = std::get_if<job::Resolution>(&s.body)) {
            askedDpi = static_cast<int>(r->dpi);
            resolutionLine = s.line;
        }
    }
    if (pdev_ && askedDpi > 0 && (dpiX_ != askedDpi || dpiY_ != askedDpi)) {
        refuseResolution(askedDpi, resolutionLine);
        broken_ = true;
    } else if (!pdev_) {
        explainRefusedPdev();
        broken_ = true;
    }
    if (broken_) return;
    QVEng_SetDevicePdev(hdev_, pdev_);
    ddi_->completePDEV(pdev_, hdev_);
    EngSetLastError(ERROR_SUCCESS);
    surface_ = ddi_->enableSurface(pdev_);
    if (!surface_) {
        failed("EnableSurface");
        broken_ = true;
    } else if (!(pso_ = EngLockSurface(surface_))) {
        report_.messages.push_back("the engine cannot lock the driver's surface");
        broken_ = true;
    } else if (!copiesInRange(documentCopies(), "nothing was printed") || !printerTakesTheJob()) {
        broken_ = true;
    }
}

// What only the printer can refuse, asked before the document starts: a
// refusal in the middle of the job would leave the beginning of its stream
// where the output is written directly (standard output, a pipe).
bool JobSession::printerTakesTheJob() {
    job::PrinterAsks asks;
    if (asks_) {
        asks = *asks_;
    } else if (whole_) {
        for (const job::Statement& s : *whole_) asks.note(s);
    }
    for (const std::optional<job::Statement>* copies : {&asks.fewestPageCopies, &asks.mostPageCopies})
        if (*copies && !copiesInRange(&**copies, "nothing was printed")) return false;
    if (!asks.firstPassThrough) return true;
    ULONG asked = kPassThroughEscape;
    if (ddi_->escape(pso_, QUERYESCSUPPORT, sizeof asked, &asked, 0, nullptr) != 0) return true;
    // Before the document starts the driver refuses raw data only where the
    // printer takes none at all; one it would spool is refused in its page.
    refuseRawData(asks.firstPassThrough, kNoRawData, "nothing was sent");
    return false;
}

const job::Statement* JobSession::documentCopies() const {
    const job::Statement* copies = nullptr;
    for (const job::Statement& s : chunk_) {
        if (std::holds_alternative<job::PageStart>(s.body)) break;
        if (std::holds_alternative<job::Copies>(s.body)) copies = &s;
    }
    return copies;
}

// Copies the printer cannot make are refused, as an application's print
// dialog would, rather than left for the driver to cut down to what it
// can: the printer's largest count comes from the driver, as an
// application asks for it (QUERYESCSUPPORT for SETCOPYCOUNT). The one range
// named is the printer's.
bool JobSession::copiesInRange(const job::Statement* statement, const std::string& outcome) {
    if (!statement) return true;
    const job::Copies& asked = std::get<job::Copies>(statement->body);
    const int32_t copies = asked.count;
    if (copies == 1) return true;
    ULONG query = kSetCopyCountEscape;
    const ULONG answer = ddi_->escape(pso_, QUERYESCSUPPORT, sizeof query, &query, 0, nullptr);
    // A driver that does not say takes any count the DEVMODE holds.
    const int32_t most = answer == 0 || answer == static_cast<ULONG>(-1) || answer > ULONG(job::kMaxCopies)
                             ? job::kMaxCopies
                             : static_cast<int32_t>(answer);
    if (copies >= 1 && copies <= most) return true;
    report_.messages.push_back(at(statement->line) + "copies " +
                               (asked.written.empty() ? std::to_string(copies) : asked.written) + ": the printer " +
                               printerName_ + " makes 1 to " + std::to_string(most) + " copies; " + outcome);
    return false;
}

// A printer that took another resolution than the job's stops the job,
// naming the resolutions it offers.
void JobSession::refuseResolution(int askedDpi, std::size_t line) {
    const std::string took = resolutionText(dpiX_, dpiY_);
    ddi_->disablePDEV(pdev_);
    pdev_ = nullptr;
    std::vector<std::string> offered;
    for (int16_t quality = kFirstListedQuality; quality < 0; ++quality) {
        devmode::Bytes probe = documentDevMode_;
        devmode::setQuality(probe, quality);
        if (DHPDEV tried = enablePdev(probe)) {
            const std::string one = resolutionText(dpiX_, dpiY_);
            if (std::find(offered.begin(), offered.end(), one) == offered.end()) offered.push_back(one);
            ddi_->disablePDEV(tried);
        }
    }
    std::string list;
    for (std::size_t i = 0; i < offered.size(); ++i)
        list += (i == 0 ? "" : i + 1 == offered.size() ? " and " : ", ") + offered[i];
    report_.messages.push_back(at(line) + "resolution " + std::to_string(askedDpi) + ": the printer '" +
                               printerName_ + "' offers " + (list.empty() ? took : list) +
                               " dpi (it would print at " + took + " dpi); nothing was printed");
}

void JobSession::explainRefusedPdev() {
    if ((EngGetLastError() == ERROR_FILE_CORRUPT || EngGetLastError() == kSettingsDamaged) && explainedByDescriptors()) {
        report_.failedCall = "EnablePDEV";
        report_.error = EngGetLastError();
    } else if (EngGetLastError() == ERROR_FILE_CORRUPT) {
        // The driver cannot read the printer's stored objects: name the
        // printer, its data file and the way out, and nothing else.
        const std::string path = dataFilePath(hdev_);
        std::error_code ec;
        const bool missing = !path.empty() && !fs::exists(path, ec);
        report_.failedCall = "EnablePDEV";
        report_.error = ERROR_FILE_CORRUPT;
        explained_ = true;
        report_.messages.push_back("the printer '" + printerName_ + "' cannot be used: its data file " +
                                   (path.empty() ? std::string("(unknown)") : path) +
                                   (missing ? " is missing" : " is damaged (the driver cannot read it)"));
        report_.messages.push_back(remakeAdvice(printerName_, model_));
    } else if (EngGetLastError() == kSettingsDamaged) {
        // The printer's stored settings are missing or damaged: the job is
        // not printed with the printer's defaults in their place.
        const fs::path values = fs::path(QVEng_StoreDirectory()) / printerName_ / kPrinterValuesFile;
        report_.failedCall = "EnablePDEV";
        report_.error = kSettingsDamaged;
        explained_ = true;
        report_.messages.push_back("the printer '" + printerName_ + "' cannot take the job's settings: its stored "
                                   "settings (printer-data values 365, 366 and 368 in " + values.string() +
                                   ") are missing or damaged");
        report_.messages.push_back(remakeAdvice(printerName_, model_));
    } else {
        failed("EnablePDEV");
    }
}

// The drawing calls go to the surface in use: it changes when a page
// resets the PDEV.
void JobSession::aimAtSurface() {
    target_.surface = pso_;
    target_.colorFormat = colorFormat_;
    if (dpiX_ > 0 && dpiY_ > 0) {
        target_.dpiX = dpiX_;
        target_.dpiY = dpiY_;
    }
    target_.hooks = 0;
    banded_ = FALSE;
    if (surface_) QVEng_SurfaceInfo(surface_, nullptr, nullptr, &target_.hooks, &banded_);
}

void JobSession::startDocument() {
    jobId_ = jobIds_++;
    target_.images = &images_;
    fonts_.emplace(ddi_->destroyFont);
    target_.fonts = &*fonts_;
    aimAtSurface();
    if (broken_) return;
    std::string name;
    beforeFirstPage<job::JobName>(chunk_, [&](const job::JobName& given) { name = given.name; });
    // The parser took only UTF-8 texts.
    job::utf8ToUtf16(name, documentName_);
    stage_ = "at its start";
    EngSetLastError(ERROR_SUCCESS);
    // No job statement: no name, and the driver names the document itself.
    if (!ddi_->startDoc(pso_, name.empty() ? nullptr : documentName_.data(), jobId_)) {
        failed("StartDoc");
        if (report_.error == kSettingsDamaged && !explainedByDescriptors()) {
            // The printer's stored font lists are lost while its font
            // sources are set: the driver does not print without them.
            explained_ = true;
            const fs::path values = fs::path(QVEng_StoreDirectory()) / printerName_ / kPrinterValuesFile;
            report_.messages.push_back("the printer '" + printerName_ + "' cannot print with its own fonts: its "
                                       "font lists (the printer-data value AddedFonts in " + values.string() +
                                       ") cannot be read while its font sources name list files; nothing was "
                                       "sent");
            report_.messages.push_back("install its font lists again (qvprint printer fonts), or " +
                                       remakeAdvice(printerName_, model_));
        }
        broken_ = true;
    } else {
        inDocument_ = true;
    }
}

// A page with settings of its own: a new PDEV with the page's DEVMODE
// takes over the document before the page starts.
bool JobSession::resetForPage(devmode::Bytes& pageDevMode) {
    DHPDEV next = enablePdev(pageDevMode);
    if (!next) {
        failed("EnablePDEV");
        return false;
    }
    ddi_->completePDEV(next, hdev_);
    EngSetLastError(ERROR_SUCCESS);
    if (!ddi_->resetPDEV(pdev_, next)) {
        failed("ResetPDEV");
        ddi_->disablePDEV(next);
        return false;
    }
    ++report_.pdevResets;
    if (pso_) EngUnlockSurface(pso_);
    pso_ = nullptr;
    ddi_->disableSurface(pdev_);
    ddi_->disablePDEV(pdev_);
    pdev_ = next;
    QVEng_SetDevicePdev(hdev_, pdev_);
    EngSetLastError(ERROR_SUCCESS);
    surface_ = ddi_->enableSurface(pdev_);
    if (!surface_) {
        failed("EnableSurface");
        return false;
    }
    if (!(pso_ = EngLockSurface(surface_))) {
        report_.messages.push_back("the engine cannot lock the driver's surface");
        return false;
    }
    aimAtSurface();
    // The document goes on on the new surface.
    EngSetLastError(ERROR_SUCCESS);
    if (!ddi_->startDoc(pso_, documentName_.empty() ? nullptr : documentName_.data(), jobId_)) {
        failed("StartDoc");
        return false;
    }
    return true;
}

bool JobSession::draw(const job::Statement& s) {
    std::string call;
    EngSetLastError(ERROR_SUCCESS);
    const BOOL result = sendDrawing(*ddi_, target_, s.body, call);
    if (call.empty()) return true;
    if (result != TRUE) {
        failed(call.c_str());
        return false;
    }
    ++report_.drawingsSent;
    return true;
}

// Raw printer data goes as the PASSTHROUGH escape: a count word the driver
// does not use, then the bytes; the driver answers how many bytes it took.
// A refusal is named with its reason and the statements behind it.
bool JobSession::sendRaw(const job::PassThrough& raw, std::size_t line) {
    std::vector<uint8_t> input(raw.bytes.size() + kPassThroughCountBytes);
    input[0] = static_cast<uint8_t>(raw.bytes.size());
    input[1] = static_cast<uint8_t>(raw.bytes.size() >> 8);
    std::copy(raw.bytes.begin(), raw.bytes.end(), input.begin() + kPassThroughCountBytes);
    EngSetLastError(ERROR_SUCCESS);
    const ULONG taken =
        ddi_->escape(pso_, kPassThroughEscape, static_cast<ULONG>(input.size()), input.data(), 0, nullptr);
    // The language is judged only for data the printer took: a refusal
    // says all there is to say.
    if (taken == raw.bytes.size()) {
        warnOfForeignData(raw, line);
        return true;
    }
    const ULONG error = EngGetLastError();
    failed("Escape(PASSTHROUGH)");
    // Said when the job ends, when what became of the output is known.
    if (error == kNoRawData || error == kRawDataWhileSpooling) rawRefusal_ = {line, error};
    return false;
}

// Why the driver refused raw data (its error), in the lines the user
// reads: the refusal, what to do and what became of the job, then why.
void JobSession::refuseRawData(std::size_t line, ULONG error, const std::string& outcome) {
    const std::string where = at(line) + "passthrough: ";
    if (error == kNoRawData) {
        report_.messages.push_back(where + "the printer '" + printerName_ +
                                   "' takes no raw data (remove the passthrough statements to print the job on it); " +
                                   outcome);
    } else if (error == kRawDataWhileSpooling) {
        std::string because;
        for (const std::string& s : spoolingStatements_) because += (because.empty() ? "" : ", ") + s;
        if (because.empty()) because = "as the printer's stored settings ask";
        report_.messages.push_back(where + "no raw data in a job whose pages the driver holds back or lays out (" +
                                   because + "); " + outcome);
        report_.messages.push_back("print the raw data in a job of its own, or without those settings: the driver "
                                   "prints the pages it holds later, or moved and scaled, and the data could not "
                                   "keep its place among them");
    }
}

namespace {

// What raw data looks like: PCL and PJL begin their commands with an escape
// byte (GL/2 needs none, but reaches the printer only after one); a
// PostScript program begins with "%!" or uses PostScript's common operators,
// words no PCL or GL/2 command is.
enum class RawLanguage { Unknown, Pcl, PostScript };

RawLanguage rawLanguage(const std::string& bytes) {
    if (bytes.find('\x1b') != std::string::npos) return RawLanguage::Pcl;
    if (bytes.rfind("%!", 0) == 0) return RawLanguage::PostScript;
    static const char* const kOperators[] = {"gsave",   "grestore", "showpage", "setgray",  "setrgbcolor",
                                             "moveto",  "lineto",   "rectfill", "findfont", "setfont",
                                             "newpath", "closepath"};
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find_first_of(" \t\r\n", start);
        const std::string word = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const char* op : kOperators)
            if (word == op) return RawLanguage::PostScript;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return RawLanguage::Unknown;
}

// The escape an application asks for to learn that a printer speaks
// PostScript (POSTSCRIPT_PASSTHROUGH).
constexpr ULONG kPostScriptPassThroughEscape = 4115;

}  // namespace

// The model's language is known: raw data plainly in another one is
// printed as asked (the job may know better), with a warning, once a job,
// since the printer will most likely stop with an error or print the data
// as text.
void JobSession::warnOfForeignData(const job::PassThrough& raw, std::size_t line) {
    if (foreignDataWarned_) return;
    const RawLanguage data = rawLanguage(raw.bytes);
    if (data == RawLanguage::Unknown) return;
    ULONG asked = kPostScriptPassThroughEscape;
    const bool postScript = ddi_->escape(pso_, QUERYESCSUPPORT, sizeof asked, &asked, 0, nullptr) == 1;
    if ((data == RawLanguage::PostScript) == postScript) return;
    foreignDataWarned_ = true;
    report_.messages.push_back(
        at(line) + "warning: passthrough: the data looks like " +
        (data == RawLanguage::Pcl ? "PCL" : "PostScript") + " but the printer '" + printerName_ + "' speaks " +
        (postScript ? "PostScript" : "PCL") + ": it will most likely stop with an error or print the data as text");
    report_.messages.push_back("raw data must be in the printer's language: examples/raw-data.job is for the PCL 5e "
                               "models, examples/postscript-data.job for the PostScript ones");
}

void JobSession::explainSpoolError() {
    if (report_.failedCall == "EnablePDEV") return;
    if (report_.error == kSpoolWriteFailed && !spool::descriptorsRanOut()) {
        std::string reason = spool::unusableReason(spoolFolder_);
        // A disk with some room left, but not the room for the pages.
        if (reason.empty()) reason = spool::roomReason(spoolFolder_);
        if (!reason.empty())
            callMessages_.push_back("the driver cannot spool the job's pages: " + reason);
    } else if (report_.error == kSpoolDamaged && !spool::descriptorsRanOut()) {
        callMessages_.push_back("a page the driver spooled to " +
                                (spoolFolder_.empty() ? std::string("its spool folder") : spoolFolder_) +
                                " was emptied, removed or damaged before it was printed: the job is not printed "
                                "rather than printed without it");
    }
}

void JobSession::playPages() {
    std::string readError;
    bool readFailed = false;
    for (; !broken_ && !stop_; readFailed = !nextChunk_(chunk_, readError)) {
        if (readFailed) break;
        if (chunk_.empty()) break;
        if (!whole_ && !takePageImages()) break;
        playChunk();
    }
    // A job that ended at its abort is read to its end all the same: what
    // was played must be what was checked.
    if (stop_ && !broken_) readFailed = !nextChunk_(chunk_, readError);
    if (readFailed) {
        // The file changed since it was checked.
        readStopped_ = report_.messages.size();
        report_.messages.push_back(readError);
        broken_ = true;
    }
}

// A job read a page at a time: the page's images decoded and its fonts
// checked before it is played.
bool JobSession::takePageImages() {
    std::map<std::string, image::Pixels> pageImages;
    std::string message;
    if (!loadImages(source_, chunk_, images_, pageImages, message) || !jobfont::checkFonts(source_, chunk_, message)) {
        report_.messages.push_back(message);
        broken_ = true;
        return false;
    }
    // Images of earlier pages stay for pages that use them again while all
    // of them together stay small.
    std::size_t bytes = 0;
    for (const auto& [file, pixels] : images_) bytes += pixels.data.size();
    for (const auto& [file, pixels] : pageImages) bytes += pixels.data.size();
    if (bytes > kKeptImageBytes) images_.clear();
    for (auto& [file, pixels] : pageImages) images_[file] = std::move(pixels);
    return true;
}

void JobSession::playChunk() {
    const std::vector<job::Statement>& all = chunk_;
    for (std::size_t i = 0; i < all.size() && !broken_ && !stop_; ++i) {
        const job::Statement& s = all[i];
        line_ = s.line;
        if (std::holds_alternative<job::PageStart>(s.body)) {
            if (!startPage(i)) break;
        } else if (std::holds_alternative<job::PageEnd>(s.body)) {
            EngSetLastError(ERROR_SUCCESS);
            if (!ddi_->sendPage(pso_)) {
                failed("SendPage");
                broken_ = true;
                break;
            }
            ++report_.pagesSent;
            setClip(nullptr, 0);
        } else if (std::holds_alternative<job::Abort>(s.body)) {
            report_.abortLine = s.line;
            stop_ = true;
            break;
        } else if (job::isDrawing(s.body)) {
            if (!draw(s)) {
                broken_ = true;
                break;
            }
        } else if (const auto* raw = std::get_if<job::PassThrough>(&s.body)) {
            if (!sendRaw(*raw, s.line)) {
                broken_ = true;
                break;
            }
        } else if (const auto* clip = std::get_if<job::Clip>(&s.body)) {
            if (!setClip(clip, s.line)) {
                broken_ = true;
                break;
            }
        } else if (std::holds_alternative<job::DuplexBreak>(s.body)) {
            EngSetLastError(ERROR_SUCCESS);
            const ULONG answer = ddi_->escape(pso_, kManualDuplexBreakEscape, 0, nullptr, 0, nullptr);
            // A failed break (DDI_ERROR, or no break with an error said) is
            // the job's failure, never a printer without manual duplex.
            if (answer == DDI_ERROR || (answer == 0 && EngGetLastError() != ERROR_SUCCESS)) {
                line_ = s.line;
                failed("Escape(manual-duplex break)");
                broken_ = true;
                break;
            }
            if (answer) {
                // The user has work to do between the passes: say what.
                turnLines_ = report_.messages.size();
                report_.messages.push_back(at(s.line) + kManualDuplexTurn[0]);
                report_.messages.push_back(kManualDuplexTurn[1]);
            } else {
                std::vector<std::string> lines = duplexBreakIgnored();
                lines.front() = at(s.line) + lines.front();
                report_.messages.insert(report_.messages.end(), lines.begin(), lines.end());
            }
        }
        // Settings went into the DEVMODEs.
    }
}

// The page statement at `i`: the page's own PDEV when its settings differ,
// DrvStartPage, and on a banded surface the whole page band by band (`i`
// then moves to the page's end, or before the abort). False when a call
// failed.
bool JobSession::startPage(std::size_t& i) {
    const std::vector<job::Statement>& all = chunk_;
    ++pagesRead_;
    stage_ = "at page " + std::to_string(pagesRead_);
    setClip(nullptr, 0);  // a clip lasts for its page
    devmode::Bytes pageDevMode = documentDevMode_;
    std::optional<job::Duplex> pageDuplex = documentDuplex_;
    const job::Statement* pageCopies = nullptr;
    for (std::size_t j = i + 1; j < all.size() && job::isSetting(all[j].body); ++j) {
        devmode::applySetting(pageDevMode, all[j].body, pageDuplex);
        if (std::holds_alternative<job::Copies>(all[j].body)) pageCopies = &all[j];
    }
    if (!copiesInRange(pageCopies, "the job stopped before page " + std::to_string(pagesRead_))) {
        broken_ = true;
        return false;
    }
    // The first page's own settings are the document's from its start: a
    // paper of its own is the document's paper, the booklet's too.
    if (std::string why; pagesRead_ == 1 && !devmode::followDocumentPaper(pageDevMode, why)) {
        report_.messages.push_back(at(all[i].line) + "booklet: " + why + "; the job stopped before page 1");
        broken_ = true;
        return false;
    }
    if (pageDevMode != currentDevMode_) {
        if (!resetForPage(pageDevMode)) {
            broken_ = true;
            return false;
        }
        currentDevMode_ = pageDevMode;
    }
    EngSetLastError(ERROR_SUCCESS);
    if (!ddi_->startPage(pso_)) {
        failed("StartPage");
        broken_ = true;
        return false;
    }
    return !banded_ || playBands(i);
}

bool JobSession::playBands(std::size_t& i) {
    const std::vector<job::Statement>& all = chunk_;
    // The page's statements up to its end (or the abort).
    std::size_t end = i + 1;
    while (end < all.size() && !std::holds_alternative<job::PageEnd>(all[end].body) &&
           !std::holds_alternative<job::Abort>(all[end].body))
        ++end;
    POINTL origin{0, 0};
    EngSetLastError(ERROR_SUCCESS);
    if (!ddi_->startBanding(pso_, &origin)) {
        failed("StartBanding");
        broken_ = true;
        return false;
    }
    int bands = 0;
    while (!(origin.x == -1 && origin.y == -1) && !broken_ && ++bands <= kMaxBands) {
        target_.offset = origin;
        setClip(nullptr, 0);
        for (std::size_t k = i + 1; k < end && !broken_; ++k) {
            line_ = all[k].line;
            if (const auto* clip = std::get_if<job::Clip>(&all[k].body); clip && !setClip(clip, all[k].line))
                broken_ = true;
            if (job::isDrawing(all[k].body) && !draw(all[k])) broken_ = true;
            // Raw data goes once, with the first band.
            const auto* raw = std::get_if<job::PassThrough>(&all[k].body);
            if (raw && bands == 1 && !sendRaw(*raw, all[k].line)) broken_ = true;
        }
        if (broken_) break;
        line_ = all[i].line;
        EngSetLastError(ERROR_SUCCESS);
        if (!ddi_->nextBand(pso_, &origin)) {
            failed("NextBand");
            broken_ = true;
        }
    }
    target_.offset = POINTL{0, 0};
    setClip(nullptr, 0);
    if (broken_) return false;
    if (end < all.size() && std::holds_alternative<job::PageEnd>(all[end].body)) {
        // The last band ended the page.
        ++report_.pagesSent;
        i = end;
    } else {
        i = end - 1;  // the abort statement comes next
    }
    return true;
}

// A job that asked for its abort, or that cannot go on, ends with
// ED_ABORTDOC, as an application's abort does.
void JobSession::endDocument() {
    report_.aborted = broken_ || report_.abortLine != 0;
    line_ = 0;
    stage_ = "at its end";
    EngSetLastError(ERROR_SUCCESS);
    // A failed PDEV reset can leave no surface to end the document on.
    if (pso_ && !ddi_->endDoc(pso_, report_.aborted ? ED_ABORTDOC : 0)) failed("EndDoc");
}

void JobSession::closeDevice() {
    // The document is over: the engine lets go of the fonts it realised.
    fonts_->release();
    if (pso_) EngUnlockSurface(pso_);
    if (surface_) ddi_->disableSurface(pdev_);
    if (pdev_) {
        ddi_->disablePDEV(pdev_);
        QVEng_SetDevicePdev(hdev_, nullptr);
        QVEng_SetDeviceStyleStep(hdev_, 0, 0, 0);
    }
}

// The output file closed (a printer the driver refused gets none; otherwise
// the close is checked like every write) and put in the output's place, and
// the report's lines.
JobReport JobSession::finish() {
    if (pdev_) {
        QVEng_SetPrinterOutput(printer_, nullptr);
    } else {
        QVEng_DiscardPrinterOutput(printer_);
    }
    report_.outputError = QVEng_PrinterOutputError(printer_);
    const uint64_t outputBytes = QVEng_PrinterOutputBytes(printer_);
    bytesWritten_ = outputBytes;
    QVEng_ClosePrinter(printer_);
    // A job that ended well (or, when asked, any job the driver took) puts
    // its stream in the output's place; otherwise the output stays as it
    // was.
    // A job whose play found no page prints nothing (the pass that checked
    // it found one: the file changed meanwhile).
    const bool noPages = pagesRead_ == 0 && !report_.abortLine && !broken_ && report_.failedCall.empty();
    if (noPages) broken_ = true;
    // A job that went on after an open failed for want of descriptors (a
    // stored file such as the forms or the watermarks, a font, a spooled
    // page's fonts read back by a caller that takes a missing file as
    // none) may have printed without what that file holds: it is not taken
    // as printed.
    const bool shortOfDescriptors =
        !broken_ && report_.failedCall.empty() && report_.outputError == 0 && spool::descriptorsRanOut();
    if (shortOfDescriptors) broken_ = true;
    const bool ended = report_.failedCall.empty() && !broken_ && report_.outputError == 0;
    // The manual-duplex break's instructions: a job that failed printed
    // nothing to turn over, and its first line says it failed.
    auto dropTurnLines = [this] {
        if (!turnLines_ || *turnLines_ + 2 > report_.messages.size()) return;
        const auto first = report_.messages.begin() + static_cast<std::ptrdiff_t>(*turnLines_);
        report_.messages.erase(first, first + 2);
        if (readStopped_ && *readStopped_ > *turnLines_) *readStopped_ -= 2;
        turnLines_.reset();
    };
    if (!ended) dropTurnLines();
    bool kept = false;
    if (pdev_ && (ended || keepFailedStreams_)) {
        int reason = 0;
        if (output_.commit(reason)) {
            kept = true;
        } else if (!report_.outputError) {
            // The output could not be replaced after all (its attributes or
            // its folder's changed while the job ran): the stream goes, so
            // that no file of it is left beside the output.
            output_.discard();
            report_.outputError = reason;
            dropTurnLines();
            report_.messages.push_back("cannot put the print stream in the place of " + outputPath_ + ": " +
                                       std::strerror(reason) + "; nothing was printed, " + outputPath_ +
                                       " was left as it was");
            report_.ok = false;
            return report_;
        }
    } else {
        output_.discard();
    }
    if (readStopped_) report_.messages[*readStopped_] += "; " + outcome(kept);
    if (noPages) report_.messages.push_back(at(0) + "the job has no pages: " + outcome(kept));
    if (shortOfDescriptors)
        report_.messages.insert(report_.messages.begin(),
                                at(0) + "the job could not open all the files it reads, " + spool::tooManyOpenFiles() +
                                    ": " + outcome(kept));

    if (report_.outputError) {
        // However the driver took it, the stream is not whole: one line with
        // the file and the system's reason.
        const bool jobFailed = !report_.failedCall.empty() || broken_;
        std::string what = !jobFailed ? "the print stream is incomplete"
                           : !outputBytes ? "the job was aborted; nothing was written"
                           : kept ? "the job was aborted; the file holds the " + std::to_string(outputBytes) +
                                        " bytes written before"
                           // A pipe or device took what went before the failed write.
                           : output_.writesDirectly() ? "the job was aborted; " + outcome(kept)
                                                      : "the job was aborted; the file was left as it was";
        report_.messages.push_back("cannot write the print stream to " + outputName() + ": " +
                                   std::strerror(report_.outputError) + " (" + what + ")");
    } else {
        // What happened to the job first, in the user's terms; then why, as
        // far as the host can tell; the driver's own words last.
        explainSpoolError();
        if (clipRefusal_) {
            report_.messages.push_back(at(clipRefusal_) + "clip path: too complex for the printer: the region inside "
                                       "the path takes more than " + std::to_string(kMaxClipRectangles) +
                                       " rectangles of pixels on the page; the job stopped " + clipRefusalStage_ +
                                       ": " + outcome(kept));
            report_.messages.push_back("a clip path that crosses itself less often (or fewer, larger pieces) "
                                       "prints; so does the drawing without the clip");
        } else if (report_.abortLine && report_.failedCall.empty()) {
            report_.messages.push_back(at(report_.abortLine) +
                                       "the job ended at its abort statement, as it asks: the print stream ends "
                                       "without the job's normal end");
        } else if (!report_.failedCall.empty() && !explained_) {
            if (rawRefusal_.first)
                refuseRawData(rawRefusal_.first, rawRefusal_.second, "the job stopped " + failedStage_ + ": " + outcome(kept));
            else
                report_.messages.push_back(stoppedJobLine(kept));
        }
        report_.messages.insert(report_.messages.end(), callMessages_.begin(), callMessages_.end());
        report_.messages.insert(report_.messages.end(), driverMessages_.begin(), driverMessages_.end());
    }
    report_.ok = report_.failedCall.empty() && !broken_ && report_.outputError == 0;
    // The device draws no watermark (as the device it stands for): a job
    // that asked for one is told, first, that its pages came out without it.
    if (report_.ok && watermarkLine_)
        report_.messages.insert(report_.messages.begin(),
                                at(watermarkLine_) + "warning: watermark \"" + watermarkName_ +
                                    "\": the pages printed without it: the printer's device draws no watermarks");
    return report_;
}
