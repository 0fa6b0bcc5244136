#include "job_player.h"

#include "job_devmode.h"
#include "output_file.h"

#include "engine/testing.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The engine hands the driver room for the standard hatch patterns, which
// the driver answers with zeros.
constexpr ULONG kPatternCount = 6;
// The escape that hands raw printer data to the driver, and its count word.
constexpr ULONG kPassThroughEscape = 19;
// The escape between the two passes of a manual-duplex document (no
// input: the driver answers 1 when it took the break, 0 when the document
// is not printed as manual duplex).
constexpr ULONG kManualDuplexBreakEscape = 0x303EB8EE;
constexpr std::size_t kPassThroughCountBytes = 2;
constexpr DWORD kPrinterInfoLevel = 2;
constexpr DWORD kLargestPrinterInfo = 1024 * 1024;
constexpr const char* kPrinterValuesFile = "printer-data.bin";

template <class F>
bool takeEntry(const DriverModule& module, ULONG index, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(module.entry(index));
    if (!out) error = std::string("the driver's table has no ") + name;
    return out != nullptr;
}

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

// The driver's refusal of a printer whose stored settings groups are
// missing or damaged (ERROR_BADDB).
constexpr ULONG kSettingsDamaged = 1009;

// The DEVMODE quality that names the first of the printer's resolutions
// (the next ones follow up to -1).
constexpr int16_t kFirstListedQuality = -4;

// A resolution as the user writes it: "600", or "600x300".
std::string resolutionText(LONG x, LONG y) {
    return x == y ? std::to_string(x) : std::to_string(x) + "x" + std::to_string(y);
}

// How to make a damaged printer anew, as a command line: the store's folder
// is named when it is not the default one.
std::string remakeAdvice(const std::string& printerName) {
    const fs::path folder = fs::path(QVEng_StoreDirectory()) / printerName;
    const std::string store = QVEng_StoreDirectory();
    const std::string storeOption = store == "printers" ? "" : " --store " + store;
    return "make it anew: remove the folder " + folder.string() + ", then run: qvprint" + storeOption +
           " printer create " + printerName;
}

// The host path of the printer's data file as the engine gives it to the
// driver; empty when it cannot be told.
std::string dataFilePath(HDEV hdev) {
    const LPWSTR name = EngGetPrinterDataFileName(hdev);
    char path[4096];
    if (!name || !QVEng_MapPath(name, path, sizeof path)) return std::string();
    return path;
}

// The engine's usual mix: copy the pen or brush (R2_COPYPEN both ways).
constexpr MIX kCopyPen = 0x0D0D;
constexpr FIX kFixOne = 16;
constexpr int32_t kLevels = 255;
constexpr int32_t kHalfLevel = 128;
constexpr ULONG kGrayOfLevel = 0x010101;
constexpr ROP4 kSourceCopy = 0xCCCC;

// The decoded images a job read a page at a time keeps for later pages,
// at most.
constexpr std::size_t kKeptImageBytes = 32u * 1024 * 1024;

// Pages are played at most this many bands.
constexpr int kMaxBands = 100000;

// An engine path of a rectangle or of path operations moved by minus
// `offset`; null when the engine had no memory.
PATHOBJ* pathOf(const job::Rect* rect, const std::vector<job::PathSegment>* segments, POINTL offset) {
    auto fixOf = [offset](int32_t x, int32_t y) {
        return POINTFIX{(x - offset.x) * kFixOne, (y - offset.y) * kFixOne};
    };
    PATHOBJ* ppo = EngCreatePath();
    if (!ppo) return nullptr;
    bool ok = true;
    if (rect) {
        const int32_t r = rect->x + rect->width, b = rect->y + rect->height;
        POINTFIX corners[3] = {fixOf(r, rect->y), fixOf(r, b), fixOf(rect->x, b)};
        ok = PATHOBJ_bMoveTo(ppo, fixOf(rect->x, rect->y)) && PATHOBJ_bPolyLineTo(ppo, corners, 3) &&
             PATHOBJ_bCloseFigure(ppo);
    } else if (segments) {
        for (const job::PathSegment& segment : *segments) {
            const int32_t* p = segment.points;
            switch (segment.op) {
            case job::PathSegment::Op::Move: ok = PATHOBJ_bMoveTo(ppo, fixOf(p[0], p[1])); break;
            case job::PathSegment::Op::Line: {
                POINTFIX to = fixOf(p[0], p[1]);
                ok = PATHOBJ_bPolyLineTo(ppo, &to, 1);
                break;
            }
            case job::PathSegment::Op::Bezier: {
                POINTFIX curve[3] = {fixOf(p[0], p[1]), fixOf(p[2], p[3]), fixOf(p[4], p[5])};
                ok = PATHOBJ_bPolyBezierTo(ppo, curve, 3);
                break;
            }
            case job::PathSegment::Op::Close: ok = PATHOBJ_bCloseFigure(ppo); break;
            }
            if (!ok) break;
        }
    }
    if (!ok) {
        EngDeletePath(ppo);
        return nullptr;
    }
    return ppo;
}

}  // namespace

bool DdiEntries::take(const DriverModule& module, std::string& error) {
    return takeEntry(module, INDEX_DrvEnablePDEV, "DrvEnablePDEV", enablePDEV, error) &&
           takeEntry(module, INDEX_DrvCompletePDEV, "DrvCompletePDEV", completePDEV, error) &&
           takeEntry(module, INDEX_DrvResetPDEV, "DrvResetPDEV", resetPDEV, error) &&
           takeEntry(module, INDEX_DrvEnableSurface, "DrvEnableSurface", enableSurface, error) &&
           takeEntry(module, INDEX_DrvStartDoc, "DrvStartDoc", startDoc, error) &&
           takeEntry(module, INDEX_DrvStartPage, "DrvStartPage", startPage, error) &&
           takeEntry(module, INDEX_DrvSendPage, "DrvSendPage", sendPage, error) &&
           takeEntry(module, INDEX_DrvEndDoc, "DrvEndDoc", endDoc, error) &&
           takeEntry(module, INDEX_DrvStrokePath, "DrvStrokePath", strokePath, error) &&
           takeEntry(module, INDEX_DrvFillPath, "DrvFillPath", fillPath, error) &&
           takeEntry(module, INDEX_DrvBitBlt, "DrvBitBlt", bitBlt, error) &&
           takeEntry(module, INDEX_DrvStretchBlt, "DrvStretchBlt", stretchBlt, error) &&
           takeEntry(module, INDEX_DrvStartBanding, "DrvStartBanding", startBanding, error) &&
           takeEntry(module, INDEX_DrvNextBand, "DrvNextBand", nextBand, error) &&
           takeEntry(module, INDEX_DrvDisableSurface, "DrvDisableSurface", disableSurface, error) &&
           takeEntry(module, INDEX_DrvDisablePDEV, "DrvDisablePDEV", disablePDEV, error) &&
           takeEntry(module, INDEX_DrvEscape, "DrvEscape", escape, error) &&
           takeEntry(module, INDEX_DrvTextOut, "DrvTextOut", textOut, error) &&
           takeEntry(module, INDEX_DrvDestroyFont, "DrvDestroyFont", destroyFont, error) &&
           takeEntry(module, INDEX_DrvRealizeBrush, "DrvRealizeBrush", realizeBrush, error);
}

JobPlayer::~JobPlayer() { close(); }

bool JobPlayer::open(const std::string& modulePath, std::string& error) {
    close();
    if (!module_.load(modulePath, error)) return false;
    if (!module_.enable(kHostEngineVersion, error) || !ddi_.take(module_, error)) {
        close();
        return false;
    }
    open_ = true;
    return true;
}

void JobPlayer::close() {
    module_.unload();
    ddi_ = DdiEntries{};
    open_ = false;
}

JobReport JobPlayer::play(const job::JobDescription& job, const std::string& printerName,
                          const std::string& outputPath) {
    // The description's statements, a page at a time, as a reader gives them.
    std::size_t at = 0;
    auto next = [&](std::vector<job::Statement>& chunk, std::string&) {
        chunk.clear();
        while (at < job.statements.size()) {
            chunk.push_back(job.statements[at++]);
            const job::Body& body = chunk.back().body;
            if (std::holds_alternative<job::PageEnd>(body) || std::holds_alternative<job::Abort>(body)) break;
        }
        return true;
    };
    return playChunks(next, &job.statements, job.source, printerName, outputPath);
}

JobReport JobPlayer::play(job::JobReader& reader, const std::string& printerName, const std::string& outputPath) {
    auto next = [&](std::vector<job::Statement>& chunk, std::string& error) { return reader.next(chunk, error); };
    return playChunks(next, nullptr, reader.path(), printerName, outputPath);
}

namespace {

// Decodes the image files `statements` name into `images`, reusing what
// `kept` holds already. False with the message for a file that cannot be
// read.
bool loadImages(const std::vector<job::Statement>& statements, std::map<std::string, image::Pixels>& kept,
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
            message = "line " + std::to_string(s.line) + ": image file '" + im->file + "': " + why;
            return false;
        }
        images.emplace(im->file, std::move(pixels));
    }
    return true;
}

}  // namespace

JobReport JobPlayer::playChunks(const NextChunk& nextChunk, const std::vector<job::Statement>* whole,
                                const std::string& source,
                                const std::string& printerName, const std::string& outputPath) {
    JobReport report;
    // The statements of the page being played (with those before the first
    // page in the first chunk): a long job is never held whole.
    std::vector<job::Statement> chunk;
    std::string readError;
    bool readFailed = !nextChunk(chunk, readError);
    std::size_t pagesRead = 0;
    if (!open_) {
        report.messages.push_back("no driver module is loaded");
        return report;
    }
    if (readFailed) {
        // The file changed since it was checked: nothing is sent.
        report.messages.push_back(readError);
        return report;
    }
    // An entry point answered its failure value: name it with the engine's
    // last error. Only the first failure decides the report's call. The
    // lines are held back: when the output could not be written, that one
    // reason is what the user is told instead.
    std::vector<std::string> callMessages;
    auto failed = [&](const char* call) {
        const ULONG error = EngGetLastError();
        if (report.failedCall.empty()) {
            report.failedCall = call;
            report.error = error;
        }
        callMessages.push_back(std::string(call) + " failed (error " + std::to_string(error) + ")");
    };

    // Every image of the job (of a job read a page at a time: of its first
    // page, the file checked whole before) is decoded before the printer is
    // opened: a file that cannot be read ends the job before anything is
    // sent. The later pages of a job read a page at a time keep the images
    // of their own page only.
    std::map<std::string, image::Pixels> images;
    {
        std::map<std::string, image::Pixels> none;
        std::string message;
        if (!loadImages(whole ? *whole : chunk, none, images, message)) {
            report.messages.push_back(message + "; nothing was sent");
            return report;
        }
    }

    // Every text statement's font (of a job read a page at a time: checked
    // with the file before) must be installed: an unknown family ends the
    // job before anything is sent.
    if (whole) {
        std::string message;
        if (!jobfont::checkFonts(source, *whole, message)) {
            report.messages.push_back(message + "; nothing was sent");
            return report;
        }
    }

    std::u16string deviceName;
    if (!job::utf8ToUtf16(printerName, deviceName)) {
        report.messages.push_back("the printer name is not UTF-8");
        return report;
    }
    HANDLE printer = QVEng_OpenPrinter(printerName.c_str());
    if (!printer) {
        // The engine refuses a printer whose folder is there when its values
        // file cannot be read: that printer is damaged, not missing.
        const fs::path folder = fs::path(QVEng_StoreDirectory()) / printerName;
        std::error_code ec;
        if (fs::is_directory(folder, ec)) {
            report.messages.push_back("the printer '" + printerName + "' cannot be used: its printer-data file " +
                                      (folder / kPrinterValuesFile).string() + " is damaged or cannot be read; " +
                                      remakeAdvice(printerName));
        } else {
            report.messages.push_back("no printer '" + printerName + "' in the store " + QVEng_StoreDirectory());
        }
        return report;
    }
    // The stream goes to a file of its own beside the output and takes the
    // output's place when the job ends well.
    OutputFile output;
    {
        std::string message;
        int reason = 0;
        if (!output.prepare(outputPath, source, QVEng_StoreDirectory(), reason, message)) {
            QVEng_ClosePrinter(printer);
            report.outputError = reason;
            report.messages.push_back(message);
            return report;
        }
    }
    if (!QVEng_SetPrinterOutput(printer, output.writePath().c_str())) {
        report.outputError = QVEng_PrinterOutputError(printer);
        QVEng_ClosePrinter(printer);
        report.messages.push_back("cannot create the output file " + outputPath + ": " +
                                  std::strerror(report.outputError));
        return report;
    }
    std::u16string port = printerPort(printer);
    HDEV hdev = QVEng_PrinterDevice(printer);

    // The document's DEVMODE: the printer's own with the settings before
    // the first page.
    devmode::Bytes documentDevMode = devmode::printerDevMode(printer, deviceName);
    std::optional<job::Duplex> documentDuplex;
    std::string settingError;
    for (const job::Statement& s : chunk) {
        if (std::holds_alternative<job::PageStart>(s.body)) break;
        devmode::applySetting(documentDevMode, s.body, documentDuplex, &settingError);
    }
    if (!settingError.empty()) {
        QVEng_ClosePrinter(printer);
        report.messages.push_back(settingError);
        return report;
    }
    devmode::Bytes currentDevMode = documentDevMode;

    bool broken = false;  // a call failed: the rest of the job is not played
    ULONG colorFormat = 0;  // of the last PDEV enabled: brushes are made in it
    LONG dpiX = 0, dpiY = 0;  // its resolution: text sizes scale to it
    auto enablePdev = [&](devmode::Bytes& devMode) {
        GDIINFO gdiInfo{};
        DEVINFO devInfo{};
        HSURF patterns[kPatternCount] = {};
        EngSetLastError(ERROR_SUCCESS);
        DHPDEV made = ddi_.enablePDEV(reinterpret_cast<DEVMODEW*>(devMode.data()), port.data(), kPatternCount,
                                      patterns, sizeof gdiInfo, reinterpret_cast<ULONG*>(&gdiInfo), sizeof devInfo,
                                      &devInfo, hdev, deviceName.data(), printer);
        if (made) {
            // The engine draws the device's cosmetic styled lines with the
            // style step the PDEV reports.
            QVEng_SetDeviceStyleStep(hdev, gdiInfo.xStyleStep, gdiInfo.yStyleStep, gdiInfo.denStyleStep);
            colorFormat = devInfo.iDitherFormat;
            dpiX = static_cast<LONG>(gdiInfo.ulLogPixelsX);
            dpiY = static_cast<LONG>(gdiInfo.ulLogPixelsY);
        }
        return made;
    };
    DHPDEV pdev = enablePdev(currentDevMode);
    // The resolution the job asked for is the one the device must draw at:
    // its marks are placed in pixels of it. A printer that took another
    // one stops the job, naming the resolutions it offers.
    int askedDpi = 0;
    for (const job::Statement& st : chunk) {
        if (std::holds_alternative<job::PageStart>(st.body)) break;
        if (const auto* r = std::get_if<job::Resolution>(&st.body)) askedDpi = static_cast<int>(r->dpi);
    }
    if (pdev && askedDpi > 0 && (dpiX != askedDpi || dpiY != askedDpi)) {
        const std::string took = resolutionText(dpiX, dpiY);
        ddi_.disablePDEV(pdev);
        pdev = nullptr;
        std::vector<std::string> offered;
        for (int16_t quality = kFirstListedQuality; quality < 0; ++quality) {
            devmode::Bytes probe = documentDevMode;
            devmode::setQuality(probe, quality);
            if (DHPDEV tried = enablePdev(probe)) {
                const std::string one = resolutionText(dpiX, dpiY);
                if (std::find(offered.begin(), offered.end(), one) == offered.end()) offered.push_back(one);
                ddi_.disablePDEV(tried);
            }
        }
        std::string list;
        for (std::size_t i = 0; i < offered.size(); ++i)
            list += (i == 0 ? "" : i + 1 == offered.size() ? " and " : ", ") + offered[i];
        report.messages.push_back("the printer '" + printerName + "' cannot print at " + std::to_string(askedDpi) +
                                  " dpi (it would print at " + took + " dpi; it offers " +
                                  (list.empty() ? took : list) + " dpi): nothing was printed");
        broken = true;
    } else if (!pdev) {
        if (EngGetLastError() == ERROR_FILE_CORRUPT) {
            // The driver cannot read the printer's stored objects: name the
            // printer, its data file and the way out, and nothing else.
            const std::string path = dataFilePath(hdev);
            std::error_code ec;
            const bool missing = !path.empty() && !fs::exists(path, ec);
            report.failedCall = "EnablePDEV";
            report.error = ERROR_FILE_CORRUPT;
            report.messages.push_back("the printer '" + printerName + "' cannot be used: its data file " +
                                      (path.empty() ? std::string("(unknown)") : path) +
                                      (missing ? " is missing; " : " is damaged (the driver cannot read it); ") +
                                      remakeAdvice(printerName));
        } else if (EngGetLastError() == kSettingsDamaged) {
            // The printer's stored settings are missing or damaged: the job
            // is not printed with the printer's defaults in their place.
            const fs::path values = fs::path(QVEng_StoreDirectory()) / printerName / kPrinterValuesFile;
            report.failedCall = "EnablePDEV";
            report.error = kSettingsDamaged;
            report.messages.push_back("the printer '" + printerName + "' cannot take the job's settings: its stored "
                                      "settings (printer-data values 365, 366 and 368 in " + values.string() +
                                      ") are missing or damaged; " + remakeAdvice(printerName));
        } else {
            failed("EnablePDEV");
        }
        broken = true;
    }
    HSURF surface = nullptr;
    SURFOBJ* pso = nullptr;
    bool inDocument = false;
    if (!broken) {
        QVEng_SetDevicePdev(hdev, pdev);
        ddi_.completePDEV(pdev, hdev);
        EngSetLastError(ERROR_SUCCESS);
        surface = ddi_.enableSurface(pdev);
        if (!surface) {
            failed("EnableSurface");
            broken = true;
        } else if (!(pso = EngLockSurface(surface))) {
            report.messages.push_back("the engine cannot lock the driver's surface");
            broken = true;
        }
    }
    std::u16string documentName;
    const DWORD jobId = nextJobId_++;
    DrawingTarget target;
    target.images = &images;
    // The job's font objects: each goes to DrvDestroyFont once, after the
    // document ends.
    jobfont::JobFonts fonts(ddi_.destroyFont);
    target.fonts = &fonts;
    BOOL banded = FALSE;
    // The drawing calls go to the surface in use: it changes when a page
    // resets the PDEV.
    auto aimAtSurface = [&] {
        target.surface = pso;
        target.colorFormat = colorFormat;
        if (dpiX > 0 && dpiY > 0) {
            target.dpiX = dpiX;
            target.dpiY = dpiY;
        }
        target.hooks = 0;
        banded = FALSE;
        if (surface) QVEng_SurfaceInfo(surface, nullptr, nullptr, &target.hooks, &banded);
    };
    aimAtSurface();
    if (!broken) {
        std::string name;
        for (const job::Statement& s : chunk) {
            if (std::holds_alternative<job::PageStart>(s.body)) break;
            if (const auto* given = std::get_if<job::JobName>(&s.body)) name = given->name;
        }
        // The parser took only UTF-8 texts.
        job::utf8ToUtf16(name, documentName);
        EngSetLastError(ERROR_SUCCESS);
        // No job statement: no name, and the driver names the document itself.
        if (!ddi_.startDoc(pso, name.empty() ? nullptr : documentName.data(), jobId)) {
            failed("StartDoc");
            broken = true;
        } else {
            inDocument = true;
        }
    }
    // A page with settings of its own: a new PDEV with the page's DEVMODE
    // takes over the document before the page starts.
    auto resetForPage = [&](devmode::Bytes& pageDevMode) {
        DHPDEV next = enablePdev(pageDevMode);
        if (!next) {
            failed("EnablePDEV");
            return false;
        }
        ddi_.completePDEV(next, hdev);
        EngSetLastError(ERROR_SUCCESS);
        if (!ddi_.resetPDEV(pdev, next)) {
            failed("ResetPDEV");
            ddi_.disablePDEV(next);
            return false;
        }
        ++report.pdevResets;
        if (pso) EngUnlockSurface(pso);
        pso = nullptr;
        ddi_.disableSurface(pdev);
        ddi_.disablePDEV(pdev);
        pdev = next;
        QVEng_SetDevicePdev(hdev, pdev);
        EngSetLastError(ERROR_SUCCESS);
        surface = ddi_.enableSurface(pdev);
        if (!surface) {
            failed("EnableSurface");
            return false;
        }
        if (!(pso = EngLockSurface(surface))) {
            report.messages.push_back("the engine cannot lock the driver's surface");
            return false;
        }
        aimAtSurface();
        // The document goes on on the new surface.
        EngSetLastError(ERROR_SUCCESS);
        if (!ddi_.startDoc(pso, documentName.empty() ? nullptr : documentName.data(), jobId)) {
            failed("StartDoc");
            return false;
        }
        return true;
    };
    if (inDocument) {
        auto draw = [&](const job::Statement& s) {
            std::string call;
            EngSetLastError(ERROR_SUCCESS);
            const BOOL result = sendDrawing(ddi_, target, s.body, call);
            if (call.empty()) return true;
            if (result != TRUE) {
                failed(call.c_str());
                return false;
            }
            ++report.drawingsSent;
            return true;
        };
        // Raw printer data goes as the PASSTHROUGH escape: a count word the
        // driver does not use, then the bytes; the driver answers how many
        // bytes it took.
        auto sendRaw = [&](const job::PassThrough& raw) {
            std::vector<uint8_t> input(raw.bytes.size() + kPassThroughCountBytes);
            input[0] = static_cast<uint8_t>(raw.bytes.size());
            input[1] = static_cast<uint8_t>(raw.bytes.size() >> 8);
            std::copy(raw.bytes.begin(), raw.bytes.end(), input.begin() + kPassThroughCountBytes);
            EngSetLastError(ERROR_SUCCESS);
            const ULONG taken = ddi_.escape(pso, kPassThroughEscape, static_cast<ULONG>(input.size()), input.data(), 0,
                                            nullptr);
            if (taken != raw.bytes.size()) {
                failed("Escape(PASSTHROUGH)");
                return false;
            }
            return true;
        };
        bool stop = false;  // the abort statement was reached
        for (; !broken && !stop; readFailed = !nextChunk(chunk, readError)) {
            if (readFailed) {
                // The file changed since it was checked.
                report.messages.push_back(readError);
                broken = true;
                break;
            }
            if (chunk.empty()) break;
            if (!whole) {
                std::map<std::string, image::Pixels> pageImages;
                std::string message;
                if (!loadImages(chunk, images, pageImages, message) || !jobfont::checkFonts(source, chunk, message)) {
                    report.messages.push_back(message);
                    broken = true;
                    break;
                }
                // Images of earlier pages stay for pages that use them
                // again while all of them together stay small.
                std::size_t bytes = 0;
                for (const auto& [file, pixels] : images) bytes += pixels.data.size();
                for (const auto& [file, pixels] : pageImages) bytes += pixels.data.size();
                if (bytes > kKeptImageBytes) images.clear();
                for (auto& [file, pixels] : pageImages) images[file] = std::move(pixels);
            }
            const std::vector<job::Statement>& all = chunk;
            for (std::size_t i = 0; i < all.size() && !broken && !stop; ++i) {
                const job::Statement& s = all[i];
                if (std::holds_alternative<job::PageStart>(s.body)) {
                    ++pagesRead;
                    target.clip = nullptr;  // a clip lasts for its page
                    devmode::Bytes pageDevMode = documentDevMode;
                    std::optional<job::Duplex> pageDuplex = documentDuplex;
                    for (std::size_t j = i + 1; j < all.size() && job::isSetting(all[j].body); ++j)
                        devmode::applySetting(pageDevMode, all[j].body, pageDuplex);
                    if (pageDevMode != currentDevMode) {
                        if (!resetForPage(pageDevMode)) {
                            broken = true;
                            break;
                        }
                        currentDevMode = pageDevMode;
                    }
                    EngSetLastError(ERROR_SUCCESS);
                    if (!ddi_.startPage(pso)) {
                        failed("StartPage");
                        broken = true;
                        break;
                    }
                    if (!banded) continue;
                    // The page's statements up to its end (or the abort).
                    std::size_t end = i + 1;
                    while (end < all.size() && !std::holds_alternative<job::PageEnd>(all[end].body) &&
                           !std::holds_alternative<job::Abort>(all[end].body))
                        ++end;
                    POINTL origin{0, 0};
                    EngSetLastError(ERROR_SUCCESS);
                    if (!ddi_.startBanding(pso, &origin)) {
                        failed("StartBanding");
                        broken = true;
                        break;
                    }
                    int bands = 0;
                    while (!(origin.x == -1 && origin.y == -1) && !broken && ++bands <= kMaxBands) {
                        target.offset = origin;
                        target.clip = nullptr;
                        for (std::size_t k = i + 1; k < end && !broken; ++k) {
                            if (const auto* clip = std::get_if<job::Clip>(&all[k].body)) target.clip = clip;
                            if (job::isDrawing(all[k].body) && !draw(all[k])) broken = true;
                            // Raw data goes once, with the first band.
                            const auto* raw = std::get_if<job::PassThrough>(&all[k].body);
                            if (raw && bands == 1 && !sendRaw(*raw)) broken = true;
                        }
                        if (broken) break;
                        EngSetLastError(ERROR_SUCCESS);
                        if (!ddi_.nextBand(pso, &origin)) {
                            failed("NextBand");
                            broken = true;
                        }
                    }
                    target.offset = POINTL{0, 0};
                    target.clip = nullptr;
                    if (broken) break;
                    if (end < all.size() && std::holds_alternative<job::PageEnd>(all[end].body)) {
                        // The last band ended the page.
                        ++report.pagesSent;
                        i = end;
                    } else {
                        i = end - 1;  // the abort statement comes next
                    }
                } else if (std::holds_alternative<job::PageEnd>(s.body)) {
                    EngSetLastError(ERROR_SUCCESS);
                    if (!ddi_.sendPage(pso)) {
                        failed("SendPage");
                        broken = true;
                        break;
                    }
                    ++report.pagesSent;
                    target.clip = nullptr;
                } else if (std::holds_alternative<job::Abort>(s.body)) {
                    report.abortLine = s.line;
                    stop = true;
                    break;
                } else if (job::isDrawing(s.body)) {
                    if (!draw(s)) {
                        broken = true;
                        break;
                    }
                } else if (const auto* raw = std::get_if<job::PassThrough>(&s.body)) {
                    if (!sendRaw(*raw)) {
                        broken = true;
                        break;
                    }
                } else if (const auto* clip = std::get_if<job::Clip>(&s.body)) {
                    target.clip = clip;
                } else if (std::holds_alternative<job::DuplexBreak>(s.body)) {
                    EngSetLastError(ERROR_SUCCESS);
                    if (!ddi_.escape(pso, kManualDuplexBreakEscape, 0, nullptr, 0, nullptr))
                        report.messages.push_back("line " + std::to_string(s.line) +
                                                  ": the driver does not print this document as manual duplex; "
                                                  "duplexbreak has no effect");
                }
                // Settings went into the DEVMODEs.
            }
        }
        // A job that asked for its abort, or that cannot go on, ends with
        // ED_ABORTDOC, as an application's abort does.
        report.aborted = broken || report.abortLine != 0;
        EngSetLastError(ERROR_SUCCESS);
        // A failed PDEV reset can leave no surface to end the document on.
        if (pso && !ddi_.endDoc(pso, report.aborted ? ED_ABORTDOC : 0)) failed("EndDoc");
    }
    // The document is over: the engine lets go of the fonts it realised.
    fonts.release();
    if (pso) EngUnlockSurface(pso);
    if (surface) ddi_.disableSurface(pdev);
    if (pdev) {
        ddi_.disablePDEV(pdev);
        QVEng_SetDevicePdev(hdev, nullptr);
        QVEng_SetDeviceStyleStep(hdev, 0, 0, 0);
    }
    // A printer the driver refused gets no output file; otherwise the close
    // is checked like every write.
    if (pdev) {
        QVEng_SetPrinterOutput(printer, nullptr);
    } else {
        QVEng_DiscardPrinterOutput(printer);
    }
    report.outputError = QVEng_PrinterOutputError(printer);
    const uint64_t outputBytes = QVEng_PrinterOutputBytes(printer);
    QVEng_ClosePrinter(printer);
    // A job that ended well (or, when asked, any job the driver took) puts
    // its stream in the output's place; otherwise the output stays as it
    // was.
    const bool ended = report.failedCall.empty() && !broken && report.outputError == 0;
    bool kept = false;
    if (pdev && (ended || keepFailedStreams_)) {
        int reason = 0;
        if (output.commit(reason)) {
            kept = true;
        } else if (!report.outputError) {
            report.outputError = reason;
            report.messages.push_back("cannot move the print stream into place as " + outputPath + ": " +
                                      std::strerror(reason) + " (it is in " + output.writePath() + ")");
            report.ok = false;
            return report;
        }
    } else {
        output.discard();
    }

    if (report.outputError) {
        // However the driver took it, the stream is not whole: one line with
        // the file and the system's reason.
        const bool jobFailed = !report.failedCall.empty() || broken;
        std::string what = !jobFailed ? "the print stream is incomplete"
                           : !outputBytes ? "the job was aborted; nothing was written"
                           : kept ? "the job was aborted; the file holds the " + std::to_string(outputBytes) +
                                        " bytes written before"
                                  : "the job was aborted; the file was left as it was";
        report.messages.push_back("cannot write the print stream to " + outputPath + ": " +
                                  std::strerror(report.outputError) + " (" + what + ")");
    } else {
        report.messages.insert(report.messages.end(), callMessages.begin(), callMessages.end());
        if (report.abortLine && report.failedCall.empty()) {
            report.messages.push_back("job aborted by the abort statement of line " +
                                      std::to_string(report.abortLine) +
                                      ": the print stream ends without the job's normal end");
        } else if (!report.failedCall.empty() && inDocument) {
            report.messages.push_back("job aborted after the failed " + report.failedCall + "; " + outputPath +
                                      (kept ? " holds what the driver wrote before" : " was left as it was"));
        } else if (report.failedCall == "StartDoc") {
            // The device refused the document itself (a device that stands
            // in for one it cannot use refuses every job this way).
            report.messages.push_back("the driver refused the job at its start" +
                                      std::string(report.error == ERROR_OUTOFMEMORY ? " (out of memory)" : "") +
                                      ": no page was printed");
        }
    }
    report.ok = report.failedCall.empty() && !broken && report.outputError == 0;
    if (report.ok && !report.abortLine && pagesRead == 0)
        report.messages.push_back("the job has no pages: the driver sent nothing");
    return report;
}

ULONG grayColor(int32_t percent, ULONG colorFormat) {
    percent = std::clamp(percent, 0, job::kMaxGrayPercent);
    const int32_t level = (kLevels * (job::kMaxGrayPercent - percent) + job::kMaxGrayPercent / 2) / job::kMaxGrayPercent;
    switch (colorFormat) {
    case BMF_1BPP: return level >= kHalfLevel ? 1 : 0;
    case BMF_8BPP: return static_cast<ULONG>(level);
    default: return static_cast<ULONG>(level) * kGrayOfLevel;
    }
}

namespace {

// The page in the band's coordinates (when the page is banded).
RECTL pageBounds(const DrawingTarget& target) {
    if (!target.surface) return RECTL{0, 0, 0, 0};
    return RECTL{-target.offset.x, -target.offset.y, target.surface->sizlBitmap.cx - target.offset.x,
                 target.surface->sizlBitmap.cy - target.offset.y};
}

// Whether the engine would draw anything under the clip: not when it is
// empty (a clip outside the page).
bool clipHasRoom(const CLIPOBJ* pco) {
    return pco->iDComplexity == DC_TRIVIAL ||
           (pco->rclBounds.left < pco->rclBounds.right && pco->rclBounds.top < pco->rclBounds.bottom);
}

}  // namespace

CLIPOBJ* makeClip(const DrawingTarget& target) {
    CLIPOBJ* pco = EngCreateClip();
    if (!pco) return nullptr;
    const RECTL page = pageBounds(target);
    pco->iDComplexity = DC_TRIVIAL;
    pco->rclBounds = page;
    const job::Clip* clip = target.clip;
    if (!clip || clip->kind == job::Clip::Kind::Page) return pco;
    bool ok = false;
    if (clip->kind == job::Clip::Kind::Rectangles) {
        // The engine cuts a clip to the surface.
        std::vector<RECTL> rects;
        for (const auto& r : clip->rectangles) {
            const RECTL cut{std::max(r[0] - target.offset.x, page.left), std::max(r[1] - target.offset.y, page.top),
                            std::min(r[0] + r[2] - target.offset.x, page.right),
                            std::min(r[1] + r[3] - target.offset.y, page.bottom)};
            if (cut.left < cut.right && cut.top < cut.bottom) rects.push_back(cut);
        }
        ok = QVEng_SetClipRectangles(pco, rects.data(), static_cast<ULONG>(rects.size())) != 0;
    } else {
        PATHOBJ* ppo = pathOf(nullptr, &clip->segments, target.offset);
        ok = ppo && QVEng_SetClipPath(pco, ppo, clip->winding ? TRUE : FALSE);
        EngDeletePath(ppo);
        if (ok) {
            // Only what lies on the surface.
            std::vector<RECTL> rects;
            CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0);
            struct {
                ULONG c;
                RECTL arcl[8];
            } batch{};
            BOOL next;
            do {
                next = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
                for (ULONG k = 0; k < batch.c; ++k) {
                    const RECTL& r = batch.arcl[k];
                    const RECTL cut{std::max(r.left, page.left), std::max(r.top, page.top),
                                    std::min(r.right, page.right), std::min(r.bottom, page.bottom)};
                    if (cut.left < cut.right && cut.top < cut.bottom) rects.push_back(cut);
                }
            } while (next);
            ok = QVEng_SetClipRectangles(pco, rects.data(), static_cast<ULONG>(rects.size())) != 0;
        }
    }
    if (!ok) {
        EngDeleteClip(pco);
        return nullptr;
    }
    return pco;
}

namespace {

// An image statement as the engine sends a bitmap: a bitmap of the image's
// pixels blitted (source copy) with a translation into the surface's
// colours to the image's place, or stretched there when the statement
// gives another size.
BOOL sendImage(const DdiEntries& ddi, const DrawingTarget& target, const job::Image& im, const image::Pixels& given,
               std::string& call) {
    if (given.width <= 0 || given.height <= 0) return TRUE;
    const int32_t width = im.drawWidth > 0 ? im.drawWidth : given.width;
    const int32_t height = im.drawHeight > 0 ? im.drawHeight : given.height;
    // A mirrored image goes as a stretch whose destination is turned.
    const bool stretch = width != given.width || height != given.height || im.mirror != job::Mirror::None;
    if (stretch ? !(target.hooks & HOOK_STRETCHBLT) || !ddi.stretchBlt : !(target.hooks & HOOK_BITBLT) || !ddi.bitBlt)
        return TRUE;
    call = stretch ? "StretchBlt" : "BitBlt";
    // Colour stays colour only on a colour surface.
    const bool colour = given.bits == 24 && target.colorFormat == BMF_24BPP;
    const image::Pixels gray = given.bits == 24 && !colour ? image::toGray(given) : image::Pixels();
    const image::Pixels& pixels = given.bits == 24 && !colour ? gray : given;
    if (pixels.data.empty()) {
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    const ULONG format = pixels.bits == 1 ? BMF_1BPP : pixels.bits == 8 ? BMF_8BPP : BMF_24BPP;
    // The bitmap lends the decoded rows rather than copying them: a blit
    // only reads its source, and a picture can be tens of megabytes.
    HBITMAP handle = EngCreateBitmap(SIZEL{pixels.width, pixels.height}, static_cast<LONG>(pixels.stride), format,
                                     BMF_TOPDOWN, const_cast<uint8_t*>(pixels.data.data()));
    SURFOBJ* source = handle ? EngLockSurface(reinterpret_cast<HSURF>(handle)) : nullptr;
    CLIPOBJ* pco = source ? makeClip(target) : nullptr;
    if (!pco) {
        if (source) EngUnlockSurface(source);
        if (handle) EngDeleteSurface(reinterpret_cast<HSURF>(handle));
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!clipHasRoom(pco)) {
        // The engine draws nothing outside its clip.
        EngDeleteClip(pco);
        EngUnlockSurface(source);
        EngDeleteSurface(reinterpret_cast<HSURF>(handle));
        call.clear();
        return TRUE;
    }
    // The translation gives each source index its colour in the surface's
    // format; 24-bit colour goes as it is. A 1-bit surface has no grays:
    // there the translation gives colours, which the engine halftones.
    std::vector<ULONG> table;
    XLATEOBJ xlate{};
    const bool halftoned = target.colorFormat == BMF_1BPP;
    xlate.iSrcType = pixels.bits == 24 ? PAL_BGR : PAL_INDEXED;
    xlate.iDstType = target.colorFormat == BMF_24BPP || halftoned ? PAL_BGR : PAL_INDEXED;
    if (pixels.bits == 24) {
        xlate.flXlate = XO_TRIVIAL;
    } else {
        const int entries = pixels.bits == 1 ? 2 : 256;
        for (int i = 0; i < entries; ++i) {
            // A PBM bit 1 is black.
            const int32_t level = pixels.bits == 1 ? (i ? 0 : kLevels) : i;
            table.push_back(target.colorFormat == BMF_8BPP ? static_cast<ULONG>(level)
                                                           : static_cast<ULONG>(level) * kGrayOfLevel);
        }
        xlate.flXlate = XO_TABLE;
        xlate.cEntries = static_cast<ULONG>(table.size());
        xlate.pulXlate = table.data();
    }
    RECTL place{im.x - target.offset.x, im.y - target.offset.y, im.x - target.offset.x + width,
                im.y - target.offset.y + height};
    if (im.mirror == job::Mirror::X || im.mirror == job::Mirror::XY) std::swap(place.left, place.right);
    if (im.mirror == job::Mirror::Y || im.mirror == job::Mirror::XY) std::swap(place.top, place.bottom);
    POINTL from{0, 0};
    RECTL whole{0, 0, pixels.width, pixels.height};
    // The halftone cell is anchored at the page's origin: the bands join.
    POINTL halftone{-target.offset.x, -target.offset.y};
    const BOOL result = stretch ? ddi.stretchBlt(target.surface, source, nullptr, pco, &xlate, nullptr, &halftone,
                                                 &place, &whole, nullptr, HALFTONE)
                                : ddi.bitBlt(target.surface, source, nullptr, pco, &xlate, &place, &from, nullptr,
                                             nullptr, nullptr, kSourceCopy);
    EngDeleteClip(pco);
    EngUnlockSurface(source);
    EngDeleteSurface(reinterpret_cast<HSURF>(handle));
    return result;
}

// The brush of a gray level. A gray strictly between black and white has
// no solid colour on a 1-bit surface: its brush is a pattern of that one
// gray given as a colour, which the engine halftones into the surface.
class GrayBrush {
public:
    GrayBrush(int32_t percent, const DrawingTarget& target) {
        solid_.iSolidColor = grayColor(percent, target.colorFormat);
        const ULONG white = grayColor(0, BMF_24BPP);
        const ULONG gray = grayColor(percent, BMF_24BPP);
        if (target.colorFormat != BMF_1BPP || gray == 0 || gray == white) return;
        halftoned_ = true;
        bitmap_ = EngCreateBitmap(SIZEL{1, 1}, kPatternStride, BMF_24BPP, BMF_TOPDOWN, nullptr);
        SURFOBJ* pattern = bitmap_ ? EngLockSurface(reinterpret_cast<HSURF>(bitmap_)) : nullptr;
        if (!pattern) return;
        if (pattern->pvScan0 && pattern->cjBits >= 3) {
            auto* pixel = static_cast<uint8_t*>(pattern->pvScan0);
            for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>(gray >> (8 * i));
            xlate_.flXlate = XO_TRIVIAL;
            xlate_.iSrcType = PAL_BGR;
            xlate_.iDstType = PAL_BGR;
            pattern_ = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, reinterpret_cast<HSURF>(bitmap_), &xlate_,
                                         target.surface, nullptr);
        }
        EngUnlockSurface(pattern);
    }
    ~GrayBrush() {
        QVEng_DeleteBrush(pattern_);
        if (bitmap_) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
    }
    GrayBrush(const GrayBrush&) = delete;
    GrayBrush& operator=(const GrayBrush&) = delete;

    // Null when the halftone brush could not be made (out of memory).
    BRUSHOBJ* brush() { return halftoned_ ? pattern_ : &solid_; }

private:
    static constexpr LONG kPatternStride = 4;
    BRUSHOBJ solid_{};
    bool halftoned_ = false;
    HBITMAP bitmap_ = nullptr;
    XLATEOBJ xlate_{};
    BRUSHOBJ* pattern_ = nullptr;
};

// A hatch brush: the engine's hatch of the style, its lines in the gray
// level on white (a 1-bit surface takes colours, which the engine
// halftones), realized by the driver when it asks.
class HatchBrush {
public:
    HatchBrush(job::Hatch hatch, int32_t percent, const DrawingTarget& target, PFN_DrvRealizeBrush realize) {
        if (hatch == job::Hatch::None) return;
        const ULONG format = target.colorFormat == BMF_1BPP ? BMF_24BPP : target.colorFormat;
        table_[0] = grayColor(percent, format);
        table_[1] = grayColor(0, format);
        xlate_.flXlate = XO_TABLE;
        xlate_.iSrcType = PAL_INDEXED;
        xlate_.iDstType = format == BMF_8BPP ? PAL_INDEXED : PAL_BGR;
        xlate_.cEntries = 2;
        xlate_.pulXlate = table_;
        brush_ = QVEng_CreateBrush(0xFFFFFFFF, static_cast<ULONG>(hatch), nullptr, &xlate_, target.surface, realize);
    }
    ~HatchBrush() { QVEng_DeleteBrush(brush_); }
    HatchBrush(const HatchBrush&) = delete;
    HatchBrush& operator=(const HatchBrush&) = delete;

    // Null when it could not be made (out of memory).
    BRUSHOBJ* brush() { return brush_; }

private:
    ULONG table_[2] = {};
    XLATEOBJ xlate_{};
    BRUSHOBJ* brush_ = nullptr;
};

// A text statement as the engine draws a string: DrvTextOut of an engine
// string in the job's font object of the statement's family and size, its
// first character's origin at the statement's place, drawn in a solid
// black brush over a transparent background (no opaque or extra
// rectangles).
BOOL sendText(const DdiEntries& ddi, const DrawingTarget& target, const job::Text& text, std::string& call) {
    std::u16string units;
    if (!job::utf8ToUtf16(text.text, units) || units.empty()) return TRUE;
    call = "TextOut";
    FONTOBJ* pfo = target.fonts->font(text.font, text.size, target.dpiX, target.dpiY);
    if (!pfo) return FALSE;  // the engine's error is set
    STROBJ* pstro =
        QVEng_CreateString(pfo, reinterpret_cast<const WCHAR*>(units.data()), static_cast<ULONG>(units.size()),
                           POINTL{text.x - target.offset.x, text.y - target.offset.y}, 0, 0);
    CLIPOBJ* pco = pstro ? makeClip(target) : nullptr;
    if (!pco) {
        QVEng_DeleteString(pstro);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!clipHasRoom(pco)) {
        EngDeleteClip(pco);
        QVEng_DeleteString(pstro);
        call.clear();
        return TRUE;
    }
    BRUSHOBJ fore{};
    fore.iSolidColor = grayColor(job::kBlackPercent, target.colorFormat);
    BRUSHOBJ opaque{};
    opaque.iSolidColor = grayColor(0, target.colorFormat);
    // Brushes are anchored at the page's origin: the bands join.
    POINTL origin{-target.offset.x, -target.offset.y};
    const BOOL result =
        ddi.textOut(target.surface, pstro, pfo, pco, nullptr, nullptr, &fore, &opaque, &origin, kCopyPen);
    EngDeleteClip(pco);
    QVEng_DeleteString(pstro);
    return result;
}

}  // namespace

BOOL sendDrawing(const DdiEntries& ddi, const DrawingTarget& target, const job::Body& body, std::string& call) {
    call.clear();
    if (const auto* im = std::get_if<job::Image>(&body)) {
        if (!target.images) return TRUE;
        const auto found = target.images->find(im->file);
        if (found == target.images->end()) return TRUE;
        return sendImage(ddi, target, *im, found->second, call);
    }
    if (const auto* text = std::get_if<job::Text>(&body)) {
        if (!target.fonts || !(target.hooks & HOOK_TEXTOUT) || !ddi.textOut) return TRUE;
        return sendText(ddi, target, *text, call);
    }
    const auto* rect = std::get_if<job::Rect>(&body);
    const auto* path = std::get_if<job::Path>(&body);
    if (!rect && !path) return TRUE;
    const bool stroke = path && path->paint == job::Paint::Stroke;
    const FLONG hook = stroke ? HOOK_STROKEPATH : HOOK_FILLPATH;
    if (!(target.hooks & hook) || !(stroke ? ddi.strokePath != nullptr : ddi.fillPath != nullptr)) return TRUE;
    call = stroke ? "StrokePath" : "FillPath";

    PATHOBJ* ppo = pathOf(rect, path ? &path->segments : nullptr, target.offset);
    CLIPOBJ* pco = makeClip(target);
    if (!ppo || !pco) {
        EngDeletePath(ppo);
        if (pco) EngDeleteClip(pco);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!clipHasRoom(pco)) {
        // The engine draws nothing outside its clip.
        EngDeleteClip(pco);
        EngDeletePath(ppo);
        call.clear();
        return TRUE;
    }
    const int32_t grayLevel = rect ? rect->gray : path->gray;
    const job::Hatch hatch = rect ? rect->hatch : stroke ? job::Hatch::None : path->hatch;
    GrayBrush gray(grayLevel, target);
    HatchBrush hatched(hatch, grayLevel, target, ddi.realizeBrush);
    BRUSHOBJ* brush = hatch == job::Hatch::None ? gray.brush() : hatched.brush();
    if (!brush) {
        EngDeleteClip(pco);
        EngDeletePath(ppo);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Patterns are anchored at the page's origin: the bands join.
    POINTL origin{-target.offset.x, -target.offset.y};
    BOOL result;
    if (stroke) {
        const job::Pen& pen = path->pen;
        LINEATTRS line{};
        std::vector<FLOAT_LONG> style(pen.dashes.size());
        if (pen.width == 0) {
            // The cosmetic pen: one pixel wide, its dashes in style units.
            line.fl = 0;
            line.elWidth.l = 1;
            for (std::size_t k = 0; k < style.size(); ++k) style[k].l = pen.dashes[k];
        } else {
            line.fl = LA_GEOMETRIC;
            line.elWidth.e = static_cast<FLOATL>(pen.width);
            for (std::size_t k = 0; k < style.size(); ++k) style[k].e = static_cast<FLOATL>(pen.dashes[k]);
        }
        line.iJoin = pen.join == job::Join::Round ? JOIN_ROUND : pen.join == job::Join::Bevel ? JOIN_BEVEL : JOIN_MITER;
        line.iEndCap = pen.cap == job::Cap::Round    ? ENDCAP_ROUND
                       : pen.cap == job::Cap::Square ? ENDCAP_SQUARE
                                                     : ENDCAP_BUTT;
        line.eMiterLimit = static_cast<FLOATL>(pen.miterLimit);
        line.cstyle = static_cast<ULONG>(style.size());
        line.pstyle = style.empty() ? nullptr : style.data();
        result = ddi.strokePath(target.surface, ppo, pco, nullptr, brush, &origin, &line, kCopyPen);
    } else {
        const FLONG mode = path && path->winding ? FP_WINDINGMODE : FP_ALTERNATEMODE;
        result = ddi.fillPath(target.surface, ppo, pco, brush, &origin, kCopyPen, mode);
    }
    EngDeleteClip(pco);
    EngDeletePath(ppo);
    return result;
}

std::vector<std::string> storePrinters() {
    std::vector<std::string> names;
    std::error_code ec;
    const fs::path store(QVEng_StoreDirectory());
    fs::directory_iterator it(store, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (!it->is_directory(ignored) || !fs::is_regular_file(it->path() / kPrinterValuesFile, ignored)) continue;
        const std::string name = it->path().filename().string();
        if (QVEng_IsValidPrinterName(name.c_str())) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
