// One job played through the driver: the printer and its output file, the
// PDEV and surface in use, the document and its pages. The job player makes
// one session per job and hands it the job's statements a page at a time;
// the session walks the engine's order in steps:
//
//   prepare   the job's images decoded and its fonts checked, the printer
//             opened, its output file made ready and the document's
//             settings read into its DEVMODE (nothing sent yet)
//   open      the document's DEVMODE, the first PDEV (its resolution held
//             against the job's), the surface locked
//   document  DrvStartDoc, then each page: a PDEV reset when the page has
//             settings of its own, DrvStartPage, the drawing (band by band
//             on a banded surface), DrvSendPage; DrvEndDoc
//   close     the fonts, surface and PDEV let go, the output file closed
//             and put in the output's place (or discarded), the report's
//             lines
//
// A failed call stops the steps that follow as the engine would: the
// document is ended with ED_ABORTDOC and the device closed.
#pragma once

#include "job_devmode.h"
#include "job_player.h"
#include "output_file.h"
#include "watermark_list.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The file of a printer's values in its folder of the store.
inline constexpr const char* kPrinterValuesFile = "printer-data.bin";
// The files of a printer's spooler information: its stored DEVMODE and the
// names of its driver and port.
inline constexpr const char* kPrinterDevModeFile = "devmode.bin";
inline constexpr const char* kPrinterInfoFile = "printer-info.txt";

class JobSession {
public:
    // The next page of statements (with those before the first page in the
    // first call); false with a message when the job file cannot be read.
    using NextChunk = std::function<bool(std::vector<job::Statement>&, std::string&)>;

    // `ddi`: the driver's entry points (null when no driver module is
    // loaded); `jobIds`: the player's job numbers, one taken per document.
    // `whole`: all the job's statements when they are at hand, else null.
    // `source` names the job in messages (may be empty).
    JobSession(const DdiEntries* ddi, std::atomic<DWORD>& jobIds, bool keepFailedStreams, NextChunk nextChunk,
               const std::vector<job::Statement>* whole, std::string source, std::string printerName,
               std::string outputPath);
    ~JobSession();
    JobSession(const JobSession&) = delete;
    JobSession& operator=(const JobSession&) = delete;

    // What the job's checking pass noted for the printer to refuse before
    // anything is sent (a session given the whole job notes it itself).
    void setPrinterAsks(const job::PrinterAsks& asks) { asks_ = asks; }
    // The job's image files the checking pass found, which the output must
    // not be (a session given the whole job finds them itself).
    void setImageFiles(const std::map<std::pair<uint64_t, uint64_t>, std::string>& files) { imageFiles_ = files; }
    // The font families of the job's text statements the checking pass
    // found, each with its first line: the output must not be their files
    // either.
    void setFontFamilies(const std::map<std::string, std::size_t>& families) { fontFamilies_ = families; }
    // The driver module's file, which the output must not be.
    void setModulePath(const std::string& path) { modulePath_ = path; }

    // Plays the job once.
    JobReport play();

private:
    bool prepare();
    bool printsSomething();
    bool checkJob();
    bool openPrinter();
    bool openOutput();
    bool readDocumentSettings();
    bool storedDevModeFits();
    bool watermarkKnown();
    bool describeWatermark(std::string& why);
    bool storedFilesTied();
    // The statement of the copies the job asks for the document (null: none).
    const job::Statement* documentCopies() const;
    bool copiesInRange(const job::Statement* copies, const std::string& outcome);
    void openDevice();
    void refuseResolution(int askedDpi, std::size_t line);
    void explainRefusedPdev();
    void startDocument();
    void playPages();
    bool takePageImages();
    void playChunk();
    bool startPage(std::size_t& i);
    bool playBands(std::size_t& i);
    void endDocument();
    void closeDevice();
    JobReport finish();

    DHPDEV enablePdev(devmode::Bytes& devMode);
    bool resetForPage(devmode::Bytes& pageDevMode);
    void aimAtSurface();
    bool draw(const job::Statement& s);
    bool sendRaw(const job::PassThrough& raw, std::size_t line);
    void refuseRawData(std::size_t line, ULONG error, const std::string& outcome);
    bool printerTakesTheJob();
    void warnOfForeignData(const job::PassThrough& raw, std::size_t line);
    // The lines that explain an engine error the driver answered for the
    // job's pages: a spool folder it cannot use, a spooled page damaged.
    void explainSpoolError();
    void failed(const char* call);
    // The job refused before anything was sent: what and why, then (when
    // given) a line of what to do.
    JobReport refuse(std::string message, std::string detail = std::string());
    // A refusal for a printer's file that is damaged, missing or not its
    // own, with the advice of what to do: unless the job ran out of file
    // descriptors, which is said instead (the files are then not to blame).
    JobReport refuseStore(std::string message, std::string advice = std::string());
    // After a driver call failed on a printer's file: when the job ran out
    // of file descriptors, says so (and marks the failure explained).
    bool explainedByDescriptors();
    // "JOB:LINE: " of a statement of the job ("JOB: " for line 0).
    std::string at(std::size_t line) const;
    // The first line of a job a driver call stopped: what happened to the
    // job in the user's terms, where, and what became of the output.
    std::string stoppedJobLine(bool kept) const;
    // What became of the output of a job a driver call stopped.
    std::string outcome(bool kept) const;
    std::vector<std::string> duplexBreakIgnored() const;
    // Puts a clip statement (null: none, the page) in force for the drawing
    // that follows; a clip path's region is made here, once for the page
    // (or band). False, the refusal noted, when the region is too complex.
    bool setClip(const job::Clip* clip, std::size_t line);

    const DdiEntries* ddi_;
    std::atomic<DWORD>& jobIds_;
    const bool keepFailedStreams_;
    const NextChunk nextChunk_;
    const std::vector<job::Statement>* const whole_;
    const std::string source_;
    const std::string printerName_;
    const std::string outputPath_;
    std::optional<job::PrinterAsks> asks_;
    std::optional<std::map<std::pair<uint64_t, uint64_t>, std::string>> imageFiles_;
    std::optional<std::map<std::string, std::size_t>> fontFamilies_;
    std::string modulePath_;
    // The message of a job file that could not be read on while the job
    // played (its index in the report's messages), which the output's
    // outcome ends.
    std::optional<std::size_t> readStopped_;
    // Where the manual-duplex break's instructions stand in the messages: a
    // job that then failed prints nothing to turn over, and its first line
    // says it failed.
    std::optional<std::size_t> turnLines_;
    // The line and the driver's error of raw data the driver refused (0: none).
    std::pair<std::size_t, ULONG> rawRefusal_{0, 0};
    // A clip path refused as too complex: its line and where in the job it
    // stood (0: none).
    std::size_t clipRefusal_ = 0;
    std::string clipRefusalStage_;
    // The bytes of the stream written, once the output is closed.
    uint64_t bytesWritten_ = 0;
    // The output as messages name it.
    std::string outputName() const { return outputPath_ == "-" ? "standard output" : outputPath_; }

    JobReport report_;
    // The failed calls' lines, held back: when the output could not be
    // written, that one reason is what the user is told instead.
    std::vector<std::string> callMessages_;
    // The driver's own words for the calls that failed ("StartPage failed
    // (error 112)"), said after the lines in the user's terms.
    std::vector<std::string> driverMessages_;
    // The statement being played, and where in the job it stands ("at page
    // 2"), for the first failed call.
    std::size_t line_ = 0;
    std::string stage_ = "before its first page";
    std::size_t failedLine_ = 0;
    std::string failedStage_;
    // The job asks for manual duplex (manualduplex on).
    bool manualDuplexAsked_ = false;
    // The watermark the job asks for: its statement's line (0: none), its
    // name, and the printer's description of it (none for a printer made
    // before the descriptions were kept).
    std::size_t watermarkLine_ = 0;
    std::string watermarkName_;
    std::optional<watermarks::Watermark> watermark_;
    // The job's media type before its first page ("" none).
    std::string mediaType_;
    // The failure is told in a line of its own (a printer the driver cannot
    // use): no line about the stopped job.
    bool explained_ = false;
    bool foreignDataWarned_ = false;
    // The statements of the page being played (with those before the first
    // page in the first chunk): a long job is never held whole.
    std::vector<job::Statement> chunk_;
    std::size_t pagesRead_ = 0;
    std::map<std::string, image::Pixels> images_;

    std::u16string deviceName_;
    HANDLE printer_ = nullptr;
    // The printer's model, when its store keeps it (printer_ties.h).
    std::string model_;
    // The folder the printer's jobs spool to (host path).
    std::string spoolFolder_;
    // The job's statements before its first page that make the driver hold
    // pages back ("line 3 (order)"), named when raw data is refused.
    std::vector<std::string> spoolingStatements_;
    OutputFile output_;
    std::u16string port_;
    HDEV hdev_ = nullptr;

    devmode::Bytes documentDevMode_;
    std::optional<job::Duplex> documentDuplex_;
    devmode::Bytes currentDevMode_;
    ULONG colorFormat_ = 0;   // of the last PDEV enabled: brushes are made in it
    LONG dpiX_ = 0, dpiY_ = 0;  // its resolution: text sizes scale to it
    DHPDEV pdev_ = nullptr;
    HSURF surface_ = nullptr;
    SURFOBJ* pso_ = nullptr;
    BOOL banded_ = FALSE;

    bool broken_ = false;  // a call failed: the rest of the job is not played
    bool inDocument_ = false;
    bool stop_ = false;    // the abort statement was reached
    std::u16string documentName_;
    DWORD jobId_ = 0;
    DrawingTarget target_;
    // The job's font objects: each goes to DrvDestroyFont once, after the
    // document ends.
    std::optional<jobfont::JobFonts> fonts_;
};
