#include "job_player.h"

#include "engine/testing.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The engine hands the driver room for the standard hatch patterns, which
// the driver answers with zeros.
constexpr ULONG kPatternCount = 6;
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

// The engine's usual mix: copy the pen or brush (R2_COPYPEN both ways).
constexpr MIX kCopyPen = 0x0D0D;
constexpr FIX kFixOne = 16;
constexpr int32_t kLevels = 255;
constexpr int32_t kHalfLevel = 128;
constexpr ULONG kGrayOfLevel = 0x010101;

// Pages are played at most this many bands.
constexpr int kMaxBands = 100000;

// An engine path of the statement moved by minus `offset`; null when the
// engine had no memory.
PATHOBJ* pathOf(const job::Body& body, POINTL offset) {
    auto fixOf = [offset](int32_t x, int32_t y) {
        return POINTFIX{(x - offset.x) * kFixOne, (y - offset.y) * kFixOne};
    };
    PATHOBJ* ppo = EngCreatePath();
    if (!ppo) return nullptr;
    bool ok = true;
    if (const auto* rect = std::get_if<job::Rect>(&body)) {
        const int32_t r = rect->x + rect->width, b = rect->y + rect->height;
        POINTFIX corners[3] = {fixOf(r, rect->y), fixOf(r, b), fixOf(rect->x, b)};
        ok = PATHOBJ_bMoveTo(ppo, fixOf(rect->x, rect->y)) && PATHOBJ_bPolyLineTo(ppo, corners, 3) &&
             PATHOBJ_bCloseFigure(ppo);
    } else if (const auto* path = std::get_if<job::Path>(&body)) {
        for (const job::PathSegment& segment : path->segments) {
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

std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

bool DdiEntries::take(const DriverModule& module, std::string& error) {
    return takeEntry(module, INDEX_DrvEnablePDEV, "DrvEnablePDEV", enablePDEV, error) &&
           takeEntry(module, INDEX_DrvCompletePDEV, "DrvCompletePDEV", completePDEV, error) &&
           takeEntry(module, INDEX_DrvEnableSurface, "DrvEnableSurface", enableSurface, error) &&
           takeEntry(module, INDEX_DrvStartDoc, "DrvStartDoc", startDoc, error) &&
           takeEntry(module, INDEX_DrvStartPage, "DrvStartPage", startPage, error) &&
           takeEntry(module, INDEX_DrvSendPage, "DrvSendPage", sendPage, error) &&
           takeEntry(module, INDEX_DrvEndDoc, "DrvEndDoc", endDoc, error) &&
           takeEntry(module, INDEX_DrvStrokePath, "DrvStrokePath", strokePath, error) &&
           takeEntry(module, INDEX_DrvFillPath, "DrvFillPath", fillPath, error) &&
           takeEntry(module, INDEX_DrvStartBanding, "DrvStartBanding", startBanding, error) &&
           takeEntry(module, INDEX_DrvNextBand, "DrvNextBand", nextBand, error) &&
           takeEntry(module, INDEX_DrvDisableSurface, "DrvDisableSurface", disableSurface, error) &&
           takeEntry(module, INDEX_DrvDisablePDEV, "DrvDisablePDEV", disablePDEV, error);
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
    JobReport report;
    if (!open_) {
        report.messages.push_back("no driver module is loaded");
        return report;
    }
    // An entry point answered its failure value: name it with the engine's
    // last error. Only the first failure decides the report's call.
    auto failed = [&](const char* call) {
        const ULONG error = EngGetLastError();
        if (report.failedCall.empty()) {
            report.failedCall = call;
            report.error = error;
        }
        report.messages.push_back(std::string(call) + " failed (error " + std::to_string(error) + ")");
    };

    std::u16string deviceName;
    if (!job::utf8ToUtf16(printerName, deviceName)) {
        report.messages.push_back("the printer name is not UTF-8");
        return report;
    }
    HANDLE printer = QVEng_OpenPrinter(printerName.c_str());
    if (!printer) {
        report.messages.push_back("no printer '" + printerName + "' in the store " + QVEng_StoreDirectory());
        return report;
    }
    if (!QVEng_SetPrinterOutput(printer, outputPath.c_str())) {
        QVEng_ClosePrinter(printer);
        report.messages.push_back("cannot create the output file " + outputPath);
        return report;
    }
    std::u16string port = printerPort(printer);
    HDEV hdev = QVEng_PrinterDevice(printer);

    bool broken = false;  // a call failed: the rest of the job is not played
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    HSURF patterns[kPatternCount] = {};
    EngSetLastError(ERROR_SUCCESS);
    DHPDEV pdev = ddi_.enablePDEV(nullptr, port.data(), kPatternCount, patterns, sizeof gdiInfo,
                                  reinterpret_cast<ULONG*>(&gdiInfo), sizeof devInfo, &devInfo, hdev,
                                  deviceName.data(), printer);
    if (!pdev) {
        failed("EnablePDEV");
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
    DrawingTarget target;
    target.surface = pso;
    target.colorFormat = devInfo.iDitherFormat;
    if (surface) QVEng_SurfaceInfo(surface, nullptr, nullptr, &target.hooks, nullptr);
    if (!broken) {
        std::u16string documentName;
        const std::string name = job.documentName();
        // The parser took only UTF-8 texts.
        job::utf8ToUtf16(name, documentName);
        EngSetLastError(ERROR_SUCCESS);
        // No job statement: no name, and the driver names the document itself.
        if (!ddi_.startDoc(pso, name.empty() ? nullptr : documentName.data(), nextJobId_++)) {
            failed("StartDoc");
            broken = true;
        } else {
            inDocument = true;
        }
    }
    if (inDocument) {
        BOOL banded = FALSE;
        if (surface) QVEng_SurfaceInfo(surface, nullptr, nullptr, nullptr, &banded);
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
        const std::vector<job::Statement>& all = job.statements;
        for (std::size_t i = 0; i < all.size() && !broken; ++i) {
            const job::Statement& s = all[i];
            if (std::holds_alternative<job::PageStart>(s.body)) {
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
                    for (std::size_t k = i + 1; k < end && !broken; ++k)
                        if (job::isDrawing(all[k].body) && !draw(all[k])) broken = true;
                    if (broken) break;
                    EngSetLastError(ERROR_SUCCESS);
                    if (!ddi_.nextBand(pso, &origin)) {
                        failed("NextBand");
                        broken = true;
                    }
                }
                target.offset = POINTL{0, 0};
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
            } else if (std::holds_alternative<job::Abort>(s.body)) {
                report.abortLine = s.line;
                break;
            } else if (job::isDrawing(s.body)) {
                if (!draw(s)) {
                    broken = true;
                    break;
                }
            }
            // Settings, text and images: not sent yet (see skippedStatements).
        }
        // A job that asked for its abort, or that cannot go on, ends with
        // ED_ABORTDOC, as an application's abort does.
        report.aborted = broken || report.abortLine != 0;
        EngSetLastError(ERROR_SUCCESS);
        if (!ddi_.endDoc(pso, report.aborted ? ED_ABORTDOC : 0)) failed("EndDoc");
    }
    if (pso) EngUnlockSurface(pso);
    if (surface) ddi_.disableSurface(pdev);
    if (pdev) {
        ddi_.disablePDEV(pdev);
        QVEng_SetDevicePdev(hdev, nullptr);
    }
    QVEng_SetPrinterOutput(printer, nullptr);
    QVEng_ClosePrinter(printer);

    if (report.abortLine && report.failedCall.empty()) {
        report.messages.push_back("job aborted by the abort statement of line " + std::to_string(report.abortLine) +
                                  ": the print stream ends without the job's normal end");
    } else if (!report.failedCall.empty() && inDocument) {
        report.messages.push_back("job aborted after the failed " + report.failedCall + "; " + outputPath +
                                  " holds what the driver wrote before");
    }
    report.ok = report.failedCall.empty() && !broken;
    if (report.ok && !report.abortLine && job.pageCount == 0)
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

BOOL sendDrawing(const DdiEntries& ddi, const DrawingTarget& target, const job::Body& body, std::string& call) {
    call.clear();
    const auto* rect = std::get_if<job::Rect>(&body);
    const auto* path = std::get_if<job::Path>(&body);
    if (!rect && !path) return TRUE;
    const bool stroke = path && path->paint == job::Paint::Stroke;
    const FLONG hook = stroke ? HOOK_STROKEPATH : HOOK_FILLPATH;
    if (!(target.hooks & hook) || !(stroke ? ddi.strokePath != nullptr : ddi.fillPath != nullptr)) return TRUE;
    call = stroke ? "StrokePath" : "FillPath";

    PATHOBJ* ppo = pathOf(body, target.offset);
    CLIPOBJ* pco = EngCreateClip();
    if (!ppo || !pco) {
        EngDeletePath(ppo);
        EngDeleteClip(pco);
        EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // Nothing clips the statements but the page.
    pco->iDComplexity = DC_TRIVIAL;
    if (target.surface)
        pco->rclBounds = RECTL{-target.offset.x, -target.offset.y, target.surface->sizlBitmap.cx - target.offset.x,
                               target.surface->sizlBitmap.cy - target.offset.y};
    BRUSHOBJ brush{};
    brush.iSolidColor = grayColor(rect ? rect->gray : path->gray, target.colorFormat);
    POINTL origin{0, 0};
    BOOL result;
    if (stroke) {
        LINEATTRS line{};
        line.fl = 0;  // cosmetic, solid
        line.iJoin = JOIN_ROUND;
        line.iEndCap = ENDCAP_ROUND;
        line.elWidth.l = 1;
        line.eMiterLimit = 10.0f;
        result = ddi.strokePath(target.surface, ppo, pco, nullptr, &brush, &origin, &line, kCopyPen);
    } else {
        result = ddi.fillPath(target.surface, ppo, pco, &brush, &origin, kCopyPen, FP_ALTERNATEMODE);
    }
    EngDeleteClip(pco);
    EngDeletePath(ppo);
    return result;
}

std::vector<std::string> skippedStatements(const job::JobDescription& job) {
    struct Kind {
        std::string word;
        std::size_t count = 0;
        std::size_t firstLine = 0;
        bool drawing = false;
    };
    std::vector<Kind> kinds;
    for (const job::Statement& s : job.statements) {
        const bool drawing = job::isDrawing(s.body);
        if (!drawing && !job::isSetting(s.body)) continue;
        // Rectangles and paths are sent.
        if (std::holds_alternative<job::Rect>(s.body) || std::holds_alternative<job::Path>(s.body)) continue;
        const std::string word = job::keyword(s.body);
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) { return k.word == word; });
        if (it == kinds.end()) {
            kinds.push_back(Kind{word, 0, s.line, drawing});
            it = kinds.end() - 1;
        }
        ++it->count;
    }
    std::vector<std::string> lines;
    for (const Kind& k : kinds) {
        lines.push_back("skipped " + plural(k.count, k.word + " statement") + " (first on line " +
                        std::to_string(k.firstLine) + "): " +
                        (k.drawing ? "the driver does not take text and images yet"
                                   : "the driver does not take job settings yet; the printer's stored defaults apply"));
    }
    return lines;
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
